/*
 * Delivers straight RGBA frames from four kinds of input: a figure drawn in process, one picture,
 * a list of pictures, or raw pixels piped out of an ffmpeg process. openSource tests the path and
 * builds the matching class, while openCamera goes directly to the live variant. Each constructor
 * settles the frame size, so it is known before the first read; files are opened or probed there
 * too, and many bad inputs throw at that point. After that the caller pulls one frame per read
 * call. The ffmpeg classes depend on an exact agreement about size, because the pipe carries bare
 * pixels with nothing to separate one frame from the next.
 */
#include "frame_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "media_files.h"
#include "render/sample_figure.h"
#include "render_error.h"
#include "subprocess.h"

namespace zvr {

namespace {

constexpr int kSampleWidth = 640;
constexpr int kSampleHeight = 360;

// The file must at least open; this gives the system's reason when not.
void requireReadable(const std::string& path, const std::string& role = "input") {
  // Opening tests existence and permission together, and leaves the reason in errno. The
  // descriptor is closed again at once; the real reader opens the path itself.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw RenderError(withErrno("cannot read the " + role, errno), path);
  ::close(fd);
}

class SampleSource : public FrameSource {
 public:
  explicit SampleSource(const SourceOptions& o) {
    // Width and height fall back separately: a width of 1280 with no height gives 1280x360, not a
    // scaled 16:9 size.
    clip_.width = o.width > 0 ? o.width : kSampleWidth;
    clip_.height = o.height > 0 ? o.height : kSampleHeight;
    clip_.seed = o.seed;
    opaque_ = o.opaqueSample;
    width_ = clip_.width;
    height_ = clip_.height;
    fps_ = zv::sample::kDefaultFps;
    // maxFrames replaces the loop length here instead of capping it, so a larger number passes
    // indices past loopFrames to the renderer.
    frames_ = o.maxFrames > 0 ? o.maxFrames : clip_.loopFrames;
    description_ = std::string(opaque_ ? "the opaque sample figure" : "the sample figure") +
                   " (seed " + std::to_string(o.seed) + ")";
  }
  bool read(ffhost::Image* straight) override {
    if (next_ >= frames_) return false;
    const int index = next_++;
    zv::sample::Picture pic = opaque_ ? zv::sample::renderFigureOpaque(clip_, index)
                                      : zv::sample::renderFigure(clip_, index);
    straight->width = pic.width;
    straight->height = pic.height;
    straight->pixels = std::move(pic.rgba);
    return true;
  }

 private:
  zv::sample::FigureClip clip_;
  bool opaque_ = false;
  int next_ = 0;
};

// Takes no frame limit and has no end state, so the caller must decide how often to read. fps_
// stays 0.
class StillSource : public FrameSource {
 public:
  explicit StillSource(const std::string& path) : image_(readPicture(path)) {
    width_ = image_.width;
    height_ = image_.height;
    frames_ = 1;
    still_ = true;
    description_ = path;
  }
  // Copies the picture instead of moving it out, since the next call has to return the same
  // pixels.
  bool read(ffhost::Image* straight) override {
    *straight = image_;
    return true;
  }

 private:
  ffhost::Image image_;
};

// Only the first picture is loaded at construction, to learn the size. The others are loaded one
// per read, which keeps memory flat but means that a damaged later picture throws in the middle of
// a run.
class SequenceSource : public FrameSource {
 public:
  SequenceSource(std::vector<std::string> paths, const std::string& shown, int maxFrames)
      : paths_(std::move(paths)) {
    // The list must not be empty, because front() below has no defined result on an empty vector.
    if (maxFrames > 0 && static_cast<int>(paths_.size()) > maxFrames) paths_.resize(maxFrames);
    first_ = readPicture(paths_.front());
    width_ = first_.width;
    height_ = first_.height;
    frames_ = static_cast<int>(paths_.size());
    description_ = shown + " (" + std::to_string(frames_) + " pictures)";
  }
  bool read(ffhost::Image* straight) override {
    if (next_ >= paths_.size()) return false;
    const std::string& path = paths_[next_];
    // The picture loaded by the constructor is handed over without a second decode. first_ is
    // spent afterwards, so later size checks use width_ and height_.
    ffhost::Image image = next_ == 0 ? std::move(first_) : readPicture(path);
    ++next_;
    // Callers rely on width() and height() for the whole run. The check comes before *straight is
    // assigned, so a mismatch leaves the caller's frame untouched.
    if (image.width != width_ || image.height != height_)
      throw RenderError("picture size " + std::to_string(image.width) + "x" +
                            std::to_string(image.height) + " differs from the first picture's " +
                            std::to_string(width_) + "x" + std::to_string(height_),
                        path);
    *straight = std::move(image);
    return true;
  }

