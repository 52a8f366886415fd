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
PROC, PROCD, PROCR, PROCS, PROCP, PARSE, PROCU = 38, 39, 40, 41, 45, 48, 117
I2CRD, I2CWQ, I2CRS, I2CWS, I2CRB, I2CWB, I2CRW, I2CWW = 56, 58, 59, 60, 61, 62, 63, 64
I2CRK, I2CWK, I2CRI, I2CWI, I2CPC, I2CPK = 65, 66, 67, 68, 69, 70
BI2CC, BI2CO, BI2CZ, I2CZ = 89, 90, 91, 92
SPIO, SPIC, SPIR, SPIW, SPIX, BSPIC, BSPIO, BSPIX = 71, 72, 73, 74, 75, 111, 112, 113
SERO, SERC, SERRB, SERWB, SERR, SERW, SERDA, BSCX = 76, 77, 78, 79, 80, 81, 82, 114
PWM, PRS, PFS, SERVO, PRG, PFG, PRRG, GDC, GPW = 5, 6, 7, 8, 22, 23, 24, 83, 84
NO, HELP, MICS, MILS, CF1, CF2, CGI, CSI = 18, 25, 46, 47, 87, 88, 95, 96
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
    def params(*values):
        return b"".join(u32(v & 0xFFFFFFFF) for v in values)

    scripts = b"".join([
        cmd(PROC, ext=b"tag 999 w 22 1 w 22 0 dcr p0 jp 999"), cmd(PROCR, 0, 0, params(20)),
        cmd(PROC, ext=b"ld v3 p1 lda 6 mlt -7 div 0 mod 0 rla 40 rra 3 push v3 call 1 halt tag 1 pop p2 ret"),
        cmd(PROCR, 1, 0, params(1, 2, 3)), cmd(PROCP, 1),
        cmd(PROC, ext=b"tag 0 wait 0x10 sta p0 evtwt 3 mils 1 mics 10 trig 4 10 1 ldab 0 stab 9 jmp 0"),
        cmd(PROCR, 2), cmd(MODES, 4, 1), cmd(WRITE, 4, 1), cmd(PROCU, 2, 0, params(5, 6)), cmd(PROCS, 2),
        cmd(PROC, ext=b"nop"), cmd(PROCR, 3), cmd(PROCD, 3),
        cmd(PROC, ext=b"tag 1 tag 1 foo jmp 7 v150 p10"), cmd(PROC, ext=b"m 4 w pud 4 u x v1 p2 xa 149 sys a"),
        cmd(PROCR, 40), cmd(PROCR, 0, 0, params(*range(11))), cmd(PROCP, 31), cmd(PROCD, 0),
        cmd(PARSE, ext=b"w 4 1"), cmd(PROC, ext=b"lda 1\x00garbage"),
    ])
    # Handle 0 the accelerometer, 1 the EEPROM, 2 the register device, 3 nobody.
    smbus = b"".join([
        cmd(I2CO, 1, 0x53, u32(0)), cmd(I2CO, 1, 0x50, u32(0)), cmd(I2CO, 1, 0x48, u32(0)),
        cmd(I2CO, 1, 0x10, u32(0)),
        cmd(I2CRB, 0, 0x00), cmd(I2CWB, 0, 0x2D, u32(0x08)), cmd(I2CWB, 0, 0x31, u32(0x0B)),
        cmd(I2CRI, 0, 0x32, u32(6)), cmd(I2CRW, 0, 0x32), cmd(I2CWQ, 0, 1), cmd(I2CWS, 0, 0x30),
        cmd(I2CRS, 0), cmd(I2CRD, 0, 64), cmd(I2CRD, 0, 70000),
        cmd(I2CWD, 1, 0, b"\x00\x1e\x01\x02\x03\x04"), cmd(I2CWQ, 1, 0), cmd(I2CWD, 1, 0, b"\x00\x1e"),
        cmd(I2CRD, 1, 4), cmd(I2CWW, 2, 0x01, u32(0xBEEF)), cmd(I2CPC, 2, 0x01, u32(0x0102)),
        cmd(I2CRK, 2, 0x02), cmd(I2CWK, 2, 0x02, b"\x05\x06"), cmd(I2CWI, 2, 0x01, b"\x07\x08"),
        cmd(I2CPK, 2, 0x02, b"\x01"), cmd(I2CRK, 3, 0x02), cmd(I2CRB, 3, 0), cmd(I2CWB, 9, 0, u32(1)),
        cmd(I2CWB, 0, 256, u32(1)), cmd(I2CWK, 2, 0, b"\x00" * 33), cmd(I2CRI, 2, 0, u32(33)),
    ])
    zip_program = bytes([4, 0x53, 7, 1, 0x00, 6, 3, 1, 7, 2, 0, 0x50, 0x00, 2, 3, 4, 0x50, 6, 8, 0])
    zips = b"".join([
        cmd(I2CO, 1, 0x53, u32(0)), cmd(I2CZ, 0, 0, zip_program), cmd(I2CZ, 0, 0, bytes([1, 6, 0xFF, 0x7F, 0])),
        cmd(I2CZ, 0, 0, bytes([7, 1, 0])), cmd(I2CZ, 0, 0, bytes([4, 0x11, 6, 1, 0])), cmd(I2CZ, 0),
        cmd(I2CZ, 0, 0, bytes([9])),
    ])
    bit_bang = b"".join([
        cmd(BI2CO, 5, 6, u32(100000)), cmd(BI2CO, 5, 7, u32(100000)), cmd(BI2CO, 8, 9, u32(10)),
        cmd(BI2CZ, 5, 0, bytes([4, 0x53, 2, 7, 1, 0x00, 2, 6, 6, 3, 0])),
        cmd(BI2CZ, 5, 0, bytes([4, 0x50, 2, 7, 3, 0x00, 0x10, 0xAA, 3, 2, 1, 6, 0x00, 0x80, 3])),
        cmd(BI2CZ, 5, 0, bytes([6, 1, 2, 6, 0])), cmd(BI2CZ, 6, 0, bytes([0])), cmd(BI2CC, 5), cmd(BI2CC, 5),
    ])
    spi = b"".join([
        cmd(SPIO, 0, 1000000, u32(0)), cmd(SPIX, 0, 0, bytes([1, 0x90, 0])), cmd(SPIR, 0, 3),
        cmd(SPIW, 0, 0, b"\x01\x80\x00"), cmd(SPIO, 1, 500000, u32(3)), cmd(SPIX, 1, 0, bytes([1, 0xE0, 0])),
        cmd(SPIO, 2, 500000, u32(0x100 | (12 << 16))), cmd(SPIX, 2, 0, b"\x12\x34\x56\x78"),
        cmd(SPIO, 0, 500000, u32(0x200 | (1 << 10))), cmd(SPIX, 3, 0, b"\x01\x80\x00"),
        cmd(SPIO, 2, 500000, u32(0)), cmd(SPIO, 0, 31999, u32(0)), cmd(SPIO, 0, 500000, u32(0x400001)),
        cmd(SPIC, 0), cmd(SPIC, 1), cmd(SPIC, 2), cmd(SPIC, 3), cmd(SPIC, 0), cmd(SPIX, 0, 0, b"\x00"),
        cmd(BSPIO, 5, 0, u32(6) + u32(12) + u32(13) + u32(100000) + u32(0)), cmd(BSPIX, 5, 0, b"\xa5\x5a"),
        cmd(BSPIO, 16, 0, u32(6) + u32(12) + u32(13) + u32(250000) + u32(3)), cmd(BSPIX, 16, 0, b"\x81"),
        cmd(BSPIO, 5, 0, u32(6) + u32(12) + u32(13) + u32(49) + u32(0)), cmd(BSPIX, 5), cmd(BSPIC, 5),
        cmd(BSPIC, 16), cmd(BSPIC, 5),
    ])
    serial = b"".join([
        cmd(SERO, 115200, 0, b"/dev/ttyS0"), cmd(SERW, 0, 0, b"hello"), cmd(SERWB, 0, 0x41), cmd(SERDA, 0),
        cmd(SERR, 0, 10), cmd(SERRB, 0), cmd(SERWB, 0, 256), cmd(SERR, 0, 0), cmd(SERW, 0),
        cmd(SERO, 9601, 0, b"/dev/ttyS0"), cmd(SERO, 9600, 0, b"/dev/null"), cmd(SERO, 9600, 1, b"/dev/ttyS0"),
        cmd(SERO, 9600, 0, b"/dev/ttyUSB0"), cmd(SERC, 0), cmd(SERC, 0),
        cmd(BSCX, (0x13 << 16) | 0x305, 0, b"abcdefghijklmnopqrstu"), cmd(BSCX, 0x387, 0, b"x"),
        cmd(BSCX, 0x303, 0, b"spi"), cmd(BSCX, 0),
    ])
    pwm = b"".join([
        cmd(NOIB), cmd(NB, 0, (1 << 17) | (1 << 18) | (1 << 23) | (1 << 12)),
        cmd(PFS, 17, 8000), cmd(PRS, 17, 25), cmd(PWM, 17, 12), cmd(PWM, 17, 26), cmd(GDC, 17),
        cmd(PRG, 17), cmd(PFG, 17), cmd(PRRG, 17), cmd(PRS, 17, 24), cmd(PFS, 40, 100),
        cmd(SERVO, 23, 1500), cmd(GPW, 23), cmd(SERVO, 23, 499), cmd(SERVO, 23, 0), cmd(GPW, 17),
        cmd(HP, 18, 2000, u32(300000)), cmd(HP, 12, 1000000, u32(500000)), cmd(HC, 4, 10000),
        cmd(HC, 0x5A000005, 5000), cmd(PFG, 18), cmd(GDC, 4), cmd(MODES, 17, 0), cmd(WRITE, 23, 1),
        cmd(HP, 18, 0, u32(0)), cmd(PWM, 17, 255), cmd(FG, 17, 100), cmd(WDOG, 17, 5),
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
        "pwm-servo-hardware": b"\x3f" + pwm,
        "spi": b"\x00" + spi,
        "serial-and-bsc": b"\x03" + serial,
        "i2c-smbus": b"\x00" + smbus,
        "i2c-zip": b"\x03" + zips,
        "i2c-bit-bang": b"\x09" + bit_bang,
        "commands": b"\x00" + plain,
        "scripts": b"\x03" + scripts,
        "daemon-and-permissions": b"\x00" + daemon,
        "events": b"\x03" + events,
        "files-and-shell": b"\x02" + files,
        "commands-bytewise": b"\x01" + plain,
        "notify": b"\x07" + notify,
        "i2c-display": b"\x05" + i2c,
        "timed-and-hardware": b"\x3f" + timed,
        "extension-too-long": b"\x00" + cmd(PIGPV) + struct.pack("<4I", I2CWD, 0, 0, 65536) + b"\xaa" * 8,
        "truncated-extension": b"\x11" + cmd(BR1) + struct.pack("<4I", I2CWD, 0, 0, 100) + b"\x55" * 50,
        # NC while reports are still queued; a long extension arriving slowly.
        "nc-with-reports-queued": b"\x03" + cmd(NOIB) + cmd(NB, 0, 1 << 24) + cmd(MODES, 24, 1)
        + b"".join(cmd(WRITE, 24, i & 1) for i in range(16)) + cmd(NC, 0) + cmd(WRITE, 24, 1) + cmd(NC, 0),
        "long-extension-in-pieces": b"\x13" + struct.pack("<4I", I2CWD, 0, 0, 65000) + b"\x5a" * 300,
        # Found by fuzzing: the board taken apart just after a trigger pulse
        # began, while the pulse's end (waking the range finder) was running.
        "regression-teardown-during-trigger": b"\x3f" + cmd(MODES, 23, 1) + cmd(TRIG, 23, 10, u32(1)),
    }


# ---- fuzz_session: waves and bit-bang serial read --------------------------

WVCLR, WVAG, WVAS, WVGO, WVBSY, WVHLT, WVSM, WVSP, WVSC = 27, 28, 29, 30, 32, 33, 34, 35, 36
SLRO, SLR, SLRC, WVCRE, WVDEL, WVTX, WVTXR, WVNEW = 42, 43, 44, 49, 50, 51, 52, 53
WVCHA, SLRI, WVTXM, WVTAT, WVCAP = 93, 94, 100, 101, 118


def pulses(*triples):
    return b"".join(struct.pack("<3I", on, off, delay) for on, off, delay in triples)


def wave_seeds():
    a, b = 1 << 16, 1 << 17
    waves = b"".join([
        cmd(MODES, 16, 1), cmd(MODES, 17, 1), cmd(WVCLR),
        cmd(WVAG, 0, 0, pulses((a, 0, 20), (b, a, 30), (0, b, 10))), cmd(WVCRE),
        cmd(WVAG, 0, 0, pulses((0, 0, 5), (a | b, b, 7))), cmd(WVAG, 0, 0, b"" * 13),
        cmd(WVCAP, 30), cmd(WVCAP, 20, 20, u32(5)), cmd(WVCAP, 101),
        cmd(WVTX, 0), cmd(WVBSY), cmd(WVTAT), cmd(WVTXM, 1, 2), cmd(WVTXR, 0), cmd(WVTXM, 0, 3),
        cmd(WVSM, 0), cmd(WVSP, 1), cmd(WVSC, 2), cmd(WVSM, 3), cmd(WVGO),
        cmd(WVDEL, 1), cmd(WVDEL, 1), cmd(WVHLT), cmd(WVNEW), cmd(WVCRE),
    ])
    chains = b"".join([
        cmd(WVAG, 0, 0, pulses((a, 0, 3), (0, a, 3))), cmd(WVCRE),
        cmd(WVCHA, 0, 0, bytes([0, 255, 0, 0, 255, 1, 3, 0, 255, 2, 10, 0, 255, 0, 255, 2, 1, 0, 255, 1, 0, 0])),
        cmd(WVCHA, 0, 0, bytes([255, 0, 0, 255, 3])), cmd(WVTXM, 0, 2), cmd(WVTAT),
        cmd(WVCHA, 0, 0, bytes([255, 0, 255, 0, 0, 255, 3, 0])), cmd(WVCHA, 0, 0, bytes([255])),
        cmd(WVCHA), cmd(WVBSY), cmd(WVCLR), cmd(WVTAT),
    ])
    serial = b"".join([
        cmd(MODES, 20, 1), cmd(WRITE, 20, 1), cmd(SLRO, 20, 115200, u32(8)), cmd(SLRI, 20, 0),
        cmd(WVAS, 20, 115200, u32(8) + u32(2) + u32(0) + b"Hi\x00\xff"),
        cmd(WVAS, 20, 115200, u32(12) + u32(3) + u32(100) + b"\x34\x12\x01"), cmd(WVCRE), cmd(WVTX, 0),
        cmd(SLR, 20, 100), cmd(SLR, 20, 0), cmd(SLRO, 20, 9600, u32(8)), cmd(SLRI, 20, 2),
        cmd(SLRC, 20), cmd(SLRC, 20), cmd(SLRO, 40, 9600, u32(8)), cmd(WVAS, 20, 10, u32(8)),
    ])
    return {"waves": b"\x3f" + waves, "wave-chains": b"\x21" + chains, "serial-read": b"\x3f" + serial}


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
    write("fuzz_session", {**session_seeds(), **wave_seeds()})
    write("fuzz_lcd", lcd_seeds())
