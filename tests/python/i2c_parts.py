"""The I2C parts through the Python client, against pigpiod-sim with
i2c_parts.board: the accelerometer's id and data, the EEPROM's page write
and its file, the register device, bit-banged reads, and the errors a
program sees. Prints one line per result; the suite compares them."""
import sys
import time

import pigpio

pi = pigpio.pi()
if not pi.connected:
    sys.exit("no daemon")


def attempt(what, call):
    try:
        print(what, call())
    except pigpio.error as error:
        print(what, "error:", error)


accel = pi.i2c_open(1, 0x53)
print("id", hex(pi.i2c_read_byte_data(accel, 0x00)))
pi.i2c_write_byte_data(accel, 0x31, 0x0B)  # full resolution, 16 g
pi.i2c_write_byte_data(accel, 0x2D, 0x08)  # measure
print("measuring", flush=True)
deadline = time.monotonic() + 10
while True:
    count, data = pi.i2c_read_i2c_block_data(accel, 0x32, 6)
    axes = [int.from_bytes(data[i:i + 2], "little", signed=True) for i in (0, 2, 4)]
    if axes[0] != 0 or time.monotonic() > deadline:
        break
    time.sleep(0.01)
print("axes", axes)

memory = pi.i2c_open(1, 0x50)
seen_before = pi.i2c_zip(memory, [7, 2, 0x00, 0x1E, 6, 4, 0])[1]
print("before", list(seen_before))
pi.i2c_write_device(memory, [0x00, 0x1E, 1, 2, 3, 4])
while True:  # acknowledge polling through the write cycle
    try:
        pi.i2c_write_quick(memory, 0)
        break
    except pigpio.error:
        time.sleep(0.001)
pi.i2c_write_device(memory, [0x00, 0x1E])
at_1e = list(pi.i2c_read_device(memory, 2)[1])
pi.i2c_write_device(memory, [0x00, 0x00])
print("page", at_1e, list(pi.i2c_read_device(memory, 2)[1]))

registers = pi.i2c_open(1, 0x48)
print("word", hex(pi.i2c_read_word_data(registers, 0x00)))
print("block", pi.i2c_read_block_data(registers, 0x01))
print("process", hex(pi.i2c_process_call(registers, 0x05, 0x0102)))

pi.bb_i2c_open(23, 24, 100000)
print("bit-banged", pi.bb_i2c_zip(23, [4, 0x53, 2, 7, 1, 0x00, 2, 6, 1, 3, 0]))
pi.bb_i2c_close(23)

nobody = pi.i2c_open(1, 0x10)
attempt("bad handle", lambda: pi.i2c_read_byte(600))
attempt("absent read", lambda: pi.i2c_read_byte(nobody))
attempt("absent write", lambda: pi.i2c_write_byte_data(nobody, 1, 2))
attempt("too long", lambda: pi.i2c_write_i2c_block_data(registers, 0, [0] * 33))
attempt("bad flags", lambda: pi.i2c_open(1, 0x53, 1))
attempt("bad address", lambda: pi.i2c_open(1, 0x80))
attempt("bad baud", lambda: pi.bb_i2c_open(5, 6, 10))
attempt("no bus", lambda: pi.bb_i2c_zip(5, [0]))
for handle in (accel, memory, registers, nobody):
    pi.i2c_close(handle)
pi.stop()
print("done")