 private:
  std::vector<std::string> paths_;
  ffhost::Image first_;
  size_t next_ = 0;
};

// Reads ffprobe's fractions: "30000/1001" gives about 29.97, a plain "25" is divided by 1, and
// "0/0" gives 0, which stands for unknown.
double parseRate(const std::string& text) {
  const size_t slash = text.find('/');
  const double num = std::atof(text.substr(0, slash).c_str());
  const double den = slash == std::string::npos ? 1.0 : std::atof(text.substr(slash + 1).c_str());
  return den > 0.0 && num > 0.0 ? num / den : 0.0;
}

// ffprobe's message starts with the file name; the reason is what follows.
std::string reasonOf(const std::string& message, const std::string& path) {
  std::string m = message;
  // "clip.mp4: Invalid data" for clip.mp4 becomes "Invalid data"; the path is dropped because
  // RenderError already carries it. A message that starts otherwise keeps its text.
  if (m.compare(0, path.size(), path) == 0) m = m.substr(path.size());
  while (!m.empty() && (m[0] == ':' || m[0] == ' ')) m.erase(0, 1);
  return m;
}

// ffmpeg's own VP8/VP9 decoders drop the alpha a WebM carries beside the
// picture; the libvpx ones keep it. The muxer marks such streams alpha_mode=1.
const char* alphaDecoderFor(const std::string& codec) {
  if (codec == "vp9") return "libvpx-vp9";
  if (codec == "vp8") return "libvpx";
  // Null leaves the choice of decoder to ffmpeg, without a warning.
  return nullptr;
}

// A listing that cannot be obtained counts as a missing decoder, so the caller falls back to
// opaque frames with a warning instead of failing.
bool ffmpegHasDecoder(const std::string& name, const std::string& where) {
  std::string out, message;
  if (!runAndCapture({"ffmpeg", "-hide_banner", "-decoders"}, &out, &message, where)) return false;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // " V....D libvpx-vp9           libvpx VP9 (codec vp9)"
    std::istringstream words(line);
    std::string flags, decoder;
    // The name is compared as a whole word, so "libvpx" does not match the "libvpx-vp9" line. The
    // flags test passes over headings and decoders that are not video.
    if (words >> flags >> decoder && flags.size() == 6 && flags[0] == 'V' && decoder == name)
      return true;
  }
  return false;
}

class VideoSource : public FrameSource {
 public:
  VideoSource(const std::string& path, int maxFrames) : path_(path) {
    requireReadable(path);
    if (!programAvailable("ffprobe") || !programAvailable("ffmpeg"))
      throw RenderError("ffmpeg not found on PATH (needed to read videos; install ffmpeg)", path);
    probe();
    // With a limit of 10, a known count of 48 becomes 10, a count of 5 stays 5, and an unknown
    // count becomes 10, which is then an upper bound and not a promise.
    if (maxFrames > 0) frames_ = frames_ < 0 ? maxFrames : std::min(frames_, maxFrames);
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error"};
    if (const char* decoder = hasAlpha_ ? alphaDecoderFor(codec_) : nullptr) {
      if (ffmpegHasDecoder(decoder, path)) {
        // Placed before -i, -c:v selects the decoder; after it, the same option would name an
        // encoder.
        for (const char* a : {"-c:v", decoder}) argv.push_back(a);
      } else {
        warnings_.push_back(path + " has alpha, but this ffmpeg has no " + decoder +
                            " decoder to keep it; it is read as opaque");
        alphaDropped_ = true;
      }
    }
    // The mapped stream is the one probe() asked about. Passthrough hands on each decoded frame
    // once, where a constant output rate could repeat or drop some.
    for (const std::string& a : {std::string("-i"), path, std::string("-map"),
                                 std::string("0:v:0"), std::string("-vsync"),
                                 std::string("passthrough")})
      argv.push_back(a);
    // ffmpeg stops by itself at the limit and can exit normally, so read() sees a regular end and
    // not a broken-off process.
    if (maxFrames > 0) {
      argv.push_back("-frames:v");
      argv.push_back(std::to_string(maxFrames));
    }
    for (const char* a : {"-f", "rawvideo", "-pix_fmt", "rgba", "-"}) argv.push_back(a);
    decoder_ = Subprocess::start(argv, Subprocess::Pipe::FromChild, path);
    char rate[32];
    // Rounded for display only: 29.97 shows as 30, while fps_ keeps the exact rate.
    std::snprintf(rate, sizeof rate, "%.3g", fps_);
    description_ = path + " (" + std::to_string(width_) + "x" + std::to_string(height_) + ", " +
                   rate + " fps)";
  }

