#include "effects/zarvo_alpha.h"

#include <algorithm>
#include <cmath>

namespace zv {
namespace {

using Format = ffkit::Param::Format;

constexpr float kGrowLimit = 10.f;  // pixels either way

}  // namespace

ZarvoAlpha::ZarvoAlpha() {
  using ffkit::Param;
  struct Range {
    const char* name;
    float value, minimum, maximum;
    Format format;
  };
  // The defaults give the matte Veldra's "Person (built-in)" uses, so that
  // this plug-in before Veldra's "Alpha" mask source looks like it.
  const Range ranges[] = {
      {"Threshold", 0.5f, 0.f, 1.f, Format::EdgeAt},
      {"Softness", 1.f, 0.f, 1.f, Format::EdgeSoftness},
      {"Grow", 0.f, -kGrowLimit, kGrowLimit, Format::Pixels},
      {"Smoothing", 0.f, 0.f, 1.f, Format::Percent},
  };
  for (const Range& r : ranges) {
    Param p = Param::range(r.name, r.value, r.minimum, r.maximum);
    p.setFormat(r.format);
    p.setGroup("Matte");
    addParam(std::move(p));
  }
  Param view = Param::option("View", {"Cut Out", "Matte", "Keep Picture"}, 0);
  view.setGroup("Output");
  addParam(std::move(view));
  // Appended after the first five, so saved settings keep their meaning.
  Param finder = Param::option("Finder", {"Tracked", "Whole Frame"}, 0);
  finder.setGroup("Finder");
  addParam(std::move(finder));
  Param people = Param::option("People", {"Everyone", "Main Person"}, 0);
  people.setGroup("Finder");
  addParam(std::move(people));
  // No fragment code: the matte's own passes draw every frame, so the kit
  // builds no main program.
}

ZarvoAlpha::~ZarvoAlpha() = default;

float ZarvoAlpha::value(const char* name) const {
  const ffkit::Param* p = findParam(name);
  return p ? p->value() : 0.f;
}

net::MatteShape ZarvoAlpha::shape() const {
  // Hosts may send values outside the published ranges; the matte takes the nearest inside.
  net::MatteShape s;
  s.threshold = std::clamp(value("Threshold"), 0.f, 1.f);
  s.softness = std::clamp(value("Softness"), 0.f, 1.f);
  s.grow = std::clamp(value("Grow"), -kGrowLimit, kGrowLimit);
  s.smoothing = std::clamp(value("Smoothing"), 0.f, 1.f);
  return s;
}

net::MatteView ZarvoAlpha::view() const {
  switch (std::lround(value("View"))) {
    case 1:
      return net::MatteView::Matte;
    case 2:
      return net::MatteView::KeepPicture;
    default:
      return net::MatteView::CutOut;
  }
}

finder::FinderMode ZarvoAlpha::finderMode() const {
  return std::lround(value("Finder")) == 1 ? finder::FinderMode::WholeFrame
                                           : finder::FinderMode::Tracked;
}

finder::People ZarvoAlpha::people() const {
  return std::lround(value("People")) == 1 ? finder::People::MainPerson : finder::People::Everyone;
}

bool ZarvoAlpha::onInitGL() {
  std::string why;
  if (finder_.init(&why) && person_.init(&why)) return true;
  ffkit::logMessage(pluginName() + ": the person network is not available: " + why);
  return false;
}

void ZarvoAlpha::onCleanupGL() {
  person_.release();
  finder_.release();
}

FFResult ZarvoAlpha::render(const FFProcessOpenGLRecord& frame) {
  const std::optional<gl::FrameInput> input = ffkit::firstInput(frame);
  if (!input) return ff::kFail;
  const net::MatteShape s = shape();
  std::string note;
  if (!finder_.find(*input, finderMode(), people(), &note)) return ff::kFail;
  if (!note.empty())
    ffkit::logMessage(pluginName() + ": people are found in the whole frame only: " + note);
  if (!person_.find(*input, s, finder_.probability(), finder_.seeds(), finder_.width(),
                        finder_.height()))
    return ff::kFail;
  person_.draw(*input, view(), s);
  return ff::kSuccess;
}

}  // namespace zv
