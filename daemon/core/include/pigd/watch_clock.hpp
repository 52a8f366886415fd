// The time a LineWatch runs on: a backend's event time and the actions it
// runs at given times (its own timer thread).
#pragma once

#include <cstdint>
#include <functional>

namespace pigd {

class WatchClock {
 public:
  virtual ~WatchClock() = default;
  // The time to stamp a change with (microseconds since the backend started);
  // never earlier than the last stamp. Needs the backend's lock.
  virtual uint64_t stamp() = 0;
  virtual uint32_t tick_at(uint64_t us) const = 0;
  // Runs `action` at `at_us`, without the backend's lock held (it takes it
  // itself); an id for cancel. A cancelled action still pending never runs.
  virtual uint64_t schedule(uint64_t at_us, std::function<void()> action) = 0;
  virtual void cancel(uint64_t id) = 0;
};

}  // namespace pigd
