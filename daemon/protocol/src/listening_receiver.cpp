/*
 * Waits for a connection's next bytes by polling for a short while or by blocking in recv. Each
 * receive measures how quickly bytes came and carries that into the next call's decision. The
 * timing of steady exchanges is fed back to the chooser, so calls must come from one thread at a
 * time.
 */
#include "listening_receiver.hpp"

#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace pigd {

ListeningReceiver::ListeningReceiver(int fd, ListeningSlots& slots) : fd_(fd), slots_(slots) {}

ssize_t ListeningReceiver::receive(uint8_t* data, size_t size) {
  const Clock::time_point asked = Clock::now();
  const auto window = std::chrono::microseconds(slots_.window_us());
  // The slot is taken last, so a failed earlier test never leaves one held.
  const bool listen = back_to_back_ && window.count() > 0 && choice_.listen() && slots_.try_take();
  ssize_t got = -1;
  if (listen) {
    got = poll_until(data, size, asked + window);
    slots_.release();
  }
  if (!listen || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) {
    do {
      got = ::recv(fd_, data, size, 0);
    } while (got < 0 && errno == EINTR);
  }
  // The whole cycle, from the command before to this one, is what the client
  // waits for: the answer, its own wake-up and the next command, whichever
  // core each ran on.
  const Clock::time_point arrived = Clock::now();
  const bool was_back_to_back = back_to_back_;
  back_to_back_ = arrived - asked <= window;
  // Two quick arrivals in a row are needed, otherwise the cycle would include the client's idle
  // time.
  if (was_back_to_back && back_to_back_ && got > 0) {
    const auto cycle = std::chrono::duration_cast<std::chrono::microseconds>(arrived - previous_arrival_);
    choice_.took(listen, uint32_t(std::min<int64_t>(cycle.count(), UINT32_MAX)));
  } else if (!back_to_back_ && got > 0) {
    choice_.paused();
  }
  previous_arrival_ = arrived;
  return got;
}

ssize_t ListeningReceiver::poll_until(uint8_t* data, size_t size, Clock::time_point deadline) {
  for (;;) {
    const ssize_t got = ::recv(fd_, data, size, MSG_DONTWAIT);
    if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return got;
    sched_yield();
    // Checked after recv, so even a passed deadline gets one try.
    if (Clock::now() >= deadline) {
      errno = EAGAIN;
      return -1;
    }
  }
}

}  // namespace pigd
