/*
 * Turns a client's byte stream into board commands and sends back a 16-byte answer for each one.
 * Bytes gather in pending_ until a header and its extension are complete; the command then runs on
 * the board, is recorded with its result, and is answered. Notification reports leave through the
 * same outlet from a callback held by the board, so one mutex guards both kinds of message.
 */
#include "pigsim/session.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace pigsim {

namespace {

constexpr size_t kHeaderBytes = 16;

uint32_t get_u32(const uint8_t* p) {
  // Each byte is widened before its shift: as a promoted int, a top byte of 0x80 or more would not
  // fit when shifted by 24.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void put_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void put_u16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// A parameter passed in the extension (TRIG's level, I2CO's flags, ...): the
// first four bytes, little-endian; bytes the client did not send count as 0.
uint32_t ext_param(const std::vector<uint8_t>& ext) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
  // Extension bytes 05 01 yield 0x0105, or 261.
  if (!ext.empty()) std::memcpy(bytes, ext.data(), std::min<size_t>(ext.size(), 4));
  return get_u32(bytes);
}

}  // namespace

// The connection's way out, shared with the notification writer so that
// responses and reports never interleave within a message.
struct Session::Outlet {
  std::mutex mutex;
  Send send;
};

Session::Session(Board& board, int client, Send send)
    : board_(board), client_(client), outlet_(std::make_shared<Outlet>()) {
  outlet_->send = std::move(send);
  pending_.reserve(kHeaderBytes);
}

Session::~Session() {
  // The board must outlive the session. Handles the client closed itself with kCmdNc are still
  // listed here, so the serial goes along to tell which opening is meant.
  for (const auto& [handle, serial] : notify_handles_) board_.notify_close_if(unsigned(handle), serial);
}

bool Session::mid_message() const { return !pending_.empty(); }

bool Session::feed(const uint8_t* data, size_t count) {
  if (closed_) return false;
  // At the top of each pass pending_ holds less than a whole message, so every pass takes at least
  // one byte. With 36 bytes, the first header asking for 4 extension bytes, the passes take 16, 4
  // and 16.
  while (count > 0) {
    size_t want = kHeaderBytes;
    if (pending_.size() >= kHeaderBytes) want += get_u32(pending_.data() + 12);
    const size_t take = std::min(count, want - pending_.size());
    pending_.insert(pending_.end(), data, data + take);
    data += take;
    count -= take;
    if (pending_.size() == kHeaderBytes) {
      const uint32_t p3 = get_u32(pending_.data() + 12);
      // The length is checked before any memory is reserved for it. Refusal is final: the
      // remaining input is dropped unanswered, and later calls return false.
      if (p3 > kMaxExtension) {
        closed_ = true;
        pending_.clear();
        return false;
      }
      want = kHeaderBytes + p3;
      pending_.reserve(want);
    }
    // With no extension, want is still 16, so the message is handled in the same pass that
    // completed its header.
    if (pending_.size() == want) {
      const uint8_t* h = pending_.data();
      const uint32_t p3 = get_u32(h + 12);
      const std::vector<uint8_t> ext(pending_.begin() + kHeaderBytes, pending_.end());
      handle(get_u32(h), get_u32(h + 4), get_u32(h + 8), ext, p3);
      pending_.clear();
    }
  }
  return true;
}

void Session::handle(uint32_t cmd, uint32_t p1, uint32_t p2, const std::vector<uint8_t>& ext, uint32_t p3) {
  if (cmd == kCmdNoib) {
    // The handle's reports must not overtake the answer that names it.
    std::lock_guard<std::mutex> lock(outlet_->mutex);
    // The answer is built here because respond() would lock the same non-recursive mutex again.
    // For the same reason notify_open must not call the report callback on this thread before
    // returning.
    const int32_t result = open_notification();
    board_.record_command({0, client_, cmd, p1, p2, p3, ext, result, board_.tick()});
    uint8_t response[kHeaderBytes];
    put_u32(response, cmd);
    put_u32(response + 4, p1);
    put_u32(response + 8, p2);
    put_u32(response + 12, uint32_t(result));
    outlet_->send(response, sizeof response);
    return;
  }
  const int32_t result = execute(cmd, p1, p2, ext);
  board_.record_command({0, client_, cmd, p1, p2, p3, ext, result, board_.tick()});
  respond(cmd, p1, p2, result);
}

void Session::respond(uint32_t cmd, uint32_t p1, uint32_t p2, int32_t result) {
  uint8_t response[kHeaderBytes];
  put_u32(response, cmd);
  put_u32(response + 4, p1);
  put_u32(response + 8, p2);
  put_u32(response + 12, uint32_t(result));
  std::lock_guard<std::mutex> lock(outlet_->mutex);
  outlet_->send(response, sizeof response);
}

int32_t Session::open_notification() {
  std::shared_ptr<Outlet> outlet = outlet_;
  uint64_t serial = 0;
  const int handle = board_.notify_open(
      [outlet](uint16_t seqno, uint16_t flags, uint32_t tick, uint32_t level) {
        uint8_t report[12];
        put_u16(report, seqno);
        put_u16(report + 2, flags);
        put_u32(report + 4, tick);
        put_u32(report + 8, level);
        std::lock_guard<std::mutex> lock(outlet->mutex);
        outlet->send(report, sizeof report);
      },
      serial);
  if (handle >= 0) notify_handles_.emplace_back(handle, serial);
  return handle;
}

int32_t Session::execute(uint32_t cmd, uint32_t p1, uint32_t p2, const std::vector<uint8_t>& ext) {
  switch (cmd) {
    case kCmdModes: return board_.set_mode(p1, p2);
    case kCmdModeg: return board_.get_mode(p1);
    case kCmdPud: return board_.set_pull(p1, p2);
    case kCmdRead: return board_.read(p1);
    case kCmdWrite: return board_.write(p1, p2);
    case kCmdWdog: return board_.set_watchdog(p1, p2);
    // A level word with bit 31 set becomes negative here, but its bits reach the client unchanged
    // when the result is cast back to unsigned.
    case kCmdBr1: return int32_t(board_.read_bank1());
    case kCmdBr2: return int32_t(board_.read_bank2());
    case kCmdBc1: return board_.write_bank(1, p1, 0);
    case kCmdBc2: return board_.write_bank(2, p1, 0);
    case kCmdBs1: return board_.write_bank(1, p1, 1);
    case kCmdBs2: return board_.write_bank(2, p1, 1);
    case kCmdTick: return int32_t(board_.tick());
    case kCmdHwver: return int32_t(board_.hardware_revision());
    case kCmdNb: return board_.notify_begin(p1, p2);
    case kCmdNp: return board_.notify_pause(p1);
    case kCmdNc: return board_.notify_close(p1);
    case kCmdPigpv: return int32_t(Board::kDaemonVersion);
    case kCmdTrig: return board_.trigger(p1, p2, ext_param(ext));
    case kCmdI2co: return board_.i2c_open(p1, p2, ext_param(ext));
    case kCmdI2cc: return board_.i2c_close(p1);
    case kCmdI2cwd: return board_.i2c_write_device(p1, ext.data(), ext.size());
    case kCmdHc: return board_.hardware_clock(p1, p2);
    case kCmdHp: return board_.hardware_pwm(p1, p2, ext_param(ext));
    case kCmdFg: return board_.set_glitch_filter(p1, p2);
    case kCmdFn: return board_.set_noise_filter(p1, p2, ext_param(ext));
    default: return kUnknownCommand;
  }
}

}  // namespace pigsim
