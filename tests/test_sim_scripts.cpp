// The daemon's stored scripts in the simulator, through the daemon's own C
// client library (store_script, run_script, update_script, script_status,
// stop_script, delete_script), pigs and the Python client: the compiler's
// error codes, what each opcode leaves in the parameters, waits on lines and
// events, scripts that never end, the limits, and the board's end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "client_test.h"
#include "pigpiod_client.h"
#include "pigd/server.hpp"
#include "pigd/session.hpp"
#include "pigd/wire_commands.hpp"
#include "pigd/wire_errors.hpp"
#include "sim_fixture.h"

#if !defined(HIBRIX_HAVE_PIGPIOD_IF2_H)
extern "C" {
// These declarations stand in when the header isn't there. C linkage carries no parameter types,
// so a signature that differs from the library's would still link and then go wrong at run time.
int store_script(int pi, char* script);
int run_script(int pi, unsigned script_id, unsigned numPar, uint32_t* param);
int update_script(int pi, unsigned script_id, unsigned numPar, uint32_t* param);
int script_status(int pi, unsigned script_id, uint32_t* param);
int stop_script(int pi, unsigned script_id);
int delete_script(int pi, unsigned script_id);
}
#endif

namespace {

using namespace pigd;
using namespace pigd::sim;

// The states as script_status returns them. They also come first in what procp prints, so "1 -1 0
// ..." from pigs means halted, with p0 at -1.
constexpr int kHalted = 1, kRunning = 2, kWaiting = 3;
constexpr double kLong = 30.0;  // for waits that end by an event, under sanitizers too

using Params = std::vector<int32_t>;

// The helpers return the client library's results unchanged, so a test can compare them with the
// negative wire error codes as well as with 0 or an id.
class SimScripts : public hibtest::ClientTest {
 protected:
  void SetUp() override {
    ASSERT_GE(pi, 0) << "pigpio_start failed";
    // Tests count on ids being handed out from 0, so whatever an earlier test left in the 32
    // places has to go. The results are ignored because deleting an empty place is an error here
    // of no interest.
    for (unsigned id = 0; id < 32; ++id) delete_script(pi, id);
    hibtest::reset_board();
  }

  // The C function takes a char pointer without const, hence the cast. The result is the new
  // script's id, from 0 up, or a negative error.
  static int store(const std::string& text) { return store_script(pi, const_cast<char*>(text.c_str())); }

  // Starts the script and returns without waiting for its end. Negative values travel as their
  // 32-bit pattern. Passing fewer than ten values leaves the remaining parameters as the last run
  // left them.
  static int run(int id, Params params = {}) {
    std::vector<uint32_t> raw(params.begin(), params.end());
    return run_script(pi, unsigned(id), unsigned(raw.size()), raw.data());
  }

  // The state, and the parameters in `params`.
  static int status(int id, Params* params = nullptr) {
    // Zeroed so that a call which fails before writing any parameters doesn't hand uninitialised
    // values to the caller.
    uint32_t raw[10] = {};
    const int state = script_status(pi, unsigned(id), raw);
    // The conversion back to signed values turns 0xFFFFFFFF into -1, which is how the expected
    // results are written.
    if (params) params->assign(raw, raw + 10);
    return state;
  }

  // This polls, so it can miss a state that passes quickly. Wait for one that lasts: halted, or
  // waiting while nothing has yet been done to wake the script.
  static bool wait_state(int id, int state) {
    return hibtest::wait_until([&] { return status(id) == state; }, kLong);
  }

