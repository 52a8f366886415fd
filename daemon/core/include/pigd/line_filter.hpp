// The daemon's glitch and noise filters for one line, as pure logic over the
// backend's time (µs). Raw level changes go in; reported level changes come
// out, each with the time it is reported at. The backend calls advance() at
// deadline().
//
// Glitch filter (steady S): a new level is reported once it has been stable
// for S; the report's time is the moment S was reached. Shorter pulses are
// never reported.
//
// Noise filter (steady S, active A): once the level has been stable for S,
// the level at that moment is reported (if it differs from the last report)
// and every change within the next A is reported at once; then the filter
// again waits for a stable S, counted from the end of the active period or
// the latest change, whichever is later.
//
// With both set, the glitch filter's output feeds the noise filter.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace pigd {

class LineFilter {
 public:
  struct Output {
    unsigned level;
    uint64_t time_us;
  };

  // `level` is the line's raw level now, which is also taken as reported.
  void reset(unsigned level, uint64_t now_us);
  // Changing a filter restarts it from the current raw level; outputs that
  // become due (e.g. when a filter is turned off) are appended to `out`.
  void set_glitch(unsigned steady_us, uint64_t now_us, std::vector<Output>& out);
  void set_noise(unsigned steady_us, unsigned active_us, uint64_t now_us, std::vector<Output>& out);

  void input(unsigned level, uint64_t now_us, std::vector<Output>& out);
  void advance(uint64_t now_us, std::vector<Output>& out);
  // When advance() must be called next, if anything is pending.
  std::optional<uint64_t> deadline() const;

  unsigned reported() const { return reported_; }
  unsigned glitch_steady() const { return glitch_us_; }
  unsigned noise_steady() const { return noise_steady_us_; }
  unsigned noise_active() const { return noise_active_us_; }
  bool active() const { return glitch_us_ != 0 || noise_steady_us_ != 0; }

 private:
  enum class NoisePhase { Settling, Active };

  void glitch_advance(uint64_t now_us, std::vector<Output>& out);
  void noise_input(unsigned level, uint64_t at_us, std::vector<Output>& out);
  void noise_advance(uint64_t now_us, std::vector<Output>& out);
  void report(unsigned level, uint64_t at_us, std::vector<Output>& out);

  unsigned glitch_us_ = 0;
  unsigned noise_steady_us_ = 0;
  unsigned noise_active_us_ = 0;

  // Glitch stage.
  unsigned raw_ = 0;
  uint64_t raw_since_us_ = 0;
  unsigned glitch_out_ = 0;

  // Noise stage (its input is the glitch stage's output).
  NoisePhase phase_ = NoisePhase::Settling;
  uint64_t settle_from_us_ = 0;  // Settling: stable since
  uint64_t active_until_us_ = 0; // Active: reports changes until
  unsigned noise_in_ = 0;

  unsigned reported_ = 0;
};

}  // namespace pigd
