/*
 * Keeps one kernel request for each claimed line and has the poller watch just those that detect
 * edges. Claiming creates or reconfigures a request, then brings the poller into line with it;
 * value calls need a claimed line and answer -EINVAL otherwise. Wherever a request is dropped, its
 * line leaves the poller first.
 */
#include "cdev_line_chip.hpp"

#include <cerrno>

namespace pigd::cdev {

namespace {

int error_of(const Status& status) { return status.ok() ? 0 : -status.error(); }

}  // namespace

CdevLineChip::CdevLineChip(std::unique_ptr<GpioChip> chip, std::string consumer)
    : chip_(std::move(chip)), consumer_(std::move(consumer)) {}

CdevLineChip::~CdevLineChip() {
  // Members are destroyed in reverse order, so the requests go before the poller; unwatching here
  // keeps it from holding descriptors of closed requests.
  for (auto& [offset, request] : requests_) poller_.unwatch(offset);
}

int CdevLineChip::line_info(unsigned offset, LineInfo& info) { return error_of(chip_->line_info(offset, info)); }

int CdevLineChip::claim(unsigned offset, const LineSettings& settings) {
  LineSettings wanted = settings;
  // Edge detection is kept only for a line set up as an input: an output, or a line left as it is,
  // is claimed without it even if the caller asked.
  wanted.edges = wanted.edges && !wanted.output && !wanted.as_is;
  auto found = requests_.find(offset);
  if (found == requests_.end()) {
    std::unique_ptr<LineRequest> request;
    const Status status = LineRequest::request(*chip_, offset, wanted, consumer_, request);
    if (!status) return error_of(status);
    found = requests_.emplace(offset, std::move(request)).first;
  } else {
    // A failed reconfigure returns before the poller is touched, so the line stays claimed and
    // watched as it was.
    const Status status = found->second->reconfigure(wanted);
    if (!status) return error_of(status);
  }
  if (wanted.edges) {
    poller_.watch(offset, found->second->fd());
  } else {
    poller_.unwatch(offset);
  }
  return 0;
}

void CdevLineChip::release(unsigned offset) {
  poller_.unwatch(offset);
  requests_.erase(offset);
}

int CdevLineChip::get_value(unsigned offset) {
  const auto found = requests_.find(offset);
  if (found == requests_.end()) return -EINVAL;
  bool level = false;
  const Status status = found->second->get(level);
  return status ? int(level) : error_of(status);
}

int CdevLineChip::set_value(unsigned offset, unsigned level) {
  const auto found = requests_.find(offset);
  if (found == requests_.end()) return -EINVAL;
  return error_of(found->second->set(level != 0));
}

int CdevLineChip::wait_edges(int timeout_ms, std::vector<EdgeEvent>& events) {
  failures_.clear();
  poller_.wait(timeout_ms, events, failures_);
  if (failures_.empty()) return 0;
  // Only the first failure is reported, and one without an error number becomes -EIO so that it
  // can't pass for success. Events gathered in the same wait stay in `events`.
  return failures_.front().status.error() ? -failures_.front().status.error() : -EIO;
}

int CdevLineChip::reopen() {
  std::unique_ptr<GpioChip> back;
  const Status status = GpioChip::open(chip_->label(), back);
  if (!status) return error_of(status);
  // A chip of the same label but another line count is treated as not back yet, and the old chip
  // and its requests stay in place.
  if (back->line_count() != chip_->line_count()) return -ENOENT;
  for (auto& [offset, request] : requests_) poller_.unwatch(offset);
  requests_.clear();
  chip_ = std::move(back);
  return 0;
}

void CdevLineChip::wake() { poller_.wake(); }

}  // namespace pigd::cdev
