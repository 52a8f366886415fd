// The test helpers every suite relies on: output capture and subprocesses.
#include <gtest/gtest.h>

#include <cstdio>
#include <iostream>
#include <thread>

#include "sim_fixture.h"

namespace {

TEST(SimSupport, CaptureTakesStreamsPrintfAndOtherThreads) {
  hibtest::CaptureStdout capture;
  std::cout << "stream ";
  std::printf("printf ");
  std::thread([] {
    std::printf("thread\n");
    std::fflush(stdout);
  }).join();
  std::cout << "unflushed";
  EXPECT_EQ(capture.text(), "stream printf thread\nunflushed");
  EXPECT_EQ(capture.text(), "stream printf thread\nunflushed") << "text() may be asked again";
}

TEST(SimSupport, RunProcessCapturesFeedsAndTimesOut) {
  const hibtest::ProcessResult echo = hibtest::run_process(
      {"sh", "-c", "cat; echo \"$GREETING\"; echo oops >&2; exit 3"}, {{"GREETING", "hello"}}, 10, "input\n");
  EXPECT_FALSE(echo.timed_out);
  EXPECT_EQ(echo.exit_code, 3);
  EXPECT_EQ(echo.out, "input\nhello\n");
  EXPECT_EQ(echo.err, "oops\n");

  const hibtest::ProcessResult stuck = hibtest::run_process({"sh", "-c", "exec >&- 2>&-; sleep 30"}, {}, 0.5);
  EXPECT_TRUE(stuck.timed_out) << "killed although its output was closed";
  EXPECT_EQ(stuck.exit_code, 128 + 9);

  const hibtest::ProcessResult missing = hibtest::run_process({"/nonexistent/program"}, {}, 5);
  EXPECT_NE(missing.exit_code, 0);
}

}  // namespace
