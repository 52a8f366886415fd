// The daemon's socket commands: every command number it knows, whether the
// simulator serves it yet or not, and the framing of a request and its answer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pigd {
namespace wire {

// A request is four little-endian u32 words (cmd, p1, p2, p3) and p3 bytes of
// extension; the answer repeats cmd, p1 and p2 and puts the result in the
// fourth word.
constexpr size_t kHeaderBytes = 16;
// Extensions of this many bytes or more make the daemon drop the connection.
constexpr uint32_t kMaxExtension = 65535;

enum Command : uint32_t {
  kModes = 0, kModeg = 1, kPud = 2, kRead = 3, kWrite = 4,
  kPwm = 5, kPrs = 6, kPfs = 7, kServo = 8, kWdog = 9,
  kBr1 = 10, kBr2 = 11, kBc1 = 12, kBc2 = 13, kBs1 = 14, kBs2 = 15,
  kTick = 16, kHwver = 17,
  kNo = 18, kNb = 19, kNp = 20, kNc = 21,
  kPrg = 22, kPfg = 23, kPrrg = 24, kHelp = 25, kPigpv = 26,
  kWvclr = 27, kWvag = 28, kWvas = 29, kWvgo = 30, kWvgor = 31, kWvbsy = 32, kWvhlt = 33,
  kWvsm = 34, kWvsp = 35, kWvsc = 36,
  kTrig = 37,
  kProc = 38, kProcd = 39, kProcr = 40, kProcs = 41,
  kSlro = 42, kSlr = 43, kSlrc = 44,
  kProcp = 45, kMics = 46, kMils = 47, kParse = 48,
  kWvcre = 49, kWvdel = 50, kWvtx = 51, kWvtxr = 52, kWvnew = 53,
  kI2co = 54, kI2cc = 55, kI2crd = 56, kI2cwd = 57, kI2cwq = 58, kI2crs = 59, kI2cws = 60,
  kI2crb = 61, kI2cwb = 62, kI2crw = 63, kI2cww = 64, kI2crk = 65, kI2cwk = 66,
  kI2cri = 67, kI2cwi = 68, kI2cpc = 69, kI2cpk = 70,
  kSpio = 71, kSpic = 72, kSpir = 73, kSpiw = 74, kSpix = 75,
  kSero = 76, kSerc = 77, kSerrb = 78, kSerwb = 79, kSerr = 80, kSerw = 81, kSerda = 82,
  kGdc = 83, kGpw = 84, kHc = 85, kHp = 86, kCf1 = 87, kCf2 = 88,
  kBi2cc = 89, kBi2co = 90, kBi2cz = 91, kI2cz = 92,
  kWvcha = 93, kSlri = 94, kCgi = 95, kCsi = 96,
  kFg = 97, kFn = 98, kNoib = 99,
  kWvtxm = 100, kWvtat = 101, kPads = 102, kPadg = 103,
  kFo = 104, kFc = 105, kFr = 106, kFw = 107, kFs = 108, kFl = 109, kShell = 110,
  kBspic = 111, kBspio = 112, kBspix = 113, kBscx = 114,
  kEvm = 115, kEvt = 116, kProcu = 117, kWvcap = 118,
};

// One more than the highest command number.
constexpr uint32_t kCommandCount = 119;

// The command's name as the daemon's tools write it ("MODES", "I2CWD", ...),
// or nullptr for a number the daemon does not know.
constexpr const char* command_name(uint32_t cmd) {
  constexpr const char* kNames[kCommandCount] = {
      "MODES", "MODEG", "PUD",   "READ",  "WRITE", "PWM",   "PRS",   "PFS",   "SERVO", "WDOG",
      "BR1",   "BR2",   "BC1",   "BC2",   "BS1",   "BS2",   "TICK",  "HWVER", "NO",    "NB",
      "NP",    "NC",    "PRG",   "PFG",   "PRRG",  "HELP",  "PIGPV", "WVCLR", "WVAG",  "WVAS",
      "WVGO",  "WVGOR", "WVBSY", "WVHLT", "WVSM",  "WVSP",  "WVSC",  "TRIG",  "PROC",  "PROCD",
      "PROCR", "PROCS", "SLRO",  "SLR",   "SLRC",  "PROCP", "MICS",  "MILS",  "PARSE", "WVCRE",
      "WVDEL", "WVTX",  "WVTXR", "WVNEW", "I2CO",  "I2CC",  "I2CRD", "I2CWD", "I2CWQ", "I2CRS",
      "I2CWS", "I2CRB", "I2CWB", "I2CRW", "I2CWW", "I2CRK", "I2CWK", "I2CRI", "I2CWI", "I2CPC",
      "I2CPK", "SPIO",  "SPIC",  "SPIR",  "SPIW",  "SPIX",  "SERO",  "SERC",  "SERRB", "SERWB",
      "SERR",  "SERW",  "SERDA", "GDC",   "GPW",   "HC",    "HP",    "CF1",   "CF2",   "BI2CC",
      "BI2CO", "BI2CZ", "I2CZ",  "WVCHA", "SLRI",  "CGI",   "CSI",   "FG",    "FN",    "NOIB",
      "WVTXM", "WVTAT", "PADS",  "PADG",  "FO",    "FC",    "FR",    "FW",    "FS",    "FL",
      "SHELL", "BSPIC", "BSPIO", "BSPIX", "BSCX",  "EVM",   "EVT",   "PROCU", "WVCAP",
  };
  return cmd < kCommandCount ? kNames[cmd] : nullptr;
}

// Whether the command's answer carries data: when its result is positive,
// that many bytes follow the answer's 16.
constexpr bool answer_has_data(uint32_t cmd) {
  switch (cmd) {
    case kBi2cz: case kBscx: case kCf2: case kFl: case kFr: case kI2cpk: case kI2crd: case kI2cri:
    case kI2crk: case kI2cz: case kProcp: case kSerr: case kSlr: case kSpir: case kSpix: case kBspix:
      return true;
    default:
      return false;
  }
}

}  // namespace wire
}  // namespace pigd
