#pragma once
// The debris state, double-buffered: each frame reads the current set of
// targets and writes the next, then the two flip.
#include <array>

#include "debris/materials.h"
#include "gl/render_target.h"

namespace zv {

// One frame's piece state: S0..S3 (one texel per piece, RGBA32F) and the
// piece atlas (one tile per piece, RGBA8).
struct DebrisTargets {
  static constexpr int kStateCount = 4;
  static constexpr int kAtlasWidth = kDebrisAtlasColumns * kDebrisAtlasTile;
  static constexpr int kAtlasHeight = kDebrisAtlasRows * kDebrisAtlasTile;

  std::array<gl::RenderTarget, kStateCount> state;
  gl::RenderTarget atlas;
};

class DebrisStatePair {
 public:
  // Makes both sets, every target cleared to zero (every piece dead). All or
  // nothing: a set made part-way is released.
  bool create() {
    for (DebrisTargets& targets : set_) {
      for (gl::RenderTarget& t : targets.state)
        if (!t.create(kDebrisPieces, 1, GL_RGBA32F)) return releaseAndFail();
      if (!targets.atlas.create(DebrisTargets::kAtlasWidth, DebrisTargets::kAtlasHeight, GL_RGBA8))
        return releaseAndFail();
    }
    return true;
  }
  // Releases the targets; which set is current stays.
  void release() {
    for (DebrisTargets& targets : set_) {
      for (gl::RenderTarget& t : targets.state) t.release();
      targets.atlas.release();
    }
  }
  bool exists() const {
    for (const DebrisTargets& targets : set_) {
      for (const gl::RenderTarget& t : targets.state)
        if (!t.exists()) return false;
      if (!targets.atlas.exists()) return false;
    }
    return true;
  }

  const DebrisTargets& current() const { return set_[size_t(current_)]; }
  const DebrisTargets& next() const { return set_[size_t(1 - current_)]; }
  void flip() { current_ = 1 - current_; }
  // Which set is current (0 or 1), and either set, for inspection.
  int currentIndex() const { return current_; }
  const DebrisTargets& set(int k) const { return set_[size_t(k)]; }

 private:
  bool releaseAndFail() {
    release();
    return false;
  }

  std::array<DebrisTargets, 2> set_;
  int current_ = 0;
};

}  // namespace zv
