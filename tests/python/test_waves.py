"""Waves and bit-bang serial read through the Python client (python3-pigpio),
run by pigpiod-sim as its program: PIGPIO_ADDR and PIGPIO_PORT point at it.
Exits 77 (skipped) when the client is not installed."""
import sys
import threading
import time
import unittest

try:
    import pigpio
except ImportError:
    print("test_waves.py: skipped: the Python client (python3-pigpio) is not installed")
    sys.exit(77)

A, B, SERIAL = 16, 17, 20


def wait_idle(pi, timeout=10.0):
    deadline = time.monotonic() + timeout
    while pi.wave_tx_busy():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.0005)
    return True


class Edges:
    """Edges of some lines as the client's callbacks report them."""

    def __init__(self, pi, lines):
        self.lock = threading.Lock()
        self.edges = []
        self.callbacks = [pi.callback(g, pigpio.EITHER_EDGE, self.on_edge) for g in lines]

    def on_edge(self, gpio, level, tick):
        with self.lock:
            self.edges.append((gpio, level, tick))

    def relative(self, count, timeout=5.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                if len(self.edges) >= count:
                    first = self.edges[0][2]
                    return [(g, l, (t - first) & 0xFFFFFFFF) for g, l, t in self.edges]
            time.sleep(0.001)
        with self.lock:
            return list(self.edges)

    def cancel(self):
        for cb in self.callbacks:
            cb.cancel()


class WaveTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pi = pigpio.pi()
        if not cls.pi.connected:
            raise unittest.SkipTest("no simulator to connect to")

    @classmethod
    def tearDownClass(cls):
        cls.pi.stop()

    def setUp(self):
        self.pi.wave_tx_stop()
        self.pi.wave_clear()
        for gpio in (A, B, SERIAL):
            self.pi.write(gpio, 0)

    # ---- main paths ----------------------------------------------------------

    def test_pulses_reach_the_callbacks_at_their_ticks(self):
        edges = Edges(self.pi, [A, B])
        try:
            self.assertEqual(self.pi.wave_add_generic([
                pigpio.pulse(1 << A, 0, 100),
                pigpio.pulse(1 << B, 1 << A, 250),
                pigpio.pulse(0, 1 << B, 50)]), 3)
            wid = self.pi.wave_create()
            self.assertEqual(self.pi.wave_send_once(wid), 7)
            self.assertTrue(wait_idle(self.pi))
            got = sorted(edges.relative(4), key=lambda e: (e[2], e[0]))
            self.assertEqual(got, [(A, 1, 0), (A, 0, 100), (B, 1, 100), (B, 0, 350)])
        finally:
            edges.cancel()

    def test_chain_with_a_loop_and_a_delay(self):
        edges = Edges(self.pi, [A])
        try:
            self.pi.wave_add_generic([pigpio.pulse(1 << A, 0, 10), pigpio.pulse(0, 1 << A, 10)])
            wid = self.pi.wave_create()
            # Three passes, a 500 µs delay, one more.
            self.assertEqual(self.pi.wave_chain([255, 0, wid, 255, 1, 3, 0, 255, 2, 0xF4, 0x01, wid]), 0)
            self.assertTrue(wait_idle(self.pi))
            rises = [t for g, l, t in edges.relative(8) if l == 1]
            self.assertEqual(rises, [0, 20, 40, 560])
        finally:
            edges.cancel()

    def test_repeat_then_a_synchronised_send(self):
        self.pi.wave_add_generic([pigpio.pulse(1 << A, 0, 30), pigpio.pulse(0, 1 << A, 70)])
        a = self.pi.wave_create()
        self.pi.wave_add_generic([pigpio.pulse(1 << B, 0, 10), pigpio.pulse(0, 1 << B, 0)])
        b = self.pi.wave_create()
        self.assertGreater(self.pi.wave_send_repeat(a), 0)
        time.sleep(0.005)
        self.assertEqual(self.pi.wave_tx_at(), a)
        self.assertGreater(self.pi.wave_send_using_mode(b, pigpio.WAVE_MODE_ONE_SHOT_SYNC), 0)
        self.assertTrue(wait_idle(self.pi))
        self.assertEqual(self.pi.wave_tx_at(), pigpio.NO_TX_WAVE)
        self.assertEqual(self.pi.read(A), 0)
        self.assertEqual(self.pi.read(B), 0)

    def test_serial_wave_read_back(self):
        text = b"Python reads its own wave \x00\xff"
        self.assertEqual(self.pi.bb_serial_read_open(SERIAL, 19200, 8), 0)
        try:
            self.pi.write(SERIAL, 1)
            self.assertGreater(self.pi.wave_add_serial(SERIAL, 19200, text), 0)
            wid = self.pi.wave_create()
            self.pi.wave_send_once(wid)
            self.assertTrue(wait_idle(self.pi))
            got = b""
            deadline = time.monotonic() + 5
            while len(got) < len(text) and time.monotonic() < deadline:
                count, data = self.pi.bb_serial_read(SERIAL)
                # With nothing read yet (a loaded machine) the client gives
                # an empty str, not bytes.
                if count > 0:
                    got += bytes(data)
                time.sleep(0.001)
            self.assertEqual(got, text)
        finally:
            self.pi.bb_serial_read_close(SERIAL)

    def test_statistics(self):
        self.pi.wave_add_generic([pigpio.pulse(1 << A, 0, 100), pigpio.pulse(0, 1 << A, 100)])
        self.assertEqual(self.pi.wave_get_micros(), 200)
        self.assertEqual(self.pi.wave_get_pulses(), 2)
        self.assertEqual(self.pi.wave_get_cbs(), 4)
        self.assertEqual(self.pi.wave_get_max_micros(), 1800000000)
        self.assertEqual(self.pi.wave_get_max_pulses(), 12000)
        self.assertEqual(self.pi.wave_get_max_cbs(), 25016)

    # ---- errors --------------------------------------------------------------

    def test_errors_carry_the_daemons_codes(self):
        cases = [
            (lambda: self.pi.wave_create(), -69),
            (lambda: self.pi.wave_send_once(7), -66),
            (lambda: self.pi.wave_delete(7), -66),
            (lambda: self.pi.wave_send_using_mode(7, 4), -66),
            (lambda: self.pi.wave_add_serial(A, 10, b"x"), -35),
            (lambda: self.pi.wave_add_serial(A, 9600, b"x", bb_bits=0), -101),
            (lambda: self.pi.wave_chain([255]), -116),
            (lambda: self.pi.wave_chain([255, 0, 255, 3]), -114),
            (lambda: self.pi.bb_serial_read_open(SERIAL, 300000), -35),
            (lambda: self.pi.bb_serial_invert(SERIAL, 1), -38),
            (lambda: self.pi.wave_tx_start(), -120),
        ]
        for call, code in cases:
            with self.subTest(code=code):
                with self.assertRaises(pigpio.error) as caught:
                    call()
                self.assertEqual(str(caught.exception), "'" + pigpio.error_text(code) + "'")
        # The read answers its code rather than raising.
        self.assertEqual(self.pi.bb_serial_read(SERIAL)[0], -38)

    # ---- edges ---------------------------------------------------------------

    def test_busy_loop_ends_after_an_empty_chain(self):
        self.assertEqual(self.pi.wave_chain([]), 0)
        self.assertTrue(wait_idle(self.pi))


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
