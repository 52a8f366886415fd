// The calls of the daemon's C client library (libpigpiod_if2) this example
// makes. Where the packaged header compiles (a board with the daemon
// installed) it is used; elsewhere it cannot be, because it includes a header
// only the daemon's own package ships, so the functions are declared with the
// signatures of pigpiod_if2(3). The same library is linked either way.
#pragma once

#if defined(HIBRIX_HAVE_PIGPIOD_IF2_H)
#include <pigpiod_if2.h>
#else
extern "C" {
int pigpio_start(char* addrStr, char* portStr);
void pigpio_stop(int pi);
char* pigpio_error(int errnum);
int i2c_open(int pi, unsigned i2c_bus, unsigned i2c_addr, unsigned i2c_flags);
int i2c_close(int pi, unsigned handle);
int i2c_read_byte_data(int pi, unsigned handle, unsigned i2c_reg);
int i2c_write_byte_data(int pi, unsigned handle, unsigned i2c_reg, unsigned bVal);
int i2c_read_i2c_block_data(int pi, unsigned handle, unsigned i2c_reg, char* buf, unsigned count);
int spi_open(int pi, unsigned spi_channel, unsigned baud, unsigned spi_flags);
int spi_close(int pi, unsigned handle);
int spi_xfer(int pi, unsigned handle, char* txBuf, char* rxBuf, unsigned count);
}
#endif
