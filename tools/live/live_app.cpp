/*
 * Runs an effect chain live in a window: pictures from a feed go through the plug-ins, are drawn
 * beside a parameter panel and may be recorded, streamed or captured. The constructor builds
 * everything in dependency order, and run() then polls, applies keys and script commands, and
 * calls frame() until something quits. Parameter changes go through setParameter(), which keeps
 * the plug-ins, values_ and the panel's texts in step and marks the chain dirty. Failures while
 * drawing become a banner instead of ending the run. All GL work shares the window's context.
 */
#include "live_app.h"

#include <GL/glew.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>

#include <sys/stat.h>

#include "render/backdrop.h"
#include "ffhost/gl_state.h"
#include "render/media_files.h"
#include "panel.h"
#include "render/param_settings.h"
#include "render/render_error.h"
#include "render/settings_file.h"

namespace zvl {

namespace ffgl = ffhost::ffgl;

namespace {

void warn(const std::string& message) {
  std::fprintf(stderr, "zarvo-live: warning: %s\n", message.c_str());
}

// A setting the chain does not take is the command line's to change: exit 2.
zvr::ParameterSetting commandLineSetting(const std::vector<zvr::ChainPlugin>& chain,
                                         const std::string& text, const std::string& option,
                                         std::vector<std::string>* warnings) {
  // Only the exception's type changes; the problem and its place are passed on.
  try {
    return zvr::parseSetting(chain, text, warnings, option);
  } catch (const zvr::RenderError& e) {
    throw zvr::UsageError(e.problem(), e.place());
  }
}

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Dear ImGui on the window: its GLFW input and its OpenGL 3 renderer, which
// hands the GL state back as it found it.
class ImGuiSession {
 public:
  explicit ImGuiSession(GLFWwindow* window) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;  // no imgui.ini in the user's folder
    ImGui::StyleColorsDark();
    // Installed after the window's own key callback, which it calls in turn.
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    // The string becomes the first line of ImGui's shaders, so the window's context must support
    // GLSL 4.10.
    ImGui_ImplOpenGL3_Init("#version 410");
  }
  // The reverse of the constructor. Both backends keep their data in the ImGui context, so that
  // goes last, and the renderer deletes GL objects, so the window's context must still be current.
  ~ImGuiSession() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
  }
  ImGuiSession(const ImGuiSession&) = delete;
  ImGuiSession& operator=(const ImGuiSession&) = delete;
};

// One open recording or stream. The size is the picture's when the sink was opened and stays
// fixed; writeOutputs() scales to it after a resize.
struct LiveApp::Output {
  std::string target;
  std::unique_ptr<zvr::FrameSink> sink;
  int width = 0;
  int height = 0;
};

namespace {

// GPU times arrive some frames late. Several pairs in rotation let new frames be timed while older
// results are pending, without waiting for the GPU.
constexpr int kTimerPairs = 4;
// A recording keeps the clock when the window falls behind by repeating the
// picture, up to this many frames at a time.
constexpr long kMaxRepeats = 120;

// "a/b.txt" gives "a", "b.txt" gives "." and "/b.txt" gives "/", the one case where the slash
// itself is kept.
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Only the last extension goes: "a/b.tar.gz" gives "b.tar". A name that merely starts with a dot,
// such as ".look", is kept whole.
std::string stemOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

}  // namespace

