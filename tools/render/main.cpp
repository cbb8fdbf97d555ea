// zarvo-render: renders a picture, a picture sequence, a video or the built-in
// sample through an FFGL effect plug-in, exactly as a VJ host would call it,
// on whatever OpenGL the machine has. Writes PNGs, PNG sequences, MP4/MOV/GIF
// videos and labelled contact sheets.
#include <CLI/CLI.hpp>

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "contact_sheet.h"
#include "effect_runner.h"
#include "frame_sink.h"
#include "frame_source.h"
#include "media_files.h"
#include "param_settings.h"
#include "progress.h"
#include "render_error.h"

namespace {

using namespace zvr;

volatile std::sig_atomic_t gInterrupted = 0;
void onSignal(int) { gInterrupted = 1; }

void installSignals() {
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  // A dead ffmpeg and a file-size limit are errors we report, not deaths.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

void checkInterrupted(const std::string& where) {
  if (gInterrupted) throw RenderError("interrupted; nothing was written", where);
}

void warn(const std::string& message) {
  std::fprintf(stderr, "zarvo-render: warning: %s\n", message.c_str());
}

bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The plug-in built with the tool: beside the executable (a copied or
// installed tool), else where the build put it.
std::string defaultPluginPath() {
  std::string beside;
  char exe[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = '\0';
    std::string dir = exe;
    dir = dir.substr(0, dir.find_last_of('/'));
#ifdef ZV_RENDER_PLUGIN_NAME
    beside = dir + "/" + ZV_RENDER_PLUGIN_NAME;
#else
    beside = dir + "/ZarvoVeldra.so";
#endif
    if (fileExists(beside)) return beside;
  }
#ifdef ZV_RENDER_DEFAULT_PLUGIN
  if (fileExists(ZV_RENDER_DEFAULT_PLUGIN)) return ZV_RENDER_DEFAULT_PLUGIN;
#endif
  return beside;
}

bool parseSize(const std::string& text, int* w, int* h) {
  char tail = 0;
  return std::sscanf(text.c_str(), "%dx%d%c", w, h, &tail) == 2 && *w >= 1 && *h >= 1 &&
         *w <= 16384 && *h <= 16384;
}

struct Options {
  std::string input;
  bool sample = false;
  unsigned seed = 1;
  std::string output;
  std::string format;
  std::string size;
  int frames = 0;
  double fps = 0.0;
  double bpm = 120.0;
  std::vector<std::string> sets;
  bool lumaKey = false;
  bool list = false;
  std::string thumbnail;
  std::string sheet;
  std::string sheetOutput;
  int sheetFrame = -1;
  std::string sheetSize;
  std::string plugin;
  bool quiet = false;
};

// The frames a contact sheet cell replays: a short lead-in up to the chosen
// frame, so the effect's motion state is what it would be in the clip.
constexpr int kSheetLeadIn = 8;

struct CachedFrame {
  int index;
  ffhost::Image straight;
};

int run(const Options& o) {
  const std::string pluginPath = o.plugin.empty() ? defaultPluginPath() : o.plugin;
  if (pluginPath.empty()) throw RenderError("no plug-in found; give one with --plugin", "--plugin");

  // Outputs are checked by name before anything slow happens.
  const bool wantSheet = !o.sheet.empty();
  const std::string sheetPath = wantSheet ? (o.sheetOutput.empty() ? "sheet.png" : o.sheetOutput)
                                          : std::string();
  if (wantSheet && (extensionOf(sheetPath) != "png" || isNumberPattern(sheetPath)))
    throw RenderError("a contact sheet is written as one .png", sheetPath);
  if (!o.sheetOutput.empty() && !wantSheet)
    throw RenderError("--sheet-output needs --sheet", "--sheet-output " + o.sheetOutput);
  if (!o.output.empty()) outputKindOf(o.output, o.format);
  if (!o.format.empty() && o.output.empty())
    throw RenderError("--format needs --output", "--format " + o.format);
  if (!o.output.empty() && o.output == sheetPath)
    throw RenderError("the sheet and the clip would overwrite each other", o.output);
  int outW = 0, outH = 0;
  if (!o.size.empty() && !parseSize(o.size, &outW, &outH))
    throw RenderError("--size wants WxH (e.g. 640x360)", "--size " + o.size);
  int cellW = 0, cellH = 0;
  if (!o.sheetSize.empty() && !parseSize(o.sheetSize, &cellW, &cellH))
    throw RenderError("--sheet-size wants WxH (e.g. 320x180)", "--sheet-size " + o.sheetSize);
  if (!o.thumbnail.empty() && (extensionOf(o.thumbnail) != "png" || isNumberPattern(o.thumbnail)))
    throw RenderError("a thumbnail is written as one .png", o.thumbnail);
  if (o.sample && !o.input.empty())
    throw RenderError("--sample and an input file exclude each other", o.input);

  EffectRunner runner(pluginPath);
  const std::vector<ParamView>& params = runner.parameters();
  if (o.list) {
    std::fputs(formatParameterList(runner.identity(), runner.extendedIdentity(), params).c_str(),
               stdout);
    return 0;
  }
  if (!o.thumbnail.empty()) {
    const ffhost::Image picture = runner.thumbnail();
    if (picture.empty()) throw RenderError("the plug-in has no thumbnail", pluginPath);
    OutputFile file(o.thumbnail);
    writePngFile(file.writePath(), picture, o.thumbnail);
    file.commit();
    std::printf("wrote %s (%dx%d thumbnail)\n", o.thumbnail.c_str(), picture.width, picture.height);
    return 0;
  }

  std::vector<std::string> warnings;
  std::vector<ParameterSetting> settings;
  if (o.lumaKey) settings.push_back(parseSetting(params, "Mask_Source=Luma Key", &warnings, "--luma-key"));
  for (const std::string& s : o.sets) settings.push_back(parseSetting(params, s, &warnings));
  SheetSpec sheet;
  if (wantSheet) sheet = parseSheet(params, o.sheet, &warnings);
  for (const std::string& w : warnings) warn(w);

  SourceOptions so;
  so.path = o.input;
  so.seed = o.seed;
  so.width = outW;
  so.height = outH;
  so.maxFrames = o.frames > 0 ? o.frames : -1;
  std::unique_ptr<FrameSource> source = openSource(so);
  if (outW == 0) {
    outW = source->width();
    outH = source->height();
  }
  const double fps = o.fps > 0.0 ? o.fps : (source->fps() > 0.0 ? source->fps() : 30.0);

  std::string outputPath = o.output;
  if (outputPath.empty() && !wantSheet) outputPath = source->still() ? "out.png" : "out.mp4";
  const bool wantClip = !outputPath.empty();

  // Frames of the clip: as asked, else the whole input. One PNG is one frame
  // (with --frames N, the Nth: the effect's motion state needs the frames
  // before it); a still makes two seconds of video.
  int total = o.frames > 0 ? o.frames : source->frameCount();
  const OutputKind kind = wantClip ? outputKindOf(outputPath, o.format) : OutputKind::Png;
  if (o.frames <= 0 && wantClip && kind == OutputKind::Png) total = 1;
  if (o.frames <= 0 && source->still() && kind != OutputKind::Png)
    total = kind == OutputKind::Video ? std::max(1, static_cast<int>(std::lround(2.0 * fps))) : 1;

  // The sheet's frame comes from the input, however few frames the clip takes.
  int sheetFrame = o.sheetFrame >= 0 ? o.sheetFrame : (source->still() ? 0 : 12);
  if (!source->still() && source->frameCount() > 0)
    sheetFrame = std::min(sheetFrame, source->frameCount() - 1);

  std::unique_ptr<FrameSink> sink;
  if (wantClip) sink = openSink(outputPath, outW, outH, fps, o.format);
  std::unique_ptr<OutputFile> sheetFile;
  if (wantSheet) sheetFile = std::make_unique<OutputFile>(sheetPath);

  const Progress::Style style = Progress::styleFor(stderr, o.quiet);
  std::deque<CachedFrame> cache;
  int rendered = 0;
  {
    std::unique_ptr<Progress> progress;
    if (wantClip) {
      runner.begin(outW, outH, settings);
      progress = std::make_unique<Progress>(style, "render", total);
    }
    ffhost::Image frame;
    for (int i = 0;; ++i) {
      const bool forClip = wantClip && (total < 0 || i < total);
      const bool forSheet = wantSheet && i <= sheetFrame;
      if (!forClip && !forSheet) break;
      checkInterrupted(wantClip ? outputPath : sheetPath);
      if (!source->read(&frame)) break;
      if (forSheet) {
        cache.push_back({i, frame});
        if (static_cast<int>(cache.size()) > kSheetLeadIn + 1) cache.pop_front();
      }
      if (forClip) {
        sink->write(runner.render(frame, i / fps, o.bpm));
        progress->update(++rendered);
      }
    }
    if (wantClip) {
      if (rendered == 0) throw RenderError("the input has no frames", o.input);
      progress->finish();
      runner.end();
      sink->finish();
      std::printf("wrote %s (%d frame%s, %dx%d, %g fps)\n", outputPath.c_str(), rendered,
                  rendered == 1 ? "" : "s", outW, outH, fps);
    }
  }

  if (wantSheet) {
    if (cache.empty()) throw RenderError("the input has no frames", o.input);
    if (cellW == 0) {
      // Cells no wider than 320 pixels unless asked: sheets show many at once.
      const double shrink = std::min(1.0, 320.0 / outW);
      cellW = std::max(16, static_cast<int>(std::lround(outW * shrink)));
      cellH = std::max(16, static_cast<int>(std::lround(outH * shrink)));
    }
    Progress progress(style, "sheet ", static_cast<int>(sheet.cells.size() * cache.size()));
    std::vector<SheetCell> cells;
    int done = 0;
    for (const ParameterSetting& value : sheet.cells) {
      std::vector<ParameterSetting> cellSettings = settings;
      cellSettings.push_back(value);
      runner.begin(cellW, cellH, cellSettings);
      ffhost::Image picture;
      for (const CachedFrame& f : cache) {
        checkInterrupted(sheetPath);
        picture = runner.render(f.straight, f.index / fps, o.bpm);
        progress.update(++done);
      }
      cells.push_back({std::move(picture), sheet.shownName + " " + value.shownValue});
    }
    runner.end();
    progress.finish();
    std::string title = runner.identity().name + ": " + sheet.shownName + ", frame " +
                        std::to_string(cache.back().index) + " of " + source->description();
    for (const ParameterSetting& s : settings) title += ", " + s.name + "=" + s.shownValue;
    writePngFile(sheetFile->writePath(), composeSheet(cells, title), sheetPath);
    sheetFile->commit();
    std::printf("wrote %s (%zu cells of %dx%d)\n", sheetPath.c_str(), cells.size(), cellW, cellH);
  }

  if (runner.violationCount() > 0)
    warn("the plug-in left the GL context changed " + std::to_string(runner.violationCount()) +
         " time(s), first: " + runner.violations().front());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{"Render pictures, picture sequences, videos or the built-in sample through an FFGL\n"
               "effect plug-in (Zarvo Veldra unless --plugin says otherwise).",
               "zarvo-render"};
  app.add_option("input", o.input,
                 "picture, folder of pictures, numbered pattern (frames/%04d.png) or video; "
                 "default: the built-in sample");
  app.add_flag("--sample", o.sample, "render the built-in sample clip (the default input)");
  app.add_option("--seed", o.seed, "the sample figure's look and dance (default 1)");
  app.add_option("-o,--output", o.output,
                 "result: .png (one frame: the last one rendered), numbered .png "
                 "(out_%04d.png, from 1), .mp4/.mov (H.264) or .gif; default out.png for a "
                 "picture, out.mp4 otherwise");
  app.add_option("-f,--format", o.format,
                 "output type when the name does not tell: png, mp4, mov or gif")
      ->check(CLI::IsMember({"png", "mp4", "mov", "gif"}));
  app.add_option("-s,--size", o.size, "output size WxH (default: the input's; the sample's 640x360)");
  app.add_option("-n,--frames", o.frames,
                 "frames to render (default: the whole input, 48 for the sample; 1 for a .png "
                 "output; 2 seconds of video from a picture)")
      ->check(CLI::PositiveNumber);
  app.add_option("--fps", o.fps, "frames per second: host time step and video rate "
                                 "(default: the input's; 24 for the sample, 30 otherwise)")
      ->check(CLI::PositiveNumber);
  app.add_option("--bpm", o.bpm, "tempo for the plug-in's beat information (default 120)")
      ->check(CLI::PositiveNumber);
  app.add_option("--set", o.sets,
                 "Name=value: a number (clamped to the range) or an option label, e.g. "
                 "\"Material=Leaf Paper\"; repeat for more")
      ->allow_extra_args(false);
  app.add_flag("--luma-key", o.lumaKey, "find the figure by brightness (Mask_Source=\"Luma Key\") "
                                       "for inputs without alpha");
  app.add_flag("-l,--list", o.list,
               "list the plug-in's version and parameters as a host sees them: groups, "
               "display names, value texts, ranges and options");
  app.add_option("--thumbnail", o.thumbnail,
                 "write the plug-in's own thumbnail (what a host's browser shows) to a .png");
  app.add_option("--sheet", o.sheet,
                 "Name=from:to:count: render a labelled contact sheet, one cell per value "
                 "(Name alone: every option, or six steps over the range)");
  app.add_option("--sheet-output", o.sheetOutput, "PNG of the contact sheet (default sheet.png)");
  app.add_option("--sheet-frame", o.sheetFrame,
                 "input frame the sheet shows (default 12, the first for a picture)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--sheet-size", o.sheetSize, "size WxH of each sheet cell (default: the output "
                                              "size, at most 320 wide)");
  app.add_option("-p,--plugin", o.plugin, "FFGL plug-in library to run instead of Zarvo Veldra");
  app.add_flag("-q,--quiet", o.quiet, "no progress output");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "zarvo-render: %s: command line (see --help)\n", e.what());
    return 2;
  }

  installSignals();
  try {
    return run(o);
  } catch (const RenderError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "zarvo-render: %s: %s\n", e.problem().c_str(), e.place().c_str());
    return gInterrupted ? 130 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarvo-render: %s: internal error\n", e.what());
    return 1;
  }
}
