/*
 * Pulses the pin high, then low, blocking the caller through both sleeps.
 */
#include "hibbuzzer.h"

#include "libhibrix.h"

hibBuzzer::hibBuzzer(hibrix::bcm_t bcm) : hibNodeOut(bcm, hibrix::PUD_OFF) {}

void hibBuzzer::buzz(int on_ms, int pause_ms) {
  pin.set_level(1);
  hibrix::sleep_millis(on_ms);
  pin.set_level(0);
  hibrix::sleep_millis(pause_ms);
}
