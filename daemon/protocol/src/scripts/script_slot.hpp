// One stored script: its compiled program, parameters, variables and buffer,
// its run state, and the thread it runs on (as the daemon gives each script
// its own). The thread waits while the script is halted; every wait of a run
// (MILS, MICS, WAIT, EVTWT, NOP) ends at once when the script is stopped.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pigd/daemon_backend.hpp"
#include "pigd/session.hpp"
#include "script_machine.hpp"
#include "script_program.hpp"

namespace pigd {
namespace script {

// The run states PROCP reports.
enum State : uint32_t { kIniting = 0, kHalted = 1, kRunning = 2, kWaiting = 3, kFailed = 4 };

class ScriptSlot : private MachineHost {
 public:
  ScriptSlot(DaemonBackend& backend, Program program);
  // Stops a run and ends the thread.
  ~ScriptSlot() override;
  ScriptSlot(const ScriptSlot&) = delete;
  ScriptSlot& operator=(const ScriptSlot&) = delete;

  // Starts the thread and returns once it waits for a run (state HALTED);
  // false if no thread could be made.
  bool start();

  uint32_t state() const { return state_.load(); }
  std::vector<int32_t> params() const;
  // Sets p0.. from `values` (at most 10); the others keep theirs.
  void set_params(const std::vector<int32_t>& values);
  // PROCR: a halted script starts a run; a running one keeps on, and a wait
  // it is in ends (its result 0). False while the thread is not yet ready.
  bool run(const std::vector<int32_t>& values);
  // PROCS: the run ends before its next instruction, or its wait ends now.
  void stop();
  // Stops and returns once the script is halted.
  void halt();

 private:
  void main();
  bool stop_requested() const override { return stop_.load(std::memory_order_relaxed); }
  int32_t run_command(uint32_t cmd, uint32_t p1, uint32_t p2, const std::vector<uint8_t>& ext) override;
  bool delay(uint64_t us) override;
  std::optional<uint32_t> wait_lines(uint32_t mask) override;
  std::optional<uint32_t> wait_events(uint32_t mask) override;
  void park() override;
  void pace() override;
  // WAIT and EVTWT: blocks with a wake listener for the masked bits.
  std::optional<uint32_t> wait_for_bits(uint32_t line_mask, uint32_t event_mask);
  // Needs `mutex_`.
  bool ending() const { return stop_ || quit_; }

  DaemonBackend& backend_;
  const Program program_;
  Registers registers_;
  // The connection a script's commands come through; it sends nowhere.
  Session session_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::atomic<uint32_t> state_{kIniting};
  std::atomic<bool> stop_{false};
  bool quit_ = false;
  bool run_requested_ = false;
  bool wait_ended_early_ = false;
  uint32_t woken_bits_ = 0;
  std::thread thread_;
};

}  // namespace script
}  // namespace pigd
