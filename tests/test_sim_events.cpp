// Events (EVM, EVT) and the daemon's odds and ends (pads, MICS/MILS, CGI/CSI,
// CF1/CF2, HELP), through the C client library and a raw client.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "client_misc.h"
#include "client_test.h"
#include "pigd/wire_commands.hpp"
#include "pigd/wire_errors.hpp"
#include "pigd/wire_report.hpp"
#include "sim_fixture.h"

namespace {

using hibtest::RawClient;
using namespace pigd;
using namespace pigd::sim;

// Fires events and sends the daemon's lesser commands, mostly from raw connections, since these
// show a report or a result as it arrives. An event goes to the handles whose EVM mask has its
// bit, and firings of one event before the same notification pass merge into one report. Tests
// that count reports therefore wait between firings or place them on the board's timer. Library
// callbacks arrive on another thread and are collected in EventLog under its mutex.
class SimEvents : public hibtest::ClientTest {};

struct EventLog {
  std::mutex mutex;
  std::vector<unsigned> events;
  static void callback(int, unsigned event, uint32_t, void* self) {
    auto* log = static_cast<EventLog*>(self);
    std::lock_guard<std::mutex> lock(log->mutex);
    log->events.push_back(event);
  }
  // Returns a copy, so the caller can count or compare the events without holding the lock while
  // the callback goes on adding.
  std::vector<unsigned> seen() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
};

// The packaged client library's event_trigger sends EVM (115) with the event
// as the handle, not EVT, so against the daemon it answers "unknown handle"
// unless a handle of that number is open. Events are fired here with EVT, as
// pigs and the Python client send it.
TEST_F(SimEvents, TheClientLibrarysEventCallbackSeesAnEventFiredWithEvt) {
  EventLog log;
  const int id = event_callback_ex(pi, 5, &EventLog::callback, &log);
  ASSERT_GE(id, 0);
  RawClient raw(hibtest::server_port());
  EXPECT_EQ(raw.command(wire::kEvt, 5).result, 0);
  // Waits for the first report before firing 5 again; two firings before one pass would give a
  // single report, and the count would never reach 2.
  EXPECT_TRUE(hibtest::wait_until([&] { return log.seen().size() == 1; }));
  // Fired ahead of the second 5, so if the callback were given event 6 it would show in the log
  // compared below.
  EXPECT_EQ(raw.command(wire::kEvt, 6).result, 0);
  EXPECT_EQ(raw.command(wire::kEvt, 5).result, 0);
  EXPECT_TRUE(hibtest::wait_until([&] { return log.seen().size() == 2; }));
  EXPECT_EQ(log.seen(), (std::vector<unsigned>{5, 5})) << "event 6 has no callback";
  event_callback_cancel(unsigned(id));
  EXPECT_EQ(event_trigger(pi, 20), wire::kBadHandle) << "EVM on handle 20, as against the daemon";
}

// A handle on its own connection that the test reads by hand.
struct RawHandle {
  // Declared before handle because members are initialised in this order and handle's initialiser
  // sends NOIB on this connection. The reports for the handle then arrive here.
  RawClient notify{hibtest::server_port()};
  int handle = notify.command(wire::kNoib).result;
};

TEST_F(SimEvents, EventsFiredBeforeTheNextPassGiveOneReportToEveryMonitoringHandleStartedOrNot) {
  Board& board = hibtest::board();
  RawClient control(hibtest::server_port());
  RawHandle never_started, paused, other_events;
  ASSERT_GE(never_started.handle, 0);
  ASSERT_GE(paused.handle, 0);
  ASSERT_GE(other_events.handle, 0);
  // One handle is given a line to watch and then paused, and never_started is given none. Both
  // must still get events.
  EXPECT_EQ(control.command(wire::kNb, uint32_t(paused.handle), 1u << 4).result, 0);
  EXPECT_EQ(control.command(wire::kNp, uint32_t(paused.handle)).result, 0);
  for (const RawHandle* h : {&never_started, &paused})
    EXPECT_EQ(control.command(wire::kEvm, uint32_t(h->handle), (1u << 7) | (1u << 9)).result, 0);
  EXPECT_EQ(control.command(wire::kEvm, uint32_t(other_events.handle), 1u << 9).result, 0);

  // Three firings at one moment of the board's time, long before the pass.
  const uint64_t at = board.system().now_us() + 2000;
  board.timer().schedule_at(at, [&] {
    for (int i = 0; i < 3; ++i) board.notify().event_trigger(7);
  });
  // Five passes after the first firings, so event 9 can't share a pass with 7 and must come as the
  // next report.
  board.timer().schedule_at(at + 5 * NotifyFront::kEventPassUs, [&] { board.notify().event_trigger(9); });
  for (RawHandle* h : {&never_started, &paused}) {
    const auto first = h->notify.read_report();
    const auto second = h->notify.read_report();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->flags, wire::kReportEvent | 7) << "one report for the three firings";
    EXPECT_EQ(second->flags, wire::kReportEvent | 9) << "then the next event, nothing between";
    EXPECT_EQ(first->level, board.notify().reported_bank1());
    // The sequence number has 16 bits and may wrap: from 65535 to 0 the cast difference is still
    // 1.
    EXPECT_EQ(uint16_t(second->seqno - first->seqno), 1u);
  }
  // Its first report is already event 9. Had the earlier 7 been sent to it, that would have been
  // read here instead.
  const auto only = other_events.notify.read_report();
  ASSERT_TRUE(only);
  EXPECT_EQ(only->flags, wire::kReportEvent | 9) << "a handle gets only the events it monitors";
}

