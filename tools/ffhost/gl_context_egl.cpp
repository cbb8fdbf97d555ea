// The host's GL context on Linux: EGL on Mesa's surfaceless platform.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/glew.h>
#include <dlfcn.h>

#include "gl_context.h"
#include "native.h"

namespace ffhost {
namespace {

bool fail(std::string* error, const char* reason) {
  if (error) *error = reason;
  return false;
}

// GLEW built for GLX answers "no GLX display" under EGL after it loaded every
// entry point; the version flag tells whether it really got 4.1.
bool loadGl(std::string* error) {
  const GLenum result = glewInit();
  if (result != GLEW_OK && result != GLEW_ERROR_NO_GLX_DISPLAY)
    return fail(error, "glewInit failed");
  if (!GLEW_VERSION_4_1) return fail(error, "GLEW did not load OpenGL 4.1");
  return true;
}

}  // namespace

std::unique_ptr<GlContext> GlContext::create(std::string* error) {
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    fail(error, "eglGetPlatformDisplayEXT is missing");
    return nullptr;
  }
  EGLDisplay display =
      getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
    fail(error, "no surfaceless EGL display");
    return nullptr;
  }
  std::unique_ptr<GlContext> self(new GlContext);
  self->display_ = display;
  if (!eglBindAPI(EGL_OPENGL_API)) {
    fail(error, "eglBindAPI(EGL_OPENGL_API) failed");
    return nullptr;
  }
  const EGLint attribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4,
                            EGL_CONTEXT_MINOR_VERSION, 1,
                            EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                            EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attribs);
  if (context == EGL_NO_CONTEXT) {
    fail(error, "the OpenGL 4.1 core context was refused");
    return nullptr;
  }
  self->context_ = context;
  if (!self->makeCurrent()) {
    fail(error, "eglMakeCurrent failed");
    return nullptr;
  }
  if (!loadGl(error)) return nullptr;
  return self;
}

GlContext::~GlContext() {
  if (!display_) return;
  if (context_) {
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
  }
  // The display is shared by every context of the process; leave it initialised
  // so a later context (a second host in the same process) can still use it.
}

bool GlContext::makeCurrent() const {
  return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
}

bool GlContext::releaseCurrent() const {
  return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
}

namespace native {

bool glContextCurrent() {
  if (eglGetCurrentContext() != EGL_NO_CONTEXT) return true;
  // A windowed host's context comes from GLX. Asked only where GLX is loaded,
  // so the headless host does not need it.
  using GetCurrentContext = void* (*)();
  static const auto glxCurrent =
      reinterpret_cast<GetCurrentContext>(dlsym(RTLD_DEFAULT, "glXGetCurrentContext"));
  return glxCurrent && glxCurrent();
}

}  // namespace native
}  // namespace ffhost
