// One line per goal figure, in a fixed form that bench/run-all gathers into
// its summary table:  GOAL <name> <value> <op> <target> <unit>
#pragma once

#include <cstdio>

inline void report_goal(const char* name, double value, const char* op, double target, const char* unit) {
  std::printf("GOAL %s %.6g %s %.6g %s\n", name, value, op, target, unit);
  std::fflush(stdout);
}
