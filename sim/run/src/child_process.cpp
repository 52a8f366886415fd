#include "pigsim/child_process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pigsim {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// What posix_spawnp does with the attributes start() gives it, plus the death
// signal, which posix_spawn cannot set: fork, in the child its own process
// group, PR_SET_PDEATHSIG, the descriptors, `defaults` at their defaults and
// no signal blocked, then exec. Waits until the exec has happened; returns 0
// or the error number, as posix_spawnp does. The child makes only
// async-signal-safe calls (glibc's execvpe searches PATH on the stack).
int spawn_dying_with_starter(pid_t& pid, const char* file, bool null_input, int in_fd, int out_fd, int err_fd,
                             const sigset_t& defaults, char* const argv[], char* const envp[]) {
  int exec_status[2];
  if (::pipe2(exec_status, O_CLOEXEC) != 0) return errno;
  const pid_t starter = ::getpid();
  pid = ::fork();
  if (pid < 0) {
    const int failure = errno;
    ::close(exec_status[0]);
    ::close(exec_status[1]);
    return failure;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != starter) ::_exit(127);  // the starter is gone already
    const int null_fd = null_input ? ::open("/dev/null", O_RDONLY) : -1;
    if (null_fd > 0) {
      ::dup2(null_fd, 0);
      ::close(null_fd);
    }
    if (in_fd >= 0) ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int s = 1; s < NSIG; ++s)
      if (sigismember(&defaults, s) == 1) ::sigaction(s, &default_action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execvpe(file, argv, envp);
    const int failure = errno;
    (void)!::write(exec_status[1], &failure, sizeof failure);
    ::_exit(127);
  }
  ::close(exec_status[1]);
  int failure = 0;
  ssize_t got;
  while ((got = ::read(exec_status[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
  }
  ::close(exec_status[0]);
  if (got != sizeof failure) return 0;
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid = -1;
  return failure;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !ended_) {
    signal_group(SIGKILL);
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
  }
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  close_fd(stdin_fd_);
}

bool ChildProcess::start(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                         Input input, std::string& error) {
  if (argv.empty()) {
    error = "no program to run";
    return false;
  }
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return false;
  }
  int in[2] = {-1, -1};
  if (input == Input::kPipe && ::pipe2(in, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    return false;
  }

  std::vector<char*> args, env;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input == Input::kNull) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (input == Input::kPipe) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  // Its own process group, so that the terminal's keys reach only us and a
  // stop reaches everything it started; signals at their defaults, none blocked.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGCHLD}) sigaddset(&defaults, s);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int result = die_with_starter_ ? spawn_dying_with_starter(pid, args[0], input == Input::kNull, in[0], out[1],
                                                                  err[1], defaults, args.data(), env.data())
                                       : ::posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(out[1]);
  ::close(err[1]);
  if (in[0] >= 0) ::close(in[0]);
  if (result != 0) {
    ::close(out[0]);
    ::close(err[0]);
    if (in[1] >= 0) ::close(in[1]);
    error = "cannot run " + argv[0] + ": " + std::strerror(result);
    return false;
  }
  pid_ = pid;
  ended_ = false;
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
  stdin_fd_ = in[1];
  if (stdin_fd_ >= 0) ::fcntl(stdin_fd_, F_SETFL, O_NONBLOCK);
  return true;
}

int ChildProcess::take_stdout() {
  const int fd = stdout_fd_;
  stdout_fd_ = -1;
  return fd;
}

int ChildProcess::take_stdin() {
  const int fd = stdin_fd_;
  stdin_fd_ = -1;
  return fd;
}

int ChildProcess::take_stderr() {
  const int fd = stderr_fd_;
  stderr_fd_ = -1;
  return fd;
}

bool ChildProcess::poll_ended() {
  if (ended_ || pid_ <= 0) return ended_;
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done == pid_) {
    ended_ = true;
    status_ = status;
  }
  return ended_;
}

void ChildProcess::signal_group(int signal_number) {
  // The group outlives its leader while anything it started still runs; its
  // number cannot be given to a new process until then.
  if (pid_ > 0) ::kill(-pid_, signal_number);
}

bool ChildProcess::stop(double grace_s) {
  if (poll_ended()) return true;
  signal_group(SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(grace_s);
  while (std::chrono::steady_clock::now() < deadline) {
    if (poll_ended()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  signal_group(SIGKILL);
  while (!poll_ended()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return false;
}

std::vector<std::string> environment_with_daemon(const std::string& address, unsigned port) {
  std::vector<std::string> result;
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string text = *entry;
    if (text.rfind("PIGPIO_ADDR=", 0) == 0 || text.rfind("PIGPIO_PORT=", 0) == 0) continue;
    result.push_back(text);
  }
  result.push_back("PIGPIO_ADDR=" + address);
  result.push_back("PIGPIO_PORT=" + std::to_string(port));
  return result;
}

std::string describe_wait_status(int status) {
  if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int s = WTERMSIG(status);
    const char* name = strsignal(s);
    return "killed by signal " + std::to_string(s) + (name ? std::string(" (") + name + ")" : "");
  }
  return "wait status " + std::to_string(status);
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace pigsim
