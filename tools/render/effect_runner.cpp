/*
 * Loads a chain of FFGL plug-ins, describes their parameters and renders frames through them. The
 * constructor creates small instances just to query texts and releases them; begin() then makes
 * the working instances at the real size, which setting parameters, resizing and rendering all
 * depend on. Log messages and rule violations are gathered around the calls into the chain, and
 * the log is taken before an exception is built, so that its text can quote the plug-in's last
 * message.
 */
#include "effect_runner.h"

#include "render_error.h"

namespace zvr {

namespace ffgl = ffhost::ffgl;

// Only Context::Own creates a GL context here; otherwise the caller has to have one current.
EffectRunner::EffectRunner(const std::vector<std::string>& pluginPaths, Context context,
                           const std::string& hostName)
    : chain_(hostName, "1.0") {
  std::string why;
  if (context == Context::Own) {
    context_ = ffhost::GlContext::create(&why);
    if (!context_) throw RenderError("no OpenGL 4.1 context (" + why + ")", "EGL");
  }
  // Both lists get their full length before anything loads: where() counts stages_ for its "of N",
  // even when an early plug-in fails, and collectViolations() indexes violations_ by plug-in.
  stages_.resize(pluginPaths.size());
  violations_.resize(pluginPaths.size());
  for (size_t i = 0; i < pluginPaths.size(); ++i) {
    stages_[i].path = pluginPaths[i];
    // A message from the plug-in before explains its failure, not this one's.
    takeLog();
    log_.clear();
    if (!chain_.append(pluginPaths[i], &why)) {
      takeLog();
      throw RenderError(why + lastLog(), where(i));
    }
    stages_[i].identity = chain_.identity(i);
    stages_[i].extended = chain_.plugin(i).extendedInfo();
    for (const ffhost::ParameterInfo& info : chain_.plugin(i).parameters())
      stages_[i].params.push_back({info, {}, {}});
  }
  // Display names and value texts are instance queries.
  instantiate(64, 64);
  for (size_t i = 0; i < stages_.size(); ++i) {
    for (ParamView& p : stages_[i].params) {
      p.displayName = chain_.instance(i)->displayName(p.info.index);
      p.valueText = chain_.instance(i)->parameterDisplay(p.info.index);
    }
  }
  // The texts are copied into stages_ by now, so the 64 x 64 instances can go.
  end();
}

EffectRunner::~EffectRunner() = default;

// Entries are in chain order, so an entry's position is the stage number setParameter() takes.
std::vector<ChainPlugin> EffectRunner::addressable() const {
  std::vector<ChainPlugin> chain;
  for (const ChainStage& s : stages_) chain.push_back({s.identity.name, s.params});
  return chain;
}

// Stages count from 0 but read from 1: stage 1 of three gives the path and " (plug-in 2 of 3)". A
// lone plug-in needs only its path.
std::string EffectRunner::where(size_t stage) const {
  const std::string& path = stages_.at(stage).path;
  if (stages_.size() < 2) return path;
  return path + " (plug-in " + std::to_string(stage + 1) + " of " +
         std::to_string(stages_.size()) + ")";
}

// Looks from the newest message back for one whose first line is not empty. The result starts with
// a space, or is empty, so it can be appended to any message as it is.
std::string EffectRunner::lastLog() const {
  for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
    std::string line = *it;
    const size_t nl = line.find('\n');
    if (nl != std::string::npos) line.resize(nl);
    if (!line.empty()) return " (plug-in log: " + line + ")";
  }
  return {};
}

// Releases earlier instances first, so begin() can be called again for another size.
void EffectRunner::instantiate(int width, int height) {
  end();
  // Staying at -1 after a failure means that no plug-in is to blame but the frame buffer.
  int failed = -1;
  const bool ok = chain_.instantiate(width, height, &failed);
  takeLog();
  collectViolations();
  if (ok) return;
  if (failed < 0) throw RenderError("cannot create the output frame buffer", "GL");
  throw RenderError("the plug-in failed to instantiate" + lastLog(),
                    where(static_cast<size_t>(failed)));
}

