// Independent clients against the simulator: the daemon's own C client
// library, the `pigs` command-line tool, and many connections at once.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "client_test.h"
#include "pigpiod_client.h"
#include "pigd/wire_commands.hpp"
#include "sim_fixture.h"

namespace {

using namespace pigd;
using namespace pigd::sim;

// Works the simulated board through the daemon's C library, the pigs tool and raw connections, and
// compares what a client was told with the board's own state, which the test reads directly.
// Library callbacks run on the library's own thread and append to an EdgeLog under its mutex, so a
// test waits for the expected count and then locks the log to look inside. A Callback holds its
// log's address, so the log is declared first and destroyed last. The later tests use no fixture:
// they start pigs as child processes or run raw clients on threads.
class SimWithClientLibrary : public hibtest::ClientTest {};

struct Edge {
  unsigned gpio, level;
  uint32_t tick;
};

// The library takes a plain function pointer, so callback is static and finds its log again
// through the user pointer handed over at registration.
struct EdgeLog {
  std::mutex mutex;
  std::vector<Edge> edges;
  static void callback(int, unsigned gpio, unsigned level, uint32_t tick, void* self) {
    auto* log = static_cast<EdgeLog*>(self);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->edges.push_back({gpio, level, tick});
  }
  // Takes the mutex itself, and std::mutex is not recursive, so calling it while holding the lock
  // would hang. This is why the tests that lock the log index edges directly.
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex);
    return edges.size();
  }
};

// Cancels a client-library callback when the test leaves, failed or not, so
// no callback outlives the log it writes to.
class Callback {
 public:
  Callback(int pi, unsigned gpio, unsigned edge, EdgeLog& log)
      : id_(callback_ex(pi, gpio, edge, &EdgeLog::callback, &log)) {}
  ~Callback() { cancel(); }
  int id() const { return id_; }
  // Can be called twice: the first call sets id_ to -1, so the destructor's later call reaches no
  // library function. If registration failed, id_ holds its negative code and that code is
  // returned.
  int cancel() {
    const int result = id_ >= 0 ? callback_cancel(unsigned(id_)) : id_;
    id_ = -1;
    return result;
  }

 private:
  int id_;
};

TEST_F(SimWithClientLibrary, StartOpensANotificationSocketThenReadsTheLevels) {
  Board& board = hibtest::board();
  const int second = pigpio_start(nullptr, nullptr);
  ASSERT_GE(second, 0);
  // A copy of the record, so noib and br1 stay valid while pigpio_stop adds more commands. The
  // fixture's own start left commands too, hence counting from the end: the second start's last
  // two are NOIB, then BR1.
  const std::vector<CommandRecord> record = board.record().commands();
  ASSERT_GE(record.size(), 2u);
  const CommandRecord& noib = record[record.size() - 2];
  const CommandRecord& br1 = record.back();
  EXPECT_EQ(noib.cmd, wire::kNoib);
  EXPECT_GE(noib.result, 0);
  EXPECT_EQ(br1.cmd, wire::kBr1);
  EXPECT_NE(noib.client, br1.client) << "the notification socket is a connection of its own";
  EXPECT_EQ(uint32_t(br1.result), board.lines().read_bank1());

  pigpio_stop(second);
  const CommandRecord nc = board.record().commands().back();
  EXPECT_EQ(nc.cmd, wire::kNc);
  EXPECT_EQ(int32_t(nc.p1), noib.result);
  EXPECT_FALSE(board.notify().notify_is_open(unsigned(noib.result)));
}

TEST_F(SimWithClientLibrary, TickReadAndWrite) {
  Board& board = hibtest::board();
  const uint32_t before = board.system().tick();
  const uint32_t tick = get_current_tick(pi);
  const uint32_t after = board.system().tick();
  // Unsigned differences keep this true when the tick wraps. With before 0xFFFFFFF0, tick 0x10 and
  // after 0x20, it compares 0x20 with 0x30.
  EXPECT_LE(tick - before, after - before);

  // No set_mode comes first: the write itself turns the line into an output, which the next check
  // confirms.
  EXPECT_EQ(gpio_write(pi, 4, 1), 0);
  EXPECT_EQ(board.lines().get_mode(4), int(kOutput));
  EXPECT_EQ(board.lines().read(4), 1);
  board.drivers().drive(17, 1);
  EXPECT_EQ(gpio_read(pi, 17), 1);
  board.drivers().release(17);
  EXPECT_EQ(gpio_read(pi, 17), 0);
  // Lines end at 53, so 60 gets a negative code where a level would be.
  EXPECT_EQ(gpio_read(pi, 60), -3);
  EXPECT_EQ(get_hardware_revision(pi), 0xA02082u);
  EXPECT_EQ(get_pigpio_version(pi), 79u);
}

