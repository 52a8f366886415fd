// A connection to the page's server: its socket, who is at the other end,
// and what it has sent that was not yet handed on as a request.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "request_framer.hpp"

namespace pigd::sim {

struct PageConnection {
  using Clock = std::chrono::steady_clock;

  int fd = -1;
  std::string remote_address;
  int remote_port = 0;
  std::string local_address;
  int local_port = 0;

  enum class Phase { kReceiving, kServing, kClosing };
  Phase phase = Phase::kReceiving;
  Clock::time_point opened;    // the order connections are dropped in when too many
  Clock::time_point deadline;  // for the whole of the next request, or for closing
  std::string received;        // the next request's bytes so far
  std::unique_ptr<RequestFramer> framer;
  bool continue_sent = false;  // "100 Continue" was sent for this request
  size_t discarded = 0;        // bytes read and dropped while closing
  int served = 0;              // requests answered on it
  bool counted = true;         // against the limits (not one refused at the door)
};

}  // namespace pigd::sim
