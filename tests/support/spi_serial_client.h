// The client library's SPI, bit-bang SPI, serial and BSC functions, declared
// with the signatures of its manual (its own header does not compile off the
// board; see pigpiod_client.h). The library linked is the real one.
#pragma once

#include <cstdint>

#include "pigpiod_client.h"

#if !defined(HIBRIX_HAVE_PIGPIOD_IF2_H)
extern "C" {
int spi_open(int pi, unsigned spi_channel, unsigned baud, unsigned spi_flags);
int spi_close(int pi, unsigned handle);
int spi_read(int pi, unsigned handle, char* buf, unsigned count);
int spi_write(int pi, unsigned handle, char* buf, unsigned count);
int spi_xfer(int pi, unsigned handle, char* txBuf, char* rxBuf, unsigned count);
int bb_spi_open(int pi, unsigned CS, unsigned MISO, unsigned MOSI, unsigned SCLK, unsigned baud, unsigned spi_flags);
int bb_spi_close(int pi, unsigned CS);
int bb_spi_xfer(int pi, unsigned CS, char* txBuf, char* rxBuf, unsigned count);
int serial_open(int pi, char* ser_tty, unsigned baud, unsigned ser_flags);
int serial_close(int pi, unsigned handle);
int serial_write_byte(int pi, unsigned handle, unsigned bVal);
int serial_read_byte(int pi, unsigned handle);
int serial_write(int pi, unsigned handle, char* buf, unsigned count);
int serial_read(int pi, unsigned handle, char* buf, unsigned count);
int serial_data_available(int pi, unsigned handle);

#define BSC_FIFO_SIZE 512
typedef struct {
  uint32_t control;
  int rxCnt;
  char rxBuf[BSC_FIFO_SIZE];
  int txCnt;
  char txBuf[BSC_FIFO_SIZE];
} bsc_xfer_t;
int bsc_xfer(int pi, bsc_xfer_t* bscxfer);
}
#endif
