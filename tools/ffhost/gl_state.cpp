/*
 * Reads GL state back from the driver to judge what a call left behind. One half takes a
 * HostBinding as reference and later compares the context with it, returning a sentence for each
 * deviation. The other half counts live objects per kind, so that two counts can be compared for
 * growth. Both need a current context, and the contract check also consumes the pending GL errors.
 */
#include "gl_state.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>

namespace ffhost {
namespace {

// Starts at 0 because glGetIntegerv writes nothing when it raises an error; such a query then
// reads as zero.
GLint getInt(GLenum pname) {
  GLint value = 0;
  glGetIntegerv(pname, &value);
  return value;
}

// At least four digits, so GL_INVALID_OPERATION reads 0x0502.
std::string hex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

// Shared by checkContract, which builds the message, and isGlErrorViolation, which recognises it.
// Changing the text here keeps the two in step.
const char kGlErrorPrefix[] = "GL error ";

}  // namespace

HostBinding captureHostBinding() {
  HostBinding b;
  b.drawFramebuffer = getInt(GL_DRAW_FRAMEBUFFER_BINDING);
  b.readFramebuffer = getInt(GL_READ_FRAMEBUFFER_BINDING);
  glGetIntegerv(GL_VIEWPORT, b.viewport);
  return b;
}

// Collects every deviation instead of stopping at the first. Nothing is repaired: stray bindings
// and enabled capabilities stay as they were found, and only the error flags are cleared.
std::vector<std::string> checkContract(const HostBinding& expected) {
  std::vector<std::string> out;
  auto expectZero = [&](GLenum pname, const char* what) {
    const GLint value = getInt(pname);
    if (value != 0) out.push_back(std::string(what) + " " + std::to_string(value) + " left bound");
  };

  expectZero(GL_CURRENT_PROGRAM, "program");
  expectZero(GL_VERTEX_ARRAY_BINDING, "vertex array");
  expectZero(GL_ARRAY_BUFFER_BINDING, "array buffer");
  // This binding is part of the bound vertex array, so the value belongs to whichever array the
  // previous check has just looked at.
  expectZero(GL_ELEMENT_ARRAY_BUFFER_BINDING, "element array buffer");
  expectZero(GL_UNIFORM_BUFFER_BINDING, "uniform buffer");
  expectZero(GL_PIXEL_PACK_BUFFER_BINDING, "pixel pack buffer");
  expectZero(GL_PIXEL_UNPACK_BUFFER_BINDING, "pixel unpack buffer");

  // Read before the loop below, which changes the active unit to inspect each one and needs this
  // value to put it back.
  const GLint activeUnit = getInt(GL_ACTIVE_TEXTURE);
  if (activeUnit != GL_TEXTURE0)
    out.push_back("active texture unit is GL_TEXTURE0+" + std::to_string(activeUnit - GL_TEXTURE0));
  const GLint units = getInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  for (GLint unit = 0; unit < units; ++unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
    const GLint texture = getInt(GL_TEXTURE_BINDING_2D);
    if (texture != 0)
      out.push_back("texture " + std::to_string(texture) + " left bound on unit " +
                    std::to_string(unit));
  }
  glActiveTexture(static_cast<GLenum>(activeUnit));

  const struct { GLenum cap; const char* name; } caps[] = {
      {GL_BLEND, "GL_BLEND"},
      {GL_DEPTH_TEST, "GL_DEPTH_TEST"},
      {GL_SCISSOR_TEST, "GL_SCISSOR_TEST"},
      {GL_CULL_FACE, "GL_CULL_FACE"},
  };
  for (const auto& c : caps)
    if (glIsEnabled(c.cap)) out.push_back(std::string(c.name) + " left enabled");

  const HostBinding now = captureHostBinding();
  if (now.drawFramebuffer != expected.drawFramebuffer)
    out.push_back("draw frame buffer is " + std::to_string(now.drawFramebuffer) +
                  ", the host's is " + std::to_string(expected.drawFramebuffer));
  if (now.readFramebuffer != expected.readFramebuffer)
    out.push_back("read frame buffer is " + std::to_string(now.readFramebuffer) +
                  ", the host's is " + std::to_string(expected.readFramebuffer));
  bool sameViewport = true;
  for (int i = 0; i < 4; ++i) sameViewport = sameViewport && now.viewport[i] == expected.viewport[i];
  if (!sameViewport) {
    auto text = [](const int* v) {
      return "(" + std::to_string(v[0]) + ", " + std::to_string(v[1]) + ", " +
             std::to_string(v[2]) + ", " + std::to_string(v[3]) + ")";
    };
    out.push_back("viewport is " + text(now.viewport) + ", the host's is " + text(expected.viewport));
  }

  // Drain the error flags (a context may hold several); bounded in case of a lost context.
  for (int i = 0; i < 16; ++i) {
    // Runs last, so an error raised by the queries above is reported as well. At most 16 messages
    // are added.
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR) break;
    out.push_back(kGlErrorPrefix + hex(error) + " left pending");
  }
  return out;
}