TEST_F(SimWithClientLibrary, CallbacksGetEdgesAndWatchdogs) {
  Board& board = hibtest::board();
  EdgeLog either, rising;
  // Edge 2 asks for both directions and edge 0 for rises, on the same line, so one pulse gives the
  // first log two entries and the second log one.
  Callback either_callback(pi, 17, 2, either);
  Callback rising_callback(pi, 17, 0, rising);
  ASSERT_GE(either_callback.id(), 0);
  ASSERT_GE(rising_callback.id(), 0);
  EXPECT_EQ(board.notify().watched_bits() & (1u << 17), 1u << 17);

  board.drivers().drive(17, 1);
  board.drivers().drive(17, 0);
  // Both edges are in the log before the watchdog is injected, so it is surely entry 2 there. The
  // rising log skips the fall and ends with two entries, the rise and the watchdog.
  ASSERT_TRUE(hibtest::wait_until([&] { return either.size() == 2; }));
  board.notify().inject_watchdog(17);
  ASSERT_TRUE(hibtest::wait_until([&] { return either.size() == 3; }));
  ASSERT_TRUE(hibtest::wait_until([&] { return rising.size() == 2; }));

  const std::vector<LevelChange> changes = board.record().level_changes(17);
  ASSERT_EQ(changes.size(), 2u);
  {
    std::lock_guard<std::mutex> lock(either.mutex);
    EXPECT_EQ(either.edges[0].level, 1u);
    EXPECT_EQ(either.edges[0].tick, changes[0].tick);
    EXPECT_EQ(either.edges[1].level, 0u);
    EXPECT_EQ(either.edges[1].tick, changes[1].tick);
    EXPECT_EQ(either.edges[2].level, 2u) << "a watchdog arrives as level 2";
    EXPECT_EQ(either.edges[2].gpio, 17u);
  }
  {
    std::lock_guard<std::mutex> lock(rising.mutex);
    EXPECT_EQ(rising.edges[0].level, 1u);
    EXPECT_EQ(rising.edges[1].level, 2u) << "the watchdog goes to every callback of the line";
  }

  // Cancelled by hand so the result and the watched bits can be checked between the two; the
  // destructors then find nothing to cancel.
  EXPECT_EQ(either_callback.cancel(), 0);
  EXPECT_EQ(board.notify().watched_bits() & (1u << 17), 1u << 17) << "one callback still watches";
  EXPECT_EQ(rising_callback.cancel(), 0);
  EXPECT_EQ(board.notify().watched_bits() & (1u << 17), 0u);
}

TEST_F(SimWithClientLibrary, ResetTellsTheClientLevelsItDidNotWatch) {
  Board& board = hibtest::board();
  board.drivers().drive(18, 1);
  {
    // A report on a watched line tells the client that 18 is high.
    EdgeLog other;
    // Its scope ends before the reset, so by then no callback is left on 19 either.
    Callback watch_19(pi, 19, 2, other);
    board.drivers().drive(19, 1);
    ASSERT_TRUE(hibtest::wait_until([&] { return other.size() == 1; }));
  }
  // Nobody watches 18 while the reset takes it low; the client would still
  // believe it high, and miss its next rise, but for the reset's report.
  hibtest::reset_board();
  EdgeLog log;
  Callback callback(pi, 18, 2, log);
  board.drivers().drive(18, 1);
  // The reset's fall may come first if the client takes in its report late.
  EXPECT_TRUE(hibtest::wait_until([&] {
    // The predicate looks at an edge and not just the count, so it locks the log itself. The empty
    // test must come first, since back() on an empty vector is undefined.
    std::lock_guard<std::mutex> lock(log.mutex);
    return !log.edges.empty() && log.edges.back().level == 1;
  }));
}

TEST_F(SimWithClientLibrary, TriggerAndGlitchFilterThroughTheLibrary) {
  Board& board = hibtest::board();
  EdgeLog log;
  ASSERT_EQ(set_mode(pi, 23, 1), 0);
  Callback callback(pi, 23, 2, log);
  // A pulse to level 1 for 50 µs on an output gives two edges, and their ticks differ by exactly
  // the pulse's length.
  ASSERT_EQ(gpio_trigger(pi, 23, 50, 1), 0);
  ASSERT_TRUE(hibtest::wait_until([&] { return log.size() == 2; }));
  {
    std::lock_guard<std::mutex> lock(log.mutex);
    EXPECT_EQ(log.edges[1].tick - log.edges[0].tick, 50u);
  }
  EXPECT_EQ(set_glitch_filter(pi, 23, 1000), 0);
  EXPECT_EQ(board.notify().glitch_steady(23), 1000u);
  // The longest steady time taken is 300000 µs; one more is refused with a code.
  EXPECT_EQ(set_glitch_filter(pi, 23, 300001), -125);
}

