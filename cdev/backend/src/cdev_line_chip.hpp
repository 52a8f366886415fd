// The LineChip port over the kernel's character device: a GpioChip, one
// LineRequest a claimed line, and an EdgePoller over the requests that
// detect edges, read by the backend's edge thread itself.
#pragma once

#include <map>
#include <memory>

#include "pigcdev/cdev_edge_poller.hpp"
#include "pigcdev/cdev_gpio_chip.hpp"
#include "pigcdev/cdev_line_request.hpp"
#include "pigcdev/line_chip.hpp"

namespace pigd::cdev {

class CdevLineChip : public LineChip {
 public:
  // `consumer` is the name the kernel shows as the lines' holder.
  CdevLineChip(std::unique_ptr<GpioChip> chip, std::string consumer);
  ~CdevLineChip() override;

  std::string label() const override { return chip_->label(); }
  unsigned line_count() const override { return chip_->line_count(); }
  int line_info(unsigned offset, LineInfo& info) override;
  int claim(unsigned offset, const LineSettings& settings) override;
  void release(unsigned offset) override;
  int get_value(unsigned offset) override;
  int set_value(unsigned offset, unsigned level) override;
  int wait_edges(int timeout_ms, std::vector<EdgeEvent>& events) override;
  void wake() override;
  int reopen() override;

 private:
  std::unique_ptr<GpioChip> chip_;
  std::string consumer_;
  EdgePoller poller_;
  std::map<unsigned, std::unique_ptr<LineRequest>> requests_;  // used by the backend's calls only
  std::vector<EdgeFailure> failures_;  // the edge thread's
};

}  // namespace pigd::cdev
