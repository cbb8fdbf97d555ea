/*
 * Checks values typed on the command line and finds the default plug-in's file. Sizes are parsed
 * here and throw on a bad value, while the number checks are CLI11 validators, which return the
 * complaint as text and an empty string for a good value.
 */
#include "command_line.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "render_error.h"

namespace zvr {

// Splits at the first lower-case 'x'. *w and *h are written only after both sides pass, so a throw
// leaves them as they were.
void parseSize(const std::string& option, const std::string& text, const char* example, int* w,
               int* h) {
  const std::string where = option + " " + text;
  const size_t x = text.find('x');
  const auto digits = [](const std::string& t) {
    return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
  };
  if (x == std::string::npos || !digits(text.substr(0, x)) || !digits(text.substr(x + 1)))
    throw UsageError(option + " wants WxH (e.g. " + example + ")", where);
  // Digits only, so an overflow can only mean too large.
  const auto side = [](const std::string& t) {
    // Overflow gives the largest unsigned long long, which the next line turns into kMaxSide + 1,
    // or 16385: it fits a long and still fails the limit below.
    const unsigned long long v = std::strtoull(t.c_str(), nullptr, 10);
    return v > kMaxSide ? kMaxSide + 1L : static_cast<long>(v);
  };
  const long lw = side(text.substr(0, x)), lh = side(text.substr(x + 1));
  if (lw < 1 || lh < 1)
    throw UsageError(option + " wants a width and height of at least 1", where);
  if (lw > kMaxSide || lh > kMaxSide)
    throw UsageError(option + " is limited to " + std::to_string(kMaxSide) + " pixels on a side",
                     where);
  *w = static_cast<int>(lw);
  *h = static_cast<int>(lh);
}

CLI::Validator wholeNumberFrom(long lowest) {
  return CLI::Validator(
      [lowest](std::string& text) -> std::string {
        errno = 0;
        char* end = nullptr;
        const long v = std::strtol(text.c_str(), &end, 10);
        // strtol must use up the whole text: "12a" stops at 'a' and "" reads nothing, so both are
        // refused. Leading blanks and a sign are accepted.
        if (end == text.c_str() || *end != '\0' || errno == ERANGE || v < lowest)
          return "wants a whole number, at least " + std::to_string(lowest) + " (not \"" + text +
                 "\")";
        // Keeps accepted values within int, even where long is wider.
        if (v > INT_MAX)
          return "wants a whole number, at most " + std::to_string(INT_MAX) + " (not \"" + text +
                 "\")";
        return {};
      },
      "");
}

CLI::Validator numberAboveZero() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        errno = 0;
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // strtod also reads "inf" and "nan", which isfinite turns away; ERANGE catches numbers too
        // large for a double.
        if (end == text.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(v) || v <= 0.0)
          return "wants a number above 0 (not \"" + text + "\")";
        return {};
      },
      "");
}

// True for anything stat can reach, directories included.
bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string pluginBesideExecutable(const std::string& fileName, const std::string& builtPath) {
  std::string beside;
  char exe[PATH_MAX];
  // readlink adds no terminating zero, so one byte is held back for it.
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    std::string dir = exe;
    dir = dir.substr(0, dir.find_last_of('/'));
    beside = dir + "/" + fileName;
    if (fileExists(beside)) return beside;
  }
  if (!builtPath.empty() && fileExists(builtPath)) return builtPath;
  // Empty when the executable's own path could not be read.
  return beside;
}

}  // namespace zvr