TEST(SimWithPigs, PigsCommandsGetTheDaemonsAnswers) {
  pigd::sim::Board& board = hibtest::board();
  hibtest::reset_board();
  // pigs finds its daemon through these two variables; without them it would try the default port
  // and not the test's server.
  const std::vector<std::pair<std::string, std::string>> env = {
      {"PIGPIO_ADDR", "127.0.0.1"}, {"PIGPIO_PORT", std::to_string(hibtest::server_port())}};
  // The output is compared to the last character. hwver prints decimal, so 10494082 is the
  // 0xA02082 the library test expects. An exit status keeps 8 bits, so the result -3 comes out as
  // 256 - 3 = 253.
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int exit_code;
  };
  // In order: the write comes before the read.
  const std::vector<Case> cases = {
      {{"hwver"}, "10494082\n", 0},
      {{"pigpv"}, "79\n", 0},
      {{"modes", "4", "w"}, "", 0},
      {{"w", "4", "1"}, "", 0},
      {{"r", "4"}, "1\n", 0},
      {{"mg", "4"}, "1\n", 0},
      {{"r", "60"}, "-3\n", 253},
  };
  // A new process runs for each case, so the level written by one and read by a later one is kept
  // by the board, not by the client.
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"pigs"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const hibtest::ProcessResult result = hibtest::run_process(argv, env, 10);
    EXPECT_FALSE(result.timed_out) << c.args[0];
    EXPECT_EQ(result.out, c.out) << c.args[0];
    EXPECT_EQ(result.exit_code, c.exit_code) << c.args[0] << ": " << result.err;
  }
  EXPECT_EQ(board.lines().get_mode(4), int(kOutput));
  EXPECT_EQ(board.lines().output_latch(4), 1u);

  const hibtest::ProcessResult bad = hibtest::run_process({"pigs", "r", "60"}, env, 10);
  // The number goes to standard output and the explanation to standard error, so the two are
  // checked apart.
  EXPECT_NE(bad.err.find("GPIO not 0-53"), std::string::npos) << bad.err;

  const uint32_t before = board.system().tick();
  const hibtest::ProcessResult tick = hibtest::run_process({"pigs", "t"}, env, 10);
  const uint32_t after = board.system().tick();
  ASSERT_EQ(tick.exit_code, 0);
  // stoul stops at the newline pigs prints after the number.
  const uint32_t reported = uint32_t(std::stoul(tick.out));
  EXPECT_LE(reported - before, after - before);
}

TEST(SimManyClients, HundredClientsConnectingAtOnceAreAllServed) {
  hibtest::board();
  constexpr int kClients = 100;
  std::atomic<int> served{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    // The threads capture served by reference, so they must be joined before it leaves scope. A
    // thread that gets a wrong answer just doesn't count, and the total falls short of 100.
    clients.emplace_back([&] {
      hibtest::RawClient client(hibtest::server_port());
      if (client.command(wire::kPigpv).result == 79) ++served;
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(served.load(), kClients);
  // A client closes its connection as its thread ends, but the server notices that in its own
  // time, so the count is polled.
  EXPECT_TRUE(hibtest::wait_until([] { return hibtest::server().connection_count() == 0; }));
}

TEST(SimManyClients, ConnectionsAtWorkTogetherKeepTheirOwnAnswers) {
  hibtest::board();
  hibtest::reset_board();
  constexpr int kClients = 8;
  std::atomic<int> wrong{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    // c is captured by value because the loop goes on changing it while the threads start. It
    // gives each client a line of its own, 10 to 17.
    clients.emplace_back([&, c] {
      hibtest::RawClient client(hibtest::server_port());
      const unsigned gpio = 10 + unsigned(c);
      for (unsigned i = 0; i < 200; ++i) {
        const auto w = client.command(wire::kWrite, gpio, i & 1);
        const auto r = client.command(wire::kRead, gpio);
        // The written level alternates, so an answer left from the round before has the wrong
        // level, and an answer meant for another client has the wrong line in p1. Either one
        // counts as wrong.
        if (!w.ok || w.result != 0 || !r.ok || r.p1 != gpio || r.result != int32_t(i & 1)) ++wrong;
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
