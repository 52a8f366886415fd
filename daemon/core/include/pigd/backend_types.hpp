// The daemon's vocabulary above the wire: what every backend (the simulated
// board, the kernel's devices) and the protocol layer share. Plain types only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "pigd/wire_report.hpp"

namespace pigd {

// The lines of the header's chip the daemon numbers (gpio 0-53).
constexpr unsigned kLineCount = 54;

// The daemon's version, as PIGPV answers it.
constexpr uint32_t kDaemonVersion = 79;

// Daemon mode numbers (MODES/MODEG).
enum Mode : unsigned { kInput = 0, kOutput = 1, kAlt5 = 2, kAlt4 = 3, kAlt0 = 4, kAlt1 = 5, kAlt2 = 6, kAlt3 = 7 };
enum Pull : unsigned { kPullOff = 0, kPullDown = 1, kPullUp = 2 };

// One command as the server received and answered it.
struct CommandRecord {
  uint64_t seq;     // counts up over the backend's life, from 0
  int client;       // connection number, from 1
  uint32_t cmd, p1, p2, p3;
  std::vector<uint8_t> ext;
  int32_t result;
  uint32_t tick;    // tick when the command was handled
};

// One notification report as a handle's sink receives it.
using Report = wire::Report;

// Receives a handle's reports one at a time, in order, on the handle's own
// writer thread; must not call back into the backend.
using ReportSink = std::function<void(uint16_t seqno, uint16_t flags, uint32_t tick, uint32_t level)>;
// Receives a handle's reports in batches: everything that waited for the
// writer thread goes in one call (so one send carries it), in order.
using ReportBatchSink = std::function<void(const Report* reports, size_t count)>;
// What a direct write made of its reports.
enum class DirectWrite {
  kWritten,  // all of them went out
  kStarted,  // a part went out; the sink's next call (a batch, or none) sends the rest first
  kNotNow,   // none went out: it would have had to wait, so they are queued
};
// Writes reports from the thread that made them, all in one go and without
// ever waiting (the thread holds the backend's lock); called only while the
// handle's writer thread has nothing queued and is not writing, so order is
// kept.
using ReportDirectSink = std::function<DirectWrite(const Report* reports, size_t count)>;

// Told of every change of a reported (filtered) level of gpio 0-31
// (`changed_lines`, one bit a line) and of every event fired
// (`fired_events`, bit n = event n). Called under the backend's lock, in the
// order things happen: it must be quick and must not call the backend (set
// a flag, wake a thread).
using WakeListener = std::function<void(uint32_t changed_lines, uint32_t fired_events)>;

// One pulse of a wave: set the lines of `on`, clear those of `off` (gpio
// 0-31; a line in both ends low), then wait `delay_us`.
struct WavePulse {
  uint32_t on = 0;
  uint32_t off = 0;
  uint32_t delay_us = 0;
};

// WVSM, WVSP, WVSC with their sub-command (0 current, 1 highest, 2 maximum).
enum WaveStat { kWaveMicros, kWavePulses, kWaveCbs };

// An open bit-banged I2C bus, found by its SDA line.
struct BitBangI2cBus {
  unsigned scl = 0;
  unsigned half_period_us = 0;  // floor(500000 / baud)
};

// One object of a layer above for the backend's life (the daemon's stored
// scripts). The backend tells it of a reset first and destroys it first,
// newest first, while everything else still works.
class BackendAttachment {
 public:
  virtual ~BackendAttachment() = default;
  virtual void backend_reset() {}
};

}  // namespace pigd
