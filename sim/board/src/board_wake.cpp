// The board's front for what waits on it: the layers above's attachments and
// the listeners for reported line changes and events.
#include <utility>

#include "board_core.hpp"

namespace pigsim {

Board::Attachment& Board::attachment(const void* key, const std::function<std::unique_ptr<Attachment>()>& make) {
  return impl_->attachments.get(key, make);
}

int Board::add_wake_listener(WakeListener listener) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->wakers.add(std::move(listener));
}

void Board::remove_wake_listener(int id) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->wakers.remove(id);
}

void Board::events_fired(uint32_t events) {
  if (events == 0) return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->wakers.tell(0, events);
}

}  // namespace pigsim