LiveApp::LiveApp(const LiveOptions& options) : options_(options), bpm_(options.bpm) {
  // A script also switches to the fixed step: host time then follows the frame count, so a run
  // does not depend on how fast the machine draws.
  if (!options_.script.empty()) {
    script_ = readScript(options_.script);
    fixedStep_ = true;
  }
  const zvr::Backdrop backdrop =
      options_.backdropGiven ? zvr::Backdrop::parse(options_.backdrop) : zvr::Backdrop();
  // The camera or file first: a missing one fails before any window opens.
  feed_ = options_.camera ? openCameraFeed(options_.cameraOptions)
                          : openFileFeed(options_.source, options_.fps);

  int w = options_.windowWidth, h = options_.windowHeight;
  if (w == 0) {
    // The picture at its own size where the screen has room, the panel beside it.
    const Size first = firstWindowSize(feed_->width(), feed_->height(), Window::screenArea());
    w = first.width;
    h = first.height;
  }
  // The window brings the GL context that ImGui, the presenter and the runner (Context::Current)
  // use, so it has to come before them.
  window_ = std::make_unique<Window>(w, h, "zarvo-live: " + feed_->description(), !fixedStep_);
  imgui_ = std::make_unique<ImGuiSession>(window_->handle());
  presenter_ = std::make_unique<Presenter>(backdrop);

  runner_ = std::make_unique<zvr::EffectRunner>(options_.plugins,
                                                zvr::EffectRunner::Context::Current, "zarvo-live");
  const std::vector<zvr::ChainPlugin> chain = runner_->addressable();
  std::vector<std::string> warnings;
  if (!options_.settings.empty()) {
    // A settings file that does not exist yet is made when the window closes.
    std::FILE* probe = std::fopen(options_.settings.c_str(), "r");
    // Only a missing file is accepted. Any other failure, such as no permission, stops here and
    // not at the save after a whole session. errno is read before another call can change it.
    if (probe) {
      std::fclose(probe);
      startSettings_ = zvr::readSettingsFile(options_.settings, chain, &warnings);
    } else if (errno != ENOENT) {
      throw zvr::RenderError(zvr::withErrno("cannot read the settings file", errno),
                             options_.settings);
    }
  }
  if (options_.lumaKey && options_.person)
    throw zvr::UsageError("--luma-key and --person choose two mask sources; give one", "--person");
  // Settings pile up in one order: the file's, then the mask-source switches, then --set, then the
  // tool's own choice below. That order is handed unchanged to chainValues() and to begin().
  if (options_.lumaKey)
    startSettings_.push_back(commandLineSetting(chain, zvr::maskSourceSetting(chain, "Luma Key"),
                                                "--luma-key", &warnings));
  if (options_.person)
    startSettings_.push_back(commandLineSetting(
        chain, zvr::maskSourceSetting(chain, zvr::kPersonMaskSource), "--person", &warnings));
  for (const std::string& s : options_.sets)
    startSettings_.push_back(commandLineSetting(chain, s, "--set", &warnings));
  for (const std::string& m : warnings) warn(m);

  // Only the first plug-in sees the input's own alpha.
  inputOpaque_ = ffhost::opaqueEverywhere(feed_->picture());
  const std::vector<zvr::ParamView>& firstParams = chain[0].params;
  const std::string alphaSource =
      zvr::alphaMaskSource(firstParams, zvr::settingsOf(0, startSettings_));
  // Four things must hold: the picture is opaque, the mask source in effect reads alpha, no
  // setting names Mask_Source, and the first plug-in offers the person option. An explicit choice
  // is therefore left alone, even a poor one.
  if (inputOpaque_ && !alphaSource.empty() &&
      !zvr::setsParameter(startSettings_, 0, "Mask_Source") &&
      zvr::offersOption(firstParams, "Mask_Source", zvr::kPersonMaskSource)) {
    // The tool's choice, not the plug-in's default (a host keeps that): a
    // camera or a photo should show the effect at the first try.
    startSettings_.push_back(zvr::parseSetting(
        chain, std::string("1:Mask_Source=") + zvr::kPersonMaskSource, nullptr, "--person"));
    std::fprintf(stderr, "zarvo-live: %s\n", zvr::personChoiceNote(alphaSource).c_str());
  }
  // values_ and texts_ have one entry per plug-in and parameter, addressed by position in params.
  // They must be filled before ensureChainSize(), which walks values_ and writes into texts_.
  values_ = zvr::chainValues(chain, startSettings_);
  texts_.resize(chain.size());
  for (size_t i = 0; i < chain.size(); ++i) texts_[i].resize(chain[i].params.size());

  const Rect rect = currentPictureRect();
  ensureChainSize(rect);
  panel_ = std::make_unique<Panel>(*runner_);
  checkAlphaNotice();

  // Outputs are opened before the first frame: a target that cannot be
  // written fails now, and nothing is left of it.
  for (const std::string* target : {&options_.record, &options_.output}) {
    if (target->empty()) continue;
    auto out = std::make_unique<Output>();
    out->target = *target;
    out->width = rect.width;
    out->height = rect.height;
    // The addresses are compared, not the paths, so this tells which option is being handled even
    // if both hold the same text.
    out->sink = target == &options_.record
                    ? zvr::openSink(*target, rect.width, rect.height, feed_->fps())
                    : zvr::openStreamSink(*target, rect.width, rect.height, feed_->fps(),
                                          options_.outputFormat);
    outputs_.push_back(std::move(out));
  }
  for (int i = 0; i < kTimerPairs; ++i) timers_.push_back({makeQuery(), makeQuery(), false});
  drainGlErrors();
  // Both clocks start after the slow set-up, so its time does not count as playing time or in the
  // frame rate.
  lastClock_ = rateClock_ = glfwGetTime();
}