  bool read(ffhost::Image* straight) override {
    if (done_) return false;
    // The cast comes first so that the product is not computed in int: a 32768x16384 frame takes
    // 2147483648 bytes, one more than a 32-bit int holds.
    const size_t bytes = static_cast<size_t>(width_) * height_ * 4;
    straight->width = width_;
    straight->height = height_;
    straight->pixels.resize(bytes);
    const size_t got = decoder_->read(straight->pixels.data(), bytes);
    if (got == bytes) return true;
    // Set before anything below can throw, so a further call returns false and does not touch the
    // finished process.
    done_ = true;
    // The pipe is closed before the wait, since a child blocked on writing to a full pipe would
    // never exit.
    decoder_->closePipe();
    const int status = decoder_->wait();
    // A regular end is exit status 0 with no bytes left over. Part of a frame is an error even
    // when the status is 0.
    if (status != 0 || got != 0) {
      const std::string why = reasonOf(decoder_->lastMessage(), path_);
      throw RenderError("cannot decode the input video" + (why.empty() ? "" : " (" + why + ")"),
                        path_);
    }
    return false;
  }

 private:
  void probe() {
    std::string out, message;
    // The output is one key=value per line without section headings, so the loop below does not
    // depend on the order of the keys.
    const bool ok = runAndCapture({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                   "-show_entries",
                                   "stream=codec_name,width,height,r_frame_rate,avg_frame_rate,"
                                   "nb_frames:stream_tags=alpha_mode:"
                                   "stream_side_data=rotation:format=duration",
                                   "-of", "default=noprint_wrappers=1", path_},
                                  &out, &message, path_);
    int w = 0, h = 0, rotation = 0;
    double rate = 0.0, avg = 0.0, duration = 0.0;
    long count = -1;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "width") w = std::atoi(value.c_str());
      else if (key == "height") h = std::atoi(value.c_str());
      else if (key == "r_frame_rate") rate = parseRate(value);
      else if (key == "avg_frame_rate") avg = parseRate(value);
      else if (key == "nb_frames" && value != "N/A") count = std::atol(value.c_str());
      else if (key == "duration" && value != "N/A") duration = std::atof(value.c_str());
      else if (key == "rotation") rotation = std::atoi(value.c_str());
      else if (key == "codec_name") codec_ = value;
      else if (key == "TAG:alpha_mode") hasAlpha_ = value == "1";
    }
    // The size is tested as well as the result, because a file with sound but no picture can be
    // probed successfully and yield no width.
    if (!ok || w <= 0 || h <= 0) {
      const std::string why = reasonOf(message, path_);
      throw RenderError("unreadable input (not a picture or a video ffmpeg can read" +
                            (why.empty() ? std::string() : ": " + why) + ")",
                        path_);
    }
    // ffmpeg turns rotated videos upright while decoding.
    if (std::abs(rotation) % 180 == 90) std::swap(w, h);
    // 1920x1080 with a rotation of -90 is kept as 1080x1920. Both have the same byte count, so
    // unswapped sides would give scrambled rows and no error.
    width_ = w;
    height_ = h;
    // The average rate is preferred, then the nominal one, then 25. Rates of 1000 and above are
    // passed over: an average of 0/0 with a nominal 90000/1 ends at 25.
    fps_ = avg > 0.0 && avg < 1000.0 ? avg : (rate > 0.0 && rate < 1000.0 ? rate : 25.0);
    // Without a stored count, the length is estimated: 2.5 seconds at 29.97 is 74.925, rounded to
    // 75. read() goes by the end of the pipe, not by this number.
    frames_ = count > 0 ? static_cast<int>(count)
                        : (duration > 0.0 ? static_cast<int>(std::lround(duration * fps_)) : -1);
  }

  std::string path_;
  std::string codec_;
  bool hasAlpha_ = false;  // a WebM stream that carries alpha beside the picture
  std::unique_ptr<Subprocess> decoder_;
  bool done_ = false;
};

