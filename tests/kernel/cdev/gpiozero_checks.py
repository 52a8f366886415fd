#!/usr/bin/python3
"""Python's device library, through its pigpio pin factory, against
pigpiod-cdev in the test VM, run by with-daemon on the host. The board is a
Pi 4's (its revision, lines 0-8 pulled up at power-on), with the bed's PWM
chip driving lines 18 and 19 (--pwm-line 18=0:0, 19=0:1). Each device is
driven and judged by what reaches gpio-sim's line, by what the PWM chip was
set to, or by what the device reads.

Exit status 77 (skipped) where the device library is not installed."""
import os
import sys
import threading
import time
import unittest

os.environ.setdefault("GPIOZERO_PIN_FACTORY", "pigpio")
try:
    import gpiozero
    from gpiozero import LED, MCP3008, PWMLED, Button, DistanceSensor, RotaryEncoder, Servo
except ImportError as missing:
    print("skipped: python3-gpiozero is not installed:", missing)
    sys.exit(77)

from bed_tools import guest, line, wait_until

SYSFS = os.environ.get("KERNEL_TESTBED_CHIP_SYSFS", "")


def samples(gpio, count=400):
    """The line's level read `count` times in a row in the guest."""
    return guest('f=%s/sim_gpio%d/value; i=0; while [ $i -lt %d ]; do read v <$f; printf %%s "$v"; i=$((i + 1)); done'
                 % (SYSFS, gpio, count))


def pwm_record(channel):
    """What the bed's PWM chip's channel was last set to."""
    text = guest("cat /sys/kernel/debug/pwm-record/pwm%d" % channel)
    return {key: value for key, value in (item.split("=") for item in text.split())}


class DeviceLibrary(unittest.TestCase):
    def tearDown(self):
        gpiozero.Device.pin_factory.close()
        gpiozero.Device.pin_factory = None

    def test_the_board_is_a_pi_4(self):
        # Revision 0 made the library refuse every device.
        LED(27).close()
        info = gpiozero.Device.pin_factory.pi_info
        self.assertEqual(info.revision, "c03111")
        self.assertEqual(info.model, "4B")

    def test_led(self):
        led = LED(17)
        for on in (True, False, True):
            led.on() if on else led.off()
            self.assertEqual(line(17, "value"), "1" if on else "0")
        led.close()

    def test_pwmled_on_the_timing_thread(self):
        led = PWMLED(22)
        led.value = 1
        self.assertEqual(set(samples(22)), {"1"})
        led.value = 0
        self.assertEqual(set(samples(22)), {"0"})
        # Half on: both levels come, whatever the guest's pace.
        led.value = 0.5
        self.assertTrue(wait_until(lambda: set(samples(22)) == {"0", "1"}))
        led.close()

    def test_button_sees_its_first_press_from_a_pis_power_on_pull(self):
        # No pull set by the library: the line's own, up since power-on.
        pressed, released = threading.Event(), threading.Event()
        button = Button(6, pull_up=None, active_state=False)
        button.when_pressed = lambda: pressed.set()
        button.when_released = lambda: released.set()
        self.assertFalse(button.is_pressed)
        line(6, "pull-down")
        self.assertTrue(pressed.wait(30))
        self.assertTrue(button.is_pressed)
        line(6, "pull-up")
        self.assertTrue(released.wait(30))
        button.close()

    def detent(self, dial, forward=True):
        """A quadrature cycle from rest (both up): each edge waited for in
        the line's pull before the next."""
        first, second = (dial.a, dial.b) if forward else (dial.b, dial.a)
        for device, pull in ((first, "pull-down"), (second, "pull-down"), (first, "pull-up"), (second, "pull-up")):
            gpio = device.pin.number
            line(gpio, pull)
            want = 1 if pull == "pull-up" else 0
            self.assertTrue(wait_until(lambda: device.pin.state == want), (gpio, pull))

    def test_rotary_encoder_counts_detents_both_ways(self):
        # On lines 2 and 3, up since power-on: the client's first reading of
        # the bank already has them at rest, so the first edge counts.
        dial = RotaryEncoder(2, 3, max_steps=0)
        self.assertEqual((line(2, "pull"), line(3, "pull")), ("pull-up", "pull-up"))
        for _ in range(3):
            self.detent(dial)
        self.assertTrue(wait_until(lambda: dial.steps == 3), dial.steps)
        self.detent(dial, forward=False)
        self.assertTrue(wait_until(lambda: dial.steps == 2), dial.steps)
        dial.close()

    def test_rotary_encoder_on_lines_down_since_power_on(self):
        # The encoder's pull-up moves lines 20 and 21 (down since power-on);
        # the daemon reports it to handles watching them. The library sets
        # the pulls before it watches the lines, so its client's last level
        # is still the one read when it connected, and the first edge may
        # show no change there (as with pigpiod-sim): the first detent is not
        # judged, the ones after it are.
        dial = RotaryEncoder(20, 21, max_steps=0)
        self.assertEqual((line(20, "pull"), line(21, "pull")), ("pull-up", "pull-up"))
        self.assertTrue(dial.a.pin.state and dial.b.pin.state)
        self.detent(dial)
        self.assertTrue(wait_until(lambda: dial.steps in (0, 1)), dial.steps)
        start = dial.steps
        for _ in range(3):
            self.detent(dial)
        self.assertTrue(wait_until(lambda: dial.steps == start + 3), (start, dial.steps))
        self.detent(dial, forward=False)
        self.assertTrue(wait_until(lambda: dial.steps == start + 2), (start, dial.steps))
        dial.close()

    def test_servo_on_a_line_the_pwm_chip_drives(self):
        servo = Servo(18)
        for value, width_ns in ((0, 1500000), (-1, 1000000), (1, 2000000)):
            servo.value = value
            self.assertTrue(wait_until(lambda: pwm_record(0)["enabled"] == "1"))
            record = pwm_record(0)
            self.assertEqual(int(record["period"]), 20000000, (value, record))
            self.assertAlmostEqual(int(record["duty"]), width_ns, delta=width_ns // 100)
        servo.detach()
        self.assertTrue(wait_until(lambda: pwm_record(0)["enabled"] == "0"))
        servo.close()

    def test_distance_sensor_times_the_echo_the_guest_makes(self):
        # The guest answers each trigger with an echo of ~3 ms (about 0.5 m);
        # the watcher ends with the VM.
        trigger, echo = "%s/sim_gpio25/value" % SYSFS, "%s/sim_gpio24/pull" % SYSFS
        guest("(while :; do read v <%s; [ \"$v\" = 1 ] || continue; echo pull-up >%s; usleep 3000; "
              "echo pull-down >%s; while read v <%s && [ \"$v\" = 1 ]; do :; done; done) "
              ">/dev/null 2>&1 & echo $! >/tmp/echo.pid" % (trigger, echo, echo, trigger))
        try:
            sensor = DistanceSensor(echo=24, trigger=25, max_distance=4, queue_len=3)
            self.assertTrue(wait_until(lambda: 0.4 < sensor.distance < 4), sensor.distance)
            sensor.close()
        finally:
            guest("kill $(cat /tmp/echo.pid)")

    def test_mcp3008_over_the_spi_loop(self):
        # The bed's bus answers each byte inverted: the bits where the chip's
        # sample comes are the inverse of the zeros sent there, all ones.
        for channel in (0, 7):
            adc = MCP3008(channel=channel)
            self.assertEqual(adc.raw_value, 1023, channel)
            self.assertEqual(adc.value, 1.0, channel)
            adc.close()


if __name__ == "__main__":
    unittest.main(verbosity=2)
