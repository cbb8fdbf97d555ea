/*
 * Turns premultiplied frames into finished output. outputKindOf picks the kind from the format or
 * the extension and openSink builds the matching sink, while openStreamSink goes straight to the
 * ffmpeg-backed one with encoding options of its own. A caller writes frames one by one and then
 * calls finish once, which refuses an output without frames and commits the OutputFile under its
 * final name. PNG output is converted to straight alpha; video drops the alpha channel instead.
 */
#include "frame_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "media_files.h"
#include "render_error.h"
#include "subprocess.h"

namespace zvr {

namespace {

// An explicit format wins over the name and is lowercased, so "PNG" and "png" choose alike. The
// cast to unsigned char keeps tolower defined for bytes above 127.
std::string formatOf(const std::string& path, const std::string& format) {
  if (format.empty()) return extensionOf(path);
  std::string f = format;
  for (char& c : f) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return f;
}

}  // namespace

OutputKind outputKindOf(const std::string& path, const std::string& format) {
  const std::string ext = formatOf(path, format);
  // The number pattern counts for PNG alone: a name like "clip_%04d.mp4" still means one video.
  if (ext == "png") return isNumberPattern(path) ? OutputKind::PngSequence : OutputKind::Png;
  if (ext == "mp4" || ext == "mov" || ext == "gif") return OutputKind::Video;
  throw RenderError("unsupported output type (use .png, a numbered .png like out_%04d.png, .mp4, "
                    ".mov or .gif)",
                    path);
}

namespace {

// Holds just the latest frame and encodes it in finish(), so a long run costs one image copy per
// frame and a single PNG encoding.
class PngSink : public FrameSink {
 public:
  explicit PngSink(const std::string& path) : file_(path) {}
  void write(const ffhost::Image& premultiplied) override {
    last_ = premultiplied;
    ++frames_;
  }
  void finish() override {
    if (frames_ == 0) throw RenderError("no frame was rendered", file_.finalPath());
    writePngFile(file_.writePath(), ffhost::unpremultiplied(last_), file_.finalPath());
    file_.commit();
  }

 private:
  OutputFile file_;
  ffhost::Image last_;
};

// Encodes each picture as it arrives but keeps its OutputFile uncommitted until finish(), so
// files_ grows by one entry per frame.
class PngSequenceSink : public FrameSink {
 public:
  PngSequenceSink(const std::string& pattern, int firstNumber)
      : pattern_(pattern), first_(firstNumber) {
    // Fails now, before any rendering, when the folder cannot take files.
    files_.emplace_back(formatNumbered(pattern_, first_, pattern_));
  }
  void write(const ffhost::Image& premultiplied) override {
    // The constructor has already opened the first number, so frame 0 uses that file. With first_
    // = 1, the third call finds frames_ == 2 and opens number 3.
    if (frames_ > 0) files_.emplace_back(formatNumbered(pattern_, first_ + frames_, pattern_));
    const OutputFile& file = files_.back();
    writePngFile(file.writePath(), ffhost::unpremultiplied(premultiplied), file.finalPath());
    ++frames_;
  }
  void finish() override {
    if (frames_ == 0) throw RenderError("no frame was rendered", pattern_);
    for (OutputFile& f : files_) f.commit();
  }

 private:
  std::string pattern_;
  int first_;
  std::vector<OutputFile> files_;
};

// ffmpeg's options after the raw input for one of the tool's own video kinds.
std::vector<std::string> encodingFor(const std::string& ext) {
  // palettegen gives its palette only after the last frame, so ffmpeg buffers the other copy of
  // the split until then; long GIFs need memory accordingly. "-loop 0" repeats the animation
  // forever.
  if (ext == "gif")
    return {"-vf",
            "split[a][b];[a]palettegen=stats_mode=diff[p];"
            "[b][p]paletteuse=dither=bayer:bayer_scale=3",
            "-loop", "0", "-f", "gif"};
  // 4:2:0 needs even sizes: odd ones get one black row or column.
  return {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264", "-preset", "medium", "-crf",
          "18", "-pix_fmt", "yuv420p", "-movflags", "+faststart", "-f",
          ext == "mov" ? "mov" : "mp4"};
}

// Feeds raw RGB frames to an ffmpeg child through a pipe. The stream has no frame headers, so each
// write must send exactly width * height * 3 bytes, or all later pictures would be shifted.
class VideoSink : public FrameSink {
 public:
  // `encoding`: ffmpeg's options between the raw input and the output name.
  VideoSink(const std::string& path, int width, int height, double fps,
            const std::vector<std::string>& encoding)
      : file_(path), width_(width), height_(height) {
    if (!programAvailable("ffmpeg"))
      throw RenderError("ffmpeg not found on PATH (needed to write videos; install ffmpeg)", path);
    char rate[32], size[32];
    // Six digits turn 30000/1001 into "29.97" and 60000/1001 into "59.9401".
    std::snprintf(rate, sizeof rate, "%.6g", fps);
    std::snprintf(size, sizeof size, "%dx%d", width, height);
    // Size, rate and pixel format stand before "-i" because they describe the raw input, which
    // cannot tell them itself.
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-v", "error", "-y",
                                     "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", size,
                                     "-r", rate, "-i", "-"};
    argv.insert(argv.end(), encoding.begin(), encoding.end());
    argv.push_back(file_.writePath());
    encoder_ = Subprocess::start(argv, Subprocess::Pipe::ToChild, path);
    // One buffer serves all frames; 1920x1080 takes 6,220,800 bytes. The cast makes the product
    // size_t before it can overflow int.
    rgb_.resize(static_cast<size_t>(width) * height * 3);
  }

