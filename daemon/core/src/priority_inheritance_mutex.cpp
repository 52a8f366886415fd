#include "pigd/priority_inheritance_mutex.hpp"

#include <cerrno>
#include <system_error>

namespace pigd {

namespace {

// pthread_mutex_init with the protocol given: 0 or its error.
int init_mutex(pthread_mutex_t& mutex, int protocol) {
  pthread_mutexattr_t attr;
  if (const int rc = pthread_mutexattr_init(&attr)) return rc;
  int rc = pthread_mutexattr_setprotocol(&attr, protocol);
  if (rc == 0) rc = pthread_mutex_init(&mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  return rc;
}

}  // namespace

PriorityInheritanceMutex::PriorityInheritanceMutex() {
  // ENOTSUP: the kernel (or an emulator in between) has no priority-
  // inheriting futexes; a plain mutex still locks.
  const int rc = init_mutex(mutex_, PTHREAD_PRIO_INHERIT);
  inherits_ = rc == 0;
  if (rc == 0) return;
  if (const int plain = init_mutex(mutex_, PTHREAD_PRIO_NONE))
    throw std::system_error(plain, std::generic_category(), "pthread_mutex_init");
}

PriorityInheritanceMutex::~PriorityInheritanceMutex() { pthread_mutex_destroy(&mutex_); }

void PriorityInheritanceMutex::lock() {
  if (const int rc = pthread_mutex_lock(&mutex_)) throw std::system_error(rc, std::generic_category(), "pthread_mutex_lock");
}

bool PriorityInheritanceMutex::try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }

void PriorityInheritanceMutex::unlock() { pthread_mutex_unlock(&mutex_); }

}  // namespace pigd
