// zarvo-live: an FFGL effect plug-in, or a chain of them, live in a window on
// a camera, a clip, a picture or the built-in sample, with a panel of the
// plug-ins' parameters. A host over the binary interface only, as the render
// tool is, sharing its inputs, outputs, backdrops and settings.
#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "render/command_line.h"
#include "ffhost/host_memory.h"
#include "live_app.h"
#include "render/render_error.h"

namespace {

// Carries one command line from typed text to a running window. The parser in main writes into an
// Options, resolve rejects combinations that cannot work and turns the rest into zvl::LiveOptions,
// and LiveApp is built from that and run. The order matters: resolve asks the parser which options
// were typed, so it has to come after the parse. Failures travel as exceptions to main, whose
// handlers pick the exit status. A member whose option is not typed keeps the value given here, so
// 0.0 or an empty string stands for "not given" further on.
struct Options {
  std::string input;
  std::string sampleVariant;
  unsigned seed = 1;
  std::string camera;
  std::string cameraFormat = "v4l2";
  std::string size;
  std::string window;
  double fps = 0.0;
  double bpm = 120.0;
  std::vector<std::string> plugins;
  std::vector<std::string> sets;
  bool lumaKey = false;
  bool person = false;
  std::string backdrop;
  std::string settings;
  std::string record;
  std::string output;
  std::string outputFormat;
  std::string script;
};

// The build can set both the library's name and a second path for pluginBesideExecutable; without
// the latter an empty string is passed. An empty result is not handled here: resolve turns it into
// an error.
std::string defaultPluginPath() {
#ifdef ZV_LIVE_PLUGIN_NAME
  const char* name = ZV_LIVE_PLUGIN_NAME;
#else
  const char* name = "ZarvoVeldra.so";
#endif
#ifdef ZV_LIVE_DEFAULT_PLUGIN
  return zvr::pluginBesideExecutable(name, ZV_LIVE_DEFAULT_PLUGIN);
#else
  return zvr::pluginBesideExecutable(name, "");
#endif
}

// Needs the parser as well as the parsed values, because an option typed with no value leaves its
// string as empty as one never typed. Throws UsageError for a command line that contradicts
// itself, which main turns into status 2, and a plain RenderError when no plug-in is found, which
// becomes status 1.
zvl::LiveOptions resolve(const Options& o, const CLI::App& app) {
  using zvr::UsageError;
  const bool sample = app.count("--sample") > 0;
  // --sample takes the word after it when there is one, so "--sample clip.mp4" reads clip.mp4 as
  // the variant and ends here, not as an input file.
  if (sample && !o.sampleVariant.empty() && o.sampleVariant != "matted" &&
      o.sampleVariant != "opaque")
    throw UsageError("--sample wants nothing, \"matted\" or \"opaque\" (not \"" +
                         o.sampleVariant + "\")",
                     "--sample " + o.sampleVariant);
  const bool camera = app.count("--camera") > 0;
  if (camera && (sample || !o.input.empty()))
    throw UsageError("--camera, --sample and an input file exclude each other",
                     "--camera " + o.camera);
  if (sample && !o.input.empty())
    throw UsageError("--sample and an input file exclude each other", o.input);
  if (!o.record.empty() && !o.output.empty() && o.record == o.output)
    throw UsageError("--record and --output would write one file", o.record);
  // The format is checked further down only together with an output, so on its own it would be
  // silently ignored.
  if (!o.outputFormat.empty() && o.output.empty())
    throw UsageError("--output-format needs --output", "--output-format " + o.outputFormat);

  zvl::LiveOptions l;
  l.plugins = o.plugins;
  // From here on the chain has at least one entry, which the next line's plugins[0] and
  // LiveOptions rely on.
  if (l.plugins.empty()) l.plugins.push_back(defaultPluginPath());
  if (l.plugins[0].empty()) throw zvr::RenderError("no plug-in found; give one with --plugin", "--plugin");
  // Both stay 0 unless --size is typed, and 0 is passed on to the source as "no size asked for".
  int w = 0, h = 0;
  if (!o.size.empty()) zvr::parseSize("--size", o.size, "640x360", &w, &h);
  l.source.path = o.input;
  l.source.seed = o.seed;
  l.source.opaqueSample = o.sampleVariant == "opaque";
  l.source.width = w;
  l.source.height = h;
  l.fps = o.fps;
  l.camera = camera;
  if (camera) {
    l.cameraOptions.device = o.camera;
    l.cameraOptions.format = o.cameraFormat;
    // Without --size the camera options keep their own default size; copying the zeros would
    // overwrite it.
    if (w > 0) {
      l.cameraOptions.width = w;
      l.cameraOptions.height = h;
    }
    // 0.0 can only mean "not typed", since the parser's check refuses --fps 0. With "--camera
    // /dev/video0 --fps 25" both l.fps and the camera's rate become 25; without --fps the camera
    // keeps its default rate.
    if (o.fps > 0.0) l.cameraOptions.fps = o.fps;
  }
  if (!o.window.empty())
    zvr::parseSize("--window", o.window, "1280x720", &l.windowWidth, &l.windowHeight);
  l.bpm = o.bpm;
  l.sets = o.sets;
  l.lumaKey = o.lumaKey;
  l.person = o.person;
  l.backdrop = o.backdrop;
  l.backdropGiven = app.count("--backdrop") > 0;
  l.settings = o.settings;
  l.record = o.record;
  l.output = o.output;
  l.outputFormat = o.outputFormat;
  l.script = o.script;
  // Checked here so that an unusable name is reported before LiveApp opens the input and the
  // window.
  if (!l.record.empty()) {
    try {
      if (zvr::outputKindOf(l.record) != zvr::OutputKind::Video)
        throw UsageError("--record writes a video (.mp4, .mov or .gif)", l.record);
    } catch (const UsageError&) {
      // UsageError is a kind of RenderError, so it passes through first and the handler below only
      // sees the others.
      throw;
    } catch (const zvr::RenderError& e) {
      // Rethrown as a UsageError because the fault lies in what was typed: the status becomes 2
      // instead of 1.
      throw UsageError(e.problem(), e.place());
    }
  }
  if (!l.output.empty()) {
    try {
      // The result is dropped; the call is made for the exception it throws when the target and
      // format do not work.
      zvr::streamFormatOf(l.output, l.outputFormat);
    } catch (const zvr::RenderError& e) {
      throw UsageError(e.problem(), e.place());
    }
  }
  return l;
}

}  // namespace

