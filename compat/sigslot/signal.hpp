// Header-only, thread-safe signals and slots.
//
// The project's own implementation of the part of the sigslot interface that
// libHibrix and its applications use; the build prefers an installed
// PalSigslot and falls back to this header. Code written against this header
// compiles and behaves the same against the installed library, so it offers
// nothing public that the installed library lacks:
//
//   sigslot::signal<T...>      connect(callable), connect(&C::method, object),
//                              connect_scoped(...), emission (const),
//                              block(), unblock(), blocked(), disconnect_all(),
//                              slot_count(); movable, not copyable
//   sigslot::connection        copyable handle on one slot (dropping it keeps
//                              the slot connected): connected(), valid(),
//                              disconnect(), block(), unblock(), blocked()
//   sigslot::scoped_connection move-only handle built from a connection; it
//                              disconnects when destroyed or assigned over
//
// Behaviour both implementations share, and which code may rely on:
// - Emission calls each connected, unblocked slot on the emitting thread, in
//   connection order as long as nothing was disconnected (after a
//   disconnection the order is not promised; this header keeps it).
// - connect(&C::method, std::shared_ptr<C>) (or a std::weak_ptr) holds the
//   object weakly: once its owners let it go the slot is disconnected.
// - A slot connected during an emission runs from the next one; a slot
//   disconnected by an earlier slot of the same emission is not called;
//   disconnect_all() from a slot lets the rest of the emission under way run
//   and leaves later emissions nothing to call.
// - Move construction hands the slots to the new signal, which starts with
//   the source's blocked state; the source keeps its blocked state and no
//   slots. Move assignment swaps the two signals' slots and blocked states.
// - Slots get their own copy of each argument, so a signal's types must be
//   copyable. A slot takes its arguments by value or by const reference;
//   connect() refuses (as a substitution failure) a callable that cannot be
//   called with the arguments as rvalues, such as one taking a non-const
//   lvalue reference. A member of an object held through a std::shared_ptr
//   or std::weak_ptr may take one: it is called with the slot's copies.
// Where this header is safer: a connection taken before its signal was moved
// still reaches the slot in the signal that now holds it, whatever happens to
// the moved-from signal.
//
// Thread safety: a mutex guards each signal's slot list, and is held only while
// the list is read or replaced, never while a slot runs. The list is
// copy-on-write, so an emission's snapshot is one shared_ptr copy; connecting
// or disconnecting publishes a new list and leaves running emissions on the one
// they took. A slot's flags are atomics, checked right before the slot is
// called. Which list a signal holds changes only when it is moved; every
// operation takes a shared hold on the list it works on, so a signal may be
// used from several threads while it is moved, and a list that a move handed
// to a signal since destroyed lives on until the emissions using it are done.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace sigslot {

namespace detail {

class slot_state;

// What a slot needs from the list it belongs to: a way to leave it.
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

  bool connected() const noexcept { return connected_.load() && !expired(); }
  bool blocked() const noexcept { return blocked_.load(); }
  void block() noexcept { blocked_.store(true); }
  void unblock() noexcept { blocked_.store(false); }

  // Whether an emission under way still calls this slot: not once it was
  // disconnected on its own, but still when its whole list was dropped.
  bool callable() const noexcept { return !withdrawn_.load() && !blocked_.load(); }

  // Returns true if this call did the disconnecting.
  bool disconnect() {
    withdrawn_.store(true);
    if (!connected_.exchange(false)) return false;
    if (auto owner = owner_.lock()) owner->remove(this);
    return true;
  }

  // Marks the slot disconnected without touching the owner's list; used by
  // the owner itself when it drops its whole list.
  void mark_dropped() noexcept { connected_.store(false); }

 protected:
  // True once the object a member-function slot is called on is gone.
  virtual bool expired() const noexcept { return false; }

 private:
  std::atomic<bool> connected_{true};
  std::atomic<bool> withdrawn_{false};
  std::atomic<bool> blocked_{false};
  const std::weak_ptr<slot_owner> owner_;
};

template <typename... T>
class slot : public slot_state {
 public:
  using slot_state::slot_state;
  virtual void call(const T&... args) = 0;
};