void EffectRunner::begin(int width, int height, const std::vector<ParameterSetting>& settings) {
  instantiate(width, height);
  // Has to follow instantiate(), since parameters are set on an instance and not on the loaded
  // plug-in.
  for (const ParameterSetting& s : settings) setParameter(s.stage, s.index, s.value, s.shownValue);
  frame_ = 0;
}

// `value` is what the plug-in gets; `shown` serves only the error message, which names the
// parameter by its index if no listed one matches.
void EffectRunner::setParameter(size_t stage, uint32_t index, float value,
                                const std::string& shown) {
  ffhost::Instance* instance = chain_.instance(stage);
  if (!instance) throw RenderError("no instance to set parameters on", where(stage));
  const uint32_t result = instance->setParameter(index, value);
  collectViolations();
  if (result != ffgl::kSuccess) {
    std::string name = "parameter " + std::to_string(index);
    for (const ParamView& p : stages_.at(stage).params)
      if (p.info.index == index) name = p.info.name;
    throw RenderError("the plug-in refused " + name + "=" + shown, where(stage));
  }
}

// Does not touch frame_, so the numbering in error messages runs on across a resize.
void EffectRunner::resize(int width, int height) {
  int failed = -1;
  const bool ok = chain_.resize(width, height, &failed);
  takeLog();
  collectViolations();
  if (ok) return;
  if (failed < 0) throw RenderError("cannot resize the output frame buffer", "GL");
  throw RenderError("the plug-in failed to resize to " + std::to_string(width) + "x" +
                        std::to_string(height) + lastLog(),
                    where(static_cast<size_t>(failed)));
}

ffhost::Image EffectRunner::render(const ffhost::Image& straightInput, double seconds, double bpm) {
  if (!chain_.instantiated()) throw RenderError("no instance to render with", where(0));
  // Owns the uploaded texture until the function returns, so the record passed to process() stays
  // valid while the chain draws.
  const ffhost::InputTexture input =
      ffhost::InputTexture::fromImage(ffhost::premultiplied(straightInput));
  if (!input.valid()) throw RenderError("cannot upload the input picture", "GL");
  process(input.record(), seconds, bpm);
  return chain_.output().read();
}

void EffectRunner::process(const ffgl::TextureInfo& input, double seconds, double bpm) {
  if (!chain_.instantiated()) throw RenderError("no instance to render with", where(0));
  // Set before the chain runs, so the plug-ins draw this frame with its own time and tempo.
  chain_.setTime(seconds, bpm);
  int failed = -1;
  const bool ok = chain_.process(&input, &failed);
  // Gathered before the result is checked, so that a failed frame's violations are counted and its
  // log can be quoted.
  collectViolations();
  takeLog();
  if (!ok) {
    if (failed < 0) throw RenderError("no instance to render with", where(0));
    throw RenderError("the plug-in failed to render frame " + std::to_string(frame_) + lastLog(),
                      where(static_cast<size_t>(failed)));
  }
  // Counts only frames that succeeded, so a failure message gives the number of the frame being
  // drawn, the first being 0.
  ++frame_;
}

void EffectRunner::end() {
  // Makes a repeated call do nothing. Violations are collected once more because the release may
  // add some.
  if (chain_.instantiated()) {
    chain_.release();
    collectViolations();
  }
}

void EffectRunner::takeLog() {
  // Only the latest messages matter: they explain a failure.
  for (std::string& m : ffhost::takeLogMessages()) log_.push_back(std::move(m));
  // Drops the oldest from the front: of 11 messages the first 3 go and 8 stay.
  if (log_.size() > 8) log_.erase(log_.begin(), log_.end() - 8);
}

// Counts every violation but keeps the text of only the first three for each plug-in, so one that
// breaks a rule on each frame does not fill memory.
void EffectRunner::collectViolations() {
  for (size_t i = 0; i < chain_.size(); ++i) {
    for (std::string& v : chain_.plugin(i).takeViolations()) {
      ++violations_[i].count;
      if (violations_[i].first.size() < 3) violations_[i].first.push_back(std::move(v));
    }
  }
}

}  // namespace zvr
