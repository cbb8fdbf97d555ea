// zarvo-render: renders a picture, a picture sequence, a video or the built-in
// sample through an FFGL effect plug-in, or a chain of them, exactly as a VJ
// host would call them, on whatever OpenGL the machine has. Writes PNGs, PNG sequences, MP4/MOV/GIF
// videos and labelled contact sheets.
#include <CLI/CLI.hpp>

#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "backdrop.h"
#include "command_line.h"
#include "contact_sheet.h"
#include "effect_runner.h"
#include "ffhost/host_memory.h"
#include "frame_sink.h"
#include "frame_source.h"
#include "media_files.h"
#include "param_settings.h"
#include "progress.h"
#include "render_error.h"
#include "settings_file.h"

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

// What may follow --sample; nothing is the matted sample.
bool isSampleVariant(const std::string& word) {
  return word.empty() || word == "matted" || word == "opaque";
}

// The plug-in built with the tool: beside the executable (a copied or
// installed tool), else where the build put it.
std::string defaultPluginPath() {
#ifdef ZV_RENDER_PLUGIN_NAME
  const char* name = ZV_RENDER_PLUGIN_NAME;
#else
  const char* name = "ZarvoVeldra.so";
#endif
#ifdef ZV_RENDER_DEFAULT_PLUGIN
  return pluginBesideExecutable(name, ZV_RENDER_DEFAULT_PLUGIN);
#else
  return pluginBesideExecutable(name, "");
#endif
}

// The largest side GL textures reliably take (llvmpipe's limit), and the size
// above which a frame costs more than a working preview should: a 16384x16384
// frame holds a gigabyte per buffer.
constexpr long kLargeFramePixels = 3840L * 2160L;

bool isFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Renaming the finished output over the clip it is made from loses the clip;
// any name that reaches an input file is refused, however it is spelled.
// Numbered outputs are checked for the frames this run writes.
void refuseOverwritingInput(const std::string& input, const std::string& output, OutputKind kind,
                            int frames, const std::string& sheet) {
  if (input.empty()) return;
  std::vector<std::string> inputs;
  if (isFolder(input))
    inputs = listPictures(input);
  else if (isNumberPattern(input))
    inputs = listNumbered(input);
  else
    inputs = {input};
  std::vector<std::pair<std::string, std::string>> outputs;  // file, option naming it
  if (!output.empty() && kind == OutputKind::PngSequence) {
    const int last = frames > 0 ? std::min(frames, 100000) : 100000;
    for (int n = 1; n <= last; ++n) outputs.push_back({formatNumbered(output, n, output), output});
  } else if (!output.empty()) {
    outputs.push_back({output, output});
  }
  if (!sheet.empty()) outputs.push_back({sheet, sheet});
  for (const auto& out : outputs) {
    if (!fileExists(out.first)) continue;
    for (const std::string& in : inputs)
      if (sameFile(in, out.first))
        throw UsageError("the output is the input file " + in + "; name another output",
                         out.second);
  }
}

// The host draws the input over the whole output, so a size of another
// shape stretches the picture; say so, and which size would keep its shape.
void warnIfStretched(const char* option, const std::string& size, int w, int h,
                     const FrameSource& source) {
  if (size.empty() || source.width() <= 0 || source.height() <= 0) return;
  const double inAspect = static_cast<double>(source.width()) / source.height();
  // A pixel of rounding is not a stretch: 640x360 to 427x240 keeps the shape.
  if (std::abs(h - w / inAspect) <= 1.0 || std::abs(w - h * inAspect) <= 1.0) return;
  const int keptH = std::max(1, static_cast<int>(std::lround(w / inAspect)));
  warn(std::string(option) + " " + size + " stretches the " + std::to_string(source.width()) +
       "x" + std::to_string(source.height()) + " input to another shape; " + std::to_string(w) +
       "x" + std::to_string(keptH) + " would keep its shape");
}

