// Plug-in loading on Windows: LoadLibraryW on the UTF-16 form of the path, or
// LoadLibraryA with the bytes as given when they are not UTF-8.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <climits>

#include "native.h"

namespace ffhost::native {
namespace {

std::wstring utf8ToWide(const std::string& text) {
  // The Windows call takes its length as an int, so longer text is turned away before the cast can
  // overflow. An empty result tells openLibrary to use the byte form of the path.
  if (text.empty() || text.size() > static_cast<size_t>(INT_MAX)) return {};
  const int length = static_cast<int>(text.size());
  // With no output buffer the call only returns the number of UTF-16 units needed. Invalid UTF-8
  // makes it return 0 rather than substitute characters.
  const int wide =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, nullptr, 0);
  if (wide <= 0) return {};
  std::wstring out(static_cast<size_t>(wide), L'\0');
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), length, &out[0], wide) !=
      wide)
    return {};
  return out;
}

std::string systemMessage(DWORD code) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, hence the cast of &text; LocalFree must release it. IGNORE_INSERTS leaves
  // placeholders such as %1 alone, as there are no arguments to fill them.
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = n && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  // System messages end in a line break, which would split the closing bracket from the text.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == ' '))
    message.pop_back();
  return "error " + std::to_string(code) + (message.empty() ? "" : " (" + message + ")");
}

}  // namespace

void* openLibrary(const std::string& path, std::string* error) {
  const std::wstring wide = utf8ToWide(path);
  HMODULE library = wide.empty() ? LoadLibraryA(path.c_str()) : LoadLibraryW(wide.c_str());
  if (!library && error) *error = "cannot load " + path + ": " + systemMessage(GetLastError());
  return reinterpret_cast<void*>(library);
}

void* findSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace ffhost::native
