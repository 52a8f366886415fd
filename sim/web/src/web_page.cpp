/*
 * Puts the web page beside a simulator run: one companion object owns the board's view, the panel,
 * the program's output and the server that shows them. Events of the run go into the panel and the
 * output, and the server's handlers read them through the frames. Starting settles the token
 * first, then builds the companion and listens; a failure at either step gives null and an error
 * text.
 */
#include "pigsim/web_page.hpp"

#include <arpa/inet.h>

#include <cstdlib>
#include <iostream>

#include "board_view.hpp"
#include "frame_builder.hpp"
#include "line_activity.hpp"
#include "part_panel.hpp"
#include "program_output.hpp"
#include "web_server.hpp"

namespace pigd::sim {

namespace {

bool is_loopback(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  return address == "::1" || address == "localhost";
}

// The page and what it reads; it lives beside the run as its companion.
class WebPage : public RunCompanion {
 public:
  explicit WebPage(Board& board)
      : view_(board), activity_(view_), panel_(activity_), frames_(view_, activity_, panel_, output_),
        server_(frames_, panel_) {}
  ~WebPage() override { server_.stop(); }

  bool start(const std::string& address, uint16_t port, const std::string& token, std::string& error) {
    return server_.start(address, port, token, error);
  }
  // Valid only after start() has succeeded, since the server makes its guard there.
  std::string url() const {
    return "http://" + server_.guard().address_for_browser() + "/?token=" + server_.guard().token();
  }

  void run_starts(const DeviceSet& devices, RunHost& host) override {
    // The panel changes before the frames are told, so a frame built after the notice finds the
    // new devices.
    panel_.attach(devices, host);
    frames_.parts_changed();
  }
  void run_ends() override {
    panel_.detach();
    frames_.parts_changed();
  }
  void program_wrote(const std::string& line, bool to_stderr) override { output_.add(line, to_stderr); }
  bool watched() const override { return frames_.watched(); }

 private:
  // The order matters: members are built from top to bottom, each from ones above it, and
  // destroyed in reverse, so the server goes before what its handlers use.
  BoardView view_;
  LineActivity activity_;
  PartPanel panel_;
  ProgramOutput output_;
  FrameBuilder frames_;
  WebServer server_;
};

}  // namespace

std::unique_ptr<RunCompanion> start_web_page(Board& board, const std::string& address, uint16_t port,
                                             std::string& error) {
  std::string token = random_token();
  // A variable that is set but empty is an error too, not a request for a random token.
  if (const char* given = std::getenv(kWebTokenVariable)) {
    if (!valid_token(given)) {
      error = std::string(kWebTokenVariable) + " must be 16 to 128 letters, digits, '-' or '_'";
      return nullptr;
    }
    token = given;
  }
  auto page = std::make_unique<WebPage>(board);
  if (!page->start(address, port, token, error)) return nullptr;
  std::cerr << "pigpiod-sim: web page at " << page->url() << std::endl;
  if (!is_loopback(address))
    std::cerr << "pigpiod-sim: warning: the web page listens on " << address
              << ", beyond this machine: its token crosses the network in plain HTTP, and whoever sees it can "
                 "act on the board"
              << std::endl;
  return page;
}

}  // namespace pigd::sim
