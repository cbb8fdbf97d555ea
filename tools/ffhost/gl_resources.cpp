/*
 * Uploads pictures into textures and creates, clears and reads back the frame buffers a plug-in
 * draws to. Pictures are stored top row first and GL rows bottom first, so pixels are flipped on
 * the way in and again on the way out. The functions that bind objects hold a SavedBindings for
 * their duration, which puts the caller's bindings back on every return. Both owning types are
 * move-only in effect: a name of 0 marks an empty object, and destroying one that holds names
 * needs the context that made them to be current.
 */
#include "gl_resources.h"

#include <GL/glew.h>

#include <algorithm>
#include <utility>

namespace ffhost {
namespace {

// Restores the bindings a host helper touches; the host must not disturb the
// state it later checks the plug-in against.
class SavedBindings {
 public:
  // Unit 0 is selected before the texture query because that query answers for the active unit;
  // the helpers bind only there. The pixel buffers are unbound since GL would otherwise take the
  // client pointers passed to uploads and reads as offsets into them. Alignment 1 matches the
  // tightly packed rows used here.
  SavedBindings() {
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit_);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture_);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw_);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read_);
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpack_);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &pack_);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment_);
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment_);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColour_);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  }
  // The texture is rebound while unit 0 is still active, and the caller's unit is selected last.
  // In the other order the saved texture would land on the wrong unit.
  ~SavedBindings() {
    glClearColor(clearColour_[0], clearColour_[1], clearColour_[2], clearColour_[3]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment_);
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment_);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpack_));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(pack_));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read_));
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture_));
    glActiveTexture(static_cast<GLenum>(activeUnit_));
  }
  SavedBindings(const SavedBindings&) = delete;
  SavedBindings& operator=(const SavedBindings&) = delete;

 private:
  GLint activeUnit_ = GL_TEXTURE0, texture_ = 0, draw_ = 0, read_ = 0, unpack_ = 0, pack_ = 0;
  GLint unpackAlignment_ = 4, packAlignment_ = 4;
  GLfloat clearColour_[4] = {0, 0, 0, 0};
};

// Image rows are top first; GL rows bottom first.
std::vector<uint8_t> flipRows(const uint8_t* data, int width, int height) {
  // A row is 4 bytes per pixel without padding. For a 2 x 3 picture a row is 8 bytes, so source
  // row 0 is copied to offset 8 * (3 - 1 - 0) = 16, the last row.
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> out(row * height);
  for (int y = 0; y < height; ++y)
    std::copy_n(data + row * y, row, out.data() + row * (height - 1 - y));
  return out;
}

}  // namespace

// ---- InputTexture ----

void InputTexture::clampToBorder() const {
  if (!valid()) return;
  SavedBindings saved;
  // Wrap modes belong to the texture object, so they persist after the binding is restored.
  glBindTexture(GL_TEXTURE_2D, record_.Handle);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
}

InputTexture InputTexture::fromImage(const Image& image, uint32_t hardwareWidth,
                                     uint32_t hardwareHeight, Rgba8 padding) {
  InputTexture t;
  if (image.empty()) return t;
  const uint32_t w = static_cast<uint32_t>(image.width), h = static_cast<uint32_t>(image.height);
  // The texture is never smaller than the picture, and each side is decided alone: a 100 x 50
  // picture with a hardware size of 128 x 0 gets a 128 x 50 texture.
  const uint32_t hw = std::max(hardwareWidth, w), hh = std::max(hardwareHeight, h);

  SavedBindings saved;
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  // Only level 0 is uploaded, so the minifying filter must be one without mipmaps; with GL's
  // default the texture would be incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // The padding colour fills the whole texture first, then the picture overwrites the corner at
  // (0, 0), which is the lower left in GL. What remains visible of the fill is the area to the
  // right and above.
  const Image background(static_cast<int>(hw), static_cast<int>(hh), padding);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(hw), static_cast<GLsizei>(hh), 0,
               GL_RGBA, GL_UNSIGNED_BYTE, background.pixels.data());
  const std::vector<uint8_t> rows = flipRows(image.pixels.data(), image.width, image.height);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
                  rows.data());
  t.record_ = {w, h, hw, hh, name};
  return t;
}