struct Options {
  std::string input;
  bool sample = false;
  std::string sampleVariant;  // the word after --sample, if any
  unsigned seed = 1;
  std::string output;
  std::string format;
  std::string size;
  int frames = 0;
  double fps = 0.0;
  double bpm = 120.0;
  std::vector<std::string> sets;
  bool lumaKey = false;
  bool person = false;
  std::string backdrop;
  bool backdropGiven = false;
  bool list = false;
  bool verbose = false;
  std::string thumbnail;
  std::string sheet;
  std::string sheetOutput;
  int sheetFrame = -1;
  std::string sheetSize;
  std::vector<std::string> plugins;  // the chain, in order
  bool quiet = false;
  std::string settingsFile;
  std::string saveSettings;
};

// The frames a contact sheet cell replays: a short lead-in up to the chosen
// frame, so the effect's motion state is what it would be in the clip.
constexpr int kSheetLeadIn = 8;

struct CachedFrame {
  int index;
  ffhost::Image straight;
};

// A setting or sheet text the chain does not take is a command line to
// change, as a malformed option is: the same exit status.
template <typename Parse>
auto asUsage(Parse parse) -> decltype(parse()) {
  try {
    return parse();
  } catch (const UsageError&) {
    throw;
  } catch (const RenderError& e) {
    throw UsageError(e.problem(), e.place());
  }
}

// A sheet cell's value as the plug-in shows it to a host ("7.5% of height",
// "6" for Layers at 6.4); the tool's own text where the plug-in has none.
std::string cellLabel(const EffectRunner& runner, const SheetSpec& sheet,
                      const ParameterSetting& value) {
  ffhost::Instance* instance = runner.instance(sheet.stage);
  const std::string text = instance ? instance->parameterDisplay(sheet.index) : std::string();
  return text.empty() ? value.shownValue : text;
}

