// The notification report: 12 little-endian bytes a notification handle
// receives for each change, watchdog, keep-alive or event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pigd/wire_bytes.hpp"

namespace pigd {
namespace wire {

// seqno u16 (counts up per handle, wraps), flags u16, tick u32 (µs), level u32
// (the levels of gpio 0-31).
constexpr size_t kReportBytes = 12;
constexpr size_t kReportSeqnoOffset = 0;
constexpr size_t kReportFlagsOffset = 2;
constexpr size_t kReportTickOffset = 4;
constexpr size_t kReportLevelOffset = 8;

// Flags 0 is a level report. The others carry a gpio or event number in
// bits 0-4.
constexpr uint16_t kReportWatchdog = 0x20;
constexpr uint16_t kReportKeepAlive = 0x40;
constexpr uint16_t kReportEvent = 0x80;
constexpr uint16_t kReportNumberMask = 0x1F;

struct Report {
  uint16_t seqno;
  uint16_t flags;
  uint32_t tick;
  uint32_t level;
};

inline void encode_report(const Report& report, uint8_t* out) {
  store_u16(out + kReportSeqnoOffset, report.seqno);
  store_u16(out + kReportFlagsOffset, report.flags);
  store_u32(out + kReportTickOffset, report.tick);
  store_u32(out + kReportLevelOffset, report.level);
}

inline Report decode_report(const uint8_t* in) {
  return {load_u16(in + kReportSeqnoOffset), load_u16(in + kReportFlagsOffset), load_u32(in + kReportTickOffset),
          load_u32(in + kReportLevelOffset)};
}

// A batch of reports, back to back, into `out` (resized to fit): how the
// daemon writes what waited for a handle's writer in one go.
inline void encode_reports(const Report* reports, size_t count, std::vector<uint8_t>& out) {
  out.resize(count * kReportBytes);
  for (size_t i = 0; i < count; ++i) encode_report(reports[i], out.data() + i * kReportBytes);
}

// The notification handles the daemon has.
constexpr unsigned kNotifyHandles = 32;

}  // namespace wire
}  // namespace pigd
