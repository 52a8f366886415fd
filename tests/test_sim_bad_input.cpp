// Whatever a client sends, the simulator neither crashes nor hangs, closes only
// the connection at fault, and goes on serving; and the executable's command
// line.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pigd/session.hpp"
#include "pigd/wire_commands.hpp"
#include "pigd/wire_errors.hpp"
#include "pigd/wire_message.hpp"
#include "sim_fixture.h"

namespace {

using hibtest::RawClient;
using namespace pigd;
using namespace pigd::sim;

// Sends broken, truncated, oversized and finely split requests over raw sockets, feeds similar
// bytes straight into Session objects, and runs the daemon as a child process. The SimBadInput
// tests share one board and server: the board is reset before each test, and the teardown runs
// this check on a new connection, where 79 is the version answer, then waits until no connection
// remains. The SimServer and SimSession tests build their own boards, so stopping a server,
// limiting it or blocking a reader leaves the shared one alone.
void expect_fresh_client_served() {
  RawClient fresh(hibtest::server_port());
  const hibtest::RawResponse answer = fresh.command(wire::kPigpv);
  EXPECT_TRUE(answer.ok);
  EXPECT_EQ(answer.result, 79);
}

class SimBadInput : public ::testing::Test {
 protected:
  void SetUp() override {
    hibtest::board();
    hibtest::reset_board();
  }
  void TearDown() override {
    expect_fresh_client_served();
    // Polls because the server notices a closed socket in its own time, shortly after the test's
    // clients are destroyed.
    EXPECT_TRUE(hibtest::wait_until([] { return hibtest::server().connection_count() == 0; }))
        << "a connection was left open";
  }
};

TEST_F(SimBadInput, GarbageIsAnsweredOrDropsTheConnection) {
  // A fixed seed makes each run send the same bytes, so a failure can be repeated.
  std::mt19937 random(1234);
  for (int round = 0; round < 20; ++round) {
    RawClient client(hibtest::server_port());
    std::vector<uint8_t> bytes(4096 + round * 997);
    for (uint8_t& b : bytes) b = uint8_t(random());
    // The result is ignored, since the server may drop the connection midway through the send. The
    // teardown decides whether the test passes.
    client.send_raw(bytes);
  }
}

TEST_F(SimBadInput, TruncatedCommandThenClose) {
  {
    RawClient client(hibtest::server_port());
    // Ten of a header's 16 bytes; leaving the scope closes the socket with the command unfinished.
    const uint8_t partial[10] = {3, 0, 0, 0, 4, 0, 0, 0, 0, 0};
    ASSERT_TRUE(client.send_raw(partial, sizeof partial));
  }
  {
    RawClient client(hibtest::server_port());
    ASSERT_TRUE(client.send_header(wire::kI2cwd, 0, 0, 100));  // promises 100 bytes, sends 50
    ASSERT_TRUE(client.send_raw(std::vector<uint8_t>(50, 0xAA)));
  }
}

TEST_F(SimBadInput, HugeExtensionClosesOnlyThatConnection) {
  Board& board = hibtest::board();
  RawClient bystander(hibtest::server_port());
  RawClient offender(hibtest::server_port());
  // The notification handle belongs to the offender's connection, which lets the test see that
  // closing the connection also releases what it opened.
  const hibtest::RawResponse opened = offender.command(wire::kNoib);
  ASSERT_TRUE(opened.ok);
  ASSERT_GE(opened.result, 0);
  ASSERT_TRUE(board.notify().notify_is_open(unsigned(opened.result)));

  // One byte more than the largest extension served, 65535. Only the header is sent, so the
  // connection must close on the promised length alone.
  ASSERT_TRUE(offender.send_header(wire::kI2cwd, 0, 0, 65536));
  EXPECT_TRUE(offender.wait_closed());
  EXPECT_TRUE(hibtest::wait_until([&] { return !board.notify().notify_is_open(unsigned(opened.result)); }))
      << "the connection's notification handle is closed with it";
  EXPECT_EQ(bystander.command(wire::kPigpv).result, 79);
}

TEST_F(SimBadInput, LargestExtensionIsServed) {
  RawClient client(hibtest::server_port());
  // The first open after the board reset gives handle 0, which the write below passes as its first
  // parameter.
  ASSERT_EQ(client.command(wire::kI2co, 1, 0x41, hibtest::u32_ext(0)).result, 0);
  const hibtest::RawResponse answer = client.command(wire::kI2cwd, 0, 0, std::vector<uint8_t>(65535, 1));
  ASSERT_TRUE(answer.ok);
  // An error result still proves the request was taken whole: the connection answered, and the
  // command record holds all 65535 bytes.
  EXPECT_EQ(answer.result, wire::kI2cWriteFailed);
  const CommandRecord last = hibtest::board().record().commands().back();
  EXPECT_EQ(last.p3, 65535u);
  EXPECT_EQ(last.ext.size(), 65535u);
}

TEST_F(SimBadInput, CommandsSplitAnywhereAreAnsweredTheSame) {
  RawClient client(hibtest::server_port());
  std::vector<uint8_t> stream;
  // Appends one request as four little-endian words, the last being the extension's length, and
  // then the extension; the word 4 becomes 4, 0, 0, 0.
  auto add = [&](uint32_t cmd, uint32_t p1, uint32_t p2, std::vector<uint8_t> ext) {
    for (uint32_t word : {cmd, p1, p2, uint32_t(ext.size())})
      for (int i = 0; i < 4; ++i) stream.push_back(uint8_t(word >> (8 * i)));
    stream.insert(stream.end(), ext.begin(), ext.end());
  };
  add(wire::kWrite, 4, 1, {});
  add(wire::kTrig, 4, 10, hibtest::u32_ext(0));
  add(wire::kRead, 60, 0, {});
  add(wire::kPigpv, 0, 0, {});
  // Everything is sent before any answer is read, so the answers must come back in request order,
  // and the bad GPIO in the third must not keep the fourth from being served.
  for (uint8_t byte : stream) ASSERT_TRUE(client.send_raw(&byte, 1));
  const int32_t expected[] = {0, 0, wire::kBadGpio, 79};
  for (int32_t result : expected) {
    const hibtest::RawResponse answer = client.read_response();
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.result, result);
  }
}

