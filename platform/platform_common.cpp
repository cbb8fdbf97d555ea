// The parts of the platform layer that standard C++ serves the same on every system.
#include <chrono>
#include <cstdlib>

#include "platform/platform.h"

namespace zv::platform {

const char* getEnv(const char* name) { return name ? std::getenv(name) : nullptr; }

bool envDefined(const char* name) { return getEnv(name) != nullptr; }

long long monotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string posixDocumentsFolder(const char* xdgDocumentsDir, const char* home, bool macos) {
  if (!macos && xdgDocumentsDir && *xdgDocumentsDir) return xdgDocumentsDir;
  if (home && *home) return std::string(home) + "/Documents";
  return {};
}

double monotonicSeconds() { return static_cast<double>(monotonicNanoseconds()) / 1e9; }

}  // namespace zv::platform
