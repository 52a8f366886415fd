// The signal header the library and applications connect to: emission order,
// blocking, connection lifetimes, reentrant connect/disconnect, threads, move.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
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

TEST(Signal, PassesEveryArgumentToEverySlot) {
  sigslot::signal<int, std::string> sig;
  std::vector<std::string> got;
  for (int i = 0; i < 2; ++i)
    sig.connect([&got](int n, const std::string& s) { got.push_back(std::to_string(n) + s); });
  sig(3, "x");
  EXPECT_EQ(got, (std::vector<std::string>{"3x", "3x"}));
}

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

  int kept = 0;
  sigslot::connection released;
  {
    sigslot::scoped_connection owner = sig.connect_scoped([&kept](int) { ++kept; });
    released = owner.release();
  }
  sig(4);
  EXPECT_EQ(kept, 1);
  EXPECT_TRUE(released.connected());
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
  sig(2);
  EXPECT_EQ(got, (std::vector<std::string>{"before", "self", "after", "before", "after"}));
  EXPECT_EQ(sig.slot_count(), 2u);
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

TEST(SignalReentrancy, DisconnectAllFromASlotStopsTheRestOfTheEmission) {
  sigslot::signal<int> sig;
  std::vector<std::string> got;
  sig.connect([&](int) {
    got.push_back("first");
    sig.disconnect_all();
  });
  sig.connect([&got](int) { got.push_back("second"); });
  sig(1);
  sig(2);
  EXPECT_EQ(got, std::vector<std::string>{"first"});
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

TEST(SignalMove, MovedSignalKeepsItsSlotsAndConnections) {
  std::vector<int> got;
  sigslot::signal<int> source;
  auto c = source.connect([&got](int v) { got.push_back(v); });
  source.block();

  sigslot::signal<int> target(std::move(source));
  EXPECT_TRUE(target.blocked());
  target.unblock();
  target(1);
  EXPECT_EQ(target.slot_count(), 1u);

  // The moved-from signal is empty but still usable.
  EXPECT_EQ(source.slot_count(), 0u);
  source(99);
  source.connect([&got](int v) { got.push_back(-v); });
  source(2);

  c.disconnect();  // the handle now controls the slot inside target
  EXPECT_EQ(target.slot_count(), 0u);
  target(3);
  EXPECT_EQ(got, (std::vector<int>{1, -2}));
}

TEST(SignalMove, MoveAssignmentDisconnectsTheTargetsOldSlots) {
  sigslot::signal<int> source, target;
  int from_source = 0;
  source.connect([&from_source](int) { ++from_source; });
  auto old = target.connect([](int) {});

  target = std::move(source);
  EXPECT_FALSE(old.connected());
  target(1);
  EXPECT_EQ(from_source, 1);
  EXPECT_EQ(target.slot_count(), 1u);
}

}  // namespace
