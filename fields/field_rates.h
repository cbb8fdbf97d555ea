#pragma once
// Pure arithmetic shared by the analysis passes: field geometry, the frame
// clock and the per-frame rates derived from it. No GL here, so every formula
// can be checked on its own.

namespace zv::analysis {

// Every analysis field is this many texels wide, whatever the output size.
constexpr int kFieldWidth = 480;
// 1 / 480 in single precision: the x step of one field texel.
constexpr float kFieldTexelX = 0.0020833334f;
// Fewest rows a field ever has (extremely wide viewports).
constexpr int kMinFieldHeight = 16;
// Most rows a field ever has: a 4:1 portrait viewport. Taller ones (LED strips,
// odd host panels) share its field, so the frame cost stays bounded and the
// field always fits in a texture.
constexpr int kMaxFieldHeight = 4 * kFieldWidth;

// Field height for a viewport: lround(480 x h / w) within 16 .. 1920, w and h
// taken as at least 1.
int fieldHeightFor(int viewportWidth, int viewportHeight);

// Per-frame blend toward the new value for the mask smoothing and the input
// stabilisation: 1 - (0.9 E)^(60 dt) when E > 0.001, else 1 (no smoothing).
// E is clamped to 0..1 first so no value can push the power out of (0, 1].
float smoothingRate(float edgeSmooth, float dt);

// A per-frame retention normalised to 60 frames per second:
// clamp(D, 0, 0.999)^(60 dt). A non-finite D counts as 0.
float retentionPerFrame(float decay, float dt);

// Change threshold of the reveal test: 0.14 - 0.11 S.
float revealThreshold(float motionSens);

// The clamped frame interval every time-based rate of the analysis uses.
class FrameClock {
 public:
  static constexpr float kDefaultDt = 1.0f / 60.0f;   // 0.016666668
  static constexpr float kMinDt = 0.004166667f;       // 1/240 s
  static constexpr float kMaxDt = 0.06666667f;        // 1/15 s

  // Steps the clock to host time t (seconds). The first step, a time that does
  // not advance (or is not a number) gives 1/60 s; otherwise the difference
  // clamped to 1/240 .. 1/15 s.
  void advance(double hostTime);
  // Forgets the last host time, so the next step is 1/60 s. The interval held stays.
  void reset() { last_ = -1.0; }

  float dt() const { return dt_; }
  double lastTime() const { return last_; }

 private:
  double last_ = -1.0;
  float dt_ = kDefaultDt;
};

}  // namespace zv::analysis
