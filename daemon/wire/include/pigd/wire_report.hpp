// The notification report: 12 little-endian bytes a notification handle
// receives for each change, watchdog, keep-alive or event.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The notification handles the daemon has.
constexpr unsigned kNotifyHandles = 32;

}  // namespace wire
}  // namespace pigd
