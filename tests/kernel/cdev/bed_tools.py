"""What the bed's Python checks share: its line and guest tools, run from the
host, and a wait for a condition with a deadline."""
import os
import subprocess
import time

BED = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def line(gpio, *action):
    return subprocess.run([os.path.join(BED, "line"), str(gpio)] + [str(a) for a in action], check=True,
                          capture_output=True, text=True).stdout.strip()


def guest(command):
    return subprocess.run([os.path.join(BED, "guest-run"), command], check=True,
                          capture_output=True, text=True).stdout


def wait_until(condition, timeout=30.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.02)
    return condition()
