// The median of a benchmark's samples, robust against the few that a busy
// machine stalled.
#pragma once

#include <algorithm>
#include <vector>

namespace hibbench {

// The middle value (of an even count, the upper of the two in the middle);
// 0 for no values.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  auto middle = values.begin() + values.size() / 2;
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace hibbench
