#include "script_machine.hpp"

#include <cctype>
#include <string>

#include "pigd/wire_commands.hpp"
#include "pigd/wire_errors.hpp"

namespace pigd {
namespace script {

namespace {

// Arithmetic wraps at 32 bits, and division, remainder and shifts give what
// the Pi's processor gives where C leaves them open: x / 0 is 0, x % 0 is
// x, INT_MIN / -1 wraps, and a shift uses the count's low byte (32 or more
// shifts everything out).
int32_t wrap(int64_t value) { return int32_t(uint32_t(uint64_t(value))); }

int32_t divide(int32_t a, int32_t b) {
  if (b == 0) return 0;
  return wrap(int64_t(a) / b);
}

int32_t remainder_of(int32_t a, int32_t b) {
  if (b == 0) return a;
  return wrap(int64_t(a) % b);
}

int32_t shift_left(int32_t value, int32_t count) {
  const unsigned n = unsigned(count) & 0xFF;
  return n >= 32 ? 0 : int32_t(uint32_t(value) << n);
}

int32_t shift_right(int32_t value, int32_t count) {
  const unsigned n = unsigned(count) & 0xFF;
  if (n >= 32) return value < 0 ? -1 : 0;
  return value >> n;  // arithmetic on every compiler the project builds with
}

// The daemon runs a SYS script only if its name is letters, digits, '_' and
// '-'; the simulator runs none, and answers as a shell does for a missing one.
constexpr int32_t kScriptNotFoundStatus = 127 << 8;

int32_t sys_result(const std::string& name) {
  for (char ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '_' && ch != '-') return wire::kBadScriptName;
  return kScriptNotFoundStatus;
}

constexpr unsigned kStepsBetweenPauses = 4096;
constexpr uint32_t kMaxMicros = 1000000;
constexpr uint32_t kMaxMillis = 60000;

}  // namespace

ScriptMachine::End ScriptMachine::run() {
  unsigned steps = 0;
  while (pc_ < program_.size()) {
    if (host_.stop_requested()) return End::kStopped;
    if (!step()) return end_;
    if (++steps == kStepsBetweenPauses) {
      steps = 0;
      host_.pace();
    }
  }
  return End::kFinished;
}

int32_t ScriptMachine::get(const Operand& operand) const {
  switch (operand.kind) {
    case Operand::kNumber:
      return operand.value;
    case Operand::kVariable:
      return regs_.variables[size_t(operand.value)];
    case Operand::kParameter:
      return regs_.params[size_t(operand.value)].load(std::memory_order_relaxed);
    case Operand::kNone:
      break;
  }
  return 0;
}

void ScriptMachine::set(const Operand& operand, int32_t value) {
  if (operand.kind == Operand::kVariable) regs_.variables[size_t(operand.value)] = value;
  if (operand.kind == Operand::kParameter) regs_.params[size_t(operand.value)].store(value, std::memory_order_relaxed);
}

bool ScriptMachine::push(int32_t value) {
  if (sp_ == kStackDepth) return false;
  stack_[sp_++] = value;
  return true;
}

// An empty stack gives 0 (what the daemon stores before it fails the run).
bool ScriptMachine::pop(int32_t& value) {
  if (sp_ == 0) {
    value = 0;
    return false;
  }
  value = stack_[--sp_];
  return true;
}

bool ScriptMachine::step() {
  const Instruction& ins = program_[pc_];
  const auto fail = [this] {
    end_ = End::kFailed;
    return false;
  };
  const auto jump_if = [&](bool taken) {
    pc_ = taken ? uint32_t(ins.a.value) : pc_ + 1;
    return true;
  };
  const auto accumulate = [&](int32_t value) {
    a_ = value;
    flag(a_);
  };
  const auto update = [&](const Operand& r, int32_t value) {
    set(r, value);
    flag(value);
  };
  if (ins.opcode < wire::kCommandCount) return command(ins);

  switch (ins.opcode) {
    case kAdd: accumulate(wrap(int64_t(a_) + get(ins.a))); break;
    case kAnd: accumulate(a_ & get(ins.a)); break;
    case kOr: accumulate(a_ | get(ins.a)); break;
    case kXor: accumulate(a_ ^ get(ins.a)); break;
    case kSub: accumulate(wrap(int64_t(a_) - get(ins.a))); break;
    case kMlt: accumulate(wrap(int64_t(a_) * get(ins.a))); break;
    case kDiv: accumulate(divide(a_, get(ins.a))); break;
    case kMod: accumulate(remainder_of(a_, get(ins.a))); break;
    case kRla: accumulate(shift_left(a_, get(ins.a))); break;
    case kRra: accumulate(shift_right(a_, get(ins.a))); break;
    case kInra: accumulate(wrap(int64_t(a_) + 1)); break;
    case kDcra: accumulate(wrap(int64_t(a_) - 1)); break;
    case kCmp: flag(wrap(int64_t(a_) - get(ins.a))); break;
    case kInr: update(ins.a, wrap(int64_t(get(ins.a)) + 1)); break;
    case kDcr: update(ins.a, wrap(int64_t(get(ins.a)) - 1)); break;
    case kRl: update(ins.a, shift_left(get(ins.a), get(ins.b))); break;
    case kRr: update(ins.a, shift_right(get(ins.a), get(ins.b))); break;
    case kLd: set(ins.a, get(ins.b)); break;
    case kLda: a_ = get(ins.a); break;
    case kSta: set(ins.a, a_); break;
    case kX: {
      const int32_t first = get(ins.a);
      set(ins.a, get(ins.b));
      set(ins.b, first);
      break;
    }
    case kXa: {
      const int32_t held = a_;
      a_ = get(ins.a);
      set(ins.a, held);
      break;
    }
    case kLdab: {
      const int32_t at = get(ins.a);
      if (at >= 0 && uint32_t(at) < kBufferBytes) a_ = regs_.buffer[size_t(at)];
      break;
    }
    case kStab: {
      const int32_t at = get(ins.a);
      if (at >= 0 && uint32_t(at) < kBufferBytes) regs_.buffer[size_t(at)] = uint8_t(a_);
      break;
    }
    case kPush:
      if (!push(get(ins.a))) return fail();
      break;
    case kPusha:
      if (!push(a_)) return fail();
      break;
    case kPop: {
      int32_t value;
      const bool ok = pop(value);
      set(ins.a, value);
      if (!ok) return fail();
      break;
    }
    case kPopa:
      if (!pop(a_)) return fail();
      break;
    case kCall:
      if (!push(int32_t(pc_ + 1))) return fail();
      pc_ = uint32_t(ins.a.value);
      return true;
    case kRet: {
      int32_t to;
      if (!pop(to)) return fail();
      pc_ = uint32_t(to);
      return true;
    }
    case kJmp: return jump_if(true);
    case kJz: return jump_if(f_ == 0);
    case kJnz: return jump_if(f_ != 0);
    case kJm: return jump_if(f_ < 0);
    case kJp: return jump_if(f_ >= 0);
    case kHalt:
      end_ = End::kFinished;
      return false;
    case kNop:
    case kCmdr:
    case kCmdw:
      // The daemon never moves past these: the script stays on them, running,
      // until it is stopped. Waiting for the stop looks the same and costs nothing.
      host_.park();
      end_ = End::kStopped;
      return false;
    case kSys: accumulate(sys_result(ins.name)); break;
    case kWait:
    case kEvtwt: {
      const uint32_t mask = uint32_t(get(ins.a));
      const std::optional<uint32_t> got = ins.opcode == kWait ? host_.wait_lines(mask) : host_.wait_events(mask);
      if (!got) {
        end_ = End::kStopped;
        return false;
      }
      accumulate(int32_t(*got));
      break;
    }
    default:
      break;
  }
  ++pc_;
  return true;
}

int32_t ScriptMachine::delay_command(uint32_t cmd, uint32_t value) {
  if (cmd == wire::kMics) {
    if (value > kMaxMicros) return wire::kBadMicsDelay;
    host_.delay(value);
  } else {
    if (value > kMaxMillis) return wire::kBadMilsDelay;
    host_.delay(uint64_t(value) * 1000);
  }
  return 0;
}

bool ScriptMachine::command(const Instruction& ins) {
  const uint32_t p1 = uint32_t(get(ins.a));
  const uint32_t p2 = uint32_t(get(ins.b));
  int32_t result;
  if (ins.opcode == wire::kMics || ins.opcode == wire::kMils) {
    // Delays are the script's own waits, so that a stop ends them at once.
    result = delay_command(ins.opcode, p1);
  } else {
    std::vector<uint8_t> ext;
    if (ins.c.kind != Operand::kNone) {
      // The third value goes through the script's buffer, as the daemon's does.
      const uint32_t third = uint32_t(get(ins.c));
      for (unsigned i = 0; i < 4; ++i) regs_.buffer[i] = uint8_t(third >> (8 * i));
      ext.assign(regs_.buffer.begin(), regs_.buffer.begin() + 4);
    }
    result = host_.run_command(ins.opcode, p1, p2, ext);
  }
  // The result, errors included, is the script's to test: it goes on.
  a_ = result;
  flag(result);
  ++pc_;
  return true;
}

}  // namespace script
}  // namespace pigd
