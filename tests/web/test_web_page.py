#!/usr/bin/env python3
"""pigpiod-sim's live page in a real headless browser (Debian's chromium
through chromium-driver and python3-selenium), and its server against bad
input.

    test_web_page.py BUILD_DIR SOURCE_DIR

Screenshots of the page go to BUILD_DIR/web-screenshots. Exits 77 (skipped)
when selenium or the browser is missing."""

import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from page_sim import WAIT_S, Simulator, action, daemon_round_trip, free_port, request

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("skipped: python3-selenium is not installed")
    sys.exit(77)

BUILD = SOURCE = None
BROWSER = None


def wait_page(predicate, what):
    try:
        return WebDriverWait(BROWSER, WAIT_S, poll_frequency=0.05).until(lambda driver: predicate())
    except Exception:
        badge = BROWSER.find_element(By.ID, "connection").text
        raise AssertionError("the page did not show %s (connection: %s)" % (what, badge))


def part(name):
    return BROWSER.find_element(By.CSS_SELECTOR, '.part[data-name="%s"]' % name)


def part_attribute(name, attribute):
    found = BROWSER.find_elements(By.CSS_SELECTOR, '.part[data-name="%s"]' % name)
    return found[0].get_attribute(attribute) if found else None


def screenshot(name):
    directory = os.path.join(BUILD, "web-screenshots")
    os.makedirs(directory, exist_ok=True)
    BROWSER.set_window_size(1400, 1000)
    height = BROWSER.execute_script("return document.documentElement.scrollHeight")
    BROWSER.set_window_size(1400, min(max(height, 800), 2400))
    BROWSER.execute_script("window.scrollTo(0, 0)")
    BROWSER.save_screenshot(os.path.join(directory, name))


