/*
 * Starts a program with its standard streams on pipes and gathers what it writes until a condition
 * holds, a time runs out or it ends. The constructor forks and returns once execve has succeeded
 * or failed. From then on pump moves the data of all three pipes, read_until, drain and wait are
 * loops around it, and reap alone collects the exit status. No thread works in the background:
 * output is gathered, input is fed and the end is noticed only inside these calls.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace hibtest {

namespace {

using Clock = std::chrono::steady_clock;

// An inherited entry whose name is in `extra` is left out, since getenv in the program would find
// the first of two. An inherited A=1 with the pair (A, 2) gives the single entry A=2.
std::vector<std::string> merged_environment(const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool overridden = false;
    for (const auto& [key, value] : extra) overridden = overridden || key == name;
    if (!overridden) env.push_back(entry);
  }
  for (const auto& [key, value] : extra) env.push_back(key + "=" + value);
  return env;
}

// The result points into `strings`, which must stay alive and unchanged until execve; the null at
// the end is how execve finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// The file execve is given: argv[0] itself when it holds a '/', else the
// first executable of that name on PATH. Looked up before the fork, as the
// child may only make async-signal-safe calls.
std::string executable(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    const size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) return name;
    start = end + 1;
  }
}

// The cap of 100 ms makes wait look at the child again even when no pipe has news, as when
// something it left running holds the output open.
int milliseconds_until(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : int(std::min<long long>(left, 100));
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

Subprocess::Subprocess(std::vector<std::string> argv, const std::vector<std::pair<std::string, std::string>>& extra_env,
                       const std::string& stdin_text)
    : stdin_text_(stdin_text) {
  if (argv.empty()) {
    start_error_ = "no program";
    return;
  }
  int in[2], out[2], err[2], exec_status[2];
  // Close-on-exec drops the child's spare copies at execve, leaving 0, 1 and 2. For exec_status
  // that closing is the message: the parent reads end of file when the program has started.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0 ||
      ::pipe2(exec_status, O_CLOEXEC) != 0) {
    start_error_ = std::string("pipe: ") + std::strerror(errno);
    return;
  }
  const std::string file = executable(argv[0]);
  std::vector<std::string> env = merged_environment(extra_env);
  std::vector<char*> argv_pointers = pointers(argv);
  std::vector<char*> env_pointers = pointers(env);
  const pid_t parent = ::getpid();

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the starting thread is gone already
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    // Ignored signals and the blocked mask would pass through execve, so both are reset; the calls
    // for SIGKILL and SIGSTOP are refused, which changes nothing.
    for (int s = 1; s < NSIG; ++s) ::sigaction(s, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(file.c_str(), argv_pointers.data(), env_pointers.data());
    const int failure = errno;
    (void)!::write(exec_status[1], &failure, sizeof failure);
    ::_exit(127);
  }
  const int fork_failure = errno;
  // The parent's copies of the child's ends must go, or its reads would never see end of file.
  for (int fd : {in[0], out[1], err[1], exec_status[1]}) ::close(fd);
  if (pid < 0) {
    for (int fd : {in[1], out[0], err[0], exec_status[0]}) ::close(fd);
    start_error_ = std::string("fork: ") + std::strerror(fork_failure);
    return;
  }
  // Both sides set the group, so a signal to it right after the start finds it.
  ::setpgid(pid, pid);
  pid_ = pid;
  out_fd_ = out[0];
  err_fd_ = err[0];
  in_fd_ = in[1];

  int failure = 0;
  ssize_t got;
  // Blocks until the child has got past execve or failed: 0 bytes mean the pipe closed, a whole
  // int is the child's errno.
  while ((got = ::read(exec_status[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(exec_status[0]);
  if (got == sizeof failure) {
    start_error_ = "cannot start " + argv[0] + ": " + std::strerror(failure);
    // Reaped while pid_ is still set, as reap returns at once without it; clearing it then makes
    // started() false.
    reap(true);
    pid_ = -1;
    close_fd(out_fd_);
    close_fd(err_fd_);
    close_fd(in_fd_);
    return;
  }
  ::fcntl(in_fd_, F_SETFL, O_NONBLOCK);
  if (stdin_text_.empty()) close_fd(in_fd_);
}

Subprocess::~Subprocess() {
  kill();
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(in_fd_);
}

void Subprocess::signal(int signal_number) const {
  if (pid_ > 0 && !ended_) ::kill(pid_, signal_number);
}

void Subprocess::signal_group(int signal_number) const {
  // Only while the leader is not reaped: until then its number, and so the
  // group's, cannot be given to anything else.
  if (pid_ > 0 && !ended_) ::kill(-pid_, signal_number);
}

bool Subprocess::pump(int timeout_ms) {
  if (out_fd_ < 0 && err_fd_ < 0) return false;
  pollfd fds[3] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}, {in_fd_, POLLOUT, 0}};
  // A timeout or an interrupting signal also returns true: the result says that an output is open,
  // not that something was read.
  if (::poll(fds, 3, timeout_ms) <= 0) return true;
  for (int i = 0; i < 2; ++i) {
    int& fd = i == 0 ? out_fd_ : err_fd_;
    if (fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char buffer[4096];
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      (i == 0 ? out_ : err_).append(buffer, size_t(got));
    } else if (got == 0 || errno != EINTR) {
      close_fd(fd);
    }
  }
  if (in_fd_ >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
    // The pipe is non-blocking, so a text larger than its buffer goes out in parts over several
    // calls, and the program's output is read in between instead of both sides waiting.
    const ssize_t put = ::write(in_fd_, stdin_text_.data() + stdin_written_, stdin_text_.size() - stdin_written_);
    if (put > 0) stdin_written_ += size_t(put);
    if (put < 0 && errno != EAGAIN && errno != EINTR) stdin_written_ = stdin_text_.size();
    if (stdin_written_ == stdin_text_.size()) close_fd(in_fd_);
  }
  return out_fd_ >= 0 || err_fd_ >= 0;
}

bool Subprocess::reap(bool block) {
  if (ended_ || pid_ <= 0) return ended_;
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done != pid_) return false;
  ended_ = true;
  // An exit(3) gives 3, a death by SIGKILL (9) gives 137.
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  return true;
}

bool Subprocess::read_until(const std::function<bool(const std::string&, const std::string&)>& done,
                            double timeout_s) {
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s));
  for (;;) {
    if (done(out_, err_)) return true;
    const bool open = pump(milliseconds_until(deadline));
    // Asked once more, because this last pump may have brought the text.
    if (!open || Clock::now() >= deadline) return done(out_, err_);
  }
}

void Subprocess::drain() {
  for (;;) {
    const size_t before = out_.size() + err_.size();
    if (!pump(0) || out_.size() + err_.size() == before) return;
  }
}

bool Subprocess::read_until_output(const std::string& text, double timeout_s) {
  return read_until([&](const std::string& out, const std::string&) { return out.find(text) != std::string::npos; },
                    timeout_s);
}

bool Subprocess::wait(double timeout_s) {
  if (pid_ <= 0) return false;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout_s));
  for (;;) {
    if (reap(false)) {
      // What it wrote before it ended is read; output held open by something
      // it left running does not hold the wait.
      drain();
      return true;
    }
    if (Clock::now() >= deadline) return false;
    // With both outputs closed pump returns without waiting, so the sleep keeps this loop from
    // spinning until the program ends.
    if (!pump(milliseconds_until(deadline))) ::usleep(1000);
  }
}

void Subprocess::kill() {
  if (pid_ <= 0 || ended_) return;
  // Must come before reap, which sets ended_ and so would make signal_group send nothing.
  signal_group(SIGKILL);
  reap(true);
}

}  // namespace hibtest