bool isGlErrorViolation(const std::string& violation) {
  // sizeof counts the closing null, so the 1 is taken off and nine characters are compared. A
  // shorter or empty string simply fails to match.
  return violation.compare(0, sizeof kGlErrorPrefix - 1, kGlErrorPrefix) == 0;
}

int GlObjectCounts::total() const {
  return textures + framebuffers + renderbuffers + programs + shaders + buffers + vertexArrays +
         queries + samplers;
}

std::string GlObjectCounts::toString() const {
  return "textures " + std::to_string(textures) + ", framebuffers " + std::to_string(framebuffers) +
         ", renderbuffers " + std::to_string(renderbuffers) + ", programs " +
         std::to_string(programs) + ", shaders " + std::to_string(shaders) + ", buffers " +
         std::to_string(buffers) + ", vertex arrays " + std::to_string(vertexArrays) +
         ", queries " + std::to_string(queries) + ", samplers " + std::to_string(samplers);
}

bool GlObjectCounts::operator==(const GlObjectCounts& o) const {
  return textures == o.textures && framebuffers == o.framebuffers &&
         renderbuffers == o.renderbuffers && programs == o.programs && shaders == o.shaders &&
         buffers == o.buffers && vertexArrays == o.vertexArrays && queries == o.queries &&
         samplers == o.samplers;
}

namespace {

// One past the highest name a namespace has handed out: a fresh one. Drivers
// need not hand a deleted name out again (Mesa does not), so a long session's
// live objects can sit far above any fixed bound.
template <typename Gen, typename Del>
unsigned nameLimit(unsigned floor, Gen gen, Del del) {
  // Makes one name and frees it at once, just to see how far the driver has counted. With a floor
  // of 16384, a fresh name of 40 gives 16384 and one of 20001 gives 20001.
  GLuint fresh = 0;
  gen(&fresh);
  del(&fresh);
  return std::max<unsigned>(floor, fresh);
}

template <typename Is>
int countLive(unsigned limit, Is is) {
  int live = 0;
  // Starts at 1 because 0 never names an object. The limit itself is included. A generated name
  // that was never bound does not count for kinds such as textures and buffers, since glIs*
  // reports it as no object yet.
  for (GLuint name = 1; name <= limit; ++name) live += is(name) ? 1 : 0;
  return live;
}

}  // namespace

// Finds a limit for each namespace first, then scans. The nine scans make at least 147456 glIs*
// calls at the default floor of 16384, so this is no check for a tight loop.
GlObjectCounts countGlObjects(unsigned maxName) {
  const unsigned textures = nameLimit(
      maxName, [](GLuint* n) { glGenTextures(1, n); }, [](GLuint* n) { glDeleteTextures(1, n); });
  const unsigned framebuffers = nameLimit(
      maxName, [](GLuint* n) { glGenFramebuffers(1, n); },
      [](GLuint* n) { glDeleteFramebuffers(1, n); });
  const unsigned renderbuffers = nameLimit(
      maxName, [](GLuint* n) { glGenRenderbuffers(1, n); },
      [](GLuint* n) { glDeleteRenderbuffers(1, n); });
  // Programs and shaders share one namespace.
  const unsigned programs = nameLimit(
      maxName, [](GLuint* n) { *n = glCreateShader(GL_VERTEX_SHADER); },
      [](GLuint* n) { glDeleteShader(*n); });
  const unsigned buffers = nameLimit(
      maxName, [](GLuint* n) { glGenBuffers(1, n); }, [](GLuint* n) { glDeleteBuffers(1, n); });
  const unsigned vertexArrays = nameLimit(
      maxName, [](GLuint* n) { glGenVertexArrays(1, n); },
      [](GLuint* n) { glDeleteVertexArrays(1, n); });
  const unsigned queries = nameLimit(
      maxName, [](GLuint* n) { glGenQueries(1, n); }, [](GLuint* n) { glDeleteQueries(1, n); });
  const unsigned samplers = nameLimit(
      maxName, [](GLuint* n) { glGenSamplers(1, n); }, [](GLuint* n) { glDeleteSamplers(1, n); });

  GlObjectCounts c;
  c.textures = countLive(textures, [](GLuint n) { return glIsTexture(n); });
  c.framebuffers = countLive(framebuffers, [](GLuint n) { return glIsFramebuffer(n); });
  c.renderbuffers = countLive(renderbuffers, [](GLuint n) { return glIsRenderbuffer(n); });
  c.programs = countLive(programs, [](GLuint n) { return glIsProgram(n); });
  // Uses the limit found for programs, as the shared namespace makes it valid for shaders too.
  c.shaders = countLive(programs, [](GLuint n) { return glIsShader(n); });
  c.buffers = countLive(buffers, [](GLuint n) { return glIsBuffer(n); });
  c.vertexArrays = countLive(vertexArrays, [](GLuint n) { return glIsVertexArray(n); });
  c.queries = countLive(queries, [](GLuint n) { return glIsQuery(n); });
  c.samplers = countLive(samplers, [](GLuint n) { return glIsSampler(n); });
  return c;
}

}  // namespace ffhost
