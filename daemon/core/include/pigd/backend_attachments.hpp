// What the layers above keep with a backend (SystemApi::attachment): made on
// first use, told first on reset, destroyed first when the backend goes,
// newest first.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "pigd/backend_types.hpp"

namespace pigd {

class BackendAttachments {
 public:
  BackendAttachment& get(const void* key, const std::function<std::unique_ptr<BackendAttachment>()>& make);
  // Calls backend_reset() of each, without the list's lock held.
  void reset_all();
  // Destroys them all, newest first, without the list's lock held.
  void destroy_all();

 private:
  std::mutex mutex_;
  std::vector<std::pair<const void*, std::shared_ptr<BackendAttachment>>> attached_;
};

}  // namespace pigd
