#pragma once
// Footage with hand-drawn masks: a sequence folder holds frames/NNNNN.jpg and
// gt/NNNNN.png (8-bit grey, above 127 the person), one mask per frame under
// the frame's name; a parent folder holds such sequence folders.
#include <string>
#include <vector>

#include "ffhost/image.h"
#include "scores.h"

namespace zvm {

struct Sequence {
  std::string name;                 // the folder's own name
  std::string frameFolder;          // <folder>/frames
  std::vector<std::string> masks;   // <folder>/gt/<frame's name>.png, in the frames' order
};

// The sequences at `path`: the folder itself when it has a frames folder,
// else each sub-folder that has one, by name. Every frame must have its mask.
// Throws zvr::RenderError naming the folder or the missing mask.
std::vector<Sequence> findSequences(const std::string& path);

// Reads the sequence's first frame and mask and checks they are the same
// size, so that a wrong folder fails before the plug-in runs. Throws
// zvr::RenderError.
void checkFirstFrame(const Sequence& sequence);

// The mask at `path` above 127; throws zvr::RenderError when it cannot be
// read or is not width x height.
Region readMask(const std::string& path, int width, int height);

// The plug-in's output as a matte: its red channel (the matte view is grey).
Matte matteOf(const ffhost::Image& output);

}  // namespace zvm
