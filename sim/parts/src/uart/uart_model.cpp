/*
 * Simulates the far end of a serial line at a device path of the board. Bytes the program writes
 * reach End::receive(), which keeps the recent ones and either sends them back or prints them line
 * by line; send() carries script text the other way. The mode, counters and buffers live in End
 * behind one mutex, and UartModel forwards to it. The constructor attaches End to the board and
 * the destructor detaches it.
 */
#include "pigsim/uart_model.hpp"

#include <cstdio>
#include <iostream>
#include <mutex>
#include <utility>

#include "pigsim/part_args.hpp"
#include "pigsim/serial_device.hpp"

namespace pigd::sim {

namespace {

// What was received is kept up to this much (the most recent).
constexpr size_t kKeptBytes = 1 << 20;

// Keeps received bytes readable on one line: a tab becomes \x09, and a backslash is doubled so
// that a literal \x09 in the data cannot be mistaken for a tab.
std::string printable(const std::string& bytes) {
  std::string text;
  for (unsigned char c : bytes) {
    if (c == '\r') {
      text += "\\r";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += char(c);
    } else if (c == '\\') {
      text += "\\\\";
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

}  // namespace

// The wire's far end: what arrives from the program, looped back or printed.
class UartModel::End : public SerialDevice {
 public:
  End(Board& board, std::string device, bool loopback)
      : board_(board), device_(std::move(device)), loopback_(loopback) {}

  void receive(const uint8_t* data, size_t count, unsigned) override {
    std::string lines;
    bool loop = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      received_bytes_ += count;
      received_.append(reinterpret_cast<const char*>(data), count);
      // Drops the oldest bytes; received_bytes_ still counts them.
      if (received_.size() > kKeptBytes) received_.erase(0, received_.size() - kKeptBytes);
      // Read once under the lock, so a set_loopback() from another thread cannot split this chunk
      // between the two modes.
      loop = loopback_;
      if (!loop) {
        for (size_t i = 0; i < count; ++i) {
          if (data[i] == '\n') {
            // Output waits for the newline: an unfinished line stays in line_ for the next call,
            // even across a spell of loopback.
            lines += device_ + ": " + printable(line_) + "\n";
            line_.clear();
          } else if (line_.size() < kKeptBytes) {
            // A line without a newline stops growing at kKeptBytes; further bytes are left out of
            // the printout until one comes.
            line_ += char(data[i]);
          }
        }
      }
    }
    // Sending and printing wait until mutex_ is released, so neither holds up the other methods
    // that take it.
    if (loop) board_.devices().serial_send(device_, data, count, false);
    if (!lines.empty()) std::cout << lines << std::flush;
  }

  // serial_send() returns how many bytes were lost: 10 bytes with 3 lost add 7 to sent_ and 3 to
  // lost_, and the result is false.
  bool send(const std::string& bytes) {
    const size_t lost =
        board_.devices().serial_send(device_, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), true);
    std::lock_guard<std::mutex> lock(mutex_);
    sent_ += bytes.size() - lost;
    lost_ += lost;
    return lost == 0;
  }

  void set_loopback(bool on) {
    std::lock_guard<std::mutex> lock(mutex_);
    loopback_ = on;
  }
  bool loopback() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loopback_;
  }
  std::string received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }

  std::string counts() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string text = std::string(loopback_ ? "loopback" : "printing") + ", " + std::to_string(received_bytes_) +
                       " bytes received, " + std::to_string(sent_) + " sent";
    if (lost_) text += ", " + std::to_string(lost_) + " lost";
    return text;
  }

 private:
  Board& board_;
  const std::string device_;
  mutable std::mutex mutex_;
  bool loopback_;
  std::string received_;
  std::string line_;  // the line being received, for printing
  size_t received_bytes_ = 0;
  size_t sent_ = 0;
  size_t lost_ = 0;
};

// End is given the member device_, since the parameter has been moved from by then; this relies on
// device_ being declared before end_.
UartModel::UartModel(Board& board, std::string device, bool loopback)
    : board_(board), device_(std::move(device)), end_(std::make_shared<End>(board, device_, loopback)) {
  board_.devices().attach_serial(device_, end_);
}

UartModel::~UartModel() { board_.devices().detach_serial(device_); }

bool UartModel::send(const std::string& bytes) { return end_->send(bytes); }
void UartModel::set_loopback(bool on) { end_->set_loopback(on); }
bool UartModel::loopback() const { return end_->loopback(); }
std::string UartModel::received() const { return end_->received(); }

std::string UartModel::perform(const std::string& verb, const std::vector<std::string>& args) {
  if (verb == "send") {
    if (args.empty()) return "send takes TEXT";
    std::string text;
    for (const std::string& word : args) text += (text.empty() ? "" : " ") + word;
    send(text + "\n");  // bytes lost on a closed port show in the status
    return "";
  }
  if (verb == "loopback") {
    bool on = false;
    std::string error;
    if (args.size() != 1) return "loopback takes on or off";
    if (!part_args::parse_on_off(args[0], on, "loopback", error)) return error;
    set_loopback(on);
    return "";
  }
  return "a uart knows send TEXT and loopback on|off, not '" + verb + "'";
}

std::vector<unsigned> UartModel::lines() const {
  // The header's UART has TXD on GPIO 14 and RXD on GPIO 15. Any other device path claims no GPIO
  // lines.
  if (device_ == "/dev/serial0" || device_ == "/dev/ttyS0") return {14, 15};
  return {};
}

std::string UartModel::status() const {
  const unsigned baud = board_.devices().serial_open_baud(device_);
  const std::string state = baud ? "open at " + std::to_string(baud) + " baud" : "closed";
  return device_ + " " + state + ", " + end_->counts();
}

std::unique_ptr<Device> make_uart(Board& board, const std::vector<std::string>& args, std::string& error) {
  if (args.empty() || args.size() > 2 || (args.size() == 2 && args[1] != "loopback")) {
    error = "uart takes DEVICE [loopback]";
    return nullptr;
  }
  const std::string& device = args[0];
  // rfind() with position 0 can match only at the start, so this is a prefix test.
  if (device.rfind("/dev/tty", 0) != 0 && device.rfind("/dev/serial", 0) != 0) {
    error = "uart DEVICE must start with /dev/tty or /dev/serial, not '" + device + "'";
    return nullptr;
  }
  return std::make_unique<UartModel>(board, device, args.size() == 2);
}

void register_uart_part(PartRegistry& registry) {
  PartKind kind;
  kind.kind = "uart";
  kind.arguments = "DEVICE [loopback]";
  kind.summary = "a serial device at DEVICE: looped back, or printed and fed from the script";
  kind.verbs = {{"send TEXT...", "TEXT and a newline to the program at the port's baud rate"},
                {"loopback on|off", "what the program writes comes back to it"}};
  kind.make = make_uart;
  registry.add(std::move(kind));
}

}  // namespace pigd::sim
