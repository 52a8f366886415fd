// The programs the end-to-end suites run, where the build puts them, and what
// the demo prints first.
#pragma once

#include <string>

namespace hibtest {

inline const std::string kSim = HIBRIX_BINARY_DIR "/sim/pigpiod-sim";
inline const std::string kDemo = HIBRIX_BINARY_DIR "/demo/hibrix-demo";
inline const std::string kRunDemo = HIBRIX_SOURCE_DIR "/demo/run-demo";
inline const std::string kDemoBoard = HIBRIX_SOURCE_DIR "/demo/demo.board";

// The demo's greeting against the simulated daemon: the banner, the board's
// lines, hardware revision and daemon version, and two empty lines.
std::string demo_greeting();

}  // namespace hibtest
