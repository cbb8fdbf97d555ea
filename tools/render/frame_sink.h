#pragma once
// Where finished frames go: one PNG, a numbered PNG sequence, or a video
// (H.264 MP4/MOV or animated GIF) encoded by ffmpeg. Nothing appears under a
// final name before finish() succeeds; a sink destroyed without finishing
// leaves nothing behind.
#include <memory>
#include <string>

#include "ffhost/image.h"

namespace zvr {

enum class OutputKind { Png, PngSequence, Video };

// By name: "x.png", "x_%04d.png", "x.mp4" / "x.mov" / "x.gif", or by
// `format` ("png", "mp4", "mov", "gif") when given, for names without a
// telling extension (/dev/stdout). Throws RenderError for anything else.
OutputKind outputKindOf(const std::string& path, const std::string& format = {});

class FrameSink {
 public:
  virtual ~FrameSink() = default;
  // One finished frame, premultiplied as the plug-in left it, top row first.
  virtual void write(const ffhost::Image& premultiplied) = 0;
  // Completes the output and moves it under its final name. Throws RenderError.
  virtual void finish() = 0;
  int framesWritten() const { return frames_; }

 protected:
  int frames_ = 0;
};

// Opens the output (creating its temporary at once, starting ffmpeg for a
// video). A single PNG keeps the last frame it is given. PNG sequences are
// numbered from `firstNumber`. Throws RenderError.
std::unique_ptr<FrameSink> openSink(const std::string& path, int width, int height, double fps,
                                    const std::string& format = {}, int firstNumber = 1);

// A stream of frames to any target ffmpeg writes: a file in a container
// chosen by its extension (or `format`, ffmpeg's name for the muxer), or a
// device such as a V4L2 loopback (/dev/videoN: v4l2). Frames are encoded as
// 4:2:0. Files appear under their name only after finish(); devices are
// written as frames come. Throws RenderError.
std::unique_ptr<FrameSink> openStreamSink(const std::string& target, int width, int height,
                                          double fps, const std::string& format = {});
// The muxer openStreamSink uses for `target`; throws RenderError for a name
// it cannot tell.
std::string streamFormatOf(const std::string& target, const std::string& format = {});

}  // namespace zvr
