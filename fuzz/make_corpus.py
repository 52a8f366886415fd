#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpora into fuzz/corpus/<target>/.

The seeds are a handful of well-formed inputs the fuzzer starts from: whole
command streams as the daemon's client library sends them, and the display's
wake-up and a line of text as the library's display class sends it. Inputs
that once crashed a target are kept among them as regression-* seeds.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- fuzz_session: byte 0 picks the cuts, the rest is the client's stream --

MODES, MODEG, PUD, READ, WRITE, WDOG, BR1, BR2, BC1, BS1 = 0, 1, 2, 3, 4, 9, 10, 11, 12, 14
TICK, HWVER, NB, NP, NC, PIGPV, TRIG = 16, 17, 19, 20, 21, 26, 37
I2CO, I2CC, I2CWD, HC, HP, FG, FN, NOIB = 54, 55, 57, 85, 86, 97, 98, 99
NO, HELP, MICS, MILS, PARSE, CF1, CF2, CGI, CSI = 18, 25, 46, 47, 48, 87, 88, 95, 96
PADS, PADG, FO, FC, FR, FW, FS, FL, SHELL, EVM, EVT = 102, 103, 104, 105, 106, 107, 108, 109, 110, 115, 116


def cmd(c, p1=0, p2=0, ext=b""):
    return struct.pack("<4I", c, p1, p2, len(ext)) + ext


def u32(v):
    return struct.pack("<I", v)


def lcd_bytes(code, rs=False, backlight=True):
    """The four expander bytes of one instruction or character (RS 0, E 2, BL 3, D4 4)."""
    extra = (1 if rs else 0) | (8 if backlight else 0)
    high, low = (code & 0xF0) | extra, ((code << 4) & 0xF0) | extra
    return bytes([high | 4, high, low | 4, low])


LCD_INIT = [0x33, 0x32, 0x06, 0x0C, 0x28, 0x01, 0x80]


def session_seeds():
    plain = b"".join([
        cmd(PIGPV), cmd(HWVER), cmd(TICK), cmd(BR1), cmd(BR2),
        cmd(MODES, 4, 1), cmd(WRITE, 4, 1), cmd(READ, 4), cmd(MODEG, 4),
        cmd(PUD, 17, 2), cmd(READ, 17), cmd(BS1, 1 << 5), cmd(BC1, 1 << 5),
        cmd(MODES, 60, 1), cmd(PUD, 3, 7), cmd(WRITE, 4, 2), cmd(12345),
    ])
    notify = b"".join([
        cmd(NOIB), cmd(BR1), cmd(NB, 0, (1 << 17) | (1 << 27) | (1 << 22) | (1 << 24)),
        cmd(FG, 27, 500), cmd(FN, 22, 1000, u32(5000)), cmd(WDOG, 17, 20),
        cmd(MODES, 24, 1), cmd(WRITE, 24, 1), cmd(WRITE, 24, 0),
        cmd(NP, 0), cmd(NB, 0, 1 << 24), cmd(NC, 0), cmd(NC, 0),
    ])
    i2c = cmd(I2CO, 1, 0x27, u32(0))
    for code in LCD_INIT:
        i2c += cmd(I2CWD, 0, 0, lcd_bytes(code))
    for ch in b"Hi!":
        i2c += cmd(I2CWD, 0, 0, lcd_bytes(ch, rs=True))
    i2c += cmd(I2CO, 1, 0x30, u32(0)) + cmd(I2CWD, 1, 0, b"\x01") + cmd(I2CC, 1)
    i2c += cmd(I2CO, 2, 0x27, u32(0)) + cmd(I2CO, 1, 0x80, u32(0)) + cmd(I2CWD, 0) + cmd(I2CC, 0) + cmd(I2CC, 0)
    timed = b"".join([
        cmd(MODES, 23, 1), cmd(TRIG, 23, 10, u32(1)), cmd(TRIG, 23, 0, u32(1)), cmd(TRIG, 40, 10, u32(1)),
        cmd(HC, 4, 5000), cmd(HC, 5, 100), cmd(HC, 7, 5000), cmd(HP, 18, 1000, u32(500000)),
        cmd(HP, 18, 1000, u32(2000000)), cmd(WDOG, 40, 10), cmd(WDOG, 3, 70000), cmd(FG, 5, 300001),
    ])
    daemon = b"".join([
        cmd(HELP), cmd(PARSE, 0, 0, b"tag 1"), cmd(MICS, 50), cmd(MILS, 2), cmd(MICS, 1000001), cmd(MILS, 60001),
        cmd(CGI), cmd(CSI, 0xF0), cmd(CGI), cmd(PADS, 0, 5), cmd(PADG, 0), cmd(PADS, 3, 5), cmd(PADS, 1, 17),
        cmd(CF1, 3, 4, b"\x09\x01"), cmd(CF2, 0, 2, b"abc"), cmd(CF2, 0, 0, b"abc"),
        cmd(MODES, 0, 1), cmd(WRITE, 30, 1), cmd(PUD, 53, 2), cmd(BS1, 0xFFFFFFFF), cmd(13, 0x3FFFFF),
        cmd(TRIG, 31, 0, u32(1)), cmd(HC, 0x5A000004, 5000),
    ])
    events = b"".join([
        cmd(NOIB), cmd(EVM, 0, 0xFFFFFFFF), cmd(EVT, 3), cmd(EVT, 3), cmd(EVT, 31), cmd(EVT, 32),
        cmd(EVM, 32, 1), cmd(EVM, 5, 1), cmd(NB, 0, 1 << 4), cmd(NP, 0), cmd(EVT, 0), cmd(NO), cmd(NC, 0),
    ])
    files = b"".join([
        cmd(FO, 1, 0, b"/data/x.txt"), cmd(FO, 0, 0, b"/data/x.txt"), cmd(FO, 3, 0, b"/data/../x.txt"),
        cmd(FR, 0, 10), cmd(FW, 0, 0, b"abc"), cmd(FS, 0, 5, u32(3)), cmd(FC, 16),
        cmd(FL, 60000, 0, b"/data/*.txt"), cmd(FL, 0, 0, b"/"),
        cmd(SHELL, 4, 0, b"scr1\x00arg"), cmd(SHELL, 3, 0, b"../\x00"), cmd(SHELL, 99, 0, b"ab"),
    ])
    return {
        "commands": b"\x00" + plain,
        "daemon-and-permissions": b"\x00" + daemon,
        "events": b"\x03" + events,
        "files-and-shell": b"\x02" + files,
        "commands-bytewise": b"\x01" + plain,
        "notify": b"\x07" + notify,
        "i2c-display": b"\x05" + i2c,
        "timed-and-hardware": b"\x3f" + timed,
        "extension-too-long": b"\x00" + cmd(PIGPV) + struct.pack("<4I", I2CWD, 0, 0, 65536) + b"\xaa" * 8,
        "truncated-extension": b"\x11" + cmd(BR1) + struct.pack("<4I", I2CWD, 0, 0, 100) + b"\x55" * 50,
        # Found by fuzzing: the board taken apart just after a trigger pulse
        # began, while the pulse's end (waking the range finder) was running.
        "regression-teardown-during-trigger": b"\x3f" + cmd(MODES, 23, 1) + cmd(TRIG, 23, 10, u32(1)),
    }