LiveApp::~LiveApp() {
  // Everything GL goes while the window's context is still current.
  timers_.clear();
  panel_.reset();
  runner_.reset();
  input_ = ffhost::InputTexture();
  presenter_.reset();
  imgui_.reset();
}

// Brings the chain to the picture's size. The first call starts it with the start settings, later
// ones resize the running instances, and an unchanged size costs nothing. It may throw
// RenderError; the constructor lets that out, frame() shows it.
void LiveApp::ensureChainSize(const Rect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return;  // minimised
  if (!runner_->running()) {
    runner_->begin(rect.width, rect.height, startSettings_);
    // The display texts come from the instances, which exist only once begin() has returned.
    for (size_t i = 0; i < values_.size(); ++i)
      for (size_t k = 0; k < values_[i].size(); ++k) refreshText(i, k);
    dirty_ = true;
  } else if (runner_->width() != rect.width || runner_->height() != rect.height) {
    // As a host whose output changes size: the same instances, FF_RESIZE.
    runner_->resize(rect.width, rect.height);
    dirty_ = true;
  }
}

// Measured in framebuffer pixels, which can differ from window units on a scaled display. This
// size is also the chain's, so the effect renders one pixel per screen pixel.
Rect LiveApp::currentPictureRect() const {
  int fbW = 0, fbH = 0;
  window_->framebufferSize(&fbW, &fbH);
  return pictureRect(fbW, fbH, panelShown_, feed_->width(), feed_->height());
}

bool LiveApp::canFindPerson() const {
  return zvr::offersOption(runner_->stage(0).params, "Mask_Source", zvr::kPersonMaskSource);
}

// Looks the option up by name and sends the value the plug-in gave for it, since option values
// need not be their positions. Nothing happens when the name is not there; canFindPerson() tells
// beforehand.
void LiveApp::usePersonFinder() {
  const std::vector<zvr::ParamView>& params = runner_->stage(0).params;
  for (size_t k = 0; k < params.size(); ++k) {
    if (params[k].info.name != "Mask_Source") continue;
    for (const ffhost::OptionElement& e : params[k].info.elements)
      if (e.name == zvr::kPersonMaskSource) setParameter(0, k, e.value);
  }
}

// Works the notice out afresh from the first plug-in's current values, so it appears and
// disappears as the mask source or the input's alpha changes. The warning on stderr is given once
// a run.
void LiveApp::checkAlphaNotice() {
  std::string source;
  if (inputOpaque_ && !values_.empty()) {
    const std::vector<zvr::ParamView>& params = runner_->stage(0).params;
    source = zvr::alphaMaskSource(params, zvr::settingsFrom(params, values_[0], 0));
  }
  if (source.empty()) {
    alphaNotice_.clear();
    return;
  }
  alphaNotice_ = "No alpha in the input: with Mask Source \"" + source +
                 "\" the whole frame is the figure.";
  if (!alphaNoticeWarned_) {
    // Once a run: the panel keeps saying it while it holds.
    warn("the input has no alpha, so the \"" + source +
         "\" mask source takes the whole frame as the figure; " +
         (canFindPerson() ? "the panel's button or --person finds the person"
                          : "--luma-key keys a bright figure on a dark ground"));
    alphaNoticeWarned_ = true;
  }
}

// The text is the plug-in's own wording of its current value, so this has to follow the change.
// Without an instance it is empty.
void LiveApp::refreshText(size_t stage, size_t param) {
  ffhost::Instance* instance = runner_->instance(stage);
  const ffhost::ParameterInfo& info = runner_->stage(stage).params[param].info;
  texts_[stage][param] = instance ? instance->parameterDisplay(info.index) : std::string();
}