  void write(const ffhost::Image& premultiplied) override {
    // Premultiplied colour is the picture over black.
    const size_t n = static_cast<size_t>(width_) * height_;
    // The loop counts by the size given at construction, not by the image's own, so frames must
    // have that size.
    for (size_t i = 0; i < n; ++i) {
      rgb_[i * 3] = premultiplied.pixels[i * 4];
      rgb_[i * 3 + 1] = premultiplied.pixels[i * 4 + 1];
      rgb_[i * 3 + 2] = premultiplied.pixels[i * 4 + 2];
    }
    if (!encoder_->write(rgb_.data(), rgb_.size())) fail();
    ++frames_;
  }

  void finish() override {
    if (frames_ == 0) throw RenderError("no frame was rendered", file_.finalPath());
    // End of input is what makes ffmpeg write its trailer and exit. Waiting with the pipe still
    // open would block forever.
    encoder_->closePipe();
    // At "-v error" anything ffmpeg says is an error, and some (a failed
    // trailer or close: a full disk) still leave it exiting with 0.
    if (encoder_->wait() != 0 || !encoder_->lastMessage().empty()) fail();
    // The data is forced to disk before the commit, so that the final name does not come to stand
    // for contents still unwritten.
    if (!file_.direct()) {
      const int fd = ::open(file_.writePath().c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::fsync(fd) != 0) {
        // Saved first, since close() may overwrite errno.
        const int err = errno;
        if (fd >= 0) ::close(fd);
        throw RenderError(withErrno("cannot write the output", err), file_.finalPath());
      }
      ::close(fd);
    }
    file_.commit();
  }

 private:
  // finish() can get here after it has closed the pipe and waited, so both calls must stand being
  // repeated.
  [[noreturn]] void fail() {
    encoder_->closePipe();
    const int status = encoder_->wait();
    // The replacement below resumes its search behind the inserted name, so a final path that
    // contains the temporary one cannot loop forever.
    std::string why = encoder_->lastMessage();
    // ffmpeg names the temporary; the user knows the final name.
    if (!file_.direct())
      for (size_t at = 0; (at = why.find(file_.writePath(), at)) != std::string::npos;
           at += file_.finalPath().size())
        why.replace(at, file_.writePath().size(), file_.finalPath());
    if (why.empty()) why = "exit status " + std::to_string(status);
    throw RenderError("ffmpeg could not write the video (" + why + ")", file_.finalPath());
  }

  OutputFile file_;
  int width_;
  int height_;
  // Declared after file_ and therefore destroyed before it: an abandoned sink lets go of the
  // encoder before the file it writes to.
  std::unique_ptr<Subprocess> encoder_;
  std::vector<uint8_t> rgb_;
};

}  // namespace

std::unique_ptr<FrameSink> openSink(const std::string& path, int width, int height, double fps,
                                    const std::string& format, int firstNumber) {
  switch (outputKindOf(path, format)) {
    case OutputKind::Png: return std::make_unique<PngSink>(path);
    case OutputKind::PngSequence: return std::make_unique<PngSequenceSink>(path, firstNumber);
    case OutputKind::Video:
      return std::make_unique<VideoSink>(path, width, height, fps,
                                         encodingFor(formatOf(path, format)));
  }
  return nullptr;
}

// A given format is returned unchanged, neither lowercased nor checked against the table. Without
// one, the device prefix is tested before the extension, so "/dev/video2" yields "v4l2".
std::string streamFormatOf(const std::string& target, const std::string& format) {
  if (!format.empty()) return format;
  if (target.rfind("/dev/video", 0) == 0) return "v4l2";
  // The file is written under a temporary name first, so ffmpeg cannot
  // guess the container from the name: the extension picks it here.
  static const char* const kByExtension[][2] = {
      {"mp4", "mp4"}, {"m4v", "mp4"},      {"mov", "mov"},   {"mkv", "matroska"},
      {"webm", "webm"}, {"avi", "avi"},    {"nut", "nut"},   {"flv", "flv"},
      {"ts", "mpegts"}, {"y4m", "yuv4mpegpipe"}};
  const std::string ext = extensionOf(target);
  for (const auto& entry : kByExtension)
    if (ext == entry[0]) return entry[1];
  throw RenderError("cannot tell the container from the name (use .mp4, .mov, .mkv, .webm, .avi, "
                    ".nut, .flv, .ts or .y4m, a /dev/video device, or name ffmpeg's format)",
                    target);
}

std::unique_ptr<FrameSink> openStreamSink(const std::string& target, int width, int height,
                                          double fps, const std::string& format) {
  // The padding turns 641x361 into 642x362. Only mp4 and mov name a codec here; for other muxers
  // ffmpeg takes its default one.
  const std::string muxer = streamFormatOf(target, format);
  // 4:2:0 is what players and V4L2 clients take; it needs even sizes.
  std::vector<std::string> encoding = {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-pix_fmt",
                                       "yuv420p"};
  if (muxer == "mp4" || muxer == "mov")
    for (const char* a : {"-c:v", "libx264", "-preset", "veryfast", "-crf", "20"})
      encoding.push_back(a);
  encoding.push_back("-f");
  encoding.push_back(muxer);
  return std::make_unique<VideoSink>(target, width, height, fps, encoding);
}

}  // namespace zvr