class DemoBoard(unittest.TestCase):
    """The console demo under the simulator, its board worked from the page."""

    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator(["--board", os.path.join(SOURCE, "demo", "demo.board"), "--",
                             os.path.join(BUILD, "demo", "hibrix-demo")])
        BROWSER.get(cls.sim.url)
        wait_page(lambda: part_attribute("display", "data-text") is not None, "the demo's parts")

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def test_the_board_opens_with_its_parts_and_the_display_shows_blink(self):
        wait_page(lambda: BROWSER.find_element(By.ID, "connection").text == "connected", "connected")
        for name in ("A", "B", "display"):
            self.assertTrue(part(name).is_displayed())
        wait_page(lambda: (part_attribute("display", "data-text") or "").startswith("blink!"), "blink! on the display")
        self.assertEqual("on", part_attribute("display", "data-backlight"))
        # The dials' lines are inputs the program watches, pulled up by the dial's contacts.
        wait_page(lambda: BROWSER.find_element(By.CSS_SELECTOR, 'td.level[data-gpio="17"]').text == "1", "line 17 high")
        screenshot("web-demo-board.png")

    def test_pressing_a_switch_and_turning_a_dial_on_the_page(self):
        self.sim.wait_for_line(r"hibButton|Dial|deamon")  # the demo is up
        wait_page(lambda: BROWSER.find_elements(By.CSS_SELECTOR, '.part[data-name="A"] [data-verb="click"] button'),
                  "dial A's click")
        # Watching its lines (the commands list shows the demo's set-up) before acting.
        wait_page(lambda: "NB" in BROWSER.find_element(By.ID, "commands").text, "the demo's notify command")
        part("A").find_element(By.CSS_SELECTOR, '[data-verb="click"] button').click()
        self.sim.wait_for_line(r"^hibButton::trigger 17 : 0$")
        part("A").find_element(By.CSS_SELECTOR, '[data-verb="turn"] button.step-on').click()
        for count in range(1, 5):
            self.sim.wait_for_line(r"^Dial A: %d$" % count)
        wait_page(lambda: "done: A turn 1" in part("A").find_element(By.CSS_SELECTOR, ".result").text, "the turn done")
        # The session replays as a script.
        status, script = request(self.sim, "/session.script?token=" + self.sim.token)
        self.assertEqual(200, status)
        self.assertRegex(script, r"\nat \S+ A click\nat \S+ A turn 1\n")
        # The commands list, newest first, filtered.
        filter_box = BROWSER.find_element(By.ID, "command-filter")
        filter_box.send_keys("I2CWD")
        rows = [row for row in BROWSER.find_elements(By.CSS_SELECTOR, "#commands tbody tr") if row.is_displayed()]
        self.assertTrue(rows)
        self.assertTrue(all("I2CWD" in row.text for row in rows))
        filter_box.clear()


    def test_the_programs_output_and_its_repeated_commands(self):
        # What the demo prints shows on the page too.
        self.assertEqual(200, action(self.sim, "B turn 1")[0])
        self.sim.wait_for_line(r"^Dial B: ")
        wait_page(lambda: "Dial B: " in BROWSER.find_element(By.ID, "program-output").text, "the demo's output")
        self.assertTrue(BROWSER.find_element(By.ID, "output-panel").is_displayed())
        # The daemon watch asks the same question four times a second: one row, counted.
        def watch_rows():
            return BROWSER.execute_script(
                "return [...document.querySelectorAll('#commands tbody tr')]"
                ".filter((row) => row.children[1].textContent === 'READ')"
                ".map((row) => [row.children[0].textContent, Number(row.dataset.count)])")
        wait_page(lambda: any(count >= 3 for _, count in watch_rows()), "a READ row counted three times")
        rows = watch_rows()
        self.assertLess(len(rows), sum(count for _, count in rows), rows)

    def test_the_display_card_gives_its_picture_and_is_what_show_prints(self):
        display = part("display")
        link = display.find_element(By.CSS_SELECTOR, '[data-verb="png"] a.picture')
        self.assertIn("/picture.png?part=display&token=", link.get_attribute("href"))
        self.assertEqual("display.png", link.get_attribute("download"))
        self.assertFalse(display.find_elements(By.CSS_SELECTOR, '[data-verb="png"] input'), "no file name to type")
        answer = BROWSER.execute_async_script(
            "const done = arguments[1]; fetch(arguments[0]).then((r) => r.arrayBuffer().then((b) =>"
            " done([r.status, r.headers.get('Content-Type'), [...new Uint8Array(b.slice(0, 4))]])))",
            link.get_attribute("href"))
        self.assertEqual([200, "image/png", [0x89, 0x50, 0x4E, 0x47]], answer)
        display.find_element(By.CSS_SELECTOR, '[data-verb="show"] button').click()
        wait_page(lambda: "the card shows display" in display.find_element(By.CSS_SELECTOR, ".result").text,
                  "show answered on the card")


class Outputs(unittest.TestCase):
    """An LED and a servo show what programs set."""

    def test_led_brightness_and_servo_angle(self):
        sim = Simulator(["--board", os.path.join(SOURCE, "tests", "web", "outputs.board")])
        try:
            BROWSER.get(sim.url)
            wait_page(lambda: part_attribute("lamp", "data-brightness") == "0", "the lamp off")
            env = dict(os.environ, PIGPIO_ADDR="127.0.0.1", PIGPIO_PORT=str(sim.daemon_port))
            # The LED example lights it for half a second; the page keeps what it showed.
            led = subprocess.run([os.path.join(BUILD, "examples", "led", "led")], env=env,
                                 capture_output=True, text=True, timeout=WAIT_S)
            self.assertEqual(0, led.returncode, led.stderr)
            wait_page(lambda: "100" in (part_attribute("lamp", "data-seen-brightness") or "").split("|"),
                      "the example's LED lit")
            subprocess.run(["pigs", "p", "18", "64"], env=env, check=True, timeout=WAIT_S)
            wait_page(lambda: part_attribute("lamp", "data-brightness") == "25", "the lamp at 25%")
            subprocess.run(["pigs", "s", "12", "1500"], env=env, check=True, timeout=WAIT_S)
            wait_page(lambda: part_attribute("arm", "data-angle") == "90", "the servo at 90 degrees")
            subprocess.run(["pigs", "s", "12", "2000"], env=env, check=True, timeout=WAIT_S)
            wait_page(lambda: part_attribute("arm", "data-angle") == "135", "the servo at 135 degrees")
            # The PWM line shows its function on the header.
            self.assertIn("PWM 64/255", BROWSER.find_element(By.ID, "header").text)
        finally:
            sim.stop()


