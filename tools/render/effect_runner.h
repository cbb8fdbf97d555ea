#pragma once
// The plug-in on a headless GL context, driven exactly as a VJ host drives it:
// load, initialise, query the parameters, instantiate at the output size,
// then per frame set the time and beat, upload the premultiplied input and
// call FF_PROCESS_OPENGL into the host's own frame buffer.
#include <memory>
#include <string>
#include <vector>

#include "ffhost/ffhost.h"
#include "param_settings.h"

namespace zvr {

class EffectRunner {
 public:
  // Creates the GL context and loads and initialises the plug-in. Throws
  // RenderError naming the plug-in path.
  explicit EffectRunner(const std::string& pluginPath);
  ~EffectRunner();

  const ffhost::PluginIdentity& identity() const { return identity_; }
  // Version, description and about line (all empty when the plug-in gives none).
  const ffhost::ExtendedIdentity& extendedIdentity() const { return extended_; }
  // The plug-in's thumbnail, straight alpha, top row first; empty when it has none.
  ffhost::Image thumbnail() { return plugin_->thumbnail(); }
  const std::string& pluginPath() const { return path_; }
  // The parameters with their display names and default value texts (read
  // from a short-lived instance).
  const std::vector<ParamView>& parameters() const { return params_; }

  // A fresh instance rendering at width x height with `settings` applied on
  // top of the plug-in's defaults; any previous instance is de-instantiated.
  void begin(int width, int height, const std::vector<ParameterSetting>& settings);
  // One frame at host time `seconds`; returns the output, premultiplied, top
  // row first. Throws RenderError when the plug-in fails the frame.
  ffhost::Image render(const ffhost::Image& straightInput, double seconds, double bpm);
  // De-instantiates the current instance.
  void end();

  // Context-contract violations seen so far (first few), for a warning.
  std::vector<std::string> violations() const { return violations_; }
  int violationCount() const { return violationCount_; }

 private:
  void instantiate(int width, int height);
  void collectViolations();
  void takeLog();
  std::string lastLog() const;

  std::string path_;
  std::unique_ptr<ffhost::GlContext> context_;
  std::unique_ptr<ffhost::Plugin> plugin_;
  std::unique_ptr<ffhost::Instance> instance_;
  ffhost::Framebuffer target_;
  ffhost::PluginIdentity identity_;
  ffhost::ExtendedIdentity extended_;
  std::vector<ParamView> params_;
  std::vector<std::string> log_;
  std::vector<std::string> violations_;
  int violationCount_ = 0;
  int frame_ = 0;
};

}  // namespace zvr
