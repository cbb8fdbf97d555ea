#pragma once
// Command-line values the render tool and the live window share: sizes,
// numbers checked with messages a person reads, and where the default
// plug-in is.
#include <CLI/CLI.hpp>

#include <string>

namespace zvr {

// The largest side GL textures reliably take (llvmpipe's limit).
constexpr int kMaxSide = 16384;

// "WxH" into *w, *h; throws UsageError naming `option`.
void parseSize(const std::string& option, const std::string& text, const char* example, int* w,
               int* h);

// CLI11's own range checks print the limits of double; these say the range as
// a person would.
CLI::Validator wholeNumberFrom(long lowest);
CLI::Validator numberAboveZero();

bool fileExists(const std::string& path);

// A plug-in `fileName` beside the running executable (a copied or installed
// tool), else `builtPath` where the build put it when that exists; else the
// path beside the executable, for the error to name.
std::string pluginBesideExecutable(const std::string& fileName, const std::string& builtPath);

}  // namespace zvr
