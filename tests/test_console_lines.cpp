// The library's console lines from several threads: a program's last line
// (the daemon watch's "error: ..." before it ends the program) stays the
// last, whatever other threads are writing at that moment.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "console_lines.h"
#include "libhibrix.h"

namespace {

struct Ending {
  std::string out;
  int status = -1;
};

// In a child process whose standard output is a pipe, a thread writes the
// library's hint lines without pause while the main thread ends the program.
Ending end_while_another_thread_writes() {
  int pipe_ends[2];
  if (::pipe(pipe_ends) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(pipe_ends[1], STDOUT_FILENO);
    ::close(pipe_ends[0]);
    ::close(pipe_ends[1]);
    std::atomic<int> written{0};
    std::thread writer([&written] {
      for (;;) {
        hibrix::show_hint("another thread's line");
        written.fetch_add(1);
      }
    });
    while (written.load() < 50) std::this_thread::yield();
    hibrix::write_last_lines_and_exit({"error: the last line"}, 1);
  }
  ::close(pipe_ends[1]);
  Ending ending;
  char buffer[4096];
  for (ssize_t got; (got = ::read(pipe_ends[0], buffer, sizeof buffer)) != 0;) {
    if (got > 0) ending.out.append(buffer, size_t(got));
  }
  ::close(pipe_ends[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  ending.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ending;
}

TEST(ConsoleLines, TheLastLinesStayLastWhileOtherThreadsWrite) {
  // The race is a matter of microseconds; a few rounds make it show.
  for (int round = 0; round < 20; ++round) {
    const Ending ending = end_while_another_thread_writes();
    ASSERT_EQ(ending.status, 1);
    const std::string last = "error: the last line\n";
    ASSERT_GE(ending.out.size(), last.size());
    ASSERT_EQ(ending.out.substr(ending.out.size() - last.size()), last) << "round " << round;
    // Every line before it is whole.
    const std::string before = ending.out.substr(0, ending.out.size() - last.size());
    const std::string line = "hint: another thread's line\n";
    ASSERT_EQ(before.size() % line.size(), 0u) << "round " << round;
    for (size_t at = 0; at < before.size(); at += line.size()) ASSERT_EQ(before.compare(at, line.size(), line), 0);
  }
}

}  // namespace
