// The host's GL context on Windows: a hidden window with a pixel format, a
// legacy WGL context to reach wglCreateContextAttribsARB, then the 4.1 core
// context a host hands its plug-ins.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <GL/glew.h>
#include <GL/wglew.h>

#include "gl_context.h"
#include "native.h"

namespace ffhost {
namespace {

constexpr wchar_t kWindowClass[] = L"ffhost_gl_window";

// Returns false so that a caller can report and leave in one statement; a null error pointer just
// drops the reason.
bool fail(std::string* error, const char* reason) {
  if (error) *error = reason;
  return false;
}

// Registration runs once per process through the static, and its result is kept, so a failure is
// also repeated to later callers. A class that already exists under this name counts as success.
bool registerWindowClass() {
  static const bool registered = [] {
    WNDCLASSW wc{};
    wc.style = CS_OWNDC;  // the device context must outlive GetDC/ReleaseDC pairs
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kWindowClass;
    return RegisterClassW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  }();
  return registered;
}

bool choosePixelFormat(HDC dc) {
  PIXELFORMATDESCRIPTOR pfd{};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  pfd.cAlphaBits = 8;
  pfd.iLayerType = PFD_MAIN_PLANE;
  // ChoosePixelFormat returns the nearest match, or 0 when it has none, so the descriptor is a
  // request and not a guarantee.
  const int format = ChoosePixelFormat(dc, &pfd);
  return format != 0 && SetPixelFormat(dc, format, &pfd);
}

// A real Windows host's context has GLEW answer GLEW_OK; anything else, or a
// version below 4.1, is a failure here.
bool loadGl(std::string* error) {
  // GLEW resolves its entry points through the current context, so create() calls this only after
  // makeCurrent() has succeeded.
  if (glewInit() != GLEW_OK) return fail(error, "glewInit failed");
  if (!GLEW_VERSION_4_1) return fail(error, "GLEW did not load OpenGL 4.1");
  return true;
}

}  // namespace

std::unique_ptr<GlContext> GlContext::create(std::string* error) {
  if (!registerWindowClass()) {
    fail(error, "cannot register the window class");
    return nullptr;
  }
  // Never shown: the host renders only into its own frame buffer objects.
  HWND window = CreateWindowExW(0, kWindowClass, L"ffhost", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    fail(error, "cannot create the hidden window");
    return nullptr;
  }
  // From here on self owns what has been made so far. Each handle is stored as soon as it exists,
  // so any early return lets the destructor release exactly those parts.
  std::unique_ptr<GlContext> self(new GlContext);
  self->window_ = window;
  HDC dc = GetDC(window);
  if (!dc) {
    fail(error, "the hidden window has no device context");
    return nullptr;
  }
  self->display_ = dc;
  if (!choosePixelFormat(dc)) {
    fail(error, "no RGBA pixel format with OpenGL support");
    return nullptr;
  }

  // wglGetProcAddress answers only while a context is current, so this temporary context has to be
  // current before the lookup below. It is not stored in self and must be deleted here on every
  // path.
  HGLRC legacy = wglCreateContext(dc);
  if (!legacy || !wglMakeCurrent(dc, legacy)) {
    if (legacy) wglDeleteContext(legacy);
    fail(error, "cannot create a legacy WGL context");
    return nullptr;
  }
  const auto createContextAttribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
      reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
  HGLRC core = nullptr;
  if (createContextAttribs) {
    const int attribs[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 4,
                           WGL_CONTEXT_MINOR_VERSION_ARB, 1,
                           WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                           0};
    // The null second argument means the new context shares no objects with another one.
    core = createContextAttribs(dc, nullptr, attribs);
  }
  // The legacy context goes before either result is checked, so both failure returns below leave
  // nothing of it behind.
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(legacy);
  if (!createContextAttribs) {
    fail(error, "wglCreateContextAttribsARB is missing");
    return nullptr;
  }
  if (!core) {
    fail(error, "the OpenGL 4.1 core context was refused");
    return nullptr;
  }
  self->context_ = core;
  if (!self->makeCurrent()) {
    fail(error, "wglMakeCurrent failed");
    return nullptr;
  }
  if (!loadGl(error)) return nullptr;
  return self;
}

// Also runs on a half-built object when create() fails, hence the test on each handle. The order
// matters: the context goes first, then the device context it draws through, then the window that
// owns that device context.
GlContext::~GlContext() {
  HWND window = static_cast<HWND>(window_);
  HDC dc = static_cast<HDC>(display_);
  if (context_) {
    // Only this context is detached; a different one that is current on the thread stays current.
    if (wglGetCurrentContext() == static_cast<HGLRC>(context_)) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(static_cast<HGLRC>(context_));
  }
  if (dc) ReleaseDC(window, dc);
  if (window) DestroyWindow(window);
}

bool GlContext::makeCurrent() const {
  return wglMakeCurrent(static_cast<HDC>(display_), static_cast<HGLRC>(context_)) != FALSE;
}

// Detaches whichever context is current on the calling thread, even if it is not this object's.
bool GlContext::releaseCurrent() const { return wglMakeCurrent(nullptr, nullptr) != FALSE; }

namespace native {

// Answers for the calling thread only, and for any WGL context, not just one made by GlContext.
bool glContextCurrent() { return wglGetCurrentContext() != nullptr; }

}  // namespace native
}  // namespace ffhost
