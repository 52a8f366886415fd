"""The device library's PWM outputs (PWMLED, Servo, TonalBuzzer, Motor, RGBLED)
through its pigpio pin factory, each setting read back from the simulated
board over a second connection of the Python client: the duty and range, the
frequency the daemon picked, and the pulse width they make.

Run by pigpiod-sim as its program (PIGPIO_ADDR and PIGPIO_PORT point at it).
Exit status 77 (skipped) where the device library is not installed."""
import os
import sys
import time
import unittest

os.environ.setdefault("GPIOZERO_PIN_FACTORY", "pigpio")
try:
    import gpiozero
    from gpiozero import PWMLED, Motor, RGBLED, Servo, TonalBuzzer
    from gpiozero.tones import Tone
    import pigpio
except ImportError as missing:
    print("skipped: python3-gpiozero or python3-pigpio is not installed:", missing)
    sys.exit(77)

# The daemon's software PWM frequencies at its default 5 us sample rate.
SAMPLE_RATE_FREQUENCIES = [8000, 4000, 2000, 1600, 1000, 800, 500, 400, 320,
                           250, 200, 160, 100, 80, 50, 40, 20, 10]
# The pin factory drives every PWM output with this range.
FACTORY_RANGE = 10000


class Readback:
    """What the board says of a line, through a connection of its own."""

    def __init__(self, pi):
        self.pi = pi

    def duty(self, gpio):
        return self.pi.get_PWM_dutycycle(gpio)

    def frequency(self, gpio):
        return self.pi.get_PWM_frequency(gpio)

    def pwm_range(self, gpio):
        return self.pi.get_PWM_range(gpio)

    def pulse_us(self, gpio):
        """The high time of one period that the duty makes, in microseconds."""
        period_us = 1e6 / self.frequency(gpio)
        return period_us * self.duty(gpio) / self.pwm_range(gpio)

    def high_and_period_us(self, gpio, timeout=10.0):
        """The line's high time and period from its reported edges' ticks.
        A new duty starts with the next period, so the last of several
        whole periods is the one measured."""
        edges = []
        watch = self.pi.callback(gpio, pigpio.EITHER_EDGE,
                                 lambda g, level, tick: edges.append((level, tick)))
        deadline = time.monotonic() + timeout
        while len(edges) < 8 and time.monotonic() < deadline:
            time.sleep(0.01)
        watch.cancel()
        rises = [tick for level, tick in edges if level == 1]
        if len(rises) < 3:
            return None
        last, before = rises[-1], rises[-2]
        fall = next(tick for level, tick in edges if level == 0 and tick > before)
        return (fall - before) & 0xFFFFFFFF, (last - before) & 0xFFFFFFFF

    def steady_level(self, gpio, periods_s):
        """The line's level once any earlier duty has run out: a new duty
        starts with the next period, so wait a few periods first."""
        time.sleep(3 * periods_s)
        levels = {self.pi.read(gpio) for _ in range(50)}
        return levels.pop() if len(levels) == 1 else levels


class PwmOutputsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pi = pigpio.pi()
        if not cls.pi.connected:
            raise unittest.SkipTest("no simulator to connect to")
        cls.board = Readback(cls.pi)

    @classmethod
    def tearDownClass(cls):
        cls.pi.stop()

    def device(self, made):
        self.addCleanup(made.close)
        return made

    def test_pwmled_duty_and_frequency(self):
        for frequency, value, duty in [(100, 0.25, 2500), (800, 1.0, 10000),
                                       (100, 0.0, 0)]:
            with self.subTest(frequency=frequency, value=value):
                led = self.device(PWMLED(17, frequency=frequency))
                led.value = value
                self.assertEqual(self.board.frequency(17), frequency)
                self.assertEqual(self.board.pwm_range(17), FACTORY_RANGE)
                self.assertEqual(self.board.duty(17), duty)
                self.assertEqual(self.pi.get_mode(17), pigpio.OUTPUT)
                self.assertAlmostEqual(led.value, value)
                led.close()

    def test_pwmled_line_shows_the_duty(self):
        led = self.device(PWMLED(17, frequency=100))
        led.on()
        self.assertEqual(self.board.steady_level(17, 0.01), 1)
        led.off()
        self.assertEqual(self.board.steady_level(17, 0.01), 0)
        led.value = 0.5
        self.assertEqual(self.board.high_and_period_us(17), (5000, 10000))

    def test_servo_pulse_widths(self):
        # The device library makes servo pulses with 50 Hz PWM, not with the
        # daemon's servo command: the line is a PWM line, whose pulse width
        # the duty gives, and the servo getter refuses it as the daemon does.
        servo = self.device(Servo(18))
        for move, pulse_us in [(servo.min, 1000), (servo.mid, 1500),
                               (servo.max, 2000)]:
            with self.subTest(move=move.__name__):
                move()
                self.assertEqual(self.board.frequency(18), 50)
                self.assertAlmostEqual(self.board.pulse_us(18), pulse_us, places=6)
        servo.value = 0.5
        self.assertAlmostEqual(self.board.pulse_us(18), 1750, places=6)
        self.assertEqual(self.board.high_and_period_us(18), (1750, 20000))
        with self.assertRaises(pigpio.error) as refused:
            self.pi.get_servo_pulsewidth(18)
        self.assertEqual(refused.exception.value, pigpio.error_text(pigpio.PI_NOT_SERVO_GPIO))
        servo.detach()
        self.assertEqual(self.pi.read(18), 0)

    def test_tonal_buzzer_frequency_is_the_daemons_nearest(self):
        buzzer = self.device(TonalBuzzer(22))
        for tone, nearest in [(Tone(frequency=500), 500), (Tone("A4"), 400),
                              (Tone(frequency=250), 250), (Tone(frequency=700), 800)]:
            with self.subTest(tone=tone.frequency):
                buzzer.play(tone)
                self.assertEqual(self.board.frequency(22), nearest)
                self.assertIn(nearest, SAMPLE_RATE_FREQUENCIES)
                self.assertEqual(self.board.duty(22), FACTORY_RANGE // 2)
                self.assertEqual(buzzer.tone.frequency, nearest)
        buzzer.stop()
        self.assertIsNone(buzzer.value)
        self.assertEqual(self.pi.read(22), 0)

    def test_motor_directions_and_speeds(self):
        motor = self.device(Motor(forward=23, backward=24))
        for action, speed, forward_duty, backward_duty in [
                (motor.forward, 0.5, 5000, 0),
                (motor.backward, 0.25, 0, 2500),
                (motor.forward, 1.0, 10000, 0)]:
            with self.subTest(action=action.__name__, speed=speed):
                action(speed)
                self.assertEqual(self.board.duty(23), forward_duty)
                self.assertEqual(self.board.duty(24), backward_duty)
                self.assertEqual(self.board.frequency(23), 100)
                self.assertEqual(self.board.frequency(24), 100)
        motor.reverse()
        self.assertEqual((self.board.duty(23), self.board.duty(24)), (0, 10000))
        motor.stop()
        self.assertEqual((self.board.duty(23), self.board.duty(24)), (0, 0))

    def test_rgbled_colours(self):
        led = self.device(RGBLED(red=5, green=6, blue=13))
        for colour, duties in [((1, 0.5, 0), (10000, 5000, 0)),
                               ((0, 0, 0.1), (0, 0, 1000)),
                               ((0.75, 0.75, 0.75), (7500, 7500, 7500))]:
            with self.subTest(colour=colour):
                led.color = colour
                self.assertEqual(tuple(self.board.duty(g) for g in (5, 6, 13)), duties)
                self.assertEqual(tuple(self.board.frequency(g) for g in (5, 6, 13)),
                                 (100, 100, 100))
        led.off()
        self.assertEqual(tuple(self.board.duty(g) for g in (5, 6, 13)), (0, 0, 0))


if __name__ == "__main__":
    unittest.main(verbosity=2)
