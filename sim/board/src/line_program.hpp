// A timed sequence of line changes the board plays on its timer thread: the
// traffic of a bus transfer drawn at exact ticks, and the samples of an input
// line a bit-banged transfer reads. See BoardImpl::play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pigd::sim {

struct LineStep {
  enum class Kind {
    kLatch,    // the line's output latch (an output line shows it)
    kDriver,   // what drives the line from outside (a line in an alternative mode shows it)
    kRelease,  // nothing drives the line any more
    kSample,   // read the line's level (LineProgram::sampled gets it)
  };
  uint64_t time_us = 0;
  unsigned gpio = 0;
  Kind kind = Kind::kLatch;
  unsigned level = 0;
};

class LineProgram {
 public:
  virtual ~LineProgram() = default;
  // The next step, or false when the program is over. Steps come in time order.
  virtual bool next(LineStep& step) = 0;
  virtual void sampled(unsigned /*level*/) {}
};

// A program whose steps are all known beforehand.
class StepList : public LineProgram {
 public:
  explicit StepList(std::vector<LineStep> steps) : steps_(std::move(steps)) {}
  bool next(LineStep& step) override {
    if (at_ == steps_.size()) return false;
    step = steps_[at_++];
    return true;
  }

 private:
  std::vector<LineStep> steps_;
  size_t at_ = 0;
};

}  // namespace pigd::sim