int run(const Options& o) {
  std::vector<std::string> pluginPaths = o.plugins;
  if (pluginPaths.empty()) pluginPaths.push_back(defaultPluginPath());
  if (pluginPaths[0].empty())
    throw RenderError("no plug-in found; give one with --plugin", "--plugin");

  // Outputs are checked by name before anything slow happens.
  const bool wantSheet = !o.sheet.empty();
  const std::string sheetPath = wantSheet ? (o.sheetOutput.empty() ? "sheet.png" : o.sheetOutput)
                                          : std::string();
  if (wantSheet && (extensionOf(sheetPath) != "png" || isNumberPattern(sheetPath)))
    throw UsageError("a contact sheet is written as one .png", sheetPath);
  if (!o.sheetOutput.empty() && !wantSheet)
    throw UsageError("--sheet-output needs --sheet", "--sheet-output " + o.sheetOutput);
  if (!o.output.empty()) {
    try {
      outputKindOf(o.output, o.format);
    } catch (const RenderError& e) {
      throw UsageError(e.problem(), e.place());
    }
  }
  if (!o.format.empty() && o.output.empty())
    throw UsageError("--format needs --output", "--format " + o.format);
  if (!o.output.empty() && o.output == sheetPath)
    throw UsageError("the sheet and the clip would overwrite each other", o.output);
  int outW = 0, outH = 0;
  if (!o.size.empty()) parseSize("--size", o.size, "640x360", &outW, &outH);
  int cellW = 0, cellH = 0;
  if (!o.sheetSize.empty()) parseSize("--sheet-size", o.sheetSize, "320x180", &cellW, &cellH);
  if (!o.thumbnail.empty() && (extensionOf(o.thumbnail) != "png" || isNumberPattern(o.thumbnail)))
    throw UsageError("a thumbnail is written as one .png", o.thumbnail);
  // A chain has no picture of its own, and which plug-in's is meant is a guess.
  if (!o.thumbnail.empty() && pluginPaths.size() > 1)
    throw UsageError("--thumbnail writes one plug-in's thumbnail; give one --plugin",
                     "--thumbnail " + o.thumbnail);
  if (o.verbose && !o.list) throw UsageError("--verbose needs --list", "--verbose");
  if (o.sample && !isSampleVariant(o.sampleVariant))
    throw UsageError("--sample wants nothing, \"matted\" or \"opaque\" (not \"" + o.sampleVariant +
                         "\")",
                     "--sample " + o.sampleVariant);
  if (o.sample && !o.input.empty())
    throw UsageError("--sample and an input file exclude each other", o.input);
  Backdrop backdrop = o.backdropGiven ? Backdrop::parse(o.backdrop) : Backdrop();

  EffectRunner runner(pluginPaths);
  const std::vector<ChainPlugin> chain = runner.addressable();
  if (o.list) {
    std::string text;
    for (size_t i = 0; i < runner.size(); ++i) {
      const ChainStage& stage = runner.stage(i);
      if (runner.size() > 1)
        text += std::string(i ? "\n" : "") + "=== plug-in " + std::to_string(i + 1) + " of " +
                std::to_string(runner.size()) + ": " + stage.path + " ===\n";
      text += formatParameterList(stage.identity, stage.extended, stage.params, o.verbose);
    }
    std::fputs(text.c_str(), stdout);
    return 0;
  }
  if (!o.thumbnail.empty()) {
    const ffhost::Image picture = runner.thumbnail();
    if (picture.empty()) throw RenderError("the plug-in has no thumbnail", runner.where(0));
    OutputFile file(o.thumbnail);
    writePngFile(file.writePath(), picture, o.thumbnail);
    file.commit();
    std::printf("wrote %s (%dx%d thumbnail)\n", o.thumbnail.c_str(), picture.width, picture.height);
    return 0;
  }

  std::vector<std::string> warnings;
  // The file first: the command line's own settings override it.
  std::vector<ParameterSetting> settings;
  if (!o.settingsFile.empty()) settings = readSettingsFile(o.settingsFile, chain, &warnings);
  if (o.lumaKey && o.person)
    throw UsageError("--luma-key and --person choose two mask sources; give one", "--person");
  const auto maskSource = [&](const char* label, const char* option) {
    return asUsage(
        [&] { return parseSetting(chain, maskSourceSetting(chain, label), &warnings, option); });
  };
  if (o.lumaKey) settings.push_back(maskSource("Luma Key", "--luma-key"));
  if (o.person) settings.push_back(maskSource(kPersonMaskSource, "--person"));
  for (const std::string& s : o.sets)
    settings.push_back(asUsage([&] { return parseSetting(chain, s, &warnings); }));
  SheetSpec sheet;
  if (wantSheet) sheet = asUsage([&] { return parseSheet(chain, o.sheet, &warnings); });
  for (const std::string& w : warnings) warn(w);
  if (!o.saveSettings.empty()) {
    writeSettingsFile(o.saveSettings, formatSettingsFile(chain, chainValues(chain, settings)));
    std::printf("wrote %s\n", o.saveSettings.c_str());
    // Alone, it only writes the file; with an output it renders as well.
    if (o.output.empty() && !wantSheet) return 0;
  }

  SourceOptions so;
  so.path = o.input;
  so.seed = o.seed;
  so.opaqueSample = o.sampleVariant == "opaque";
  so.width = outW;
  so.height = outH;
  so.maxFrames = o.frames > 0 ? o.frames : -1;
  std::unique_ptr<FrameSource> source = openSource(so);
  for (const std::string& w : source->warnings()) warn(w);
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

  refuseOverwritingInput(o.input, wantClip ? outputPath : std::string(), kind, total,
                         wantSheet ? sheetPath : std::string());
  if (backdrop.kind() == Backdrop::Kind::Picture)
    refuseOverwritingInput(o.backdrop, wantClip ? outputPath : std::string(), kind, total,
                           wantSheet ? sheetPath : std::string());
  warnIfStretched("--size", o.size, outW, outH, *source);
  if (cellW > 0) warnIfStretched("--sheet-size", o.sheetSize, cellW, cellH, *source);
  if (static_cast<long>(outW) * outH > kLargeFramePixels) {
    warn("the output size " + std::to_string(outW) + "x" + std::to_string(outH) +
         " is above 3840x2160 pixels: each frame renders slowly and every buffer takes " +
         std::to_string(static_cast<long>(outW) * outH * 4 / (1024 * 1024)) + " MB");
  }

  // The sheet's frame comes from the input, however few frames the clip takes.
  int sheetFrame = o.sheetFrame >= 0 ? o.sheetFrame : (source->still() ? 0 : 12);
  if (!source->still() && source->frameCount() > 0)
    sheetFrame = std::min(sheetFrame, source->frameCount() - 1);

  // The first frame is read now so that a warning about it comes before any
  // progress; the loop below takes it as its frame 0.
  checkInterrupted(wantClip ? outputPath : sheetPath);
  ffhost::Image firstFrame;
  bool haveFirst = source->read(&firstFrame);
  // Only the first plug-in sees the input's own alpha: a later one may get a
  // matte that a plug-in before it wrote.
  const std::vector<ParamView>& firstParams = chain[0].params;
  const bool sheetChangesMask = wantSheet && sheet.stage == 0 &&
                                (sheet.name == "Mask_Source" || sheet.name == "Scope");
  const std::string alphaSource = alphaMaskSource(firstParams, settingsOf(0, settings));
  const bool opaqueUnderAlpha = haveFirst && !alphaSource.empty() && !sheetChangesMask &&
                                !source->alphaDropped() && ffhost::opaqueEverywhere(firstFrame);
  if (opaqueUnderAlpha && !setsParameter(settings, 0, "Mask_Source") &&
      offersOption(firstParams, "Mask_Source", kPersonMaskSource)) {
    // The tool's own choice, not the plug-in's default (a host keeps that):
    // a first try on a photo or a camera clip should show the effect.
    settings.push_back(parseSetting(chain, std::string("1:Mask_Source=") + kPersonMaskSource,
                                    &warnings, "--person"));
    std::fprintf(stderr, "zarvo-render: %s\n", personChoiceNote(alphaSource).c_str());
  } else if (opaqueUnderAlpha) {
    // The person network finds the figure in any picture; a brightness key
    // only on a dark backdrop (not the opaque sample's: its matte is the
    // plain sample's).
    const char* remedy =
        offersOption(firstParams, "Mask_Source", kPersonMaskSource)
            ? "use --person to find the person"
        : so.opaqueSample ? "plain --sample is the same figure with its matte"
                          : "use --luma-key for clips without alpha";
    warn("the input has no alpha, so the \"" + alphaSource +
         "\" mask source takes the whole frame as the figure; " + remedy);
  }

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
      progress = std::make_unique<Progress>(style, "render", total);
      runner.begin(outW, outH, settings);
    }
    ffhost::Image frame;
    for (int i = 0;; ++i) {
      const bool forClip = wantClip && (total < 0 || i < total);
      const bool forSheet = wantSheet && i <= sheetFrame;
      if (!forClip && !forSheet) break;
      checkInterrupted(wantClip ? outputPath : sheetPath);
      if (i == 0) {
        if (!haveFirst) break;
        frame = std::move(firstFrame);
        haveFirst = false;
      } else if (!source->read(&frame)) {
        break;
      }
      if (forSheet) {
        cache.push_back({i, frame});
        if (static_cast<int>(cache.size()) > kSheetLeadIn + 1) cache.pop_front();
      }
      if (forClip) {
        sink->write(backdrop.compose(runner.render(frame, i / fps, o.bpm), frame));
        progress->update(++rendered);
      }
    }
    if (wantClip) {
      if (rendered == 0) throw RenderError("the input has no frames", o.input);
      runner.end();
      sink->finish();
      progress->finish();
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
      cells.push_back({backdrop.compose(picture, cache.back().straight),
                       sheet.shownName + " " + cellLabel(runner, sheet, value)});
    }
    runner.end();
    // In a chain, the plug-ins in order and each setting's position.
    const auto address = [&](size_t stage) {
      return runner.size() > 1 ? std::to_string(stage + 1) + ":" : std::string();
    };
    std::string title;
    for (size_t i = 0; i < runner.size(); ++i)
      title += (i ? " > " : "") + runner.stage(i).identity.name;
    title += ": " + address(sheet.stage) + sheet.shownName + ", frame " +
             std::to_string(cache.back().index) + " of " + source->description();
    for (const ParameterSetting& s : settings)
      title += ", " + address(s.stage) + s.name + "=" + s.shownValue;
    writePngFile(sheetFile->writePath(), composeSheet(cells, title), sheetPath);
    sheetFile->commit();
    progress.finish();
    std::printf("wrote %s (%zu cells of %dx%d)\n", sheetPath.c_str(), cells.size(), cellW, cellH);
  }

  for (size_t i = 0; i < runner.size(); ++i) {
    const EffectRunner::Violations& v = runner.violations(i);
    if (v.count == 0) continue;
    const std::string who = runner.size() > 1 ? "plug-in " + std::to_string(i + 1) + " (" +
                                                    runner.stage(i).identity.name + ")"
                                              : std::string("the plug-in");
    warn(who + " left the GL context changed " + std::to_string(v.count) +
         " time(s), first: " + v.first.front());
  }
  return 0;
}

}  // namespace

