#pragma once
// The bundled sample clip: a dancing human figure drawn procedurally, with a
// soft alpha matte on a transparent background, so the render tool, its tests
// and the benchmarks have a realistic input without any binary asset. Its
// opaque variant stands the same figure on a generated backdrop, as a camera
// would film it: no matte, and the matted clip's alpha is the true one.
//
// Everything follows from the seed: the same seed, size and frame index give
// the same bytes. The dance is periodic over `loopFrames`, so the clip loops
// without a jump.
#include <cstdint>
#include <vector>

namespace zv {
namespace sample {

constexpr int kDefaultFps = 24;
constexpr int kDefaultLoopFrames = 48;

struct FigureClip {
  int width = 640;
  int height = 360;
  uint32_t seed = 1;
  int loopFrames = kDefaultLoopFrames;  // frames of one dance cycle
};

// RGBA8, rows top first (as in image files).
struct Picture {
  int width = 0;
  int height = 0;
  bool premultiplied = false;
  std::vector<uint8_t> rgba;  // width * height * 4
};

// Frame `index` of the clip with straight (unpremultiplied) alpha; colour is
// black where alpha is zero. Any index is valid (the motion is periodic).
Picture renderFigure(const FigureClip& clip, int index);

// The same frame premultiplied, as a host hands it to an FFGL plug-in.
Picture renderFigurePremultiplied(const FigureClip& clip, int index);

// Straight alpha to premultiplied alpha, in place (no-op when already so).
void premultiply(Picture& picture);

// What the opaque variant stands on: a soft gradient with a few soft-edged
// shapes, opaque, the same for every frame of the clip.
Picture renderBackdrop(const FigureClip& clip);

// Frame `index` of the opaque variant: the premultiplied frame over
// renderBackdrop(clip), alpha 255 everywhere. renderFigure(clip, index) gives
// the matte that cuts the figure out of it.
Picture renderFigureOpaque(const FigureClip& clip, int index);

}  // namespace sample
}  // namespace zv
