/*
 * A single thread gathers the board's news and turns it into numbered JSON frames that all readers
 * share. run() sleeps while nobody is subscribed and otherwise calls build() about every 25 ms;
 * build() reads its sources without the lock, then takes it to compare with the previous state,
 * update the whole picture and publish a frame. Readers take a whole picture with its number from
 * whole() and follow on with next(). A reader whose next frame is no longer kept gets the whole
 * picture again, so a slow one never holds up the builder.
 */
#include "frame_builder.hpp"

#include <chrono>
#include <cstdio>

#include "json_text.hpp"
#include "pigd/wire_commands.hpp"
#include "pigd/wire_error_texts.hpp"

namespace pigd::sim {

namespace {

// Frames are at least 25 ms apart, so 64 of them let a reader fall about 1.6 seconds behind before
// it needs the whole picture.
constexpr size_t kFramesKept = 64;
constexpr size_t kChangesKeptPerLine = 256;

// One array per line: gpio, mode, pull, level, driven, function. build() also compares this text
// with the previous one to see whether anything changed.
std::string lines_json(const std::vector<HeaderLineState>& lines) {
  std::string out = "[";
  for (const HeaderLineState& line : lines) {
    if (out.size() > 1) out += ",";
    out += "[" + std::to_string(line.gpio) + "," + std::to_string(line.mode) + "," + std::to_string(line.pull) + "," +
           std::to_string(line.level) + "," + (line.driven ? "1" : "0") + "," + json_string(line.function) + "]";
  }
  return out + "]";
}

// A command without a known name is shown by its number, such as "CMD250". The last field is the
// error's text, empty unless the result is negative.
std::string command_json(const CommandRecord& record) {
  const char* name = wire::command_name(record.cmd);
  std::string out = "[" + std::to_string(record.seq) + "," + std::to_string(record.client) + "," +
                    json_string(name ? name : "CMD" + std::to_string(record.cmd)) + "," + std::to_string(record.p1) +
                    "," + std::to_string(record.p2) + "," + std::to_string(record.p3) + "," +
                    std::to_string(record.result) + "," + std::to_string(record.tick) + ",";
  out += record.result < 0 ? json_string(wire::error_text(record.result)) : "\"\"";
  return out + "]";
}

// Tick and level alternate in one flat array: a rise at tick 100 and a fall at 250 give
// [100,1,250,0].
std::string changes_json(const std::vector<LineActivity::Change>& changes) {
  std::string out = "[";
  for (size_t i = 0; i < changes.size(); ++i) {
    if (i > 0) out += ",";
    out += std::to_string(changes[i].tick) + "," + std::to_string(changes[i].level);
  }
  return out + "]";
}

std::string news_json(const LineActivity::News& news) {
  char numbers[64];
  std::snprintf(numbers, sizeof numbers, ",%d,%.1f,%.4f]", news.fast ? 1 : 0, news.rate_hz, news.duty);
  return "[" + std::to_string(news.gpio) + "," + changes_json(news.changes) + numbers;
}

}  // namespace

FrameBuilder::FrameBuilder(BoardView& view, LineActivity& activity, PartPanel& panel, const ProgramOutput& output)
    : view_(view), activity_(activity), panel_(panel), output_(output), recent_changes_(kHeaderLines) {
  thread_ = std::thread([this] { run(); });
}

// stop() only raises the flag and wakes the waiters; the join here makes sure that no build is
// still using the view, activity, panel or output.
FrameBuilder::~FrameBuilder() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void FrameBuilder::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
}

void FrameBuilder::subscribe() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++subscribers_;
  changed_.notify_all();
}

void FrameBuilder::unsubscribe() {
  std::lock_guard<std::mutex> lock(mutex_);
  --subscribers_;
}

bool FrameBuilder::watched() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return subscribers_ > 0;
}

void FrameBuilder::parts_changed() {
  std::lock_guard<std::mutex> lock(mutex_);
  parts_changed_ = true;
}

