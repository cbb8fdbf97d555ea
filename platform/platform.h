#pragma once
// The one layer that talks to the operating system. Windows and POSIX each have
// their own implementation file; no other file includes a system header for
// these services.
#include <cstdio>
#include <string>

namespace zv::platform {

// ---- environment ----
// Value of an environment variable, or nullptr when it is not defined.
const char* getEnv(const char* name);
bool envDefined(const char* name);

// ---- clocks ----
// Seconds of a monotonic clock (steady clock nanoseconds / 1e9).
double monotonicSeconds();
// Nanoseconds of the monotonic clock, for the instance time source.
long long monotonicNanoseconds();

// Local date and time "%Y-%m-%d %H:%M:%S" of the current wall clock.
std::string localTimeStamp();

// ---- GL context ----
// Handle of the GL rendering context current on this thread, or nullptr.
// POSIX: the EGL context, else the GLX one. Windows: the WGL context.
void* currentGlContext();

// ---- file system ----
// Folder separator used when building paths ("\\" on Windows, "/" elsewhere).
extern const char kPathSeparator;

// Paths are held as narrow strings (UTF-8, or ANSI bytes on Windows) and turned
// into the system's native form only at the file-system call.
#ifdef _WIN32
using NativePath = std::wstring;
#else
using NativePath = std::string;
#endif
// Windows: strict UTF-8 first, the ANSI code page when that fails.
// POSIX: the bytes pass through unchanged.
NativePath toWidePath(const std::string& narrow);

// True when something (file or folder) exists at the path.
bool pathExists(const std::string& narrow);
// Opens a file for appending without newline translation; nullptr on failure.
std::FILE* openForAppend(const std::string& narrow);

// The user's Documents folder as UTF-8, or empty when it cannot be found.
// Windows: SHGetFolderPathW(CSIDL_PERSONAL), looked up in shell32 at run time.
// Linux: $XDG_DOCUMENTS_DIR, else $HOME/Documents. macOS: $HOME/Documents.
std::string documentsFolder();

// The POSIX rule behind documentsFolder(), from the two variables' values
// (null when undefined). macOS has no XDG folders: only HOME counts there.
std::string posixDocumentsFolder(const char* xdgDocumentsDir, const char* home, bool macos);

}  // namespace zv::platform
