// The texts the client library gives the daemon's error codes and its own,
// byte for byte, so that what the simulator shows reads as a client would.
#pragma once

#include <cstdint>

namespace pigd {
namespace wire {

// The client library's text for `code` ("GPIO not 0-31", ...), or "unknown
// error" for a number it does not know.
constexpr const char* error_text(int32_t code) {
  // Each return is a string literal, so the pointer stays valid for the whole run and is never
  // null, unlike command_name(), which gives nullptr for a number out of range. Callers may print
  // it unchecked.
  switch (code) {
    // Codes are negative because they share the signed result with counts and handles.
    // Session::send_answer() sends the bare header for a result of 0 or less, so a code arrives
    // without data. Read as an unsigned word, -1 would be 4294967295 and miss this case, so
    // convert to int32_t first.
    case -1: return "pigpio initialisation failed";
    case -2: return "GPIO not 0-31";
    // Differs from -2 only in the bound: GPIO 40 is outside the range -2 names but inside this
    // one, so the two codes can't stand in for each other.
    case -3: return "GPIO not 0-53";
    case -4: return "mode not 0-7";
    case -5: return "level not 0-1";
    case -6: return "pud not 0-2";
    case -7: return "pulsewidth not 0 or 500-2500";
    case -8: return "dutycycle not 0-range (default 255)";
    case -9: return "timer not 0-9";
    case -10: return "ms not 10-60000";
    case -11: return "timetype not 0-1";
    case -12: return "seconds < 0";
    case -13: return "micros not 0-999999";
    case -14: return "gpioSetTimerFunc failed";
    case -15: return "timeout not 0-60000";
    // The same text serves -18 as well, so a text can't be turned back into its code; keep the
    // number where the two must be told apart.
    case -16: return "DEPRECATED";
    case -17: return "clock peripheral not 0-1";
    case -18: return "DEPRECATED";
    case -19: return "clock micros not 1, 2, 4, 5, 8, or 10";
    case -20: return "buf millis not 100-10000";
    // This limits the range itself, while -8 is about a dutycycle measured against that range. The
    // 255 in the text of -8 is just the default, as the text is fixed and can't show the range in
    // force.
    case -21: return "dutycycle range not 25-40000";
    case -22: return "signum not 0-63";
    case -23: return "can't open pathname";
    case -24: return "no handle available";
    case -25: return "unknown handle";
    case -26: return "ifFlags > 4";
    case -27: return "DMA channel not 0-14";
    case -28: return "socket port not 1024-30000";
    case -29: return "unknown fifo command";
    case -30: return "DMA secondary channel not 0-14";
    case -31: return "function called before gpioInitialise";
    case -32: return "function called after gpioInitialise";
    case -33: return "waveform mode not 0-1";
    case -34: return "bad parameter in gpioCfgInternals call";
    // Baud limits come in three texts: this one with separate RX and TX limits, -112 for I2C and
    // -141 for SPI. The capital K here and the small k there are part of the bytes to keep.
    case -35: return "baud rate not 50-250K(RX)/50-1M(TX)";
    case -36: return "waveform has too many pulses";
    case -37: return "waveform has too many chars";
    case -38: return "no bit bang serial read in progress on GPIO";
    case -39: return "bad (null) serial structure parameter";
    case -40: return "bad (null) serial buf parameter";
    case -41: return "no permission to update GPIO";
    case -42: return "no permission to update one or more GPIO";
    // The order here is WVSC, WVSM, WVSP, but the command numbers run WVSM 34, WVSP 35, WVSC 36,
    // so a code can't be worked out from the command number by an offset.
    case -43: return "bad WVSC subcommand";
    case -44: return "bad WVSM subcommand";
    case -45: return "bad WVSP subcommand";
    case -46: return "trigger pulse length not 1-100";
    case -47: return "invalid script";
    case -48: return "unknown script id";
    case -49: return "add serial data offset > 30 minute";
    case -50: return "GPIO already in use";
    case -51: return "must read at least a byte at a time";
    // Ids 0-9 make ten parameters, which agrees with the "> 10" of -61: ten are accepted by that
    // wording, and the last has id 9.
    case -52: return "script parameter id not 0-9";
    case -53: return "script has duplicate tag";
    case -54: return "script has too many tags";
    case -55: return "illegal script command";
    // Matches the script words' register operand, where a plain number below 150 means vN: v149 is
    // the last variable.
    case -56: return "script variable id not 0-149";
    case -57: return "no more room for scripts";
    case -58: return "can't allocate temporary memory";
    case -59: return "socket read failed";
    case -60: return "socket write failed";
    case -61: return "too many script parameters (> 10)";
    case -62: return "script initialising";
    case -63: return "script has unresolved tag";
    case -64: return "bad MICS delay (too large)";
    case -65: return "bad MILS delay (too large)";
    case -66: return "non existent wave id";
    case -67: return "No more CBs for waveform";
    case -68: return "No more OOL for waveform";
    case -69: return "attempt to create an empty waveform";
    case -70: return "no more waveform ids";
    case -71: return "can't open I2C device";
    case -72: return "can't open serial device";
    case -73: return "can't open SPI device";
    case -74: return "bad I2C bus";
    case -75: return "bad I2C address";
    case -76: return "bad SPI channel";
    case -77: return "bad i2c/spi/ser open flags";
    case -78: return "bad SPI speed";
    case -79: return "bad serial device name";
    case -80: return "bad serial baud rate";
    case -81: return "bad i2c/spi/ser parameter";
    case -82: return "I2C write failed";
    case -83: return "I2C read failed";
    case -84: return "bad SPI count";
    case -85: return "ser write failed";
    case -86: return "ser read failed";
    case -87: return "ser read no data available";
    case -88: return "unknown command";
    case -89: return "spi xfer/read/write failed";
    // NULL is in capitals here but in small letters in -39 and -40; a comparison with the client's
    // text depends on that.
    case -90: return "bad (NULL) pointer";
    case -91: return "no auxiliary SPI on Pi A or B";
    case -92: return "GPIO is not in use for PWM";
    case -93: return "GPIO is not in use for servo pulses";
    case -94: return "GPIO has no hardware clock";
    case -95: return "GPIO has no hardware PWM";
    case -96: return "invalid hardware PWM frequency";
    case -97: return "hardware PWM dutycycle not 0-1M";
    case -98: return "invalid hardware clock frequency";
    case -99: return "need password to use hardware clock 1";
    case -100: return "illegal, PWM in use for main clock";
    case -101: return "serial data bits not 1-32";
    // Counted in half bits: 2 stands for one stop bit, 3 for one and a half, and 8 for four.
    case -102: return "serial (half) stop bits not 2-8";
    // Session::feed() doesn't answer with this when an extension exceeds kMaxExtension: it returns
    // false without a reply, and the server then shuts the connection down.
    case -103: return "socket/pipe message too big";
    case -104: return "bad memory allocation mode";
    case -105: return "too many I2C transaction segments";
    case -106: return "an I2C transaction segment failed";
    case -107: return "SMBus command not supported by driver";
    case -108: return "no bit bang I2C in progress on GPIO";
    case -109: return "bad I2C write length";
    case -110: return "bad I2C read length";
    case -111: return "bad I2C command";
    case -112: return "bad I2C baud rate, not 50-500k";
    // The chain texts run from here to -119, with one more at -124, so a test for chain errors by
    // range has to include that one separately.
    case -113: return "bad chain loop count";
    case -114: return "empty chain loop";
    case -115: return "too many chain counters";
    case -116: return "bad chain command";
    case -117: return "bad chain delay micros";
    case -118: return "chain counters nested too deeply";
    case -119: return "chain is too long";
    case -120: return "deprecated function removed";
    case -121: return "bit bang serial invert not 0 or 1";
    case -122: return "bad ISR edge, not 1, 1, or 2";
    case -123: return "bad ISR initialisation";
    case -124: return "loop forever must be last chain command";
    case -125: return "bad filter parameter";
    case -126: return "bad pad number";
    case -127: return "bad pad drive strength";
    case -128: return "file open failed";
    case -129: return "bad file mode";
    case -130: return "bad file flag";
    case -131: return "bad file read";
    case -132: return "bad file write";
    case -133: return "file not open for read";
    case -134: return "file not open for write";
    case -135: return "bad file seek";
    case -136: return "no files match pattern";
    case -137: return "no permission to access file";
    case -138: return "file is a directory";
    case -139: return "bad shell return status";
    case -140: return "bad script name";
    case -141: return "bad SPI baud rate, not 50-500k";
    case -142: return "no bit bang SPI in progress on GPIO";
    case -143: return "bad event id";
    case -144: return "command interrupted, Python";
    case -145: return "not available on BCM2711";
    // The exact opposite of -145; exchanging the two numbers would still compile and tell the user
    // the reverse.
    case -146: return "only available on BCM2711";
    // The numbering jumps from -146 to -2000, where the texts turn to the client's own side:
    // connecting, sending, callbacks. Anything between, such as -147, reaches the default.
    case -2000: return "failed to send to pigpiod";
    case -2001: return "failed to receive from pigpiod";
    case -2002: return "failed to find address of pigpiod";
    case -2003: return "failed to connect to pigpiod";
    case -2004: return "failed to create socket";
    case -2005: return "failed to open notification in band";
    case -2006: return "identical callback exists";
    case -2007: return "failed to malloc";
    case -2008: return "bad callback parameter";
    case -2009: return "failed to create notification thread";
    case -2010: return "callback not found";
    case -2011: return "not connected to Pi";
    case -2012: return "too many connected Pis";
    // Zero and positive results land here too, so error_text(0) gives "unknown error" for a
    // command that succeeded. Test for a negative result before asking for its text.
    default: return "unknown error";
  }
}

}  // namespace wire
}  // namespace pigd
