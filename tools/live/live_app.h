#pragma once
// zarvo-live's frame loop: the window, the chain on the window's context, the
// input, the panel, the keys, the script, and the outputs.
#include <memory>
#include <string>
#include <vector>

#include "render/effect_runner.h"
#include "ffhost/gl_resources.h"
#include "render/frame_sink.h"
#include "gl_objects.h"
#include "input_feed.h"
#include "presenter.h"
#include "script.h"
#include "window.h"

namespace zvl {

struct LiveOptions {
  std::vector<std::string> plugins;  // the chain, in order (never empty here)
  zvr::SourceOptions source;         // the file or sample, when no camera
  double fps = 0.0;                  // 0: the input's
  bool camera = false;
  zvr::CameraOptions cameraOptions;
  double bpm = 120.0;
  std::vector<std::string> sets;
  bool lumaKey = false;  // Mask_Source "Luma Key", as zarvo-render's --luma-key
  bool person = false;   // Mask_Source "Person (built-in)", as --person
  std::string backdrop;
  bool backdropGiven = false;
  std::string settings;
  std::string record;
  std::string output;
  std::string outputFormat;
  std::string script;
  int windowWidth = 0;  // 0: from the input
  int windowHeight = 0;
};

class Panel;
class ImGuiSession;

class LiveApp {
 public:
  // Opens the input, the window and the chain, applies the settings. Throws
  // RenderError (UsageError for a command line that cannot work).
  explicit LiveApp(const LiveOptions& options);
  ~LiveApp();
  LiveApp(const LiveApp&) = delete;
  LiveApp& operator=(const LiveApp&) = delete;

  // Runs until Esc, the window's close button or the script's quit; saves the
  // settings and finishes the outputs. Throws RenderError.
  void run();

  // ---- what the panel shows and does ----
  const zvr::EffectRunner& runner() const { return *runner_; }
  float value(size_t stage, size_t param) const { return values_[stage][param]; }
  const std::string& valueText(size_t stage, size_t param) const { return texts_[stage][param]; }
  // The one way a parameter changes: the panel's widgets, the script's set
  // and the reset key all come here.
  void setParameter(size_t stage, size_t param, float value);
  void press(Key key);
  void step() { stepRequested_ = true; }
  bool paused() const { return paused_; }
  double hostTime() const { return hostTime_; }
  long hostFrame() const { return hostFrame_; }
  double& bpm() { return bpm_; }
  double frameRate() const { return frameRate_; }
  double gpuMilliseconds() const { return gpuMilliseconds_; }
  bool canSave() const { return !options_.settings.empty(); }
  void saveSettings();
  const std::string& banner() const { return banner_; }
  // One line when the input has no alpha and the first plug-in's mask source
  // reads it (the whole frame is then the figure); empty otherwise.
  const std::string& alphaNotice() const { return alphaNotice_; }
  // Whether the first plug-in's Mask_Source offers the person finder.
  bool canFindPerson() const;
  // Mask_Source "Person (built-in)" on the first plug-in, as the notice's button.
  void usePersonFinder();
  const std::string& inputDescription() const { return feed_->description(); }

 private:
  struct Output;
  void runCommand(const ScriptCommand& command);
  void frame();
  void ensureChainSize(const Rect& rect);
  void renderChain();
  void writeOutputs(const Rect& rect, long frames);
  void screenshot(const Rect& rect);
  void capture(const std::string& path, int width, int height);
  void report();
  void readGpuTimes();
  void drainGlErrors();
  void refreshText(size_t stage, size_t param);
  Rect currentPictureRect() const;
  void checkAlphaNotice();
  std::string newScreenshotPath() const;

  LiveOptions options_;
  std::vector<ScriptCommand> script_;
  std::unique_ptr<InputFeed> feed_;
  std::unique_ptr<Window> window_;  // the context: outlives everything below
  std::unique_ptr<ImGuiSession> imgui_;
  std::unique_ptr<Presenter> presenter_;
  std::unique_ptr<zvr::EffectRunner> runner_;
  std::unique_ptr<Panel> panel_;
  std::vector<std::unique_ptr<Output>> outputs_;
  std::vector<zvr::ParameterSetting> startSettings_;
  std::vector<std::vector<float>> values_;
  std::vector<std::vector<std::string>> texts_;
  ffhost::InputTexture input_;

  bool fixedStep_ = false;  // scripted: host time moves 1/fps a frame
  bool quit_ = false;
  bool paused_ = false;
  bool stepRequested_ = false;
  bool dirty_ = true;  // something changed that a paused picture must show
  bool panelShown_ = true;
  bool screenshotRequested_ = false;
  std::vector<std::pair<std::string, bool>> captures_;  // file, whole window
  long loopFrame_ = 0;
  long hostFrame_ = -1;   // the host frame last rendered
  double hostTime_ = 0.0;
  double bpm_ = 120.0;
  double lastClock_ = 0.0;
  bool effectShown_ = false;
  std::string banner_;
  bool inputOpaque_ = false;  // the current input picture has no alpha
  std::string alphaNotice_;
  bool alphaNoticeWarned_ = false;
  bool cameraWarned_ = false;
  std::string failureWarned_;
  long glErrors_ = 0;

  // Frame rate over the last half second; GPU time from timestamp queries
  // around the chain, read a few frames later so the loop never waits.
  double frameRate_ = 0.0;
  double rateClock_ = 0.0;
  int rateFrames_ = 0;
  double gpuMilliseconds_ = 0.0;
  struct TimerPair {
    Query begin, end;
    bool pending = false;
  };
  std::vector<TimerPair> timers_;
  size_t nextTimer_ = 0;
};

}  // namespace zvl
