// One GPIO line: its number, direction, pull and registered edge callback,
// with the line's operations forwarded to the daemon.
#pragma once

#include "libhibrix.h"

class hibCall;

class hibPin {
 public:
  hibrix::bcm_t bcm;
  hibrix::io_t mode;
  hibrix::pud_t pud;
  int callback_id = -1;  // the edge callback registered through this pin, -1 when none

  // Binds the line and configures it: direction, then pull.
  hibPin(hibrix::bcm_t bcm, hibrix::io_t mode, hibrix::pud_t pud);
  virtual ~hibPin() = default;

  // Stores the line, sets the direction, then the pull (even when the
  // direction failed); returns the pull call's result.
  int init(hibrix::bcm_t bcm, hibrix::io_t mode, hibrix::pud_t pud);

  int set_io_mode(hibrix::io_t mode);
  int get_io_mode();
  int set_pud_mode(hibrix::pud_t pud);
  int get_level();
  int set_level(unsigned level);
  // Takes the level first, unlike the free function.
  int trigger_level(unsigned level, unsigned pulse_us);
  int wait_for_edge(hibrix::edge_t edge, double timeout_s);
  int set_glitch_filter(unsigned steady_us);
  int set_noise_filter(unsigned steady_us, unsigned active_us);
  // Registers the receiver for the line's edges; the id is kept in callback_id.
  int set_callback(hibCall* receiver, hibrix::edge_t edge);
  int cancel_callback(int callback_id);

  // Writes the settings: an empty line, then "Pin:  ", "Mode: ", "Pud:  " lines.
  virtual void dump();

 protected:
  // An unbound pin (99) for the default constructors of the two kinds.
  hibPin(hibrix::io_t mode);
};

class hibPinIn : public hibPin {
 public:
  hibPinIn();
  hibPinIn(hibrix::bcm_t bcm, hibrix::pud_t pud);
  // Cancels the callback registered through this pin, if any.
  ~hibPinIn() override;
  hibPinIn(const hibPinIn&) = delete;
  hibPinIn& operator=(const hibPinIn&) = delete;

  int init(hibrix::bcm_t bcm, hibrix::pud_t pud);
};

class hibPinOut : public hibPin {
 public:
  hibPinOut();
  hibPinOut(hibrix::bcm_t bcm, hibrix::pud_t pud);
  ~hibPinOut() override = default;

  int init(hibrix::bcm_t bcm, hibrix::pud_t pud);
};
