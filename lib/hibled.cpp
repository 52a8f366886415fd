#include "hibled.h"

#include <thread>

#include "libhibrix.h"

hibLED::hibLED(hibrix::bcm_t bcm) : hibNodeOut(bcm, hibrix::PUD_OFF) {}

void hibLED::blink(int on_ms, int) {
  std::thread([led = this, on_ms] {
    led->pin.set_level(1);
    hibrix::sleep_millis(on_ms);
    led->pin.set_level(0);
  }).detach();
}
