"""pigpiod-sim with its live page, run for the page's tests: the process, its
output read line by line, and requests to its page and its daemon."""

import os
import re
import socket
import subprocess
import threading
import time
import urllib.error
import urllib.request

WAIT_S = 30  # for events on a slow, loaded machine; a working page is far quicker


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Simulator:
    """pigpiod-sim with --web, its output read line by line."""

    build = None  # the build folder, set by the test program

    def __init__(self, args, web="0", token=None, cwd=None, command=None, wait_for_daemon=True):
        """`command` runs instead of pigpiod-sim with `args` (a script that starts
        it); without `wait_for_daemon` the daemon's port is not awaited (it
        shows only once the run starts)."""
        env = dict(os.environ)
        env.pop("PIGPIO_ADDR", None)
        if token:
            env["PIGPIOD_SIM_WEB_TOKEN"] = token
        self.process = subprocess.Popen(
            command or [os.path.join(Simulator.build, "sim", "pigpiod-sim"), "--web", web, "--port", "0",
                        "--no-interactive"] + args,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True, env=env, cwd=cwd)
        self.lines = []
        self.lock = threading.Lock()
        self.readers = [threading.Thread(target=self._read, args=(stream,), daemon=True)
                        for stream in (self.process.stdout, self.process.stderr)]
        for reader in self.readers:
            reader.start()
        try:
            found = self.wait_for_line(r"web page at (http://[^/]+)/\?token=([\w-]+)")
            self.base, self.token = found.group(1), found.group(2)
            self.url = self.base + "/?token=" + self.token
            if wait_for_daemon:
                daemon = self.wait_for_line(r"(?:on port |listening on [^ ]*:)(\d+)")
                self.daemon_port = int(daemon.group(1))
        except BaseException:
            self.stop()  # a simulator that did not start as expected does not outlive the test
            raise

    def _read(self, stream):
        for line in stream:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

    def wait_for_line(self, pattern, timeout=WAIT_S):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self.lock:
                for line in self.lines:
                    found = re.search(pattern, line)
                    if found:
                        return found
            if self.process.poll() is not None and all(not r.is_alive() for r in self.readers):
                break
            time.sleep(0.02)
        raise AssertionError("no line matching %r; the output was:\n%s" % (pattern, "\n".join(self.lines)))

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
        self.process.wait(timeout=30)
        for reader in self.readers:
            reader.join(timeout=WAIT_S)
        self.process.stdout.close()
        self.process.stderr.close()


def request(sim, path, method="GET", body=None, headers=None):
    """(status, text) of one request to the page's server."""
    req = urllib.request.Request(sim.base + path, data=body, method=method, headers=headers or {})
    try:
        with urllib.request.urlopen(req, timeout=WAIT_S) as response:
            return response.status, response.read().decode()
    except urllib.error.HTTPError as error:
        return error.code, error.read().decode()


def action(sim, line, token=None):
    return request(sim, "/action", "POST", line.encode(), {"X-Token": sim.token if token is None else token})


def daemon_round_trip(port):
    """One command through the daemon's socket (TICK); its answer's command word."""
    with socket.create_connection(("127.0.0.1", port), timeout=WAIT_S) as s:
        s.sendall((16).to_bytes(4, "little") + bytes(12))
        answer = b""
        while len(answer) < 16:
            chunk = s.recv(16 - len(answer))
            if not chunk:
                break
            answer += chunk
        return int.from_bytes(answer[:4], "little")
