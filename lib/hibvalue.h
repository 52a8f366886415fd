/// @file
/// The observable typed value.
#pragma once

#include <atomic>

#include <sigslot/signal.hpp>

/// A typed value (a count or a distance) that application code can observe
/// through `value_changed`. The device that owns it updates `value` and emits
/// `value_changed` itself.
///
/// Used as hibValue<int> by hibRotaryDial (the count) and as hibValue<double>
/// by hibSonar (the distance in centimetres).
/// @tparam T the value's type
template <typename T>
class hibValue {
 public:
  /// Carries each new value. Connect any callable taking a T; it runs on the
  /// thread where the value changes (a dial's: the daemon client library's
  /// callback thread; a sonar's: its measuring thread).
  sigslot::signal<T> value_changed;
  /// The value, 0 at first.
  ///
  /// Atomic so that any thread may read it while the device's callback or
  /// worker thread writes it. It reads as a T (`int v = dial.value;`), and for
  /// int it supports `value += step`. To emit, pass the T just computed
  /// (`const int count = (value += step); value_changed(count);`) rather than
  /// `value` itself, so every slot gets that one number.
  std::atomic<T> value{T(0)};

  hibValue() = default;
  virtual ~hibValue() = default;

  hibValue(const hibValue&) = delete;
  hibValue& operator=(const hibValue&) = delete;
};
