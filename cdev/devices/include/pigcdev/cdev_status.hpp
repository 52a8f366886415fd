// The kernel devices' units report failures as values: the errno the kernel
// gave (or one chosen for a check of our own) and a message for a log line.
#pragma once

#include <string>
#include <utility>

namespace pigd::cdev {

class Status {
 public:
  Status() = default;  // success
  Status(int error, std::string message) : error_(error), message_(std::move(message)) {}

  // The errno of a failed call, with "WHAT: strerror" as its message.
  static Status from_errno(int error, const std::string& what);

  bool ok() const { return error_ == 0; }
  explicit operator bool() const { return ok(); }
  int error() const { return error_; }  // an errno value; 0 on success
  const std::string& message() const { return message_; }

 private:
  int error_ = 0;
  std::string message_;
};

}  // namespace pigd::cdev
