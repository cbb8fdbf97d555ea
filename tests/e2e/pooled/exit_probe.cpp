// A host that quits as the pooled host does: its instances alive (some
// reused at another size), no GL context current, then exit(0). The process
// must end cleanly, and nothing may call GL once the context is let go: the
// plug-in's static destructors run with no context, which some drivers do
// not survive.
//
// GL calls after that point are caught without a driver's help: the GL 1.x
// entry points are defined here (the executable exports them, so every
// library's calls bind to them first) and forward to the real ones; the
// later entry points are GLEW's function pointers, which the plug-in shares
// with this process and which are swapped for traps at the end.
//
//   zv_pooled_exit_probe PLUGIN
// Exit status 0: a clean end; 3: GL was called after the context went (the
// calls on stderr); 1: the run before the exit failed (why on stderr).
#include <GL/glew.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ffhost/ffhost.h"

namespace {

std::atomic<bool> gArmed{false};
std::atomic<int> gCalls{0};
std::atomic<const char*> gFirst{nullptr};

void record(const char* name) {
  if (!gArmed) return;
  if (gCalls++ == 0) gFirst = name;
}

// Runs after every static destructor registered after it: it is registered
// before the plug-in is loaded.
void reportAtExit() {
  if (gCalls == 0) return;
  std::fprintf(stderr, "GL called %d time(s) after the context was let go, first %s\n",
               gCalls.load(), gFirst.load());
  std::fflush(stderr);
  std::_Exit(3);
}

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// The GL 1.x calls a destructor or a clean-up would make.
#define ZV_FORWARD(ret, name, params, args)                         \
  extern "C" __attribute__((visibility("default"))) ret GLAPIENTRY name params { \
    record(#name);                                                  \
    static const auto next = real<ret(GLAPIENTRY*) params>(#name);  \
    return next args;                                               \
  }
ZV_FORWARD(void, glDeleteTextures, (GLsizei n, const GLuint* names), (n, names))
ZV_FORWARD(void, glBindTexture, (GLenum target, GLuint name), (target, name))
ZV_FORWARD(GLenum, glGetError, (void), ())
ZV_FORWARD(void, glFinish, (void), ())
ZV_FORWARD(void, glFlush, (void), ())
ZV_FORWARD(void, glGetIntegerv, (GLenum name, GLint* value), (name, value))
ZV_FORWARD(const GLubyte*, glGetString, (GLenum name), (name))
ZV_FORWARD(void, glEnable, (GLenum cap), (cap))
ZV_FORWARD(void, glDisable, (GLenum cap), (cap))
ZV_FORWARD(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h))
ZV_FORWARD(void, glTexImage2D,
           (GLenum t, GLint l, GLint f, GLsizei w, GLsizei h, GLint b, GLenum e, GLenum y,
            const void* p),
           (t, l, f, w, h, b, e, y, p))
#undef ZV_FORWARD

namespace {

// Traps for GLEW's pointers: record, do nothing.
void GLAPIENTRY trapDeleteNames(GLsizei, const GLuint*) { record("glDelete* (GLEW)"); }
void GLAPIENTRY trapDeleteName(GLuint) { record("glDeleteProgram/Shader (GLEW)"); }
void GLAPIENTRY trapBind(GLenum, GLuint) { record("glBind* (GLEW)"); }
void GLAPIENTRY trapUseProgram(GLuint) { record("glUseProgram/BindVertexArray (GLEW)"); }
void GLAPIENTRY trapDeleteSync(GLsync) { record("glDeleteSync (GLEW)"); }

void armTraps() {
  __glewDeleteFramebuffers = trapDeleteNames;
  __glewDeleteRenderbuffers = trapDeleteNames;
  __glewDeleteBuffers = trapDeleteNames;
  __glewDeleteVertexArrays = trapDeleteNames;
  __glewDeleteQueries = trapDeleteNames;
  __glewDeleteSamplers = trapDeleteNames;
  __glewDeleteProgram = trapDeleteName;
  __glewDeleteShader = trapDeleteName;
  __glewBindFramebuffer = trapBind;
  __glewBindBuffer = trapBind;
  __glewBindRenderbuffer = trapBind;
  __glewUseProgram = trapUseProgram;
  __glewBindVertexArray = trapUseProgram;
  __glewDeleteSync = trapDeleteSync;
  gArmed = true;
}

int fail(const std::string& why) {
  std::fprintf(stderr, "zv_pooled_exit_probe: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return fail("usage: zv_pooled_exit_probe PLUGIN");
  std::atexit(reportAtExit);
  std::string error;
  // Never destroyed: a host that quits with exit(0) leaves all of it.
  ffhost::GlContext* context = ffhost::GlContext::create(&error).release();
  if (!context) return fail("no GL context: " + error);
  ffhost::Plugin* plugin = ffhost::Plugin::load(argv[1], &error).release();
  if (!plugin) return fail("cannot load " + std::string(argv[1]) + ": " + error);
  auto* host = new ffhost::ProfiledHost(*plugin, ffhost::HostProfile::pooled());

  const ffhost::Image picture =
      ffhost::premultiplied(ffhost::makeTestPicture(160, 90, ffhost::TestPattern::Detailed));
  const ffhost::InputTexture input = host->upload(picture);
  const int sizes[][2] = {{160, 90}, {96, 54}, {64, 36}};
  ffhost::Instance* live[3] = {};
  for (int i = 0; i < 3; ++i) {
    live[i] = host->acquire(sizes[i][0], sizes[i][1], &error);
    if (!live[i]) return fail("instance " + std::to_string(i) + ": " + error);
  }
  // One goes back to the pool and comes out again at another size.
  host->release(live[1]);
  if (host->acquire(128, 72, &error) != live[1]) return fail("the pool did not reuse: " + error);
  const int used[][2] = {{160, 90}, {128, 72}, {64, 36}};
  for (int i = 0; i < 3; ++i) {
    const ffhost::Framebuffer target = ffhost::Framebuffer::create(used[i][0], used[i][1]);
    for (int frame = 0; frame < 3; ++frame) {
      std::string call;
      if (host->process(live[i], &input.record(), target, 0.0, &call) != ffhost::ffgl::kSuccess)
        return fail("instance " + std::to_string(i) + " frame " + std::to_string(frame) + ": " +
                    call + " failed");
    }
    glFinish();
  }
  host->abandon();
  if (!context->releaseCurrent()) return fail("the context would not go");
  armTraps();
  std::exit(0);
}