// Holds the mutex except during build(). The pause between frames ends early only for a stop, so
// the notifications meant for readers do not speed it up.
void FrameBuilder::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  bool idle = true;
  while (!stopping_) {
    if (subscribers_ == 0) {
      idle = true;
      changed_.wait(lock, [this] { return stopping_ || subscribers_ > 0; });
      continue;
    }
    if (idle) {
      // Nobody looked for a while: start from now, not from a backlog.
      cursors_ = activity_.cursors_now();
      counting_skipped_ = false;
      idle = false;
    }
    lock.unlock();
    build();
    lock.lock();
    changed_.wait_for(lock, std::chrono::milliseconds(kFrameMs), [this] { return stopping_; });
  }
}

void FrameBuilder::build() {
  // Everything is read without the builder's lock: readers wait on it.
  const uint32_t tick = view_.tick();
  bool whole_frame = false;
  {
    // The flag is taken before the description is read. Parts that change during the read set it
    // again and cause another whole frame; clearing it afterwards could lose that change.
    std::lock_guard<std::mutex> lock(mutex_);
    whole_frame = parts_changed_;
    parts_changed_ = false;
  }
  const std::string parts = whole_frame ? panel_.description() : std::string();
  const std::string lines = lines_json(view_.header());
  const std::vector<std::string> states = panel_.states(tick);

  // Only the newest the page lists are read; what came before them is counted.
  std::vector<std::string> commands;
  size_t skipped = 0;
  const std::vector<CommandRecord> records = view_.commands_since(next_command_, kCommandsKept);
  if (!records.empty()) {
    // If 100 was the next number expected and the oldest record returned is 350, then 250 were
    // skipped. The min() keeps the unsigned difference from wrapping below zero.
    if (counting_skipped_) skipped = size_t(records.front().seq - std::min(next_command_, records.front().seq));
    next_command_ = records.back().seq + 1;
  }
  counting_skipped_ = true;
  for (const CommandRecord& record : records) commands.push_back(command_json(record));

  LineActivity::Cursors cursors;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cursors = cursors_;
  }
  const std::vector<LineActivity::News> news = activity_.news_since(cursors, kChangesDrawn);
  // What the program wrote while nobody looked is kept there, its latest lines.
  std::vector<std::string> output;
  for (const ProgramOutput::Line& line : output_.since(next_output_))
    output.push_back("[" + std::to_string(line.seq) + "," + (line.error ? "1" : "0") + "," + json_string(line.text) + "]");

  std::lock_guard<std::mutex> lock(mutex_);
  cursors_ = cursors;
  if (whole_frame) {
    parts_ = parts;
    ++epoch_;
  }
  std::string frame = "{\"kind\":\"frame\",\"tick\":" + std::to_string(tick);
  bool news_worthy = whole_frame || !commands.empty() || !news.empty() || !output.empty();
  if (lines != lines_) {
    lines_ = lines;
    frame += ",\"lines\":" + lines;
    news_worthy = true;
  }
  std::string changed_states;
  // With a different number of parts the old texts no longer match by position, so all are cleared
  // and every state that is not empty is sent again.
  if (states.size() != states_.size()) states_.assign(states.size(), std::string());
  for (size_t i = 0; i < states.size(); ++i) {
    if (states[i] == states_[i]) continue;
    states_[i] = states[i];
    changed_states += (changed_states.empty() ? "" : ",") + states[i];
  }
  if (!changed_states.empty()) {
    frame += ",\"states\":[" + changed_states + "]";
    news_worthy = true;
  }
  if (!commands.empty()) {
    std::string list;
    // Each command goes both into this frame and into the list for the whole picture, so a page
    // that opens later shows the same ones.
    for (const std::string& c : commands) {
      list += (list.empty() ? "" : ",") + c;
      commands_.push_back(c);
    }
    while (commands_.size() > kCommandsKept) commands_.pop_front();
    frame += ",\"commands\":[" + list + "],\"skipped\":" + std::to_string(skipped);
  }
  if (!output.empty()) {
    std::string list;
    for (const std::string& line : output) {
      list += (list.empty() ? "" : ",") + line;
      output_lines_.push_back(line);
    }
    while (output_lines_.size() > ProgramOutput::kLinesKept) output_lines_.pop_front();
    frame += ",\"output\":[" + list + "]";
  }
  if (!news.empty()) {
    std::string list;
    for (const LineActivity::News& item : news) {
      list += (list.empty() ? "" : ",") + news_json(item);
      std::vector<LineActivity::Change>& kept = recent_changes_[item.gpio];
      // A fast line drops the changes kept from before, and only those of this report remain for
      // the whole picture.
      if (item.fast) kept.clear();
      kept.insert(kept.end(), item.changes.begin(), item.changes.end());
      // Only the newest 256 stay: 250 kept and 100 new make 350, and the 94 oldest go.
      if (kept.size() > kChangesKeptPerLine) kept.erase(kept.begin(), kept.end() - std::ptrdiff_t(kChangesKeptPerLine));
    }
    frame += ",\"logic\":[" + list + "]";
  }
  // Without news no number is used up, so the numbers of the kept frames have no gaps, which
  // next() relies on.
  if (!news_worthy) return;
  ++frame_;
  // With the kept frames gone, a reader at 10 cannot step over a whole frame 11: even when 12 is
  // already kept, 12 is past the 11 it needs, and it gets the whole picture.
  if (whole_frame) {
    // Every reader starts again from the whole picture.
    frames_.clear();
  } else {
    frames_.emplace_back(frame_, frame + ",\"n\":" + std::to_string(frame_) + "}");
    while (frames_.size() > kFramesKept) frames_.pop_front();
  }
  changed_.notify_all();
}