class EveryPart(unittest.TestCase):
    def test_a_board_of_every_part_gets_a_control_for_each_verb(self):
        board = os.path.join(SOURCE, "tests", "web", "every_part.board")
        sim = Simulator(["--board", board], cwd=os.path.join(SOURCE, "tests", "web"))
        try:
            BROWSER.get(sim.url)
            wait_page(lambda: len(BROWSER.find_elements(By.CSS_SELECTOR, ".part")) == 15, "fifteen parts")
            listing = subprocess.run([os.path.join(BUILD, "sim", "pigpiod-sim"), "--parts"], capture_output=True,
                                     text=True, check=True).stdout
            for card in BROWSER.find_elements(By.CSS_SELECTOR, ".part"):
                kind = card.get_attribute("data-kind")
                row = next(line for line in listing.splitlines() if line.startswith("| `%s` |" % kind))
                verbs = re.findall(r"`([a-z-]+)[^`]*` \(", row.rstrip(" |").rsplit(" | ", 1)[1])
                shown = [v.get_attribute("data-verb") for v in card.find_elements(By.CSS_SELECTOR, ".verb[data-verb]")]
                self.assertEqual(verbs, shown, kind)
            # Every field's hint shows whole.
            cut = BROWSER.execute_script(
                "const g = document.createElement('canvas').getContext('2d');"
                "return [...document.querySelectorAll('.part input[type=text]')].filter((input) => {"
                "  const style = getComputedStyle(input); g.font = style.font;"
                "  const room = input.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);"
                "  return g.measureText(input.placeholder).width > room; }).map((input) => input.placeholder)")
            self.assertEqual([], cut)
            # A slider sets the range finder's distance; a value typed in sets a converter's channel.
            range_card = part("range")
            slider = range_card.find_element(By.CSS_SELECTOR, '[data-verb="distance"] input.slider')
            BROWSER.execute_script("arguments[0].value = 250; arguments[0].dispatchEvent(new Event('change'))", slider)
            wait_page(lambda: "250" in (part_attribute("range", "data-status") or ""), "the obstacle at 250 cm")
            adc = part("adc")
            adc.find_element(By.CSS_SELECTOR, '[data-verb="set"] input[data-arg="CHANNEL"]').send_keys("3")
            volts = adc.find_element(By.CSS_SELECTOR, '[data-verb="set"] input[data-arg="VOLTS"]')
            volts.send_keys("2.5")
            adc.find_element(By.CSS_SELECTOR, '[data-verb="set"] button').click()
            wait_page(lambda: "done: adc set 3 2.5" in adc.find_element(By.CSS_SELECTOR, ".result").text, "adc set")
            # A bad value is refused with the verb's own message.
            volts.clear()
            volts.send_keys("9")
            adc.find_element(By.CSS_SELECTOR, '[data-verb="set"] button').click()
            wait_page(lambda: "error" in adc.find_element(By.CSS_SELECTOR, ".result").get_attribute("class"),
                      "the converter's refusal")
            # Holding the button's contact presses it until let go.
            hold = part("go").find_element(By.CSS_SELECTOR, "button.hold")
            ActionChains(BROWSER).click_and_hold(hold).perform()
            wait_page(lambda: part_attribute("go", "data-status") == "pressed", "the button pressed")
            ActionChains(BROWSER).release(hold).perform()
            wait_page(lambda: part_attribute("go", "data-status") == "released", "the button released")
            # The logic view draws the dial's lines and saves them.
            part("knob").find_element(By.CSS_SELECTOR, '[data-verb="turn"] button.step-on').click()
            wait_page(lambda: BROWSER.execute_script("return (logic.changes[27] || []).length") >= 2,
                      "dial lines in the logic view")
            vcd = BROWSER.execute_script("return vcdText()")
            self.assertIn("$var wire 1", vcd)
            self.assertIn("gpio27", vcd)
            self.assertRegex(vcd, r"\n#\d+\n")
            env = dict(os.environ, PIGPIO_ADDR="127.0.0.1", PIGPIO_PORT=str(sim.daemon_port))
            subprocess.run(["pigs", "p", "18", "160", "s", "12", "1200"], env=env, check=True, timeout=WAIT_S)
            wait_page(lambda: part_attribute("arm", "data-angle") == "63", "the servo at 63 degrees")
            screenshot("web-every-part.png")
        finally:
            sim.stop()


