// The client library's functions for banks, events, pads, notification
// pipes, files, the shell and the custom functions, declared with the
// signatures of its manual (the packaged header does not compile here; see
// lib/pigpiod_client.h), and the mode and pull numbers they take.
#pragma once

#include <cstdint>

#include "pigpiod_client.h"

#if !defined(HIBRIX_HAVE_PIGPIOD_IF2_H)
extern "C" {
typedef void (*evtCBFuncEx_t)(int pi, unsigned event, uint32_t tick, void* userdata);

uint32_t read_bank_1(int pi);
uint32_t read_bank_2(int pi);
int clear_bank_1(int pi, uint32_t bits);
int clear_bank_2(int pi, uint32_t bits);
int set_bank_1(int pi, uint32_t bits);
int set_bank_2(int pi, uint32_t bits);
int notify_open(int pi);
int notify_begin(int pi, unsigned handle, uint32_t bits);
int notify_pause(int pi, unsigned handle);
int notify_close(int pi, unsigned handle);
int event_callback_ex(int pi, unsigned event, evtCBFuncEx_t f, void* userdata);
int event_callback_cancel(unsigned callback_id);
int event_trigger(int pi, unsigned event);
int get_pad_strength(int pi, unsigned pad);
int set_pad_strength(int pi, unsigned pad, unsigned padStrength);
int shell_(int pi, char* scriptName, char* scriptString);
int file_open(int pi, char* file, unsigned mode);
int file_close(int pi, unsigned handle);
int file_write(int pi, unsigned handle, char* buf, unsigned count);
int file_read(int pi, unsigned handle, char* buf, unsigned count);
int file_seek(int pi, unsigned handle, int32_t seekOffset, int seekFrom);
int file_list(int pi, char* fpat, char* buf, unsigned count);
int custom_1(int pi, unsigned arg1, unsigned arg2, char* argx, unsigned argc);
int custom_2(int pi, unsigned arg1, char* argx, unsigned argc, char* retBuf, unsigned retMax);
}

#define PI_INPUT 0
#define PI_OUTPUT 1
#define PI_PUD_OFF 0
#define PI_PUD_DOWN 1
#define PI_PUD_UP 2
#endif
