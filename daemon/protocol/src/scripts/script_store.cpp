/*
 * Keeps the scripts in numbered slots and carries out the script commands on them. mutex_ guards
 * only slots_ and taken_: a method copies or moves the shared_ptr out under the lock, then works
 * on the slot without it. So compiling a script, or waiting for one to halt, does not hold up
 * commands for the others, and a slot removed meanwhile lives until its last user lets go.
 */
#include "script_store.hpp"

#include "pigd/wire_errors.hpp"
#include "pigd/wire_extension.hpp"
#include "script_parser.hpp"

namespace pigd {
namespace script {

namespace {

const int kStoreKey = 0;

}  // namespace

ScriptStore& ScriptStore::of(DaemonBackend& backend) {
  return static_cast<ScriptStore&>(
      backend.system().attachment(&kStoreKey, [&backend] { return std::make_unique<ScriptStore>(backend); }));
}

ScriptStore::~ScriptStore() {
  std::array<std::shared_ptr<ScriptSlot>, kSlots> slots;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Moved to a local so that the joins come after the lock is released but before the members
    // are destroyed.
    slots.swap(slots_);
  }
  // Each slot's destructor stops its run and joins its thread.
}

// Waits for the scripts one after another, on a copy of the list.
void ScriptStore::backend_reset() {
  for (const auto& slot : all()) slot->halt();
}

std::shared_ptr<ScriptSlot> ScriptStore::find(uint32_t id) const {
  if (id >= kSlots) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  return slots_[id];
}

std::vector<std::shared_ptr<ScriptSlot>> ScriptStore::all() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<ScriptSlot>> slots;
  for (const auto& slot : slots_)
    if (slot) slots.push_back(slot);
  return slots;
}

int32_t ScriptStore::store(std::string_view text) {
  unsigned id = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    while (id < kSlots && (slots_[id] || taken_[id])) ++id;
    if (id == kSlots) return wire::kNoScriptRoom;
    // Reserves the lowest free id while the text is compiled unlocked; a parse error gives it
    // back.
    taken_[id] = true;
  }
  Program program;
  const int parsed = parse_script(text, program);
  std::shared_ptr<ScriptSlot> slot;
  if (parsed == 0) slot = std::make_shared<ScriptSlot>(backend_, std::move(program));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    taken_[id] = false;
    if (parsed != 0) return parsed;
    // Visible before its thread starts: until start() has brought it to HALTED, run() answers
    // kScriptNotReady.
    slots_[id] = slot;
  }
  if (!slot->start()) {
    std::lock_guard<std::mutex> lock(mutex_);
    slots_[id].reset();
    return wire::kInitFailed;
  }
  return int32_t(id);
}

int32_t ScriptStore::remove(uint32_t id) {
  std::shared_ptr<ScriptSlot> slot;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (id >= kSlots || !slots_[id]) return wire::kBadScriptId;
    // The id is empty from here, so a second remove() gets kBadScriptId instead of waiting too.
    slot.swap(slots_[id]);
    taken_[id] = true;  // not free again until its thread is gone
  }
  slot->halt();
  slot.reset();  // the last owner, unless a command still holds it: then its end joins
  std::lock_guard<std::mutex> lock(mutex_);
  taken_[id] = false;
  return 0;
}

int32_t ScriptStore::run(uint32_t id, const std::vector<uint8_t>& ext, bool update_only) {
  if (id >= kSlots) return wire::kBadScriptId;
  const wire::ExtensionReader words(ext);
  // Checked before the slot is looked up: 11 parameters for an empty slot give kTooManyParam.
  if (words.words() > kParams) return wire::kTooManyParam;
  const std::shared_ptr<ScriptSlot> slot = find(id);
  if (!slot) return wire::kBadScriptId;
  std::vector<int32_t> values;
  for (uint32_t word : words.u32s()) values.push_back(int32_t(word));
  if (update_only) {
    slot->set_params(values);
    return 0;
  }
  return slot->run(values) ? 0 : wire::kScriptNotReady;
}

int32_t ScriptStore::stop(uint32_t id) {
  const std::shared_ptr<ScriptSlot> slot = find(id);
  if (!slot) return wire::kBadScriptId;
  slot->stop();
  return 0;
}

// Replies with the state, then the ten parameters, and returns the reply's size in bytes. On a bad
// id `reply` is left as it was.
int32_t ScriptStore::status(uint32_t id, std::vector<uint8_t>& reply) {
  const std::shared_ptr<ScriptSlot> slot = find(id);
  if (!slot) return wire::kBadScriptId;
  wire::ExtensionWriter writer;
  writer.u32(slot->state());
  for (int32_t value : slot->params()) writer.u32(uint32_t(value));
  reply = writer.take();
  return int32_t(reply.size());
}

}  // namespace script
}  // namespace pigd
