// A loopback socket on a free port for a program that should find no daemon
// there: one that listens (taking connections into its backlog and never
// answering), or one closed again at once, so that nothing listens on it.
#pragma once

#include <string>
#include <vector>

namespace hibtest {

class LoopbackPort {
 public:
  explicit LoopbackPort(bool listening);
  ~LoopbackPort();
  LoopbackPort(const LoopbackPort&) = delete;
  LoopbackPort& operator=(const LoopbackPort&) = delete;

  // The environment of a program whose daemon is this port.
  std::vector<std::string> environment() const;

 private:
  void close();
  int fd_ = -1;
  unsigned port_ = 0;
};

}  // namespace hibtest
