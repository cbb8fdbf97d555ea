/*
 * Loads plug-ins into an ordered list and runs frames through them, each stage reading the texture
 * the one before it drew. Stages are appended first, then instantiate() makes the targets and one
 * instance per stage; after that setTime() and process() run per frame and output() gives the last
 * target. A successful append drops the instances, so instantiate() must come again before the
 * next process().
 */
#include "effect_chain.h"

#include <cmath>
#include <utility>

namespace ffhost {

EffectChain::EffectChain(std::string hostName, std::string hostVersion)
    : hostName_(std::move(hostName)), hostVersion_(std::move(hostVersion)) {}

EffectChain::~EffectChain() {
  release();
  targets_.clear();
  // The last plug-in loaded goes first, as a stack unwinds.
  while (!stages_.empty()) stages_.pop_back();
}

bool EffectChain::append(const std::string& path, std::string* problem,
                         const SessionOptions& options) {
  const auto fail = [problem](const std::string& why) {
    if (problem) *problem = why;
    return false;
  };
  std::string why;
  Stage stage;
  stage.path = path;
  std::unique_ptr<Plugin> loaded = Plugin::load(path, &why);
  if (!loaded) {
    // The loader's reason usually repeats the path first.
    if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
    return fail("cannot load the plug-in (" + why + ")");
  }
  // A library already in the chain is found before any step that configures or initialises it, so
  // the new stage takes over the existing plug-in and identity, and the options passed this time
  // do not reach it.
  for (const Stage& earlier : stages_) {
    if (!earlier.plugin->sameLibrary(*loaded)) continue;
    // Dropping the second load only takes back its reference to the library.
    stage.plugin = earlier.plugin;
    stage.identity = earlier.identity;
    release();
    stages_.push_back(std::move(stage));
    return true;
  }
  stage.plugin = std::move(loaded);
  // Before initialising: a library whose initialisation fails stays mapped
  // too, so a leak checker can still name its frames.
  if (options.keepLoaded) stage.plugin->keepLoaded();
  stage.plugin->setContractChecks(options.contractChecks);
  stage.identity = stage.plugin->info();
  if (stage.identity.id.empty()) return fail("not an FFGL plug-in (FF_GET_INFO gave nothing)");
  if (stage.identity.type == ffgl::kTypeMixer) return fail("a mixer plug-in; a chain runs effects");
  if (stage.plugin->initialise() != ffgl::kSuccess)
    return fail("the plug-in failed to initialise");
  // Existing instances go only once nothing can be refused any more, so a rejected plug-in leaves
  // a running chain instantiated.
  release();
  stages_.push_back(std::move(stage));
  return true;
}

bool EffectChain::makeTargets(int width, int height) {
  const size_t count = stages_.size() < 2 ? 1 : 2;
  // Targets that already match in number and size are kept. Growing from one stage to two fails
  // the count test and rebuilds them.
  bool fits = targets_.size() == count;
  for (const Framebuffer& t : targets_)
    fits = fits && t.valid() && t.width() == width && t.height() == height;
  if (fits) return true;
  targets_.clear();
  for (size_t i = 0; i < count; ++i) {
    targets_.push_back(Framebuffer::create(width, height, {}, Framebuffer::Sampling::Linear));
    if (!targets_.back().valid()) {
      targets_.clear();
      return false;
    }
  }
  return true;
}

bool EffectChain::instantiate(int width, int height, int* failedStage) {
  release();
  const auto fail = [&](int stage) {
    release();
    if (failedStage) *failedStage = stage;
    return false;
  };
  if (stages_.empty() || !makeTargets(width, height)) return fail(-1);
  const ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  for (size_t i = 0; i < stages_.size(); ++i) {
    stages_[i].instance = stages_[i].plugin->instantiate(viewport);
    if (!stages_[i].instance) return fail(static_cast<int>(i));
    stages_[i].instance->setHostInfo(hostName_.c_str(), hostVersion_.c_str());
  }
  instantiated_ = true;
  width_ = width;
  height_ = height;
  return true;
}

bool EffectChain::resize(int width, int height, int* failedStage) {
  const auto fail = [&](int stage) {
    if (failedStage) *failedStage = stage;
    return false;
  };
  // If the targets cannot be made, their list is left empty while the instances live on, and
  // process() refuses to run until targets exist again.
  if (!instantiated_ || !makeTargets(width, height)) return fail(-1);
  width_ = width;
  height_ = height;
  const ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  for (size_t i = 0; i < stages_.size(); ++i)
    if (stages_[i].instance->resize(viewport) != ffgl::kSuccess) return fail(static_cast<int>(i));
  return true;
}

void EffectChain::release() {
  for (auto it = stages_.rbegin(); it != stages_.rend(); ++it) it->instance.reset();
  instantiated_ = false;
}

void EffectChain::setTime(double seconds, double bpm) {
  const double beats = seconds * bpm / 60.0;
  // Bars minus whole bars leaves the phase: 2.5 s at 120 bpm is 5 beats, 1.25 bars, phase 0.25. As
  // floor() rounds down, negative times work too: -0.5 s gives 0.75.
  const float barPhase = static_cast<float>(beats / 4.0 - std::floor(beats / 4.0));
  for (Stage& s : stages_) {
    if (!s.instance) continue;
    s.instance->setTime(seconds);
    s.instance->setBeatInfo(static_cast<float>(bpm), barPhase);
  }
}

bool EffectChain::process(const ffgl::TextureInfo* input, int* failedStage) {
  if (!instantiated_ || targets_.empty()) {
    if (failedStage) *failedStage = -1;
    return false;
  }
  ffgl::TextureInfo previous{};
  for (size_t i = 0; i < stages_.size(); ++i) {
    // With three stages the targets go 0, 1, 0: stage 2 overwrites what stage 0 drew, which stage
    // 1 has already read.
    const Framebuffer& target = targetOf(i);
    target.fill({0, 0, 0, 0});
    const uint32_t result = stages_[i].instance->processTexture(i == 0 ? input : &previous, target);
    if (result != ffgl::kSuccess) {
      if (failedStage) *failedStage = static_cast<int>(i);
      return false;
    }
    previous = target.inputRecord();
  }
  return true;
}

const Framebuffer& EffectChain::output() const {
  // Static, so the returned reference stays valid when there is no stage or target to refer to.
  static const Framebuffer none;
  return stages_.empty() || targets_.empty() ? none : targetOf(stages_.size() - 1);
}

}  // namespace ffhost
