/*
 * Builds the text expected first from the demo, with the revision in decimal: 0xA02082 becomes
 * 10494082.
 */
#include "demo_programs.h"

#include "libhibrix.h"

namespace hibtest {

std::string demo_greeting() {
  return hibrix::banner() + "\ngpio:\t79\nhw rev:\t" + std::to_string(0xA02082) + "\ndeamon:\t17\n\n\n";
}

}  // namespace hibtest
