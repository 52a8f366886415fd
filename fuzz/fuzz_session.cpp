// One client's connection to the simulated daemon: the input is the byte
// stream the client sends, fed to a Session over a fresh board that carries
// the console demo's devices (two dials, the display at 0x27 on bus 1), a
// range finder, and the I2C parts (an accelerometer at 0x53, an EEPROM at
// 0x50 and a register device at 0x48 on bus 1). The first byte picks how the stream is cut into feed() calls,
// so that commands and extensions arrive split at every possible place.
//
// Besides not crashing, the session must answer every whole command exactly
// once, in order, echoing its cmd, p1 and p2 (with the data of the commands
// that send some), and nothing once it has said the connection is to be
// closed.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pigsim/adc_model.hpp"
#include "pigsim/adxl345.hpp"
#include "pigsim/board.hpp"
#include "pigsim/eeprom.hpp"
#include "pigsim/i2c_registers.hpp"
#include "pigsim/encoder_model.hpp"
#include "pigsim/lcd_model.hpp"
#include "pigd/session.hpp"
#include "pigd/wire_message.hpp"
#include "pigsim/sonar_model.hpp"
#include "pigsim/uart_model.hpp"
#include "pigsim/jumper_model.hpp"

namespace {

[[noreturn]] void fail(const char* what, size_t index) {
  std::fprintf(stderr, "fuzz_session: %s (command %zu)\n", what, index);
  std::abort();
}

using pigd::wire::kHeaderBytes;

// What a daemon that frames the stream correctly answers: the header of each
// whole command, up to the first one whose extension is too long.
struct ExpectedAnswers {
  std::vector<pigd::wire::RequestHeader> requests;  // each answered command's
  bool closes = false;
};

ExpectedAnswers expected_answers(const uint8_t* data, size_t size) {
  ExpectedAnswers expected;
  size_t at = 0;
  while (size - at >= kHeaderBytes) {
    const pigd::wire::RequestHeader request = pigd::wire::RequestHeader::decode(data + at);
    if (request.p3 > pigd::wire::kMaxExtension) {
      expected.closes = true;
      break;
    }
    if (size - at - kHeaderBytes < request.p3) break;
    expected.requests.push_back(request);
    at += kHeaderBytes + request.p3;
  }
  return expected;
}

// Cuts of 1 .. limit bytes from a small generator; limit 0 feeds all at once.
class Cutter {
 public:
  explicit Cutter(uint8_t choice) : limit_(choice & 0x3F), state_(choice * 2654435761u + 1) {}
  size_t next(size_t left) {
    if (limit_ == 0) return left;
    state_ = state_ * 1103515245u + 12345u;
    const size_t cut = 1 + (state_ >> 16) % limit_;
    return cut < left ? cut : left;
  }

 private:
  unsigned limit_;
  uint32_t state_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Cutter cutter(data[0]);
  ++data;
  --size;

  pigd::sim::Board board;
  board.record().set_record_limits(4096, 1 << 20);
  // A bit-banged byte at 50 baud takes 160 ms: timed buses would only stall the search.
  board.devices().set_transfer_timing(false);
  pigd::sim::EncoderModel dial_a(board, 17, 27, 22);
  pigd::sim::EncoderModel dial_b(board, 16, 20, 21);
  pigd::sim::LcdModel display(board, 1, 0x27);
  pigd::sim::SonarModel sonar(board, 23, 24);
  pigd::sim::AdcModel adc(board, pigd::sim::AdcModel::Type::kMcp3008, 0);
  pigd::sim::AdcModel adc2(board, pigd::sim::AdcModel::Type::kMcp3202, 1, 5.0);
  pigd::sim::UartModel uart(board, "/dev/ttyS0", true);
  pigd::sim::JumperModel loop(board, 12, 6);
  pigd::sim::Adxl345Model accelerometer(board, 1, 0x53);
  std::string no_error;
  auto eeprom = pigd::sim::EepromModel::create(board, 1, 0x50, 256, "", no_error);
  pigd::sim::I2cRegistersModel registers(board, 1, 0x48, {{0x00, {1, 0xE5, true}}, {0x01, {2, 0x1234, false}},
                                                      {0x02, {4, 0x03AABBCC, false}}});

  // MICS and MILS wait on the board's time (up to a minute); cut them short
  // so that an input runs in moments.
  std::atomic<bool> fed{false};
  std::thread waker([&] {
    while (!fed.load()) {
      board.system().wake_sleepers();
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
  });

  const std::thread::id feeder = std::this_thread::get_id();
  std::mutex answers_mutex;
  std::vector<uint8_t> answers;
  bool open = true;
  {
    pigd::Session session(board, 1, [&](const uint8_t* bytes, size_t count) {
      // Reports come from the handle's writer thread; only answers are checked.
      if (std::this_thread::get_id() != feeder) return;
      std::lock_guard<std::mutex> lock(answers_mutex);
      answers.insert(answers.end(), bytes, bytes + count);
    });
    size_t at = 0;
    while (at < size) {
      const size_t cut = cutter.next(size - at);
      const bool still_open = session.feed(data + at, cut);
      if (!open && still_open) fail("feed accepted bytes after closing", 0);
      open = still_open;
      at += cut;
    }
  }
  fed = true;
  waker.join();

  const ExpectedAnswers expected = expected_answers(data, size);
  if (expected.closes == open) fail(open ? "an over-long extension did not close" : "closed without cause", 0);
  std::lock_guard<std::mutex> lock(answers_mutex);
  // Each answer is a header, and after it as many bytes as a positive result
  // says for the commands that answer with data.
  size_t count = 0;
  for (size_t at = 0; at < answers.size(); ++count) {
    if (answers.size() - at < kHeaderBytes) fail("an answer is cut short", count);
    if (count >= expected.requests.size()) fail("more answers than commands", count);
    const pigd::wire::AnswerHeader answer = pigd::wire::AnswerHeader::decode(&answers[at]);
    const pigd::wire::RequestHeader& request = expected.requests[count];
    if (answer.cmd != request.cmd || answer.p1 != request.p1 || answer.p2 != request.p2)
      fail("answer echoes another header", count);
    const size_t data = answer.data_bytes();
    if (answers.size() - at - kHeaderBytes < data) fail("an answer's data is cut short", count);
    at += kHeaderBytes + data;
  }
  if (count != expected.requests.size()) fail("answers do not match commands", count);
  return 0;
}
