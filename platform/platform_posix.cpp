// POSIX implementation of the platform layer (Linux build; macOS where noted).
#include "platform/platform.h"

#ifdef __APPLE__
#include <OpenGL/OpenGL.h>
#else
#include <EGL/egl.h>
#endif
#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>

namespace zv::platform {

const char kPathSeparator = '/';

std::string localTimeStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  char buf[32] = {0};
  if (localtime_r(&now, &local) != nullptr) {
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
  }
  return buf;
}

void* currentGlContext() {
#ifdef __APPLE__
  // macOS hosts make their contexts current through CGL.
  return CGLGetCurrentContext();
#else
  EGLContext egl = eglGetCurrentContext();
  if (egl != EGL_NO_CONTEXT) return egl;
  // GLX hosts: look the call up at run time so the library needs no libGLX link.
  using GetCurrentContextFn = void* (*)();
  static GetCurrentContextFn glxGetCurrentContext =
      reinterpret_cast<GetCurrentContextFn>(dlsym(RTLD_DEFAULT, "glXGetCurrentContext"));
  return glxGetCurrentContext ? glxGetCurrentContext() : nullptr;
#endif
}

NativePath toWidePath(const std::string& narrow) { return narrow; }

bool pathExists(const std::string& narrow) {
  if (narrow.empty()) return false;
  struct stat st {};
  return ::stat(toWidePath(narrow).c_str(), &st) == 0;
}

std::FILE* openForAppend(const std::string& narrow) {
  if (narrow.empty()) return nullptr;
  return std::fopen(toWidePath(narrow).c_str(), "ab");
}

std::string documentsFolder() {
#ifdef __APPLE__
  constexpr bool kMacos = true;
#else
  constexpr bool kMacos = false;
#endif
  return posixDocumentsFolder(getEnv("XDG_DOCUMENTS_DIR"), getEnv("HOME"), kMacos);
}

}  // namespace zv::platform
