// Header-only, thread-safe signals and slots.
//
// The project's own implementation of the part of the sigslot interface that
// libHibrix and its applications use; the build prefers an installed
// PalSigslot and falls back to this header.
//
//   sigslot::signal<T...>      holds the connected slots, emits to them
//   sigslot::connection        copyable handle on one slot (dropping it keeps
//                              the slot connected)
//   sigslot::scoped_connection move-only handle that disconnects when destroyed
//
// Thread safety: a mutex guards each signal's slot list, and is held only while
// the list is read or replaced, never while a slot runs. The list is
// copy-on-write, so an emission's snapshot is one shared_ptr copy; connecting
// or disconnecting publishes a new list and leaves running emissions on the one
// they took. A slot's connected and blocked flags are atomics, checked right
// before the slot is called, so a slot disconnected by an earlier slot of the
// same emission is not called afterwards.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace sigslot {

namespace detail {

class slot_state;

// What a slot needs from the signal it belongs to: a way to leave its list.
class slot_owner {
 public:
  virtual ~slot_owner() = default;
  virtual void remove(const slot_state* slot) = 0;
};

// The type-independent part of a slot, reached by connection handles.
class slot_state {
 public:
  explicit slot_state(std::weak_ptr<slot_owner> owner) : owner_(std::move(owner)) {}
  virtual ~slot_state() = default;
  slot_state(const slot_state&) = delete;
  slot_state& operator=(const slot_state&) = delete;

  bool connected() const noexcept { return connected_.load(); }
  bool blocked() const noexcept { return blocked_.load(); }
  void block() noexcept { blocked_.store(true); }
  void unblock() noexcept { blocked_.store(false); }

  // Returns true if this call did the disconnecting.
  bool disconnect() {
    if (!connected_.exchange(false)) return false;
    if (auto owner = owner_.lock()) owner->remove(this);
    return true;
  }

  // Marks the slot disconnected without touching the owner's list; used by
  // the owner itself when it drops its whole list.
  void mark_disconnected() noexcept { connected_.store(false); }

 private:
  std::atomic<bool> connected_{true};
  std::atomic<bool> blocked_{false};
  const std::weak_ptr<slot_owner> owner_;
};

template <typename... T>
class slot : public slot_state {
 public:
  using slot_state::slot_state;
  virtual void call(const T&... args) = 0;
};

template <typename Func, typename... T>
class callable_slot final : public slot<T...> {
 public:
  template <typename F>
  callable_slot(std::weak_ptr<slot_owner> owner, F&& func)
      : slot<T...>(std::move(owner)), func_(std::forward<F>(func)) {}

  void call(const T&... args) override { std::invoke(func_, args...); }

 private:
  Func func_;
};

template <typename... T>
class signal_core final : public slot_owner {
 public:
  using slot_list = std::vector<std::shared_ptr<slot<T...>>>;

  std::shared_ptr<const slot_list> snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_;
  }

  void add(std::shared_ptr<slot<T...>> new_slot) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto next = std::make_shared<slot_list>(*slots_);
    next->push_back(std::move(new_slot));
    slots_ = std::move(next);
  }

  void remove(const slot_state* gone) override {
    std::shared_ptr<const slot_list> dropped;  // released after unlocking
    std::lock_guard<std::mutex> lock(mutex_);
    auto next = std::make_shared<slot_list>();
    next->reserve(slots_->size());
    for (const auto& s : *slots_)
      if (s.get() != gone) next->push_back(s);
    dropped = std::exchange(slots_, std::move(next));
  }

  void clear() {
    std::shared_ptr<const slot_list> dropped;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      dropped = std::exchange(slots_, std::make_shared<const slot_list>());
    }
    for (const auto& s : *dropped) s->mark_disconnected();
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return slots_->size();
  }

  std::atomic<bool> blocked{false};

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const slot_list> slots_ = std::make_shared<const slot_list>();
};

}  // namespace detail

// A copyable handle on one connected slot. It does not own the slot: letting
// it go leaves the slot connected, and it reports disconnected once the slot
// is disconnected or its signal is gone.
class connection {
 public:
  connection() noexcept = default;

  // True while the handle refers to a slot object that still exists (held by
  // its signal or by an emission under way).
  bool valid() const noexcept { return !slot_.expired(); }

  bool connected() const noexcept {
    auto s = slot_.lock();
    return s && s->connected();
  }

  // Returns true if this call disconnected the slot.
  bool disconnect() {
    auto s = slot_.lock();
    return s && s->disconnect();
  }

