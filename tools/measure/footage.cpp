/*
 * Finds the sequences of test footage on disk, pairs frames with masks, and reduces pictures to
 * one byte a pixel. findSequences takes a folder that is itself a sequence or holds several, and
 * sequenceAt builds each one. Masks are stored in the order of the frame listing, so position n in
 * both belongs together. readMask yields 0 or 1 per pixel, while matteOf keeps the full 0 to 255.
 */
#include "footage.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "render/command_line.h"
#include "render/frame_source.h"
#include "render/media_files.h"
#include "render/render_error.h"

namespace zvm {

namespace {

using zvr::RenderError;

// stat follows links, so a link to a folder counts; a missing path is simply false.
bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "clips//" becomes "clips", which keeps baseName from returning an empty name; "/" alone stays.
std::string withoutSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string baseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Cuts at the last dot: "a.b.jpg" gives "a.b".
std::string stem(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// For walk/frames/0001.jpg the mask is walk/gt/0001.png. The first frame without one throws, so a
// returned sequence has a mask for every frame listed.
Sequence sequenceAt(const std::string& folder) {
  Sequence s;
  s.name = baseName(folder);
  s.frameFolder = folder + "/frames";
  for (const std::string& frame : zvr::listPictures(s.frameFolder)) {
    const std::string mask = folder + "/gt/" + stem(baseName(frame)) + ".png";
    if (!zvr::fileExists(mask))
      throw RenderError("the frame has no mask (looked for " + mask + ")", frame);
    s.masks.push_back(mask);
  }
  return s;
}

}  // namespace

std::vector<Sequence> findSequences(const std::string& given) {
  const std::string path = withoutSlash(given);
  DIR* dir = ::opendir(path.c_str());
  if (!dir) throw RenderError(zvr::withErrno("cannot read the folder", errno), path);
  std::vector<std::string> children;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    // The dot test skips "." and ".." along with hidden folders.
    if (!name.empty() && name[0] != '.' && isFolder(path + "/" + name)) children.push_back(name);
  }
  ::closedir(dir);
  // A frames folder here makes the path itself the one sequence; its other sub-folders are not
  // searched.
  if (std::find(children.begin(), children.end(), "frames") != children.end())
    return {sequenceAt(path)};
  // readdir promises no order. Sorting goes by characters, so "take10" comes before "take2".
  std::sort(children.begin(), children.end());
  std::vector<Sequence> found;
  for (const std::string& child : children)
    if (isFolder(path + "/" + child + "/frames")) found.push_back(sequenceAt(path + "/" + child));
  if (found.empty())
    throw RenderError("no frames folder here or in its sub-folders (want <sequence>/frames and "
                      "<sequence>/gt)",
                      path);
  return found;
}

void checkFirstFrame(const Sequence& sequence) {
  const std::vector<std::string> frames = zvr::listPictures(sequence.frameFolder);
  const ffhost::Image frame = zvr::readPicture(frames.front());
  // The mask itself is dropped; the call is there for its exception when the mask cannot be used
  // with this frame.
  readMask(sequence.masks.front(), frame.width, frame.height);
}

Region readMask(const std::string& path, int width, int height) {
  const ffhost::Image picture = zvr::readPicture(path, "mask");
  if (picture.width != width || picture.height != height)
    throw RenderError("mask size " + std::to_string(picture.width) + "x" +
                          std::to_string(picture.height) + " differs from its frame's " +
                          std::to_string(width) + "x" + std::to_string(height),
                      path);
  Region mask{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height)};
  // Reads the first of four bytes per pixel: 127 is outside, 128 inside.
  for (size_t i = 0; i < mask.inside.size(); ++i) mask.inside[i] = picture.pixels[4 * i] > 127;
  return mask;
}

Matte matteOf(const ffhost::Image& output) {
  Matte m{output.width, output.height,
          std::vector<uint8_t>(static_cast<size_t>(output.width) * output.height)};
  // Takes the first channel as the matte, without a threshold.
  for (size_t i = 0; i < m.values.size(); ++i) m.values[i] = output.pixels[4 * i];
  return m;
}

}  // namespace zvm
