// A push button: a contact between one line and ground. Pressed drives the
// line low; released leaves it to its pull (high with the pull-up a button
// reader switches on). Optionally the contact bounces on every change, with
// pulses far shorter than a 500 µs glitch filter.
//
// Board line:   button NAME LINE [bounce | bounce=on|off]
//   LINE        the line (0-53) the contact pulls to ground
//   bounce      the contact bounces on every press and release (default: clean)
// Script verbs:
//   press              close the contact
//   release            open it
//   click [HOLD_MS]    press, hold HOLD_MS milliseconds (default 50), release
//   bounce on|off      bounce on later presses and releases, or not
//
// Changes are queued and played in order on the board's timer thread, each
// one 20 ms after the previous one settled (a click holds for its own time),
// so that every change outlasts the glitch filter. Every change is stamped on
// the board at its exact time, even when the timer thread runs late.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pigsim/contact.hpp"
#include "pigsim/device.hpp"
#include "pigsim/timeline.hpp"

namespace pigd::sim {

class ButtonModel : public Device {
 public:
  static constexpr unsigned kDefaultHoldMs = 50;
  static constexpr uint64_t kGapUs = 20000;

  // The contact starts open (the line is released at once).
  ButtonModel(Board& board, unsigned line, Bounce bounce = Bounce::off());
  // Stops what is queued and opens the contact.
  ~ButtonModel() override;

  void press();
  void release();
  void click(unsigned hold_ms = kDefaultHoldMs);
  void set_bounce(Bounce bounce);
  void set_bounce(bool on) { set_bounce(on ? Bounce::typical() : Bounce::off()); }

  unsigned line() const { return contact_.line(); }
  // The contact as played so far (queued changes not yet included).
  bool pressed() const { return contact_.closed(); }
  bool busy() const;
  bool wait_idle(double timeout_s = 10.0) const;

  std::string kind() const override { return "button"; }
  std::string perform(const std::string& verb, const std::vector<std::string>& args) override;
  std::string status() const override;
  std::vector<unsigned> lines() const override { return {line()}; }

 private:
  void queue_change(uint64_t delay_us, bool closed);

  Contact contact_;
  std::unique_ptr<Timeline> timeline_;
};

// Factory for board descriptions: args are LINE [bounce].
std::unique_ptr<Device> make_button(Board& board, const std::vector<std::string>& args, std::string& error);

}  // namespace pigd::sim
