// The web page's pieces below the browser: the option, who may use the page
// (Host, Origin, token), the line changes it draws or sums up, and its
// actions as script lines. The page itself is tested in a browser
// (tests/web/test_web_page.py).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "connection_gate.hpp"
#include "line_activity.hpp"
#include "part_panel.hpp"
#include "pigsim/board.hpp"
#include "pigsim/board_file.hpp"
#include "pigsim/daemon.hpp"
#include "request_framer.hpp"
#include "request_guard.hpp"

namespace {

// The table pairs each --web value with what parsing must make of it. A bare port gets the
// loopback address, the brackets come off an IPv6 address, and port 0 is accepted. 65536 is
// refused, one more than a uint16_t holds.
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
      // A refusal must tell the user the accepted form. The loop then goes on to the next value,
      // since the options are only checked after a successful parse.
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
    // The last argument asks for the token to be checked. With true an empty token gives 403,
    // while the same request with false, below the loop, gives 200.
    const auto verdict = c.guard.check(c.host, c.origin, c.token, true);
    EXPECT_EQ(verdict.status, c.status) << c.host << " " << c.origin << " " << c.token;
    // The message is empty exactly when the status is 200, so each refusal carries a text.
    EXPECT_EQ(verdict.message.empty(), c.status == 200) << verdict.message;
  }
  // The page's files need no token; the checks of Host and Origin stay.
  EXPECT_EQ(local.check("127.0.0.1:8080", "", "", false).status, 200);
  EXPECT_EQ(local.check("evil.example:8080", "", "", false).status, 421);
  EXPECT_TRUE(pigd::sim::valid_token(pigd::sim::random_token()));
  // Two draws must differ, so a fixed string cannot pass as a random token.
  EXPECT_NE(pigd::sim::random_token(), pigd::sim::random_token());
  EXPECT_FALSE(pigd::sim::valid_token("short"));
  EXPECT_FALSE(pigd::sim::valid_token("0123456789abcdef0123 space"));
}