namespace {

// A Name=value where the input goes: a second value given to one --set.
bool looksLikeASecondSetting(const Options& o) {
  return !o.sets.empty() && o.input.find('=') != std::string::npos && !fileExists(o.input);
}

int usageFailure(const std::string& setting) {
  std::fprintf(stderr,
               "zarvo-render: one --set takes one Name=value; give each its own --set: %s\n",
               setting.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  ffhost::keepLargeBlocksMapped();  // RSS stays flat over a long render
  Options o;
  CLI::App app{"Render pictures, picture sequences, videos or the built-in sample through an FFGL\n"
               "effect plug-in (Zarvo Veldra unless --plugin says otherwise) or a chain of them.",
               "zarvo-render"};
  app.add_option("input", o.input,
                 "picture, folder of pictures, numbered pattern (frames/%04d.png) or video; "
                 "default: the built-in sample");
  // An optional value: CLI11 hands --sample the next word unless it is an
  // option, so an input after it lands here too (sorted out after parsing).
  app.add_option("--sample", o.sampleVariant,
                 "render the built-in sample clip (the default input): the figure with its "
                 "matte (\"matted\", the default), or with \"opaque\" the same figure on a "
                 "backdrop, without one")
      ->expected(0, 1)
      ->type_name("[matted|opaque]");
  app.add_option("--seed", o.seed, "the sample figure's look and dance (default 1)");
  app.add_option("-o,--output", o.output,
                 "result: .png (one frame: the last one rendered), numbered .png "
                 "(out_%04d.png, from 1), .mp4/.mov (H.264) or .gif; default out.png for a "
                 "picture, out.mp4 otherwise");
  app.add_option("-f,--format", o.format,
                 "output type when the name does not tell: png, mp4, mov or gif")
      ->check(CLI::IsMember({"png", "mp4", "mov", "gif"}));
  app.add_option("-s,--size", o.size,
                 "output size WxH, at most 16384 on a side (default: the input's; the sample's "
                 "640x360); above 3840x2160 pixels a warning, as frames get slow and large");
  app.add_option("-n,--frames", o.frames,
                 "frames to render (default: the whole input, 48 for the sample; 1 for a .png "
                 "output; 2 seconds of video from a picture); at least 1")
      ->check(wholeNumberFrom(1));
  app.add_option("--fps", o.fps, "frames per second: host time step and video rate "
                                 "(default: the input's; 24 for the sample, 30 otherwise); above 0")
      ->check(numberAboveZero());
  app.add_option("--bpm", o.bpm, "tempo for the plug-in's beat information (default 120); above 0")
      ->check(numberAboveZero());
  app.add_option("--set", o.sets,
                 "one Name=value: a number (clamped to the range; Hue wraps round) or an option "
                 "label, e.g. \"Material=Leaf Paper\"; repeat --set for each parameter. In a "
                 "chain, 2:Name=value or \"Plug-in Name:Name=value\" sets one plug-in's; a bare "
                 "Name goes to the first plug-in that has it")
      ->type_name("Name=value")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--settings", o.settingsFile,
                 "read parameter values from an INI file: a [section] per plug-in of the chain "
                 "(its name or position), Name = value lines as --set takes them; --set and "
                 "--luma-key override it (zarvo-live writes such files)")
      ->type_name("FILE");
  app.add_option("--save-settings", o.saveSettings,
                 "write the chain's parameter values (defaults, --settings and --set) to an INI "
                 "file; without --output or --sheet nothing is rendered")
      ->type_name("FILE");
  app.add_flag("--luma-key", o.lumaKey, "find the figure by brightness (Mask_Source=\"Luma Key\") "
                                       "for inputs without alpha");
  app.add_flag("--person", o.person,
               "find the person with the plug-in's own network (Mask_Source=\"Person "
               "(built-in)\"); chosen by itself for an input without alpha unless "
               "Mask_Source is set");
  app.add_option("--backdrop", o.backdrop,
                 "lay the output over the input frame, black, a colour or a picture "
                 "(stretched to the output size); PNGs become opaque too. Default: PNGs keep "
                 "their alpha, videos show the picture over black")
      ->type_name("input|black|#RRGGBB|PICTURE");
  app.add_flag("-l,--list", o.list,
               "list the plug-in's version and parameters as a host sees them: groups, "
               "display names, value texts, ranges and options (each plug-in of a chain in turn)");
  app.add_flag("-v,--verbose", o.verbose,
               "with --list: a line of what each parameter does (Zarvo Veldra's only: the "
               "plug-in interface has no call for such texts)");
  app.add_option("--thumbnail", o.thumbnail,
                 "write the plug-in's own thumbnail (what a host's browser shows) to a .png; "
                 "one plug-in only");
  app.add_option("--sheet", o.sheet,
                 "Name=from:to:count: render a labelled contact sheet, one cell per value "
                 "(Name alone: every option, or six steps over the range); a plug-in of a "
                 "chain is addressed as with --set");
  app.add_option("--sheet-output", o.sheetOutput, "PNG of the contact sheet (default sheet.png)");
  app.add_option("--sheet-frame", o.sheetFrame,
                 "input frame the sheet shows (default 12, the first for a picture); at least 0")
      ->check(wholeNumberFrom(0));
  app.add_option("--sheet-size", o.sheetSize,
                 "size WxH of each sheet cell, at most 16384 on a side (default: the output "
                 "size, at most 320 wide)");
  app.add_option("-p,--plugin", o.plugins,
                 "FFGL plug-in library to run instead of Zarvo Veldra; repeat it for a chain, "
                 "run in the order given, each plug-in's output the next one's input")
      ->type_name("PATH")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_flag("-q,--quiet", o.quiet, "no progress output");
  app.footer(
      "Exit status: 0 when everything asked was written. 2 when the command line cannot work\n"
      "as typed, found before anything renders: an unknown option, a value of the wrong form,\n"
      "options that exclude each other, an output type the tool does not write, an output\n"
      "that is the input, a --set, --sheet, --luma-key or --person the chain does not take.\n"
      "1 for what the run meets: a missing, unreadable or damaged file (settings files\n"
      "included), a plug-in that does not load, initialise or render, a failed write.\n"
      "130 when interrupted.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    // "--set A=1 B=2 in.png": B=2 lands in the input's place and in.png is left over.
    if (looksLikeASecondSetting(o)) return usageFailure(o.input);
    std::fprintf(stderr, "zarvo-render: %s: command line (see --help)\n", e.what());
    return 2;
  }
  if (looksLikeASecondSetting(o)) return usageFailure(o.input);
  o.sample = app.count("--sample") > 0;
  o.backdropGiven = app.count("--backdrop") > 0;
  // "--sample in.png": the input went to --sample. Given back, it is refused
  // as a second input; a word that names no file is a mistyped variant.
  if (o.sample && !isSampleVariant(o.sampleVariant) && o.input.empty() &&
      fileExists(o.sampleVariant))
    std::swap(o.input, o.sampleVariant);

  installSignals();
  try {
    return run(o);
  } catch (const UsageError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "zarvo-render: %s: %s\n", e.problem().c_str(), e.place().c_str());
    return 2;
  } catch (const RenderError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "zarvo-render: %s: %s\n", e.problem().c_str(), e.place().c_str());
    return gInterrupted ? 130 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarvo-render: %s: internal error\n", e.what());
    return 1;
  }
}
