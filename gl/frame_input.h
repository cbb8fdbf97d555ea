#pragma once
#include "gl/gl.h"

namespace gl {

// The picture a pass reads: the host's input texture, or its stabilised copy.
// The picture occupies (0,0)-(width,height) of a hardwareWidth x hardwareHeight texture.
struct FrameInput {
  GLuint texture = 0;
  unsigned width = 0;
  unsigned height = 0;
  unsigned hardwareWidth = 0;
  unsigned hardwareHeight = 0;
  // Visible part of the texture: (width / hardwareWidth, height / hardwareHeight).
  float maxU() const { return hardwareWidth ? float(width) / float(hardwareWidth) : 1.f; }
  float maxV() const { return hardwareHeight ? float(height) / float(hardwareHeight) : 1.f; }
};

}  // namespace gl
