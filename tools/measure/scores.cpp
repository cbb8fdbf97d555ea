/*
 * Scores mattes against masks, from single pixels up to means over sequences. Each per-frame score
 * checks that the sizes agree, then counts or sums pixels; the outline score rests on a city-block
 * distance map, the stray and see-through scores on a squared Euclidean one. SequenceScorer::add
 * runs all five scores on a frame and keeps running sums plus the previous matte and mask, so
 * frames must arrive in order. result() divides the sums into means, and meanOver averages those
 * over sequences.
 */
#include "scores.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace zvm {

namespace {

// Guards the loops that index both pictures with one counter, which would otherwise read past the
// end of the smaller one.
void requireSameSize(int w1, int h1, int w2, int h2) {
  if (w1 != w2 || h1 != h2) throw std::invalid_argument("the matte and the mask differ in size");
}

// Widens before multiplying, so a large picture does not overflow int.
size_t pixelCount(int width, int height) { return static_cast<size_t>(width) * height; }

// Above every distance a picture can hold, and far from overflowing when
// added to another.
constexpr double kFar = 1e20;

// Felzenszwalb and Huttenlocher's lower envelope of parabolas: f holds
// squared distances along one line (kFar where unknown), d receives the
// squared distance from each position to the nearest along the line.
void squaredDistanceAlong(const std::vector<double>& f, std::vector<double>* d) {
  // Needs at least one position, since apex[0] is written unconditionally. With f = {kFar, 0,
  // kFar, kFar} the result is {1, 0, 1, 4}.
  const int n = static_cast<int>(f.size());
  // apex[k] is the position whose parabola is lowest from from[k] to from[k + 1]; k is the last
  // piece of the envelope so far.
  std::vector<int> apex(n);
  std::vector<double> from(n + 1);
  int k = 0;
  apex[0] = 0;
  from[0] = -kFar;
  from[1] = kFar;
  const auto meet = [&f](int q, int v) {  // where the parabolas from q and v cross
    return ((f[q] + double(q) * q) - (f[v] + double(v) * v)) / (2.0 * q - 2.0 * v);
  };
  for (int q = 1; q < n; ++q) {
    // A new parabola that crosses the last one at or before that one's start hides it completely,
    // so the hidden piece is dropped and the crossing is taken again with the piece before. The
    // test on k keeps the first piece in place.
    double s = meet(q, apex[k]);
    while (k > 0 && s <= from[k]) s = meet(q, apex[--k]);
    ++k;
    apex[k] = q;
    from[k] = s;
    from[k + 1] = kFar;
  }
  // The second sweep reads the envelope from left to right; since q only rises, k never has to go
  // back, which keeps the whole routine linear in n.
  k = 0;
  d->assign(n, 0.0);
  for (int q = 0; q < n; ++q) {
    while (from[k + 1] < q) ++k;
    const double dq = q - apex[k];
    (*d)[q] = dq * dq + f[apex[k]];
  }
}

}  // namespace

bool Region::empty() const {
  return std::none_of(inside.begin(), inside.end(), [](uint8_t v) { return v != 0; });
}

Region matteAboveHalf(const Matte& matte) {
  Region r{matte.width, matte.height, std::vector<uint8_t>(matte.values.size())};
  // value / 255 > 0.5 without rounding: 2 * value > 255.
  for (size_t i = 0; i < matte.values.size(); ++i) r.inside[i] = 2 * matte.values[i] > 255;
  return r;
}

std::vector<int> cityBlockDistance(const Region& targets) {
  const int w = targets.width, h = targets.height;
  // Half of the int range, so the + 1 in the passes cannot overflow. Without any target every
  // pixel keeps this value.
  const int far = std::numeric_limits<int>::max() / 2;
  std::vector<int> d(pixelCount(w, h));
  for (size_t i = 0; i < d.size(); ++i) d[i] = targets.inside[i] ? 0 : far;
  // Forward from the top left, then back from the bottom right: each pass
  // brings the nearest target from two of the four directions.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      int& v = d[static_cast<size_t>(y) * w + x];
      if (x > 0) v = std::min(v, d[static_cast<size_t>(y) * w + x - 1] + 1);
      if (y > 0) v = std::min(v, d[static_cast<size_t>(y - 1) * w + x] + 1);
    }
  }
  for (int y = h - 1; y >= 0; --y) {
    for (int x = w - 1; x >= 0; --x) {
      int& v = d[static_cast<size_t>(y) * w + x];
      if (x + 1 < w) v = std::min(v, d[static_cast<size_t>(y) * w + x + 1] + 1);
      if (y + 1 < h) v = std::min(v, d[static_cast<size_t>(y + 1) * w + x] + 1);
    }
  }
  return d;
}

