#pragma once
// A network runner's output read back in tensor order, for tests that set
// it against a reference worked out on the CPU.
#include <cstddef>
#include <vector>

#include "net/runner.h"

namespace zvtest {

// Output i of the runner's last run as [y][x][c] for a tensor of h x w x c;
// empty when there is none or it is stored at another size. Channels are
// stored four to a texel, the groups of four side by side.
inline std::vector<float> readOutput(const zv::net::NetworkRunner& runner, int i, int h, int w,
                                     int c) {
  const int tw = runner.outputWidth(i), th = runner.outputHeight(i);
  if (runner.output(i) == 0 || tw != w * ((c + 3) / 4) || th != h) return {};
  std::vector<float> texels(static_cast<std::size_t>(tw * th * 4));
  glBindTexture(GL_TEXTURE_2D, runner.output(i));
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  std::vector<float> out(static_cast<std::size_t>(h * w * c));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int ch = 0; ch < c; ++ch)
        out[static_cast<std::size_t>((y * w + x) * c + ch)] =
            texels[static_cast<std::size_t>((y * tw + (ch / 4) * w + x) * 4 + ch % 4)];
  return out;
}

}  // namespace zvtest
