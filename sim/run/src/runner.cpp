#include "pigsim/runner.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iostream>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

#include "pigsim/board_file.hpp"
#include "pigsim/child_process.hpp"
#include "pigsim/interactive.hpp"
#include "pigsim/script.hpp"
#include "pigsim/text_format.hpp"

namespace pigd::sim {

const char* const kRunnerHelp =
    "With -- PROGRAM ARGS the simulator places the devices of --board, starts PROGRAM\n"
    "with PIGPIO_ADDR and PIGPIO_PORT pointing at itself (on a free port unless --port\n"
    "is given), relays its output, plays --script (or takes keys), then stops it.\n"
    "Without PROGRAM it serves clients until SIGTERM or SIGINT, after the last line of\n"
    "--script too (a script's quit ends it at once, as q ends the keys).\n"
    "Exit status: 0 all went well (serving until SIGTERM or SIGINT too); the program's\n"
    "own if it ended by itself with an error (128+N if signal N killed it); 1 a script\n"
    "action failed, a wait ran out, the program ended before its script was played or\n"
    "a part's file could not be saved;\n"
    "2 bad options or files; 128+N when signal N interrupted a program or script.\n";

bool RunnerOptions::wanted() const {
  return !board_file.empty() || !script_file.empty() || interactive == Interactive::kOn || !program.empty();
}

namespace {

constexpr const char* kPrefix = "pigpiod-sim: ";

// ---- the console: our lines and the program's, never mixed within a line ----

class Console {
 public:
  explicit Console(bool quiet) : quiet_(quiet) {}

  void out(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    write_all(1, bytes);
  }
  void err(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    write_all(2, bytes);
  }
  void note(const std::string& line, bool always = false) {
    if (quiet_ && !always) return;
    err(kPrefix + line + "\n");
  }
  std::mutex& mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  bool quiet_;

  static void write_all(int fd, const std::string& bytes) {
    std::cout.flush();  // whatever a device model printed goes first
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // nobody reads any more: drop it rather than block or die
      done += size_t(n);
    }
  }
};

// ---- what the program wrote, for wait-output ---------------------------------

class OutputRecord {
 public:
  void add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  bool find(const std::string& text, size_t& cursor) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (size_t i = cursor; i < lines_.size(); ++i) {
      if (lines_[i].find(text) != std::string::npos) {
        cursor = i + 1;
        return true;
      }
    }
    return false;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Copies one of the program's streams to ours, a line at a time. A line that
// stays unfinished for a while is passed on as far as it goes, so a prompt
// without a newline still shows.
class Relay {
 public:
  Relay(int fd, bool to_stderr, Console& console, OutputRecord& record, RunCompanion* companion)
      : fd_(fd),
        to_stderr_(to_stderr),
        console_(console),
        record_(record),
        companion_(companion),
        thread_([this] { run(); }) {}

  ~Relay() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }

  bool at_end() const { return at_end_; }
  void stop() { stop_ = true; }

 private:
  int fd_;
  bool to_stderr_;
  Console& console_;
  OutputRecord& record_;
  RunCompanion* companion_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> at_end_{false};
  std::string line_;        // the line being received, for the record
  std::string unwritten_;   // received but not yet passed on
  std::thread thread_;

  void pass_on(const std::string& bytes) {
    if (to_stderr_) {
      console_.err(bytes);
    } else {
      console_.out(bytes);
    }
  }

  void take_line(const std::string& line) {
    record_.add(line);
    if (companion_) companion_->program_wrote(line, to_stderr_);
  }

  void run() {
    constexpr int kIdleMs = 200;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, kIdleMs);
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) {
        if (!unwritten_.empty()) pass_on(unwritten_);
        unwritten_.clear();
        continue;
      }
      char buffer[4096];
      const ssize_t count = ::read(fd_, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      size_t last_newline = std::string::npos;
      std::vector<std::string> finished;
      for (ssize_t i = 0; i < count; ++i) {
        const char c = buffer[i];
        unwritten_ += c;
        if (c == '\n') {
          finished.push_back(line_);
          line_.clear();
          last_newline = unwritten_.size();
        } else {
          line_ += c;
        }
      }
      if (last_newline != std::string::npos) {
        pass_on(unwritten_.substr(0, last_newline));
        unwritten_.erase(0, last_newline);
      }
      // Only lines already shown may be found, so that what a script does on
      // finding one comes after it.
      for (const std::string& line : finished) take_line(line);
    }
    if (!unwritten_.empty()) pass_on(unwritten_);
    if (!line_.empty()) take_line(line_);
    at_end_ = true;
  }
};

