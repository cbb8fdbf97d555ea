#include "ffglkit/param.h"

#include <cmath>
#include <cstdio>

#include "ffglkit/ffgl_abi.h"

namespace ffkit {

Param Param::range(std::string name, float defaultValue, float minimum, float maximum) {
  Param p(std::move(name), Kind::Range);
  p.default_ = p.value_ = defaultValue;
  p.min_ = minimum;
  p.max_ = maximum;
  return p;
}

Param Param::option(std::string name, std::vector<std::string> labels, int defaultPosition) {
  Param p(std::move(name), Kind::Option);
  const int count = static_cast<int>(labels.size());
  if (defaultPosition < 0 || defaultPosition >= count) defaultPosition = 0;
  p.labels_ = std::move(labels);
  p.default_ = p.value_ = static_cast<float>(defaultPosition);
  p.min_ = 0.f;
  p.max_ = count > 0 ? static_cast<float>(count - 1) : 0.f;
  return p;
}

uint32_t Param::ffType() const {
  return kind_ == Kind::Option ? ff::kParamOption : ff::kParamStandard;
}

uint32_t Param::elementCount() const {
  return kind_ == Kind::Option ? static_cast<uint32_t>(labels_.size()) : 1u;
}

bool Param::setValue(float v) {
  if (!std::isfinite(v)) return false;
  value_ = v;
  return true;
}

std::string Param::valueText() const {
  if (kind_ == Kind::Option) {
    const long pos = std::lround(value_);
    if (pos >= 0 && pos < static_cast<long>(labels_.size())) return labels_[static_cast<size_t>(pos)];
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(value_));
  return buf;
}

}  // namespace ffkit