int main(int argc, char** argv) {
  ffhost::keepLargeBlocksMapped();
  Options o;
  CLI::App app{"Run an FFGL effect plug-in (Zarvo Veldra unless --plugin says otherwise), or a\n"
               "chain of them, live in a window on a camera, a clip or the built-in sample.\n"
               "Keys: space pause, F full screen, S screenshot, R reset parameters, Tab hide\n"
               "the panel, Esc quit.",
               "zarvo-live"};
  app.add_option("input",
                 o.input, "picture, folder of pictures, numbered pattern or video, played in a "
                          "loop; default: the built-in sample");
  app.add_option("--sample", o.sampleVariant,
                 "the built-in sample (the default input): \"matted\" (the default) or "
                 "\"opaque\", as zarvo-render takes it")
      ->expected(0, 1)
      ->type_name("[matted|opaque]");
  app.add_option("--seed", o.seed, "the sample figure's look and dance (default 1)");
  app.add_option("--camera", o.camera,
                 "a camera through ffmpeg, e.g. /dev/video0 (V4L2); read on its own thread, the "
                 "newest picture is drawn and none is waited for")
      ->type_name("DEVICE");
  app.add_option("--camera-format", o.cameraFormat,
                 "ffmpeg's input format for --camera (default v4l2; lavfi takes a test source "
                 "such as testsrc2)");
  app.add_option("-s,--size", o.size,
                 "picture size WxH: the camera's (default 640x360) or the sample's (default "
                 "640x360)");
  app.add_option("--window", o.window,
                 "window size WxH (default: the picture's, shrunk to fit the screen, plus the "
                 "panel beside it)");
  app.add_option("--fps", o.fps,
                 "frames per second: the host clock's step and the camera's rate (default: the "
                 "input's; 24 for the sample, 30 for a camera); above 0")
      ->check(zvr::numberAboveZero());
  app.add_option("--bpm", o.bpm, "tempo for the plug-ins' beat information (default 120)")
      ->check(zvr::numberAboveZero());
  // One value per -p, collected in the order typed. A vector option would otherwise go on taking
  // the words after it: "-p a.so clip.mp4 -p b.so" must give the chain a.so, b.so and the input
  // clip.mp4.
  app.add_option("-p,--plugin", o.plugins,
                 "FFGL plug-in library to run instead of Zarvo Veldra; repeat it for a chain")
      ->type_name("PATH")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // Takes one value per use, as --plugin does, so an input file may follow it. The text is passed
  // on unsplit; resolve does not look inside it.
  app.add_option("--set", o.sets, "one Name=value to start with, as zarvo-render's --set")
      ->type_name("Name=value")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_flag("--person", o.person,
               "find the person with the plug-in's own network (Mask_Source=\"Person "
               "(built-in)\"); chosen by itself for an input without alpha unless Mask_Source is "
               "set");
  app.add_flag("--luma-key", o.lumaKey,
               "find the figure by brightness (Mask_Source=\"Luma Key\"), as zarvo-render's");
  app.add_option("--backdrop", o.backdrop,
                 "what the output is drawn over: input, black, #RRGGBB or a picture (default: "
                 "a checkerboard)")
      ->type_name("input|black|#RRGGBB|PICTURE");
  app.add_option("--settings", o.settings,
                 "INI file of parameter values: read at the start when it exists, written on "
                 "quitting and by the panel's Save (zarvo-render --settings reads it); "
                 "screenshots go beside it")
      ->type_name("FILE");
  app.add_option("--record", o.record, "write what the window shows to a video (.mp4, .mov, .gif)")
      ->type_name("FILE");
  app.add_option("--output", o.output,
                 "send what the window shows to anything ffmpeg writes: a file (.mkv, .mp4, "
                 "...) or a V4L2 loopback device (/dev/videoN, needs the v4l2loopback module)")
      ->type_name("TARGET");
  app.add_option("--output-format", o.outputFormat, "ffmpeg's format name for --output");
  app.add_option("--script", o.script,
                 "test hook: keys, parameter changes, resizes and captures at given frames; the "
                 "host clock then steps 1/fps a frame (see tools/live/README.md)")
      ->type_name("FILE");
  app.footer(
      "Exit status: 0 after a clean quit; 2 when the command line cannot work as typed (an\n"
      "unknown option, a malformed value, options that exclude each other, a --set the chain\n"
      "does not take); 1 for what the run meets (a camera, a file, a plug-in, a display).");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 reports --help by throwing too, with exit code 0; app.exit then prints the help and
    // returns that 0.
    if (e.get_exit_code() == 0) return app.exit(e);
    // The parser has its own range of error codes; they are all replaced by the documented 2.
    std::fprintf(stderr, "zarvo-live: %s: command line (see --help)\n", e.what());
    return 2;
  }
  // A dead ffmpeg is an error we report, not a death.
  std::signal(SIGPIPE, SIG_IGN);
  // resolve is called inside the try so that its errors get the same message form and statuses as
  // those of the run. An exception from run destroys the LiveApp before a handler prints.
  try {
    zvl::LiveApp live(resolve(o, app));
    live.run();
    // This handler must stand before the RenderError one, which would also match and return 1.
    return 0;
  } catch (const zvr::UsageError& e) {
    // Standard output may be buffered; flushing it keeps earlier lines ahead of the error when
    // both streams go to one place.
    std::fflush(stdout);
    std::fprintf(stderr, "zarvo-live: %s: %s\n", e.problem().c_str(), e.place().c_str());
    return 2;
  } catch (const zvr::RenderError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "zarvo-live: %s: %s\n", e.problem().c_str(), e.place().c_str());
    // Catches what is left, such as std::bad_alloc, which carries no place to name.
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarvo-live: %s: internal error\n", e.what());
    return 1;
  }
}
