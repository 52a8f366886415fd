#include "kernel_core.hpp"

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <vector>

#include "pigd/backend_types.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd::cdev {

namespace {

LineBias bias_of(unsigned pull) {
  switch (pull) {
    case kPullDown: return LineBias::pull_down;
    case kPullUp: return LineBias::pull_up;
    default: return LineBias::disabled;
  }
}

// Now on the clock the kernel stamps edge events with.
uint64_t monotonic_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

}  // namespace

KernelImpl::KernelImpl(KernelDevices given) : devices(std::move(given)) {
  line_count = std::min<unsigned>(devices.chip->line_count(), kLineCount);
  // The tick counts the monotonic clock's microseconds, the clock the kernel
  // stamps edges with, as the daemon's counts the system timer's.
  ticks.set_tick(uint32_t(std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count()));
  edge_reader = std::thread([this] { read_edges(); });
  output_thread = std::thread([this] { run_outputs(); });
}

KernelImpl::~KernelImpl() {
  daemon.attachments().destroy_all();
  daemon.stop();
  devices.chip->wake();
  edge_reader.join();
  output_waiter.wake();
  output_thread.join();
  timer.stop();
  daemon.notify().close_all();
  for (unsigned gpio = 0; gpio < line_count; ++gpio)
    if (lines[gpio].claimed) devices.chip->release(gpio);
}

void KernelImpl::log(const std::string& line) const {
  if (devices.log) devices.log(line);
}

int KernelImpl::fault(unsigned gpio, int error, const char* doing) {
  if (error == -ENODEV && !chip_gone) {
    chip_gone = true;
    log("the GPIO chip " + devices.chip->label() + " went away; line commands answer " +
        std::to_string(wire::kNotPermitted) + " until it comes back");
  } else if (error == -EBUSY) {
    LineInfo info;
    std::string holder;
    if (devices.chip->line_info(gpio, info) == 0 && !info.consumer.empty()) holder = " (held by '" + info.consumer + "')";
    refusals.refused(gpio, doing, "the kernel says the line is busy" + holder);
    return wire::kGpioInUse;
  } else if (error != -ENODEV) {
    refusals.refused(gpio, doing, std::strerror(-error));
  }
  return wire::kNotPermitted;
}

int KernelImpl::claim(unsigned gpio) {
  if (gpio >= line_count) return wire::kBadGpio;
  if (chip_gone) return wire::kNotPermitted;
  KernelLine& line = lines[gpio];
  if (line.claimed) return 0;
  LineInfo info;
  int rc = devices.chip->line_info(gpio, info);
  if (rc < 0) return fault(gpio, rc, "reading its state");
  if (info.used) return fault(gpio, -EBUSY, "claiming it");
  // In the direction the kernel shows. An output is taken as it is, its
  // level read, then made the daemon's output at that level, so claiming it
  // does not change what it drives.
  LineSettings settings;
  if (info.output) settings.as_is = true;
  else settings.edges = true;
  rc = devices.chip->claim(gpio, settings);
  if (rc < 0) return fault(gpio, rc, "claiming it");
  const int level = devices.chip->get_value(gpio);
  if (level < 0) {
    devices.chip->release(gpio);
    return fault(gpio, level, "reading it");
  }
  if (info.output) {
    settings.as_is = false;
    settings.output = true;
    settings.level = level != 0;
    rc = devices.chip->claim(gpio, settings);
    if (rc < 0) {
      devices.chip->release(gpio);
      return fault(gpio, rc, "claiming it");
    }
  }
  line.claimed = true;
  refusals.cleared(gpio);
  line.pull = kPullOff;
  line.level = unsigned(level);
  line.latch = unsigned(level);
  line.mode = info.output ? kOutput : kInput;
  line.floor_us = line.read_us = clock.stamp();
  line.settle_at_us = line.moved_until_us = 0;
  if (gpio < 32) daemon.watch().start(gpio, line.level);
  return 0;
}

