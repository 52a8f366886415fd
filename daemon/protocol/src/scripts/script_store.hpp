// The daemon's stored scripts of one backend: 32 slots, kept with the backend
// (a backend attachment), so that every connection sees the same scripts and
// the backend's end stops them all. Reset halts every script; they stay stored.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "pigd/daemon_backend.hpp"
#include "script_slot.hpp"

namespace pigd {
namespace script {

class ScriptStore : public BackendAttachment {
 public:
  static constexpr unsigned kSlots = 32;

  // The backend's store, made on first use.
  static ScriptStore& of(DaemonBackend& backend);

  explicit ScriptStore(DaemonBackend& backend) : backend_(backend) {}
  ~ScriptStore() override;
  void backend_reset() override;

  // The daemon's commands; results are its codes.
  int32_t store(std::string_view text);                                         // PROC
  int32_t remove(uint32_t id);                                                  // PROCD
  int32_t run(uint32_t id, const std::vector<uint8_t>& ext, bool update_only);  // PROCR, PROCU
  int32_t stop(uint32_t id);                                                    // PROCS
  int32_t status(uint32_t id, std::vector<uint8_t>& reply);                     // PROCP

 private:
  std::shared_ptr<ScriptSlot> find(uint32_t id) const;
  std::vector<std::shared_ptr<ScriptSlot>> all() const;

  DaemonBackend& backend_;
  mutable std::mutex mutex_;
  std::array<std::shared_ptr<ScriptSlot>, kSlots> slots_;
  // Taken while a script is compiled or being deleted, with no slot in it.
  std::array<bool, kSlots> taken_{};
};

}  // namespace script
}  // namespace pigd