TEST_F(SimEvents, EventCommandsCheckTheirArguments) {
  RawClient control(hibtest::server_port());
  // EVT takes an event number, so 31 is the last one accepted. EVM's first argument is a handle,
  // so 31 and 32 fail alike, as no such handle is open.
  const struct {
    uint32_t cmd, p1, p2;
    int32_t result;
  } cases[] = {
      {wire::kEvt, 32, 0, wire::kBadEventId},      {wire::kEvt, 0xFFFFFFFF, 0, wire::kBadEventId},
      {wire::kEvt, 31, 0, 0},                      {wire::kEvm, 32, 1, wire::kBadHandle},
      {wire::kEvm, 31, 1, wire::kBadHandle},       {wire::kEvm, 0xFFFFFFFF, 1, wire::kBadHandle},
  };
  for (const auto& c : cases)
    EXPECT_EQ(control.command(c.cmd, c.p1, c.p2).result, c.result) << wire::command_name(c.cmd) << " " << c.p1;
}

TEST_F(SimEvents, PadsReadBackTheEvenStrengthTheHardwareHolds) {
  const struct {
    unsigned pad, set;
    int result, read;
  } cases[] = {
      {0, 1, 0, 2}, {0, 3, 0, 4}, {1, 5, 0, 6}, {2, 16, 0, 16}, {2, 15, 0, 16}, {1, 2, 0, 2},
      {3, 8, wire::kBadPad, wire::kBadPad}, {0, 0, wire::kBadStrength, 4}, {0, 17, wire::kBadStrength, 4},
  };
  // The order matters, as the pads keep their strength between cases. Odd values round up, 1 to 2
  // and 15 to 16, and a refused 0 or 17 leaves pad 0 at the 4 that the second case gave it.
  for (const auto& c : cases) {
    EXPECT_EQ(set_pad_strength(pi, c.pad, c.set), c.result) << c.pad << " " << c.set;
    EXPECT_EQ(get_pad_strength(pi, c.pad), c.read) << c.pad << " " << c.set;
  }
}

