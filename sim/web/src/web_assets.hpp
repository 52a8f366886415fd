// The page's files, built into the program (embed_files.cmake makes their
// source from sim/web/page at build time).
#pragma once

#include <cstddef>
#include <vector>

namespace pigd::sim {

struct WebAsset {
  const char* path;  // "/page.js"
  const unsigned char* bytes;
  size_t size;
};

const std::vector<WebAsset>& web_assets();

}  // namespace pigd::sim