// Uses the same raw pipe as VideoSource but needs no probe, because the caller dictates the size.
// frames_ stays -1, as a live input has no known length.
class FfmpegCamera : public CameraSource {
 public:
  explicit FfmpegCamera(const CameraOptions& o) : device_(o.device) {
    // Only for v4l2 is the device known to be a file path; lavfi, for one, takes a filter
    // description here, which stat would reject.
    if (o.format == "v4l2") {
      struct stat st;
      if (::stat(o.device.c_str(), &st) != 0)
        throw RenderError(withErrno("no such camera", errno), o.device);
      requireReadable(o.device, "camera");
    }
    if (!programAvailable("ffmpeg"))
      throw RenderError("ffmpeg not found on PATH (needed to read the camera; install ffmpeg)",
                        o.device);
    width_ = o.width;
    height_ = o.height;
    fps_ = o.fps;
    char rate[32], size[32];
    std::snprintf(rate, sizeof rate, "%.6g", o.fps);
    std::snprintf(size, sizeof size, "%dx%d", o.width, o.height);
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-f", o.format};
    // These options describe the input and so must come before -i. The casts give the braced list
    // a single element type, which it needs to compile.
    if (o.format == "v4l2") {
      // Asked of the device; one that cannot do it picks its nearest mode.
      for (const char* a : {"-framerate", static_cast<const char*>(rate), "-video_size",
                            static_cast<const char*>(size)})
        argv.push_back(a);
    } else {
      // A file or a generator would otherwise come as fast as ffmpeg decodes.
      argv.push_back("-re");
    }
    // The scale filter enforces the size that read() cuts the pipe into. If the device chose
    // another mode, every frame boundary would otherwise drift.
    for (const std::string& a :
         {std::string("-i"), o.device, std::string("-map"), std::string("0:v:0"),
          std::string("-vf"), "scale=" + std::to_string(o.width) + ":" + std::to_string(o.height),
          std::string("-f"), std::string("rawvideo"), std::string("-pix_fmt"),
          std::string("rgba"), std::string("-")})
      argv.push_back(a);
    decoder_ = Subprocess::start(argv, Subprocess::Pipe::FromChild, o.device);
    description_ = "camera " + o.device + " (" + size + ", " + rate + " fps)";
  }

  bool read(ffhost::Image* straight) override {
    const size_t bytes = static_cast<size_t>(width_) * height_ * 4;
    straight->width = width_;
    straight->height = height_;
    straight->pixels.resize(bytes);
    // Any short read ends the stream without throwing, even in mid-frame; the caller asks
    // lastMessage() for the reason.
    if (decoder_->read(straight->pixels.data(), bytes) != bytes) return false;
    // A camera's picture has no matte, whatever the pixel format says.
    for (size_t i = 3; i < bytes; i += 4) straight->pixels[i] = 255;
    return true;
  }

  // Ending the process closes its end of the pipe, so a read() waiting in another thread gets a
  // short count and returns false.
  void stop() override { decoder_->terminate(); }
  std::string lastMessage() const override { return reasonOf(decoder_->lastMessage(), device_); }

 private:
  std::string device_;
  std::unique_ptr<Subprocess> decoder_;
};

// stat follows symbolic links, so a link to a folder counts. A path that does not exist gives
// false and is reported by whichever source is tried later.
bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

ffhost::Image readPicture(const std::string& path, const std::string& role) {
  // Checked first so that a missing file or a refused permission is reported with the system's
  // reason, not as a bad picture.
  requireReadable(path, role);
  std::string why;
  ffhost::Image image = ffhost::loadImage(path, &why);
  if (image.empty()) {
    // The decoder names its own states ("outofdata", "bad zlib header"); all
    // the user needs is whether the file is a picture at all.
    if (why.empty() || why == "unknown image type")
      throw RenderError("unreadable " + role + " picture (not a picture)", path);
    throw RenderError("the " + role + " is a damaged or truncated picture", path);
  }
  return image;
}

std::unique_ptr<CameraSource> openCamera(const CameraOptions& options) {
  return std::make_unique<FfmpegCamera>(options);
}

// The order matters: a folder may be named like a picture, and "x_%04d.png" also has a still
// extension, so both tests precede the extension test. Video comes last and takes whatever
// remains, leaving its probe to reject what ffmpeg cannot read.
std::unique_ptr<FrameSource> openSource(const SourceOptions& options) {
  const std::string& path = options.path;
  if (path.empty()) return std::make_unique<SampleSource>(options);
  if (isFolder(path))
    return std::make_unique<SequenceSource>(listPictures(path), path, options.maxFrames);
  if (isNumberPattern(path))
    return std::make_unique<SequenceSource>(listNumbered(path), path, options.maxFrames);
  if (isStillExtension(extensionOf(path))) return std::make_unique<StillSource>(path);
  return std::make_unique<VideoSource>(path, options.maxFrames);
}

}  // namespace zvr
