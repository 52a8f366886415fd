/// @file
/// A watch on the daemon for a program that must not run on without it.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

/// Ends the program, with one line on standard output and status 1, when the
/// daemon is missing, goes away, or stops answering. Without it a program
/// runs on: every request fails with an error line, and one to a daemon that
/// hangs (stopped, or a listener that never answers) waits for ever.
///
/// From its construction it times every request the process sends (the
/// connecting too): one unanswered for kSilentMillis counts as a daemon that
/// does not answer. After check() it also asks the daemon kAskMillis apart (a
/// level read of GPIO 0, which changes nothing), so a daemon that went is
/// noticed while the program only waits. The lines:
///
///     error: no connection to the daemon        (and "hint: " with the hint given)
///     error: the daemon answers, but refused a notification handle: it answered -24 (no handle available: all 32 are taken)
///                                               (and "hint: " with the refusal's hint)
///     error: lost the connection to the daemon
///     error: the daemon does not answer
///
/// The second comes instead of the first when the client library could not
/// connect but a daemon is there: its connection needs one of the daemon's
/// 32 notification handles, and the watch then asks the daemon for one
/// itself to say what it answered (the code, and what -24 means).
///
/// Make it first in main, before the first hardware call:
///
///     hibDaemonWatch daemon("start the daemon (pigpiod) first");
///     daemon.check();
///
/// Example: every program of `examples/`.
class hibDaemonWatch {
 public:
  /// How long a request may stay unanswered before the daemon counts as lost.
  ///
  /// For test suites only: the environment variable HIBRIX_TEST_SILENT_MILLIS
  /// (a whole number of milliseconds, 1 to 600000) replaces it, so a suite run
  /// under an emulator, where a request can take seconds with nothing wrong,
  /// gives its programs longer. A program's user has no reason to set it.
  static constexpr int kSilentMillis = 1000;
  /// How often the daemon is asked after check().
  static constexpr int kAskMillis = 250;

  /// What the "hint: " line after a refused notification handle says unless
  /// the program gives its own.
  static const char* const kRefusedHint;

  /// Starts timing requests; makes none.
  /// @param hint what the "hint: " line after "no connection" says
  /// @param refused_hint what the "hint: " line after a refused notification
  ///        handle says
  explicit hibDaemonWatch(std::string hint, std::string refused_hint = kRefusedHint);
  /// After check(), asks the daemon once more (a daemon gone by now ends the
  /// program with status 1 all the same); then stops watching.
  ~hibDaemonWatch();
  hibDaemonWatch(const hibDaemonWatch&) = delete;
  hibDaemonWatch& operator=(const hibDaemonWatch&) = delete;

  /// Asks the daemon now (the first request of the process connects) and
  /// returns once it has answered; without a daemon writes "error: no
  /// connection to the daemon" and the hint and ends the program with status
  /// 1, as it does with the other lines. From then on it asks every kAskMillis.
  /// Called again, it asks once more in the same way: a program whose own
  /// request failed learns so whether the daemon is still there.
  void check();

  /// Writes "error: " and @p text as one line and ends the program with status
  /// 1 at once (std::_Exit: no destructor runs). Only the first caller
  /// writes; a later one, from another thread, waits for the end.
  [[noreturn]] static void give_up(const std::string& text);
  /// give_up()'s text for a daemon that does not answer.
  static const char* const kSilentText;

 private:
  void watch();
  // Asks once more and waits for the answer (with the lock held on entry and return).
  void ask_and_wait(std::unique_lock<std::mutex>& lock);
  void ask_when_told();
  [[noreturn]] void end_for(int level);

  const std::string hint_;
  const std::string refused_hint_;
  const int silent_millis_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stopping_ = false;
  bool asking_ = false;   // check() was called
  bool ask_ = false;      // the asker is told to ask
  bool answered_ = true;  // its last question has an answer
  std::thread asker_;
  std::thread watcher_;
};
