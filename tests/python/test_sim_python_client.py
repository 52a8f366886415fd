#!/usr/bin/env python3
"""The daemon's Python client (python3-pigpio) against pigpiod-sim:
permissions, power-on pulls, events, pads, notification pipes, files and
SHELL.

    test_sim_python_client.py PIGPIOD_SIM

Exits 77 (skipped) when the pigpio module cannot be imported."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

try:
    import pigpio
except ImportError:
    print("skipped: the Python client (python3-pigpio) is not installed")
    sys.exit(77)

SIMULATOR = None


class Simulator:
    """pigpiod-sim on a free port with a pipe directory and a file sandbox."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="hibrix-py-")
        self.pipes = os.path.join(self.work, "pipes")
        self.sandbox = os.path.join(self.work, "sandbox")
        os.makedirs(self.pipes)
        os.makedirs(os.path.join(self.sandbox, "opt", "pigpio"))
        os.makedirs(os.path.join(self.sandbox, "data"))
        with open(os.path.join(self.sandbox, "opt", "pigpio", "access"), "w") as f:
            f.write("/data/*.txt U\n")
        self.process = subprocess.Popen(
            [SIMULATOR, "--port", "0", "--no-interactive", "--pipes", self.pipes, "--files", self.sandbox],
            stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        found = re.search(r"listening on [^ ]*:(\d+)", line)
        if not found:
            self.stop()
            raise RuntimeError("the simulator did not start: " + line)
        self.port = int(found.group(1))

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        shutil.rmtree(self.work, ignore_errors=True)


def wait_until(predicate, timeout=5.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if predicate():
            return True
        time.sleep(0.001)
    return predicate()


class PythonClient(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator()
        cls.pi = pigpio.pi("127.0.0.1", cls.sim.port)
        if not cls.pi.connected:
            cls.sim.stop()
            raise RuntimeError("cannot connect to the simulator")

    @classmethod
    def tearDownClass(cls):
        cls.pi.stop()
        cls.sim.stop()

    def assert_refused(self, text, call, *args):
        with self.assertRaises(pigpio.error) as raised:
            call(*args)
        self.assertEqual(raised.exception.value, text)

    # ---- permissions and pulls ------------------------------------------------

    def test_lines_outside_the_default_mask_are_refused(self):
        self.assert_refused("no permission to update GPIO", self.pi.write, 30, 1)
        self.assert_refused("no permission to update GPIO", self.pi.set_mode, 0, pigpio.OUTPUT)
        self.assert_refused("no permission to update GPIO", self.pi.set_pull_up_down, 28, pigpio.PUD_UP)
        self.assert_refused("no permission to update one or more GPIO", self.pi.set_bank_2, 0xFFFFFF)
        self.assertEqual(self.pi.set_mode(5, pigpio.OUTPUT), 0)
        self.assertEqual(self.pi.write(5, 1), 0)
        self.assertEqual(self.pi.read(5), 1)
        self.assertEqual(self.pi.set_mode(5, pigpio.INPUT), 0)

    def test_bank_2_reads_its_power_on_pulls(self):
        self.assertEqual(self.pi.read_bank_2(), 0x3FC01C)

    # ---- events and pads ------------------------------------------------------

    def test_an_event_callback_sees_event_trigger(self):
        seen = []
        callback = self.pi.event_callback(3, lambda event, tick: seen.append(event))
        try:
            self.assertEqual(self.pi.event_trigger(3), 0)
            self.assertTrue(wait_until(lambda: seen == [3]), seen)
            self.assert_refused("bad event id", self.pi.event_trigger, 32)
        finally:
            callback.cancel()

    def test_pads_read_back_even_strengths(self):
        for set_to, read in ((5, 6), (16, 16), (1, 2)):
            self.assertEqual(self.pi.set_pad_strength(1, set_to), 0)
            self.assertEqual(self.pi.get_pad_strength(1), read)
        self.assert_refused("bad pad number", self.pi.get_pad_strength, 3)
        self.assert_refused("bad pad drive strength", self.pi.set_pad_strength, 0, 17)

    # ---- notification pipes -----------------------------------------------------

    def test_notify_open_reports_through_its_fifo(self):
        handle = self.pi.notify_open()
        path = os.path.join(self.sim.pipes, "pigpio%d" % handle)
        fifo = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
        try:
            self.assertEqual(self.pi.set_mode(6, pigpio.OUTPUT), 0)
            self.assertEqual(self.pi.notify_begin(handle, 1 << 6), 0)
            self.assertEqual(self.pi.write(6, 1), 0)
            data = b""
            deadline = time.monotonic() + 5
            while len(data) < 12 and time.monotonic() < deadline:
                try:
                    data += os.read(fifo, 12 - len(data))
                except BlockingIOError:
                    time.sleep(0.001)
            seqno, flags, tick, level = struct.unpack("<HHII", data)
            self.assertEqual((seqno, flags), (0, 0))
            self.assertTrue(level & (1 << 6))
        finally:
            os.close(fifo)
            self.pi.notify_close(handle)
            self.pi.set_mode(6, pigpio.INPUT)
        self.assertTrue(wait_until(lambda: not os.path.exists(path)))

    # ---- files and the shell -------------------------------------------------------

    def test_files_are_written_read_sought_and_listed_in_the_sandbox(self):
        handle = self.pi.file_open("/data/log.txt", pigpio.FILE_WRITE | pigpio.FILE_CREATE)
        self.assertEqual(self.pi.file_write(handle, "0123456789"), 0)
        self.assertEqual(self.pi.file_close(handle), 0)
        with open(os.path.join(self.sim.sandbox, "data", "log.txt")) as f:
            self.assertEqual(f.read(), "0123456789")

        handle = self.pi.file_open("/data/log.txt", pigpio.FILE_READ)
        # The Python client packs the offset unsigned: it seeks forwards only.
        self.assertEqual(self.pi.file_seek(handle, 7, pigpio.FROM_START), 7)
        self.assertEqual(self.pi.file_seek(handle, 0, pigpio.FROM_CURRENT), 7)
        self.assertEqual(self.pi.file_read(handle, 100), (3, bytearray(b"789")))
        self.assertEqual(self.pi.file_close(handle), 0)
        self.assertEqual(self.pi.file_list("/data/*.txt"), (14, bytearray(b"/data/log.txt\n")))

    def test_file_errors_and_escapes(self):
        self.assert_refused("no permission to access file", self.pi.file_open, "/data/../x.txt", pigpio.FILE_READ)
        self.assert_refused("no permission to access file", self.pi.file_open, "/etc/passwd", pigpio.FILE_READ)
        self.assert_refused("file open failed", self.pi.file_open, "/data/none.txt", pigpio.FILE_READ)
        self.assert_refused("bad file mode", self.pi.file_open, "/data/log.txt", 0)
        self.assert_refused("unknown handle", self.pi.file_close, 15)
        self.assertEqual(self.pi.file_list("/data/*.bin")[0], pigpio.PI_NO_FILE_ACCESS)

    def test_shell_runs_nothing(self):
        self.assertEqual(self.pi.shell("scr1", "touch x"), 32512)
        self.assert_refused("bad script name", self.pi.shell, "../bin/sh")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    SIMULATOR = sys.argv.pop(1)
    unittest.main(verbosity=2)
