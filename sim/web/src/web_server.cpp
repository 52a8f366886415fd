/*
 * Serves the page over HTTP from a thread of its own, with the guard judging a request before its
 * route runs. Each open page holds a long-lived event stream with its own place in the frames,
 * while actions and pictures go straight to the panel. Routes and the library's error handler both
 * answer problems as plain text through one helper. The guard exists only once start() has bound
 * the port, and stopping is final, because its flag is never cleared.
 */
#include "web_server.hpp"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "json_text.hpp"
#include "page_http_server.hpp"
#include "pigsim/lcd_font.hpp"
#include "web_assets.hpp"

namespace pigd::sim {

namespace {

const char* content_type(const std::string& path) {
  // The size is tested first because compare() throws when its start, a wrapped-around difference,
  // lies past the end.
  if (path.size() >= 5 && path.compare(path.size() - 5, 5, ".html") == 0) return "text/html; charset=utf-8";
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".css") == 0) return "text/css; charset=utf-8";
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, ".js") == 0) return "text/javascript; charset=utf-8";
  return "application/octet-stream";
}

// The page's own files are not listed and load without a token. A new route that gives out data or
// acts on the board must be added here, or the guard will not ask for one.
bool needs_token(const std::string& path) {
  return path == "/events" || path == "/action" || path == "/session.script" || path == "/picture.png";
}

// A part's name as a file name for the browser.
std::string file_name(const std::string& name) {
  std::string out;
  // A quote or a line break in the name would otherwise end the quoted file name in the response
  // header: "LCD 1" becomes "LCD_1".
  for (char c : name) out += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
  return out.empty() ? "part" : out;
}

// The display's font as the page draws it: 8 rows for each code 0-255.
std::string font_json() {
  std::string out = "[";
  // The result is one flat array of 256 * 8 = 2048 numbers, with row r of code c at 8 * c + r: the
  // top row of 'A' (65) is at 520. The counter is wider than a byte because a uint8_t would never
  // reach 256.
  for (unsigned code = 0; code < 256; ++code) {
    const uint8_t* rows = lcd_glyph(uint8_t(code));
    for (int row = 0; row < 8; ++row) out += (code || row ? "," : "") + std::to_string(rows[row]);
  }
  return out + "]";
}

// The blank line ends the event, so `data` must hold no line break: what followed one would not be
// read as data.
std::string event(const char* name, const std::string& data) {
  return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

// Why listening on address:port fails, found by trying it ourselves: the
// HTTP library says only that it did.
std::string listen_problem(const std::string& address, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  const int looked_up = ::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (looked_up != 0) return looked_up == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(looked_up);
  std::string problem = "no address to listen on";
  for (addrinfo* at = found; at; at = at->ai_next) {
    const int sock = ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol);
    if (sock < 0) {
      problem = std::strerror(errno);
      // A family the system does not support need not be the reason, so the next address is tried.
      continue;
    }
    const int on = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool ok = ::bind(sock, at->ai_addr, at->ai_addrlen) == 0 && ::listen(sock, 1) == 0;
    // The reason is read before close(), which may change errno. If the address opens here after
    // all, only a general message is left to give.
    problem = ok ? "it could not be opened" : std::strerror(errno);
    ::close(sock);
    if (!ok) break;
  }
  ::freeaddrinfo(found);
  return problem;
}

// Also carries the successful answers of /action. The added newline keeps the body from being
// empty, which is how the error handler knows that an answer has been written already.
void refuse(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

}  // namespace

WebServer::WebServer(FrameBuilder& frames, PartPanel& panel)
    : frames_(frames), panel_(panel) {
  ConnectionGate::Limits limits;
  // An open event stream occupies a worker for as long as it lasts, so with all 32 pages open, 8
  // of the 40 workers remain for files and actions.
  limits.workers = kMaxPages + 8;
  limits.request.body_bytes = kMaxBodyBytes;
  limits.request.header_count = kMaxHeaders;
  limits.request.head_bytes = kMaxHeadBytes;
  http_ = std::make_unique<PageHttpServer>(limits);
}

WebServer::~WebServer() { stop(); }

void WebServer::stop() {
  // The first caller does the work and later ones return at once, so the destructor may follow an
  // explicit stop(). The flag goes up first because the streams check it; the frames stop before
  // the server, as a stream may be waiting in frames_.next(); the join comes last, once the
  // listening loop has been told to end.
  if (stopping_.exchange(true)) return;
  frames_.stop();
  if (http_) http_->stop_serving();
  if (thread_.joinable()) thread_.join();
}

bool WebServer::start(const std::string& address, uint16_t port, const std::string& token, std::string& error) {
  http_->set_payload_max_length(kMaxBodyBytes);
  http_->set_default_headers({
      {"Referrer-Policy", "no-referrer"},
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Security-Policy", "default-src 'self'; img-src 'self' data:; style-src 'self'; frame-ancestors 'none'"},
  });
  // Binding is done here and not on the serving thread, so that a failure can be returned to the
  // caller. Port 0 lets the system choose, and the result is then the port it chose.
  const int bound = port == 0 ? http_->bind_to_any_port(address) : (http_->bind_to_port(address, port) ? port : -1);
  if (bound < 0) {
    const std::string shown = address.find(':') != std::string::npos ? "[" + address + "]" : address;
    error = "cannot listen on " + shown + ":" + std::to_string(port) + ": " + listen_problem(address, port);
    return false;
  }
  port_ = uint16_t(bound);
  // The guard compares the port in Host, so it needs the bound one and not a requested 0. The
  // guard and the routes are in place before the thread starts, so no request is handled without
  // them.
  guard_ = std::make_unique<RequestGuard>(address, port_, token);
  add_routes();
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  return true;
}