class Safety(unittest.TestCase):
    def test_a_wrong_token_is_refused(self):
        sim = Simulator([])
        try:
            BROWSER.get(sim.base + "/?token=not-the-right-token")
            wait_page(lambda: "wrong token" in BROWSER.find_element(By.ID, "connection").text, "the refusal")
            self.assertEqual("refused", BROWSER.find_element(By.TAG_NAME, "body").get_attribute("data-connection"))
            status, text = action(sim, "A turn 1", token="not-the-right-token")
            self.assertEqual(403, status)
            self.assertIn("wrong token", text)
            self.assertEqual(403, request(sim, "/session.script")[0])
            # Host and Origin: other names and other sites' pages are refused.
            self.assertEqual(421, request(sim, "/", headers={"Host": "attacker.example:%s" % sim.base.rsplit(":", 1)[1]})[0])
            status, text = action(sim, "A turn 1")
            self.assertEqual(409, status, text)  # a right token, but no board description runs
            req_origin = {"X-Token": sim.token, "Origin": "http://attacker.example"}
            self.assertEqual(403, request(sim, "/action", "POST", b"A turn 1", req_origin)[0])
        finally:
            sim.stop()

    def test_the_page_survives_a_restart_of_the_simulator(self):
        token = "restart-token-0123456789"
        port = str(free_port())
        board = ["--board", os.path.join(SOURCE, "demo", "demo.board")]
        sim = Simulator(board, web=port, token=token)
        try:
            BROWSER.get(sim.url)
            wait_page(lambda: BROWSER.find_element(By.ID, "connection").text == "connected", "connected")
            wait_page(lambda: part_attribute("A", "data-name") == "A", "dial A")
            sim.stop()
            wait_page(lambda: "gone" in BROWSER.find_element(By.ID, "connection").text, "the board gone")
            sim = Simulator(board, web=port, token=token)
            wait_page(lambda: BROWSER.find_element(By.ID, "connection").text == "connected", "connected again")
            status, text = action(sim, "A click")
            self.assertEqual(200, status, text)
            part("A").find_element(By.CSS_SELECTOR, '[data-verb="click"] button').click()
            wait_page(lambda: "done: A click" in part("A").find_element(By.CSS_SELECTOR, ".result").text,
                      "an action after the restart")
        finally:
            sim.stop()


