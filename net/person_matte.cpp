#include "net/person_matte.h"

#include "gl/scoped_bindings.h"
#include "zv_glsl.h"

namespace zv::net {

const Graph* builtInPersonGraph(std::string* error) {
  struct Loaded {
    LoadResult result;
    Loaded() {
      const ModelBytes model = personModel();
      result = loadGraph(model.data, model.size);
    }
  };
  static const Loaded loaded;  // read once; the model never changes
  if (!loaded.result.ok()) {
    if (error) *error = "the built-in person model: " + loaded.result.error;
    return nullptr;
  }
  return &loaded.result.graph;
}

bool PersonMatte::init(std::string* error) {
  release();
  const Graph* graph = builtInPersonGraph(error);
  if (!graph) return false;
  if (!runner_.init(*graph, error)) return false;
  std::string log;
  if (!quad_.init() || !cutout_.build(glsl::gl_pass_vert, glsl::net_cutout_frag, &log)) {
    if (error) *error = "person cut-out shader: " + log;
    release();
    return false;
  }
  glUseProgram(cutout_.id());
  cutout_.setInt("uPicture", 0);
  cutout_.setInt("uPerson", 1);
  glUseProgram(0);
  return true;
}

void PersonMatte::release() {
  runner_.release();
  cutout_.release();
  quad_.release();
  target_.release();
}

std::optional<gl::FrameInput> PersonMatte::cutOut(const gl::FrameInput& picture) {
  if (!ready()) return std::nullopt;
  const int w = static_cast<int>(picture.width), h = static_cast<int>(picture.height);
  if (target_.width() != w || target_.height() != h) {
    target_.release();
    if (!target_.create(w, h, GL_RGBA8)) return std::nullopt;
  }
  const GLuint person = runner_.run(picture);
  if (person == 0) return std::nullopt;
  {
    gl::ScopedDrawTarget draw(target_);
    gl::ScopedProgramBinding program(cutout_.id());
    gl::ScopedTextureBinding pictureBinding(0, picture.texture);
    gl::ScopedTextureBinding personBinding(1, person);
    quad_.draw();
  }
  gl::FrameInput out;
  out.texture = target_.texture();
  out.width = out.hardwareWidth = static_cast<unsigned>(w);
  out.height = out.hardwareHeight = static_cast<unsigned>(h);
  return out;
}

}  // namespace zv::net
