"""The device library's MCP3008 through its pigpio pin factory reads the
voltage that gpiozero_mcp3008.script sets on the simulated converter, and so
does its software SPI on the same lines.

Exit status 77 (skipped) where the device library is not installed."""
import os
import sys
import time

os.environ.setdefault("GPIOZERO_PIN_FACTORY", "pigpio")
try:
    from gpiozero import MCP3008
    import pigpio  # noqa: F401  (the pin factory needs the Python client)
except ImportError as missing:
    print("skipped: python3-gpiozero or python3-pigpio is not installed:", missing)
    sys.exit(77)

adc = MCP3008(channel=3)
print("ready", flush=True)
raw = None
deadline = time.time() + 10
while time.time() < deadline:
    raw = adc.raw_value
    # 1.65 V of 3.3 is code 512.
    if raw == 512:
        print("MCP3008 channel 3 reads code 512", flush=True)
        break
    time.sleep(0.01)
else:
    print("MCP3008 channel 3 never read code 512 (last %r)" % raw)
    sys.exit(1)

# The library's software SPI (the daemon's bit-bang SPI) on the same lines
# reaches the same chip: single-ended channel 3, code 512.
from gpiozero.pins.pigpio import PiGPIOSoftwareSPI  # noqa: E402

factory = adc.pin_factory
adc.close()
soft = PiGPIOSoftwareSPI(11, 10, 9, 8, pin_factory=factory)
answer = list(soft.transfer([0x01, 0xB0, 0x00]))
soft.close()
if answer != [0, 2, 0]:
    print("software SPI read %r, not [0, 2, 0]" % answer)
    sys.exit(1)
print("software SPI reads code 512", flush=True)
sys.exit(0)
