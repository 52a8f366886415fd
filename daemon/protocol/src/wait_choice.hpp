// Which way of waiting brings a back-to-back client's next command in sooner:
// listening (polling the socket) or sleeping in recv. Listening saves the
// thread's wake-up, which on an idle or virtual machine can take longer than
// the command; but on a busy machine a wake-up is quick, and the kernel tends
// to run the woken client on the core of the thread that answered it, which,
// listening, keeps that core. So a connection tries both now and then, a few
// commands each, and keeps to the one whose commands came sooner one after
// another.
//
// The way changes only between the client's runs of back-to-back commands
// (at a pause), so that one run is answered at one pace throughout: a client
// timing something by the commands of one run (a range finder polling for an
// echo's rise and then its fall) would otherwise see the difference of the
// two ways as an error. A client that never pauses has its way changed after
// kLongestRun commands.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace pigd {

class WaitChoice {
 public:
  // Whether the next wait for a back-to-back client's command should listen.
  bool listen() const { return phase_ == Phase::kKeep ? keep_listening_ : phase_ == Phase::kTryListening; }

  // The time from a back-to-back client's command to its next, and whether
  // the wait for the next listened.
  void took(bool listened, uint32_t cycle_us) {
    if (run_ < kLongestRun) ++run_;
    if (!change_due_) {
      switch (phase_) {
        case Phase::kTryListening:
          change_due_ = listened && add(listened_, listened_count_, cycle_us);
          break;
        case Phase::kTrySleeping:
          change_due_ = !listened && add(slept_, slept_count_, cycle_us);
          break;
        case Phase::kKeep:
          change_due_ = ++kept_ >= kKeepFor;
          break;
      }
    }
    if (change_due_ && run_ >= kLongestRun) change();
  }

  // A command came after a pause: the client's run of back-to-back commands
  // has ended, and a change of the way that is due is made now.
  void paused() {
    run_ = 0;
    if (change_due_) change();
  }

 private:
  static constexpr size_t kTrials = 16;         // commands waited for each way
  static constexpr size_t kSettling = 32;       // and before them, not counted
  static constexpr uint32_t kKeepFor = 1024;    // commands before trying again
  static constexpr uint32_t kLongestRun = 4096;  // a client's run of commands a change waits out
  enum class Phase { kTryListening, kTrySleeping, kKeep };
  using Trials = std::array<uint32_t, kTrials>;

  void change() {
    change_due_ = false;
    switch (phase_) {
      case Phase::kTryListening:
        phase_ = Phase::kTrySleeping;
        break;
      case Phase::kTrySleeping:
        keep_listening_ = median(listened_) < median(slept_);
        phase_ = Phase::kKeep;
        kept_ = 0;
        break;
      case Phase::kKeep:
        phase_ = Phase::kTryListening;
        listened_count_ = slept_count_ = 0;
        break;
    }
  }

  // True once `trials` is full. The first commands of a trial are not
  // counted: the kernel takes a few wake-ups to settle the two threads on
  // their cores for the new way.
  static bool add(Trials& trials, size_t& count, uint32_t cycle_us) {
    if (count >= kSettling) trials[count - kSettling] = cycle_us;
    return ++count == kSettling + kTrials;
  }
  static uint32_t median(Trials trials) {
    std::nth_element(trials.begin(), trials.begin() + kTrials / 2, trials.end());
    return trials[kTrials / 2];
  }

  Phase phase_ = Phase::kTryListening;
  bool keep_listening_ = true;
  bool change_due_ = false;  // the phase is over; the next pause ends it
  uint32_t run_ = 0;         // back-to-back commands since the last pause, up to kLongestRun
  Trials listened_{}, slept_{};
  size_t listened_count_ = 0, slept_count_ = 0;
  uint32_t kept_ = 0;
};

}  // namespace pigd
