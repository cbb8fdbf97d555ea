#pragma once
// What the GL benchmarks share: a draw timed to its completion, and a picture
// with some structure to feed the passes.
#include <chrono>
#include <vector>

#include "gl/gl_objects.h"

namespace zvbench {

// Seconds from the call until the GPU has finished everything it queued.
template <typename Draw>
double timed(Draw&& draw) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point t0 = Clock::now();
  draw();
  glFinish();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// An opaque RGBA8 w x h texture of diagonal colour ramps, linear filtering.
inline gl::GlTexture patternPicture(int w, int h) {
  std::vector<unsigned char> rgba(static_cast<std::size_t>(w * h * 4), 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c)
        rgba[static_cast<std::size_t>((y * w + x) * 4 + c)] =
            static_cast<unsigned char>((x * (c + 1) * 7 + y * 5) & 255);
  gl::GlTexture tex(gl::genTexture());
  glBindTexture(GL_TEXTURE_2D, tex.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glBindTexture(GL_TEXTURE_2D, 0);
  return tex;
}

}  // namespace zvbench