std::vector<int64_t> squaredDistance(const Region& targets) {
  const int w = targets.width, h = targets.height;
  std::vector<int64_t> result(pixelCount(w, h));
  // squaredDistanceAlong cannot take an empty line.
  if (w == 0 || h == 0) return result;
  // Columns first, then rows over the columns' answers.
  std::vector<double> grid(pixelCount(w, h));
  // After this loop grid holds the squared distance to the nearest target in the same column, or
  // about kFar in a column without one. The row pass adds the squared horizontal step to it, which
  // gives the full squared distance.
  std::vector<double> line, along;
  line.resize(h);
  for (int x = 0; x < w; ++x) {
    for (int y = 0; y < h; ++y) line[y] = targets.at(x, y) ? 0.0 : kFar;
    squaredDistanceAlong(line, &along);
    for (int y = 0; y < h; ++y) grid[static_cast<size_t>(y) * w + x] = along[y];
  }
  line.resize(w);
  // kFar does not fit in int64_t, so unknown distances are capped here before the conversion,
  // which would otherwise be undefined.
  const double big = static_cast<double>(std::numeric_limits<int64_t>::max() / 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) line[x] = grid[static_cast<size_t>(y) * w + x];
    squaredDistanceAlong(line, &along);
    for (int x = 0; x < w; ++x)
      result[static_cast<size_t>(y) * w + x] =
          static_cast<int64_t>(std::min(along[x], big));
  }
  return result;
}

Region outline(const Region& region) {
  const int w = region.width, h = region.height;
  Region o{w, h, std::vector<uint8_t>(pixelCount(w, h))};
  // The bounds are tested before at(), so neighbours beyond the edge count as outside without
  // being read.
  const auto in = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && region.at(x, y); };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      o.inside[static_cast<size_t>(y) * w + x] =
          in(x, y) && !(in(x - 1, y) && in(x + 1, y) && in(x, y - 1) && in(x, y + 1));
  return o;
}

int boundaryTolerance(int width, int height) {
  // At 1920 x 1080 the diagonal is about 2203, which gives 17.6 and so 18 pixels. Very small
  // pictures round to 0, and the outlines must then coincide.
  return static_cast<int>(std::lround(0.008 * std::sqrt(double(width) * width +
                                                        double(height) * height)));
}

double intersectionOverUnion(const Matte& matte, const Region& mask) {
  requireSameSize(matte.width, matte.height, mask.width, mask.height);
  const Region a = matteAboveHalf(matte);
  size_t both = 0, either = 0;
  for (size_t i = 0; i < a.inside.size(); ++i) {
    // Each condition adds 0 or 1: 2 shared pixels among 4 covered by either give 0.5.
    both += a.inside[i] && mask.inside[i];
    either += a.inside[i] || mask.inside[i];
  }
  return either == 0 ? 1.0 : double(both) / double(either);
}

double boundaryF(const Matte& matte, const Region& mask, int tolerance) {
  requireSameSize(matte.width, matte.height, mask.width, mask.height);
  const Region found = outline(matteAboveHalf(matte));
  const Region drawn = outline(mask);
  // Any region with a pixel has an outline, so an empty outline means an empty region. The two
  // returns below also keep matchedShare from dividing by zero.
  const bool foundEmpty = found.empty(), drawnEmpty = drawn.empty();
  if (foundEmpty && drawnEmpty) return 1.0;
  if (foundEmpty || drawnEmpty) return 0.0;
  // The share of `from`'s pixels within the tolerance of `to`.
  const auto matchedShare = [tolerance](const Region& from, const Region& to) {
    const std::vector<int> d = cityBlockDistance(to);
    size_t all = 0, matched = 0;
    for (size_t i = 0; i < d.size(); ++i) {
      if (!from.inside[i]) continue;
      ++all;
      matched += d[i] <= tolerance;
    }
    return double(matched) / double(all);
  };
  // Precision is the share of the matte's outline near the drawn one, recall the reverse. A
  // precision of 0.5 with a recall of 1 gives 2 * 0.5 / 1.5, about 0.67.
  const double precision = matchedShare(found, drawn);
  const double recall = matchedShare(drawn, found);
  return precision + recall > 0.0 ? 2.0 * precision * recall / (precision + recall) : 0.0;
}

double frameChangeError(const Matte& previous, const Matte& matte, const Region& previousMask,
                        const Region& mask) {
  requireSameSize(matte.width, matte.height, mask.width, mask.height);
  requireSameSize(previous.width, previous.height, matte.width, matte.height);
  requireSameSize(previousMask.width, previousMask.height, mask.width, mask.height);
  if (matte.values.empty()) return 0.0;
  // In units of 1/255, summed exactly.
  int64_t sum = 0;
  for (size_t i = 0; i < matte.values.size(); ++i) {
    // Both changes are signed and on the 0 to 255 scale. A matte going from 100 to 150 where the
    // mask switches on gives 50 - 255, an error of 205; a matte that is wrong but steady over a
    // steady mask adds nothing.
    const int found = int(matte.values[i]) - int(previous.values[i]);
    const int drawn = 255 * (int(mask.inside[i] != 0) - int(previousMask.inside[i] != 0));
    sum += std::abs(found - drawn);
  }
  return 1000.0 * double(sum) / (255.0 * double(matte.values.size()));
}

