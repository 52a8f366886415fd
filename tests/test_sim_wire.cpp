// The simulator's vocabulary against the client library's: every error code
// the daemon or the client library has gets the text the client gives it.
#include <gtest/gtest.h>

#include <string>

#include "pigd/wire_errors.hpp"

// The client library's text for its error codes.
extern "C" char* pigpio_error(int errnum);

TEST(SimWire, EveryErrorTextIsTheClientLibrarys) {
  for (int code = -1; code >= -160; --code)
    EXPECT_EQ(std::string(pigd::wire::error_text(code)), pigpio_error(code)) << "code " << code;
  for (int code = -2000; code >= -2015; --code)
    EXPECT_EQ(std::string(pigd::wire::error_text(code)), pigpio_error(code)) << "code " << code;
}
