/*
 * A template holds one GL name and passes it to the destroy function of its deleter type, which
 * makes textures, vertex arrays, programs and queries distinct types that cannot be mixed up. The
 * make functions generate a name and wrap it at once.
 */
#pragma once
// Move-only owners of the window's own GL objects: each deletes its object
// once, with the window's context current.
#include <GL/glew.h>

#include <utility>

namespace zvl {

template <typename Deleter>
class GlObject {
 public:
  GlObject() = default;
  explicit GlObject(GLuint name) : name_(name) {}
  ~GlObject() { reset(); }
  GlObject(GlObject&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
  GlObject& operator=(GlObject&& other) noexcept {
    if (this != &other) {
      // The object held so far is deleted before the new name is taken, or it would leak. The self
      // test above keeps a self-move from deleting the object it should keep.
      reset();
      name_ = std::exchange(other.name_, 0);
    }
    return *this;
  }
  GlObject(const GlObject&) = delete;
  GlObject& operator=(const GlObject&) = delete;

  GLuint get() const { return name_; }
  explicit operator bool() const { return name_ != 0; }
  void reset() {
    // Zero stands for "no object", so a moved-from or already reset owner deletes nothing.
    if (name_) Deleter::destroy(name_);
    name_ = 0;
  }

 private:
  GLuint name_ = 0;
};

struct TextureDeleter {
  static void destroy(GLuint n) { glDeleteTextures(1, &n); }
};
struct VertexArrayDeleter {
  static void destroy(GLuint n) { glDeleteVertexArrays(1, &n); }
};
struct ProgramDeleter {
  static void destroy(GLuint n) { glDeleteProgram(n); }
};
struct QueryDeleter {
  static void destroy(GLuint n) { glDeleteQueries(1, &n); }
};

using Texture = GlObject<TextureDeleter>;
using VertexArray = GlObject<VertexArrayDeleter>;
using Program = GlObject<ProgramDeleter>;
using Query = GlObject<QueryDeleter>;

inline Texture makeTexture() {
  GLuint n = 0;
  glGenTextures(1, &n);
  return Texture(n);
}
inline VertexArray makeVertexArray() {
  GLuint n = 0;
  glGenVertexArrays(1, &n);
  return VertexArray(n);
}
inline Query makeQuery() {
  GLuint n = 0;
  glGenQueries(1, &n);
  return Query(n);
}

}  // namespace zvl
