// The board's regular outputs: software PWM or servo pulses on each of gpio
// 0-31, and the hardware sources (PWM channels 0 and 1, clocks 0-2), each a
// PulseTrain. A hardware source drives every pin that carries it while the
// pin is in the source's alternative mode. Needs the board's lock.
#pragma once

#include <array>
#include <cstdint>

#include "pigd/pulse_train.hpp"

namespace pigd::sim {

class TimedOutputs {
 public:
  static constexpr unsigned kSoftLines = 32;
  enum Source : unsigned { kPwm0, kPwm1, kClock0, kClock1, kClock2, kSources };
  // Above this a hardware source shows no edges (reports could not carry
  // them, as the daemon's 5 µs sampling could not): its pins stay high.
  static constexpr unsigned kMaxEdgeHz = 25000;

  static constexpr uint64_t kNoOrigin = ~uint64_t(0);
  // What HP or HC last set on a source (hz 0: stopped).
  struct Setting {
    uint64_t origin_us = kNoOrigin;  // its first rise; kNoOrigin: starts afresh
    unsigned hz = 0;
    unsigned duty = 0;         // HP's 0-1000000
    unsigned real_range = 0;   // HP's counts per period
    unsigned achieved_hz = 0;
  };

  PulseTrain& soft(unsigned gpio) { return soft_[gpio]; }
  PulseTrain& hardware(unsigned source) { return hardware_[source]; }
  Setting& setting(unsigned source) { return settings_[source]; }
  const Setting& setting(unsigned source) const { return settings_[source]; }

  // The source a pin carries, or -1.
  static int pwm_source(unsigned gpio);
  static int clock_source(unsigned gpio);
  // Constant data, so that it outlives any thread still making edges at exit.
  struct Pins {
    const unsigned* first;
    unsigned count;
    const unsigned* begin() const { return first; }
    const unsigned* end() const { return first + count; }
    unsigned front() const { return first[0]; }
  };
  static Pins pins_of(unsigned source);

  uint64_t next_edge_us() const;
  void stop_all();

 private:
  std::array<PulseTrain, kSoftLines> soft_;
  std::array<PulseTrain, kSources> hardware_;
  std::array<Setting, kSources> settings_;
};

}  // namespace pigd::sim
