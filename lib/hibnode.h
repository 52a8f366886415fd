// The common root of every device.
#pragma once

class hibNode {
 public:
  hibNode() = default;
  virtual ~hibNode() = default;
};
