#pragma once
// The few operating-system services the host needs beyond GL itself: loading a
// plug-in library and asking whether a GL context is current. Each platform has
// its own implementation file; nothing else in the host includes a system header.
#include <string>

namespace ffhost::native {

// Loads the library at `path` (UTF-8). Null on failure, with the system's
// reason in *error.
void* openLibrary(const std::string& path, std::string* error);
// Address of an exported symbol, null when there is none.
void* findSymbol(void* library, const char* name);
void closeLibrary(void* library);

// True while this thread has a GL context current (any context, not only the
// host's own).
bool glContextCurrent();

}  // namespace ffhost::native
