#include "pigsim/child_process.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <atomic>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pigd::sim {

namespace {

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// The program as a path: itself when it holds a '/', else the first
// executable file of that name in PATH (or the name, for exec to refuse).
std::string find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t begin = 0;
  for (;;) {
    const size_t colon = dirs.find(':', begin);
    std::string dir = dirs.substr(begin, colon == std::string::npos ? std::string::npos : colon - begin);
    if (dir.empty()) dir = ".";
    const std::string candidate = dir + "/" + name;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos) return name;
    begin = colon + 1;
  }
}

// The process groups of the programs running now, for the fatal-signal
// handler: a crash of ours takes them with it rather than orphaning them.
constexpr int kGroupSlots = 64;
std::atomic<pid_t> g_groups[kGroupSlots];

void remember_group(pid_t group) {
  for (std::atomic<pid_t>& slot : g_groups) {
    pid_t free_slot = 0;
    if (slot.compare_exchange_strong(free_slot, group)) return;
  }
}

void forget_group(pid_t group) {
  for (std::atomic<pid_t>& slot : g_groups) {
    pid_t expected = group;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL};
struct sigaction g_previous[sizeof kFatalSignals / sizeof kFatalSignals[0]];

void on_fatal_signal(int number) {
  for (std::atomic<pid_t>& slot : g_groups) {
    const pid_t group = slot.load();
    if (group > 0) ::kill(-group, SIGKILL);
  }
  // The handler that was there before (the default, or a sanitizer's) takes
  // the signal again once this one returns and unblocks it.
  for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i)
    if (kFatalSignals[i] == number) ::sigaction(number, &g_previous[i], nullptr);
  ::raise(number);
}

void install_fatal_signal_handlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (size_t i = 0; i < sizeof kFatalSignals / sizeof kFatalSignals[0]; ++i) {
      struct sigaction action {};
      action.sa_handler = on_fatal_signal;
      sigemptyset(&action.sa_mask);
      action.sa_flags = SA_ONSTACK;
      ::sigaction(kFatalSignals[i], &action, &g_previous[i]);
    }
  });
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !ended_) {
    signal_group(SIGKILL);
    while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
    }
    ended_ = true;
  }
  if (pid_ > 0) forget_group(pid_);
  // The guardian ends what is left of the group, then itself.
  close_fd(guard_fd_);
  if (guardian_ > 0) {
    while (::waitpid(guardian_, nullptr, 0) < 0 && errno == EINTR) {
    }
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
  // Looked up here: between fork and exec only async-signal-safe calls.
  const std::string path = find_program(argv[0]);
  int report[2];  // the child's exec error, if any; closed by a successful exec
  if (::pipe2(report, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    for (int fd : {out[0], out[1], err[0], err[1], in[0], in[1]})
      if (fd >= 0) ::close(fd);
    return false;
  }
  install_fatal_signal_handlers();

  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // It dies with us even if we are killed outright (set first, so that
    // nothing it does before can leave it behind us); its own process group,
    // so that the terminal's keys reach only us and a stop reaches
    // everything it started; signals at their defaults, none blocked. Only
    // async-signal-safe calls up to exec: we have other threads, whose locks
    // the child's copy may hold.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    ::setpgid(0, 0);
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGCHLD, SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL})
      ::sigaction(s, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (input == Input::kNull) {
      const int null_fd = ::open("/dev/null", O_RDONLY);
      if (null_fd >= 0 && null_fd != 0) ::dup2(null_fd, 0);
    }
    if (input == Input::kPipe) ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::execve(path.c_str(), args.data(), env.data());
    const int failure = errno;
    (void)!::write(report[1], &failure, sizeof failure);
    ::_exit(127);
  }
  const int fork_error = errno;
  if (pid > 0) ::setpgid(pid, pid);  // as the child does, so that a signal to the group at once finds it
  ::close(report[1]);
  ::close(out[1]);
  ::close(err[1]);
  if (in[0] >= 0) ::close(in[0]);
  int result = pid < 0 ? fork_error : 0;
  if (pid > 0) {
    int failure = 0;
    ssize_t got;
    while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (got == ssize_t(sizeof failure)) {
      result = failure;
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
  ::close(report[0]);
  if (result != 0) {
    ::close(out[0]);
    ::close(err[0]);
    if (in[1] >= 0) ::close(in[1]);
    error = "cannot run " + argv[0] + ": " + std::strerror(result);
    return false;
  }
  remember_group(pid);
  start_guardian(pid);
  pid_ = pid;
  ended_ = false;
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
  stdin_fd_ = in[1];
  if (stdin_fd_ >= 0) ::fcntl(stdin_fd_, F_SETFL, O_NONBLOCK);
  return true;
}

void ChildProcess::start_guardian(pid_t group) {
  // A small shell of ours that waits on a pipe from us: at its end, when this
  // object goes or we die, even by SIGKILL, it kills the group, so what the
  // program started does not outlive us either. It is spawned, not forked:
  // a copy of this threaded process that never execs can hang on a lock
  // another thread held at the fork (as under a user-mode emulator), and
  // would then outlive us. It holds nothing of ours open but the pipe's read
  // end, as its standard input (the rest is close-on-exec; its output goes to
  // /dev/null); the terminal's keys, meant for the program, do not end it early.
  int guard[2];
  if (::pipe2(guard, O_CLOEXEC) != 0) return;
  const std::string script = "trap '' INT QUIT TSTP; read -r _; kill -9 -" + std::to_string(group) + " 2>/dev/null";
  const char* args[] = {"sh", "-c", script.c_str(), nullptr};
  const char* env[] = {"PATH=/usr/bin:/bin", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  pid_t guardian = -1;
  bool spawned = false;
  if (::posix_spawn_file_actions_init(&actions) == 0) {
    if (::posix_spawnattr_init(&attributes) == 0) {
      sigset_t all, none;
      sigfillset(&all);
      sigemptyset(&none);
      if (::posix_spawn_file_actions_adddup2(&actions, guard[0], 0) == 0 &&
          ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
          ::posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0 &&
          ::posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
          ::posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
          ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0)
        spawned = ::posix_spawn(&guardian, "/bin/sh", &actions, &attributes, const_cast<char* const*>(args),
                                const_cast<char* const*>(env)) == 0;
      ::posix_spawnattr_destroy(&attributes);
    }
    ::posix_spawn_file_actions_destroy(&actions);
  }
  ::close(guard[0]);
  if (!spawned) {
    ::close(guard[1]);
    return;
  }
  guardian_ = guardian;
  guard_fd_ = guard[1];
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

std::string describe_program_end(int status) {
  return (WIFSIGNALED(status) ? "was " : "ended with ") + describe_wait_status(status);
}

int exit_code_of(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 1;
}

}  // namespace pigd::sim
