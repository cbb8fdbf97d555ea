#pragma once
// The plug-ins on a headless GL context, driven exactly as a VJ host drives a
// chain of effects on a layer: load and initialise each, query the parameters,
// instantiate all at the output size, then per frame set the time and beat,
// upload the premultiplied input and let each plug-in's output texture be the
// next one's input (ffhost::EffectChain), reading back only the last.
#include <memory>
#include <string>
#include <vector>

#include "ffhost/ffhost.h"
#include "param_settings.h"

namespace zvr {

// One plug-in of the chain as the tool shows it.
struct ChainStage {
  std::string path;
  ffhost::PluginIdentity identity;
  // Version, description and about line (all empty when the plug-in gives none).
  ffhost::ExtendedIdentity extended;
  // The parameters with their display names and default value texts (read
  // from a short-lived instance).
  std::vector<ParamView> params;
};

class EffectRunner {
 public:
  // Where the plug-ins draw: a headless context of the runner's own, or the
  // context current on the calling thread (a window's), which the caller
  // keeps current and alive for as long as the runner lives.
  enum class Context { Own, Current };

  // Creates the GL context (or takes the current one) and loads and
  // initialises the plug-ins in order. Throws RenderError naming the plug-in's
  // path (and, in a chain of more than one, its position).
  explicit EffectRunner(const std::vector<std::string>& pluginPaths,
                        Context context = Context::Own,
                        const std::string& hostName = "zarvo-render");
  ~EffectRunner();

  size_t size() const { return stages_.size(); }
  const ChainStage& stage(size_t i) const { return stages_.at(i); }
  // Names and parameters, as --set and --sheet address them.
  std::vector<ChainPlugin> addressable() const;
  // "path", or "path (plug-in 2 of 3)" in a chain: where errors point.
  std::string where(size_t stage) const;

  // The first plug-in's thumbnail, straight alpha, top row first; empty when
  // it has none.
  ffhost::Image thumbnail() { return chain_.plugin(0).thumbnail(); }

  // Fresh instances rendering at width x height with `settings` applied, each
  // to its plug-in, on top of the defaults; any previous instances are
  // de-instantiated.
  void begin(int width, int height, const std::vector<ParameterSetting>& settings);
  // One frame at host time `seconds` through the whole chain; returns the
  // last plug-in's output, premultiplied, top row first. Throws RenderError
  // when a plug-in fails the frame.
  ffhost::Image render(const ffhost::Image& straightInput, double seconds, double bpm);
  // The same on an input texture already uploaded (premultiplied), leaving
  // the result in output() without reading it back.
  void process(const ffhost::ffgl::TextureInfo& input, double seconds, double bpm);
  // The last plug-in's output after process(): premultiplied, in GL's rows.
  const ffhost::Framebuffer& output() const { return chain_.output(); }
  // FF_RESIZE to every instance, as a host does when its output size changes.
  // Throws RenderError.
  void resize(int width, int height);
  bool running() const { return chain_.instantiated(); }
  int width() const { return chain_.width(); }
  int height() const { return chain_.height(); }
  // FF_SET_PARAMETER on the running instance of `stage`; throws RenderError
  // when the plug-in refuses.
  void setParameter(size_t stage, uint32_t index, float value, const std::string& shown);
  // The running instance of `stage` (null before begin()), for its current
  // values and value texts.
  ffhost::Instance* instance(size_t stage) const { return chain_.instance(stage); }
  // The library behind `stage`, for what it answers without an instance.
  ffhost::Plugin& plugin(size_t stage) const { return chain_.plugin(stage); }
  // De-instantiates the current instances.
  void end();

  // Context-contract violations seen so far, per plug-in (first few), for a
  // warning. A library loaded twice counts its violations at its first place.
  struct Violations {
    int count = 0;
    std::vector<std::string> first;
  };
  const Violations& violations(size_t stage) const { return violations_.at(stage); }

 private:
  void instantiate(int width, int height);
  void collectViolations();
  void takeLog();
  std::string lastLog() const;

  std::unique_ptr<ffhost::GlContext> context_;  // declared first: outlives the chain (Own only)
  ffhost::EffectChain chain_;
  std::vector<ChainStage> stages_;
  std::vector<std::string> log_;
  std::vector<Violations> violations_;
  int frame_ = 0;
};

}  // namespace zvr
