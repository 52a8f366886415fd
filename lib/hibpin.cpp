/*
 * Forwards operations on a GPIO line to the daemon, passing the stored line number. Direction and
 * pull are recorded before each request, so the fields hold what was asked for even if the daemon
 * refuses. A default-made pin has no line until init() gives it one, so init() comes before any
 * other operation.
 */
#include "hibpin.h"

#include <string>

#include "console_lines.h"

hibPin::hibPin(hibrix::bcm_t line, hibrix::io_t io, hibrix::pud_t pull) : bcm(line), mode(io), pud(pull) {
  init(line, io, pull);
}

hibPin::hibPin(hibrix::io_t io) : bcm(hibrix::BCM_UNBOUND), mode(io), pud(hibrix::PUD_OFF) {}

int hibPin::init(hibrix::bcm_t line, hibrix::io_t io, hibrix::pud_t pull) {
  // Stored first, because both setters below send their request for this line.
  bcm = line;
  set_io_mode(io);
  return set_pud_mode(pull);
}

int hibPin::set_io_mode(hibrix::io_t io) {
  mode = io;
  return hibrix::set_io_mode(bcm, io);
}

int hibPin::get_io_mode() { return hibrix::get_io_mode(bcm); }

int hibPin::set_pud_mode(hibrix::pud_t pull) {
  pud = pull;
  return hibrix::set_pud_mode(bcm, pull);
}

int hibPin::get_level() { return hibrix::get_level(bcm); }

int hibPin::set_level(unsigned level) { return hibrix::set_level(bcm, level); }

// The backend takes the pulse length before the level, so the arguments swap here.
int hibPin::trigger_level(unsigned level, unsigned pulse_us) { return hibrix::trigger_level(bcm, pulse_us, level); }

int hibPin::wait_for_edge(hibrix::edge_t edge, double timeout_s) { return hibrix::wait_for_edge(bcm, edge, timeout_s); }

int hibPin::set_glitch_filter(unsigned steady_us) { return hibrix::set_glitch_filter(bcm, steady_us); }

int hibPin::set_noise_filter(unsigned steady_us, unsigned active_us) {
  return hibrix::set_noise_filter(bcm, steady_us, active_us);
}

int hibPin::set_callback(hibCall* receiver, hibrix::edge_t edge) {
  // A refused registration leaves a negative code here, which cancel_reports() takes as nothing to
  // cancel.
  callback_id = hibrix::set_callback(bcm, receiver, edge);
  return callback_id;
}

int hibPin::cancel_callback(int id) { return hibrix::cancel_callback(id); }

void hibPin::dump() {
  // Prints the stored fields without asking the daemon.
  hibrix::write_console_line("\nPin:  " + std::to_string(bcm) + " ");
  hibrix::write_console_line("Mode: " + std::to_string(mode) + " ");
  hibrix::write_console_line("Pud:  " + std::to_string(pud) + " ");
}

hibPinIn::hibPinIn() : hibPin(hibrix::IO_IN) {}

// The base starts unbound, so the line is configured just once, by init().
hibPinIn::hibPinIn(hibrix::bcm_t line, hibrix::pud_t pull) : hibPin(hibrix::IO_IN) { init(line, pull); }

hibPinIn::~hibPinIn() { cancel_reports(); }

void hibPinIn::cancel_reports() {
  if (callback_id < 0) return;
  hibrix::cancel_callback(callback_id);
  // Makes a repeat call do nothing: a device can cancel in its own destructor before this pin's
  // destructor calls again.
  callback_id = -1;
}

int hibPinIn::init(hibrix::bcm_t line, hibrix::pud_t pull) { return hibPin::init(line, hibrix::IO_IN, pull); }

hibPinOut::hibPinOut() : hibPin(hibrix::IO_OUT) {}

hibPinOut::hibPinOut(hibrix::bcm_t line, hibrix::pud_t pull) : hibPin(hibrix::IO_OUT) { init(line, pull); }

int hibPinOut::init(hibrix::bcm_t line, hibrix::pud_t pull) { return hibPin::init(line, hibrix::IO_OUT, pull); }
