// Windows implementation of the platform layer (the shipped DLL).
#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <utility>

namespace zv::platform {

const char kPathSeparator = '\\';

std::string localTimeStamp() {
  char buf[32] = {0};
  __time64_t now = _time64(nullptr);
  // The C runtime's buffer is per thread; every caller runs on the render thread.
  if (const struct tm* local = _localtime64(&now)) {
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", local);
  }
  return buf;
}

void* currentGlContext() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

namespace {

// Converts with one code page; empty when the bytes are not valid for it.
std::wstring convert(const std::string& narrow, UINT codePage, DWORD flags) {
  const int length = static_cast<int>(narrow.size());
  const int wide = MultiByteToWideChar(codePage, flags, narrow.data(), length, nullptr, 0);
  if (wide <= 0) return {};
  std::wstring out(static_cast<std::size_t>(wide), L'\0');
  if (MultiByteToWideChar(codePage, flags, narrow.data(), length, &out[0], wide) != wide) {
    return {};
  }
  return out;
}

}  // namespace

NativePath toWidePath(const std::string& narrow) {
  if (narrow.empty() || narrow.size() > static_cast<std::size_t>(INT_MAX)) return {};
  // Paths built from the shell's answer are UTF-8; environment values arrive in
  // the ANSI code page, which is rarely valid UTF-8 once it leaves ASCII.
  std::wstring wide = convert(narrow, CP_UTF8, MB_ERR_INVALID_CHARS);
  if (wide.empty()) wide = convert(narrow, CP_ACP, 0);
  return wide;
}

bool pathExists(const std::string& narrow) {
  const std::wstring wide = toWidePath(narrow);
  if (wide.empty()) return false;
  struct _stat64 st {};
  return _wstat64(wide.c_str(), &st) == 0;
}

std::FILE* openForAppend(const std::string& narrow) {
  const std::wstring wide = toWidePath(narrow);
  if (wide.empty()) return nullptr;
  return _wfopen(wide.c_str(), L"ab");
}

namespace {

// SHGetFolderPathW, taken from shell32 at run time so the DLL imports nothing
// beyond the system's core libraries.
std::string lookUpDocumentsFolder() {
  using GetFolderPathW = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPWSTR);
  constexpr int kCsidlPersonal = 5;       // CSIDL_PERSONAL
  constexpr DWORD kTypeCurrent = 0;       // SHGFP_TYPE_CURRENT
  HMODULE shell = LoadLibraryA("shell32.dll");
  if (!shell) return {};
  const auto getFolderPath = reinterpret_cast<GetFolderPathW>(
      reinterpret_cast<void*>(GetProcAddress(shell, "SHGetFolderPathW")));
  std::string result;
  if (getFolderPath) {
    wchar_t path[260] = {0};  // MAX_PATH
    if (SUCCEEDED(getFolderPath(nullptr, kCsidlPersonal, nullptr, kTypeCurrent, path)) &&
        path[0] != L'\0') {
      const int bytes = WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr);
      if (bytes > 1) {
        std::string utf8(static_cast<std::size_t>(bytes), '\0');
        if (WideCharToMultiByte(CP_UTF8, 0, path, -1, &utf8[0], bytes, nullptr, nullptr) ==
            bytes) {
          utf8.resize(static_cast<std::size_t>(bytes) - 1);  // drop the terminator
          result = std::move(utf8);
        }
      }
    }
  }
  FreeLibrary(shell);
  return result;
}

}  // namespace

std::string documentsFolder() {
  static const std::string documents = lookUpDocumentsFolder();
  return documents;
}

}  // namespace zv::platform
