/*
 * Keeps one object per key for the layers above, in order of creation. In reset_all and
 * destroy_all the lock covers the list alone, so an attachment's reset or destructor runs without
 * it.
 */
#include "pigd/backend_attachments.hpp"

namespace pigd {

BackendAttachment& BackendAttachments::get(const void* key,
                                         const std::function<std::unique_ptr<BackendAttachment>()>& make) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : attached_)
    if (entry.first == key) return *entry.second;
  // make runs under the lock, so it must not call get itself.
  attached_.emplace_back(key, std::shared_ptr<BackendAttachment>(make()));
  return *attached_.back().second;
}

void BackendAttachments::reset_all() {
  std::vector<std::shared_ptr<BackendAttachment>> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : attached_) all.push_back(entry.second);
  }
  for (const auto& attachment : all) attachment->backend_reset();
}

void BackendAttachments::destroy_all() {
  std::vector<std::pair<const void*, std::shared_ptr<BackendAttachment>>> all;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Emptied from the back below, so the newest attachment is released first.
    all.swap(attached_);
  }
  while (!all.empty()) all.pop_back();
}

}  // namespace pigd
