#include "web_server.hpp"

#include <httplib.h>

#include <cstring>

#include "json_text.hpp"
#include "pigsim/lcd_font.hpp"
#include "web_assets.hpp"

namespace pigd::sim {

namespace {

const char* content_type(const std::string& path) {
  if (path.size() >= 5 && path.compare(path.size() - 5, 5, ".html") == 0) return "text/html; charset=utf-8";
  if (path.size() >= 4 && path.compare(path.size() - 4, 4, ".css") == 0) return "text/css; charset=utf-8";
  if (path.size() >= 3 && path.compare(path.size() - 3, 3, ".js") == 0) return "text/javascript; charset=utf-8";
  return "application/octet-stream";
}

bool needs_token(const std::string& path) { return path == "/events" || path == "/action" || path == "/session.script"; }

// The display's font as the page draws it: 8 rows for each code 0-255.
std::string font_json() {
  std::string out = "[";
  for (unsigned code = 0; code < 256; ++code) {
    const uint8_t* rows = lcd_glyph(uint8_t(code));
    for (int row = 0; row < 8; ++row) out += (code || row ? "," : "") + std::to_string(rows[row]);
  }
  return out + "]";
}

std::string event(const char* name, const std::string& data) {
  return std::string("event: ") + name + "\ndata: " + data + "\n\n";
}

void refuse(httplib::Response& res, int status, const std::string& message) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  res.set_content(message + "\n", "text/plain; charset=utf-8");
}

}  // namespace

WebServer::WebServer(FrameBuilder& frames, PartPanel& panel)
    : frames_(frames), panel_(panel), http_(std::make_unique<httplib::Server>()) {}

WebServer::~WebServer() { stop(); }

void WebServer::stop() {
  if (stopping_.exchange(true)) return;
  frames_.stop();
  if (http_) http_->stop();
  if (thread_.joinable()) thread_.join();
}

bool WebServer::start(const std::string& address, uint16_t port, const std::string& token, std::string& error) {
  // One thread a connection: the streams of the pages and a few more for
  // their files and actions; connections beyond wait their turn.
  http_->new_task_queue = [] { return new httplib::ThreadPool(kMaxPages + 8); };
  http_->set_payload_max_length(kMaxBodyBytes);
  http_->set_keep_alive_timeout(2);
  http_->set_read_timeout(5);
  http_->set_write_timeout(5);
  http_->set_tcp_nodelay(true);
  const int bound = port == 0 ? http_->bind_to_any_port(address) : (http_->bind_to_port(address, port) ? port : -1);
  if (bound < 0) {
    error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return false;
  }
  port_ = uint16_t(bound);
  guard_ = std::make_unique<RequestGuard>(address, port_, token);
  add_routes();
  thread_ = std::thread([this] { http_->listen_after_bind(); });
  return true;
}

void WebServer::add_routes() {
  http_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    const std::string token =
        req.has_header("X-Token") ? req.get_header_value("X-Token") : req.get_param_value("token");
    const RequestGuard::Verdict verdict = guard_->check(req.get_header_value("Host"), req.get_header_value("Origin"),
                                                        token, needs_token(req.path));
    if (verdict.status == 200) return httplib::Server::HandlerResponse::Unhandled;
    refuse(res, verdict.status, verdict.message);
    return httplib::Server::HandlerResponse::Handled;
  });
  http_->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!res.body.empty()) return;
    switch (res.status) {
      case 404: refuse(res, 404, "nothing here: " + req.path); break;
      case 413: refuse(res, 413, "the request is too large (at most " + std::to_string(kMaxBodyBytes) + " bytes)"); break;
      case 414: refuse(res, 414, "the address is too long"); break;
      case 405: refuse(res, 405, "that method is not used here"); break;
      default: refuse(res, res.status, "bad request"); break;
    }
  });

  for (const WebAsset& asset : web_assets()) {
    const std::string path = std::strcmp(asset.path, "/index.html") == 0 ? "/" : asset.path;
    http_->Get(path, [asset](const httplib::Request&, httplib::Response& res) {
      res.set_header("Cache-Control", "no-cache");
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Content-Security-Policy", "default-src 'self'; img-src 'self' data:; style-src 'self'");
      res.set_content(reinterpret_cast<const char*>(asset.bytes), asset.size, content_type(asset.path));
    });
  }

  http_->Get("/events", [this](const httplib::Request&, httplib::Response& res) {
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
    auto page = std::make_shared<Page>(*this);
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider("text/event-stream", [this, page](size_t, httplib::DataSink& sink) {
      if (stopping_) return false;
      std::string out;
      if (!page->started) {
        page->started = true;
        out = "retry: 500\n\n" + event("font", font_json()) + event("board", frames_.whole(page->seen));
      } else {
        for (const std::string& frame : frames_.next(page->seen, 2000)) out += event("board", frame);
        if (out.empty()) out = ": still here\n\n";  // so a page that went away is noticed
      }
      if (stopping_) return false;
      return sink.write(out.data(), out.size());
    });
  });

  http_->Post("/action", [this](const httplib::Request& req, httplib::Response& res) {
    const PartPanel::Outcome outcome = panel_.perform(req.body);
    refuse(res, outcome.status, outcome.message);
  });

  http_->Get("/session.script", [this](const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Disposition", "attachment; filename=\"page-session.script\"");
    res.set_content(panel_.session_script(), "text/plain; charset=utf-8");
  });
}

}  // namespace pigd::sim
