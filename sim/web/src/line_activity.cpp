/*
 * Each header-line edge the board reports becomes one atomic slot in its line's ring, and only
 * then does the line's count go up. A reader loads that count, copies the slots below it, and
 * loads it again to drop what the writer may have reached meanwhile. Counts are running totals,
 * taken modulo the ring size only to find a slot, so readers can keep cursors of their own and
 * change nothing here.
 */
#include "line_activity.hpp"

#include <algorithm>

namespace pigd::sim {

namespace {

LineActivity::Change unpack(uint64_t slot) { return {uint32_t(slot >> 1), unsigned(slot & 1)}; }

}  // namespace

LineActivity::LineActivity(BoardView& view) : view_(view) {
  // Registered in the body, when the rings already exist, since an edge may arrive as soon as the
  // listener is known. It captures `this`, so the destructor has to remove it.
  listener_ = view_.add_level_listener([this](unsigned gpio, unsigned level, uint32_t tick) {
    if (gpio < kHeaderLines) add(gpio, level, tick);
  });
}

LineActivity::~LineActivity() { view_.remove_level_listener(listener_); }

void LineActivity::add(unsigned gpio, unsigned level, uint32_t tick) {
  Line& line = lines_[gpio];
  const uint64_t count = line.count.load(std::memory_order_relaxed);
  line.ring[count % kRingSize].store(uint64_t(tick) << 1 | (level ? 1 : 0), std::memory_order_relaxed);
  // Release pairs with the readers' acquire: whoever sees the new count also sees the slot stored
  // before it.
  line.count.store(count + 1, std::memory_order_release);
}

std::vector<LineActivity::Change> LineActivity::read(const Line& line, uint64_t from, uint64_t& count) const {
  count = line.count.load(std::memory_order_acquire);
  const uint64_t oldest = count > kRingSize ? count - kRingSize : 0;
  from = std::max(from, oldest);
  std::vector<Change> changes;
  changes.reserve(size_t(count - std::min(from, count)));
  for (uint64_t i = from; i < count; ++i) changes.push_back(unpack(line.ring[i % kRingSize].load(std::memory_order_relaxed)));
  // What the writer overwrote meanwhile is dropped: slots of changes before
  // `now - kRingSize + 1` may hold newer ones now.
  const uint64_t now = line.count.load(std::memory_order_acquire);
  // The + 1 allows for a write in progress: at now = 4096 the writer may already be storing change
  // 4096 into slot 0, so change 0 is dropped before the count shows it.
  const uint64_t whole_from = now >= kRingSize ? now - kRingSize + 1 : 0;
  if (whole_from > from) changes.erase(changes.begin(), changes.begin() + std::ptrdiff_t(std::min<uint64_t>(whole_from - from, changes.size())));
  return changes;
}

LineActivity::Cursors LineActivity::cursors_now() const {
  Cursors cursors{};
  for (unsigned gpio = 0; gpio < kHeaderLines; ++gpio) cursors[gpio] = lines_[gpio].count.load(std::memory_order_acquire);
  return cursors;
}

unsigned LineActivity::level(unsigned gpio) const {
  if (gpio >= kHeaderLines) return 0;
  uint64_t count = 0;
  const Line& line = lines_[gpio];
  const uint64_t last = line.count.load(std::memory_order_acquire);
  const std::vector<Change> changes = read(line, last ? last - 1 : 0, count);
  return changes.empty() ? 0 : changes.back().level;
}

LineActivity::Wave LineActivity::wave(unsigned gpio, uint32_t now_tick) const {
  Wave wave;
  if (gpio >= kHeaderLines) return wave;
  const Line& line = lines_[gpio];
  const uint64_t last = line.count.load(std::memory_order_acquire);
  uint64_t count = 0;
  const std::vector<Change> changes = read(line, last >= 3 ? last - 3 : 0, count);
  if (changes.size() < 3) return wave;
  const Change& a = changes[changes.size() - 3];
  const Change& b = changes[changes.size() - 2];
  const Change& c = changes[changes.size() - 1];
  wave.period_us = c.tick - a.tick;
  // If `a` rose, the line was high from a to b, otherwise from b to c. Rising at 1000, falling at
  // 2500 and rising at 21000 gives a period of 20000 with 1500 high. Unsigned subtraction holds
  // across a tick wrap.
  wave.high_us = a.level ? b.tick - a.tick : c.tick - b.tick;
  wave.repeating = wave.period_us > 0 && uint32_t(now_tick - c.tick) <= 2 * wave.period_us;
  return wave;
}

std::vector<LineActivity::News> LineActivity::news_since(Cursors& cursors, size_t max_changes) const {
  std::vector<News> news;
  for (unsigned gpio = 0; gpio < kHeaderLines; ++gpio) {
    const Line& line = lines_[gpio];
    uint64_t& cursor = cursors[gpio];
    const uint64_t count_now = line.count.load(std::memory_order_acquire);
    if (cursor >= count_now) continue;
    News item;
    item.gpio = gpio;
    uint64_t count = 0;
    if (count_now - cursor <= max_changes) {
      item.changes = read(line, cursor, count);
    } else {
      // Rate and duty over the latest changes: enough of them for a steady
      // waveform, few enough to read at every frame.
      item.fast = true;
      const std::vector<Change> changes = read(line, count_now - std::min<uint64_t>(count_now, kMeasuredChanges), count);
      if (changes.size() >= 2) {
        uint64_t high_us = 0;
        for (size_t i = 0; i + 1 < changes.size(); ++i)
          if (changes[i].level) high_us += uint32_t(changes[i + 1].tick - changes[i].tick);
        const uint32_t span_us = changes.back().tick - changes.front().tick;
        if (span_us > 0) {
          // n changes bound n - 1 intervals: 256 changes 500 us apart span 127500 us, which gives
          // 2000 edges a second, a 1 kHz wave.
          item.rate_hz = double(changes.size() - 1) * 1e6 / double(span_us);
          item.duty = double(high_us) / double(span_us);
        }
      }
      if (!changes.empty()) item.changes.push_back(changes.back());  // where it stands
    }
    // read may have seen changes later than count_now and put them in this item, so the cursor
    // takes its count; count_now would report them twice.
    cursor = count;
    news.push_back(std::move(item));
  }
  return news;
}

}  // namespace pigd::sim
