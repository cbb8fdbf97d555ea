/*
 * Paints the window in two layers, a backdrop and the effect blended over it, and reads the result
 * back as an image. One shader program does all the drawing, and a mode number picks what it
 * paints. The constructor builds the program and prepares the backdrop's colour or texture; draw
 * chooses the mode from kind_ and lets fill issue each rectangle. The constructor, draw and read
 * each hold a SavedState while they touch GL. read takes the back buffer, so it belongs after draw
 * and before the buffers are swapped, which leaves that buffer undefined.
 */
#include "presenter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "render/render_error.h"

namespace zvl {

namespace {

// The rectangle from the vertex index alone: no buffers to own.
const char* const kVertex = R"(#version 410 core
out vec2 uv;
void main() {
  uv = vec2(gl_VertexID & 1, gl_VertexID >> 1);
  gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The mode numbers must match Presenter::Mode. `at` counts pixels from the rectangle's lower left
// corner, because gl_FragCoord counts from the window's. In the checkerboard, pixel (20, 5) gives
// 1 + 0, which is odd, so the lighter grey 0.6; pixel (20, 20) gives 1 + 1, so the darker 0.4.
const char* const kFragment = R"(#version 410 core
in vec2 uv;
out vec4 colour;
uniform int mode;
uniform vec3 flatColour;
uniform ivec2 origin;
uniform bool flipRows;
uniform sampler2D picture;
void main() {
  ivec2 at = ivec2(gl_FragCoord.xy) - origin;
  if (mode == 0) {
    // 16-pixel squares, two greys: transparency shows as the checkerboard.
    float odd = float(((at.x >> 4) + (at.y >> 4)) & 1);
    colour = vec4(vec3(mix(0.4, 0.6, odd)), 1.0);
  } else if (mode == 1) {
    colour = vec4(flatColour, 1.0);
  } else if (mode == 2) {
    // Stretched over the rectangle; premultiplied colour over black, opaque.
    colour = vec4(texture(picture, flipRows ? vec2(uv.x, 1.0 - uv.y) : uv).rgb, 1.0);
  } else {
    // The effect at its own size: one texel a pixel, no filtering.
    colour = texelFetch(picture, at, 0);
  }
}
)";

// The caller owns the shader returned. On failure the shader is deleted first, and the driver's
// log, cut to the buffer, goes into the exception.
GLuint compile(GLenum type, const char* source) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    glDeleteShader(shader);
    throw zvr::RenderError(std::string("the window's shader does not compile (") + log + ")",
                           "GL");
  }
  return shader;
}

// What the presenter changes, put back as it was found when it is done.
class SavedState {
 public:
  SavedState() {
    glGetIntegerv(GL_CURRENT_PROGRAM, &program_);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray_);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit_);
    // The texture binding is kept per unit, so the active unit is noted first and unit 0, the one
    // the presenter draws with, is selected before its binding is read.
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
    glGetIntegerv(GL_READ_BUFFER, &readBuffer_);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment_);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment_);
    glGetIntegerv(GL_VIEWPORT, viewport_);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear_);
    blend_ = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrc_);
    glGetIntegerv(GL_BLEND_DST_RGB, &blendDst_);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcAlpha_);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstAlpha_);
  }
  // Runs on early returns and exceptions as well, so a shader that fails to compile still leaves
  // these settings as they were.
  ~SavedState() {
    glBlendFuncSeparate(blendSrc_, blendDst_, blendSrcAlpha_, blendDstAlpha_);
    if (blend_) glEnable(GL_BLEND); else glDisable(GL_BLEND);
    glClearColor(clear_[0], clear_[1], clear_[2], clear_[3]);
    glViewport(viewport_[0], viewport_[1], viewport_[2], viewport_[3]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment_);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
    // The read buffer is a setting of the bound read framebuffer, so it is put back after that
    // framebuffer is bound again.
    glReadBuffer(static_cast<GLenum>(readBuffer_));
    // Unit 0 is still active here; the texture has to go back before the caller's unit is
    // selected, or it would be bound to the wrong one.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
    glActiveTexture(static_cast<GLenum>(unit_));
    glBindVertexArray(static_cast<GLuint>(vertexArray_));
    glUseProgram(static_cast<GLuint>(program_));
  }
  // A copy would restore the same state a second time, at some later moment.
  SavedState(const SavedState&) = delete;
  SavedState& operator=(const SavedState&) = delete;

 private:
  GLint program_ = 0, vertexArray_ = 0, unit_ = GL_TEXTURE0, texture_ = 0, draw_ = 0, read_ = 0;
  GLint readBuffer_ = GL_BACK, packAlignment_ = 4, unpackAlignment_ = 4;
  GLint viewport_[4] = {0, 0, 0, 0};
  GLfloat clear_[4] = {0, 0, 0, 0};
  GLboolean blend_ = GL_FALSE;
  GLint blendSrc_ = GL_ONE, blendDst_ = GL_ZERO, blendSrcAlpha_ = GL_ONE, blendDstAlpha_ = GL_ZERO;
};

}  // namespace

