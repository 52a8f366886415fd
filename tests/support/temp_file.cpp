/*
 * Writes a text to a uniquely named file under /tmp and unlinks the file when the object goes.
 */
#include "temp_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

namespace hibtest {

TempFile::TempFile(const std::string& text) {
  char name[] = "/tmp/hibrix-test-XXXXXX";
  const int fd = ::mkstemp(name);
  path_ = name;
  if (fd >= 0) {
    EXPECT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
  }
}

TempFile::~TempFile() { ::unlink(path_.c_str()); }

}  // namespace hibtest
