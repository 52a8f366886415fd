// The accelerometer and converter example under pigpiod-sim with its own
// board and script: what it prints and what the display then shows, and its
// message when no accelerometer answers.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "demo_programs.h"
#include "run_process.h"
#include "temp_file.h"

namespace {

// HIBRIX_BINARY_DIR must be a string literal, since it is joined to the path at compile time.
const std::string kExample = HIBRIX_BINARY_DIR "/examples/accel_display/hibrix-accel-display";
const std::string kFolder = HIBRIX_SOURCE_DIR "/examples/accel_display";

TEST(AccelDisplayExample, ShowsEachNewReadingOnTheConsoleAndTheDisplay) {
  // The simulator starts the example after "--" and plays the script against the board, with 120
  // seconds as the limit for the whole run.
  const hibtest::ProcessResult run =
      hibtest::run_process({hibtest::kSim, "--board", kFolder + "/accel_display.board", "--script",
                            kFolder + "/accel_display.script", "--", kExample},
                           {}, 120);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // The whole output is compared, so an extra line for an unchanged reading would fail. The third
  // reading differs from the second only in A0 (1.65V to 2.50V), yet the line repeats the axes.
  // The picture frames two rows of 16 characters and shows the last reading.
  EXPECT_EQ(run.out,
            "accel-display: accelerometer 0x53 and display 0x27 on bus 1, converter on SPI CE0\n"
            "x +0.00 g, y +0.00 g, z +1.00 g, A0 1.65V\n"
            "x -12.00 g, y -1.00 g, z +2.00 g, A0 1.65V\n"
            "x -12.00 g, y -1.00 g, z +2.00 g, A0 2.50V\n"
            "##################\n"
            "#X-12.00 Y -1.00 #\n"
            "#Z +2.00 A0 2.50V#\n"
            "##################\n"
            "backlight on, 0 dropped\n");
}

TEST(AccelDisplayExample, SaysSoWhenNoAccelerometerAnswers) {
  // This board has only the display, so nothing answers at 0x53.
  hibtest::TempFile board("lcd display 1 0x27\n");
  const hibtest::ProcessResult run = hibtest::run_process({hibtest::kSim, "--board", board.path(), "--", kExample});
  EXPECT_EQ(run.exit_code, 1);
  // The opening line naming both devices must not appear before the accelerometer has answered.
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("accel-display: the accelerometer at 0x53 on bus 1: it does not answer (I2C read failed)\n"),
            std::string::npos)
      << run.err;
}

}  // namespace
