// Which lines a client may change, and the lines' power-on pulls, through the
// daemon's C client library.
#include <gtest/gtest.h>

#include "client_misc.h"
#include "client_test.h"
#include "pigsim/board_file.hpp"
#include "pigd/wire_errors.hpp"
#include "sim_fixture.h"

namespace {

using namespace pigd;
using namespace pigd::sim;

// Checks which lines a client may change and that refused calls leave the lines as they were. The
// permission mask comes from the board's revision, and board text given to load can widen it,
// replace it or change the revision. Client calls then meet the mask, and their codes are compared
// with the state read straight from the board. TearDown puts revision and mask back because the
// tests share one board. The last test checks the pulls the lines start with.
class SimPermissions : public hibtest::ClientTest {
 protected:
  void TearDown() override {
    hibtest::board().system().set_hardware_revision(0xA02082);
    hibtest::board().system().use_default_user_mask();
  }
  // A failed ASSERT leaves this helper, not the test that called it.
  void load(const std::string& text) {
    DeviceSet devices;
    std::string error;
    ASSERT_TRUE(load_board(hibtest::board(), text, "t.board", devices, error)) << error;
  }
};

TEST_F(SimPermissions, TheDefaultBoardRefusesLinesOutside2To27BeforeAnyOtherCheck) {
  struct Case {
    const char* what;
    int result, expected;
  };
  const Case cases[] = {
      {"write 30", gpio_write(pi, 30, 1), wire::kNotPermitted},
      {"mode of 0", set_mode(pi, 0, PI_OUTPUT), wire::kNotPermitted},
      {"pull of 28", set_pull_up_down(pi, 28, PI_PUD_UP), wire::kNotPermitted},
      {"trigger on 1", gpio_trigger(pi, 1, 10, 1), wire::kNotPermitted},
      {"a bad level on 31 is refused first", gpio_write(pi, 31, 7), wire::kNotPermitted},
      {"a bad pulse on 29 is refused first", gpio_trigger(pi, 29, 0, 1), wire::kNotPermitted},
      {"line 54 gets its own range check", gpio_write(pi, 54, 1), wire::kBadGpio},
      {"line 2", set_mode(pi, 2, PI_OUTPUT), 0},
      {"line 27", gpio_write(pi, 27, 1), 0},
      {"reading needs no permission", gpio_read(pi, 0), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
  EXPECT_EQ(hibtest::board().lines().get_mode(0), int(kInput)) << "a refused MODES changes nothing";
  EXPECT_EQ(hibtest::board().lines().read(30), 0);
}

TEST_F(SimPermissions, BankWritesChangeThePermittedLinesAndSaySomeWereLeftOut) {
  Board& board = hibtest::board();
  ASSERT_EQ(set_mode(pi, 4, PI_OUTPUT), 0);
  ASSERT_EQ(set_mode(pi, 5, PI_OUTPUT), 0);
  EXPECT_EQ(set_bank_1(pi, (1u << 4) | (1u << 5) | 1u), wire::kSomePermitted);
  EXPECT_EQ(board.lines().read(4), 1) << "the permitted lines are set all the same";
  EXPECT_EQ(board.lines().read(5), 1);
  EXPECT_EQ(board.lines().output_latch(0), 0u);
  EXPECT_EQ(clear_bank_1(pi, 1u << 4), 0) << "all permitted";
  EXPECT_EQ(board.lines().read(4), 0);
  // The default mask has no line of this bank, yet the code is the same as when some were
  // permitted.
  EXPECT_EQ(set_bank_2(pi, 0xFFFFFF), wire::kSomePermitted);
  EXPECT_EQ(clear_bank_2(pi, 0x3FFFFF), wire::kSomePermitted);
  for (unsigned gpio = 32; gpio < kLineCount; ++gpio) EXPECT_EQ(board.lines().output_latch(gpio), 0u) << gpio;
  EXPECT_EQ(set_bank_2(pi, 0), 0) << "nothing asked, nothing left out";
}

TEST_F(SimPermissions, TheRevisionPicksTheDaemonsDefaultMask) {
  struct Case {
    uint32_t revision;
    uint64_t mask;
  };
  const Case cases[] = {
      {0x0, 0x0FFFFFFC},          {0x2, 0x03E7CF93},           {0x3, 0x03E7CF93},
      {0x4, 0xFBC7CF9C},          {0xF, 0xFBC7CF9C},           {0x10, 0x0080480FFFFFFC},
      {0x11, 0x00FFFFFFFFFFFF},   {0x14, 0x00FFFFFFFFFFFF},    {0x15, 0x0080480FFFFFFC},
      {0xA02082, 0x0FFFFFFC},     {0xA020D3, 0x0FFFFFFC},      {0x9020E0, 0x0FFFFFFC},
      {0xA21041, 0x0080480FFFFFFC}, {0x900092, 0x0080000FFFFFFC}, {0x9000C1, 0x0080000FFFFFFC},
      {0xA020A0, 0x00FFFFFFFFFFFF}, {0xA03111, 0x0FFFFFFC},     {0x900021, 0x0080480FFFFFFC},
      {0x000013, 0x0080480FFFFFFC}, {0xA04082, 0x0FFFFFFC},     {0xA020F0, 0x0FFFFFFC},
      {0xFF000010, 0x0080480FFFFFFC},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SystemFront::default_user_mask(c.revision), c.mask) << std::hex << "revision 0x" << c.revision;

  load("revision 0x900092\n");
  EXPECT_EQ(gpio_write(pi, 47, 1), 0) << "a Zero lets clients change 47";
  EXPECT_EQ(gpio_write(pi, 46, 1), wire::kNotPermitted);
}

TEST_F(SimPermissions, BoardLinesWidenOrReplaceTheMask) {
  load("permit 0 30 53\n");
  EXPECT_EQ(set_mode(pi, 0, PI_OUTPUT), 0);
  EXPECT_EQ(gpio_write(pi, 30, 1), 0);
  EXPECT_EQ(set_pull_up_down(pi, 53, PI_PUD_OFF), 0);
  EXPECT_EQ(gpio_write(pi, 27, 1), 0) << "the default lines stay";
  EXPECT_EQ(set_bank_2(pi, (1u << 21) | 1u), wire::kSomePermitted) << "53 permitted, 32 not";
  EXPECT_EQ(hibtest::board().lines().output_latch(53), 1u);

  load("permit-mask 0xF\n");
  EXPECT_EQ(gpio_write(pi, 3, 1), 0);
  EXPECT_EQ(gpio_write(pi, 4, 1), wire::kNotPermitted);

  DeviceSet devices;
  std::string error;
  struct Bad {
    const char* text;
    const char* message;
  };
  // 0x40000000000000 is bit 54, one past the last line.
  const Bad bad[] = {
      {"permit\n", "t.board:1: permit takes the lines clients may change besides the default ones, e.g. permit 0 1 30"},
      {"permit 54\n", "t.board:1: '54' is not a line (0 to 53)"},
      {"permit-mask 0x40000000000000\n",
       "t.board:1: permit-mask takes one mask of lines (bit n = line n), e.g. 0x0FFFFFFC"},
      {"permit-mask\n", "t.board:1: permit-mask takes one mask of lines (bit n = line n), e.g. 0x0FFFFFFC"},
  };
  for (const Bad& b : bad) {
    EXPECT_FALSE(load_board(hibtest::board(), b.text, "t.board", devices, error)) << b.text;
    EXPECT_EQ(error, b.message);
  }
}

TEST_F(SimPermissions, EveryLineStartsWithTheProcessorsPull) {
  EXPECT_EQ(read_bank_1(pi), 0x000001FFu) << "0-8 up, 9-27 down, 28-29 none, 30-31 down";
  EXPECT_EQ(read_bank_2(pi), 0x003FC01Cu) << "32-33 down, 34-36 up, 37-45 down, 46-53 up";
  Board& board = hibtest::board();
  const struct {
    unsigned gpio, pull;
  } pulls[] = {{0, kPullUp},    {8, kPullUp},    {9, kPullDown}, {27, kPullDown}, {28, kPullOff},
               {29, kPullOff},  {30, kPullDown}, {33, kPullDown}, {34, kPullUp},   {36, kPullUp},
               {37, kPullDown}, {45, kPullDown}, {46, kPullUp},   {53, kPullUp}};
  for (const auto& p : pulls) EXPECT_EQ(board.lines().pull(p.gpio), p.pull) << p.gpio;

  board.system().set_user_mask(~uint64_t(0));
  ASSERT_EQ(set_pull_up_down(pi, 35, PI_PUD_DOWN), 0);
  ASSERT_EQ(read_bank_2(pi), 0x003FC014u);
  hibtest::reset_board();
  EXPECT_EQ(read_bank_2(pi), 0x003FC01Cu) << "reset brings the pulls back";
}

}  // namespace
