#!/usr/bin/env python3
"""pigpiod-sim's page server against clients that do not play fair: slow
ones, too many headers, bodies too large, a port already taken. Loopback
only, every client bounded in count and time; no browser needed.

    test_web_clients.py BUILD_DIR SOURCE_DIR"""

import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from page_sim import WAIT_S, Simulator, action, daemon_round_trip, free_port, request

BUILD = SOURCE = None


def host_port(sim):
    host, port = sim.base[len("http://"):].rsplit(":", 1)
    return host, int(port)


class SlowClients:
    """Connections that send a request line, then its headers one byte a second, until closed."""

    def __init__(self, sim, count):
        host, port = host_port(sim)
        self.text = ("Host: %s:%d\r\n" % (host, port) + "X-Slow: " + "z" * 200).encode()
        self.sockets = [socket.create_connection((host, port), timeout=WAIT_S) for _ in range(count)]
        for s in self.sockets:
            s.sendall(b"GET / HTTP/1.1\r\n")
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._drip, daemon=True)
        self.thread.start()

    def _drip(self):
        for at in range(len(self.text)):
            for s in self.sockets:
                try:
                    s.send(self.text[at:at + 1])
                except OSError:
                    pass
            if self.done.wait(1.0):
                return

    def close(self):
        self.done.set()
        self.thread.join(timeout=WAIT_S)
        for s in self.sockets:
            s.close()


def raw(sim, data):
    """The whole reply to `data` sent on a connection of its own, until the server closes it."""
    with socket.create_connection(host_port(sim), timeout=WAIT_S) as s:
        try:
            s.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass  # refused while it was still sending: the answer is read below
        reply = b""
        try:
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                reply += chunk
        except ConnectionResetError:
            pass
        return reply.decode(errors="replace")


def wait_end(process, timeout):
    """The process's exit status, or None if it is still running after `timeout`."""
    try:
        return process.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        return None


class SlowClientsHoldNothing(unittest.TestCase):
    def test_the_page_answers_while_45_clients_send_a_byte_a_second(self):
        sim = Simulator(["--board", os.path.join(SOURCE, "demo", "demo.board")])
        slow = None
        try:
            slow = SlowClients(sim, 45)
            status, text = request(sim, "/")
            self.assertEqual(200, status)
            self.assertIn("<!DOCTYPE html>", text)
            self.assertEqual(200, action(sim, "A turn 1")[0])
        finally:
            if slow:
                slow.close()
            sim.stop()

    def test_a_stop_does_not_wait_for_slow_clients(self):
        # "Well below" the half minute a slow client held it up for: the
        # stop itself takes milliseconds.
        deadline_s = 12
        with tempfile.TemporaryDirectory() as scratch:
            go = os.path.join(scratch, "go")
            cases = [
                ("SIGTERM while serving", ["--board", os.path.join(SOURCE, "demo", "demo.board")], None),
                ("the program's end", ["--", "sh", "-c", 'while [ ! -e "$0" ]; do sleep 0.05; done', go], go),
            ]
            for what, args, flag in cases:
                with self.subTest(what):
                    sim = Simulator(args)
                    slow = SlowClients(sim, 3)
                    try:
                        self.assertEqual(200, request(sim, "/")[0])
                        if flag:
                            open(flag, "w").close()
                        else:
                            sim.process.send_signal(signal.SIGTERM)
                        self.assertEqual(0, wait_end(sim.process, deadline_s), sim.lines)
                    finally:
                        slow.close()
                        sim.stop()


class RequestLimits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator(["--board", os.path.join(SOURCE, "demo", "demo.board")])

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def test_too_much_of_anything_is_refused_as_it_arrives(self):
        host, port = host_port(self.sim)
        head = "POST /action HTTP/1.1\r\nHost: %s:%d\r\nX-Token: %s\r\n" % (host, port, self.sim.token)
        chunk = b"1000\r\n" + b"A" * 4096 + b"\r\n"
        cases = [
            ("600 small headers", (head + "X-A: b\r\n" * 600 + "\r\n").encode(), 431),
            ("headers of 40 KB together", (head + ("X-Big: " + "y" * 4000 + "\r\n") * 10 + "\r\n").encode(), 431),
            ("an address of 20 KB", ("GET /" + "p" * 20000 + " HTTP/1.1\r\nHost: x\r\n\r\n").encode(), 414),
            ("25 chunks of 4096 bytes", (head + "Transfer-Encoding: chunked\r\n\r\n").encode() + chunk * 25 + b"0\r\n\r\n",
             413),
            ("a Content-Length of 100 MB", (head + "Content-Length: 100000000\r\n\r\n").encode() + b"A" * 65536, 413),
        ]
        for what, data, status in cases:
            with self.subTest(what):
                reply = raw(self.sim, data)
                self.assertRegex(reply, r"^HTTP/1\.1 %d " % status)
                self.assertLess(len(reply), 1024, "the refusal quotes nothing of the request")
        # An action that fails quotes only the start of what it was sent.
        status, text = action(self.sim, "x" * 3000 + " turn 1")
        self.assertEqual(404, status)
        self.assertIn("no part 'xxxx", text)
        self.assertLess(len(text), 600)
        status, text = request(self.sim, "/" + "n" * 5000)
        self.assertEqual(404, status)
        self.assertLess(len(text), 200)
        # The board and the page went on all along.
        self.assertEqual(16, daemon_round_trip(self.sim.daemon_port))
        self.assertEqual(200, request(self.sim, "/")[0])

    def test_every_answer_keeps_the_address_and_the_page_to_itself(self):
        for path in ("/", "/page.js", "/nothing", "/action"):
            with self.subTest(path):
                reply = raw(self.sim, ("GET %s HTTP/1.1\r\nHost: %s:%d\r\nConnection: close\r\n\r\n"
                                       % ((path,) + host_port(self.sim))).encode())
                head = reply.split("\r\n\r\n")[0]
                self.assertIn("\r\nReferrer-Policy: no-referrer", head)
                self.assertRegex(head, r"\r\nContent-Security-Policy: [^\r]*frame-ancestors 'none'")