// `param` is the position in params, not the plug-in's index, which is taken from info.index; a
// position out of range throws from at(). When the plug-in refuses, the banner says so and
// values_, the text and the picture stay as they were.
void LiveApp::setParameter(size_t stage, size_t param, float value) {
  const zvr::ParamView& p = runner_->stage(stage).params.at(param);
  try {
    runner_->setParameter(stage, p.info.index, value, zvr::formatNumber(value));
  } catch (const zvr::RenderError& e) {
    banner_ = e.what();
    return;
  }
  values_[stage][param] = value;
  refreshText(stage, param);
  // Only the first plug-in sees the input's alpha, so changes further down the chain cannot alter
  // the notice.
  if (stage == 0) checkAlphaNotice();
  dirty_ = true;
}

void LiveApp::press(Key key) {
  switch (key) {
    case Key::Pause: paused_ = !paused_; break;
    case Key::FullScreen: window_->toggleFullScreen(); break;
    // Only noted here: frame() takes the shot once the picture is drawn and before the panel is.
    case Key::Screenshot: screenshotRequested_ = true; break;
    case Key::Reset:
      for (size_t i = 0; i < values_.size(); ++i) {
        const std::vector<zvr::ParamView>& params = runner_->stage(i).params;
        for (size_t k = 0; k < params.size(); ++k) {
          const uint32_t type = params[k].info.type;
          // Text, file and buffer parameters are left alone, as a float default says nothing about
          // them. The others go through setParameter() one by one, so one refusal does not stop
          // the rest.
          if (type == ffgl::kParamText || type == ffgl::kParamFile || type == ffgl::kParamBuffer)
            continue;
          setParameter(i, k, params[k].info.defaultValue);
        }
      }
      break;
    case Key::Quit: quit_ = true; break;
    // Hiding or showing the panel changes the picture's rectangle, so the next frame() resizes the
    // chain.
    case Key::TogglePanel: panelShown_ = !panelShown_; break;
  }
}

void LiveApp::saveSettings() {
  if (options_.settings.empty()) return;
  // Starts as a copy of values_, so parameters that are not asked for below, and plug-ins without
  // an instance, keep the value known here.
  std::vector<std::vector<float>> current = values_;
  // What the plug-ins hold, as FF_GET_PARAMETER answers.
  for (size_t i = 0; i < current.size(); ++i) {
    ffhost::Instance* instance = runner_->instance(i);
    if (!instance) continue;
    const std::vector<zvr::ParamView>& params = runner_->stage(i).params;
    for (size_t k = 0; k < params.size(); ++k) {
      const uint32_t type = params[k].info.type;
      if (type == ffgl::kParamText || type == ffgl::kParamFile || type == ffgl::kParamBuffer)
        continue;
      current[i][k] = instance->parameterValue(params[k].info.index);
    }
  }
  zvr::writeSettingsFile(options_.settings,
                         zvr::formatSettingsFile(runner_->addressable(), current));
  std::printf("wrote %s\n", options_.settings.c_str());
  std::fflush(stdout);
}

// Carries out one script line. Errors are thrown with the script's name and line and end the run,
// unlike a value the plug-in refuses, which setParameter() turns into a banner.
void LiveApp::runCommand(const ScriptCommand& c) {
  const std::string where = options_.script + " line " + std::to_string(c.line);
  switch (c.kind) {
    case ScriptCommand::Kind::Key: press(c.key); break;
    case ScriptCommand::Kind::Set: {
      std::vector<std::string> warnings;
      zvr::ParameterSetting s;
      try {
        s = zvr::parseSetting(runner_->addressable(), c.text, &warnings, "set");
      } catch (const zvr::RenderError& e) {
        throw zvr::RenderError(e.problem(), where);
      }
      for (const std::string& w : warnings) warn(w);
      const std::vector<zvr::ParamView>& params = runner_->stage(s.stage).params;
      // The parsed setting carries the plug-in's index while setParameter() wants the position in
      // params, so it is searched for here.
      for (size_t k = 0; k < params.size(); ++k)
        if (params[k].info.index == s.index) setParameter(s.stage, k, s.value);
      break;
    }
    case ScriptCommand::Kind::Step: step(); break;
    case ScriptCommand::Kind::Resize:
      if (!window_->resizeTo(c.width, c.height))
        throw zvr::RenderError("the window did not take the size " + std::to_string(c.width) +
                                   "x" + std::to_string(c.height),
                               where);
      break;
    // Queued until the end of the coming frame(), when the panel and banner are drawn too.
    case ScriptCommand::Kind::Capture: captures_.push_back({c.text, true}); break;
    case ScriptCommand::Kind::Report: report(); break;
    case ScriptCommand::Kind::Quit: quit_ = true; break;
  }
}

