/*
 * Turns one reading of the board into the rows the page shows for its header. The lines are read
 * together in a single picture, and each is copied into a row with its mode, pull, level and
 * driven flag, plus a short text saying what it is used for. That text comes from the PWM side's
 * function when it names one, otherwise from the line's alternative mode, and last from a running
 * wave. Rows come out in gpio order, so a row's index is its gpio number.
 */
#include "board_view.hpp"

#include <string>

namespace pigd::sim {

namespace {

// The peripheral a line's alternative mode connects it to, for the lines of
// the header ("" where the page has nothing to say).
std::string alternative_function(unsigned gpio, unsigned mode) {
  switch (mode) {
    case kAlt0:
      switch (gpio) {
        case 0: return "I2C SDA0";
        case 1: return "I2C SCL0";
        case 2: return "I2C SDA1";
        case 3: return "I2C SCL1";
        case 4: return "clock 0";
        case 5: return "clock 1";
        case 6: return "clock 2";
        case 7: return "SPI CE1";
        case 8: return "SPI CE0";
        case 9: return "SPI MISO";
        case 10: return "SPI MOSI";
        case 11: return "SPI SCLK";
        case 12: return "PWM 0";
        case 13: return "PWM 1";
        case 14: return "serial TXD";
        case 15: return "serial RXD";
        default: return "ALT0";
      }
    case kAlt4:
      switch (gpio) {
        case 16: return "SPI1 CE2";
        case 17: return "SPI1 CE1";
        case 18: return "SPI1 CE0";
        case 19: return "SPI1 MISO";
        case 20: return "SPI1 MOSI";
        case 21: return "SPI1 SCLK";
        default: return "ALT4";
      }
    case kAlt5:
      switch (gpio) {
        case 12: case 18: return "PWM 0";
        case 13: case 19: return "PWM 1";
        case 14: return "serial1 TXD";
        case 15: return "serial1 RXD";
        default: return "ALT5";
      }
    case kAlt1: return "ALT1";
    case kAlt2: return "ALT2";
    case kAlt3: return "ALT3";
    default: return "";
  }
}

}  // namespace

std::vector<HeaderLineState> BoardView::header() const {
  std::vector<HeaderLineState> lines;
  lines.reserve(kHeaderLines);
  // One call for the whole header: asked line by line, every call would
  // wait for the board's due actions.
  const LinesFront::Picture picture = board_.lines().picture(kHeaderLines);
  const bool wave_running = picture.wave_running;
  for (unsigned gpio = 0; gpio < kHeaderLines; ++gpio) {
    const LinesFront::LineState& state = picture.lines[gpio];
    HeaderLineState line;
    line.gpio = gpio;
    line.mode = state.mode;
    line.pull = state.pull;
    line.level = state.level;
    line.driven = state.driven;
    const PwmFront::LineFunction& function = state.function;
    // The function is looked at before the mode: a line doing PWM, servo, clock or hardware PWM
    // gets that text whatever its mode, and the table of alternative modes is only the fallback.
    switch (function.function) {
      case PwmFront::Function::kPwm:
        line.function = "PWM " + std::to_string(function.width) + "/" + std::to_string(function.range);
        break;
      case PwmFront::Function::kServo:
        // A width of 0 is a servo line without pulses, so it reads "servo off" rather than "servo
        // 0 us".
        line.function = function.width ? "servo " + std::to_string(function.width) + " us" : "servo off";
        break;
      case PwmFront::Function::kHardwareClock:
        line.function = "clock " + std::to_string(state.hardware.clock_hz) + " Hz";
        break;
      case PwmFront::Function::kHardwarePwm: {
        const PwmFront::HardwareOutput& output = state.hardware;
        // The duty is counted in millionths, so dividing by 10000 gives percent: 500000 is shown
        // as 50%.
        line.function = "hardware PWM " + std::to_string(output.pwm_hz) + " Hz " +
                        std::to_string(output.pwm_duty / 10000) + "%";
        break;
      }
      default:
        line.function = alternative_function(gpio, line.mode);
        // The text is empty only when the mode is none of the six alternatives, so a peripheral's
        // name is not replaced by "wave".
        if (line.function.empty() && wave_running && line.mode == kOutput &&
            function.function == PwmFront::Function::kUndefined)
          line.function = "wave";
        break;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace pigd::sim