  // Runs the script to its end; its parameters then.
  static Params run_to_end(int id, Params params = {}) {
    // EXPECT is used since ASSERT can't return from a function that gives back a value. The wait
    // below relies on the script having left the halted state by the time run answers; otherwise
    // it could take the end of the previous run for this one.
    EXPECT_EQ(run(id, params), 0);
    EXPECT_TRUE(wait_state(id, kHalted)) << "script " << id << " did not end";
    Params out;
    // Read after the halt, so these are the final parameters and not a snapshot from the middle of
    // the run.
    status(id, &out);
    return out;
  }
};

// ---- the compiler ------------------------------------------------------------

TEST_F(SimScripts, StoreGivesTheCompilersFirstError) {
  // Fifty tags, 0 to 49, must still compile; adding tag 50 makes the fifty-first, which must give
  // kTooManyTags.
  std::string fifty_tags, fifty_one_tags;
  for (int tag = 0; tag < 50; ++tag) fifty_tags += "tag " + std::to_string(tag) + " ";
  fifty_one_tags = fifty_tags + "tag 50";
  struct Case {
    std::string text;
    int result;  // 0: compiles
  };
  // Numbers may be decimal, hex or octal, and tags match by value, so "tag 0x10" satisfies "call
  // 16". By the same rule 08 is refused, 8 being no octal digit. Variables end at v149 and
  // parameters at p9, so v150 and p10 are refused.
  const std::vector<Case> cases = {
      {"w 4 1 mils 10 r 4", 0},
      {"W 4 1 MILS 10 R 4", 0},
      {"m 4 w m 5 R m 6 0 m 7 5 pud 4 u pud 5 D pud 6 o", 0},
      {"w v1 p2 ld v149 -1 inr 149 lda 0x1f lda 017 lda -5", 0},
      {"trig 4 10 1 hp 18 p0 v1 fs 0 -5 1 nb 0 -1", 0},
      {"tag 1 jmp 1 tag -3 jz -3 tag 0x10 call 16", 0},
      {fifty_tags, 0},
      {"foo", wire::kBadScriptCmd},
      {"mills 50", wire::kBadScriptCmd},
      {"w 4", wire::kBadScriptCmd},
      {"w 4 -1", wire::kBadScriptCmd},
      {"w 4 1x", wire::kBadScriptCmd},
      {"lda 08", wire::kBadScriptCmd},
      {"lda 99999999999999999999", wire::kBadScriptCmd},
      {"dcr p10", wire::kBadScriptCmd},
      {"ld v150 1", wire::kBadScriptCmd},
      {"inr 150", wire::kBadScriptCmd},
      {"inr -1", wire::kBadScriptCmd},
      {"m 4 x", wire::kBadScriptCmd},
      {"m 4 6", wire::kBadScriptCmd},
      {"pud 4 q", wire::kBadScriptCmd},
      {"jmp v1", wire::kBadScriptCmd},
      {"trig 4 10", wire::kBadScriptCmd},
      {"fs 0 -5 v1", wire::kBadScriptCmd},
      {"sys", wire::kBadScriptCmd},
      // Commands scripts may not use.
      {"help", wire::kBadScriptCmd},
      {"h", wire::kBadScriptCmd},
      {"proc w 4 1", wire::kBadScriptCmd},
      {"procr 0", wire::kBadScriptCmd},
      {"procp 0", wire::kBadScriptCmd},
      {"parse", wire::kBadScriptCmd},
      {"noib", wire::kBadScriptCmd},
      {"i2crd 0 4", wire::kBadScriptCmd},
      {"spix 0 1", wire::kBadScriptCmd},
      {"wvag 1 2 3", wire::kBadScriptCmd},
      {"wvas 4 9600 8 2 0 65", wire::kBadScriptCmd},
      {"fo x 1", wire::kBadScriptCmd},
      {"shell x y", wire::kBadScriptCmd},
      {"slr 4 10", wire::kBadScriptCmd},
      // Tags.
      {"tag 1 tag 1", wire::kDupTag},
      {fifty_one_tags, wire::kTooManyTags},
      {"tag 1 jmp 2", wire::kBadTag},
      {"call 7", wire::kBadTag},
      // The first error found is the answer; a missing tag only counts when
      // nothing else was wrong.
      {"tag 1 tag 1 foo", wire::kDupTag},
      {"foo tag 1 tag 1", wire::kBadScriptCmd},
      {"jmp 9 foo", wire::kBadScriptCmd},
      {"tag 1 tag 1 jmp 7", wire::kDupTag},
  };
  for (const Case& c : cases) {
    const int result = store(c.text);
    // A 0 in the table stands for any valid id, since the id itself depends on which places are
    // free.
    if (c.result == 0) {
      EXPECT_GE(result, 0) << c.text;
      if (result >= 0) {
        // Each compiled script is removed again, because the check after the loop expects all 32
        // places to be empty.
        EXPECT_EQ(delete_script(pi, unsigned(result)), 0);
      }
    } else {
      EXPECT_EQ(result, c.result) << c.text;
    }
  }
  // A failed store leaves no script behind.
  for (unsigned id = 0; id < 32; ++id) EXPECT_EQ(status(int(id)), wire::kBadScriptId) << id;
}

// Uses a raw client because store_script takes a C string, which can't carry text beyond a NUL.
TEST_F(SimScripts, EmptyTextIsAScriptAndTheTextEndsAtItsFirstNul) {
  hibtest::RawClient client(hibtest::server_port());
  const hibtest::RawResponse empty = client.command(wire::kProc);
  ASSERT_TRUE(empty.ok);
  ASSERT_GE(empty.result, 0);
  // Ten zeros: the parameters of a newly stored script start at 0, and an empty script halts
  // without changing them.
  EXPECT_EQ(run_to_end(empty.result), Params(10, 0));

  const std::string text("ld p0 7", 7);
  std::vector<uint8_t> ext(text.begin(), text.end());
  // What follows the NUL would give kBadScriptCmd if it were compiled, so a stored script that
  // leaves 7 in p0 shows that reading stopped here.
  ext.push_back(0);
  for (char ch : std::string("foo bar")) ext.push_back(uint8_t(ch));
  const hibtest::RawResponse stored = client.command(wire::kProc, 0, 0, ext);
  ASSERT_GE(stored.result, 0);
  EXPECT_EQ(run_to_end(stored.result)[0], 7);
}

// The text sent is a valid script, so the error can only be about the command itself.
TEST_F(SimScripts, ParseIsNotTheDaemonsSocketCommand) {
  hibtest::RawClient client(hibtest::server_port());
  const std::string text = "w 4 1";
  EXPECT_EQ(client.command(wire::kParse, 0, 0, std::vector<uint8_t>(text.begin(), text.end())).result,
            wire::kUnknownCommand);
}

// ---- what each opcode does ------------------------------------------------------

TEST_F(SimScripts, EachOpcodeLeavesItsResultInTheParameters) {
  struct Case {
    std::string text;
    Params in;
    Params out;  // p0.. (the rest 0)
  };
  // The smallest value is where 32-bit arithmetic wraps: dividing it by -1 gives it back, and
  // 0x7fffffff plus one lands on it.
  const int32_t kMin = INT32_MIN;
  // Some rows pin down edges. Shift counts aren't taken modulo 32: 1 rla 32 gives 0, not 1.
  // Dividing by 0 gives 0, while mod 0 leaves the 7 in A. In "tag 9 inr p1 dcr p0 jp 9" with p0 at
  // 4, jp also jumps on 0, so p0 goes 3, 2, 1, 0, -1 and p1 counts five rounds.
  const std::vector<Case> cases = {
      {"lda 5 add 3 sta p0", {}, {8}},
      {"lda 5 sub 7 sta p0", {}, {-2}},
      {"lda 6 mlt -7 sta p0 lda 0x10000 mlt 0x10000 sta p1", {}, {-42, 0}},
      {"lda -7 div 2 sta p0 lda -7 mod 2 sta p1", {}, {-3, -1}},
      {"lda 7 div 0 sta p0 lda 7 mod 0 sta p1", {}, {0, 7}},
      {"lda p0 div -1 sta p1", {kMin}, {kMin, kMin}},
      {"lda 0xF0 and 0x3C sta p0 lda 0xF0 or 0x0F sta p1 lda 0xFF xor 0x0F sta p2", {}, {0x30, 0xFF, 0xF0}},
      {"lda 1 rla 4 sta p0 lda -16 rra 2 sta p1 lda 1 rla 32 sta p2 lda -1 rra 40 sta p3", {}, {16, -4, 0, -1}},
      {"ld p0 3 rl p0 2 ld p1 -8 rr p1 1", {}, {12, -4}},
      {"ld v7 5 inr 7 inr v7 dcr p1 lda v7 sta p0", {}, {7, -1}},
      {"lda 5 inra inra dcra sta p0", {}, {6}},
      {"ld p0 1 ld p1 2 x p0 p1 lda 9 xa p2 sta p3", {0, 0, 4}, {2, 1, 9, 4}},
      {"lda 0x1ff stab 3 ldab 3 sta p0 ldab 70000 sta p1", {}, {0xFF, 0xFF}},
      {"lda 017 sta p0 lda 0x7fffffff inra sta p1", {}, {15, kMin}},
      // The flag: set by arithmetic and CMP, left alone by LDA and LD.
      {"lda 3 cmp 5 jm 1 ld p0 1 halt tag 1 ld p0 2", {}, {2}},
      {"lda 5 cmp 5 jz 1 ld p0 1 halt tag 1 ld p0 2", {}, {2}},
      {"lda 5 cmp 4 jp 1 ld p0 1 halt tag 1 ld p0 2", {}, {2}},
      {"lda 1 or 0 lda 0 jnz 1 ld p0 1 halt tag 1 ld p0 2", {}, {2}},
      {"lda 0 or 0 ld v1 5 jz 1 ld p0 1 halt tag 1 ld p0 2", {}, {2}},
      {"lda 1 or 0 lda 0 jz 1 ld p0 1 halt tag 1 ld p0 2", {}, {1}},
      // Loops, calls and the stack.
      {"tag 9 inr p1 dcr p0 jp 9", {4}, {-1, 5}},
      {"call 5 ld p1 2 halt tag 5 ld p0 1 ret", {}, {1, 2}},
      {"ld v3 11 push v3 pusha popa sta p0 pop p1", {}, {0, 11}},
      {"lda 4 pusha lda 0 popa sta p0", {}, {4}},
      {"ld p0 1 halt ld p0 2", {}, {1}},
      {"jmp 1 ld p0 1 tag 1", {}, {0}},
      // Commands: A and F take their result, errors included, and the script
      // goes on. The third value passes through the buffer.
      {"m 4 w w 4 1 r 4 sta p0 mg 4 sta p1", {}, {1, 1}},
      {"m 4 r pud 4 d r 4 sta p0 pud 4 u r 4 sta p1", {}, {0, 1}},
      {"r 60 sta p0 jm 1 halt tag 1 ld p1 1", {}, {wire::kBadGpio, 1}},
      {"w 4 p0 sta p1", {2}, {2, wire::kBadLevel}},
      {"m 4 w trig 4 10 1 sta p0 ldab 0 sta p1", {}, {0, 1}},
      {"hwver sta p0 pigpv sta p1", {}, {0xA02082, 79}},
      {"mils 1 sta p0 mics 1 sta p1 mics 1000001 sta p2 mils 60001 sta p3", {9, 9}, {0, 0, wire::kBadMicsDelay,
                                                                                       wire::kBadMilsDelay}},
      {"sys cgi_name-1 sta p0 sys bad.name sta p1", {}, {127 << 8, wire::kBadScriptName}},
      // The dispatcher's permission test, as for a client's commands.
      {"w 30 1 sta p0 m 1 w sta p1 pwm 31 9999 sta p2 bs1 0x11 sta p3", {}, {wire::kNotPermitted,
        wire::kNotPermitted, wire::kNotPermitted, wire::kSomePermitted}},
  };
  for (const Case& c : cases) {
    const int id = store(c.text);
    ASSERT_GE(id, 0) << c.text;
    Params expected = c.out;
    Params in = c.in;
    // A row lists just its leading parameters; {8} becomes 8 followed by nine zeros.
    expected.resize(10, 0);
    // Parameters given but not set by the script keep their values.
    for (size_t i = c.out.size(); i < in.size(); ++i) expected[i] = in[i];
    // All ten parameters are compared, so an opcode that also writes to a parameter it shouldn't
    // touch fails here too.
    EXPECT_EQ(run_to_end(id, in), expected) << c.text;
    // The table has more rows than the 32 scripts that can be stored, so without this the last
    // rows would find no room.
    EXPECT_EQ(delete_script(pi, unsigned(id)), 0);
  }
}

TEST_F(SimScripts, VariablesAndUntouchedParametersKeepTheirValuesBetweenRuns) {
  // v0 isn't set by the script or by any command, so p0 shows how many runs it has lived through.
  const int id = store("inr v0 lda v0 sta p0");
  ASSERT_GE(id, 0);
  EXPECT_EQ(run_to_end(id, {0, 5, 6})[0], 1);
  // Passes p0 alone; the 5 and 6 must still be in p1 and p2 from the first run.
  const Params second = run_to_end(id, {0});
  EXPECT_EQ(second[0], 2);
  EXPECT_EQ(second[1], 5);
  EXPECT_EQ(second[2], 6);
  // PROCU sets parameters of a halted script and runs nothing.
  uint32_t update[] = {40, 41};
  EXPECT_EQ(update_script(pi, unsigned(id), 2, update), 0);
  Params params;
  EXPECT_EQ(status(id, &params), kHalted);
  EXPECT_EQ(params[0], 40);
  EXPECT_EQ(params[1], 41);
  // The result is 3, not 4: the update in between didn't run the script, and v0 kept its 2.
  EXPECT_EQ(run_to_end(id)[0], 3);
}

// ---- limits ------------------------------------------------------------------------

TEST_F(SimScripts, ThirtyTwoScriptsAreStoredAndADeletedOneMakesRoom) {
  std::vector<int> ids;
  for (int i = 0; i < 32; ++i) ids.push_back(store("ld p0 " + std::to_string(i)));
  // Ids are given out in order from 0. This needs the empty start that SetUp provides.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(ids[size_t(i)], i);
  EXPECT_EQ(store("ld p0 1"), wire::kNoScriptRoom);
  EXPECT_EQ(store("foo"), wire::kNoScriptRoom);  // no room is found before the text is read
  EXPECT_EQ(delete_script(pi, 7), 0);
  // Id 7 is the one free place, so the new script must get it, and running it must show the new
  // text, not the deleted one.
  EXPECT_EQ(store("ld p0 99"), 7);
  EXPECT_EQ(run_to_end(7)[0], 99);
  EXPECT_EQ(run_to_end(31)[0], 31);
}

TEST_F(SimScripts, TheStackHolds256AndAnOverOrUnderflowEndsTheRun) {
  // The count comes after the push. 256 pushes succeed and are counted; the 257th ends the run
  // before its inr, so p0 stays at 256.
  const int pushes = store("tag 1 push v0 inr p0 jmp 1");
  // Here the count comes before the call. The 257th round still adds one and then its call
  // overflows the stack, so p0 ends at 257.
  const int calls = store("tag 1 inr p0 call 1");
  const int pops = store("ld p0 1 pop p1 ld p0 2");
  const int rets = store("ld p0 1 ret ld p0 2");
  ASSERT_GE(pushes, 0);
  ASSERT_GE(calls, 0);
  ASSERT_GE(pops, 0);
  ASSERT_GE(rets, 0);
  EXPECT_EQ(run_to_end(pushes)[0], 256);
  EXPECT_EQ(run_to_end(calls)[0], 257);
  // p1 starts at 5 so that the 0 written by the pop on an empty stack can be told from a parameter
  // left alone.
  const Params popped = run_to_end(pops, {0, 5});
  EXPECT_EQ(popped[0], 1);
  EXPECT_EQ(popped[1], 0);  // an empty stack gives 0, then the run ends
  EXPECT_EQ(run_to_end(rets)[0], 1);
}

TEST_F(SimScripts, CommandsCheckTheScriptIdAndTheParameterCount) {
  const int id = store("ld p0 1");
  ASSERT_GE(id, 0);
  // One more than the ten parameters a script has. The same array later serves as the output of
  // script_status, which needs room for ten.
  uint32_t eleven[11] = {};
  EXPECT_EQ(run_script(pi, unsigned(id), 11, eleven), wire::kTooManyParam);
  EXPECT_EQ(update_script(pi, unsigned(id), 11, eleven), wire::kTooManyParam);
  EXPECT_EQ(run_script(pi, 32, 11, eleven), wire::kBadScriptId);  // the id is checked first
  // A valid id with nothing stored under it, tested beside the first id out of range and the
  // largest unsigned value.
  const unsigned unused = unsigned(id) + 1;
  for (unsigned bad : {unused, 32u, 0xFFFFFFFFu}) {
    EXPECT_EQ(run_script(pi, bad, 0, nullptr), wire::kBadScriptId) << bad;
    EXPECT_EQ(update_script(pi, bad, 0, nullptr), wire::kBadScriptId) << bad;
    EXPECT_EQ(script_status(pi, bad, eleven), wire::kBadScriptId) << bad;
    EXPECT_EQ(stop_script(pi, bad), wire::kBadScriptId) << bad;
    EXPECT_EQ(delete_script(pi, bad), wire::kBadScriptId) << bad;
  }
  EXPECT_EQ(stop_script(pi, unsigned(id)), 0);  // halted already: nothing to do
  EXPECT_EQ(delete_script(pi, unsigned(id)), 0);
  EXPECT_EQ(delete_script(pi, unsigned(id)), wire::kBadScriptId);
}

// ---- running, stopping, waiting -------------------------------------------------

TEST_F(SimScripts, ARunningScriptTakesNewParametersAndStopsWhenAsked) {
  // p3 counts the runs begun, p0 the loop's rounds.
  const int id = store("inr v1 lda v1 sta p3 tag 0 lda p1 sta p2 inr p0 jmp 0");
  ASSERT_GE(id, 0);
  ASSERT_EQ(run(id, {0, 3}), 0);
  // Read straight after run with no waiting: the script must already count as running when the
  // command is answered.
  EXPECT_EQ(status(id), kRunning);
  // p0 above 10 shows the loop going round, and p2 equal to 3 shows that it reads p1.
  ASSERT_TRUE(hibtest::wait_until([&] { Params p; status(id, &p); return p[0] > 10 && p[2] == 3; }, kLong));
  // PROCR on a running script only sets the parameters: the run goes on.
  ASSERT_EQ(run(id, {0, 8}), 0);
  // The loop copies p1 to p2 in each round, so the 8 turns up without a restart.
  EXPECT_TRUE(hibtest::wait_until([&] { Params p; status(id, &p); return p[2] == 8 && p[0] > 0; }, kLong));
  Params params;
  EXPECT_EQ(status(id, &params), kRunning);
  // "inr v1" stands before tag 0, so the loop doesn't repeat it. A restart would have made p3 2.
  EXPECT_EQ(params[3], 1);
  EXPECT_EQ(stop_script(pi, unsigned(id)), 0);
  EXPECT_TRUE(wait_state(id, kHalted));
  // Two snapshots 20 ms apart: a loop that was still running would have moved p0 between them.
  Params stopped, later;
  status(id, &stopped);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  status(id, &later);
  EXPECT_EQ(later, stopped);
}

TEST_F(SimScripts, DelaysLastAtLeastTheirTimeOnTheBoardsClock) {
  // The ticks are in microseconds, so mils 20 must show at least 20000. There is no upper bound,
  // as a busy machine can make any delay longer.
  const int id = store("tick sta p0 mils 20 tick sta p1 mics 150 tick sta p2 mics 30 tick sta p3");
  ASSERT_GE(id, 0);
  const Params ticks = run_to_end(id);
  EXPECT_GE(uint32_t(ticks[1] - ticks[0]), 20000u);
  EXPECT_GE(uint32_t(ticks[2] - ticks[1]), 150u);
  EXPECT_GE(uint32_t(ticks[3] - ticks[2]), 30u);
}

TEST_F(SimScripts, StopAndDeleteEndLongDelaysAndEndlessWaitsAtOnce) {
  const std::vector<std::string> texts = {"mils 60000 ld p0 1", "tag 0 mics 1000000 jmp 0", "nop", "cmdr 1", "cmdw v0",
                                          "wait 0", "evtwt 0"};
  for (const std::string& text : texts) {
    const int id = store(text);
    ASSERT_GE(id, 0) << text;
    ASSERT_EQ(run(id), 0);
    // Nothing waits for the script to reach its delay first, so the stop may arrive before or
    // during it and has to end the run either way.
    EXPECT_EQ(stop_script(pi, unsigned(id)), 0);
    // The delays are a minute and for ever: only the stop ends them.
    EXPECT_TRUE(wait_state(id, kHalted)) << text;
    Params params;
    status(id, &params);
    // For "mils 60000 ld p0 1" this shows that the stop ended the run and didn't just cut the
    // delay short and go on.
    EXPECT_EQ(params[0], 0) << text;
    // Started again so that the delete meets a script that hasn't ended, without a stop before it.
    ASSERT_EQ(run(id), 0);
    EXPECT_EQ(delete_script(pi, unsigned(id)), 0) << text;
    EXPECT_EQ(status(id), wire::kBadScriptId) << text;
  }
}

TEST_F(SimScripts, WaitWakesOnAReportedChangeOfItsLinesOnly) {
  Board& board = hibtest::board();
  const int id = store("wait p0 sta p1 ld p2 1");
  ASSERT_GE(id, 0);
  ASSERT_EQ(run(id, {(1 << 4) | (1 << 5)}), 0);
  // The lines must not change before the script waits, or the change could go by unseen and the
  // wait would never end.
  ASSERT_TRUE(wait_state(id, kWaiting));
  board.drivers().drive(6, 0);  // not in the mask
  board.drivers().drive(33, 0);
  board.drivers().drive(5, 0);
  EXPECT_TRUE(wait_state(id, kHalted));
  Params woken;
  status(id, &woken);
  EXPECT_EQ(woken[1], 1 << 5);
  EXPECT_EQ(woken[2], 1);
  board.drivers().release(5);
  board.drivers().release(6);
  board.drivers().release(33);
}

TEST_F(SimScripts, WaitSeesLevelsAfterTheGlitchFilter) {
  Board& board = hibtest::board();
  constexpr unsigned kSteadyUs = 300000;
  ASSERT_EQ(set_glitch_filter(pi, 4, kSteadyUs), 0);
  const int id = store("wait 0x10 sta p0 tick sta p1");
  ASSERT_GE(id, 0);
  ASSERT_EQ(run(id), 0);
  ASSERT_TRUE(wait_state(id, kWaiting));
  // Taken before the line is driven, so the time measured below covers the whole steady period.
  const uint32_t changed = board.system().tick();
  board.drivers().drive(4, 0);
  ASSERT_TRUE(wait_state(id, kHalted));
  Params params;
  status(id, &params);
  EXPECT_EQ(params[0], 1 << 4);
  // Woken by the filtered change, which comes once the level held steady.
  EXPECT_GE(uint32_t(params[1]) - changed, kSteadyUs);
  board.drivers().release(4);
  EXPECT_EQ(set_glitch_filter(pi, 4, 0), 0);
}

TEST_F(SimScripts, RunOnAWaitingScriptEndsTheWaitWithNothingChanged) {
  const int id = store("wait 0x10 sta p0 ld p1 1");
  ASSERT_GE(id, 0);
  ASSERT_EQ(run(id, {99}), 0);
  ASSERT_TRUE(wait_state(id, kWaiting));
  // This second run ends the wait and lets the script go on from there; beginning again would put
  // it back into the same wait. p0 is set to 99 once more, so the 0 found below must come from
  // "sta p0".
  ASSERT_EQ(run(id, {99}), 0);
  ASSERT_TRUE(wait_state(id, kHalted));
  Params params;
  status(id, &params);
  EXPECT_EQ(params[0], 0);
  EXPECT_EQ(params[1], 1);
}

TEST_F(SimScripts, EventWaitWakesWithTheFiredEventsOfItsMask) {
  const int id = store("evtwt 0x6 sta p0");
  ASSERT_GE(id, 0);
  ASSERT_EQ(run(id), 0);
  ASSERT_TRUE(wait_state(id, kWaiting));
  hibtest::board().notify().events_fired(1 << 0);  // not waited for
  // Events 0, 2 and 9 fire together; of these the mask 0x6 covers event 2 alone, so the script
  // gets 4.
  hibtest::board().notify().events_fired((1 << 0) | (1 << 2) | (1 << 9));
  ASSERT_TRUE(wait_state(id, kHalted));
  Params params;
  status(id, &params);
  EXPECT_EQ(params[0], 1 << 2);
}

TEST_F(SimScripts, EventTriggeredByAClientWakesAnEventWait) {
  const int id = store("evtwt 0x8 sta p0");
  ASSERT_GE(id, 0);
  ASSERT_EQ(run(id), 0);
  ASSERT_TRUE(wait_state(id, kWaiting));
  // The client library's event_trigger sends EVM, so the event is fired
  // with EVT itself.
  hibtest::RawClient client(hibtest::server_port());
  // Event 1 is outside the mask 0x8 and must leave the script waiting; had it woken the script, p0
  // would not be 8.
  ASSERT_EQ(client.command(wire::kEvt, 1).result, 0);
  ASSERT_EQ(client.command(wire::kEvt, 3).result, 0);
  ASSERT_TRUE(wait_state(id, kHalted));
  Params params;
  status(id, &params);
  EXPECT_EQ(params[0], 1 << 3) << "only the fired events of its mask";

  // A script's own EVT wakes another script.
  ASSERT_EQ(run(id), 0);
  ASSERT_TRUE(wait_state(id, kWaiting));
  const int firer = store("evt 3");
  ASSERT_GE(firer, 0);
  ASSERT_EQ(run(firer), 0);
  ASSERT_TRUE(wait_state(id, kHalted));
}

TEST_F(SimScripts, EndlessScriptsLeaveEveryOtherClientServed) {
  Board& board = hibtest::board();
  const int toggler = store("tag 0 w 4 1 w 4 0 inr p0 jmp 0");
  const int spinner = store("tag 0 inr p0 jmp 0");
  ASSERT_GE(toggler, 0);
  ASSERT_GE(spinner, 0);
  ASSERT_EQ(run(toggler), 0);
  ASSERT_EQ(run(spinner), 0);
  const int other = pigpio_start(nullptr, nullptr);
  ASSERT_GE(other, 0);
  for (int i = 0; i < 300; ++i) {
    EXPECT_EQ(gpio_read(other, 60), wire::kBadGpio);
    get_current_tick(other);
  }
  // A connection made while both scripts run, to show that new clients are accepted too and not
  // just the one opened above.
  hibtest::RawClient raw(hibtest::server_port());
  EXPECT_EQ(raw.command(wire::kPigpv).result, 79);
  pigpio_stop(other);
  Params toggles, spins;
  status(toggler, &toggles);
  status(spinner, &spins);
  EXPECT_GT(toggles[0], 0);
  EXPECT_GT(spins[0], 0);
  EXPECT_FALSE(board.record().level_changes(4).empty());
  EXPECT_EQ(stop_script(pi, unsigned(toggler)), 0);
  EXPECT_EQ(stop_script(pi, unsigned(spinner)), 0);
  EXPECT_TRUE(wait_state(toggler, kHalted));
  EXPECT_TRUE(wait_state(spinner, kHalted));
}

TEST_F(SimScripts, ResetHaltsEveryScriptAndKeepsThemStored) {
  const int id = store("tag 0 w 4 1 mils 1 w 4 0 jmp 0");
  ASSERT_GE(id, 0);
  ASSERT_EQ(run(id), 0);
  ASSERT_TRUE(hibtest::wait_until([] { return !hibtest::board().record().level_changes(4).empty(); }, kLong));
  hibtest::board().system().reset();
  EXPECT_EQ(status(id), kHalted);
  EXPECT_EQ(hibtest::board().lines().get_mode(4), 0);
  EXPECT_EQ(run(id), 0);
  EXPECT_EQ(stop_script(pi, unsigned(id)), 0);
}

// ---- other clients --------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> client_env() {
  // pigs and the Python module read the server's address from these variables; the port is asked
  // for at run time.
  return {{"PIGPIO_ADDR", "127.0.0.1"}, {"PIGPIO_PORT", std::to_string(hibtest::server_port())}};
}

