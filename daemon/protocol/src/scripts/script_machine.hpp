// Runs a compiled script once, as the daemon's script thread does: the
// accumulator A, the flag F, the program counter and the stack start at 0;
// the variables and the private buffer are the slot's and keep their values
// between runs; the parameters may change under it (PROCU, PROCR).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "script_program.hpp"

namespace pigd {
namespace script {

// What a run asks of the slot it runs in.
class MachineHost {
 public:
  virtual ~MachineHost() = default;
  virtual bool stop_requested() const = 0;
  // A socket command through the session's dispatch; its result.
  virtual int32_t run_command(uint32_t cmd, uint32_t p1, uint32_t p2, const std::vector<uint8_t>& ext) = 0;
  // Waits `us` on the backend's clock; false when the script is to stop.
  virtual bool delay(uint64_t us) = 0;
  // WAIT and EVTWT: until a line (or event) in `mask` changes (fires); the
  // bits that did, 0 when PROCR woke the wait early, nothing when stopping.
  virtual std::optional<uint32_t> wait_lines(uint32_t mask) = 0;
  virtual std::optional<uint32_t> wait_events(uint32_t mask) = 0;
  // Until the script is stopped (NOP, CMDR and CMDW never move on).
  virtual void park() = 0;
  // Lets other threads in now and then (a script that never waits).
  virtual void pace() = 0;
};

struct Registers {
  std::array<std::atomic<int32_t>, kParams> params{};
  std::array<int32_t, kVariables> variables{};
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kBufferBytes);
};

class ScriptMachine {
 public:
  enum class End { kFinished, kStopped, kFailed };

  ScriptMachine(const Program& program, Registers& registers, MachineHost& host)
      : program_(program), regs_(registers), host_(host) {}
  End run();

 private:
  // One instruction at pc_; false when the run ends (`end_` says how).
  bool step();
  bool command(const Instruction& ins);
  int32_t delay_command(uint32_t cmd, uint32_t value);

  int32_t get(const Operand& operand) const;
  void set(const Operand& operand, int32_t value);
  bool push(int32_t value);
  bool pop(int32_t& value);
  void flag(int32_t value) { f_ = value; }

  const Program& program_;
  Registers& regs_;
  MachineHost& host_;
  int32_t a_ = 0, f_ = 0;
  uint32_t pc_ = 0;
  std::array<int32_t, kStackDepth> stack_{};
  unsigned sp_ = 0;
  End end_ = End::kFinished;
};

}  // namespace script
}  // namespace pigd
