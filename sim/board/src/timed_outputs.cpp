/*
 * Maps gpios to the hardware sources they can carry and treats the software and hardware pulse
 * trains as one group, for finding the earliest edge and for stopping. The pin tables are fixed,
 * while the trains and settings are shared state under the board's lock.
 */
#include "timed_outputs.hpp"

#include <algorithm>

namespace pigd::sim {

namespace {

constexpr unsigned kPwm0[] = {12, 18, 40, 52};
constexpr unsigned kPwm1[] = {13, 19, 41, 45, 53};
constexpr unsigned kClock0[] = {4, 20, 32, 34};
constexpr unsigned kClock1[] = {5, 21, 42, 44};
constexpr unsigned kClock2[] = {6, 43};
// Indexed by Source, so the rows must keep the enum's order and each count must match its array.
constexpr TimedOutputs::Pins kPins[TimedOutputs::kSources] = {
    {kPwm0, 4}, {kPwm1, 5}, {kClock0, 4}, {kClock1, 4}, {kClock2, 2}};

int source_of(unsigned gpio, unsigned first, unsigned last) {
  for (unsigned source = first; source <= last; ++source)
    if (std::find(kPins[source].begin(), kPins[source].end(), gpio) != kPins[source].end()) return int(source);
  return -1;
}

}  // namespace

// Inside the class these names are the enum's values, not the arrays above: gpio 18 gives 0 and
// gpio 4 gives -1.
int TimedOutputs::pwm_source(unsigned gpio) { return source_of(gpio, kPwm0, kPwm1); }
int TimedOutputs::clock_source(unsigned gpio) { return source_of(gpio, kClock0, kClock2); }
TimedOutputs::Pins TimedOutputs::pins_of(unsigned source) { return kPins[source]; }

uint64_t TimedOutputs::next_edge_us() const {
  uint64_t next = PulseTrain::kNever;
  for (const PulseTrain& train : soft_) next = std::min(next, train.next_edge_us());
  for (const PulseTrain& train : hardware_) next = std::min(next, train.next_edge_us());
  return next;
}

void TimedOutputs::stop_all() {
  for (PulseTrain& train : soft_) train.stop();
  for (PulseTrain& train : hardware_) train.stop();
  // Also puts each origin back to kNoOrigin, so the next setting starts afresh.
  settings_ = {};
}

}  // namespace pigd::sim
