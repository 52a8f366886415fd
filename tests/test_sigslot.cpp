// The signal header the library and applications connect to: emission order,
// blocking, connection lifetimes, reentrant connect/disconnect, threads, move.
//
// The cases hold for the project's own header and for an installed PalSigslot
// alike, so the suite checks that either is a drop-in for the other. The few
// that hold only for the project's header are built only with it
// (HIBRIX_OWN_SIGSLOT_HEADER), each saying why.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include <sigslot/signal.hpp>

namespace {

using Log = std::vector<std::string>;

Log* free_function_log = nullptr;
int record_from_free_function(int v) {
  free_function_log->push_back("free " + std::to_string(v));
  return v;  // a result is allowed and ignored
}

struct Functor {
  Log* log;
  void operator()(int v) const { log->push_back("functor " + std::to_string(v)); }
};

struct Receiver {
  Log* log;
  void on_value(int v) { log->push_back("member " + std::to_string(v)); }
};

TEST(Signal, CallsEveryKindOfCallableInConnectionOrder) {
  Log log;
  free_function_log = &log;
  Receiver receiver{&log};
  auto shared_receiver = std::make_shared<Receiver>(Receiver{&log});
  sigslot::signal<int> sig;

  sig.connect([&log](const int& v) { log.push_back("lambda " + std::to_string(v)); });
  sig.connect(&record_from_free_function);
  sig.connect(Functor{&log});
  sig.connect(&Receiver::on_value, &receiver);
  sig.connect(&Receiver::on_value, shared_receiver);
  EXPECT_EQ(sig.slot_count(), 5u);

  sig(7);
  sig(8);
  EXPECT_EQ(log, (Log{"lambda 7", "free 7", "functor 7", "member 7", "member 7", "lambda 8",
                      "free 8", "functor 8", "member 8", "member 8"}));
}

TEST(Signal, PassesEveryArgumentToEverySlotAsItsOwnCopy) {
  sigslot::signal<int, std::string> sig;
  std::vector<std::string> got;
  // What a slot changes in the arguments it takes by value is its own copy,
  // not what the next slot gets.
  sig.connect([&got](int n, std::string s) {
    got.push_back(std::to_string(n) + s);
    n = 0;
    s = "changed";
  });
  sig.connect([&got](int n, const std::string& s) { got.push_back(std::to_string(n) + s); });
  const std::string text = "x";
  sig(3, text);
  EXPECT_EQ(got, (std::vector<std::string>{"3x", "3x"}));
  EXPECT_EQ(text, "x");
}

// What the header accepts is what the installed library accepts: a program
// that compiles against one compiles against the other.
template <typename Signal, typename = void>
struct counts_slots_when_const : std::false_type {};
template <typename Signal>
struct counts_slots_when_const<Signal,
                               std::void_t<decltype(std::declval<const Signal&>().slot_count())>>
    : std::true_type {};
template <typename Handle, typename = void>
struct can_release : std::false_type {};
template <typename Handle>
struct can_release<Handle, std::void_t<decltype(std::declval<Handle&>().release())>>
    : std::true_type {};
static_assert(!can_release<sigslot::scoped_connection>::value,
              "scoped_connection has no release() in the installed library");
static_assert(!counts_slots_when_const<sigslot::signal<int>>::value,
              "slot_count() is not const in the installed library");
template <typename Signal, typename Slot, typename = void>
struct connects : std::false_type {};
template <typename Signal, typename Slot>
struct connects<Signal, Slot,
                std::void_t<decltype(std::declval<Signal&>().connect(std::declval<Slot>()))>>
    : std::true_type {};
struct TakesIntByValue {
  void operator()(int) const {}
};
struct TakesIntByConstReference {
  void operator()(const int&) const {}
};
struct TakesIntByReference {
  void operator()(int&) const {}
};
struct ReceiverByReference {
  void on_value(int&) {}
};
static_assert(connects<sigslot::signal<int>, TakesIntByValue>::value &&
                  connects<sigslot::signal<int>, TakesIntByConstReference>::value,
              "slots taking their argument by value or by const reference connect");
static_assert(!connects<sigslot::signal<int>, TakesIntByReference>::value,
              "a slot taking a non-const reference is refused, as by the installed library");
template <typename Signal, typename Member, typename Object, typename = void>
struct connects_member : std::false_type {};
template <typename Signal, typename Member, typename Object>
struct connects_member<Signal, Member, Object,
                       std::void_t<decltype(std::declval<Signal&>().connect(
                           std::declval<Member>(), std::declval<Object>()))>> : std::true_type {};
static_assert(connects_member<sigslot::signal<int>, decltype(&Receiver::on_value), Receiver*>::value);
static_assert(!connects_member<sigslot::signal<int>, decltype(&ReceiverByReference::on_value),
                               ReceiverByReference*>::value,
              "a member of a raw pointer's object taking a non-const reference is refused too");
static_assert(connects_member<sigslot::signal<int>, decltype(&ReceiverByReference::on_value),
                              std::shared_ptr<ReceiverByReference>>::value &&
                  connects_member<sigslot::signal<int>, decltype(&ReceiverByReference::on_value),
                                  std::weak_ptr<ReceiverByReference>>::value,
              "a member of an object held weakly may take a non-const reference");
#ifdef HIBRIX_OWN_SIGSLOT_HEADER
// The installed library rejects move-only argument types too, but deep in its
// slot code rather than as a substitution failure this check can see.
struct TakesUniquePointer {
  void operator()(const std::unique_ptr<int>&) const {}
};
template <typename Signal, typename = void>
struct connects_a_slot : std::false_type {};
template <typename Signal>
struct connects_a_slot<Signal,
                       std::void_t<decltype(std::declval<Signal&>().connect(TakesUniquePointer{}))>>
    : std::true_type {};
static_assert(!connects_a_slot<sigslot::signal<std::unique_ptr<int>>>::value,
              "slots get copies, so move-only argument types are rejected");
#endif

TEST(Signal, BlockedSignalDeliversNothingUntilUnblocked) {
  sigslot::signal<int> sig;
  std::vector<int> got;
  sig.connect([&got](int v) { got.push_back(v); });

  sig.block();
  EXPECT_TRUE(sig.blocked());
  sig(1);
  sig.unblock();
  EXPECT_FALSE(sig.blocked());
  sig(2);
  EXPECT_EQ(got, std::vector<int>{2});
}

TEST(Signal, BlockedSlotIsSkippedWhileOthersAreCalled) {
  sigslot::signal<int> sig;
  std::vector<std::string> got;
  auto first = sig.connect([&got](int v) { got.push_back("a" + std::to_string(v)); });
  sig.connect([&got](int v) { got.push_back("b" + std::to_string(v)); });

  first.block();
  EXPECT_TRUE(first.blocked());
  EXPECT_TRUE(first.connected());
  sig(1);
  first.unblock();
  sig(2);
  EXPECT_EQ(got, (std::vector<std::string>{"b1", "a2", "b2"}));
}

TEST(SignalConnection, DroppingItKeepsTheSlotConnected) {
  sigslot::signal<int> sig;
  int calls = 0;
  { sig.connect([&calls](int) { ++calls; }); }
  sig(1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sig.slot_count(), 1u);
}

TEST(SignalConnection, DisconnectThroughAnyCopyRemovesTheSlotAndReleasesIt) {
  sigslot::signal<int> sig;
  auto resource = std::make_shared<int>(0);
  auto c = sig.connect([resource](int v) { *resource += v; });
  auto copy = c;
  EXPECT_EQ(resource.use_count(), 2);

  EXPECT_TRUE(copy.disconnect());
  EXPECT_FALSE(c.disconnect());  // already done
  EXPECT_FALSE(c.connected());
  EXPECT_FALSE(c.valid());
  EXPECT_EQ(sig.slot_count(), 0u);
  EXPECT_EQ(resource.use_count(), 1);  // the callable was destroyed
  sig(5);
  EXPECT_EQ(*resource, 0);
}

TEST(SignalConnection, ReportsDisconnectedOnceTheSignalIsGone) {
  sigslot::connection c;
  EXPECT_FALSE(c.valid());
  EXPECT_FALSE(c.disconnect());
  {
    sigslot::signal<int> sig;
    c = sig.connect([](int) {});
    EXPECT_TRUE(c.valid());
    EXPECT_TRUE(c.connected());
  }
  EXPECT_FALSE(c.connected());
  EXPECT_FALSE(c.valid());
  EXPECT_FALSE(c.disconnect());
  c.block();  // harmless on a dead handle
  EXPECT_FALSE(c.blocked());
}

TEST(SignalConnection, MemberOfASharedObjectHoldsTheObjectWeakly) {
  Log log;
  auto receiver = std::make_shared<Receiver>(Receiver{&log});
  std::weak_ptr<Receiver> watch = receiver;
  sigslot::signal<int> sig;
  auto c = sig.connect(&Receiver::on_value, receiver);
  auto c_weak = sig.connect(&Receiver::on_value, watch);
  sig(1);
  EXPECT_TRUE(c.connected());

  receiver.reset();
  EXPECT_TRUE(watch.expired());  // the signal kept no owning copy
  EXPECT_FALSE(c.connected());
  EXPECT_FALSE(c_weak.connected());
  sig(2);
  EXPECT_EQ(log, (Log{"member 1", "member 1"}));
}

// Such a member changes only the copy it was given.
TEST(SignalConnection, MemberOfASharedObjectTakingAReferenceGetsItsOwnCopy) {
  struct Doubler {
    std::vector<int>* seen;
    void on_value(int& v) {
      v *= 2;
      seen->push_back(v);
    }
  };
  std::vector<int> seen;
  auto doubler = std::make_shared<Doubler>(Doubler{&seen});
  sigslot::signal<int> sig;
  auto c = sig.connect(&Doubler::on_value, doubler);
  sig.connect(&Doubler::on_value, std::weak_ptr<Doubler>(doubler));
  sig.connect([&seen](int v) { seen.push_back(v); });
  const int value = 5;
  sig(value);
  EXPECT_EQ(seen, (std::vector<int>{10, 10, 5}));
  doubler.reset();
  sig(1);
  EXPECT_FALSE(c.connected());
  EXPECT_EQ(seen, (std::vector<int>{10, 10, 5, 1}));
}

TEST(SignalConnection, DisconnectAllDisconnectsEveryHandle) {
  sigslot::signal<int> sig;
  auto a = sig.connect([](int) {});
  auto b = sig.connect([](int) {});
  sig.disconnect_all();
  EXPECT_EQ(sig.slot_count(), 0u);
  EXPECT_FALSE(a.connected());
  EXPECT_FALSE(b.connected());
}

TEST(SignalScopedConnection, DisconnectsWhenDestroyedAndOnlyThen) {
  sigslot::signal<int> sig;
  int calls = 0;
  auto plain = sig.connect([&calls](int) { ++calls; });
  {
    sigslot::scoped_connection outer;
    {
      sigslot::scoped_connection inner = plain;
      sig(1);
      outer = std::move(inner);
    }  // the moved-from handle owns nothing
    EXPECT_TRUE(plain.connected());
    sig(2);
  }
  EXPECT_FALSE(plain.connected());
  sig(3);
  EXPECT_EQ(calls, 2);

  sigslot::connection watch;
  {
    sigslot::scoped_connection owner = sig.connect_scoped([&calls](int) { ++calls; });
    watch = owner;
    EXPECT_TRUE(watch.connected());
  }
  EXPECT_FALSE(watch.connected());
}

TEST(SignalScopedConnection, AssigningOverItDisconnectsTheOldSlot) {
  sigslot::signal<int> sig;
  auto first = sig.connect([](int) {});
  auto second = sig.connect([](int) {});
  sigslot::scoped_connection owner = first;
  owner = sigslot::scoped_connection(second);
  EXPECT_FALSE(first.connected());
  EXPECT_TRUE(second.connected());
}

TEST(SignalReentrancy, SlotDisconnectingItselfIsCalledOnceAndTheRestStillRun) {
  sigslot::signal<int> sig;
  std::vector<std::string> got;
  sigslot::connection self;
  sig.connect([&got](int) { got.push_back("before"); });
  self = sig.connect([&](int) {
    got.push_back("self");
    self.disconnect();
  });
  sig.connect([&got](int) { got.push_back("after"); });

  sig(1);
  EXPECT_EQ(got, (std::vector<std::string>{"before", "self", "after"}));
  EXPECT_EQ(sig.slot_count(), 2u);

  // After a disconnection the installed library does not promise the order.
  got.clear();
  sig(2);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"after", "before"}));
}

