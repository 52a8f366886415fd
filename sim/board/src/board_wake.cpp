// The board's front for what waits on it: the layers above's attachments and
// the listeners for reported line changes and events.
#include <utility>

#include "board_core.hpp"

namespace pigd::sim {

BackendAttachment& SystemFront::attachment(const void* key, const std::function<std::unique_ptr<BackendAttachment>()>& make) {
  return impl_->daemon.attachments().get(key, make);
}

int NotifyFront::add_wake_listener(WakeListener listener) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->daemon.wakers().add(std::move(listener));
}

void NotifyFront::remove_wake_listener(int id) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->daemon.wakers().remove(id);
}

void NotifyFront::events_fired(uint32_t events) {
  if (events == 0) return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->daemon.wakers().tell(0, events);
}

}  // namespace pigd::sim