// The session alone, as a fuzzer drives it: any bytes, no crash, bounded
// buffering, and every whole request answered with a 16-byte header and as
// many bytes of data as a positive result says.
TEST(SimSession, ArbitraryBytesAreSafe) {
  Board board;
  std::mt19937 random(99);
  size_t answered = 0;
  size_t malformed = 0;
  for (int round = 0; round < 200; ++round) {
    Session session(board, 1, [&](const uint8_t* bytes, size_t count) {
      answered += 1;
      // Checked before decoding, which would otherwise read past a short answer.
      if (count < wire::kHeaderBytes) {
        ++malformed;
        return;
      }
      const int32_t result = wire::AnswerHeader::decode(bytes).result;
      // Data is allowed only behind a positive result that equals its length: 20 bytes with result
      // 4 is well formed, 20 bytes with result 0 or 5 is not. A bare header may carry any result.
      if (count > wire::kHeaderBytes && (result <= 0 || size_t(result) != count - wire::kHeaderBytes)) ++malformed;
    });
    std::vector<uint8_t> bytes(random() % 2048);
    for (size_t i = 0; i < bytes.size(); ++i) {
      // Mostly small words, so that many headers ask for short extensions.
      bytes[i] = (i % 4 == 0) ? uint8_t(random() % 128) : (random() % 8 == 0 ? uint8_t(random()) : 0);
    }
    size_t at = 0;
    while (at < bytes.size()) {
      // Pieces of 1 to 64 bytes, cut to what is left, so that headers and extensions are split at
      // arbitrary places.
      const size_t chunk = std::min<size_t>(bytes.size() - at, 1 + random() % 64);
      // False means the session has closed itself; the rest of this round's bytes are dropped and
      // the next round starts a new session.
      if (!session.feed(bytes.data() + at, chunk)) break;
      at += chunk;
    }
  }
  // Without this, a session that never answered would pass the malformed check with nothing
  // tested.
  EXPECT_GT(answered, 0u);
  EXPECT_EQ(malformed, 0u);
}

TEST(SimSession, StopsAtAHugeExtension) {
  Board board;
  size_t answered = 0;
  Session session(board, 1, [&](const uint8_t*, size_t count) { answered += count; });
  const uint8_t header[16] = {57, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0};  // p3 = 65536
  EXPECT_FALSE(session.feed(header, sizeof header));
  // A complete header with no extension, which an open session would answer; the byte count
  // staying at 0 shows that it was not.
  const uint8_t tick[16] = {16};
  EXPECT_FALSE(session.feed(tick, sizeof tick)) << "a closed session takes nothing more";
  EXPECT_EQ(answered, 0u);
}

