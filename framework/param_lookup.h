#pragma once
// Read access to the instance's parameters by exact name, for the one place
// that reads them each frame (readFrameParams).
#include <optional>

namespace zv {

class ParamLookup {
 public:
  virtual ~ParamLookup() = default;
  // Current value of the parameter named exactly `name`, or nullopt when none exists.
  virtual std::optional<float> find(const char* name) const = 0;
  float valueOr(const char* name, float fallback) const {
    const std::optional<float> v = find(name);
    return v ? *v : fallback;
  }
};

}  // namespace zv