void LiveApp::report() {
  // Drained first, so the printed error count covers everything up to this line.
  drainGlErrors();
  const ffhost::GlObjectCounts objects = ffhost::countGlObjects();
  int w = 0, h = 0;
  window_->framebufferSize(&w, &h);
  // The picture's place with the window's top row first, as a screenshot has it.
  const Rect r = currentPictureRect();
  // y is turned from GL's bottom-up rows: in a window 720 high, a picture at y = 100 and 500 high
  // is reported at 120.
  std::printf("report loop=%ld host-frame=%ld window=%dx%d chain=%dx%d picture=%d,%d,%dx%d "
              "panel=%d gl-errors=%ld input-pictures=%ld alpha-notice=%d objects=%s\n",
              loopFrame_, hostFrame_, w, h, runner_->width(), runner_->height(), r.x,
              h - r.y - r.height, r.width, r.height, panelWidth(w, panelShown_), glErrors_,
              feed_->taken(), alphaNotice_.empty() ? 0 : 1, objects.toString().c_str());
  std::fflush(stdout);
}

void LiveApp::drainGlErrors() {
  // glGetError hands back one recorded error a call, so it is asked until none is left. Each is
  // counted, but only the first is printed.
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    if (glErrors_ == 0) {
      char code[16];
      std::snprintf(code, sizeof code, "0x%04x", e);
      warn(std::string("GL error ") + code + " in the window's own drawing");
    }
    ++glErrors_;
  }
}

void LiveApp::readGpuTimes() {
  for (TimerPair& t : timers_) {
    if (!t.pending) continue;
    GLint ready = 0;
    // Only the end stamp is polled. It was issued after the begin stamp, so once it is ready the
    // other is as well and neither read stalls.
    glGetQueryObjectiv(t.end.get(), GL_QUERY_RESULT_AVAILABLE, &ready);
    if (!ready) continue;
    GLuint64 begin = 0, end = 0;
    glGetQueryObjectui64v(t.begin.get(), GL_QUERY_RESULT, &begin);
    glGetQueryObjectui64v(t.end.get(), GL_QUERY_RESULT, &end);
    // Timestamps are unsigned nanoseconds, hence 1e6 for milliseconds. The comparison keeps a
    // begin that is not before the end from wrapping round to a huge time.
    gpuMilliseconds_ = end > begin ? (end - begin) / 1e6 : 0.0;
    t.pending = false;
  }
}

// Runs the chain on the current input. Scripted time is derived from the frame number (frame 45 at
// 30 fps is 1.5 s); otherwise it is the accumulated host time.
void LiveApp::renderChain() {
  const double seconds = fixedStep_ ? hostFrame_ / feed_->fps() : hostTime_;
  TimerPair& timer = timers_[nextTimer_];
  const bool timed = !timer.pending;  // all busy: this frame goes untimed
  // Errors left by the window's own drawing are counted here, before the plug-ins are called, so
  // they are not still pending when the chain runs.
  drainGlErrors();
  if (timed) glQueryCounter(timer.begin.get(), GL_TIMESTAMP);
  try {
    runner_->process(input_.record(), seconds, bpm_);
    effectShown_ = true;
    // Only a banner that came from a rendering failure is cleared; one about the camera or a
    // refused parameter stays.
    if (banner_ == failureWarned_) banner_.clear();
    failureWarned_.clear();
  } catch (const zvr::RenderError& e) {
    // The window stays: the banner says what failed until a frame succeeds.
    effectShown_ = false;
    banner_ = e.what();
    // The same failure repeats every frame, so it is printed only when its text changes. A success
    // empties failureWarned_, and a later relapse is printed again.
    if (failureWarned_ != banner_) warn(banner_);
    failureWarned_ = banner_;
  }
  // The host binds each plug-in's target for its call and leaves it bound:
  // the window's own drawing goes to the window again.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (timed) {
    glQueryCounter(timer.end.get(), GL_TIMESTAMP);
    timer.pending = true;
    // The ring moves on only when its pair was used. If the pair is still pending, the next frame
    // tries the same one, which is the oldest.
    nextTimer_ = (nextTimer_ + 1) % timers_.size();
  }
}