double strayShare(const Matte& matte, const Region& mask) {
  requireSameSize(matte.width, matte.height, mask.width, mask.height);
  const Region found = matteAboveHalf(matte);
  // With an empty mask every distance is the large cap, so every matte pixel above one half counts
  // as stray.
  const std::vector<int64_t> d = squaredDistance(mask);
  size_t all = 0, stray = 0;
  for (size_t i = 0; i < d.size(); ++i) {
    if (!found.inside[i]) continue;
    ++all;
    // Compares squares, which avoids a root: a pixel exactly 10 away is not stray, one 10 across
    // and 1 down (101 > 100) is.
    stray += d[i] > int64_t(kStrayDistance) * kStrayDistance;
  }
  return all == 0 ? 0.0 : double(stray) / double(all);
}

Region insideOf(const Region& mask) {
  const int w = mask.width, h = mask.height;
  // A frame of non-mask pixels round the picture: the edge is not the person's inside.
  Region outside{w + 2, h + 2, std::vector<uint8_t>(pixelCount(w + 2, h + 2), 1)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      outside.inside[static_cast<size_t>(y + 1) * (w + 2) + x + 1] = !mask.at(x, y);
  // Measures from each mask pixel to the nearest non-mask pixel; the added frame means there is
  // always one, even when the mask fills the picture. A full 7 x 7 mask keeps only its centre, 4
  // pixels from the frame on each side.
  const std::vector<int64_t> d = squaredDistance(outside);
  Region inside{w, h, std::vector<uint8_t>(pixelCount(w, h))};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      inside.inside[static_cast<size_t>(y) * w + x] =
          d[static_cast<size_t>(y + 1) * (w + 2) + x + 1] > int64_t(kInsideMargin) * kInsideMargin;
  return inside;
}

std::optional<double> seeThroughShare(const Matte& matte, const Region& mask) {
  requireSameSize(matte.width, matte.height, mask.width, mask.height);
  const Region inside = insideOf(mask);
  size_t all = 0, thin = 0;
  for (size_t i = 0; i < inside.inside.size(); ++i) {
    if (!inside.inside[i]) continue;
    ++all;
    // value / 255 < 0.8 without rounding: 5 * value < 4 * 255.
    thin += 5 * int(matte.values[i]) < 4 * 255;
  }
  // No value rather than 0, so that a person too thin to have an inside does not pass for one
  // without holes.
  if (all == 0) return std::nullopt;
  return double(thin) / double(all);
}

void SequenceScorer::add(const Matte& matte, const Region& mask) {
  iou_ += intersectionOverUnion(matte, mask);
  boundaryF_ += boundaryF(matte, mask, boundaryTolerance(matte.width, matte.height));
  stray_ += strayShare(matte, mask);
  // Frames without an inside are left out of both the sum and its own count, so they do not pull
  // the mean down.
  if (const std::optional<double> s = seeThroughShare(matte, mask)) {
    seeThrough_ += *s;
    ++seeThroughFrames_;
  }
  // Must run before previous_ and previousMask_ are replaced below, or the frame would be compared
  // with itself.
  if (frames_ > 0) frameChange_ += frameChangeError(previous_, matte, previousMask_, mask);
  previous_ = matte;
  previousMask_ = mask;
  ++frames_;
}

SequenceScores SequenceScorer::result() const {
  SequenceScores s;
  s.frames = frames_;
  if (frames_ == 0) return s;
  s.iou = iou_ / frames_;
  s.boundaryF = boundaryF_ / frames_;
  // N frames give N - 1 changes, so 3 frames divide by 2 and a single frame gives 0.
  s.frameChangeError = frames_ > 1 ? frameChange_ / (frames_ - 1) : 0.0;
  s.strayPercent = 100.0 * stray_ / frames_;
  if (seeThroughFrames_ > 0) s.seeThroughPercent = 100.0 * seeThrough_ / seeThroughFrames_;
  return s;
}

// Sequence length carries no weight: an IoU of 0.9 over 10 frames and 0.5 over 100 gives 0.7. An
// empty list returns the default scores, which avoids a division by zero.
SequenceScores meanOver(const std::vector<SequenceScores>& sequences) {
  SequenceScores mean;
  if (sequences.empty()) return mean;
  double seeThrough = 0.0;
  int withSeeThrough = 0;
  for (const SequenceScores& s : sequences) {
    mean.frames += s.frames;
    mean.iou += s.iou;
    mean.boundaryF += s.boundaryF;
    mean.frameChangeError += s.frameChangeError;
    mean.strayPercent += s.strayPercent;
    if (s.seeThroughPercent) {
      seeThrough += *s.seeThroughPercent;
      ++withSeeThrough;
    }
  }
  const double n = double(sequences.size());
  mean.iou /= n;
  mean.boundaryF /= n;
  mean.frameChangeError /= n;
  mean.strayPercent /= n;
  if (withSeeThrough > 0) mean.seeThroughPercent = seeThrough / withSeeThrough;
  return mean;
}

}  // namespace zvm
