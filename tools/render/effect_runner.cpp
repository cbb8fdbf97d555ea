#include "effect_runner.h"

#include <cmath>

#include "render_error.h"

namespace zvr {

namespace ffgl = ffhost::ffgl;

EffectRunner::EffectRunner(const std::string& pluginPath) : path_(pluginPath) {
  std::string why;
  context_ = ffhost::GlContext::create(&why);
  if (!context_) throw RenderError("no OpenGL 4.1 context (" + why + ")", "EGL");
  plugin_ = ffhost::Plugin::load(path_, &why);
  if (!plugin_) {
    // The loader's reason usually repeats the path first.
    if (why.compare(0, path_.size() + 2, path_ + ": ") == 0) why.erase(0, path_.size() + 2);
    throw RenderError("cannot load the plug-in (" + why + ")", path_);
  }
  identity_ = plugin_->info();
  if (identity_.id.empty())
    throw RenderError("not an FFGL plug-in (FF_GET_INFO gave nothing)", path_);
  if (identity_.type == ffgl::kTypeMixer)
    throw RenderError("a mixer plug-in; the render tool runs effects", path_);
  if (plugin_->initialise() != ffgl::kSuccess) {
    takeLog();
    throw RenderError("the plug-in failed to initialise" + lastLog(), path_);
  }
  extended_ = plugin_->extendedInfo();
  for (const ffhost::ParameterInfo& info : plugin_->parameters()) params_.push_back({info, {}, {}});
  // Display names and value texts are instance queries.
  instantiate(64, 64);
  for (ParamView& p : params_) {
    p.displayName = instance_->displayName(p.info.index);
    p.valueText = instance_->parameterDisplay(p.info.index);
  }
  end();
}

EffectRunner::~EffectRunner() {
  instance_.reset();
  target_ = ffhost::Framebuffer();
  plugin_.reset();
  context_.reset();
}

std::string EffectRunner::lastLog() const {
  for (auto it = log_.rbegin(); it != log_.rend(); ++it) {
    std::string line = *it;
    const size_t nl = line.find('\n');
    if (nl != std::string::npos) line.resize(nl);
    if (!line.empty()) return " (plug-in log: " + line + ")";
  }
  return {};
}

void EffectRunner::instantiate(int width, int height) {
  end();
  const ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  instance_ = plugin_->instantiate(viewport);
  takeLog();
  if (!instance_) throw RenderError("the plug-in failed to instantiate" + lastLog(), path_);
  instance_->setHostInfo("zarvo-render", "1.0");
  collectViolations();
}

void EffectRunner::begin(int width, int height, const std::vector<ParameterSetting>& settings) {
  instantiate(width, height);
  for (const ParameterSetting& s : settings)
    if (instance_->setParameter(s.index, s.value) != ffgl::kSuccess)
      throw RenderError("the plug-in refused " + s.name + "=" + s.shownValue, path_);
  if (!target_.valid() || target_.width() != width || target_.height() != height)
    target_ = ffhost::Framebuffer::create(width, height);
  if (!target_.valid()) throw RenderError("cannot create the output frame buffer", "GL");
  frame_ = 0;
}

ffhost::Image EffectRunner::render(const ffhost::Image& straightInput, double seconds, double bpm) {
  if (!instance_) throw RenderError("no instance to render with", path_);
  const ffhost::InputTexture input =
      ffhost::InputTexture::fromImage(ffhost::premultiplied(straightInput));
  if (!input.valid()) throw RenderError("cannot upload the input picture", "GL");
  instance_->setTime(seconds);
  // Beat info: tempo and the position within a four-beat bar.
  const double beats = seconds * bpm / 60.0;
  instance_->setBeatInfo(static_cast<float>(bpm),
                         static_cast<float>(beats / 4.0 - std::floor(beats / 4.0)));
  target_.fill({0, 0, 0, 0});
  const uint32_t result = instance_->process(&input, target_);
  collectViolations();
  takeLog();
  if (result != ffgl::kSuccess) {
    throw RenderError("the plug-in failed to render frame " + std::to_string(frame_) + lastLog(),
                      path_);
  }
  ++frame_;
  return target_.read();
}

void EffectRunner::end() {
  if (instance_) {
    instance_.reset();
    collectViolations();
  }
}

void EffectRunner::takeLog() {
  // Only the latest messages matter: they explain a failure.
  for (std::string& m : ffhost::takeLogMessages()) log_.push_back(std::move(m));
  if (log_.size() > 8) log_.erase(log_.begin(), log_.end() - 8);
}

void EffectRunner::collectViolations() {
  for (std::string& v : plugin_->takeViolations()) {
    ++violationCount_;
    if (violations_.size() < 3) violations_.push_back(std::move(v));
  }
}

}  // namespace zvr
