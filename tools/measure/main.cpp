// zarvo-measure: how well Zarvo Alpha's person matte matches hand-drawn masks.
// Each sequence runs through the plug-in's binary interface on the headless
// host, as zarvo-render runs it, in the matte view at 24 frames a second, a
// fresh instance per sequence; the scores come per sequence and as a mean.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "footage.h"
#include "render/command_line.h"
#include "render/effect_runner.h"
#include "render/frame_source.h"
#include "render/media_files.h"
#include "render/param_settings.h"
#include "render/progress.h"
#include "render/render_error.h"
#include "scores.h"

namespace {

using namespace zvr;

// The footage's rate: the host's clock steps as it would playing the clip.
constexpr double kFps = 24.0;
// The tempo passed with every rendered frame, the same for all sequences.
constexpr double kBpm = 120.0;

// Filled by CLI11 in main and only read by run. An empty plugin means the default library, and an
// empty csv means no CSV file; sets keeps the --set texts unparsed, because parsing them needs the
// loaded plug-in's parameter list.
struct Options {
  std::vector<std::string> folders;
  std::string plugin;
  std::vector<std::string> sets;
  std::string csv;
  bool quiet = false;
};

// The build path is used only when the build defines both macros; otherwise the library is looked
// for beside the executable alone.
std::string defaultPluginPath() {
#if defined(ZV_MEASURE_PLUGIN_NAME) && defined(ZV_MEASURE_DEFAULT_PLUGIN)
  return pluginBesideExecutable(ZV_MEASURE_PLUGIN_NAME, ZV_MEASURE_DEFAULT_PLUGIN);
#else
  return pluginBesideExecutable("ZarvoAlpha.so", "");
#endif
}

// "Zarvo Alpha 1.0 (path): Threshold=50%, ..., View=Matte": what ran, in the
// plug-in's own words for each value.
std::string settingLine(const EffectRunner& runner) {
  const ChainStage& stage = runner.stage(0);
  std::string line = stage.identity.name + " " + std::to_string(stage.extended.versionMajor) +
                     "." + std::to_string(stage.extended.versionMinor) + " (" + stage.path + "):";
  // The instance is null before the runner's begin(), so this function may only be called between
  // begin() and end().
  ffhost::Instance* instance = runner.instance(0);
  const char* separator = " ";
  for (const ParamView& p : stage.params) {
    std::string shown = instance->parameterDisplay(p.info.index);
    // A plug-in may give no text for a value; the raw number then stands in, so no parameter
    // appears blank.
    if (shown.empty()) shown = formatNumber(instance->parameterValue(p.info.index));
    line += separator + p.info.name + "=" + shown;
    separator = ", ";
  }
  return line;
}

// Runs one sequence through fresh instances and returns its scores. The setting line needs a live
// instance, so it is taken here after begin(), and only while *setting is still empty: the first
// sequence fills it for the whole run.
zvm::SequenceScores measure(EffectRunner& runner, const zvm::Sequence& sequence,
                            const std::vector<ParameterSetting>& settings, bool quiet,
                            std::string* setting) {
  SourceOptions so;
  so.path = sequence.frameFolder;
  std::unique_ptr<FrameSource> source = openSource(so);
  const int w = source->width(), h = source->height();
  runner.begin(w, h, settings);
  if (setting->empty()) *setting = settingLine(runner);
  Progress progress(Progress::styleFor(stderr, quiet), sequence.name,
                    static_cast<int>(sequence.masks.size()));
  zvm::SequenceScorer scorer;
  ffhost::Image frame;
  // Frame i is paired with mask i by position. The index is tested first, so no frame is read past
  // the last mask, and the loop also ends when the source runs out.
  for (size_t i = 0; i < sequence.masks.size() && source->read(&frame); ++i) {
    const zvm::Region mask = zvm::readMask(sequence.masks[i], w, h);
    // Host time comes from the index rather than a running sum, so no rounding error builds up:
    // frame 36 is rendered at 36 / 24 = 1.5 seconds.
    scorer.add(zvm::matteOf(runner.render(frame, static_cast<double>(i) / kFps, kBpm)), mask);
    progress.update(static_cast<int>(i) + 1);
  }
  runner.end();
  progress.finish();
  return scorer.result();
}

// One line of the table and of the CSV: a sequence, or the closing mean.
struct Row {
  std::string name;
  zvm::SequenceScores scores;
};

// The format must hold exactly one conversion for a double. The dash marks a score that does not
// exist, which is different from 0 % see-through.
std::string seeThroughText(const zvm::SequenceScores& s, const char* format) {
  if (!s.seeThroughPercent) return "-";
  char text[32];
  std::snprintf(text, sizeof text, format, *s.seeThroughPercent);
  return text;
}

void printTable(const std::string& setting, const std::vector<Row>& rows) {
  // Starts at 8, the length of the heading "sequence", and grows to the longest name so that the
  // columns line up.
  int nameWidth = 8;
  for (const Row& r : rows) nameWidth = std::max(nameWidth, static_cast<int>(r.name.size()));
  std::printf("%s\n", setting.c_str());
  std::printf("%-*s %6s %6s %10s %9s %7s %13s\n", nameWidth, "sequence", "frames", "IoU",
              "boundary F", "f2f error", "stray %", "see-through %");
  for (const Row& r : rows) {
    const zvm::SequenceScores& s = r.scores;
    // The widths here repeat those of the heading above; change both together.
    std::printf("%-*s %6d %6.3f %10.3f %9.1f %7.2f %13s\n", nameWidth, r.name.c_str(), s.frames,
                s.iou, s.boundaryF, s.frameChangeError, s.strayPercent,
                seeThroughText(s, "%.2f").c_str());
  }
}

std::string csvText(const std::vector<Row>& rows) {
  std::string text = "sequence,frames,iou,boundary_f,f2f_error,stray_percent,see_through_percent\n";
  for (const Row& r : rows) {
    const zvm::SequenceScores& s = r.scores;
    char line[256];
    // The name is joined on afterwards as a string, so its length does not count against this
    // buffer.
    std::snprintf(line, sizeof line, "%d,%.6f,%.6f,%.4f,%.4f,", s.frames, s.iou, s.boundaryF,
                  s.frameChangeError, s.strayPercent);
    // A missing score becomes an empty field here, not the table's dash, so the column holds only
    // numbers or nothing.
    const std::string seeThrough = s.seeThroughPercent ? seeThroughText(s, "%.4f") : "";
    text += r.name + "," + line + seeThrough + "\n";
  }
  return text;
}

// Writes to the file's writePath() and calls commit() only once writing, flushing and closing have
// all succeeded; errors name the final path, the one the user gave.
void writeText(OutputFile& file, const std::string& text) {
  FILE* out = std::fopen(file.writePath().c_str(), "w");
  if (!out) throw RenderError(withErrno("cannot write", errno), file.finalPath());
  // Cleared so that a value left by an earlier call is not reported as the cause of a failed
  // write.
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // The call stands before "&& ok" so that it runs even after a failed write; fclose below is
  // ordered the same way, so the handle is closed on every path.
  ok = std::fflush(out) == 0 && ok;
  // Saved before fclose can change errno; EIO stands in when no cause was set.
  const int err = errno ? errno : EIO;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) throw RenderError(withErrno("cannot write", err), file.finalPath());
  file.commit();
}