// Whether f(args...) is a valid call with rvalue arguments of types T...: a
// slot is handed its own copies, so one that takes a non-const lvalue
// reference is not a slot.
template <typename Func, typename Args, typename = void>
struct callable_with : std::false_type {};
template <typename Func, typename... T>
struct callable_with<Func, std::tuple<T...>,
                     std::void_t<decltype(std::declval<Func&>()(std::declval<T>()...))>>
    : std::true_type {};

// How a member-function slot holds its object: a std::shared_ptr or
// std::weak_ptr weakly (called through the locked pointer), anything else as
// given.
template <typename Pointer>
struct object_holder {
  static constexpr bool weak = false;
  using locked = Pointer;
};
template <typename U>
struct object_holder<std::shared_ptr<U>> {
  static constexpr bool weak = true;
  using type = std::weak_ptr<U>;
  using locked = std::shared_ptr<U>;
};
template <typename U>
struct object_holder<std::weak_ptr<U>> : object_holder<std::shared_ptr<U>> {};

// Whether ((*object).*member)(args...) is a valid call with arguments of
// types T... (rvalues, or lvalues for T&).
template <typename Member, typename Object, typename Args, typename = void>
struct member_callable_with : std::false_type {};
template <typename Member, typename Object, typename... T>
struct member_callable_with<Member, Object, std::tuple<T...>,
                            std::void_t<decltype(((*std::declval<Object&>()).*
                                                  std::declval<Member&>())(std::declval<T>()...))>>
    : std::true_type {};
// Whether a member slot can take `object`: a member callable with the
// arguments as rvalues, and for an object held weakly also one taking them by
// non-const reference, which is called with the slot's copies as lvalues.
template <typename Member, typename Object, typename... T>
constexpr bool member_slot_fits() {
  using holder = object_holder<Object>;
  if constexpr (holder::weak)
    return member_callable_with<Member, typename holder::locked, std::tuple<T...>>::value ||
           member_callable_with<Member, typename holder::locked, std::tuple<T&...>>::value;
  else
    return member_callable_with<Member, typename holder::locked, std::tuple<T...>>::value;
}

template <typename Func, typename... T>
class callable_slot final : public slot<T...> {
 public:
  template <typename F>
  callable_slot(std::weak_ptr<slot_owner> owner, F&& func)
      : slot<T...>(std::move(owner)), func_(std::forward<F>(func)) {}

  void call(const T&... args) override { call_with_copies<T...>(args...); }

 private:
  template <typename... Copy>
  void call_with_copies(Copy... copies) {
    func_(std::forward<Copy>(copies)...);
  }

  Func func_;
};

// A member function called on an object held weakly: the slot disconnects
// itself once the object is gone.
template <typename Member, typename Object, typename... T>
class tracked_member_slot final : public slot<T...> {
 public:
  tracked_member_slot(std::weak_ptr<slot_owner> owner, Member member, Object object)
      : slot<T...>(std::move(owner)), member_(member), object_(std::move(object)) {}

  void call(const T&... args) override { call_with_copies<T...>(args...); }

 protected:
  bool expired() const noexcept override { return object_.expired(); }

 private:
  template <typename... Copy>
  void call_with_copies(Copy... copies) {
    auto object = object_.lock();
    if (!object) {
      this->disconnect();
      return;
    }
    if constexpr (member_callable_with<Member, decltype(object), std::tuple<Copy...>>::value)
      ((*object).*member_)(std::forward<Copy>(copies)...);
    else
      ((*object).*member_)(copies...);
  }

  Member member_;
  Object object_;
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
    for (const auto& s : *dropped) s->mark_dropped();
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
};

template <typename... T>
class signal {
  static constexpr bool copyable_arguments = std::conjunction_v<std::is_copy_constructible<T>...>;

 public:
  signal() = default;
  ~signal() { disconnect_all(); }

  signal(const signal&) = delete;
  signal& operator=(const signal&) = delete;

  // The slots and their connections now belong to this signal, which starts
  // with the source's blocked state; the source keeps its blocked state, has
  // no slots and stays usable.
  signal(signal&& other) : core_(other.hand_over_core()) {}

