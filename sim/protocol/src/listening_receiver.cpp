/*
 * Reads a socket with less wake-up delay when data comes in quick succession: if the last blocking
 * wait ended within the window and a slot is free, receive() polls first, then falls back to a
 * blocking recv.
 */
#include "listening_receiver.hpp"

#include <sched.h>
#include <sys/socket.h>

#include <cerrno>

namespace pigsim {

ListeningReceiver::ListeningReceiver(int fd, ListeningSlots& slots) : fd_(fd), slots_(slots) {}

ssize_t ListeningReceiver::receive(uint8_t* data, size_t size) {
  const Clock::time_point asked = Clock::now();
  const auto window = std::chrono::microseconds(slots_.window_us());
  if (back_to_back_ && window.count() > 0 && slots_.try_take()) {
    const ssize_t got = poll_until(data, size, asked + window);
    slots_.release();
    if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return got;
  }
  ssize_t got;
  do {
    got = ::recv(fd_, data, size, 0);
  } while (got < 0 && errno == EINTR);
  // `asked` predates any polling, so a poll that ran out its window counts as a long wait and the
  // next call goes straight to blocking.
  back_to_back_ = Clock::now() - asked <= window;
  return got;
}

ssize_t ListeningReceiver::poll_until(uint8_t* data, size_t size, Clock::time_point deadline) {
  for (;;) {
    const ssize_t got = ::recv(fd_, data, size, MSG_DONTWAIT);
    if (got >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) return got;
    sched_yield();
    if (Clock::now() >= deadline) {
      errno = EAGAIN;
      return -1;
    }
  }
}

}  // namespace pigsim