TEST(SignalReentrancy, SlotDisconnectedByAnEarlierSlotIsNotCalled) {
  sigslot::signal<int> sig;
  std::vector<std::string> got;
  sigslot::connection victim;
  sig.connect([&](int) {
    got.push_back("killer");
    victim.disconnect();
  });
  victim = sig.connect([&got](int) { got.push_back("victim"); });
  sig.connect([&got](int) { got.push_back("last"); });

  sig(1);
  EXPECT_EQ(got, (std::vector<std::string>{"killer", "last"}));
}

TEST(SignalReentrancy, DisconnectAllFromASlotFinishesThatEmissionOnly) {
  sigslot::signal<int> sig;
  std::vector<std::string> got;
  auto first = sig.connect([&](int v) {
    got.push_back("first " + std::to_string(v));
    sig.disconnect_all();
  });
  auto second = sig.connect([&got](int v) { got.push_back("second " + std::to_string(v)); });
  sig(1);
  sig(2);
  EXPECT_EQ(got, (std::vector<std::string>{"first 1", "second 1"}));
  EXPECT_EQ(sig.slot_count(), 0u);
  EXPECT_FALSE(first.connected());
  EXPECT_FALSE(second.connected());
}

TEST(SignalReentrancy, SlotConnectedDuringEmissionRunsFromTheNextEmission) {
  sigslot::signal<int> sig;
  std::vector<int> late_calls;
  bool connected_once = false;
  sig.connect([&](int) {
    if (connected_once) return;
    connected_once = true;
    sig.connect([&late_calls](int v) { late_calls.push_back(v); });
  });

  sig(1);
  EXPECT_TRUE(late_calls.empty());
  sig(2);
  EXPECT_EQ(late_calls, std::vector<int>{2});
}

