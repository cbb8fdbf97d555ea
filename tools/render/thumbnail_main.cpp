// zarvo-thumbnail: makes the plug-in's thumbnail from a render of the effect
// (scripts/update-thumbnail.sh runs it), or checks a thumbnail against a render.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ffhost/image.h"
#include "thumbnail_image.h"

namespace {

// Writes beside the target and then renames over it, so readers of the path see the old text or
// the new one, not a part. False means the text could not be written or the rename failed.
bool writeText(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  {
    // The inner scope closes the stream, and so flushes it, before the rename.
    std::ofstream out(temporary, std::ios::binary);
    if (!(out << text)) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace

// Exits with 0 when all went well, 1 when a check differs or its image cannot be read, and 2 when
// the render cannot be read or an output cannot be written. A later 2 replaces a 1.
int main(int argc, char** argv) {
  std::string renderPath, sourcePath, pngPath, symbol = "kVeldraThumbnail";
  std::vector<std::string> checks;
  int size = 128;
  int tolerance = 0;
  CLI::App app{"Make the plug-in's thumbnail from a render of the effect, or check one.",
               "zarvo-thumbnail"};
  app.add_option("render", renderPath, "PNG rendered by zarvo-render (straight alpha)")->required();
  app.add_option("--size", size, "thumbnail side in pixels (default 128)")
      ->check(CLI::Range(16, 512));
  app.add_option("--source", sourcePath, "write the generated C++ source here");
  app.add_option("--symbol", symbol, "name the generated source defines (default kVeldraThumbnail)");
  app.add_option("--png", pngPath, "write the thumbnail as a PNG here");
  app.add_option("--check", checks, "compare with this PNG instead; repeatable");
  app.add_option("--tolerance", tolerance, "largest per-channel difference a check accepts")
      ->check(CLI::Range(0, 255));
  // The macro returns from main itself on a bad option or after printing help.
  CLI11_PARSE(app, argc, argv);

  std::string error;
  const ffhost::Image render = ffhost::loadImage(renderPath, &error);
  if (render.empty()) {
    std::fprintf(stderr, "zarvo-thumbnail: cannot read %s: %s\n", renderPath.c_str(), error.c_str());
    return 2;
  }
  const ffhost::Image thumbnail = zvr::makeThumbnail(render, size);

  int status = 0;
  for (const std::string& path : checks) {
    const ffhost::Image other = ffhost::loadImage(path, &error);
    if (other.empty()) {
      std::fprintf(stderr, "zarvo-thumbnail: cannot read %s: %s\n", path.c_str(), error.c_str());
      status = 1;
      // One unreadable image does not end the run; the remaining checks still report.
      continue;
    }
    const ffhost::ImageDifference d = ffhost::compareImages(other, thumbnail);
    // The limit is inclusive: with a tolerance of 2, a difference of 2 matches and 3 fails.
    if (d.maxDifference > tolerance) {
      std::fprintf(stderr, "zarvo-thumbnail: %s differs from the thumbnail the render makes: %s\n",
                   path.c_str(), d.describe(other, thumbnail).c_str());
      status = 1;
    } else {
      std::printf("%s matches (largest difference %d)\n", path.c_str(), d.maxDifference);
    }
  }
  // An empty path means the option was not given, and the source text is then not even generated.
  if (!sourcePath.empty() && !writeText(sourcePath, zvr::thumbnailSource(thumbnail, symbol))) {
    std::fprintf(stderr, "zarvo-thumbnail: cannot write %s\n", sourcePath.c_str());
    status = 2;
  }
  // Tried even if writing the source failed, so one run reports both problems.
  if (!pngPath.empty() && !ffhost::writePng(pngPath, thumbnail)) {
    std::fprintf(stderr, "zarvo-thumbnail: cannot write %s\n", pngPath.c_str());
    status = 2;
  }
  return status;
}