class BadInput(unittest.TestCase):
    """Bad requests get clear statuses; the board answers its clients all along."""

    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator(["--board", os.path.join(SOURCE, "demo", "demo.board")])

    @classmethod
    def tearDownClass(cls):
        cls.sim.stop()

    def raw(self, data):
        host, port = self.sim.base[len("http://"):].rsplit(":", 1)
        with socket.create_connection((host, int(port)), timeout=WAIT_S) as s:
            s.sendall(data)
            reply = b""
            try:
                while b"\r\n\r\n" not in reply:
                    chunk = s.recv(4096)
                    if not chunk:
                        break
                    reply += chunk
            except ConnectionResetError:
                pass
            return reply.decode(errors="replace")

    def test_bad_requests_get_clear_statuses(self):
        cases = [
            ("a body over 4096 bytes", lambda: action(self.sim, "A send " + "x" * 100000), 413, "too large"),
            ("an unknown part", lambda: action(self.sim, "nobody turn 1"), 404, "no part 'nobody'"),
            ("an unknown verb", lambda: action(self.sim, "A twist 1"), 400, "not 'twist'"),
            ("a bad argument", lambda: action(self.sim, "A turn many"), 400, "turn"),
            ("an unclosed quote", lambda: action(self.sim, 'A turn "1'), 400, "quote"),
            ("two actions at once", lambda: action(self.sim, "A click\nB click"), 400, "one action"),
            ("a script word", lambda: action(self.sim, "quit"), 404, "no part 'quit'"),
            ("an unknown path", lambda: request(self.sim, "/nothing"), 404, "nothing here"),
        ]
        for what, make, status, text in cases:
            with self.subTest(what):
                got_status, got_text = make()
                self.assertEqual(status, got_status, got_text)
                self.assertIn(text, got_text)
        for what, data in [("a malformed request line", b"HELLO\r\n\r\n"),
                           ("a header over 8 KiB", b"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + b"y" * 20000 + b"\r\n\r\n"),
                           ("binary noise", bytes(range(256)) * 4 + b"\r\n\r\n")]:
            with self.subTest(what):
                reply = self.raw(data)
                self.assertTrue(reply == "" or re.match(r"HTTP/1\.1 4\d\d", reply), reply[:200])
        self.assertEqual(16, daemon_round_trip(self.sim.daemon_port))
        self.assertEqual(200, action(self.sim, "A turn 1")[0])

    def test_two_hundred_open_pages(self):
        host, port = self.sim.base[len("http://"):].rsplit(":", 1)
        request_text = ("GET /events?token=%s HTTP/1.1\r\nHost: %s:%s\r\n\r\n" % (self.sim.token, host, port)).encode()
        pages = []
        try:
            for _ in range(200):
                s = socket.create_connection((host, int(port)), timeout=WAIT_S)
                s.sendall(request_text)
                pages.append(s)
            statuses = []
            for s in pages:
                head = b""
                while b"\r\n" not in head:
                    chunk = s.recv(256)
                    if not chunk:
                        break
                    head += chunk
                statuses.append(head.split(b"\r\n")[0].decode())
            served = sum(1 for status in statuses if " 200 " in status + " ")
            refused = sum(1 for status in statuses if " 503 " in status + " ")
            self.assertEqual(200, served + refused, statuses[:5])
            self.assertGreater(served, 0)
            self.assertGreater(refused, 0)
            # The board answers its clients and the parts act meanwhile.
            self.assertEqual(16, daemon_round_trip(self.sim.daemon_port))
        finally:
            for s in pages:
                s.close()
        # Once they are closed, a page opens again.
        wait_until_status = time.monotonic() + WAIT_S
        while time.monotonic() < wait_until_status:
            with socket.create_connection((host, int(port)), timeout=WAIT_S) as s:
                s.sendall(request_text)
                if b" 200 " in s.recv(256):
                    break
            time.sleep(0.1)
        else:
            self.fail("no page could open after the 200 closed")
        self.assertEqual(200, action(self.sim, "A turn 1")[0])


def start_browser():
    chromium = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        print("skipped: chromium and chromium-driver are not installed")
        sys.exit(77)
    profile = tempfile.mkdtemp(prefix="hibrix-web-chromium-")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--window-size=1400,1000"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium refuses to run as root with its sandbox
    return webdriver.Chrome(service=Service(driver), options=options), profile


if __name__ == "__main__":
    BUILD, SOURCE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    Simulator.build = BUILD
    BROWSER, profile_dir = start_browser()
    try:
        result = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2).result
    finally:
        BROWSER.quit()
        shutil.rmtree(profile_dir, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)
