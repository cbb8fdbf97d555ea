#pragma once
// Where the frames come from: the built-in sample, a still picture, a folder
// or numbered pattern of pictures, or a video decoded by ffmpeg. Every source
// hands out straight-alpha RGBA pictures, top row first; the alpha channel is
// the matte the effect sees.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ffhost/image.h"

namespace zvr {

struct SourceOptions {
  std::string path;         // empty: the sample
  uint32_t seed = 1;        // sample only
  bool opaqueSample = false;  // sample only: the figure on its backdrop, no matte
  int width = 0;            // sample only: picture size
  int height = 0;
  int maxFrames = -1;       // stop after this many (-1: the whole input)
};

class FrameSource {
 public:
  virtual ~FrameSource() = default;
  int width() const { return width_; }
  int height() const { return height_; }
  // Frame rate the input was made for; 0 when it has none (pictures).
  double fps() const { return fps_; }
  // Frames it will hand out, -1 when not known in advance. A still picture
  // has one frame and repeats it for as long as it is asked.
  int frameCount() const { return frames_; }
  bool still() const { return still_; }
  const std::string& description() const { return description_; }
  // Things the user should know about how the input is read (one line each).
  const std::vector<std::string>& warnings() const { return warnings_; }
  // The input has alpha that this machine cannot decode (a warning says so):
  // its frames come opaque, but keying it by brightness is not the remedy.
  bool alphaDropped() const { return alphaDropped_; }
  // The next frame into *straight; false at the end. Throws RenderError.
  virtual bool read(ffhost::Image* straight) = 0;

 protected:
  int width_ = 0;
  int height_ = 0;
  double fps_ = 0.0;
  int frames_ = -1;
  bool still_ = false;
  std::string description_;
  std::vector<std::string> warnings_;
  bool alphaDropped_ = false;
};

// A picture file (any format the host's reader takes), straight alpha. Errors
// name it as the `role` ("input", "backdrop"). Throws RenderError.
ffhost::Image readPicture(const std::string& path, const std::string& role = "input");

// A live picture through ffmpeg: a V4L2 camera, or any input ffmpeg opens
// with the format given (lavfi's test sources stand in for a camera in tests).
struct CameraOptions {
  std::string device;            // /dev/video0, or what `format` takes as its input
  std::string format = "v4l2";   // ffmpeg's input format
  int width = 640;               // frames come scaled to this size whatever the device gives
  int height = 360;
  double fps = 30.0;             // the rate asked of the device
};

// Frames as the device makes them, opaque. read() waits for the next one and
// returns false once the device or ffmpeg stops; stop() may be called from
// another thread to end a waiting read().
class CameraSource : public FrameSource {
 public:
  virtual void stop() = 0;
  // ffmpeg's last message, for saying why the pictures stopped.
  virtual std::string lastMessage() const = 0;
};

// Starts ffmpeg on the device. Throws RenderError at the device's name for a
// V4L2 device that does not exist or cannot be opened, and for a missing ffmpeg.
std::unique_ptr<CameraSource> openCamera(const CameraOptions& options);

// Picks the source for `options.path`: a folder, a %d pattern, a still picture
// (by extension) or else a video. Throws RenderError for unreadable input or a
// missing ffmpeg.
std::unique_ptr<FrameSource> openSource(const SourceOptions& options);

}  // namespace zvr
