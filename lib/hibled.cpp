#include "hibled.h"

#include <thread>

namespace {

void sleep_millis(int ms) {
  if (ms > 0) hibrix::sleep_interval(hibrix::split_millis(static_cast<unsigned>(ms)));
}

}  // namespace

hibLED::hibLED(hibrix::bcm_t bcm) : hibNodeOut(bcm, hibrix::PUD_OFF) {}

void hibLED::blink(int on_ms, int) {
  std::thread([led = this, on_ms] {
    led->pin.set_level(1);
    sleep_millis(on_ms);
    led->pin.set_level(0);
  }).detach();
}
