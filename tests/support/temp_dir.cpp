/*
 * Makes a uniquely named directory under /tmp, fills it on request and removes the whole tree at
 * the end.
 */
#include "temp_dir.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace hibtest {

namespace {

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

}  // namespace

TempDir::TempDir() {
  char name[] = "/tmp/hibrix-dir-XXXXXX";
  if (::mkdtemp(name)) path_ = name;
}

TempDir::~TempDir() {
  // FTW_DEPTH visits the contents before their directory, as remove takes only an empty one;
  // FTW_PHYS removes a link itself instead of following it.
  if (!path_.empty()) ::nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::make_dir(const std::string& relative) const {
  std::string at = path_;
  size_t from = 0;
  while (from <= relative.size()) {
    // Without a further slash this is the size, so the last part is taken whole and the loop ends:
    // "a/b" makes a, then a/b.
    const size_t slash = std::min(relative.find('/', from), relative.size());
    at += "/" + relative.substr(from, slash - from);
    ::mkdir(at.c_str(), 0755);
    from = slash + 1;
  }
  return at;
}

std::string TempDir::put(const std::string& relative, const std::string& text) const {
  const size_t slash = relative.rfind('/');
  if (slash != std::string::npos) make_dir(relative.substr(0, slash));
  const std::string path = path_ + "/" + relative;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

}  // namespace hibtest