int KernelImpl::set_direction(unsigned gpio, unsigned mode) {
  KernelLine& line = lines[gpio];
  LineSettings settings;
  settings.bias = bias_of(line.pull);
  if (mode == kOutput) {
    settings.output = true;
    settings.level = line.latch != 0;
  } else {
    settings.edges = true;
  }
  const uint64_t applied_us = clock.stamp();
  const uint64_t applied_ns = monotonic_ns();
  const int rc = devices.chip->claim(gpio, settings);
  if (rc < 0) return fault(gpio, rc, "setting its mode");
  line.mode = mode;
  const int level = devices.chip->get_value(gpio);
  if (level >= 0) {
    line.read_us = clock.stamp();
    line.stale_before_ns = applied_ns;
    line.settle_at_us = 0;
    const bool moved = unsigned(level) != line.level;
    line.moved_until_us = mode == kInput && moved ? line.read_us + kSettleUs : 0;
    level_changed(gpio, unsigned(level), applied_us);
  }
  return 0;
}

void KernelImpl::level_changed(unsigned gpio, unsigned level, uint64_t us) {
  KernelLine& line = lines[gpio];
  us = std::max(us, line.floor_us);
  line.floor_us = us;
  if (level == line.level) return;
  line.level = level;
  if (gpio < 32) daemon.watch().input(gpio, level, us);
}

int KernelImpl::peek(unsigned gpio) {
  if (gpio >= line_count || chip_gone) return -1;
  if (lines[gpio].claimed) {
    const int level = devices.chip->get_value(gpio);
    if (level == -ENODEV) fault(gpio, level, "reading it");
    return level < 0 ? -1 : level;
  }
  LineInfo info;
  const int rc = devices.chip->line_info(gpio, info);
  if (rc == -ENODEV) fault(gpio, rc, "reading its state");
  if (rc < 0 || info.used) return -1;
  LineSettings as_it_is;
  as_it_is.as_is = true;
  if (devices.chip->claim(gpio, as_it_is) < 0) return -1;
  const int level = devices.chip->get_value(gpio);
  devices.chip->release(gpio);
  if (level < 0) return -1;
  lines[gpio].level = unsigned(level);
  if (gpio < 32) daemon.handles().set_reported(gpio, unsigned(level));
  return level;
}

int KernelImpl::drive(unsigned gpio, unsigned level) {
  uint64_t made_us = 0;
  return drive(gpio, level, made_us);
}

int KernelImpl::drive(unsigned gpio, unsigned level, uint64_t& made_us) {
  KernelLine& line = lines[gpio];
  line.latch = level;
  made_us = clock.stamp();
  if (line.mode != kOutput) return set_direction(gpio, kOutput);
  const int rc = devices.chip->set_value(gpio, level);
  if (rc < 0) return fault(gpio, rc, "writing it");
  level_changed(gpio, level, made_us);
  return 0;
}

void KernelImpl::take_edge(const EdgeEvent& edge) {
  KernelLine& line = lines[edge.offset];
  const uint64_t us = ticks.us_of_monotonic_ns(edge.timestamp_ns);
  // The level an event carries is the line's as the kernel read it a while
  // after the edge: on a line that changed again meanwhile it is already the
  // next edge's. Each event stands for an edge, so the line flips; where the
  // flips and the kernel's level disagree once the line has gone quiet, the
  // event was two edges (settle_edges). A line with a glitch or noise filter
  // takes the kernel's levels instead: the pulses that are missed so are
  // shorter than the kernel's handling of an edge, which the filter would
  // hold back anyway, while a flip wrong for the time the line takes to
  // settle could pass the filter as a steady level (a bouncing contact).
  const bool filtered =
      edge.offset < LineWatch::kLines && (daemon.watch().glitch_steady(edge.offset) > 0 || daemon.watch().noise_steady(edge.offset) > 0);
  const unsigned kernel_level = edge.level ? 1u : 0u;
  // An edge from before the line was last reconfigured is in the level read
  // then (the reader may take it only after a later PUD), and the kernel's
  // event of the move that read found is no edge of its own.
  if (edge.timestamp_ns < line.stale_before_ns) return;
  const bool reported_move = us <= line.moved_until_us && kernel_level == line.level;
  line.moved_until_us = 0;
  if (reported_move) return;
  const bool trust_kernel = filtered || edge.missed > 0 || us < line.read_us;
  level_changed(edge.offset, trust_kernel ? kernel_level : line.level ^ 1u, us);
  line.event_level = kernel_level;
  line.event_us = us;
  line.settle_at_us = line.level == kernel_level ? 0 : ticks.now_us() + kSettleUs;
}

