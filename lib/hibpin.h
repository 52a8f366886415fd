/// @file
/// The GPIO line classes: hibPin and its input and output kinds.
#pragma once

#include "libhibrix.h"

class hibCall;

/// One GPIO line: its number, direction, pull and registered edge callback,
/// with the line's operations forwarded to the daemon.
///
/// Every int result is the daemon's: non-negative is success or the value
/// asked for, negative an error code (the backend also prints it).
class hibPin {
 public:
  hibrix::bcm_t bcm;     ///< the Broadcom line number; 99 (hibrix::BCM_UNBOUND) when unbound
  hibrix::io_t mode;     ///< the direction
  hibrix::pud_t pud;     ///< the pull
  int callback_id = -1;  ///< the edge callback registered through this pin, -1 when none

  /// Binds the line and configures it: direction, then pull.
  hibPin(hibrix::bcm_t bcm, hibrix::io_t mode, hibrix::pud_t pud);
  virtual ~hibPin() = default;

  /// Stores the line, sets the direction, then the pull (even when the
  /// direction failed); returns the pull call's result.
  int init(hibrix::bcm_t bcm, hibrix::io_t mode, hibrix::pud_t pud);

  /// Sets the line's direction.
  int set_io_mode(hibrix::io_t mode);
  /// The line's direction as the daemon reports it (0 input, 1 output, or another mode).
  int get_io_mode();
  /// Sets the line's pull.
  int set_pud_mode(hibrix::pud_t pud);
  /// The line's level: 0 or 1.
  int get_level();
  /// Writes the level (0 or 1) to the line.
  int set_level(unsigned level);
  /// A pulse of @p pulse_us microseconds at @p level. Takes the level first,
  /// unlike the free function.
  int trigger_level(unsigned level, unsigned pulse_us);
  /// Waits up to @p timeout_s seconds for the edge; 1 when it came, 0 when not.
  int wait_for_edge(hibrix::edge_t edge, double timeout_s);
  /// Reports a level change only after the level has been steady for @p steady_us microseconds.
  int set_glitch_filter(unsigned steady_us);
  /// Ignores level changes until the level has been steady for @p steady_us,
  /// then reports changes for @p active_us, and starts over (microseconds).
  int set_noise_filter(unsigned steady_us, unsigned active_us);
  /// Registers the receiver for the line's edges; the id is kept in callback_id.
  int set_callback(hibCall* receiver, hibrix::edge_t edge);
  /// Cancels the edge callback with that id.
  int cancel_callback(int callback_id);

  /// Writes the settings: an empty line, then "Pin:  ", "Mode: ", "Pud:  " lines.
  virtual void dump();

 protected:
  /// An unbound pin (99) for the default constructors of the two kinds.
  hibPin(hibrix::io_t mode);
};

/// An input line. Its destructor cancels the edge callback registered through
/// it, and waits for a callback in flight to return.
class hibPinIn : public hibPin {
 public:
  /// An unbound input (line 99): no daemon call.
  hibPinIn();
  /// Binds the line as an input with the pull: init() with them.
  hibPinIn(hibrix::bcm_t bcm, hibrix::pud_t pud);
  /// cancel_reports().
  ~hibPinIn() override;
  hibPinIn(const hibPinIn&) = delete;
  hibPinIn& operator=(const hibPinIn&) = delete;

  /// Stores the line, makes it an input and sets the pull.
  int init(hibrix::bcm_t bcm, hibrix::pud_t pud);
  /// Cancels the callback registered through this pin, if any, and returns
  /// once no call of its receiver is in flight on another thread (the daemon
  /// client's callback thread), so the receiver may then be destroyed.
  void cancel_reports();
};

/// An output line.
class hibPinOut : public hibPin {
 public:
  /// An unbound output (line 99): no daemon call.
  hibPinOut();
  /// Binds the line as an output with the pull: init() with them. Writes no level.
  hibPinOut(hibrix::bcm_t bcm, hibrix::pud_t pud);
  ~hibPinOut() override = default;

  /// Stores the line, makes it an output and sets the pull.
  int init(hibrix::bcm_t bcm, hibrix::pud_t pud);
};
