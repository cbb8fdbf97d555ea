#pragma once
// Where the window's pictures come from: the render tool's frame sources
// (the sample, a picture, a sequence, a clip), played in a loop and stepped
// by the host's frame count, or a camera read on its own thread, newest
// picture first.
#include <memory>
#include <string>

#include "ffhost/image.h"
#include "render/frame_source.h"

namespace zvl {

class InputFeed {
 public:
  virtual ~InputFeed() = default;
  int width() const { return width_; }
  int height() const { return height_; }
  // The rate the host clock steps by.
  double fps() const { return fps_; }
  const std::string& description() const { return description_; }

  // Makes picture() the one for host frame `index` (a file or the sample: its
  // frame `index`, looping; a camera: the newest it has). Never waits for a
  // camera. True when the picture changed.
  virtual bool advanceTo(long index) = 0;
  const ffhost::Image& picture() const { return picture_; }
  // Distinct pictures taken so far.
  long taken() const { return taken_; }
  // Why a camera stopped giving pictures; empty while it gives them.
  virtual std::string problem() const { return {}; }

 protected:
  int width_ = 0;
  int height_ = 0;
  double fps_ = 30.0;
  std::string description_;
  ffhost::Image picture_;
  long taken_ = 0;
};

// The first picture is read now. Throws RenderError as openSource does.
std::unique_ptr<InputFeed> openFileFeed(const zvr::SourceOptions& options, double fps);
// Waits for the camera's first picture (ten seconds at most). Throws
// RenderError when the camera is missing or gives none.
std::unique_ptr<InputFeed> openCameraFeed(const zvr::CameraOptions& options);

}  // namespace zvl