TEST(WebPage, LineChangesComeEachOnceOrAsRateAndDutyWhenTooMany) {
  pigd::sim::Board board;
  pigd::sim::BoardView view(board);
  pigd::sim::LineActivity activity(view);
  // The cursors mark where this reader stands. They are taken before the writes, so both writes
  // count as news, and news_since moves them on, which is why the second call finds nothing.
  pigd::sim::LineActivity::Cursors cursors = activity.cursors_now();
  board.lines().write(10, 1);  // a line pulled down at power-on
  board.lines().write(10, 0);
  // Two changes stay within the 10 passed here, so they come one by one with their levels and fast
  // is false. The long run further down goes over it and is summed up.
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
  // Each period makes two changes, so this many periods make twice as many changes as kRingSize.
  const int periods = int(pigd::sim::LineActivity::kRingSize);
  for (int i = 0; i < periods; ++i) {
    // Period i rises at start + i * 100 and falls 25 us later. Period 3, for example, is high from
    // start + 300 to start + 325, which gives the duty of 25 / 100 = 0.25. The board's timer makes
    // the edges, so the sleeps of this thread do not shift them.
    board.timer().schedule_at(start + uint64_t(i) * 100, [&board] { board.lines().write(11, 1); });
    board.timer().schedule_at(start + uint64_t(i) * 100 + 25, [&board] { board.lines().write(11, 0); });
  }
  while (board.system().now_us() < start + uint64_t(periods) * 100 + 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  board.system().catch_up();
  news = activity.news_since(cursors, 10);
  ASSERT_EQ(news.size(), 1u);
  EXPECT_TRUE(news[0].fast);
  // The rate counts changes and not periods: two edges every 100 us are 20000 a second. The
  // tolerance is one percent.
  EXPECT_NEAR(news[0].rate_hz, 20000, 200);
  EXPECT_NEAR(news[0].duty, 0.25, 0.01);
  // Summed-up news still holds one change, the latest level, so that a reader knows where the line
  // rests. The last action was a fall, hence 0.
  ASSERT_EQ(news[0].changes.size(), 1u);
  EXPECT_EQ(news[0].changes[0].level, 0u) << "where the line stands";
  // The wave is asked for at the last microsecond of the last period, 74 us after its fall at
  // offset 25. No edge follows, so a much later tick would look at a line that has stopped.
  const pigd::sim::LineActivity::Wave wave = activity.wave(11, board.timer().tick_at(start + uint64_t(periods) * 100 - 1));
  EXPECT_TRUE(wave.repeating);
  EXPECT_EQ(wave.period_us, 100u);
  EXPECT_EQ(wave.high_us, 25u);
}

// A run host with no script behind it. Its clock stands still, its searches find nothing and its
// output is dropped; only perform does real work, by handing the action to the device.
class NoRun : public pigd::sim::RunHost {
 public:
  // This fixed 1.5 s is where the "at 1500ms" in the expected session script comes from.
  uint64_t elapsed_us() const override { return 1500000; }
  // Returns at once without calling the predicate, so no action in this test can block on a wait.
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

// The panel refuses actions with 409 until attach, takes them while attached, and refuses them
// again after detach.
TEST(WebPage, ActionsAreScriptLinesAndTheSessionReplaysThem) {
  pigd::sim::Board board;
  pigd::sim::BoardView view(board);
  pigd::sim::LineActivity activity(view);
  pigd::sim::PartPanel panel(activity);
  EXPECT_EQ(panel.perform("A click").status, 409) << "no board description runs";
  pigd::sim::DeviceSet devices;
  std::string error;
  // The description's order of parts, A, term, display, is the one the 404 message lists and the
  // one states() follows below.
  ASSERT_TRUE(pigd::sim::load_board(board, "dial A 17 27 22\nuart term /dev/serial0\nlcd display 1 39\n", "test", devices,
                                    error))
      << error;
  NoRun run;
  // devices and run are declared after panel and so are destroyed before it. The detach at the end
  // parts them from the panel first.
  panel.attach(devices, run);
  // The text in says needs only to occur somewhere in the answer. The row with #x shows that a
  // script comment is dropped, and the row starting with "at 1s" that a time prefix is not
  // understood here: "at" is looked up as a part's name and gives 404.
  const struct {
    std::string line;
    int status;
    std::string says;
  } cases[] = {
      {"A turn 2", 200, "A turn 2"},
      {"term send \"two words\" #x", 200, "term send \"two words\""},
      {"nobody turn 1", 404, "no part 'nobody' on this board (it has A, term, display)"},
      {"A twist", 400, "not 'twist'"},
      {"A turn x", 400, "turn"},
      {"at 1s A turn 1", 404, "no part 'at'"},
      {"A click\nA click", 400, "one action"},
      {"", 400, "one action"},
      {"A \"turn", 400, "quote"},
      // A page names no files, and the card is what show would print.
      {"display png /tmp/page-wrote-this.png", 403, "names no files: 'png FILE' is for scripts"},
      {"display show", 200, "the card shows display"},
  };
  // The order of the rows matters, because the session script checked below lists the accepted
  // actions in the order they were performed.
  for (const auto& c : cases) {
    const pigd::sim::PartPanel::Outcome outcome = panel.perform(c.line);
    EXPECT_EQ(outcome.status, c.status) << c.line << ": " << outcome.message;
    EXPECT_NE(outcome.message.find(c.says), std::string::npos) << c.line << ": " << outcome.message;
    EXPECT_NE(outcome.message.substr(0, 5), "page:") << "the script reader's place says nothing on the page";
  }
  std::string png;
  EXPECT_EQ(panel.picture("display", png).status, 200);
  // A PNG file starts with byte 0x89 and the letters PNG. The hex escape ends before the P because
  // P is not a hex digit.
  EXPECT_EQ(png.substr(0, 4), "\x89PNG");
  // A part that is on the board but has no picture gives 400; a name that is not on the board
  // gives 404.
  EXPECT_EQ(panel.picture("A", png).status, 400);
  EXPECT_EQ(panel.picture("nobody", png).status, 404);
  // The description marks the verb that takes a file name, the same verb that perform answered
  // with 403 above.
  EXPECT_NE(panel.description().find("{\"syntax\":\"png FILE\",\"help\":\"the picture as a PNG image\",\"file\":true}"),
            std::string::npos);
  // Cuts off what stands before the first line starting with "at "; the + 1 skips the newline that
  // was found. Of the three lines answered with 200 only two are replayed: display show leaves no
  // line, and neither do the refused ones.
  EXPECT_EQ(panel.session_script().substr(panel.session_script().find("\nat ") + 1),
            "at 1500ms A turn 2\nat 1500ms term send \"two words\"\n");
  // What the page draws of each part, in the order of the board.
  const std::vector<std::string> states = panel.states(board.system().tick());
  // An ASSERT, since states[0] is read next and must exist.
  ASSERT_EQ(states.size(), 3u);
  EXPECT_NE(states[0].find("\"name\":\"A\""), std::string::npos) << states[0];
  EXPECT_NE(panel.description().find("\"syntax\":\"turn N\""), std::string::npos);
  panel.detach();
  EXPECT_EQ(panel.perform("A click").status, 409);
}

TEST(WebPage, ARequestIsWholeOnlyAtItsEndAndTooMuchIsRefusedAsItComes) {
  using State = pigd::sim::RequestFramer::State;
  // The limits are 3 headers, 96 bytes of head and 8 bytes of body. The refused rows go just past
  // them: four headers, 100 characters in one line, and a body of 9 bytes.
  const pigd::sim::RequestFramer::Limits limits{3, 96, 8};
  const std::string get = "GET / HTTP/1.1\r\nHost: h\r\n\r\n";
  // Two chunks of 3 and 2 bytes make a body of 5, within the limit of 8. The second size line
  // carries an extension, and the chunk of size 0 ends the request. The expected length counts all
  // the raw bytes, chunk framing included.
  const std::string chunked = "POST /a HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2;x=1\r\nde\r\n0\r\n\r\n";
  // The 41 is 17 bytes of request line, 18 of Content-Length line, 1 for the empty line and 5 of
  // body, with plain newlines as line ends. In the row of chunks, 5 + 4 = 9 is over 8, so the
  // second size line alone brings the refusal.
  const struct {
    const char* what;
    std::string bytes;
    State state;
    size_t length_or_status;  // the request's length when whole, else the refusal's status
  } cases[] = {
      {"a GET", get, State::kComplete, get.size()},
      {"a GET with the next behind it", get + "GET /b", State::kComplete, get.size()},
      {"a head without its end", "GET / HTTP/1.1\r\nHost: h\r\n", State::kNeedMore, 0},
      {"a body still coming", "POST /a HTTP/1.1\nContent-Length: 5\n\nabc", State::kNeedMore, 0},
      {"a body of Content-Length", "POST /a HTTP/1.1\nContent-Length: 5\n\nabcde", State::kComplete, 41},
      {"a chunked body", chunked, State::kComplete, chunked.size()},
      {"a Content-Length over the limit", "POST /a HTTP/1.1\r\nContent-Length: 9\r\n", State::kRefused, 413},
      {"chunks over the limit, before their bytes", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n4\r\n",
       State::kRefused, 413},
      {"a header too many", "GET / HTTP/1.1\r\na: 1\r\nb: 2\r\nc: 3\r\nd: 4\r\n", State::kRefused, 431},
      {"headers too large together", "GET / HTTP/1.1\r\na: " + std::string(100, 'x'), State::kRefused, 431},
      {"a request line too long", "GET /" + std::string(100, 'p'), State::kRefused, 414},
      {"both kinds of length", "POST / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n",
       State::kRefused, 400},
      {"a bad chunk size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", State::kRefused, 400},
      {"a bad length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n", State::kRefused, 400},
  };
  for (const auto& c : cases) {
    // Whole, and a byte at a time as a slow client sends it.
    for (const bool by_bytes : {false, true}) {
      // A new framer for each pass, because one framer follows a single request through its
      // growing buffer.
      pigd::sim::RequestFramer framer(limits);
      std::string received;
      State state = State::kNeedMore;
      for (size_t i = 0; i < c.bytes.size() && state == State::kNeedMore; ++i) {
        // Each scan gets everything received so far and not just the new byte. The loop ends at
        // the first state other than kNeedMore, so a refusal shows as soon as enough bytes are
        // there.
        received = by_bytes ? c.bytes.substr(0, i + 1) : c.bytes;
        state = framer.scan(received);
        if (!by_bytes) break;
      }
      EXPECT_EQ(state, c.state) << c.what << (by_bytes ? ", a byte at a time" : "");
      if (state == State::kComplete) {
        EXPECT_EQ(framer.length(), c.length_or_status) << c.what;
      } else if (state == State::kRefused) {
        EXPECT_EQ(size_t(framer.status()), c.length_or_status) << c.what;
      }
    }
  }
}

// The gate in front of a trivial server: every whole request gets "ok".
class GateFixture : public ::testing::Test {
 protected:
  // Listens on loopback with port 0, so the system picks a free port; getsockname then reads it
  // back into address_ for the clients to connect to.
  void SetUp() override {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener_, 16), 0);
    socklen_t length = sizeof address_;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &length);
    pigd::sim::ConnectionGate::Limits limits;
    // Two connections for one address, so a third from the same client address is enough to push
    // one out.
    limits.per_address = 2;
    limits.request_ms = 3000;  // long enough for a loaded machine to read a whole request
    limits.closing_ms = 500;
    limits.workers = 2;
    // The handler runs for a whole request only, and answers without looking at its text.
    gate_ = std::make_unique<pigd::sim::ConnectionGate>(limits, [](pigd::sim::PageConnection& connection, std::string) {
      static const char kOk[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      // The - 1 leaves out the string's closing zero byte. MSG_NOSIGNAL turns a send to a closed
      // peer into an error, where SIGPIPE would end the whole test program.
      EXPECT_GT(::send(connection.fd, kOk, sizeof kOk - 1, MSG_NOSIGNAL), 0);
      return false;
    });
  }
  void TearDown() override {
    // The gate goes first, while the clients' sockets and the listener are still open.
    gate_.reset();
    for (int fd : clients_) ::close(fd);
    ::close(listener_);
  }

  // A client's end of a new connection that the gate has taken.
  int connect_client() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Twenty seconds, far more than the 3 s request limit, so a gate that never answers makes a
    // test fail and not hang.
    const timeval generous{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &generous, sizeof generous);
    // The kernel completes the connection through the listen backlog before accept is called, so
    // one thread can do both. Connections thus reach the gate in the order of the calls, which
    // decides which one is oldest.
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address_), sizeof address_), 0);
    gate_->admit(::accept(listener_, nullptr, nullptr));
    clients_.push_back(fd);
    return fd;
  }
  // Returns void because a failing ASSERT returns from its function without a value.
  static void send_text(int fd, const std::string& text) {
    ASSERT_EQ(::send(fd, text.data(), text.size(), MSG_NOSIGNAL), ssize_t(text.size()));
  }
  // All the server sends until it closes (or the generous time-out).
  static std::string reply(int fd) {
    std::string out;
    char buffer[512];
    ssize_t n;
    while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) out.append(buffer, size_t(n));
    return out;
  }

  std::unique_ptr<pigd::sim::ConnectionGate> gate_;

 private:
  int listener_ = -1;
  sockaddr_in address_{};
  std::vector<int> clients_;
};

