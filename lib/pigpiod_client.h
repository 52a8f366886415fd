// The few functions of the daemon's C client library (libpigpiod_if2) that the
// backend calls. Where the library's own header compiles (a Raspberry Pi with
// the daemon package) it is used; elsewhere the packaged header is unusable
// because it includes a header only the daemon package ships, so the functions
// are declared here with the signatures of the library's manual. The same
// library is linked either way.
#pragma once

#include <cstdint>

#if defined(HIBRIX_HAVE_PIGPIOD_IF2_H)
#include <pigpiod_if2.h>
#else
extern "C" {
typedef void (*CBFuncEx_t)(int pi, unsigned user_gpio, unsigned level, uint32_t tick, void* userdata);

int pigpio_start(char* addrStr, char* portStr);
void pigpio_stop(int pi);
char* pigpio_error(int errnum);
unsigned pigpiod_if_version(void);
uint32_t get_pigpio_version(int pi);
uint32_t get_hardware_revision(int pi);
uint32_t get_current_tick(int pi);
int set_mode(int pi, unsigned gpio, unsigned mode);
int get_mode(int pi, unsigned gpio);
int set_pull_up_down(int pi, unsigned gpio, unsigned pud);
int set_glitch_filter(int pi, unsigned user_gpio, unsigned steady);
int set_noise_filter(int pi, unsigned user_gpio, unsigned steady, unsigned active);
int gpio_read(int pi, unsigned gpio);
int gpio_write(int pi, unsigned gpio, unsigned level);
int gpio_trigger(int pi, unsigned user_gpio, unsigned pulseLen, unsigned level);
int wait_for_edge(int pi, unsigned user_gpio, unsigned edge, double timeout);
int callback_ex(int pi, unsigned user_gpio, unsigned edge, CBFuncEx_t f, void* userdata);
int callback_cancel(unsigned callback_id);
int i2c_open(int pi, unsigned i2c_bus, unsigned i2c_addr, unsigned i2c_flags);
int i2c_close(int pi, unsigned handle);
int i2c_write_device(int pi, unsigned handle, char* buf, unsigned count);
int hardware_PWM(int pi, unsigned gpio, unsigned PWMfreq, uint32_t PWMduty);
int hardware_clock(int pi, unsigned gpio, unsigned clkfreq);
}
#endif
