// A reference to the backend's lock, whatever its type: the simulator's is a
// std::mutex, pigpiod-cdev's a PriorityInheritanceMutex (its timing thread
// runs at real-time priority). BasicLockable itself, for std::lock_guard.
#pragma once

#include <type_traits>

namespace pigd {

class LockableRef {
 public:
  template <typename Lockable, typename = std::enable_if_t<!std::is_same_v<std::remove_cv_t<Lockable>, LockableRef>>>
  LockableRef(Lockable& lockable)  // NOLINT: converts, as a reference does
      : lockable_(&lockable),
        lock_([](void* it) { static_cast<Lockable*>(it)->lock(); }),
        unlock_([](void* it) { static_cast<Lockable*>(it)->unlock(); }) {}

  void lock() const { lock_(lockable_); }
  void unlock() const { unlock_(lockable_); }

 private:
  void* lockable_;
  void (*lock_)(void*);
  void (*unlock_)(void*);
};

}  // namespace pigd
