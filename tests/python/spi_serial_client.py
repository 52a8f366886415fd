"""SPI, bit-bang SPI, serial and BSC through the daemon's Python client,
against pigpiod-sim with spi_serial_client.board and .script: the
converters' codes for the voltages the script sets, the client's errors,
a looped-back serial port and a bit-banged bus looped back by a wire.

Exit status 77 (skipped) where the Python client is not installed."""
import sys
import time

try:
    import pigpio
except ImportError as missing:
    print("skipped: the Python client (python3-pigpio) is not installed:", missing)
    sys.exit(77)

failures = []


def check(what, got, expected):
    if got != expected:
        failures.append("%s: got %r, expected %r" % (what, got, expected))


pi = pigpio.pi()
if not pi.connected:
    print("cannot connect to the simulator")
    sys.exit(1)
pigpio.exceptions = False

print("ready", flush=True)


def mcp3008(handle, channel):
    count, data = pi.spi_xfer(handle, [1, 0x80 | channel << 4, 0])
    return (data[1] & 3) << 8 | data[2]


def mcp3202(handle, channel):
    count, data = pi.spi_xfer(handle, [1, 0xA0 | channel << 6, 0])
    return (data[1] & 15) << 8 | data[2]


adc = pi.spi_open(0, 1000000, 0)
adc2 = pi.spi_open(1, 1000000, 3)  # mode 3 works as well as mode 0
# The script sets the inputs after "ready", in order; wait for the last.
deadline = time.time() + 10
while time.time() < deadline and mcp3202(adc2, 1) != 4095:
    time.sleep(0.01)
check("mcp3008 ch1 at 1.65 V of 3.3", mcp3008(adc, 1), 512)
check("mcp3008 ch2 at 3.3 V of 3.3", mcp3008(adc, 2), 1023)
check("mcp3202 ch0 at 1.25 V of 5", mcp3202(adc2, 0), 1024)
check("mcp3202 ch1 at 5 V of 5", mcp3202(adc2, 1), 4095)
check("spi_close", pi.spi_close(adc), 0)
check("spi_close", pi.spi_close(adc2), 0)
check("closed handle", pi.spi_xfer(adc, [1, 2, 3])[0], pigpio.PI_BAD_HANDLE)
check("bad flags", pi.spi_open(0, 500000, 0x400001), pigpio.PI_BAD_FLAGS)
check("bad channel", pi.spi_open(2, 500000, 0), pigpio.PI_BAD_SPI_CHANNEL)
check("too slow", pi.spi_open(0, 31999, 0), pigpio.PI_BAD_SPI_SPEED)

# Bit-banged on 5, 6, 12, 13 with MOSI (12) wired to MISO (6).
check("bb_spi_open", pi.bb_spi_open(5, 6, 12, 13, 250000, 0), 0)
check("bb_spi_xfer", pi.bb_spi_xfer(5, b"\x81\x42"), (2, bytearray(b"\x81\x42")))
check("bb_spi_close", pi.bb_spi_close(5), 0)
check("bb_spi_close again", pi.bb_spi_close(5), pigpio.PI_NOT_SPI_GPIO)

port = pi.serial_open("/dev/ttyS0", 115200)
check("serial_write", pi.serial_write(port, b"ping\n"), 0)
deadline = time.time() + 10
while time.time() < deadline and pi.serial_data_available(port) < 5:
    time.sleep(0.01)
check("loopback", pi.serial_read(port, 100), (5, bytearray(b"ping\n")))
check("nothing waiting", pi.serial_read_byte(port), pigpio.PI_SER_READ_NO_DATA)
check("serial_close", pi.serial_close(port), 0)
check("bad device", pi.serial_open("/dev/null", 9600), pigpio.PI_BAD_SER_DEVICE)
check("bad baud", pi.serial_open("/dev/ttyS0", 9601), pigpio.PI_BAD_SER_SPEED)

# The Python client reads the status word as the daemon sends it.
status, count, data = pi.bsc_xfer((0x13 << 16) | 0x305, b"abc")
check("bsc status", status, (3 << 16) | (3 << 6) | (1 << 1))
check("bsc received", (count, bytes(data)), (0, b""))
check("bsc off", pi.bsc_xfer(0, b"")[0], 0)

pi.stop()
for failure in failures:
    print("FAILED", failure)
print("done" if not failures else "failed", flush=True)
sys.exit(1 if failures else 0)