Presenter::Presenter(const zvr::Backdrop& backdrop) : kind_(backdrop.kind()) {
  // Declared before the GL work so that its destructor covers everything below, including the
  // throws.
  const SavedState saved;
  const GLuint vs = compile(GL_VERTEX_SHADER, kVertex);
  const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragment);
  program_ = Program(glCreateProgram());
  glAttachShader(program_.get(), vs);
  glAttachShader(program_.get(), fs);
  glLinkProgram(program_.get());
  // Attached shaders are just marked here; GL frees them together with the program.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint linked = GL_FALSE;
  glGetProgramiv(program_.get(), GL_LINK_STATUS, &linked);
  if (!linked) throw zvr::RenderError("the window's shader does not link", "GL");
  modeAt_ = glGetUniformLocation(program_.get(), "mode");
  colourAt_ = glGetUniformLocation(program_.get(), "flatColour");
  originAt_ = glGetUniformLocation(program_.get(), "origin");
  flipAt_ = glGetUniformLocation(program_.get(), "flipRows");
  textureAt_ = glGetUniformLocation(program_.get(), "picture");
  // A core context refuses to draw without a vertex array bound, even though the shader reads no
  // attributes.
  vertexArray_ = makeVertexArray();

  if (kind_ == zvr::Backdrop::Kind::Colour) {
    const ffhost::Rgba8 c = backdrop.colour();
    colour_[0] = c.r / 255.0f;
    colour_[1] = c.g / 255.0f;
    colour_[2] = c.b / 255.0f;
  } else if (kind_ == zvr::Backdrop::Kind::Picture) {
    const ffhost::Image& p = backdrop.picture();
    picture_ = makeTexture();
    glBindTexture(GL_TEXTURE_2D, picture_.get());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // With GL's default repeat, linear filtering would mix the opposite edge into the picture's
    // border.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows as the file has them, top first: drawn with its rows flipped.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p.width, p.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 p.pixels.data());
  }
}

// Relies on draw having set the program, the vertex array and texture unit 0. The four strip
// vertices become the corners through their index: vertex 2 gives uv (0, 1), which is position
// (-1, 1), the top left. Texture 0 is fine for the checkerboard and the flat colour, which do not
// sample.
void Presenter::fill(Mode mode, GLuint texture, bool flipRows) {
  glUniform1i(modeAt_, mode);
  glUniform1i(flipAt_, flipRows ? 1 : 0);
  glBindTexture(GL_TEXTURE_2D, texture);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void Presenter::draw(const Rect& rect, int windowWidth, int windowHeight, GLuint effect,
                     GLuint input) {
  const SavedState saved;
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, windowWidth, windowHeight);
  glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // The window is already black at this point; an empty rectangle has nothing to draw, and
  // glViewport rejects negative sizes.
  if (rect.width <= 0 || rect.height <= 0) return;

  // The shader's rectangle spans the whole clip space, so the viewport alone places it in the
  // window.
  glViewport(rect.x, rect.y, rect.width, rect.height);
  glUseProgram(program_.get());
  glBindVertexArray(vertexArray_.get());
  glActiveTexture(GL_TEXTURE0);
  glUniform1i(textureAt_, 0);
  glUniform2i(originAt_, rect.x, rect.y);
  glUniform3fv(colourAt_, 1, colour_);
  switch (kind_) {
    case zvr::Backdrop::Kind::None: fill(kChecker, 0, false); break;
    case zvr::Backdrop::Kind::Colour: fill(kColour, 0, false); break;
    // The input texture holds the picture in GL's rows already.
    case zvr::Backdrop::Kind::Input: fill(kPicture, input, false); break;
    case zvr::Backdrop::Kind::Picture: fill(kPicture, picture_.get(), true); break;
  }
  if (effect) {
    // Premultiplied over what is there, as the render tool's backdrop does.
    glEnable(GL_BLEND);
    // The colour already carries its alpha, so it is added unscaled: 0.3 at alpha 0.5 over a
    // backdrop of 0.4 gives 0.3 + 0.4 * 0.5 = 0.5.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    fill(kEffect, effect, false);
  }
}

ffhost::Image Presenter::read(const Rect& rect) {
  ffhost::Image image(rect.width, rect.height);
  // An empty rectangle returns an empty image before any GL call.
  if (image.empty()) return image;
  std::vector<uint8_t> rows(image.pixels.size());
  {
    const SavedState saved;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // The buffer has no room for padding. With an alignment of 8, rows of 3 pixels would take 16
    // bytes instead of 12 and run past its end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(rect.x, rect.y, rect.width, rect.height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  }
  const size_t row = static_cast<size_t>(rect.width) * 4;
  // GL delivers the bottom row first, so rows are copied in reverse: of three rows, row 0 goes to
  // 2 and row 2 to 0.
  for (int y = 0; y < rect.height; ++y)
    std::copy_n(rows.data() + row * y, row,
                image.pixels.data() + row * (rect.height - 1 - y));
  // Every fourth byte from index 3 is alpha; whatever the window's buffer held there is replaced
  // by opaque.
  for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

}  // namespace zvl