// Checks the footage, loads the plug-in, parses the settings against its parameters, measures each
// sequence and prints once at the end. A failure in any sequence therefore throws before a table
// or CSV is written.
int run(const Options& o) {
  // The footage first: a wrong folder fails before the plug-in loads.
  std::vector<zvm::Sequence> sequences;
  for (const std::string& folder : o.folders)
    for (zvm::Sequence& s : zvm::findSequences(folder)) sequences.push_back(std::move(s));
  for (const zvm::Sequence& s : sequences) zvm::checkFirstFrame(s);
  std::unique_ptr<OutputFile> csv;
  if (!o.csv.empty()) csv = std::make_unique<OutputFile>(o.csv);

  const std::string pluginPath = o.plugin.empty() ? defaultPluginPath() : o.plugin;
  if (pluginPath.empty()) throw RenderError("no plug-in found; give one with --plugin", "--plugin");
  // One runner serves all sequences: the library is loaded once, while measure() makes new
  // instances for each sequence.
  EffectRunner runner({pluginPath}, EffectRunner::Context::Own, "zarvo-measure");
  const std::vector<ChainPlugin> chain = runner.addressable();
  std::vector<std::string> warnings;
  // The grey matte is what the scores read; --set values come on top.
  std::vector<ParameterSetting> settings = {parseSetting(chain, "View=Matte", &warnings)};
  for (const std::string& s : o.sets) settings.push_back(parseSetting(chain, s, &warnings));
  for (const std::string& w : warnings) std::fprintf(stderr, "zarvo-measure: warning: %s\n", w.c_str());

  std::string setting;
  std::vector<Row> rows;
  std::vector<zvm::SequenceScores> all;
  for (const zvm::Sequence& s : sequences) {
    rows.push_back({s.name, measure(runner, s, settings, o.quiet, &setting)});
    all.push_back(rows.back().scores);
  }
  // Added after the loop, and computed from all rather than rows, so the mean never counts itself.
  rows.push_back({"mean", zvm::meanOver(all)});
  printTable(setting, rows);
  if (csv) writeText(*csv, csvText(rows));

  // The chain holds a single plug-in, so stage 0 covers the whole run. A violation only warns; the
  // exit code stays 0.
  const EffectRunner::Violations& v = runner.violations(0);
  if (v.count > 0)
    std::fprintf(stderr, "zarvo-measure: warning: the plug-in left the GL context changed %d "
                         "time(s), first: %s\n", v.count, v.first.front().c_str());
  return 0;
}

}  // namespace