  // Swaps the slots and blocked states of the two signals; every connection
  // follows its slot.
  signal& operator=(signal&& other) {
    if (this != &other) {
      std::scoped_lock lock(core_mutex_, other.core_mutex_);
      std::swap(core_, other.core_);
    }
    return *this;
  }

  // Connects any callable that can be called with T... (lambda, function
  // pointer, function object). The slot stays connected until disconnected
  // through a connection handle, by disconnect_all(), or until the signal is
  // destroyed.
  template <typename Callable,
            typename = std::enable_if_t<
                copyable_arguments &&
                detail::callable_with<std::decay_t<Callable>, std::tuple<T...>>::value>>
  connection connect(Callable&& callable) {
    using slot_type = detail::callable_slot<std::decay_t<Callable>, T...>;
    return add<slot_type>(std::forward<Callable>(callable));
  }

  // Connects a member function called on the given object. A raw pointer's
  // object must outlive the connection; a std::shared_ptr or std::weak_ptr is
  // held weakly, and the slot is disconnected once the object is gone.
  template <
      typename Member, typename Object,
      typename = std::enable_if_t<copyable_arguments && std::is_member_function_pointer_v<std::decay_t<Member>> &&
                                  detail::member_slot_fits<std::decay_t<Member>, std::decay_t<Object>, T...>()>>
  connection connect(Member&& member, Object&& object) {
    using member_type = std::decay_t<Member>;
    using object_type = std::decay_t<Object>;
    using holder = detail::object_holder<object_type>;
    if constexpr (holder::weak) {
      using slot_type = detail::tracked_member_slot<member_type, typename holder::type, T...>;
      return add<slot_type>(member_type(member), typename holder::type(object));
    } else {
      member_type pmf = member;
      object_type target = std::forward<Object>(object);
      return connect([pmf, target](T&&... args) { ((*target).*pmf)(std::forward<T>(args)...); });
    }
  }

  template <typename... Args>
  scoped_connection connect_scoped(Args&&... args) {
    return scoped_connection(connect(std::forward<Args>(args)...));
  }

  // Emits: calls every connected, unblocked slot in connection order, on
  // this thread, before returning. Does nothing while the signal is blocked.
  void operator()(const T&... args) const {
    static_assert(copyable_arguments, "sigslot::signal: slots need copyable argument types");
    const auto core = held_core();
    if (core->blocked.load()) return;
    const auto connected_slots = core->snapshot();
    for (const auto& s : *connected_slots)
      if (s->callable()) s->call(args...);
  }

  void disconnect_all() { held_core()->clear(); }

  std::size_t slot_count() { return held_core()->size(); }

  void block() { held_core()->blocked.store(true); }
  void unblock() { held_core()->blocked.store(false); }
  bool blocked() const { return held_core()->blocked.load(); }

 private:
  using core_type = detail::signal_core<T...>;

  // Gives this signal's core away and takes a fresh one, keeping the blocked
  // state: what is left of a moved-from signal.
  std::shared_ptr<core_type> hand_over_core() {
    auto fresh = std::make_shared<core_type>();
    std::lock_guard<std::mutex> lock(core_mutex_);
    fresh->blocked.store(core_->blocked.load());
    return std::exchange(core_, std::move(fresh));
  }

  // The core this signal holds now, kept alive for as long as the caller
  // uses it: a move may meanwhile hand it to another signal, and that one may
  // be destroyed.
  std::shared_ptr<core_type> held_core() const {
    std::lock_guard<std::mutex> lock(core_mutex_);
    return core_;
  }

  template <typename Slot, typename... Args>
  connection add(Args&&... args) {
    const auto core = held_core();
    auto s = std::make_shared<Slot>(std::weak_ptr<detail::slot_owner>(core),
                                    std::forward<Args>(args)...);
    connection handle{std::weak_ptr<detail::slot_state>(s)};
    core->add(std::move(s));
    return handle;
  }

  // Which core this signal holds changes only in a move; core_mutex_ guards
  // core_. An operation racing a move works on one of the two signals' cores,
  // as if it had come just before or after the move.
  mutable std::mutex core_mutex_;
  std::shared_ptr<core_type> core_ = std::make_shared<core_type>();
};

}  // namespace sigslot
