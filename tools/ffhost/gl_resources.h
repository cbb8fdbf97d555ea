#pragma once
// The host's own GL objects: input textures it hands to a plug-in and the frame
// buffer it renders into. Each leaves the context's bindings as it found them.
#include <cstdint>

#include "ffgl_host_abi.h"
#include "image.h"

namespace ffhost {

// What a host paints into the unused part of a padded texture: loud enough to
// be spotted in any output that reads outside the picture.
constexpr Rgba8 kPaddingColour{255, 0, 255, 255};

// A GL_TEXTURE_2D holding a picture in its lower-left (Width x Height) corner
// of a HardwareWidth x HardwareHeight texture, linear filtering, clamped edges.
class InputTexture {
 public:
  // `image` is uploaded as it is (give it premultiplied). A hardware size of 0
  // means "the picture's size"; a larger one pads with `padding`.
  static InputTexture fromImage(const Image& image, uint32_t hardwareWidth = 0,
                                uint32_t hardwareHeight = 0, Rgba8 padding = kPaddingColour);

  InputTexture() = default;
  ~InputTexture();
  InputTexture(InputTexture&& other) noexcept;
  InputTexture& operator=(InputTexture&& other) noexcept;
  InputTexture(const InputTexture&) = delete;
  InputTexture& operator=(const InputTexture&) = delete;

  bool valid() const { return record_.Handle != 0; }
  // The edges as some hosts make them: GL_CLAMP_TO_BORDER (transparent black
  // beyond the texture) instead of clamped to the edge texels.
  void clampToBorder() const;
  // The texture record for the process call (Width, Height, HardwareWidth,
  // HardwareHeight, Handle).
  const ffgl::TextureInfo& record() const { return record_; }

 private:
  ffgl::TextureInfo record_{0, 0, 0, 0, 0};
};

// The host's output: an RGBA8 texture attached to a frame buffer object.
class Framebuffer {
 public:
  // How the texture filters when a plug-in reads it. A buffer that is only
  // read back needs no filtering; one handed on to the next plug-in of a
  // chain samples like an input texture (linear, clamped edges).
  enum class Sampling { Nearest, Linear };
  static Framebuffer create(int width, int height, Rgba8 clearTo = {},
                            Sampling sampling = Sampling::Nearest);

  Framebuffer() = default;
  ~Framebuffer();
  Framebuffer(Framebuffer&& other) noexcept;
  Framebuffer& operator=(Framebuffer&& other) noexcept;
  Framebuffer(const Framebuffer&) = delete;
  Framebuffer& operator=(const Framebuffer&) = delete;

  bool valid() const { return framebuffer_ != 0; }
  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t name() const { return framebuffer_; }
  uint32_t texture() const { return texture_; }
  // The texture as a plug-in's input: the whole buffer, no padding.
  ffgl::TextureInfo inputRecord() const;

  void fill(Rgba8 colour) const;
  // Pixels of the whole buffer, or of a rectangle given in GL's bottom-up
  // coordinates; returned top row first.
  Image read() const;
  Image read(int x, int y, int width, int height) const;

 private:
  void reset();
  uint32_t framebuffer_ = 0;
  uint32_t texture_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace ffhost
