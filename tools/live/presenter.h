#pragma once
// Draws the effect's output into the window: letterboxed to the picture's
// shape, over a checkerboard (where the output is transparent) or over the
// render tool's --backdrop (the input, a colour or a picture).
#include <GL/glew.h>

#include "render/backdrop.h"
#include "ffhost/image.h"
#include "gl_objects.h"
#include "layout.h"

namespace zvl {

class Presenter {
 public:
  // Needs the window's context current; uploads a picture backdrop.
  explicit Presenter(const zvr::Backdrop& backdrop);

  // Clears the window to black, then fills `rect` with the backdrop and the
  // effect over it (`effect`: a texture of the rect's size, premultiplied; 0
  // for none, when a plug-in failed). `input` is the input texture the
  // plug-ins got, for the input backdrop. Hands the context back as it found
  // it, as everything the host does between plug-in calls must.
  void draw(const Rect& rect, int windowWidth, int windowHeight, GLuint effect, GLuint input);

  // The window's pixels in `rect` as drawn so far (back buffer), top row
  // first, opaque.
  static ffhost::Image read(const Rect& rect);

 private:
  enum Mode { kChecker = 0, kColour = 1, kPicture = 2, kEffect = 3 };
  void fill(Mode mode, GLuint texture, bool flipRows);

  zvr::Backdrop::Kind kind_;
  float colour_[3] = {0, 0, 0};
  Texture picture_;
  Program program_;
  VertexArray vertexArray_;
  GLint modeAt_ = -1, colourAt_ = -1, originAt_ = -1, flipAt_ = -1, textureAt_ = -1;
  Rect rect_;
};

}  // namespace zvl
