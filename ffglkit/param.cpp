/*
 * Builds host parameters and turns their values into the text a host shows. The two factories set
 * name, limits and default; an option's value is its label position held as a float, so both kinds
 * share the same storage. Host values enter through setValue, and refreshDisplayText runs
 * valueText and keeps the string in the parameter.
 */
#include "ffglkit/param.h"

#include <cmath>
#include <cstdio>
#include <utility>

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
  // An empty list fails this test for every position, so the value becomes 0 with no label behind
  // it.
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
  // Only NaN and infinities are refused. The limits are not applied, so valueText has to cope with
  // values outside them.
  if (!std::isfinite(v)) return false;
  value_ = v;
  return true;
}

namespace {

// UTF-8, whatever the compiler's execution character set.
const char* const kDegreeSign = "\xC2\xB0";

// Twelve 30° sectors of the colour wheel, centred on their hue.
const char* const kHueWords[12] = {"red",  "orange", "yellow", "lime",   "green",   "mint",
                                   "cyan", "azure",  "blue",   "violet", "magenta", "rose"};

// "%.1f" without a trailing ".0".
std::string oneDecimal(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  std::string s = buf;
  // 7.0 becomes "7" and 7.5 stays "7.5"; -0.04 prints as "-0.0", is cut to "-0" and returned as
  // "0".
  if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
  return s == "-0" ? "0" : s;
}

std::string wholeNumber(double v) {
  char buf[32];
  // -0.3 rounds to negative zero, which would print as "-0"; it compares equal to 0.0 and is
  // replaced.
  std::snprintf(buf, sizeof buf, "%.0f", std::round(v) == 0.0 ? 0.0 : std::round(v));
  return buf;
}

}  // namespace

std::string Param::valueText() const {
  if (kind_ == Kind::Option) {
    // 1.6 picks position 2. A position without a label falls through to the three-decimal number,
    // whatever format_ says.
    const long pos = std::lround(value_);
    if (pos >= 0 && pos < static_cast<long>(labels_.size())) return labels_[static_cast<size_t>(pos)];
  }
  const double v = value_;
  switch (kind_ == Kind::Option ? Format::Number : format_) {
    case Format::Whole:
      return wholeNumber(v);
    case Format::Percent:
      return wholeNumber(v * 100.0) + "%";
    case Format::Degrees:
      return wholeNumber(v) + kDegreeSign;
    case Format::Hue: {
      // The hue wraps like the shader's fract(): 1.0 is red again.
      const double turn = v - std::floor(v);
      // The modulo catches rounding up to a full turn: 0.999 gives 359.64, then 360, then 0
      // degrees, and its sector 11.988 becomes 12, then 0, red.
      const long degrees = std::lround(turn * 360.0) % 360;
      const long sector = std::lround(turn * 12.0) % 12;
      return std::to_string(degrees) + kDegreeSign + " " + kHueWords[sector];
    }
    case Format::PictureHeight:
      return oneDecimal(v * 100.0) + "% of height";
    case Format::Pixels:
      return wholeNumber(v) + " px";
    case Format::EdgeAt: {
      char buf[32];
      std::snprintf(buf, sizeof buf, "edge at p = %.2f", v <= 0.0 ? 0.0 : v);
      return buf;
    }
    case Format::EdgeSoftness: {
      // The rounded text decides, so 0.004 already reads as a hard cut.
      const std::string percent = wholeNumber(v * 100.0);
      return percent == "0" ? "hard cut" : percent + "% soft edge";
    }
    case Format::Number:
      break;
  }
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

void Param::setActiveOnlyWhen(std::vector<ActiveWhen> conditions, std::string note) {
  activeWhen_ = std::move(conditions);
  inactiveNote_ = std::move(note);
}

const char* Param::refreshDisplayText(bool active) {
  displayText_ = valueText();
  if (!active) displayText_ += inactiveNote_;
  return displayText_.c_str();
}

}  // namespace ffkit
