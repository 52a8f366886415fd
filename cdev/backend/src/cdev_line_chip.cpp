#include "cdev_line_chip.hpp"

#include <cerrno>
#include <chrono>

namespace pigd::cdev {

namespace {

cdev::LineSettings settings_of(const LineSetting& setting) {
  cdev::LineSettings s;
  s.output = setting.direction == LineSetting::Direction::kOutput;
  s.as_is = setting.direction == LineSetting::Direction::kAsIs;
  s.level = setting.value != 0;
  s.edges = setting.edges && !s.output;
  switch (setting.bias) {
    case LineSetting::Bias::kAsIs: s.bias = cdev::LineBias::as_is; break;
    case LineSetting::Bias::kDisabled: s.bias = cdev::LineBias::disabled; break;
    case LineSetting::Bias::kPullDown: s.bias = cdev::LineBias::pull_down; break;
    case LineSetting::Bias::kPullUp: s.bias = cdev::LineBias::pull_up; break;
  }
  return s;
}

int error_of(const cdev::Status& status) { return status.ok() ? 0 : -status.error(); }

}  // namespace

CdevLineChip::CdevLineChip(std::unique_ptr<cdev::GpioChip> chip, std::string consumer)
    : chip_(std::move(chip)),
      consumer_(std::move(consumer)),
      reader_(
          [this](const cdev::EdgeEvent& event) {
            {
              std::lock_guard<std::mutex> lock(mutex_);
              queue_.push_back({event.offset, event.level ? 1u : 0u, event.timestamp_ns, event.missed});
            }
            arrived_.notify_one();
          },
          [this](unsigned, const cdev::Status& status) {
            {
              std::lock_guard<std::mutex> lock(mutex_);
              failure_ = status.error() ? -status.error() : -EIO;
            }
            arrived_.notify_one();
          }) {}

CdevLineChip::~CdevLineChip() {
  for (auto& [offset, request] : requests_) reader_.unwatch(offset);
}

int CdevLineChip::line_state(unsigned offset, LineState& state) {
  cdev::LineInfo info;
  const cdev::Status status = chip_->line_info(offset, info);
  if (!status) return error_of(status);
  state.used = info.used;
  state.output = info.output;
  state.consumer = info.consumer;
  state.bias = LineSetting::Bias::kAsIs;
  return 0;
}

int CdevLineChip::claim(unsigned offset, const LineSetting& setting) {
  const cdev::LineSettings wanted = settings_of(setting);
  auto found = requests_.find(offset);
  if (found == requests_.end()) {
    std::unique_ptr<cdev::LineRequest> request;
    const cdev::Status status = cdev::LineRequest::request(*chip_, offset, wanted, consumer_, request);
    if (!status) return error_of(status);
    found = requests_.emplace(offset, std::move(request)).first;
  } else {
    // The reader lets go of the file before the settings change under it.
    if (!wanted.edges) reader_.unwatch(offset);
    const cdev::Status status = found->second->reconfigure(wanted);
    if (!status) {
      if (found->second->settings().edges) reader_.watch(offset, found->second->fd());
      return error_of(status);
    }
  }
  if (wanted.edges) reader_.watch(offset, found->second->fd());
  return 0;
}

void CdevLineChip::release(unsigned offset) {
  reader_.unwatch(offset);
  requests_.erase(offset);
}

int CdevLineChip::get_value(unsigned offset) {
  const auto found = requests_.find(offset);
  if (found == requests_.end()) return -EINVAL;
  bool level = false;
  const cdev::Status status = found->second->get(level);
  return status ? int(level) : error_of(status);
}

int CdevLineChip::set_value(unsigned offset, unsigned level) {
  const auto found = requests_.find(offset);
  if (found == requests_.end()) return -EINVAL;
  return error_of(found->second->set(level != 0));
}

int CdevLineChip::wait_edges(int timeout_ms, std::vector<LineEdge>& edges) {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                    [&] { return !queue_.empty() || failure_ != 0 || woken_; });
  woken_ = false;
  edges.insert(edges.end(), queue_.begin(), queue_.end());
  queue_.clear();
  return std::exchange(failure_, 0);
}

int CdevLineChip::reopen() {
  std::unique_ptr<cdev::GpioChip> back;
  const cdev::Status status = cdev::GpioChip::open(chip_->label(), back);
  if (!status) return error_of(status);
  if (back->line_count() != chip_->line_count()) return -ENOENT;
  for (auto& [offset, request] : requests_) reader_.unwatch(offset);
  requests_.clear();
  chip_ = std::move(back);
  return 0;
}

void CdevLineChip::wake() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    woken_ = true;
  }
  arrived_.notify_one();
}

}  // namespace pigd::cdev
