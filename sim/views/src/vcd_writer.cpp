#include "pigsim/vcd_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "pigsim/number_words.hpp"

namespace pigd::sim {

namespace {

// One printable character per wire ('!' onwards), enough for all 54 lines.
char wire_id(size_t index) { return static_cast<char>('!' + index); }

}  // namespace

VcdWriter::VcdWriter(Board& board, const std::string& path, std::vector<unsigned> lines)
    : board_(board), lines_(std::move(lines)), path_(path), levels_(lines_.size(), -1) {
  if (lines_.empty()) {
    error_ = "no lines to trace";
    return;
  }
  for (unsigned line : lines_) {
    if (line >= kLineCount) {
      error_ = "cannot trace gpio " + std::to_string(line) + ": lines are 0-" + std::to_string(kLineCount - 1);
      return;
    }
  }
  file_ = std::fopen(path.c_str(), "w");
  if (file_ == nullptr) {
    error_ = "cannot write '" + path + "': " + std::strerror(errno);
    return;
  }
  // Listening first and reading the levels afterwards loses no change: one
  // that comes in between is already in the levels read, or (not started
  // yet) goes into them. The reads are made without the lock: a read first
  // runs the board's overdue actions, whose changes come to this listener.
  listener_ = board_.listeners().add_level_listener([this](unsigned gpio, unsigned level, uint32_t) {
    on_change(gpio, level, board_.timer().event_time_us());
  });
  for (size_t i = 0; i < lines_.size(); ++i) {
    const int level = board_.lines().read(lines_[i]) == 1 ? 1 : 0;
    std::lock_guard<std::mutex> lock(mutex_);
    if (levels_[i] < 0) levels_[i] = level;
  }

  std::lock_guard<std::mutex> lock(mutex_);
  origin_us_ = board_.system().now_us();
  char date[64] = "";
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) != nullptr) std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
  std::fprintf(file_, "$date %s $end\n$version pigpiod-sim $end\n$timescale 1us $end\n", date);
  std::fprintf(file_, "$scope module board $end\n");
  for (size_t i = 0; i < lines_.size(); ++i) std::fprintf(file_, "$var wire 1 %c gpio%u $end\n", wire_id(i), lines_[i]);
  std::fprintf(file_, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
  for (size_t i = 0; i < lines_.size(); ++i) std::fprintf(file_, "%d%c\n", levels_[i], wire_id(i));
  std::fprintf(file_, "$end\n");
  check_written();
  started_ = true;
}

VcdWriter::~VcdWriter() { close(); }

void VcdWriter::close() {
  if (listener_ >= 0) {
    board_.listeners().remove_level_listener(listener_);
    listener_ = -1;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr) return;
  // The final time shows how long the last levels lasted.
  if (write_error_.empty()) write_time(board_.system().now_us());
  check_written();
  if (std::fclose(file_) != 0 && write_error_.empty())
    write_error_ = "cannot write '" + path_ + "': " + std::strerror(errno);
  file_ = nullptr;
  started_ = false;
}

std::string VcdWriter::write_error() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return write_error_;
}

void VcdWriter::check_written() {
  if (!write_error_.empty()) return;
  if (std::fflush(file_) != 0 || std::ferror(file_))
    write_error_ = "cannot write '" + path_ + "': " + std::strerror(errno ? errno : EIO);
}

void VcdWriter::on_change(unsigned gpio, unsigned level, uint64_t board_us) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i] != gpio) continue;
    const int bit = level ? 1 : 0;
    if (!started_) {  // still reading the first levels
      if (file_ != nullptr) levels_[i] = bit;
      return;
    }
    if (levels_[i] == bit) return;
    levels_[i] = bit;
    if (!write_error_.empty()) return;
    write_time(board_us);
    std::fprintf(file_, "%d%c\n", bit, wire_id(i));
    check_written();
    return;
  }
}

void VcdWriter::write_time(uint64_t board_us) {
  // The board stamps changes in time order; one stamped before the file was
  // opened belongs at time 0. A time already written is not written again.
  const uint64_t t = board_us > origin_us_ ? board_us - origin_us_ : 0;
  if (t <= last_time_) return;
  std::fprintf(file_, "#%llu\n", static_cast<unsigned long long>(t));
  last_time_ = t;
}

bool VcdWriter::parse_lines(const std::string& text, std::vector<unsigned>& lines, std::string& error) {
  lines.clear();
  if (text.empty()) {
    error = "no lines to trace (give them as 17,27,22)";
    return false;
  }
  size_t begin = 0;
  for (;;) {
    const size_t comma = text.find(',', begin);
    const std::string word = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
    unsigned line = 0;
    if (!words::parse_line(word, line, "a traced line", error)) return false;
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
    if (comma == std::string::npos) return true;
    begin = comma + 1;
  }
}

bool VcdWriter::parse_target(const std::string& text, std::string& path, std::vector<unsigned>& lines,
                             std::string& error) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    error = "expected FILE:LINES, e.g. wave.vcd:17,27,22, not '" + text + "'";
    return false;
  }
  path = text.substr(0, colon);
  return parse_lines(text.substr(colon + 1), lines, error);
}

}  // namespace pigd::sim
