// The wave and bit-bang serial read functions of the daemon's C client library
// (libpigpiod_if2), declared with the signatures of its manual, for the same
// reason as lib/pigpiod_client.h: the packaged header does not compile here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pigpiod_client.h"

extern "C" {
#if !defined(HIBRIX_HAVE_PIGPIOD_IF2_H)
typedef struct {
  uint32_t gpioOn;
  uint32_t gpioOff;
  uint32_t usDelay;
} gpioPulse_t;

int wave_clear(int pi);
int wave_add_new(int pi);
int wave_add_generic(int pi, unsigned numPulses, gpioPulse_t* pulses);
int wave_add_serial(int pi, unsigned user_gpio, unsigned baud, unsigned data_bits, unsigned stop_bits,
                    unsigned offset, unsigned numBytes, char* str);
int wave_create(int pi);
int wave_create_and_pad(int pi, int percent);
int wave_delete(int pi, unsigned wave_id);
int wave_send_once(int pi, unsigned wave_id);
int wave_send_repeat(int pi, unsigned wave_id);
int wave_send_using_mode(int pi, unsigned wave_id, unsigned mode);
int wave_chain(int pi, char* buf, unsigned bufSize);
int wave_tx_at(int pi);
int wave_tx_busy(int pi);
int wave_tx_stop(int pi);
int wave_get_micros(int pi);
int wave_get_high_micros(int pi);
int wave_get_max_micros(int pi);
int wave_get_pulses(int pi);
int wave_get_high_pulses(int pi);
int wave_get_max_pulses(int pi);
int wave_get_cbs(int pi);
int wave_get_high_cbs(int pi);
int wave_get_max_cbs(int pi);
int bb_serial_read_open(int pi, unsigned user_gpio, unsigned baud, unsigned data_bits);
int bb_serial_read(int pi, unsigned user_gpio, void* buf, size_t bufSize);
int bb_serial_read_close(int pi, unsigned user_gpio);
int bb_serial_invert(int pi, unsigned user_gpio, unsigned invert);
#endif
}
