/*
 * Starts a child process and serves its pipes from one reader thread, which polls both outputs and
 * the input together so that neither side blocks on a full pipe. The thread appends to the output
 * strings under mutex_, while the waiting methods poll copies of them from the caller's thread.
 * Checking for the child's end goes through child_mutex_. The end of the process and the end of
 * its output are separate events, because a descendant can keep the pipes open.
 */
#include "running_program.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sim_fixture.h"

namespace hibtest {

RunningProgram::RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                               const std::string& stdin_text, bool hold_input)
    : stdin_text_(stdin_text), input_ended_(!hold_input) {
  using Input = pigd::sim::ChildProcess::Input;
  // An empty text gives the null input even with hold_input set, so holding the input open needs
  // some text.
  started_ = child_.start(argv, environment, stdin_text.empty() ? Input::kNull : Input::kPipe, start_error_);
  if (!started_) return;
  const int out = child_.take_stdout(), err = child_.take_stderr(), in = child_.take_stdin();
  reader_ = std::thread([this, out, err, in] { gather(out, err, in); });
}

RunningProgram::~RunningProgram() {
  if (started_ && running()) ::kill(child_.pid(), SIGKILL);
  // Something it started may still hold its output open; stop reading anyway.
  stop_reading_ = true;
  // A std::thread that is still joinable when destroyed terminates the program.
  if (reader_.joinable()) reader_.join();
}

void RunningProgram::kill_all() {
  // The lock keeps another thread's running() from reaping the child between the check and the
  // signal.
  std::lock_guard<std::mutex> lock(child_mutex_);
  if (started_ && !child_.ended()) child_.signal_group(SIGKILL);
}

void RunningProgram::signal(int number) {
  if (started_) ::kill(child_.pid(), number);
}

bool RunningProgram::running() {
  std::lock_guard<std::mutex> lock(child_mutex_);
  return started_ && !child_.poll_ended();
}

bool RunningProgram::wait_ended(double timeout_s) {
  return wait_until([&] { return !running(); }, timeout_s);
}

bool RunningProgram::wait_finished(double timeout_s) {
  return wait_until(
      [&] {
        // running() releases child_mutex_ before mutex_ is taken, so the two locks are never held
        // together here.
        if (running()) return false;
        std::lock_guard<std::mutex> lock(mutex_);
        return output_done_;
      },
      timeout_s);
}

std::string RunningProgram::out() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_;
}

std::string RunningProgram::err() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}

bool RunningProgram::wait_for_output(const std::string& text, double timeout_s) const {
  return wait_until([&] { return out().find(text) != std::string::npos; }, timeout_s);
}

bool RunningProgram::wait_quiet(double quiet_s, double timeout_s) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  size_t size = out().size();
  // The quiet time counts from the call, so a program that prints nothing also passes after
  // quiet_s. Only the size of standard output matters; standard error is not looked at.
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const size_t now_size = out().size();
    if (now_size != size) {
      size = now_size;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= std::chrono::duration<double>(quiet_s)) {
      return true;
    }
  }
  return false;
}

double RunningProgram::cpu_seconds() const {
  std::ifstream in("/proc/" + std::to_string(child_.pid()) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name, which is in parentheses and may hold blanks.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  unsigned long utime = 0, stime = 0;
  // The pid and the name, fields 1 and 2, are already cut off, so counting starts at 3 and reaches
  // user time at 14 and system time at 15. They are in clock ticks: 150 and 50 at 100 ticks a
  // second give 2.0 seconds.
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoul(field);
    if (i == 15) stime = std::stoul(field);
  }
  return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

void RunningProgram::gather(int out_fd, int err_fd, int in_fd) {
  size_t written = 0;
  pollfd fds[3] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}, {in_fd, POLLOUT, 0}};
  while ((fds[0].fd >= 0 || fds[1].fd >= 0) && !stop_reading_) {
    // The 100 ms limit lets the loop notice stop_reading_ and input_ended_, which do not wake
    // poll.
    if (::poll(fds, 3, 100) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A hang-up may come without POLLIN; reading then returns 0, which leads to the close below.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[4096];
      const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        (i == 0 ? out_ : err_).append(buffer, size_t(got));
      } else if (got == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        // poll skips negative descriptors, and the loop ends once both outputs are -1.
        fds[i].fd = -1;
      }
    }
    if (fds[2].fd >= 0 && written < stdin_text_.size() && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const ssize_t put = ::write(fds[2].fd, stdin_text_.data() + written, stdin_text_.size() - written);
      if (put > 0) written += size_t(put);
      // After a lasting write error the rest of the text counts as written, so the input goes on
      // to be closed.
      if (put < 0 && errno != EAGAIN && errno != EINTR) written = stdin_text_.size();
    }
    if (fds[2].fd >= 0 && written == stdin_text_.size()) {
      // Held open, it is polled for nothing until it ends.
      fds[2].events = 0;
      if (input_ended_ || (fds[2].revents & (POLLERR | POLLHUP))) {
        ::close(fds[2].fd);
        fds[2].fd = -1;
      }
    }
  }
  // Reached with descriptors open when reading was told to stop, or when both outputs ended before
  // the input did; a held input is closed here too.
  for (const pollfd& p : fds)
    if (p.fd >= 0) ::close(p.fd);
  std::lock_guard<std::mutex> lock(mutex_);
  // Set last, after the final append, so whoever sees it true under the lock also sees the whole
  // gathered output.
  output_done_ = true;
}

}  // namespace hibtest