TEST(SignalThreads, DisconnectingARunningSlotFromAnotherThreadKeepsItAlive) {
  sigslot::signal<int> sig;
  std::promise<void> running, disconnected;
  auto may_finish = disconnected.get_future().share();
  auto payload = std::make_shared<std::vector<int>>(1000, 1);
  std::weak_ptr<std::vector<int>> watch = payload;
  int sum = 0;

  auto c = sig.connect([payload, &running, may_finish, &sum](int) {
    running.set_value();
    may_finish.wait();
    for (int v : *payload) sum += v;  // the captured state must still exist
  });
  payload.reset();

  std::thread emitter([&sig] { sig(1); });
  running.get_future().wait();
  EXPECT_TRUE(c.disconnect());
  EXPECT_FALSE(c.connected());
  disconnected.set_value();
  emitter.join();

  EXPECT_EQ(sum, 1000);
  EXPECT_TRUE(watch.expired());  // released once the emission let go of it
}

// Emitters, connectors and disconnectors on one signal at once. Run under
// ThreadSanitizer to show the signal is free of data races.
TEST(SignalThreads, EmitConnectDisconnectAndBlockFromManyThreads) {
  sigslot::signal<int> sig;
  std::atomic<long> steady_calls{0};
  std::atomic<long> churn_calls{0};
  sig.connect([&steady_calls](int) { ++steady_calls; });

  constexpr int kEmitters = 3;
  constexpr int kEmissions = 2000;
  constexpr int kChurners = 2;
  std::atomic<bool> emitting{true};
  std::vector<std::thread> threads;

  for (int t = 0; t < kChurners; ++t) {
    threads.emplace_back([&] {
      // Keep churning until the emitters are done, so the two overlap.
      for (int i = 0; emitting.load() || i < 50; ++i) {
        auto c = sig.connect([&churn_calls](int) { ++churn_calls; });
        sigslot::scoped_connection scoped = sig.connect([&churn_calls](int) { ++churn_calls; });
        c.block();
        c.unblock();
        (void)sig.slot_count();
        c.disconnect();
      }
    });
  }
  std::vector<std::thread> emitters;
  for (int t = 0; t < kEmitters; ++t)
    emitters.emplace_back([&sig] {
      for (int i = 0; i < kEmissions; ++i) sig(i);
    });
  for (auto& t : emitters) t.join();
  emitting = false;
  for (auto& t : threads) t.join();

  EXPECT_EQ(steady_calls.load(), long{kEmitters} * kEmissions);
  EXPECT_EQ(sig.slot_count(), 1u);
}

