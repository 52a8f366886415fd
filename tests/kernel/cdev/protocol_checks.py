#!/usr/bin/python3
"""The daemon over the kernel's devices, through the Python client, pigs and
the C client library, run by with-daemon on the host against the daemon in
the test VM (a 54-line gpio-sim chip labelled as a board's, i2c-stub at 0x1d
and 0x50 of bus 1). The lines change only by gpio-sim's pulls, which
tests/kernel/line sets; outputs are read back from gpio-sim's values."""
import os
import socket
import subprocess
import sys
import threading
import time
import unittest

import pigpio

from bed_tools import BED, guest, line, wait_until


def pigs(*words):
    done = subprocess.run(["pigs"] + [str(w) for w in words], capture_output=True, text=True)
    return done.stdout.strip()


class Callbacks:
    """What a callback received, in order."""

    def __init__(self, pi, gpio, edge=pigpio.EITHER_EDGE):
        self.calls = []
        self.lock = threading.Lock()
        self.cb = pi.callback(gpio, edge, self.on_call)

    def on_call(self, gpio, level, tick):
        with self.lock:
            self.calls.append((gpio, level, tick))

    def levels(self):
        with self.lock:
            return [c[1] for c in self.calls]

    def ticks(self):
        with self.lock:
            return [c[2] for c in self.calls]


def code(call, *args):
    """What the call answers, a refusal's code included."""
    pigpio.exceptions = False
    try:
        return call(*args)
    finally:
        pigpio.exceptions = True