// Exit codes: 0 for success or help, 2 for a bad command line or a UsageError, 1 for a RenderError
// or any other exception.
int main(int argc, char** argv) {
  Options o;
  CLI::App app{"Measure Zarvo Alpha's person matte against hand-drawn masks: IoU, boundary F,\n"
               "frame-to-frame error, stray matte and see-through holes, per sequence and mean.",
               "zarvo-measure"};
  app.add_option("folders", o.folders,
                 "sequence folders (frames/NNNNN.jpg with gt/NNNNN.png masks), or folders "
                 "holding them")
      ->required();
  app.add_option("-p,--plugin", o.plugin, "the plug-in library (default: the build's Zarvo Alpha)")
      ->type_name("PATH");
  // Each --set takes exactly one value, so a folder written after it is still read as a folder;
  // TakeAll keeps every repeat instead of rejecting them.
  app.add_option("--set", o.sets,
                 "one Name=value on top of View=Matte, as zarvo-render's --set takes it; "
                 "repeat --set for each parameter")
      ->type_name("Name=value")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  app.add_option("--csv", o.csv, "also write the table as CSV to FILE")->type_name("FILE");
  app.add_flag("-q,--quiet", o.quiet, "no progress output");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 also reports --help by throwing, with exit code 0; app.exit then prints the help text.
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "zarvo-measure: %s: command line (see --help)\n", e.what());
    return 2;
  }
  try {
    return run(o);
  } catch (const UsageError& e) {
    // Pushes out buffered table text first, so it comes before the error when both streams go to
    // the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "zarvo-measure: %s: %s\n", e.problem().c_str(), e.place().c_str());
    return 2;
  } catch (const RenderError& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "zarvo-measure: %s: %s\n", e.problem().c_str(), e.place().c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zarvo-measure: %s: internal error\n", e.what());
    return 1;
  }
}
