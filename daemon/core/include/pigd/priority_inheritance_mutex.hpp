// A mutex whose holder runs at the priority of the highest thread waiting
// for it (a pthread mutex with PTHREAD_PRIO_INHERIT): a real-time thread that
// waits for a lock held by a normal thread waits only as long as the holder
// needs the lock, not for as long as other threads keep the holder off its
// processor. Lockable, so std::lock_guard, std::unique_lock and
// PriorityInheritanceCondition take it.
//
// Where the system has no priority-inheriting futexes (an emulator's user
// mode may not), it is a plain mutex; inherits_priority() tells which.
#pragma once

#include <pthread.h>

namespace pigd {

class PriorityInheritanceMutex {
 public:
  // Throws std::system_error where the system gives no mutex at all.
  PriorityInheritanceMutex();
  ~PriorityInheritanceMutex();
  PriorityInheritanceMutex(const PriorityInheritanceMutex&) = delete;
  PriorityInheritanceMutex& operator=(const PriorityInheritanceMutex&) = delete;

  // Throws std::system_error as std::mutex::lock does.
  void lock();
  bool try_lock();
  void unlock();

  bool inherits_priority() const { return inherits_; }
  pthread_mutex_t* native_handle() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
  bool inherits_ = false;
};

}  // namespace pigd
