// The page's live stream, built once for every page open: every 25 ms, while
// a page is open, a frame of what changed (header lines, parts, commands,
// line changes, the program's output) as one JSON text, numbered; and for a page that opens, or
// that fell behind, the whole picture.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "board_view.hpp"
#include "line_activity.hpp"
#include "part_panel.hpp"
#include "program_output.hpp"

namespace pigd::sim {

class FrameBuilder {
 public:
  static constexpr int kFrameMs = 25;
  static constexpr size_t kCommandsKept = 200;  // the page's list, newest first
  static constexpr size_t kChangesDrawn = 100;  // a line's changes a frame before it shows rate and duty

  FrameBuilder(BoardView& view, LineActivity& activity, PartPanel& panel, const ProgramOutput& output);
  ~FrameBuilder();
  FrameBuilder(const FrameBuilder&) = delete;
  FrameBuilder& operator=(const FrameBuilder&) = delete;

  // A page that reads the stream; frames are built only while one does.
  void subscribe();
  void unsubscribe();
  // Whether a page reads the stream now.
  bool watched() const;
  // The parts were placed or went: the next frame is a whole picture.
  void parts_changed();

  // What a reader that has seen frame `seen` sends next: the frames after it
  // in order, or the whole picture when they are gone; `seen` moves on. Waits
  // up to `wait_ms` for a frame; empty when none came or the builder stops.
  std::vector<std::string> next(uint64_t& seen, int wait_ms);
  // The whole picture now, and the number of the frame it stands at.
  std::string whole(uint64_t& frame) const;
  void stop();

 private:
  void run();
  void build();
  std::string whole_locked() const;

  BoardView& view_;
  LineActivity& activity_;
  PartPanel& panel_;
  const ProgramOutput& output_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;  // a frame was built, a reader came, or stop
  bool stopping_ = false;
  int subscribers_ = 0;
  bool parts_changed_ = true;
  uint64_t epoch_ = 0;  // counts the times the parts changed
  uint64_t frame_ = 0;
  std::deque<std::pair<uint64_t, std::string>> frames_;  // the latest, for readers a little behind

  // What the latest frame stands at, for the whole picture.
  std::string parts_;
  std::string lines_;
  std::vector<std::string> states_;
  std::deque<std::string> commands_;  // newest last
  uint64_t next_command_ = 0;
  std::deque<std::string> output_lines_;  // the program's, oldest first
  uint64_t next_output_ = 0;
  bool counting_skipped_ = false;  // not in the first frame after nobody looked
  LineActivity::Cursors cursors_{};
  std::vector<std::vector<LineActivity::Change>> recent_changes_;  // each line's latest drawn changes
  std::thread thread_;
};

}  // namespace pigd::sim
