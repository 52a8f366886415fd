#include "pigd/session.hpp"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "command_table.hpp"
#include "pigd/wire_errors.hpp"
#include "pigd/wire_message.hpp"
#include "pigd/wire_report.hpp"

namespace pigd {

namespace {

using wire::kHeaderBytes;

}  // namespace

// The connection's way out, shared with the notification writer so that
// responses and reports never interleave within a message.
struct Session::Outlet {
  std::mutex mutex;
  Send send;
  TrySend try_send;
  // Set when the session ends: a handle closed by NC may still have its
  // writer running, and it must never write to a connection that is gone.
  bool gone = false;
  // What a direct write left of its reports; it goes out before anything else.
  std::vector<uint8_t> rest;
  std::vector<uint8_t> direct_bytes;

  // Needs `mutex`.
  void send_in_order(const uint8_t* data, size_t count) {
    if (!rest.empty()) {
      std::vector<uint8_t> before;
      before.swap(rest);
      send(before.data(), before.size());
    }
    if (count > 0) send(data, count);
  }

  // From the thread that made the reports, under the backend's lock: so it
  // only tries the lock that a command's answer may hold (an answer-first
  // command holds it while it calls the backend).
  DirectWrite write_now(const Report* reports, size_t count) {
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock() || gone || !rest.empty()) return DirectWrite::kNotNow;
    wire::encode_reports(reports, count, direct_bytes);
    const size_t sent = std::min(try_send(direct_bytes.data(), direct_bytes.size()), direct_bytes.size());
    if (sent == 0) return DirectWrite::kNotNow;
    if (sent == direct_bytes.size()) return DirectWrite::kWritten;
    rest.assign(direct_bytes.begin() + long(sent), direct_bytes.end());
    return DirectWrite::kStarted;
  }
};

Session::Session(DaemonBackend& backend, int client, Send send, TrySend try_send)
    : backend_(backend), client_(client), outlet_(std::make_shared<Outlet>()) {
  outlet_->send = std::move(send);
  outlet_->try_send = std::move(try_send);
  pending_.reserve(kHeaderBytes);
}

Session::~Session() {
  {
    std::lock_guard<std::mutex> lock(outlet_->mutex);
    outlet_->gone = true;
  }
  for (const auto& [handle, serial] : notify_handles_) backend_.notify().notify_close_if(unsigned(handle), serial);
}

bool Session::mid_message() const { return !pending_.empty(); }

bool Session::feed(const uint8_t* data, size_t count) {
  if (closed_) return false;
  while (count > 0) {
    size_t want = kHeaderBytes;
    if (pending_.size() >= kHeaderBytes) want += wire::RequestHeader::decode(pending_.data()).p3;
    const size_t take = std::min(count, want - pending_.size());
    pending_.insert(pending_.end(), data, data + take);
    data += take;
    count -= take;
    if (pending_.size() == kHeaderBytes) {
      const uint32_t p3 = wire::RequestHeader::decode(pending_.data()).p3;
      if (p3 > wire::kMaxExtension) {
        closed_ = true;
        pending_.clear();
        return false;
      }
      want = kHeaderBytes + p3;
    }
    if (pending_.size() == want) {
      const wire::RequestHeader header = wire::RequestHeader::decode(pending_.data());
      const std::vector<uint8_t> ext(pending_.begin() + kHeaderBytes, pending_.end());
      handle(header, ext);
      pending_.clear();
    }
  }
  return true;
}

void Session::handle(const wire::RequestHeader& request, const std::vector<uint8_t>& ext) {
  const auto [cmd, p1, p2, p3] = request;
  // Whatever the command, it sees the backend as its due actions make it by now.
  backend_.system().catch_up();
  const CommandTable::Entry* entry = command_table().find(cmd);
  CommandCall call{*this, backend_, cmd, p1, p2, ext, {}};
  if (entry && entry->answer_first) {
    // What the handler opens must not send ahead of the answer that names it.
    std::lock_guard<std::mutex> lock(outlet_->mutex);
    const int32_t result = dispatch_command(call, entry);
    backend_.system().record_command({0, client_, cmd, p1, p2, p3, ext, result, backend_.system().tick()});
    send_answer(cmd, p1, p2, result, call.reply);
    return;
  }
  const int32_t result = dispatch_command(call, entry);
  backend_.system().record_command({0, client_, cmd, p1, p2, p3, ext, result, backend_.system().tick()});
  std::lock_guard<std::mutex> lock(outlet_->mutex);
  send_answer(cmd, p1, p2, result, call.reply);
}

void Session::send_answer(uint32_t cmd, uint32_t p1, uint32_t p2, int32_t result,
                          const std::vector<uint8_t>& reply) {
  uint8_t header[kHeaderBytes];
  wire::AnswerHeader{cmd, p1, p2, result}.encode(header);
  if (result <= 0 || reply.empty()) {
    outlet_->send_in_order(header, sizeof header);
    return;
  }
  // One send, so that a report never comes between the header and its data.
  std::vector<uint8_t> answer(header, header + kHeaderBytes);
  answer.insert(answer.end(), reply.begin(), reply.end());
  outlet_->send_in_order(answer.data(), answer.size());
}

int32_t Session::open_notification() {
  std::shared_ptr<Outlet> outlet = outlet_;
  uint64_t serial = 0;
  // A batch of reports goes out in one send, as the daemon writes them; a
  // call with none sends what a direct write left.
  ReportBatchSink batches = [outlet, bytes = std::vector<uint8_t>()](const Report* reports, size_t count) mutable {
    wire::encode_reports(reports, count, bytes);
    std::lock_guard<std::mutex> lock(outlet->mutex);
    if (!outlet->gone) outlet->send_in_order(bytes.data(), bytes.size());
  };
  const int handle =
      outlet->try_send
          ? backend_.notify().notify_open_direct(
                std::move(batches),
                [outlet](const Report* reports, size_t count) { return outlet->write_now(reports, count); }, serial)
          : backend_.notify().notify_open_batches(std::move(batches), serial);
  if (handle >= 0) notify_handles_.emplace_back(handle, serial);
  return handle;
}

}  // namespace pigd
