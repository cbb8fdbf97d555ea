/*
 * Supplies the window with pictures from two kinds of source behind one interface. A file feed
 * decodes forward, one frame per host frame, and reopens its source at the end; a camera feed
 * ignores the frame number and takes the newest picture its reader thread has left. Both fix size,
 * rate and description in the constructor and already hold a first picture when it returns, or
 * throw RenderError.
 */
#include "input_feed.h"

#include <chrono>

#include "latest_frame.h"
#include "render/render_error.h"

namespace zvl {

namespace {

class FileFeed : public InputFeed {
 public:
  // The rate is the caller's when positive, else the source's own, else 30. Reading the first
  // frame moves shown_ from -1 to 0, so the feed starts out on host frame 0.
  FileFeed(const zvr::SourceOptions& options, double fps) : options_(options) {
    source_ = zvr::openSource(options_);
    width_ = source_->width();
    height_ = source_->height();
    fps_ = fps > 0.0 ? fps : (source_->fps() > 0.0 ? source_->fps() : 30.0);
    description_ = source_->description();
    if (!readNext()) throw zvr::RenderError("the input has no frames", where());
    ++taken_;
  }

  bool advanceTo(long index) override {
    // There is no way back: an index already reached changes nothing, and a still source stays on
    // its first picture.
    if (index <= shown_ || source_->still()) return false;
    // Frames the clock skipped are decoded and passed over: a clip's frames
    // come one after another.
    while (shown_ < index) {
      // shown_ keeps counting across the restart. With a clip of 3 frames, index 3 fails to read,
      // reopens the source and shows its first frame as number 3. A second failure right after
      // reopening throws, or the loop would never end.
      if (!readNext()) {
        // The end: round again from the start.
        source_ = zvr::openSource(options_);
        if (!readNext()) throw zvr::RenderError("the input has no frames", where());
      }
    }
    // Counted once per call, however many frames were decoded to get here.
    ++taken_;
    return true;
  }

 private:
  bool readNext() {
    // Decoding goes into next_, so picture_ survives the end of the clip and a frame of the wrong
    // size. The swap hands the old picture's buffer to the next read.
    if (!source_->read(&next_)) return false;
    if (next_.width != width_ || next_.height != height_)
      throw zvr::RenderError("a frame of another size than the first", where());
    std::swap(picture_, next_);
    ++shown_;
    return true;
  }
  std::string where() const { return options_.path.empty() ? "the sample" : options_.path; }

  zvr::SourceOptions options_;
  std::unique_ptr<zvr::FrameSource> source_;
  ffhost::Image next_;
  long shown_ = -1;  // the host frame picture_ belongs to
};

class CameraFeed : public InputFeed {
 public:
  explicit CameraFeed(const zvr::CameraOptions& options)
      : latest_(zvr::openCamera(options)), device_(options.device) {
    width_ = options.width;
    height_ = options.height;
    fps_ = options.fps;
    description_ = latest_.source().description();
    // take() runs only once waitForFirst() has seen a picture; a reader that ended early gives its
    // own reason instead of the timeout's.
    if (!latest_.waitForFirst(std::chrono::seconds(10)) || !latest_.take(&picture_)) {
      const std::string why = latest_.ended() ? latest_.problem() : "nothing in ten seconds";
      throw zvr::RenderError("the camera gives no picture (" + why + ")", device_);
    }
    ++taken_;
  }

  bool advanceTo(long) override {
    if (!latest_.take(&picture_)) return false;
    ++taken_;
    return true;
  }

  std::string problem() const override {
    if (!latest_.ended()) return {};
    // The reader says "the camera stopped" itself when ffmpeg gave no reason.
    const std::string why = latest_.problem();
    const std::string said = "the camera stopped";
    // rfind(said, 0) == 0 tests whether the reason begins with those words, which avoids saying
    // them twice. A reason "no data" from device "cam" becomes "the camera stopped (no data):
    // cam".
    return (why.rfind(said, 0) == 0 ? why : said + " (" + why + ")") + ": " + device_;
  }

 private:
  LatestFrame latest_;
  std::string device_;
};

}  // namespace

std::unique_ptr<InputFeed> openFileFeed(const zvr::SourceOptions& options, double fps) {
  return std::make_unique<FileFeed>(options, fps);
}

std::unique_ptr<InputFeed> openCameraFeed(const zvr::CameraOptions& options) {
  return std::make_unique<CameraFeed>(options);
}

}  // namespace zvl