TEST_F(SimScripts, PigsStoresRunsAndReadsAScript) {
  const auto pigs = [](std::vector<std::string> args) {
    args.insert(args.begin(), "pigs");
    return hibtest::run_process(args, client_env(), 20);
  };
  // The words come as separate arguments, and pigs sends them as one script text. The id 0
  // expected below relies on SetUp having emptied the places.
  const hibtest::ProcessResult stored = pigs({"proc", "tag", "999", "w", "22", "1", "w", "22", "0", "dcr", "p0",
                                              "jp", "999"});
  ASSERT_EQ(stored.exit_code, 0) << stored.err;
  ASSERT_EQ(stored.out, "0\n");
  ASSERT_EQ(pigs({"procr", "0", "50"}).exit_code, 0);
  ASSERT_TRUE(wait_state(0, kHalted));
  const hibtest::ProcessResult shown = pigs({"procp", "0"});
  EXPECT_EQ(shown.out, "1 -1 0 0 0 0 0 0 0 0 0\n");
  EXPECT_EQ(hibtest::board().record().level_changes(22).size(), 102u);  // 51 pulses: p0 counts 50 down to -1

  const hibtest::ProcessResult bad = pigs({"proc", "tag", "1", "jmp", "2"});
  EXPECT_NE(bad.exit_code, 0);
  EXPECT_NE(bad.err.find("script has unresolved tag"), std::string::npos) << bad.err;
  const hibtest::ProcessResult unknown = pigs({"procs", "9"});
  EXPECT_NE(unknown.err.find("unknown script id"), std::string::npos) << unknown.err;
}

