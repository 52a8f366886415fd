// Receives one connection's bytes. A thread that blocks in recv needs the
// kernel to wake it when the next command comes, which on a virtual or idle
// machine can take longer than the command itself. So after an answer to a
// client whose commands come back to back (the one just answered arrived
// within the window after the answer before it), the receiver keeps polling
// the socket for up to the window before it blocks, if the server's slots let
// it and polling brings this client's commands in sooner (wait_choice.hpp).
// An idle or slow client is never polled for: its next command comes later
// than the window, and the receiver then blocks at once.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "listening_slots.hpp"
#include "wait_choice.hpp"

namespace pigd {

class ListeningReceiver {
 public:
  ListeningReceiver(int fd, ListeningSlots& slots);

  // Like recv(fd, data, size, 0): the bytes received, 0 at the end, -1 on error.
  ssize_t receive(uint8_t* data, size_t size);

 private:
  using Clock = std::chrono::steady_clock;

  // Polls until bytes come or the deadline has passed; -1 with errno EAGAIN
  // if none came.
  ssize_t poll_until(uint8_t* data, size_t size, Clock::time_point deadline);

  int fd_;
  ListeningSlots& slots_;
  bool back_to_back_ = false;
  Clock::time_point previous_arrival_;
  WaitChoice choice_;
};

}  // namespace pigd