class PageActionsNameNoFiles(unittest.TestCase):
    def test_the_picture_goes_to_the_browser_and_no_file_is_written(self):
        sim = Simulator(["--board", os.path.join(SOURCE, "demo", "demo.board")])
        try:
            with tempfile.TemporaryDirectory() as scratch:
                target = os.path.join(scratch, "written.png")
                status, text = action(sim, "display png " + target)
                self.assertEqual(403, status, text)
                self.assertIn("names no files", text)
                self.assertFalse(os.path.exists(target))
            status, text = action(sim, "display show")
            self.assertEqual(200, status, text)
            self.assertIn("the card shows display", text)
            self.assertFalse(any("####" in line for line in sim.lines), "show from the page prints nothing")
            status, _ = request(sim, "/picture.png?part=display")
            self.assertEqual(403, status, "the picture needs the token")
            with socket.create_connection(host_port(sim), timeout=WAIT_S) as s:
                s.sendall(("GET /picture.png?part=display&token=%s HTTP/1.1\r\nHost: %s:%d\r\nConnection: close\r\n\r\n"
                           % ((sim.token,) + host_port(sim))).encode())
                reply = b""
                while True:
                    got = s.recv(65536)
                    if not got:
                        break
                    reply += got
            head, _, body = reply.partition(b"\r\n\r\n")
            self.assertIn(b" 200 ", head.split(b"\r\n")[0])
            self.assertIn(b"Content-Type: image/png", head)
            self.assertTrue(body.startswith(b"\x89PNG\r\n\x1a\n"))
            self.assertEqual(400, request(sim, "/picture.png?part=A&token=" + sim.token)[0])
        finally:
            sim.stop()


class WaitingForThePage(unittest.TestCase):
    def open_page(self, sim):
        """A page's stream, as a browser opens it; the caller closes it."""
        s = socket.create_connection(host_port(sim), timeout=WAIT_S)
        s.sendall(("GET /events?token=%s HTTP/1.1\r\nHost: %s:%d\r\n\r\n" % ((sim.token,) + host_port(sim))).encode())
        self.assertIn(b" 200 ", s.recv(256))
        return s

    def test_the_run_starts_once_a_page_is_open(self):
        demo = os.path.join(BUILD, "demo", "hibrix-demo")
        cases = [
            ("pigpiod-sim --web-wait", None, ["--web-wait", "300s", "--board", os.path.join(SOURCE, "demo", "demo.board"),
                                             "--", demo]),
            ("the demo with --web", [os.path.join(SOURCE, "demo", "run-demo"), BUILD, "--web"], []),
        ]
        for what, command, args in cases:
            with self.subTest(what):
                sim = Simulator(args, command=command, wait_for_daemon=False)
                page = None
                try:
                    sim.wait_for_line(r"waiting up to \S+ for the web page to be opened before the run starts")
                    with sim.lock:
                        self.assertFalse([line for line in sim.lines if "running" in line], "nothing runs yet")
                    page = self.open_page(sim)
                    sim.wait_for_line(r"the web page is open; the run starts")
                    sim.wait_for_line(r"running .*hibrix-demo")
                finally:
                    if page:
                        page.close()
                    sim.stop()

    def test_the_run_starts_anyway_when_nobody_comes(self):
        sim = Simulator(["--web-wait", "200ms", "--", "true"], wait_for_daemon=False)
        try:
            sim.wait_for_line(r"nobody opened the web page; the run starts")
            self.assertEqual(0, wait_end(sim.process, WAIT_S))
        finally:
            sim.stop()


class StartingTheServer(unittest.TestCase):
    def start(self, web):
        return subprocess.run([os.path.join(BUILD, "sim", "pigpiod-sim"), "--web", web, "--port", "0",
                               "--no-interactive", "--board", os.path.join(SOURCE, "demo", "demo.board")],
                              capture_output=True, text=True, timeout=WAIT_S, stdin=subprocess.DEVNULL)

    def test_a_page_that_cannot_listen_ends_the_start_with_the_reason(self):
        port = free_port()
        first = Simulator([], web=str(port))
        try:
            for what, web, reason in [
                ("the port is taken", str(port), "Address already in use"),
                ("the port is taken on every address", "0.0.0.0:%d" % port, "Address already in use"),
                ("no such address", "999.1.1.1:40000", r"999\.1\.1\.1:40000: (?!Success)\w"),
            ]:
                with self.subTest(what):
                    second = self.start(web)
                    self.assertEqual(2, second.returncode, second.stderr)
                    self.assertRegex(second.stderr, r"cannot listen on .*" + reason)
            self.assertEqual(200, request(first, "/")[0], "the first keeps its page")
        finally:
            first.stop()

    def test_a_page_beyond_the_loopback_warns_once(self):
        for web, warnings in (("0.0.0.0:0", 1), ("127.0.0.1:0", 0)):
            with self.subTest(web):
                sim = Simulator([], web=web)
                try:
                    sim.stop()
                finally:
                    shown = [line for line in sim.lines if "warning" in line and "plain HTTP" in line]
                    self.assertEqual(warnings, len(shown), sim.lines)


if __name__ == "__main__":
    BUILD, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    Simulator.build = BUILD
    result = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
