#include "pigsim/part_registry.hpp"

#include <cstdio>
#include <cstdlib>

namespace pigsim {

void PartRegistry::add(PartKind kind) {
  if (kind.kind.empty() || !kind.make || find(kind.kind)) {
    std::fprintf(stderr, "pigsim: part kind '%s' registered twice or without a factory\n", kind.kind.c_str());
    std::abort();
  }
  kinds_.push_back(std::move(kind));
}

const PartKind* PartRegistry::find(const std::string& kind) const {
  for (const PartKind& k : kinds_)
    if (k.kind == kind) return &k;
  return nullptr;
}

std::unique_ptr<Device> make_device(Board& board, const std::string& kind, const std::vector<std::string>& args,
                                    std::string& error) {
  const PartKind* k = part_registry().find(kind);
  if (k) return k->make(board, args, error);
  error = "unknown device kind '" + kind + "'";
  return nullptr;
}

std::vector<std::string> device_kinds() {
  std::vector<std::string> names;
  for (const PartKind& k : part_registry().kinds()) names.push_back(k.kind);
  return names;
}

}  // namespace pigsim