// `frames` is how many host frames have passed since the last draw: 3 writes the picture three
// times, so the recording keeps its length when drawing is slow, and 0, as when paused, writes
// nothing.
void LiveApp::writeOutputs(const Rect& rect, long frames) {
  if (outputs_.empty() || frames <= 0) return;
  // Read back once for all outputs, from what the presenter has just drawn.
  const ffhost::Image shown = Presenter::read(rect);
  for (const auto& out : outputs_) {
    // A resized window is scaled to the size the output started with.
    const ffhost::Image picture = shown.width == out->width && shown.height == out->height
                                      ? shown
                                      : zvr::stretched(shown, out->width, out->height);
    for (long i = 0; i < std::min(frames, kMaxRepeats); ++i) out->sink->write(picture);
  }
}

// Shots go beside the settings file and carry its name: "looks/warm.txt" gives
// "looks/warm-0001.png". Without a settings file they are "./zarvo-live-0001.png" and up.
std::string LiveApp::newScreenshotPath() const {
  const std::string folder = options_.settings.empty() ? "." : folderOf(options_.settings);
  const std::string stem = options_.settings.empty() ? "zarvo-live" : stemOf(options_.settings);
  // The first number no file has: a second run never replaces the first's.
  for (long n = 1;; ++n) {
    char number[32];
    std::snprintf(number, sizeof number, "-%04ld.png", n);
    const std::string path = folder + "/" + stem + number;
    if (!exists(path)) return path;
  }
}

void LiveApp::screenshot(const Rect& rect) {
  const std::string path = newScreenshotPath();
  // The PNG is written to writePath() and committed only afterwards, so an exception from the
  // writing skips the commit. `path` is passed along as the third argument of writePngFile.
  zvr::OutputFile file(path);
  zvr::writePngFile(file.writePath(), Presenter::read(rect), path);
  file.commit();
  std::printf("wrote %s\n", path.c_str());
  std::fflush(stdout);
}

// Unlike screenshot(), reads the whole framebuffer, panel and banner included.
void LiveApp::capture(const std::string& path, int width, int height) {
  zvr::OutputFile file(path);
  zvr::writePngFile(file.writePath(), Presenter::read({0, 0, width, height}), path);
  file.commit();
  std::printf("wrote %s\n", path.c_str());
  std::fflush(stdout);
}

