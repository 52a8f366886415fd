// The client library's bank reads, software PWM, servo and hardware output
// functions, declared as its
// manual gives them (the packaged header does not compile off the board; see
// lib/pigpiod_client.h), for the suites that test those commands.
#pragma once

#include "pigpiod_client.h"

#if !defined(HIBRIX_HAVE_PIGPIOD_IF2_H)
extern "C" {
uint32_t read_bank_1(int pi);
uint32_t read_bank_2(int pi);
int set_PWM_dutycycle(int pi, unsigned user_gpio, unsigned dutycycle);
int get_PWM_dutycycle(int pi, unsigned user_gpio);
int set_PWM_range(int pi, unsigned user_gpio, unsigned range);
int get_PWM_range(int pi, unsigned user_gpio);
int get_PWM_real_range(int pi, unsigned user_gpio);
int set_PWM_frequency(int pi, unsigned user_gpio, unsigned frequency);
int get_PWM_frequency(int pi, unsigned user_gpio);
int set_servo_pulsewidth(int pi, unsigned user_gpio, unsigned pulsewidth);
int get_servo_pulsewidth(int pi, unsigned user_gpio);
}
#endif