void WebServer::add_routes() {
  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // The header wins when both are sent, even if it is wrong. The query form serves what cannot
    // set headers, such as a browser's EventSource or a plain link.
    const std::string token =
        req.has_header("X-Token") ? req.get_header_value("X-Token") : req.get_param_value("token");
    const RequestGuard::Verdict verdict = guard_->check(req.get_header_value("Host"), req.get_header_value("Origin"),
                                                        token, needs_token(req.path));
    if (verdict.status == 200) return httplib::Server::HandlerResponse::Unhandled;
    refuse(res, verdict.status, verdict.message);
    return httplib::Server::HandlerResponse::Handled;
  });
  http_->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    // The library also calls this for errors that a route or the guard has answered; their text is
    // kept.
    if (!res.body.empty()) return;
    switch (res.status) {
      case 404: refuse(res, 404, "nothing here: " + echo_prefix(req.path, kEchoBytes)); break;
      case 413: refuse(res, 413, "the request is too large (at most " + std::to_string(kMaxBodyBytes) + " bytes)"); break;
      case 414: refuse(res, 414, "the address is too long"); break;
      case 405: refuse(res, 405, "that method is not used here"); break;
      default: refuse(res, res.status, "bad request"); break;
    }
  });

  for (const WebAsset& asset : web_assets()) {
    // The index is registered as "/" alone, so asking for "/index.html" by name finds no route.
    const std::string path = std::strcmp(asset.path, "/index.html") == 0 ? "/" : asset.path;
    http_->Get(path, [asset](const httplib::Request&, httplib::Response& res) {
      // The browser may keep a copy but must ask before using it again, so a rebuilt simulator is
      // not shown with an old page.
      res.set_header("Cache-Control", "no-cache");
      res.set_content(reinterpret_cast<const char*>(asset.bytes), asset.size, content_type(asset.path));
    });
  }

  http_->Get("/events", [this](const httplib::Request&, httplib::Response& res) {
    // fetch_add gives the count before this page: the 32nd sees 31 and enters, the 33rd sees 32,
    // takes its count back and is refused. Adding before testing keeps two pages from both taking
    // the last place.
    if (pages_.fetch_add(1) >= kMaxPages) {
      pages_.fetch_sub(1);
      refuse(res, 503, std::to_string(kMaxPages) + " pages are open already; close one and reload");
      return;
    }
    // Counted until the stream ends, however it ends.
    struct Page {
      WebServer& server;
      uint64_t seen = 0;
      bool started = false;
      explicit Page(WebServer& s) : server(s) { server.frames_.subscribe(); }
      ~Page() {
        server.frames_.unsubscribe();
        server.pages_.fetch_sub(1);
      }
    };
    // The provider is kept in a copyable std::function, so its state is shared; when the last copy
    // goes, ~Page gives up the subscription and the place.
    auto page = std::make_shared<Page>(*this);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [this, page](size_t, httplib::DataSink& sink) {
      if (stopping_) return false;
      std::string out;
      if (!page->started) {
        page->started = true;
        // "retry: 500" makes the browser reconnect half a second after losing the stream. A new
        // connection is a new Page, so it gets the font and the whole board again.
        out = "retry: 500\n\n" + event("font", font_json()) + event("board", frames_.whole(page->seen));
      } else {
        for (const std::string& frame : frames_.next(page->seen, 2000)) out += event("board", frame);
        if (out.empty()) out = ": still here\n\n";  // so a page that went away is noticed
      }
      // Tested again because stop() may have come while frames_.next() was waiting; returning
      // false ends the stream.
      if (stopping_) return false;
      return sink.write(out.data(), out.size());
    });
  });

  http_->Post("/action", [this](const httplib::Request& req, httplib::Response& res) {
    if (req.body.size() > kMaxBodyBytes) {
      refuse(res, 413, "the request is too large (at most " + std::to_string(kMaxBodyBytes) + " bytes)");
      return;
    }
    const PartPanel::Outcome outcome = panel_.perform(req.body);
    // An error quotes only the start of what was sent.
    refuse(res, outcome.status, outcome.status == 200 ? outcome.message : echo_prefix(outcome.message, 4 * kEchoBytes));
  });

  // A display's picture, which a script's "png FILE" writes to a file.
  http_->Get("/picture.png", [this](const httplib::Request& req, httplib::Response& res) {
    std::string png;
    const std::string name = req.get_param_value("part");
    // The picture is sent only with a status of 200; otherwise the panel's message goes out, cut
    // to 4 * 80 = 320 by echo_prefix().
    const PartPanel::Outcome outcome = panel_.picture(name, png);
    if (outcome.status != 200) {
      refuse(res, outcome.status, echo_prefix(outcome.message, 4 * kEchoBytes));
      return;
    }
    res.set_header("Cache-Control", "no-store");
    res.set_header("Content-Disposition", "inline; filename=\"" + file_name(name) + ".png\"");
    res.set_content(png, "image/png");
  });

  http_->Get("/session.script", [this](const httplib::Request&, httplib::Response& res) {
    // "attachment" has the browser save the script under this name instead of showing it.
    res.set_header("Content-Disposition", "attachment; filename=\"page-session.script\"");
    res.set_content(panel_.session_script(), "text/plain; charset=utf-8");
  });
}

}  // namespace pigd::sim
