/*
 * Builds a short text from the current context's version and renderer, so this context must be
 * current when describe() is called.
 */
#include "gl_context.h"

#include <GL/glew.h>

namespace ffhost {

std::string GlContext::describe() const {
  GLint major = 0, minor = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  return std::to_string(major) + "." + std::to_string(minor) + " core, " +
         (renderer ? renderer : "unknown renderer");
}

}  // namespace ffhost