  bool blocked() const noexcept {
    auto s = slot_.lock();
    return s && s->blocked();
  }

  void block() noexcept {
    if (auto s = slot_.lock()) s->block();
  }

  void unblock() noexcept {
    if (auto s = slot_.lock()) s->unblock();
  }

 protected:
  template <typename...>
  friend class signal;

  explicit connection(std::weak_ptr<detail::slot_state> s) noexcept : slot_(std::move(s)) {}

  std::weak_ptr<detail::slot_state> slot_;
};

// Owns its connection: disconnects the slot when destroyed or assigned over.
class scoped_connection final : public connection {
 public:
  scoped_connection() noexcept = default;
  scoped_connection(const connection& c) noexcept : connection(c) {}
  scoped_connection(connection&& c) noexcept : connection(std::move(c)) {}
  ~scoped_connection() { disconnect(); }

  scoped_connection(const scoped_connection&) = delete;
  scoped_connection& operator=(const scoped_connection&) = delete;

  scoped_connection(scoped_connection&& other) noexcept : connection(std::move(other.slot_)) {
    other.slot_.reset();
  }

  scoped_connection& operator=(scoped_connection&& other) {
    if (this != &other) {
      disconnect();
      slot_ = std::move(other.slot_);
      other.slot_.reset();
    }
    return *this;
  }

  // Gives up ownership: the slot stays connected.
  connection release() noexcept {
    connection c(std::move(*this));
    slot_.reset();
    return c;
  }
};

template <typename... T>
class signal {
 public:
  signal() = default;
  ~signal() { disconnect_all(); }

  signal(const signal&) = delete;
  signal& operator=(const signal&) = delete;

  // Connections made to the source stay valid and now belong to this signal;
  // the source is left empty and usable.
  signal(signal&& other) noexcept : core_(std::move(other.core_)) {}

  signal& operator=(signal&& other) {
    if (this != &other) {
      disconnect_all();
      core_ = std::move(other.core_);
    }
    return *this;
  }

  // Connects any callable that accepts T... (lambda, function pointer,
  // function object). The slot stays connected until disconnected through a
  // connection handle, by disconnect_all(), or until the signal is destroyed.
  template <typename Callable>
  connection connect(Callable&& callable) {
    using func_type = std::decay_t<Callable>;
    static_assert(
        std::is_invocable_v<func_type&, const T&...>,
        "sigslot::signal::connect: the callable cannot be called with the signal's arguments");
    auto& core = ensure_core();
    auto s = std::make_shared<detail::callable_slot<func_type, T...>>(
        std::weak_ptr<detail::slot_owner>(core_), std::forward<Callable>(callable));
    connection handle{std::weak_ptr<detail::slot_state>(s)};
    core.add(std::move(s));
    return handle;
  }

  // Connects a member function, called on the given object (a raw or smart
  // pointer) which must outlive the connection.
  template <
      typename MemberFunction, typename Object,
      typename = std::enable_if_t<std::is_member_function_pointer_v<std::decay_t<MemberFunction>>>>
  connection connect(MemberFunction&& member, Object&& object) {
    static_assert(
        std::is_invocable_v<std::decay_t<MemberFunction>&, std::decay_t<Object>&, const T&...>,
        "sigslot::signal::connect: the member function cannot be called with the signal's "
        "arguments");
    return connect([member, object](const T&... args) { std::invoke(member, object, args...); });
  }

  template <typename... Args>
  scoped_connection connect_scoped(Args&&... args) {
    return scoped_connection(connect(std::forward<Args>(args)...));
  }

  // Emits: calls every connected, unblocked slot in connection order, on
  // this thread, before returning. Does nothing while the signal is blocked.
  void operator()(const T&... args) const {
    if (!core_ || core_->blocked.load()) return;
    const auto connected_slots = core_->snapshot();
    for (const auto& s : *connected_slots)
      if (s->connected() && !s->blocked()) s->call(args...);
  }

  void disconnect_all() {
    if (core_) core_->clear();
  }

  std::size_t slot_count() const { return core_ ? core_->size() : 0; }

  void block() { ensure_core().blocked.store(true); }
  void unblock() { ensure_core().blocked.store(false); }
  bool blocked() const noexcept { return core_ && core_->blocked.load(); }

 private:
  using core_type = detail::signal_core<T...>;

  // Only a moved-from signal has no core; it gets a fresh one when used again.
  core_type& ensure_core() {
    if (!core_) core_ = std::make_shared<core_type>();
    return *core_;
  }

  std::shared_ptr<core_type> core_ = std::make_shared<core_type>();
};

}  // namespace sigslot