class KernelDaemon(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        pigpio.exceptions = True
        cls.pi = pigpio.pi()
        if not cls.pi.connected:
            raise RuntimeError("no daemon at %s:%s" % (os.environ.get("PIGPIO_ADDR"), os.environ.get("PIGPIO_PORT")))

    @classmethod
    def tearDownClass(cls):
        cls.pi.stop()

    def test_the_daemon_itself(self):
        self.assertEqual(self.pi.get_pigpio_version(), 79)
        first = self.pi.get_current_tick()
        time.sleep(0.05)
        elapsed = pigpio.tickDiff(first, self.pi.get_current_tick())
        self.assertGreater(elapsed, 40000)
        self.assertLess(elapsed, 5000000)
        # The bed's board shows a Pi 4 B's revision in /proc/cpuinfo.
        self.assertEqual(self.pi.get_hardware_revision(), 0xc03111)

    def test_outputs_show_in_the_chips_values(self):
        pi = self.pi
        pi.set_mode(17, pigpio.OUTPUT)
        self.assertEqual(pi.get_mode(17), pigpio.OUTPUT)
        for level in (1, 0, 1):
            pi.write(17, level)
            self.assertEqual(line(17, "value"), str(level))
            self.assertEqual(pi.read(17), level)
        self.assertTrue(pi.read_bank_1() & (1 << 17))
        pi.clear_bank_1(1 << 17)
        self.assertEqual(line(17, "value"), "0")
        pi.set_bank_1(1 << 17)
        self.assertEqual(line(17, "value"), "1")
        # pigs, over the same socket protocol.
        pigs("w", 17, 0)
        self.assertEqual(line(17, "value"), "0")
        self.assertEqual(pigs("r", 17), "0")

    def test_inputs_follow_the_pulls_and_pud_sets_the_bias(self):
        pi = self.pi
        pi.set_mode(4, pigpio.INPUT)
        self.assertEqual(pi.get_mode(4), pigpio.INPUT)
        line(4, "pull-up")
        self.assertEqual(pi.read(4), 1)
        line(4, "pull-down")
        self.assertEqual(pi.read(4), 0)
        pi.set_pull_up_down(5, pigpio.PUD_UP)
        self.assertEqual(line(5, "pull"), "pull-up")
        self.assertEqual(pi.read(5), 1)
        pi.set_pull_up_down(5, pigpio.PUD_DOWN)
        self.assertEqual(pi.read(5), 0)
        self.assertEqual(pigs("r", 5), "0")

    def test_a_pull_that_moves_a_watched_input_is_one_report(self):
        # Line 21 starts pulled down. Each PUD's move reaches the callback
        # once, whether or not the kernel makes an event of it too.
        pi = self.pi
        pi.set_mode(21, pigpio.INPUT)
        self.assertEqual(pi.read(21), 0)
        seen = Callbacks(pi, 21)
        pi.set_pull_up_down(21, pigpio.PUD_UP)
        self.assertTrue(wait_until(lambda: seen.levels() == [1]), seen.levels())
        pi.set_pull_up_down(21, pigpio.PUD_DOWN)
        self.assertTrue(wait_until(lambda: seen.levels() == [1, 0]), seen.levels())
        pi.set_pull_up_down(21, pigpio.PUD_UP)
        self.assertTrue(wait_until(lambda: seen.levels() == [1, 0, 1]), seen.levels())
        time.sleep(0.5)  # a second flip would come within the daemon's 10 ms settle time
        self.assertEqual(seen.levels(), [1, 0, 1])
        seen.cb.cancel()

    def test_edges_reach_callbacks_in_order_with_rising_ticks(self):
        pi = self.pi
        pi.set_mode(6, pigpio.INPUT)
        line(6, "pull-down")
        seen = Callbacks(pi, 6)
        for _ in range(5):
            line(6, "pull-up")
            line(6, "pull-down")
        self.assertTrue(wait_until(lambda: len(seen.levels()) >= 10), seen.levels())
        self.assertEqual(seen.levels(), [1, 0] * 5)
        ticks = seen.ticks()
        self.assertTrue(all(pigpio.tickDiff(a, b) > 0 for a, b in zip(ticks, ticks[1:])), ticks)
        seen.cb.cancel()

    def test_a_fast_burst_ends_at_its_last_level_with_every_report_a_change(self):
        # The kernel merges edges faster than its handler; of those it
        # delivers, each report is a change, in order, ending at the last pull.
        pi = self.pi
        pi.set_mode(9, pigpio.INPUT)
        line(9, "pull-down")
        seen = Callbacks(pi, 9)
        line(9, "toggle", 201)  # ends pulled up, once this returns
        # Done when the reports have ended at the line's level for a while.
        last = {"count": -1, "since": time.monotonic()}

        def settled():
            count = len(seen.levels())
            if count != last["count"]:
                last.update(count=count, since=time.monotonic())
            return seen.levels()[-1:] == [1] and time.monotonic() - last["since"] > 0.5

        self.assertTrue(wait_until(settled, 30.0), seen.levels())
        levels = seen.levels()
        self.assertEqual(levels[-1], 1)
        self.assertTrue(all(a != b for a, b in zip(levels, levels[1:])), levels)
        ticks = seen.ticks()
        self.assertTrue(all(pigpio.tickDiff(a, b) >= 0 for a, b in zip(ticks, ticks[1:])))
        seen.cb.cancel()

    def test_a_glitch_filter_holds_back_short_pulses(self):
        pi = self.pi
        pi.set_mode(7, pigpio.INPUT)
        line(7, "pull-down")
        pi.set_glitch_filter(7, 300000)
        seen = Callbacks(pi, 7)
        line(7, "toggle", 2)  # up and back down, as fast as the guest goes
        line(7, "pull-up")    # and this one stays
        self.assertTrue(wait_until(lambda: seen.levels() == [1]), seen.levels())
        time.sleep(0.5)
        self.assertEqual(seen.levels(), [1])
        pi.set_glitch_filter(7, 0)
        seen.cb.cancel()

    def test_a_watchdog_reports_a_quiet_line(self):
        pi = self.pi
        pi.set_mode(8, pigpio.INPUT)
        seen = Callbacks(pi, 8)
        pi.set_watchdog(8, 50)
        self.assertTrue(wait_until(lambda: pigpio.TIMEOUT in seen.levels()))
        pi.set_watchdog(8, 0)
        seen.cb.cancel()

    def test_software_pwm_and_servo_pulses_drive_the_line(self):
        pi = self.pi
        pi.set_PWM_dutycycle(12, 128)
        self.assertEqual(pi.get_PWM_dutycycle(12), 128)
        self.assertEqual(pi.get_PWM_frequency(12), 800)
        self.assertEqual(pi.get_PWM_range(12), 255)
        levels = set()
        self.assertTrue(wait_until(lambda: levels.add(line(12, "value")) or levels == {"0", "1"}))
        pi.set_PWM_dutycycle(12, 0)
        self.assertEqual(line(12, "value"), "0")
        pi.set_servo_pulsewidth(13, 1500)
        self.assertEqual(pi.get_servo_pulsewidth(13), 1500)
        pi.set_servo_pulsewidth(13, 0)

    def test_what_the_kernel_cannot_do_answers_the_daemons_code(self):
        pi = self.pi
        self.assertEqual(code(pi.set_mode, 20, pigpio.ALT0), pigpio.PI_NOT_PERMITTED)
        self.assertEqual(code(pi.hardware_PWM, 18, 1000, 500000), pigpio.PI_NOT_HPWM_GPIO)
        self.assertEqual(code(pi.hardware_clock, 4, 100000), pigpio.PI_NOT_HCLK_GPIO)
        self.assertEqual(code(pi.wave_clear), -88)
        self.assertEqual(code(pi.bb_i2c_open, 2, 3, 100000), pigpio.PI_NOT_PERMITTED)
        self.assertEqual(code(pi.set_pad_strength, 0, 8), pigpio.PI_NOT_PERMITTED)
        refused = subprocess.run(["pigs", "wvclr"], capture_output=True, text=True)
        self.assertEqual((refused.stdout.strip(), refused.stderr.strip()), ("-88", "ERROR: unknown command"))

    def test_a_query_of_what_never_runs_answers_as_with_none_running(self):
        pi = self.pi
        self.assertEqual(pi.wave_tx_busy(), 0)  # a client's `while wave_tx_busy()` ends
        self.assertEqual(pi.wave_tx_at(), pigpio.NO_TX_WAVE)
        self.assertEqual(pi.wave_tx_stop(), 0)
        self.assertEqual(pi.wave_get_micros(), 0)
        self.assertEqual(code(pi.wave_create), -88)
        self.assertEqual(code(pi.bb_serial_read_close, 4), pigpio.PI_NOT_SERIAL_GPIO)
        self.assertEqual(code(pi.bb_i2c_close, 2), pigpio.PI_NOT_I2C_GPIO)
        self.assertEqual(code(pi.bb_spi_close, 8), pigpio.PI_NOT_SPI_GPIO)
        self.assertEqual(pigs("wvbsy"), "0")

    def test_i2c_parts_on_the_stub_answer_smbus(self):
        pi = self.pi
        h = pi.i2c_open(1, 0x50)
        pi.i2c_write_byte_data(h, 0x10, 0x5A)
        self.assertEqual(pi.i2c_read_byte_data(h, 0x10), 0x5A)
        pi.i2c_write_word_data(h, 0x20, 0x1234)
        self.assertEqual(pi.i2c_read_word_data(h, 0x20), 0x1234)
        pi.i2c_write_i2c_block_data(h, 0x30, [1, 2, 3, 4])
        count, data = pi.i2c_read_i2c_block_data(h, 0x30, 4)
        self.assertEqual((count, list(data)), (4, [1, 2, 3, 4]))
        pi.i2c_write_byte(h, 0x10)
        self.assertEqual(pi.i2c_read_byte(h), 0x5A)
        pi.i2c_close(h)
        other = pi.i2c_open(1, 0x1D)
        pi.i2c_write_byte_data(other, 0x01, 0x77)
        self.assertEqual(pi.i2c_read_byte_data(other, 0x01), 0x77)
        pi.i2c_close(other)
        nobody = pi.i2c_open(1, 0x33)
        self.assertEqual(code(pi.i2c_read_byte_data, nobody, 0), pigpio.PI_I2C_READ_FAILED)
        pi.i2c_close(nobody)
        self.assertEqual(code(pi.i2c_open, 9, 0x50), pigpio.PI_BAD_I2C_BUS)

    def test_spi_transfers_go_through_the_guests_spi_bus(self):
        # The bed's SPI bus 0 answers each byte inverted, at chip selects 0 and 1.
        pi = self.pi
        h = pi.spi_open(0, 1000000, 0)
        count, data = pi.spi_xfer(h, [0x00, 0x5A, 0xFF])
        self.assertEqual((count, list(data)), (3, [0xFF, 0xA5, 0x00]))
        self.assertEqual(pi.spi_write(h, [1, 2]), 2)
        count, data = pi.spi_read(h, 2)  # sends zeros
        self.assertEqual((count, list(data)), (2, [0xFF, 0xFF]))
        other = pi.spi_open(1, 500000, 3 | 1 << 3)  # mode 3, its chip select active high
        count, data = pi.spi_xfer(other, b"\x0f")
        self.assertEqual((count, list(data)), (1, [0xF0]))
        pi.spi_close(other)
        pi.spi_close(h)
        self.assertEqual(code(pi.spi_write, h, [1]), pigpio.PI_BAD_HANDLE)
        self.assertEqual(code(pi.spi_open, 2, 1000000, 0), pigpio.PI_BAD_SPI_CHANNEL)
        self.assertEqual(code(pi.spi_open, 0, 1000, 0), pigpio.PI_BAD_SPI_SPEED)
        self.assertEqual(code(pi.spi_open, 0, 1000000, 1 << 8), pigpio.PI_SPI_OPEN_FAILED)  # no auxiliary bus

    def test_serial_bytes_go_both_ways_on_the_guests_second_uart(self):
        # The guest's /dev/ttyS1 is wired to a socket on the host.
        pi = self.pi
        far = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        far.connect(os.environ["KERNEL_TESTBED_UART"])
        far.settimeout(20)

        def received(count):
            got = b""
            while len(got) < count:
                got += far.recv(count - len(got))
            return got

        h = pi.serial_open("/dev/ttyS1", 115200)
        pi.serial_write(h, b"hello\n")
        self.assertEqual(received(6), b"hello\n")
        pi.serial_write_byte(h, 0x41)
        self.assertEqual(received(1), b"A")
        far.sendall(b"back\x00\xff")
        self.assertTrue(wait_until(lambda: pi.serial_data_available(h) >= 6), pi.serial_data_available(h))
        self.assertEqual(pi.serial_read_byte(h), ord("b"))
        count, data = pi.serial_read(h, 100)
        self.assertEqual((count, bytes(data)), (5, b"ack\x00\xff"))
        self.assertEqual(pi.serial_data_available(h), 0)
        pi.serial_close(h)
        far.close()
        self.assertEqual(code(pi.serial_data_available, h), pigpio.PI_BAD_HANDLE)
        self.assertEqual(code(pi.serial_open, "/dev/ttyNOTHING", 9600), pigpio.PI_SER_OPEN_FAILED)
        self.assertEqual(code(pi.serial_open, "/dev/ttyS1", 12345), pigpio.PI_BAD_SER_SPEED)
        self.assertEqual(code(pi.serial_open, "/dev/null", 9600), pigpio.PI_BAD_SER_DEVICE)

    def test_scripts_and_events_run_as_in_the_simulator(self):
        pi = self.pi
        sid = pi.store_script(b"w 19 1 mils 20 w 19 0 mils 20 w 19 1")
        self.assertTrue(wait_until(lambda: pi.script_status(sid)[0] == pigpio.PI_SCRIPT_HALTED))
        pi.run_script(sid)
        self.assertTrue(wait_until(lambda: pi.script_status(sid)[0] == pigpio.PI_SCRIPT_HALTED and
                                   line(19, "value") == "1"))
        pi.delete_script(sid)
        fired = []
        cb = pi.event_callback(3, lambda event, tick: fired.append(event))
        pi.event_trigger(3)
        self.assertTrue(wait_until(lambda: fired == [3]))
        cb.cancel()

    def test_an_output_another_program_left_keeps_its_level(self):
        # gpio-sim leaves a released output at its pull's level.
        pi = self.pi
        chip = os.environ["KERNEL_TESTBED_CHIP"]
        line(26, "pull-up")
        guest("gpioset %s 26=1" % chip)
        self.assertIn("output", guest("gpioinfo %s | grep 'line *26:'" % chip))
        self.assertTrue(pi.read_bank_1() & (1 << 26))
        self.assertEqual(pi.get_mode(26), pigpio.OUTPUT)
        self.assertEqual(pi.read(26), 1)
        self.assertEqual(line(26, "value"), "1")
        pi.write(26, 0)
        self.assertEqual(line(26, "value"), "0")

    def test_zz_a_busy_line_then_the_chip_removed(self):
        pi = self.pi
        chip = os.environ["KERNEL_TESTBED_CHIP"]
        guest("gpioset --mode=signal %s 22=1 >/dev/null 2>&1 & "
              "for i in $(seq 500); do gpioinfo %s | grep -q 'line *22:.*output' && break; usleep 20000; done"
              % (chip, chip))
        self.assertEqual(code(pi.read, 22), pigpio.PI_GPIO_IN_USE)
        self.assertIn("gpio 22", guest("cat /job/daemon.log"))
        self.assertIn("busy", guest("cat /job/daemon.log"))
        # Last: the chip goes away under the daemon, which still answers,
        # then comes back, its lines claimed again as they were.
        pi.write(16, 1)
        subprocess.run([os.path.join(BED, "chip"), "remove"], check=True)
        self.assertEqual(code(pi.write, 17, 1), pigpio.PI_NOT_PERMITTED)
        self.assertGreater(pi.get_current_tick(), 0)
        self.assertIn("went away", guest("cat /job/daemon.log"))
        subprocess.run([os.path.join(BED, "chip"), "restore"], check=True, capture_output=True)
        self.assertTrue(wait_until(lambda: "is back;" in guest("cat /job/daemon.log")), guest("cat /job/daemon.log"))
        self.assertEqual(line(16, "value"), "1")
        self.assertEqual(code(pi.write, 17, 1), 0, guest("cat /job/daemon.log"))
        self.assertEqual(line(17, "value"), "1")


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
