// Notification pipes (NO): the daemon's FIFOs pigpioN in the directory the
// simulator was given, through the C client library.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "client_misc.h"
#include "client_test.h"
#include "pigd/wire_errors.hpp"
#include "pigd/wire_report.hpp"
#include "sim_fixture.h"
#include "temp_dir.h"

namespace {

using namespace pigd;
using namespace pigd::sim;

// Exercises notification handles whose reports travel through a FIFO: the client library opens,
// begins and closes them, while the tests read the pipe itself and compare it with the board's
// record. The fixture points the board at a fresh temporary directory once the base setup has
// succeeded, and replaces it with an empty path in TearDown, while `pipes` still exists. Reports
// come out as raw bytes, which read_fifo gathers and report_at cuts into pieces of kReportBytes.
class SimPipes : public hibtest::ClientTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ClientTest::SetUp());
    hibtest::board().notify().set_pipe_directory(pipes.path());
  }
  void TearDown() override { hibtest::board().notify().set_pipe_directory(""); }
  std::string fifo(int handle) const { return pipes.path() + "/pigpio" + std::to_string(handle); }

  hibtest::TempDir pipes;
};

// Reads `count` bytes from a non-blocking FIFO, waiting up to 5 s for them.
std::vector<uint8_t> read_fifo(int fd, size_t count) {
  // Returns fewer bytes on a timeout, an error or end of file, so callers must check the size
  // before decoding.
  std::vector<uint8_t> bytes;
  while (bytes.size() < count) {
    pollfd wait{fd, POLLIN, 0};
    if (::poll(&wait, 1, 5000) <= 0) break;
    uint8_t buffer[4096];
    // Asking for no more than is still missing leaves later reports in the pipe.
    const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, count - bytes.size()));
    if (got <= 0) break;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  return bytes;
}

// Checks no bounds: `bytes` must hold at least index + 1 whole reports.
wire::Report report_at(const std::vector<uint8_t>& bytes, size_t index) {
  return wire::decode_report(bytes.data() + index * wire::kReportBytes);
}

TEST_F(SimPipes, ReportsComeThroughTheFifoUntilItsHandleCloses) {
  const int handle = notify_open(pi);
  ASSERT_GE(handle, 0);
  struct stat info {};
  ASSERT_EQ(::stat(fifo(handle).c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0664u);
  // O_NONBLOCK lets the open return even when no writer has the FIFO open yet.
  const int fd = ::open(fifo(handle).c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);

  ASSERT_EQ(notify_begin(pi, unsigned(handle), 1u << 4), 0);
  // Gpio 4 is pulled up at power-on, so only writing 0 first makes both writes a change of level,
  // and so two reports.
  ASSERT_EQ(gpio_write(pi, 4, 0), 0);
  ASSERT_EQ(gpio_write(pi, 4, 1), 0);
  const std::vector<uint8_t> reports = read_fifo(fd, 2 * wire::kReportBytes);
  ASSERT_EQ(reports.size(), 2 * wire::kReportBytes);
  EXPECT_EQ(report_at(reports, 0).seqno, 0u);
  EXPECT_EQ(report_at(reports, 1).seqno, 1u);
  EXPECT_EQ(report_at(reports, 0).level & (1u << 4), 0u) << "4 went low first";
  EXPECT_EQ(report_at(reports, 1).level & (1u << 4), 1u << 4);
  const std::vector<LevelChange> changes = hibtest::board().record().level_changes(4);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(report_at(reports, 1).tick, changes[1].tick) << "the report's tick is the change's";

  EXPECT_EQ(notify_close(pi, unsigned(handle)), 0);
  EXPECT_TRUE(hibtest::wait_until([&] { return ::access(fifo(handle).c_str(), F_OK) != 0; }))
      << "closing removes the FIFO";
  ::close(fd);
}

TEST_F(SimPipes, AFullPipeDropsReportsAndHoldsUpNothing) {
  const int handle = notify_open(pi);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(notify_begin(pi, unsigned(handle), 1u << 4), 0);
  // Nobody reads: 8000 reports are more than a pipe holds.
  for (int i = 0; i < 4000; ++i) {
    ASSERT_EQ(gpio_write(pi, 4, 0), 0);
    ASSERT_EQ(gpio_write(pi, 4, 1), 0);
  }
  // Counting before delivery has finished could miss reports still on their way.
  ASSERT_TRUE(hibtest::board().notify().wait_reports_delivered());
  const int fd = ::open(fifo(handle).c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  size_t held = 0;
  uint8_t buffer[4096];
  for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) held += size_t(got);
  EXPECT_GT(held, 0u);
  EXPECT_LT(held, 8000u * wire::kReportBytes) << "the reports that did not fit were dropped";
  // A report cut in two would shift every later one for a reader that splits the stream by size.
  EXPECT_EQ(held % wire::kReportBytes, 0u) << "whole reports only";
  ::close(fd);
  EXPECT_EQ(notify_close(pi, unsigned(handle)), 0);
}

TEST_F(SimPipes, WithoutADirectoryOrWithoutAFreeSlotThereIsNoHandle) {
  // An empty path and a path that does not exist are told apart by their error codes.
  hibtest::board().notify().set_pipe_directory("");
  EXPECT_EQ(notify_open(pi), wire::kNoHandle);
  hibtest::board().notify().set_pipe_directory(pipes.path() + "/missing");
  EXPECT_EQ(notify_open(pi), wire::kBadPathname);
  hibtest::board().notify().set_pipe_directory(pipes.path());

  // The client library's own handle holds one of the 32 slots.
  std::vector<int> handles;
  // Opens until the first refusal: 31 handles here and the library's own make 32.
  for (int h; (h = notify_open(pi)) >= 0;) handles.push_back(h);
  EXPECT_EQ(handles.size(), 31u);
  EXPECT_EQ(notify_open(pi), wire::kNoHandle);
  for (int h : handles) EXPECT_EQ(notify_close(pi, unsigned(h)), 0);
  EXPECT_TRUE(hibtest::wait_until([&] {
    for (int h : handles)
      if (::access(fifo(h).c_str(), F_OK) == 0) return false;
    return true;
  }));
}

}  // namespace
