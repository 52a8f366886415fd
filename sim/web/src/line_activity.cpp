#include "line_activity.hpp"

#include <algorithm>

namespace pigsim {

LineActivity::LineActivity(BoardView& view) : view_(view) {
  listener_ = view_.add_level_listener([this](unsigned gpio, unsigned level, uint32_t tick) {
    if (gpio < kHeaderLines) add(gpio, level, tick);
  });
}

LineActivity::~LineActivity() { view_.remove_level_listener(listener_); }

void LineActivity::add(unsigned gpio, unsigned level, uint32_t tick) {
  std::lock_guard<std::mutex> lock(mutex_);
  Line& line = lines_[gpio];
  line.ring[line.count % kRingSize] = {tick, level};
  ++line.count;
}

LineActivity::Cursors LineActivity::cursors_now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Cursors cursors{};
  for (unsigned gpio = 0; gpio < kHeaderLines; ++gpio) cursors[gpio] = lines_[gpio].count;
  return cursors;
}

unsigned LineActivity::level(unsigned gpio) const {
  if (gpio >= kHeaderLines) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  const Line& line = lines_[gpio];
  return line.count ? line.ring[(line.count - 1) % kRingSize].level : 0;
}

LineActivity::Wave LineActivity::wave(unsigned gpio, uint32_t now_tick) const {
  Wave wave;
  if (gpio >= kHeaderLines) return wave;
  std::lock_guard<std::mutex> lock(mutex_);
  const Line& line = lines_[gpio];
  if (line.count < 3) return wave;
  const Change& a = line.ring[(line.count - 3) % kRingSize];
  const Change& b = line.ring[(line.count - 2) % kRingSize];
  const Change& c = line.ring[(line.count - 1) % kRingSize];
  wave.period_us = c.tick - a.tick;
  wave.high_us = a.level ? b.tick - a.tick : c.tick - b.tick;
  wave.repeating = wave.period_us > 0 && uint32_t(now_tick - c.tick) <= 2 * wave.period_us;
  return wave;
}

std::vector<LineActivity::News> LineActivity::news_since(Cursors& cursors, size_t max_changes) const {
  std::vector<News> news;
  std::lock_guard<std::mutex> lock(mutex_);
  for (unsigned gpio = 0; gpio < kHeaderLines; ++gpio) {
    const Line& line = lines_[gpio];
    uint64_t& cursor = cursors[gpio];
    if (cursor >= line.count) continue;
    News item;
    item.gpio = gpio;
    const uint64_t fresh = line.count - cursor;
    if (fresh <= max_changes && fresh <= kRingSize) {
      for (uint64_t i = cursor; i < line.count; ++i) item.changes.push_back(line.ring[i % kRingSize]);
    } else {
      // Rate and duty over the latest changes the ring holds.
      item.fast = true;
      const uint64_t span_count = std::min<uint64_t>(line.count, std::min<uint64_t>(fresh, kRingSize));
      const uint64_t first = line.count - span_count;
      uint64_t high_us = 0;
      for (uint64_t i = first; i + 1 < line.count; ++i) {
        const Change& a = line.ring[i % kRingSize];
        const Change& b = line.ring[(i + 1) % kRingSize];
        if (a.level) high_us += uint32_t(b.tick - a.tick);
      }
      const uint32_t span_us = line.ring[(line.count - 1) % kRingSize].tick - line.ring[first % kRingSize].tick;
      if (span_us > 0) {
        item.rate_hz = double(span_count - 1) * 1e6 / double(span_us);
        item.duty = double(high_us) / double(span_us);
      }
      item.changes.push_back(line.ring[(line.count - 1) % kRingSize]);  // where it stands
    }
    cursor = line.count;
    news.push_back(std::move(item));
  }
  return news;
}

}  // namespace pigsim
