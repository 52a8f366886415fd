// One request to the page's server as the HTTP library reads it: the
// request's bytes, already received whole, then the connection's socket for
// the answer. Writes wait for the socket at most the write timeout each, and
// fail at once once the connection has been shut down (the server stops).
#pragma once

#include <httplib.h>

#include <string>

namespace pigd::sim {

struct PageConnection;

class PageStream : public httplib::Stream {
 public:
  PageStream(const PageConnection& connection, std::string request, int write_timeout_ms);

  bool is_readable() const override { return pos_ < request_.size(); }
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override;

 private:
  const PageConnection& connection_;
  std::string request_;
  size_t pos_ = 0;
  int write_timeout_ms_;
  bool drop_continue_;  // "100 Continue" was sent already, before the body came
};

}  // namespace pigd::sim