InputTexture::~InputTexture() {
  if (record_.Handle != 0) {
    const GLuint name = record_.Handle;
    glDeleteTextures(1, &name);
  }
}

// The source is left with handle 0, so its destructor deletes nothing and the texture keeps a
// single owner.
InputTexture::InputTexture(InputTexture&& other) noexcept
    : record_(std::exchange(other.record_, ffgl::TextureInfo{0, 0, 0, 0, 0})) {}

InputTexture& InputTexture::operator=(InputTexture&& other) noexcept {
  if (this != &other) {
    // Moves the present texture into a temporary whose destructor deletes it at the end of this
    // block, after the new record is in place.
    InputTexture old(std::move(*this));
    record_ = std::exchange(other.record_, ffgl::TextureInfo{0, 0, 0, 0, 0});
  }
  return *this;
}

// ---- Framebuffer ----

Framebuffer Framebuffer::create(int width, int height, Rgba8 clearTo, Sampling sampling) {
  Framebuffer f;
  if (width <= 0 || height <= 0) return f;
  SavedBindings saved;
  GLuint texture = 0, framebuffer = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  const GLint filter = sampling == Sampling::Linear ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  // With Nearest the wrap modes stay at GL's default, which is repeat.
  if (sampling == Sampling::Linear) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  // The names are stored before the completeness check so that reset() can delete both objects if
  // it fails; the caller then gets an invalid buffer.
  f.texture_ = texture;
  f.framebuffer_ = framebuffer;
  f.width_ = width;
  f.height_ = height;
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
    f.reset();
    return f;
  }
  // Storage allocated with a null pointer has undefined contents until this clear. The nested
  // SavedBindings in fill() restores this function's bindings, and the outer one then restores the
  // caller's.
  f.fill(clearTo);
  return f;
}

void Framebuffer::reset() {
  if (framebuffer_ != 0) {
    const GLuint name = framebuffer_;
    glDeleteFramebuffers(1, &name);
  }
  if (texture_ != 0) {
    const GLuint name = texture_;
    glDeleteTextures(1, &name);
  }
  // Zeroing the names makes a second call harmless and valid() false.
  framebuffer_ = texture_ = 0;
  width_ = height_ = 0;
}

Framebuffer::~Framebuffer() { reset(); }

Framebuffer::Framebuffer(Framebuffer&& other) noexcept
    : framebuffer_(std::exchange(other.framebuffer_, 0)),
      texture_(std::exchange(other.texture_, 0)),
      width_(std::exchange(other.width_, 0)),
      height_(std::exchange(other.height_, 0)) {}

Framebuffer& Framebuffer::operator=(Framebuffer&& other) noexcept {
  // Without this test a self-assignment would delete the buffer's own objects in reset().
  if (this != &other) {
    reset();
    framebuffer_ = std::exchange(other.framebuffer_, 0);
    texture_ = std::exchange(other.texture_, 0);
    width_ = std::exchange(other.width_, 0);
    height_ = std::exchange(other.height_, 0);
  }
  return *this;
}

ffgl::TextureInfo Framebuffer::inputRecord() const {
  const uint32_t w = static_cast<uint32_t>(width_), h = static_cast<uint32_t>(height_);
  // The record only names the texture and does not own it, so it must not be used after this
  // buffer is destroyed or reassigned.
  return {w, h, w, h, texture_};
}

void Framebuffer::fill(Rgba8 c) const {
  if (!valid()) return;
  SavedBindings saved;
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  // A clear obeys the scissor rectangle, so the test is switched off to reach every pixel and
  // switched back on only if it was on.
  const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  if (scissor) glEnable(GL_SCISSOR_TEST);
  glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
}

Image Framebuffer::read() const { return read(0, 0, width_, height_); }

Image Framebuffer::read(int x, int y, int width, int height) const {
  Image out;
  // An empty image is the answer for an invalid buffer or an empty rectangle; the overload without
  // arguments relies on this, as an invalid buffer has size 0 x 0.
  if (!valid() || width <= 0 || height <= 0) return out;
  SavedBindings saved;
  // The cast comes first so that the product is computed in size_t and not in int.
  std::vector<uint8_t> rows(static_cast<size_t>(width) * height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  out.width = width;
  out.height = height;
  out.pixels = flipRows(rows.data(), width, height);
  return out;
}

}  // namespace ffhost