// Needs the mutex held. Before the first build, parts and lines are still empty text and are
// written as "[]" to keep the JSON valid.
std::string FrameBuilder::whole_locked() const {
  std::string out = "{\"kind\":\"whole\",\"epoch\":" + std::to_string(epoch_) + ",\"n\":" + std::to_string(frame_) +
                    ",\"parts\":" + (parts_.empty() ? "[]" : parts_) + ",\"lines\":" + (lines_.empty() ? "[]" : lines_);
  out += ",\"states\":[";
  for (size_t i = 0; i < states_.size(); ++i) out += (i ? "," : "") + states_[i];
  out += "],\"commands\":[";
  for (size_t i = 0; i < commands_.size(); ++i) out += (i ? "," : "") + commands_[i];
  out += "],\"output\":[";
  for (size_t i = 0; i < output_lines_.size(); ++i) out += (i ? "," : "") + output_lines_[i];
  out += "],\"logic\":[";
  bool first = true;
  for (unsigned gpio = 0; gpio < kHeaderLines; ++gpio) {
    if (recent_changes_[gpio].empty()) continue;
    // Same shape as news_json, with zeros for the fast flag, rate and duty, since only drawn
    // changes are kept here.
    out += (first ? "[" : ",[") + std::to_string(gpio) + "," + changes_json(recent_changes_[gpio]) + ",0,0,0]";
    first = false;
  }
  return out + "]}";
}

// Text and number are taken under one lock, so a reader passing that number to next() neither
// misses a frame nor gets one twice.
std::string FrameBuilder::whole(uint64_t& frame) const {
  std::lock_guard<std::mutex> lock(mutex_);
  frame = frame_;
  return whole_locked();
}

std::vector<std::string> FrameBuilder::next(uint64_t& seen, int wait_ms) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] { return stopping_ || frame_ > seen; });
  std::vector<std::string> out;
  if (stopping_ || frame_ <= seen) return out;
  // A reader at 5 with frames 6 to 9 kept gets those four; if the oldest kept is 8, frames 6 and 7
  // are gone and it gets the whole picture. Either way it then stands at the newest frame.
  if (!frames_.empty() && frames_.front().first <= seen + 1 && frames_.back().first == frame_) {
    for (const auto& [number, text] : frames_)
      if (number > seen) out.push_back(text);
  } else {
    out.push_back(whole_locked());
  }
  seen = frame_;
  return out;
}

}  // namespace pigd::sim