TEST(SignalMove, MoveConstructionHandsOverSlotsAndKeepsBothBlockedStates) {
  std::vector<int> got;
  sigslot::signal<int> source;
  auto c = source.connect([&got](int v) { got.push_back(v); });
  source.block();

  sigslot::signal<int> target(std::move(source));
  EXPECT_TRUE(target.blocked());
  EXPECT_TRUE(source.blocked());
  target.unblock();
  target(1);
  EXPECT_EQ(target.slot_count(), 1u);
  EXPECT_TRUE(c.connected());

  // The moved-from signal has no slots but is still usable.
  EXPECT_EQ(source.slot_count(), 0u);
  source.unblock();
  source(99);
  source.connect([&got](int v) { got.push_back(-v); });
  source(2);

  c.disconnect();  // the handle reaches the slot inside target
  EXPECT_FALSE(c.connected());
  target(3);
  EXPECT_EQ(got, (std::vector<int>{1, -2}));
}

#ifdef HIBRIX_OWN_SIGSLOT_HEADER
// The installed library leaves a slot disconnected this way counted in the
// target and hands its removal to the source: once the source is gone that
// disconnect() touches freed memory. The project's header removes it from
// the target, whatever became of the source.
TEST(SignalMove, HandleTakenBeforeAMoveOutlivesTheMovedFromSignal) {
  auto source = std::make_unique<sigslot::signal<int>>();
  int calls = 0;
  auto c = source->connect([&calls](int) { ++calls; });
  sigslot::signal<int> target(std::move(*source));
  source.reset();

  EXPECT_TRUE(c.disconnect());
  EXPECT_EQ(target.slot_count(), 0u);
  target(1);
  EXPECT_EQ(calls, 0);
}
#endif

