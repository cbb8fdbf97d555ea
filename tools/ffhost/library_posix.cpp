// Plug-in loading on POSIX systems: dlopen.
#include <dlfcn.h>

#include "native.h"

namespace ffhost::native {

void* openLibrary(const std::string& path, std::string* error) {
  // RTLD_NOW resolves the library's undefined functions here, so a missing dependency fails the
  // load with a reason instead of breaking a later call. RTLD_LOCAL hides its symbols from
  // libraries loaded afterwards.
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library && error) {
    const char* reason = dlerror();
    *error = reason ? reason : "dlopen failed for " + path;
  }
  return library;
}

void* findSymbol(void* library, const char* name) { return dlsym(library, name); }

void closeLibrary(void* library) { dlclose(library); }

}  // namespace ffhost::native
