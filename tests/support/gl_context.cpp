/*
 * Creates one windowless OpenGL 4.1 core context through EGL for the whole process and remembers
 * the outcome, good or bad. makeContext goes through steps that build on one another and returns
 * at the first failure with a reason text. ensureGlContext keeps that result, binds the context
 * for its caller and passes the reason on.
 */
#include "tests/support/gl_context.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glew.h>

namespace zvtest {
namespace {

struct Context {
  bool ok = false;
  const char* reason = "not created";
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext context = EGL_NO_CONTEXT;
};

Context makeContext() {
  Context c;
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) { c.reason = "eglGetPlatformDisplayEXT missing"; return c; }
  c.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (c.display == EGL_NO_DISPLAY || !eglInitialize(c.display, nullptr, nullptr)) {
    c.reason = "no surfaceless EGL display"; return c;
  }
  if (!eglBindAPI(EGL_OPENGL_API)) { c.reason = "eglBindAPI(OpenGL) failed"; return c; }
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 1,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_NONE};
  c.context = eglCreateContext(c.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (c.context == EGL_NO_CONTEXT) { c.reason = "4.1 core context refused"; return c; }
  if (!eglMakeCurrent(c.display, EGL_NO_SURFACE, EGL_NO_SURFACE, c.context)) {
    c.reason = "eglMakeCurrent failed"; return c;
  }
  // GLEW looks up the GL functions of the current context, so this has to follow eglMakeCurrent.
  const GLenum glew = glewInit();
  // GLEW built for GLX reports "no GLX display" under EGL after loading everything.
  if ((glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) || !GLEW_VERSION_4_1) {
    c.reason = "GLEW could not load GL 4.1"; return c;
  }
  c.ok = true;
  c.reason = "";
  return c;
}

}  // namespace

bool ensureGlContext(const char** reason) {
  // Runs makeContext once, on the first call; a failure is kept too, so later calls report the
  // same reason without another try.
  static Context context = makeContext();
  // A context is current per thread, so each call binds it again.
  if (context.ok) eglMakeCurrent(context.display, EGL_NO_SURFACE, EGL_NO_SURFACE, context.context);
  if (reason) *reason = context.reason;
  return context.ok;
}

}  // namespace zvtest