TEST_F(SimScripts, PythonClientStoresRunsAndReadsAScript) {
  const char* check = "import pigpio";
  // The import is tried in a process of its own, so a missing module skips the test and doesn't
  // fail it.
  if (hibtest::run_process({"/usr/bin/python3", "-c", check}, {}, 20).exit_code != 0)
    GTEST_SKIP() << "python3-pigpio is not installed";
  // With exceptions off, the module returns error codes as plain numbers, which the program can
  // print. The stored script copies 7 to p1 and leaves 7 times 3, 21, in p0.
  const std::string program =
      "import time, pigpio\n"
      "pigpio.exceptions = False\n"
      "pi = pigpio.pi()\n"
      "sid = pi.store_script(b'ld p1 p0 lda p0 mlt 3 sta p0')\n"
      "print(sid)\n"
      "print(pi.store_script(b'jmp 5'))\n"
      "pi.run_script(sid, [7])\n"
      "while pi.script_status(sid)[0] == pigpio.PI_SCRIPT_RUNNING: time.sleep(0.01)\n"
      "print(pi.script_status(sid))\n"
      "print(pi.script_status(31))\n"
      "pi.stop()\n";
  const hibtest::ProcessResult result = hibtest::run_process({"/usr/bin/python3", "-c", program}, client_env(), 30);
  ASSERT_EQ(result.exit_code, 0) << result.err;
  // In order: the id 0, the unresolved tag's error, state 1 with p0 at 21 and p1 at 7, and the
  // unknown id's error with no parameters.
  EXPECT_EQ(result.out, "0\n-63\n(1, (21, 7, 0, 0, 0, 0, 0, 0, 0, 0))\n(-48, ())\n");
}