TEST(SignalMove, MoveAssignmentSwapsSlotsAndBlockedStates) {
  sigslot::signal<int> source, target;
  std::vector<std::string> got;
  auto from_source =
      source.connect([&got](int v) { got.push_back("source " + std::to_string(v)); });
  auto from_target =
      target.connect([&got](int v) { got.push_back("target " + std::to_string(v)); });
  target.block();

  target = std::move(source);
  EXPECT_FALSE(target.blocked());
  EXPECT_TRUE(source.blocked());
  EXPECT_TRUE(from_target.connected());
  target(1);
  source.unblock();
  source(2);
  EXPECT_EQ(got, (std::vector<std::string>{"source 1", "target 2"}));

  EXPECT_TRUE(from_target.disconnect());  // the handle follows its slot into source
  source(3);
  target(4);
  EXPECT_EQ(got, (std::vector<std::string>{"source 1", "target 2", "source 4"}));
  EXPECT_TRUE(from_source.connected());
#ifdef HIBRIX_OWN_SIGSLOT_HEADER
  // The installed library hands that removal to the signal the slot was
  // connected to, so source would go on counting it.
  EXPECT_EQ(source.slot_count(), 0u);
#endif
  EXPECT_EQ(target.slot_count(), 1u);
}

// A moved-from signal is emitted on while another thread connects to it.
// Run under ThreadSanitizer to show the two do not race.
TEST(SignalThreads, MovedFromSignalTakesEmissionsAndConnectionsFromTwoThreads) {
  sigslot::signal<int> source;
  source.connect([](int) {});
  sigslot::signal<int> target(std::move(source));
  std::atomic<long> calls{0};
  constexpr int kConnections = 200;

  std::atomic<bool> connecting{true};
  std::thread emitter([&] {
    while (connecting.load()) source(1);
  });
  std::thread connector([&] {
    for (int i = 0; i < kConnections; ++i) source.connect([&calls](int) { ++calls; });
    connecting = false;
  });
  connector.join();
  emitter.join();

  EXPECT_EQ(source.slot_count(), std::size_t{kConnections});
  const long before = calls.load();
  source(1);
  EXPECT_EQ(calls.load() - before, kConnections);
  EXPECT_EQ(target.slot_count(), 1u);
}

// Emissions on a signal that another thread keeps swapping with a second one
// by move assignment: each emission reaches one of the two slots, never none.
TEST(SignalThreads, EmissionsDuringMoveAssignmentsReachOneOfTheSwappedSlots) {
  sigslot::signal<int> a, b;
  std::atomic<long> calls{0};
  a.connect([&calls](int) { ++calls; });
  b.connect([&calls](int) { ++calls; });
  constexpr int kEmissions = 5000;

  std::atomic<bool> emitting{true};
  std::thread swapper([&] {
    while (emitting.load()) a = std::move(b);  // swaps the two
  });
  for (int i = 0; i < kEmissions; ++i) a(i);
  emitting = false;
  swapper.join();

  EXPECT_EQ(calls.load(), kEmissions);
  EXPECT_EQ(a.slot_count() + b.slot_count(), 2u);
}

// A signal move-assigned over, again and again, while another thread emits on
// it: each replacement leaves with the slots the signal had and is destroyed
// at once, while an emission may still be working on them. Run under
// AddressSanitizer to show no emission reads what the replacement freed.
TEST(SignalThreads, MoveAssigningOverASignalWhileAnotherThreadEmitsOnIt) {
  sigslot::signal<int> shared;
  std::atomic<long> calls{0};
  std::atomic<bool> assigning{true};
  std::thread emitter([&] {
    while (assigning.load()) shared(1);
  });
  constexpr int kAssignments = 20000;
  for (int i = 0; i < kAssignments; ++i) {
    sigslot::signal<int> replacement;
    replacement.connect([&calls](int) { ++calls; });
    shared = std::move(replacement);
  }
  assigning = false;
  emitter.join();

  EXPECT_EQ(shared.slot_count(), 1u);
  const long before = calls.load();
  shared(1);
  EXPECT_EQ(calls.load() - before, 1);
}

}  // namespace
