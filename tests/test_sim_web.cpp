// The web page's pieces below the browser: the option, who may use the page
// (Host, Origin, token), the line changes it draws or sums up, and its
// actions as script lines. The page itself is tested in a browser
// (tests/web/test_web_page.py).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "line_activity.hpp"
#include "part_panel.hpp"
#include "pigsim/board.hpp"
#include "pigsim/board_file.hpp"
#include "pigsim/daemon.hpp"
#include "request_guard.hpp"

namespace {

TEST(WebPage, TheOptionTakesAnAddressAndAPort) {
  const struct {
    std::string value;
    bool ok;
    std::string address;
    uint16_t port;
  } cases[] = {
      {"8080", true, "127.0.0.1", 8080},       {"0", true, "127.0.0.1", 0},
      {"0.0.0.0:9000", true, "0.0.0.0", 9000}, {"[::1]:80", true, "::1", 80},
      {"", false, "", 0},                      {"65536", false, "", 0},
      {"host:", false, "", 0},                 {":80", false, "", 0},
      {"80x", false, "", 0},
  };
  for (const auto& c : cases) {
    pigd::sim::DaemonOptions options;
    std::string error;
    EXPECT_EQ(pigd::sim::parse_daemon_options({"--web", c.value}, options, error), c.ok) << c.value;
    if (!c.ok) {
      EXPECT_NE(error.find("[ADDRESS:]PORT"), std::string::npos) << error;
      continue;
    }
    EXPECT_TRUE(options.web);
    EXPECT_EQ(options.web_address, c.address);
    EXPECT_EQ(options.web_port, c.port);
  }
}

TEST(WebPage, OnlyThisServersAddressThisMachinesPagesAndTheTokenGetIn) {
  const std::string token = "0123456789abcdef0123";
  const pigd::sim::RequestGuard local("127.0.0.1", 8080, token);
  const pigd::sim::RequestGuard everywhere("0.0.0.0", 8080, token);
  const struct {
    const pigd::sim::RequestGuard& guard;
    std::string host, origin, token;
    int status;
  } cases[] = {
      {local, "127.0.0.1:8080", "", token, 200},
      {local, "localhost:8080", "http://localhost:8080", token, 200},
      {local, "[::1]:8080", "", token, 200},
      {local, "127.0.0.1:8080", "", "", 403},                       // no token
      {local, "127.0.0.1:8080", "", token + "x", 403},              // another token
      {local, "127.0.0.1:8080", "http://evil.example", token, 403},  // another site's page
      {local, "127.0.0.1:8080", "null", token, 403},
      {local, "evil.example:8080", "", token, 421},  // a name that points here
      {local, "127.0.0.1:8081", "", token, 421},
      {local, "127.0.0.1", "", token, 421},
      {local, "192.168.1.5:8080", "", token, 421},
      {everywhere, "192.168.1.5:8080", "http://192.168.1.5:8080", token, 200},
      {everywhere, "[fe80::1]:8080", "", token, 200},
      {everywhere, "board.local:8080", "", token, 421},
  };
  for (const auto& c : cases) {
    const auto verdict = c.guard.check(c.host, c.origin, c.token, true);
    EXPECT_EQ(verdict.status, c.status) << c.host << " " << c.origin << " " << c.token;
    EXPECT_EQ(verdict.message.empty(), c.status == 200) << verdict.message;
  }
  // The page's files need no token; the checks of Host and Origin stay.
  EXPECT_EQ(local.check("127.0.0.1:8080", "", "", false).status, 200);
  EXPECT_EQ(local.check("evil.example:8080", "", "", false).status, 421);
  EXPECT_TRUE(pigd::sim::valid_token(pigd::sim::random_token()));
  EXPECT_NE(pigd::sim::random_token(), pigd::sim::random_token());
  EXPECT_FALSE(pigd::sim::valid_token("short"));
  EXPECT_FALSE(pigd::sim::valid_token("0123456789abcdef0123 space"));
}

TEST(WebPage, LineChangesComeEachOnceOrAsRateAndDutyWhenTooMany) {
  pigd::sim::Board board;
  pigd::sim::BoardView view(board);
  pigd::sim::LineActivity activity(view);
  pigd::sim::LineActivity::Cursors cursors = activity.cursors_now();
  board.lines().write(10, 1);  // a line pulled down at power-on
  board.lines().write(10, 0);
  std::vector<pigd::sim::LineActivity::News> news = activity.news_since(cursors, 10);
  ASSERT_EQ(news.size(), 1u);
  EXPECT_EQ(news[0].gpio, 10u);
  EXPECT_FALSE(news[0].fast);
  ASSERT_EQ(news[0].changes.size(), 2u);
  EXPECT_EQ(news[0].changes[0].level, 1u);
  EXPECT_EQ(news[0].changes[1].level, 0u);
  EXPECT_TRUE(activity.news_since(cursors, 10).empty()) << "each change comes once";

  // More changes than a frame draws, past the ring's end: a 25% duty at
  // 10 kHz, made at exact board times by scheduled actions.
  const uint64_t start = board.system().now_us() + 1000;
  const int periods = int(pigd::sim::LineActivity::kRingSize);
  for (int i = 0; i < periods; ++i) {
    board.timer().schedule_at(start + uint64_t(i) * 100, [&board] { board.lines().write(11, 1); });
    board.timer().schedule_at(start + uint64_t(i) * 100 + 25, [&board] { board.lines().write(11, 0); });
  }
  while (board.system().now_us() < start + uint64_t(periods) * 100 + 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  board.system().catch_up();
  news = activity.news_since(cursors, 10);
  ASSERT_EQ(news.size(), 1u);
  EXPECT_TRUE(news[0].fast);
  EXPECT_NEAR(news[0].rate_hz, 20000, 200);
  EXPECT_NEAR(news[0].duty, 0.25, 0.01);
  ASSERT_EQ(news[0].changes.size(), 1u);
  EXPECT_EQ(news[0].changes[0].level, 0u) << "where the line stands";
  const pigd::sim::LineActivity::Wave wave = activity.wave(11, board.timer().tick_at(start + uint64_t(periods) * 100 - 1));
  EXPECT_TRUE(wave.repeating);
  EXPECT_EQ(wave.period_us, 100u);
  EXPECT_EQ(wave.high_us, 25u);
}

class NoRun : public pigd::sim::RunHost {
 public:
  uint64_t elapsed_us() const override { return 1500000; }
  Wait wait_until(uint64_t, const std::function<bool()>&) override { return Wait::kDeadline; }
  bool find_output(const std::string&, size_t&) override { return false; }
  uint32_t watched_bits() const override { return 0; }
  bool find_command(uint32_t, bool, uint32_t, uint64_t&) override { return false; }
  std::string perform(pigd::sim::Device& device, const std::string& verb, const std::vector<std::string>& args) override {
    return device.perform(verb, args);
  }
  void write_line(const std::string&) override {}
  void write_note(const std::string&, bool) override {}
};

TEST(WebPage, ActionsAreScriptLinesAndTheSessionReplaysThem) {
  pigd::sim::Board board;
  pigd::sim::BoardView view(board);
  pigd::sim::LineActivity activity(view);
  pigd::sim::PartPanel panel(activity);
  EXPECT_EQ(panel.perform("A click").status, 409) << "no board description runs";
  pigd::sim::DeviceSet devices;
  std::string error;
  ASSERT_TRUE(pigd::sim::load_board(board, "dial A 17 27 22\nuart term /dev/serial0\n", "test", devices, error)) << error;
  NoRun run;
  panel.attach(devices, run);
  const struct {
    std::string line;
    int status;
    std::string says;
  } cases[] = {
      {"A turn 2", 200, "A turn 2"},
      {"term send \"two words\" #x", 200, "term send \"two words\""},
      {"nobody turn 1", 404, "no part 'nobody' on this board (it has A, term)"},
      {"A twist", 400, "not 'twist'"},
      {"A turn x", 400, "turn"},
      {"at 1s A turn 1", 404, "no part 'at'"},
      {"A click\nA click", 400, "one action"},
      {"", 400, "one action"},
      {"A \"turn", 400, "quote"},
  };
  for (const auto& c : cases) {
    const pigd::sim::PartPanel::Outcome outcome = panel.perform(c.line);
    EXPECT_EQ(outcome.status, c.status) << c.line << ": " << outcome.message;
    EXPECT_NE(outcome.message.find(c.says), std::string::npos) << c.line << ": " << outcome.message;
  }
  EXPECT_EQ(panel.session_script().substr(panel.session_script().find("\nat ") + 1),
            "at 1500ms A turn 2\nat 1500ms term send \"two words\"\n");
  // What the page draws of each part, in the order of the board.
  const std::vector<std::string> states = panel.states(board.system().tick());
  ASSERT_EQ(states.size(), 2u);
  EXPECT_NE(states[0].find("\"name\":\"A\""), std::string::npos) << states[0];
  EXPECT_NE(panel.description().find("\"syntax\":\"turn N\""), std::string::npos);
  panel.detach();
  EXPECT_EQ(panel.perform("A click").status, 409);
}

}  // namespace
