// The I2C functions of the daemon's C client library (libpigpiod_if2), with
// the signatures of its manual, for the suites that drive the simulated buses
// through it. The packaged header is not usable off the board (see
// lib/pigpiod_client.h); declarations that match it do no harm where it is.
#pragma once

#include "pigpiod_client.h"

extern "C" {
int i2c_write_quick(int pi, unsigned handle, unsigned bit);
int i2c_write_byte(int pi, unsigned handle, unsigned bVal);
int i2c_read_byte(int pi, unsigned handle);
int i2c_write_byte_data(int pi, unsigned handle, unsigned i2c_reg, unsigned bVal);
int i2c_write_word_data(int pi, unsigned handle, unsigned i2c_reg, unsigned wVal);
int i2c_read_byte_data(int pi, unsigned handle, unsigned i2c_reg);
int i2c_read_word_data(int pi, unsigned handle, unsigned i2c_reg);
int i2c_process_call(int pi, unsigned handle, unsigned i2c_reg, unsigned wVal);
int i2c_write_block_data(int pi, unsigned handle, unsigned i2c_reg, char* buf, unsigned count);
int i2c_read_block_data(int pi, unsigned handle, unsigned i2c_reg, char* buf);
int i2c_block_process_call(int pi, unsigned handle, unsigned i2c_reg, char* buf, unsigned count);
int i2c_read_i2c_block_data(int pi, unsigned handle, unsigned i2c_reg, char* buf, unsigned count);
int i2c_write_i2c_block_data(int pi, unsigned handle, unsigned i2c_reg, char* buf, unsigned count);
int i2c_read_device(int pi, unsigned handle, char* buf, unsigned count);
int i2c_zip(int pi, unsigned handle, char* inBuf, unsigned inLen, char* outBuf, unsigned outLen);
int bb_i2c_open(int pi, unsigned SDA, unsigned SCL, unsigned baud);
int bb_i2c_close(int pi, unsigned SDA);
int bb_i2c_zip(int pi, unsigned SDA, char* inBuf, unsigned inLen, char* outBuf, unsigned outLen);
}