TEST(SimServer, StopClosesEverythingAndJoins) {
  Board board;
  // Port 0 lets the system pick a free port, which port() then reports.
  auto server = std::make_unique<Server>(board, "127.0.0.1", 0);
  ASSERT_TRUE(server->ok()) << server->error();
  RawClient notifications(server->port());
  RawClient commands(server->port());
  const hibtest::RawResponse opened = notifications.command(wire::kNoib);
  ASSERT_GE(opened.result, 0);
  // Bit 5 of the mask asks for reports on GPIO 5, which the loop below toggles. The client never
  // reads them, so the server is stopped with report traffic outstanding on that connection.
  ASSERT_EQ(commands.command(wire::kNb, uint32_t(opened.result), 1u << 5).result, 0);
  for (int i = 0; i < 100; ++i) board.drivers().drive(5, unsigned(i & 1));
  RawClient idle(server->port());
  ASSERT_TRUE(commands.send_header(wire::kRead, 4, 0, 8));  // a command left half sent
  // Connections are accepted asynchronously; waiting for all three makes sure that stop() has each
  // of them to close.
  EXPECT_TRUE(hibtest::wait_until([&] { return server->connection_count() == 3; }));

  server->stop();
  // Checked without polling: the count must already be 0 when stop() returns.
  EXPECT_EQ(server->connection_count(), 0);
  EXPECT_TRUE(idle.wait_closed());
  EXPECT_FALSE(board.notify().notify_is_open(unsigned(opened.result)));
  server.reset();
}

TEST(SimServer, ABusyPortIsReported) {
  Board board;
  Server first(board, "127.0.0.1", 0);
  ASSERT_TRUE(first.ok());
  Server second(board, "127.0.0.1", first.port());
  // Construction does not throw on a port in use; the failure shows in ok(), and error() must name
  // the port.
  EXPECT_FALSE(second.ok());
  EXPECT_NE(second.error().find(std::to_string(first.port())), std::string::npos) << second.error();
}

// A waiting connection holds what it has received, not what its header
// promises.
TEST(SimSession, AStalledCommandHoldsOnlyWhatHasArrived) {
  Board board;
  Session session(board, 1, [](const uint8_t*, size_t) {});
  const uint8_t header[16] = {57, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0xFD, 0, 0};  // p3 = 65000
  ASSERT_TRUE(session.feed(header, sizeof header));
  // Far below the promised 65000, so a buffer reserved from the header's length would fail here.
  EXPECT_LE(session.held_bytes(), 256u);
  const std::vector<uint8_t> some(1000, 0xAA);
  ASSERT_TRUE(session.feed(some.data(), some.size()));
  // Twice the 1016 bytes received leaves room for a buffer that grows by doubling.
  EXPECT_LE(session.held_bytes(), 2 * (16u + 1000u));
}

// NC answers at once although the handle's writer is stuck handing a report
// to a reader that does not read; nothing is sent on the handle after it.
TEST(SimSession, NcAnswersWhileTheHandlesReaderIsStuck) {
  Board board;
  std::mutex mutex;
  std::condition_variable changed;
  bool in_sink = false, release = false;
  int reports_after_close = 0;
  bool closed = false;
  const int handle = board.notify().notify_open([&](uint16_t, uint16_t, uint32_t, uint32_t) {
    std::unique_lock<std::mutex> lock(mutex);
    if (closed) ++reports_after_close;
    in_sink = true;
    changed.notify_all();
    // Blocks the handle's writer until release is set. The wait gives up the mutex meanwhile, so
    // the test can look at in_sink and later set the flags.
    changed.wait(lock, [&] { return release; });
  });
  ASSERT_GE(handle, 0);
  ASSERT_EQ(board.notify().notify_begin(unsigned(handle), 1u << 9), 0);
  board.drivers().drive(9, 1);
  {
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return in_sink; }));
  }
  // Queued behind the stuck one (the writer hands over whatever waits at
  // once, so it must come after the writer is stuck); NC drops it.
  board.drivers().drive(9, 0);

  std::vector<uint8_t> answer;
  std::mutex answer_mutex;
  Session session(board, 1, [&](const uint8_t* data, size_t count) {
    std::lock_guard<std::mutex> lock(answer_mutex);
    answer.insert(answer.end(), data, data + count);
  });
  const std::vector<uint8_t> nc = wire::request_bytes(wire::kNc, uint32_t(handle));
  // Runs on its own thread so that, if NC did wait for the stuck reader, the test could still time
  // out, release the sink and report it.
  std::thread client([&] { session.feed(nc.data(), nc.size()); });
  const bool answered = hibtest::wait_until([&] {
    std::lock_guard<std::mutex> lock(answer_mutex);
    return answer.size() == wire::kHeaderBytes;
  }, 10);
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Both flags change under one lock. The stuck call has already passed its check of closed, so
    // only calls that enter the sink from now on are counted.
    closed = true;
    release = true;
  }
  changed.notify_all();
  // The sink is released and the thread joined before the assertion below, because returning early
  // with a joinable thread would terminate the program.
  client.join();
  ASSERT_TRUE(answered) << "NC waited for the stuck reader";
  EXPECT_EQ(wire::AnswerHeader::decode(answer.data()).result, 0);
  EXPECT_FALSE(board.notify().notify_is_open(unsigned(handle)));
  // A further level change would produce a report if the handle were still served; waiting for
  // delivery gives a late one time to be counted.
  board.drivers().drive(9, 1);
  EXPECT_TRUE(board.notify().wait_reports_delivered());
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(reports_after_close, 0);
}

