/*
 * Wraps GL object names and fence syncs in owners that hold at most one object each, with 0 or a
 * null sync meaning none. The gen functions make a single name, which the caller hands to the
 * matching alias; from there moves, reset() and the destructor decide when the object is deleted.
 * Deletion is a GL call, so an owner that still holds something must be reset or destroyed while a
 * context that knows the object is current.
 */
#pragma once
// Move-only owners of GL object names. Resetting an owner deletes its object,
// so clean-up is a matter of resetting owners rather than walking lists.
#include <utility>

#include "gl/gl.h"

namespace gl {

// Deleter supplies a static destroy(GLuint) and also makes each alias its own type, so a buffer
// owner cannot be moved into a texture owner.
template <typename Deleter>
class GlName {
 public:
  GlName() = default;
  explicit GlName(GLuint name) : name_(name) {}
  ~GlName() { reset(); }
  GlName(const GlName&) = delete;
  GlName& operator=(const GlName&) = delete;
  // The source is left at 0, so its destructor deletes nothing and the object keeps one owner.
  GlName(GlName&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
  GlName& operator=(GlName&& other) noexcept {
    // Without this test a self-move would delete the object and then store 0.
    if (this != &other) {
      reset();
      name_ = std::exchange(other.name_, 0);
    }
    return *this;
  }

  GLuint get() const { return name_; }
  explicit operator bool() const { return name_ != 0; }
  // Deletes the object (if any) and takes ownership of `name`.
  void reset(GLuint name = 0) {
    if (name_ != 0) Deleter::destroy(name_);
    name_ = name;
  }
  // Gives the name up without deleting it; deleting it is then the caller's job.
  GLuint release() { return std::exchange(name_, 0); }

 private:
  GLuint name_ = 0;
};

// A fence sync object, owned like the names above (a GLsync is a pointer, not a name).
class GlSync {
 public:
  GlSync() = default;
  explicit GlSync(GLsync sync) : sync_(sync) {}
  ~GlSync() { reset(); }
  GlSync(const GlSync&) = delete;
  GlSync& operator=(const GlSync&) = delete;
  GlSync(GlSync&& other) noexcept : sync_(std::exchange(other.sync_, nullptr)) {}
  GlSync& operator=(GlSync&& other) noexcept {
    if (this != &other) {
      reset();
      sync_ = std::exchange(other.sync_, nullptr);
    }
    return *this;
  }

  GLsync get() const { return sync_; }
  explicit operator bool() const { return sync_ != nullptr; }
  void reset(GLsync sync = nullptr) {
    if (sync_) glDeleteSync(sync_);
    sync_ = sync;
  }

 private:
  GLsync sync_ = nullptr;
};

struct TextureDeleter { static void destroy(GLuint n) { glDeleteTextures(1, &n); } };
struct FramebufferDeleter { static void destroy(GLuint n) { glDeleteFramebuffers(1, &n); } };
struct ProgramDeleter { static void destroy(GLuint n) { glDeleteProgram(n); } };
struct ShaderDeleter { static void destroy(GLuint n) { glDeleteShader(n); } };
struct VertexArrayDeleter { static void destroy(GLuint n) { glDeleteVertexArrays(1, &n); } };
struct BufferDeleter { static void destroy(GLuint n) { glDeleteBuffers(1, &n); } };
struct QueryDeleter { static void destroy(GLuint n) { glDeleteQueries(1, &n); } };
struct SamplerDeleter { static void destroy(GLuint n) { glDeleteSamplers(1, &n); } };

using GlTexture = GlName<TextureDeleter>;
using GlFramebuffer = GlName<FramebufferDeleter>;
using GlProgram = GlName<ProgramDeleter>;
using GlShader = GlName<ShaderDeleter>;
using GlVertexArray = GlName<VertexArrayDeleter>;
using GlBuffer = GlName<BufferDeleter>;
using GlQuery = GlName<QueryDeleter>;
using GlSampler = GlName<SamplerDeleter>;

// n starts at 0, so a call that writes no name yields an owner that tests false.
inline GLuint genTexture() { GLuint n = 0; glGenTextures(1, &n); return n; }
inline GLuint genFramebuffer() { GLuint n = 0; glGenFramebuffers(1, &n); return n; }
inline GLuint genVertexArray() { GLuint n = 0; glGenVertexArrays(1, &n); return n; }
inline GLuint genBuffer() { GLuint n = 0; glGenBuffers(1, &n); return n; }
inline GLuint genQuery() { GLuint n = 0; glGenQueries(1, &n); return n; }
inline GLuint genSampler() { GLuint n = 0; glGenSamplers(1, &n); return n; }

}  // namespace gl
