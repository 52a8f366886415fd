// The LineChip port over the kernel's character device: a GpioChip, one
// LineRequest a claimed line, and an EdgeReader whose events wait in a queue
// for the backend's edge thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

#include "pigcdev/cdev_edge_reader.hpp"
#include "pigcdev/cdev_gpio_chip.hpp"
#include "pigcdev/cdev_line_request.hpp"
#include "pigcdev/line_chip.hpp"

namespace pigd::cdev {

class CdevLineChip : public LineChip {
 public:
  // `consumer` is the name the kernel shows as the lines' holder.
  CdevLineChip(std::unique_ptr<cdev::GpioChip> chip, std::string consumer);
  ~CdevLineChip() override;

  std::string label() const override { return chip_->label(); }
  unsigned line_count() const override { return chip_->line_count(); }
  int line_state(unsigned offset, LineState& state) override;
  int claim(unsigned offset, const LineSetting& setting) override;
  void release(unsigned offset) override;
  int get_value(unsigned offset) override;
  int set_value(unsigned offset, unsigned level) override;
  int wait_edges(int timeout_ms, std::vector<LineEdge>& edges) override;
  void wake() override;
  int reopen() override;

 private:
  std::unique_ptr<cdev::GpioChip> chip_;
  std::string consumer_;
  std::map<unsigned, std::unique_ptr<cdev::LineRequest>> requests_;  // used by the backend's calls only
  std::mutex mutex_;  // the queue
  std::condition_variable arrived_;
  std::deque<LineEdge> queue_;
  int failure_ = 0;
  bool woken_ = false;
  cdev::EdgeReader reader_;  // last: its thread stops before the rest goes
};

}  // namespace pigd::cdev