// ---- signals to the simulator itself ---------------------------------------------

std::atomic<int> g_interrupted{0};

// The stop signals are blocked in every thread; the run takes them here.
void take_pending_interrupt() {
  if (g_interrupted) return;
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stop_signals, s);
  const timespec now{0, 0};
  const int taken = ::sigtimedwait(&stop_signals, nullptr, &now);
  if (taken > 0) g_interrupted = taken;
}

// ---- one run -------------------------------------------------------------------

class ProgramRun : public RunHost {
 public:
  ProgramRun(Board& board, Console& console) : board_(board), console_(console) {}

  void start_clock() { start_ = std::chrono::steady_clock::now(); }

  bool start_program(const RunnerOptions& options, const std::string& address, uint16_t port, bool null_input,
                     std::string& error) {
    child_ = std::make_unique<ChildProcess>();
    if (!child_->start(options.program, environment_with_daemon(address, port), null_input, error)) {
      child_.reset();
      return false;
    }
    out_ = std::make_unique<Relay>(child_->take_stdout(), false, console_, record_, options.companion);
    err_ = std::make_unique<Relay>(child_->take_stderr(), true, console_, record_, options.companion);
    return true;
  }

  ChildProcess* child() { return child_.get(); }

  // Waits, up to `limit_ms`, for the program's streams to reach their end.
  void drain(int limit_ms) {
    for (int waited = 0; out_ && waited < limit_ms; waited += 5) {
      if (out_->at_end() && err_->at_end()) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  void finish_relays() {
    drain(1000);
    if (child_) child_->signal_group(SIGKILL);  // anything it left behind holding the pipes
    drain(200);
    out_.reset();
    err_.reset();
  }

  uint64_t elapsed_us() const override {
    return uint64_t(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count());
  }

  Wait wait_until(uint64_t deadline_us, const std::function<bool()>& ready) override {
    for (;;) {
      take_pending_interrupt();
      if (g_interrupted) return Wait::kInterrupted;
      if (ready && ready()) return Wait::kReady;
      // What is due already is not held up by the program's end: a script's
      // "status" right after "wait-output done" shows the devices as the
      // program left them.
      const uint64_t now = elapsed_us();
      if (now >= deadline_us) return Wait::kDeadline;
      if (child_ && child_->poll_ended()) {
        // Its last lines may still be in the pipes.
        drain(1000);
        return ready && ready() ? Wait::kReady : Wait::kProgramEnded;
      }
      const uint64_t nap = std::min<uint64_t>(deadline_us - now, 5000);
      std::this_thread::sleep_for(std::chrono::microseconds(nap));
    }
  }

  bool find_output(const std::string& text, size_t& cursor) override { return record_.find(text, cursor); }

  uint32_t watched_bits() const override { return board_.notify().watched_bits(); }

  bool find_command(uint32_t cmd, bool any_p1, uint32_t p1, uint64_t& cursor) override {
    for (const CommandRecord& record : board_.record().commands()) {
      if (record.seq < cursor || record.cmd != cmd || (!any_p1 && record.p1 != p1)) continue;
      cursor = record.seq + 1;
      return true;
    }
    return false;
  }

  std::string perform(Device& device, const std::string& verb, const std::vector<std::string>& args) override {
    // A model that prints (a display's picture) prints as one block.
    std::lock_guard<std::mutex> lock(console_.mutex());
    std::string why = device.perform(verb, args);
    std::cout.flush();
    return why;
  }

  void write_line(const std::string& line) override { console_.out(line + "\n"); }
  void write_note(const std::string& line, bool always) override { console_.note(line, always); }

 private:
  Board& board_;
  Console& console_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  OutputRecord record_;
  std::unique_ptr<ChildProcess> child_;
  std::unique_ptr<Relay> out_;
  std::unique_ptr<Relay> err_;
};

std::string daemon_address_for_clients(const std::string& address) {
  if (address.empty() || address == "0.0.0.0") return "127.0.0.1";
  if (address == "::") return "::1";
  return address;
}

}  // namespace

int run_on_board(Board& board, const std::string& address, uint16_t port, const RunnerOptions& options) {
  Console console(options.quiet);
  auto bad_input = [&](const std::string& message) {
    console.note(message, true);
    return 2;
  };

  DeviceSet devices;
  std::string error;
  if (!options.board_file.empty() && !load_board_file(board, options.board_file, devices, error)) {
    return bad_input(error);
  }
  Script script;
  const bool have_script = !options.script_file.empty();
  if (have_script && !load_script_file(options.script_file, devices, script, error)) return bad_input(error);

  const bool at_terminal = ::isatty(STDIN_FILENO) == 1;
  const bool interactive = options.interactive == RunnerOptions::Interactive::kOn ||
                           (options.interactive == RunnerOptions::Interactive::kAuto && !have_script && at_terminal);

  g_interrupted = 0;
  ProgramRun run(board, console);
  const bool have_program = !options.program.empty();
  if (options.companion && options.wait_for_watcher_us > 0 && !options.companion->watched()) {
    // Nothing runs yet, so that whoever opens the page sees it all.
    console.note("waiting up to " + format_duration(options.wait_for_watcher_us) +
                     " for the web page to be opened before the run starts",
                 true);
    run.wait_until(options.wait_for_watcher_us, [&] { return options.companion->watched(); });
    if (g_interrupted) return 128 + g_interrupted;
    console.note(options.companion->watched() ? "the web page is open; the run starts"
                                              : "nobody opened the web page; the run starts",
                 true);
  }
  if (have_program) {
    // A program in a process group of its own must not read the terminal,
    // and in interactive mode the keys are ours.
    if (!run.start_program(options, daemon_address_for_clients(address), port, at_terminal || interactive, error)) {
      return bad_input(error);
    }
    console.note("running " + join_words(options.program) + " against the simulator on port " +
                 std::to_string(port));
  } else {
    // The one line --quiet keeps: a client started next needs the port.
    console.out("pigpiod-sim: listening on " + address + ":" + std::to_string(port) + "\n");
  }
  run.start_clock();
  // Told before the run and the devices go, on every way out.
  struct CompanionTerm {
    RunCompanion* companion;
    ~CompanionTerm() {
      if (companion) companion->run_ends();
    }
  } companion{options.companion};
  if (options.companion) options.companion->run_starts(devices, run);

  // How the script ended steers the rest; a run without one goes on as one
  // whose script played out.
  using Outcome = PlayResult::Outcome;
  Outcome script_end = Outcome::kCompleted;
  if (have_script) {
    const PlayResult played = play_script(script, devices, run);
    script_end = played.outcome;
    if (script_end == Outcome::kFailed) console.note(played.error, true);
    if (script_end == Outcome::kProgramEnded) {
      console.note("the program ended before the script did; from " + script.source + ":" +
                       std::to_string(played.line) + " on nothing was played",
                   true);
    }
  }
  // On to the keys, or to the program's end.
  const bool keep_going = script_end == Outcome::kCompleted;
  if (keep_going && interactive) {
    run_interactive(STDIN_FILENO, devices, run);
  } else if (keep_going && (!have_script || !have_program || options.companion)) {
    // Until the program ends; with none, serving on for the clients that
    // connect until a stop signal, after a script as without one; and with
    // the web page, after the script too.
    run.wait_until(UINT64_MAX, {});
  }

  bool ended_by_itself = false;
  if (ChildProcess* child = run.child()) {
    ended_by_itself = child->poll_ended();
    if (!ended_by_itself && script_end != Outcome::kQuit && !g_interrupted) {  // quit: no linger
      run.wait_until(run.elapsed_us() + options.linger_us, {});
      ended_by_itself = child->poll_ended();
    }
    if (!ended_by_itself && !child->stop(double(options.grace_us) / 1e6)) {
      console.note("the program did not end on SIGTERM within " + format_duration(options.grace_us) +
                   "; it was killed");
    }
    run.finish_relays();
  }
  // A file a part keeps that misses what was written fails a run that would
  // have ended well, as an output lost does.
  bool lost = false;
  for (const DeviceSet::Entry& entry : devices.entries()) {
    const std::string why = entry.device->lost_output();
    if (why.empty()) continue;
    console.note(entry.name + ": " + why + "; the file does not hold the part's contents", true);
    lost = true;
  }
  if (ChildProcess* child = run.child(); child && ended_by_itself && child->status() != 0) {
    console.note("the program " + describe_program_end(child->status()), true);
    return exit_code_of(child->status());
  }
  // A run that ends only by a signal (serving, with or without a board, and
  // after its script) ends well by one; any other run was interrupted before
  // its end.
  const bool serves_until_stopped = !have_program && !interactive && script_end == Outcome::kCompleted;
  if (g_interrupted) return serves_until_stopped && !lost ? 0 : serves_until_stopped ? 1 : 128 + g_interrupted;
  return script_end == Outcome::kFailed || script_end == Outcome::kProgramEnded || lost ? 1 : 0;
}

}  // namespace pigd::sim
