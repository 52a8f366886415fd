// The board's front for the daemon's user-writable lines: the default mask of
// the board's revision (user_mask.hpp), or the one a board description sets.
#include "board_core.hpp"
#include "pigd/user_mask.hpp"

namespace pigd::sim {

uint64_t SystemFront::default_user_mask(uint32_t revision) { return default_user_mask_of(revision); }

uint64_t SystemFront::user_mask() const { return impl_->daemon.settings().user_mask(hardware_revision()); }

void SystemFront::set_user_mask(uint64_t mask) { impl_->daemon.settings().set_user_mask(mask); }

void SystemFront::use_default_user_mask() { impl_->daemon.settings().use_default_user_mask(); }

bool SystemFront::permitted(unsigned gpio) const { return gpio >= kLineCount || (user_mask() >> gpio & 1); }

}  // namespace pigd::sim