TEST_F(SimEvents, MilsHoldsBackOnlyItsOwnClientsAnswerOnTheBoardsTime) {
  Board& board = hibtest::board();
  RawClient waiting(hibtest::server_port()), other(hibtest::server_port());
  const uint32_t before = board.system().tick();
  EXPECT_EQ(waiting.command(wire::kMils, 30).result, 0);
  EXPECT_GE(board.system().tick() - before, 30000u) << "the answer came after 30 ms of the board's time";

  std::atomic<bool> answered{false};
  // The minute's wait needs a thread of its own, since command() returns only with the answer, and
  // the test must meanwhile use the other connection.
  std::thread long_wait([&] {
    EXPECT_EQ(waiting.command(wire::kMils, 60000, 0, {}, 30.0).result, 0);
    answered = true;
  });
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(other.command(wire::kTick).ok) << "another client is served meanwhile";
  EXPECT_FALSE(answered.load());
  // As a stopping server does; again until it took, since the request may
  // not have reached its sleep yet.
  EXPECT_TRUE(hibtest::wait_until([&] {
    // Ends the wait early, and the client still gets the normal answer 0.
    board.system().wake_sleepers();
    return answered.load();
  }));
  // Joined before waiting and answered, which the thread uses by reference, go out of scope.
  long_wait.join();

  // The first two cases lie one above the longest delays, 1000000 µs and 60000 ms. A delay of 0 is
  // accepted.
  const struct {
    uint32_t cmd, p1;
    int32_t result;
  } cases[] = {{wire::kMics, 1000001, wire::kBadMicsDelay}, {wire::kMils, 60001, wire::kBadMilsDelay},
               {wire::kMics, 0, 0}, {wire::kMics, 100, 0}, {wire::kMils, 0, 0}};
  for (const auto& c : cases) EXPECT_EQ(other.command(c.cmd, c.p1).result, c.result) << c.p1;
}

TEST_F(SimEvents, InternalsCustomFunctionsAndHelpAnswerAsTheStockDaemon) {
  RawClient raw(hibtest::server_port());
  EXPECT_EQ(raw.command(wire::kCgi).result, 0);
  EXPECT_EQ(raw.command(wire::kCsi, 0xFFFFFFF5u).result, 0);
  // CGI returns what CSI stored. As a signed result it is negative, though it is no error code, so
  // it is compared unsigned.
  EXPECT_EQ(uint32_t(raw.command(wire::kCgi).result), 0xFFFFFFF5u);
  // Puts the 0 found at the start back, so later tests on the same board see it.
  EXPECT_EQ(raw.command(wire::kCsi, 0).result, 0);
  EXPECT_EQ(raw.command(wire::kHelp).result, 0);
  EXPECT_EQ(raw.command(wire::kParse, 0, 0, {'t', 'a', 'g'}).result, wire::kUnknownCommand)
      << "pigs parses scripts itself";

  char bytes[] = {3, 9, 4};
  EXPECT_EQ(custom_1(pi, 5, 7, bytes, 3), 9) << "the largest of the numbers and the bytes";
  // With a count of 0 the bytes don't take part, so the 9 is ignored and the larger of 5 and 7 is
  // left.
  EXPECT_EQ(custom_1(pi, 5, 7, bytes, 0), 7);
  char back[8] = {};
  EXPECT_EQ(custom_2(pi, 0, bytes, 3, back, sizeof back), 3);
  EXPECT_EQ(std::vector<char>(back, back + 3), (std::vector<char>{4, 9, 3})) << "the bytes reversed";
  char two[8] = {};
  // The bytes are cut to the room first and reversed after: 3, 9, 4 becomes 3, 9 and then 9, 3.
  // Reversing first would give 4, 9.
  EXPECT_EQ(custom_2(pi, 0, bytes, 3, two, 2), 2) << "at most the reply's room";
  EXPECT_EQ(std::vector<char>(two, two + 2), (std::vector<char>{9, 3})) << "the first two, reversed";
}

}  // namespace
