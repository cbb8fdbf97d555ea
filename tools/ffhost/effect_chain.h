#pragma once
// Effects run one after another, as a host stacks them on a layer: each
// plug-in's output texture (premultiplied, never read back) is the next one's
// input. The chain owns the plug-ins, their instances and two render targets
// it reuses frame after frame, taking turns. Every plug-in of the chain lives
// on one GL context, which the caller owns, outlives the chain with, and keeps
// current around every call (the destructor included).
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "gl_resources.h"
#include "host_session.h"
#include "plugin.h"

namespace ffhost {

class EffectChain {
 public:
  // `hostName` and `hostVersion` go to every new instance (FF_SET_HOSTINFO).
  EffectChain(std::string hostName, std::string hostVersion);
  // Instances first, then the targets, then the plug-ins (deinitialised and
  // unloaded in reverse order).
  ~EffectChain();
  EffectChain(const EffectChain&) = delete;
  EffectChain& operator=(const EffectChain&) = delete;

  // Loads the library at `path`, checks that it is an FFGL effect or source
  // (not a mixer), initialises it (FF_INITIALISE_V2) and appends it. On
  // failure the chain is unchanged and *problem says what failed, without
  // the path: "cannot load the plug-in (...)", "not an FFGL plug-in (...)",
  // "a mixer plug-in; a chain runs effects", "the plug-in failed to
  // initialise". Appending releases any instances. A library already in the
  // chain is not initialised again: both stages share the plug-in, as hosts
  // load a library once however many instances it has.
  bool append(const std::string& path, std::string* problem = nullptr,
              const SessionOptions& options = {});

  size_t size() const { return stages_.size(); }
  bool empty() const { return stages_.empty(); }
  Plugin& plugin(size_t stage) const { return *stages_.at(stage).plugin; }
  const std::string& path(size_t stage) const { return stages_.at(stage).path; }
  const PluginIdentity& identity(size_t stage) const { return stages_.at(stage).identity; }
  // Null unless instantiated.
  Instance* instance(size_t stage) const { return stages_.at(stage).instance.get(); }

  // A fresh instance of every plug-in at width x height (earlier ones are
  // released first) and targets of that size. False when a plug-in refuses
  // (all instances are released again; *failedStage is its position from 0)
  // or the host cannot make its frame buffers (*failedStage is -1). Needs at
  // least one plug-in.
  bool instantiate(int width, int height, int* failedStage = nullptr);
  // FF_RESIZE to every instance, as a host does when its output size
  // changes; the targets follow. Same failures as instantiate(), but the
  // instances stay.
  bool resize(int width, int height, int* failedStage = nullptr);
  // De-instantiates every plug-in; the targets stay for the next instantiate.
  void release();
  bool instantiated() const { return instantiated_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // Host time and beat for every instance: FF_SET_TIME with `seconds`,
  // FF_SET_BEATINFO with `bpm` and the position within a four-beat bar.
  void setTime(double seconds, double bpm);

  // One frame: `input` (premultiplied; null for none) into the first
  // instance, each output into the next. Each target is cleared to
  // transparent before its plug-in draws. False when a plug-in fails the
  // frame (*failedStage: its position); the stages after it do not run.
  bool process(const ffgl::TextureInfo* input, int* failedStage = nullptr);
  // The last plug-in's output after process(): width x height, premultiplied.
  const Framebuffer& output() const;

 private:
  struct Stage {
    std::string path;
    std::shared_ptr<Plugin> plugin;
    PluginIdentity identity;
    std::unique_ptr<Instance> instance;
  };
  bool makeTargets(int width, int height);
  const Framebuffer& targetOf(size_t stage) const { return targets_[stage % targets_.size()]; }

  std::string hostName_;
  std::string hostVersion_;
  std::vector<Stage> stages_;
  // One target per stage would do; two suffice, as stage n reads stage n-1's.
  std::vector<Framebuffer> targets_;
  bool instantiated_ = false;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace ffhost
