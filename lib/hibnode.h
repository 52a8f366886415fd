/// @file
/// The root of every device.
#pragma once

/// The common root of every device.
class hibNode {
 public:
  hibNode() = default;
  virtual ~hibNode() = default;
};