// ---- the board's end ----------------------------------------------------------------

TEST(SimScriptsTeardown, DeletingTheBoardStopsEveryScript) {
  {
    // Declared before the server that refers to it, so it is destroyed after it.
    Board board;
    // Port 0 lets the system pick a free one, which the client then reads from server.port().
    Server server(board, "127.0.0.1", 0);
    ASSERT_TRUE(server.ok()) << server.error();
    hibtest::RawClient client(server.port());
    // The texts stop in different places: busy loops, a long delay, a wait on a line and a wait on
    // an event. The board has to get a thread out of each of them.
    const std::vector<std::string> texts = {"tag 0 w 4 1 w 4 0 jmp 0", "tag 0 jmp 0", "mils 60000", "wait 0x10",
                                            "evtwt 1", "nop"};
    for (const std::string& text : texts) {
      const std::vector<uint8_t> ext(text.begin(), text.end());
      const hibtest::RawResponse stored = client.command(wire::kProc, 0, 0, ext);
      ASSERT_GE(stored.result, 0) << text;
      ASSERT_EQ(client.command(wire::kProcr, uint32_t(stored.result)).result, 0) << text;
    }
    client.close();
    // Client and server are gone before the scope ends, while the scripts have had no stop
    // command, so ending them is left to the board.
    server.stop();
  }  // the board's end returns only once every script's thread has ended
}

}  // namespace
