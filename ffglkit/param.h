#pragma once
// Host-visible parameters: range parameters exchange raw values in their own
// range; option parameters exchange the selected position as a float.
#include <cstdint>
#include <string>
#include <vector>

namespace ffkit {

class Param {
 public:
  enum class Kind { Range, Option };
  // How a range parameter's value reads in a host; option parameters always
  // show their label.
  enum class Format {
    Number,         // "0.375"
    Whole,          // "14": the value rounded, as a count
    Percent,        // "60%": the value times 100
    Degrees,        // "225°"
    Hue,            // "180° cyan": a 0..1 hue turn, in degrees with its colour word
    PictureHeight,  // "7.5% of height": a length in picture heights
    Pixels,         // "-3 px": a signed count of the picture's pixels
    EdgeAt,         // "edge at p = 0.50": the probability a matte's edge sits at
    EdgeSoftness,   // "60% soft edge", "hard cut" at 0: how wide a matte's edge is
  };

  static Param range(std::string name, float defaultValue, float minimum, float maximum);
  // An option default outside the list falls back to position 0.
  static Param option(std::string name, std::vector<std::string> labels, int defaultPosition);

  const std::string& name() const { return name_; }
  const std::string& displayName() const { return displayName_; }
  void setDisplayName(std::string displayName) { displayName_ = std::move(displayName); }

  // The host-side group the parameter is listed under (empty: none).
  const std::string& group() const { return group_; }
  void setGroup(std::string group) { group_ = std::move(group); }
  Format format() const { return format_; }
  void setFormat(Format format) { format_ = format; }

  // A parameter that acts only while an option parameter is at one of some
  // positions (any one condition will do): otherwise a host's list shows its
  // value text followed by `note`, so turning it to no effect is no mystery.
  struct ActiveWhen {
    std::string option;
    std::vector<int> positions;
  };
  void setActiveOnlyWhen(std::vector<ActiveWhen> conditions, std::string note);
  const std::vector<ActiveWhen>& activeWhen() const { return activeWhen_; }

  Kind kind() const { return kind_; }
  uint32_t ffType() const;
  float defaultValue() const { return default_; }
  float minimum() const { return min_; }
  float maximum() const { return max_; }
  const std::vector<std::string>& labels() const { return labels_; }
  // Option parameters: one element per label; plain parameters count as one element.
  uint32_t elementCount() const;

  float value() const { return value_; }
  // Stores a host value. Non-finite values are refused (false) and leave the value as it was.
  bool setValue(float v);
  void resetToDefault() { value_ = default_; }

  // Short text of the current value, as a host shows it (UTF-8).
  std::string valueText() const;
  // The same text kept in this parameter, so the pointer handed to a host stays
  // valid until the next display query of this parameter (or its instance goes);
  // with the inactive note when `active` is false.
  const char* refreshDisplayText(bool active = true);

 private:
  Param(std::string name, Kind kind) : name_(name), displayName_(std::move(name)), kind_(kind) {}

  std::string name_;
  std::string displayName_;
  std::string group_;
  std::string displayText_;
  std::vector<ActiveWhen> activeWhen_;
  std::string inactiveNote_;
  Kind kind_;
  Format format_ = Format::Number;
  float default_ = 0.f;
  float min_ = 0.f;
  float max_ = 1.f;
  float value_ = 0.f;
  std::vector<std::string> labels_;
};

}  // namespace ffkit
