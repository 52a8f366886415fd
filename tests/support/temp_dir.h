// A directory in /tmp that exists, with everything put in it, while the
// object does.
#pragma once

#include <string>

namespace hibtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // PATH inside the directory ("a/b.txt"); its directories are made first.
  std::string put(const std::string& relative, const std::string& text) const;
  std::string make_dir(const std::string& relative) const;

 private:
  std::string path_;
};

}  // namespace hibtest