// The slow client stops in the middle of a header. The quick one is answered meanwhile, then
// reading the slow reply waits until the gate's 3000 ms are over and the 408 arrives.
TEST_F(GateFixture, ARequestThatTakesTooLongIsCutOff) {
  const int slow = connect_client();
  send_text(slow, "GET / HTTP/1.1\r\nHo");
  const int quick = connect_client();
  send_text(quick, "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(reply(quick).substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(reply(slow).substr(0, 13), "HTTP/1.1 408 ") << "closed once its time is up";
}

// With a limit of two, the third connection costs the oldest its place, and it gets 503. The
// younger one then completes its request: "GET / HT" and "TP/1.1" join across two sends. That must
// happen within its own 3000 ms.
TEST_F(GateFixture, AnAddressAtItsLimitLosesItsOldestSlowConnection) {
  const int oldest = connect_client();
  const int next = connect_client();
  send_text(oldest, "GET / HT");
  send_text(next, "GET / HT");
  const int newest = connect_client();
  send_text(newest, "GET / HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(reply(newest).substr(0, 15), "HTTP/1.1 200 OK");
  EXPECT_EQ(reply(oldest).substr(0, 13), "HTTP/1.1 503 ");
  send_text(next, "TP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(reply(next).substr(0, 15), "HTTP/1.1 200 OK") << "the younger one stays";
}

}  // namespace