# ---- fuzz_lcd: byte 0 is the set-up (0xC0: draw the picture), then records --

PAUSE = {0: 0, 10: 1, 40: 2, 100: 3, 200: 4, 1600: 5, 4200: 6, 41000: 7}


def record(data, pause_us=0):
    return bytes([PAUSE[pause_us] << 5 | len(data)]) + data


def draw():
    return bytes([0])


def lcd_seeds():
    init = record(lcd_bytes(0x33), 41000) + record(lcd_bytes(0x32), 4200) + record(lcd_bytes(0x06), 200)
    for previous, code in zip(LCD_INIT[2:], LCD_INIT[3:]):
        init += record(lcd_bytes(code), 1600 if previous == 0x01 else 40)
    text = b"".join(record(lcd_bytes(ch, rs=True), 40) for ch in b"libHibrix")
    rows = record(lcd_bytes(0xC0), 40) + b"".join(record(lcd_bytes(ch, rs=True), 40) for ch in b"row 2")
    glyph = record(lcd_bytes(0x40), 40) + b"".join(record(lcd_bytes(v, rs=True), 40) for v in [0x1F, 0x11] * 4)
    glyph += record(lcd_bytes(0x80), 40) + record(lcd_bytes(0x00, rs=True), 40)
    cursor = record(lcd_bytes(0x0F), 40) + record(lcd_bytes(0x18), 40) + record(lcd_bytes(0x07), 40)
    return {
        "init-and-text-16x2": b"\xe0" + init + text + rows + draw(),
        "init-20x4": b"\xe1" + init + record(lcd_bytes(0x94), 40) + text + record(lcd_bytes(0xD4), 40) + text,
        "init-untimed-bus": b"\x00" + init + text,
        "too-fast-after-power-on": b"\x20" + record(lcd_bytes(0x33)) + record(lcd_bytes(0x32)) + text + draw(),
        "glyph-cursor-shift": b"\xe0" + init + glyph + cursor + draw() + record(b"", 41000) + draw(),
        "other-wiring": b"\x28" + record(bytes([0xC3, 0x83, 0xC3, 0x83]), 41000) + draw(),
    }


def write(target, seeds):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("fuzz_session", session_seeds())
    write("fuzz_lcd", lcd_seeds())
