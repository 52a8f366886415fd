// The device kinds a board description can place. Each model provides a
// factory taking the arguments of its board-description line (after the kind
// and the device's name).
#include <vector>

#include "pigsim/button_model.hpp"
#include "pigsim/device.hpp"
#include "pigsim/encoder_model.hpp"
#include "pigsim/lcd_model.hpp"
#include "pigsim/output_model.hpp"
#include "pigsim/sonar_model.hpp"

namespace pigsim {

namespace {

using Factory = std::unique_ptr<Device> (*)(Board&, const std::vector<std::string>&, std::string&);

struct Kind {
  const char* name;
  Factory make;
};

const std::vector<Kind>& kinds() {
  // One line per model: {"kind", &make_kind},
  static const std::vector<Kind> all = {
      {"button", &make_button},
      {"dial", &make_dial},
      {"sonar", &make_sonar},
      {"led", &make_led},
      {"beeper", &make_beeper},
      {"buzzer", &make_buzzer},
      {"lcd", &make_lcd},
  };
  return all;
}

}  // namespace

std::unique_ptr<Device> make_device(Board& board, const std::string& kind, const std::vector<std::string>& args,
                                    std::string& error) {
  for (const Kind& k : kinds()) {
    if (kind == k.name) return k.make(board, args, error);
  }
  error = "unknown device kind '" + kind + "'";
  return nullptr;
}

std::vector<std::string> device_kinds() {
  std::vector<std::string> names;
  for (const Kind& k : kinds()) names.push_back(k.name);
  return names;
}

}  // namespace pigsim
