#pragma once
// How far a person matte is from a hand-drawn mask of the person: overlap,
// outline agreement, flicker against the mask's own motion, matte far from
// the person and holes inside them. Pure arithmetic on pictures in memory,
// top row first; the tool feeds it the plug-in's output frame by frame.
#include <cstdint>
#include <optional>
#include <vector>

namespace zvm {

// An 8-bit matte: 0 is background, 255 the person.
struct Matte {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> values;  // width * height
};

// A yes/no region (the mask, or the matte above one half).
struct Region {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> inside;  // width * height, 1 inside, 0 outside

  bool at(int x, int y) const { return inside[static_cast<size_t>(y) * width + x] != 0; }
  bool empty() const;
};

// m > 0.5, with m = value / 255.
Region matteAboveHalf(const Matte& matte);

// For every pixel, the city-block distance to the nearest pixel of `targets`
// (two passes, exact); a large number everywhere when there is none.
std::vector<int> cityBlockDistance(const Region& targets);
// For every pixel, the squared Euclidean distance to the nearest pixel of
// `targets` (exact, one dimension at a time); a large number when there is none.
std::vector<int64_t> squaredDistance(const Region& targets);

// The pixels of `region` with a 4-neighbour outside it; beyond the picture's
// edge counts as outside.
Region outline(const Region& region);

// How near the outlines must be to match: 0.8 % of the picture's diagonal,
// rounded (8 pixels at 854 x 480).
int boundaryTolerance(int width, int height);

// |matte AND mask| / |matte OR mask|, the matte taken above one half; 1 when
// both are empty.
double intersectionOverUnion(const Matte& matte, const Region& mask);

// The F measure of the outlines: an outline pixel matches when the other
// outline comes within `tolerance` (city-block). 1 when both outlines are
// empty, 0 when only one is.
double boundaryF(const Matte& matte, const Region& mask, int tolerance);

// Mean over pixels of |(m - mPrev) - (g - gPrev)| x 1000: the matte's change
// from the previous frame that the mask's change does not explain.
double frameChangeError(const Matte& previous, const Matte& matte, const Region& previousMask,
                        const Region& mask);

// Pixels farther than this from the mask count as stray matte.
constexpr int kStrayDistance = 10;
// The share of the matte's pixels above one half that lie more than
// kStrayDistance pixels (Euclidean) from every mask pixel; 0 when the matte
// has none above one half.
double strayShare(const Matte& matte, const Region& mask);

// The person's inside: mask pixels farther than this from every non-mask
// pixel (beyond the picture's edge is non-mask).
constexpr int kInsideMargin = 3;
Region insideOf(const Region& mask);
// The share of the person's inside where m < 0.8; none when the inside is empty.
std::optional<double> seeThroughShare(const Matte& matte, const Region& mask);

// A sequence's scores: each a mean over its frames.
struct SequenceScores {
  int frames = 0;
  double iou = 0.0;
  double boundaryF = 0.0;
  double frameChangeError = 0.0;  // over frames from the second on; 0 for one frame
  double strayPercent = 0.0;
  std::optional<double> seeThroughPercent;  // over frames with an inside; none when none has
};

// Scores a sequence frame by frame, in order.
class SequenceScorer {
 public:
  // Every frame and mask must have the size of the first.
  void add(const Matte& matte, const Region& mask);
  SequenceScores result() const;

 private:
  Matte previous_;
  Region previousMask_;
  int frames_ = 0;
  double iou_ = 0.0;
  double boundaryF_ = 0.0;
  double frameChange_ = 0.0;
  double stray_ = 0.0;
  double seeThrough_ = 0.0;
  int seeThroughFrames_ = 0;
};

// The mean of several sequences' scores, each sequence counting once; frames
// is the sum. See-through is the mean of the sequences that have it.
SequenceScores meanOver(const std::vector<SequenceScores>& sequences);

}  // namespace zvm