void KernelImpl::settle_edges(uint64_t now_us) {
  for (unsigned gpio = 0; gpio < line_count; ++gpio) {
    KernelLine& line = lines[gpio];
    if (line.settle_at_us == 0 || line.settle_at_us > now_us) continue;
    line.settle_at_us = 0;
    if (line.claimed && line.mode == kInput) level_changed(gpio, line.event_level, line.event_us);
  }
}

int KernelImpl::settle_wait_ms(uint64_t now_us) const {
  uint64_t wait_us = 200000;
  for (unsigned gpio = 0; gpio < line_count; ++gpio) {
    const uint64_t at = lines[gpio].settle_at_us;
    if (at != 0) wait_us = std::min(wait_us, at > now_us ? at - now_us : 0);
  }
  return int((wait_us + 999) / 1000);
}

bool KernelImpl::settling() const {
  return std::any_of(lines.begin(), lines.end(), [](const KernelLine& line) { return line.settle_at_us != 0; });
}

void KernelImpl::read_edges() {
  std::vector<EdgeEvent> edges;
  EdgeBurst burst{uint64_t(std::chrono::nanoseconds(NotifyChannel::kPass).count())};
  const auto earlier = [](const EdgeEvent& a, const EdgeEvent& b) { return a.timestamp_ns < b.timestamp_ns; };
  int wait_ms = kIdleWaitMs;
  uint64_t pause_ns = 0;
  while (!daemon.stopping()) {
    if (pause_ns > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(pause_ns));
    pause_ns = 0;
    edges.clear();
    const int rc = devices.chip->wait_edges(wait_ms, edges);
    if (rc < 0) {
      {
        std::lock_guard lock(mutex);
        fault(0, rc, "reading edge events");
      }
      if (rc == -ENODEV && !wait_for_chip()) break;
      continue;
    }
    // A chip gives each line's events in order; several lines' may need sorting.
    if (!std::is_sorted(edges.begin(), edges.end(), earlier)) std::stable_sort(edges.begin(), edges.end(), earlier);
    std::lock_guard lock(mutex);
    const bool write_here =
        !edges.empty() && !burst.take(edges.size(), edges.front().timestamp_ns, edges.back().timestamp_ns);
    if (write_here) daemon.handles().hold_direct();
    for (const EdgeEvent& edge : edges) {
      if (edge.offset >= line_count || !lines[edge.offset].claimed || lines[edge.offset].mode != kInput) continue;
      take_edge(edge);
    }
    if (write_here) {
      burst.writes_from(monotonic_ns());
      daemon.handles().write_held();
    }
    if (!edges.empty() && !write_here) pause_ns = burst.read_pause_ns();
    // The clock is read only while a line waits to settle.
    wait_ms = kIdleWaitMs;
    if (settling()) {
      const uint64_t now_us = ticks.now_us();
      settle_edges(now_us);
      wait_ms = settle_wait_ms(now_us);
    }
  }
}

bool KernelImpl::wait_for_chip() {
  std::vector<EdgeEvent> ignored;
  while (!daemon.stopping()) {
    // The chip's wait ends at once on wake(), as the backend stops.
    devices.chip->wait_edges(kChipRetryMs, ignored);
    ignored.clear();
    if (daemon.stopping()) break;
    std::lock_guard lock(mutex);
    if (devices.chip->reopen() != 0) continue;
    chip_gone = false;
    reclaim_lines();
    log("the GPIO chip " + devices.chip->label() + " is back; its lines are claimed again as they were");
    return true;
  }
  return false;
}

void KernelImpl::reclaim_lines() {
  for (unsigned gpio = 0; gpio < line_count; ++gpio) {
    KernelLine& line = lines[gpio];
    if (line.claimed && set_direction(gpio, line.mode) != 0) line.claimed = false;
  }
}

}  // namespace pigd::cdev
