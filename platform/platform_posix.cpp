// POSIX implementation of the platform layer (Linux build).
#include "platform/platform.h"

#include <EGL/egl.h>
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
  EGLContext egl = eglGetCurrentContext();
  if (egl != EGL_NO_CONTEXT) return egl;
  // GLX hosts: look the call up at run time so the library needs no libGLX link.
  using GetCurrentContextFn = void* (*)();
  static GetCurrentContextFn glxGetCurrentContext =
      reinterpret_cast<GetCurrentContextFn>(dlsym(RTLD_DEFAULT, "glXGetCurrentContext"));
  return glxGetCurrentContext ? glxGetCurrentContext() : nullptr;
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
  if (const char* xdg = getEnv("XDG_DOCUMENTS_DIR"); xdg && *xdg) return xdg;
  if (const char* home = getEnv("HOME"); home && *home) return std::string(home) + "/Documents";
  return {};
}

}  // namespace zv::platform
