#include "hibbuzzer.h"

namespace {

void sleep_millis(int ms) {
  if (ms > 0) hibrix::sleep_interval(hibrix::split_millis(static_cast<unsigned>(ms)));
}

}  // namespace

hibBuzzer::hibBuzzer(hibrix::bcm_t bcm) : hibNodeOut(bcm, hibrix::PUD_OFF) {}

void hibBuzzer::buzz(int on_ms, int pause_ms) {
  pin.set_level(1);
  sleep_millis(on_ms);
  pin.set_level(0);
  sleep_millis(pause_ms);
}
