// A typed value (a count or a distance) that application code can observe
// through `value_changed`. The device that owns it updates `value` and emits
// `value_changed` itself.
#pragma once

#include <atomic>

#include <sigslot/signal.hpp>

template <typename T>
class hibValue {
 public:
  sigslot::signal<T> value_changed;
  // Atomic so that any thread may read it while the device's callback or
  // worker thread writes it. It reads as a T (`int v = dial.value;`), and for
  // int it supports `value += step`. To emit, pass the T just computed
  // (`const int count = (value += step); value_changed(count);`) rather than
  // `value` itself, so every slot gets that one number.
  std::atomic<T> value{T(0)};

  hibValue() = default;
  virtual ~hibValue() = default;

  hibValue(const hibValue&) = delete;
  hibValue& operator=(const hibValue&) = delete;
};
