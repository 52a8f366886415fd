/*
 * Runs each blink as a worker job holding the LED's address and a copy of on_ms.
 */
#include "hibled.h"

#include "libhibrix.h"

hibLED::hibLED(hibrix::bcm_t bcm) : hibNodeOut(bcm, hibrix::PUD_OFF) {}

hibLED::~hibLED() = default;

void hibLED::blink(int on_ms, int) {
  pulses.start([led = this, on_ms] {
    led->pin.set_level(1);
    led->pulses.sleep_millis(on_ms);
    led->pin.set_level(0);
  });
}