// One turn of the window: fit the chain to the size, move the host clock, fetch and upload the
// picture, run the chain, draw, write the outputs, then draw the panel on top and swap. The order
// matters: screenshots and recordings are read between the picture and the panel, captures after
// both.
void LiveApp::frame() {
  int fbW = 0, fbH = 0;
  window_->framebufferSize(&fbW, &fbH);
  const Rect rect = pictureRect(fbW, fbH, panelShown_, feed_->width(), feed_->height());
  try {
    ensureChainSize(rect);
  } catch (const zvr::RenderError& e) {
    banner_ = e.what();
    if (failureWarned_ != banner_) warn(banner_);
    failureWarned_ = banner_;
  }

  // The host clock: real time, or one frame step a frame when scripted.
  const double now = glfwGetTime();
  // hostFrame_ starts below 0, so the first frame advances even when paused and the window has a
  // picture to show.
  const bool advance = !paused_ || stepRequested_ || hostFrame_ < 0;
  long newFrames = 0;
  if (advance) {
    long next = hostFrame_ + 1;
    if (!fixedStep_) {
      // The first frame stays at time 0. After that real time is added, or exactly one frame's
      // worth for a single step while paused.
      if (hostFrame_ >= 0) hostTime_ += paused_ ? 1.0 / feed_->fps() : now - lastClock_;
      // At 30 fps, 0.5 s is frame 15. On a faster display the number often stays the same, and
      // newFrames is then 0. A paused step is forced on by at least one, since rounding in the
      // summed time could floor back to the same frame.
      next = std::max(hostFrame_ + (paused_ ? 1 : 0),
                      static_cast<long>(std::floor(hostTime_ * feed_->fps())));
    } else {
      hostTime_ = next / feed_->fps();
    }
    newFrames = next - hostFrame_;
    hostFrame_ = next;
    // The feed read its first picture when it was opened, so advanceTo(0) can report no change;
    // the valid() test gets that picture uploaded all the same.
    if (feed_->advanceTo(hostFrame_) || !input_.valid()) {
      input_ = ffhost::InputTexture::fromImage(ffhost::premultiplied(feed_->picture()));
      // Opacity is checked for each new picture, because a clip or sequence may gain or lose its
      // alpha on the way.
      const bool opaque = ffhost::opaqueEverywhere(feed_->picture());
      if (opaque != inputOpaque_) {
        inputOpaque_ = opaque;
        checkAlphaNotice();
      }
    }
  }
  // Updated while paused as well, otherwise the whole pause would be added to the host time on
  // resuming.
  lastClock_ = now;
  stepRequested_ = false;
  const std::string cameraProblem = feed_->problem();
  if (!cameraProblem.empty()) {
    // Set again every frame, so it replaces any other banner for as long as the camera is gone;
    // the warning is printed once.
    banner_ = cameraProblem;
    if (!cameraWarned_) warn(cameraProblem);
    cameraWarned_ = true;
  }

  // dirty_ lets a changed parameter or size show while paused: the chain runs again on the same
  // input at the same host time.
  if ((advance || dirty_) && runner_->running() && rect.width > 0) renderChain();
  dirty_ = false;
  readGpuTimes();

  // Texture 0 stands for no effect picture, after a failed frame or before the chain runs; the
  // input's texture is handed over as well.
  presenter_->draw(rect, fbW, fbH,
                   effectShown_ && runner_->running() ? runner_->output().texture() : 0,
                   input_.valid() ? input_.record().Handle : 0);
  // The shot is taken before ImGui draws, so neither panel nor banner is in it; the same goes for
  // the outputs.
  if (screenshotRequested_) screenshot(rect);
  screenshotRequested_ = false;
  writeOutputs(rect, newFrames);

  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  ImGui::NewFrame();
  const int panel = panelWidth(fbW, panelShown_);
  if (panelShown_) panel_->draw(*this, static_cast<float>(fbW - panel), static_cast<float>(panel));
  if (!banner_.empty()) Panel::drawBanner(banner_, static_cast<float>(fbW - panel));
  ImGui::Render();
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  drainGlErrors();
  // Captures read the back buffer, whose content is undefined after the swap, so they must come
  // before it.
  for (const auto& c : captures_) capture(c.first, fbW, fbH);
  captures_.clear();
  window_->swap();

  ++rateFrames_;
  // Averaged over at least half a second to keep the number readable: 30 frames in 0.5 s show as
  // 60.
  if (now - rateClock_ >= 0.5) {
    frameRate_ = rateFrames_ / (now - rateClock_);
    rateFrames_ = 0;
    rateClock_ = now;
  }
}

// The main loop and the orderly end. Exceptions from frame() or a script command pass straight
// through, so settings are saved and outputs finished here only after a normal quit.
void LiveApp::run() {
  size_t next = 0;
  while (!quit_) {
    window_->poll();
    if (window_->closeRequested()) break;
    // Keys typed into a text field are the field's.
    const bool typing = ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput;
    // Keys are taken from the window even while typing, so they are dropped and not acted on once
    // the text field is left.
    for (Key k : window_->takeKeys())
      if (!typing) press(k);
    while (next < script_.size() && script_[next].frame <= loopFrame_) runCommand(script_[next++]);
    // A quit from a key or the script ends the loop before another frame is drawn.
    if (quit_) break;
    frame();
    ++loopFrame_;
  }
  // Done while the instances are still alive, because their current parameter values are asked
  // for.
  saveSettings();
  for (const auto& out : outputs_) {
    out->sink->finish();
    std::printf("wrote %s (%d frames)\n", out->target.c_str(), out->sink->framesWritten());
  }
  // Context changes are collected per plug-in during the run and summed up in one line each, with
  // the first as an example. The plug-in's number and name are given only when the chain has more
  // than one.
  for (size_t i = 0; i < runner_->size(); ++i) {
    const zvr::EffectRunner::Violations& v = runner_->violations(i);
    if (v.count == 0) continue;
    const std::string who = runner_->size() > 1 ? "plug-in " + std::to_string(i + 1) + " (" +
                                                      runner_->stage(i).identity.name + ")"
                                                : std::string("the plug-in");
    warn(who + " left the GL context changed " + std::to_string(v.count) +
         " time(s), first: " + v.first.front());
  }
}

}  // namespace zvl