TEST(SimServer, ConnectionsBeyondTheLimitAreRefusedAndThatIsSaidOnce) {
  Board board;
  Server server(board, "127.0.0.1", 0);
  ASSERT_TRUE(server.ok());
  std::mutex mutex;
  std::vector<std::string> notices;
  server.limit_connections(2, [&](const std::string& line) {
    // The notice may arrive on a server thread, so the list is guarded here and where it is read.
    std::lock_guard<std::mutex> lock(mutex);
    notices.push_back(line);
  });
  auto first = std::make_unique<RawClient>(server.port());
  RawClient second(server.port());
  // Getting answers on both connections shows that they hold the two places before a third one
  // tries.
  ASSERT_EQ(first->command(wire::kPigpv).result, 79);
  ASSERT_EQ(second.command(wire::kPigpv).result, 79);
  for (int i = 0; i < 3; ++i) {
    RawClient refused(server.port());
    EXPECT_TRUE(refused.wait_closed()) << "connection " << i + 3 << " was served";
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("--max-clients"), std::string::npos) << notices[0];
  }
  first.reset();
  // The freed place must be counted as free before the next client connects, or that client could
  // be refused as well.
  ASSERT_TRUE(hibtest::wait_until([&] { return server.connection_count() == 1; }));
  RawClient later(server.port());
  EXPECT_EQ(later.command(wire::kPigpv).result, 79);
}

const std::string kDaemon = HIBRIX_BINARY_DIR "/sim/pigpiod-sim";

TEST(SimExecutable, BadOptionsExitWith2AndSayWhy) {
  // In turn: an unknown option, a missing value, a port just above 65535, trailing text after a
  // number, a value given to a flag, and an empty address.
  const std::vector<std::vector<std::string>> bad = {
      {"--bogus"}, {"--port"}, {"--port", "65536"}, {"--port", "12x"}, {"--help=yes"}, {"--addr", ""}};
  for (const auto& args : bad) {
    std::vector<std::string> argv = {kDaemon};
    argv.insert(argv.end(), args.begin(), args.end());
    // The ten-second limit ends the run if a bad option is accepted and the daemon starts serving
    // instead of exiting.
    const hibtest::ProcessResult result = hibtest::run_process(argv, {}, 10);
    EXPECT_EQ(result.exit_code, 2) << args[0];
    EXPECT_NE(result.err.find("pigpiod-sim: "), std::string::npos) << args[0];
    EXPECT_TRUE(result.out.empty()) << args[0];
  }
  const hibtest::ProcessResult help = hibtest::run_process({kDaemon, "--help"}, {}, 10);
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_NE(help.out.find("--port"), std::string::npos);
}

TEST(SimExecutable, ServesOnAFreePortUntilTerminated) {
  // The shell waits for the listening line, asks pigs for the version, then
  // stops the daemon with SIGTERM and reports its exit status.
  const std::string script =
      "out=$(mktemp); \"$0\" --port 0 >\"$out\" & pid=$!; "
      "for i in $(seq 1 1000); do grep -q listening \"$out\" && break; sleep 0.01; done; "
      "port=$(sed -n 's/^pigpiod-sim: listening on 127.0.0.1:\\([0-9]*\\)$/\\1/p' \"$out\"); "
      "PIGPIO_PORT=$port pigs pigpv; "
      "kill -TERM $pid; wait $pid; echo \"exit $?\"; cat \"$out\"; rm -f \"$out\"";
  const hibtest::ProcessResult result = hibtest::run_process({"sh", "-c", script, kDaemon}, {}, 30);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_code, 0) << result.err;
  // The daemon's output goes to a file printed last, so the version and exit status come first;
  // position 0 means nothing precedes them.
  const size_t version = result.out.find("79\nexit 0\npigpiod-sim: listening on 127.0.0.1:");
  EXPECT_EQ(version, 0u) << result.out << result.err;
  // Three newlines are the version, the exit status and the listening line, so anything more the
  // daemon printed would raise the count.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 3) << "exactly one line of its own";
}

}  // namespace
