#pragma once
// How hosts differ in driving FFGL plug-ins. The plain profile is how our own
// hosts call them; "pooled" is the habits of a host that keeps instances in a
// pool: it instantiates first and initialises each instance after (never the
// library first), never sends the time, re-sends every parameter twice a
// frame, leaves a GL error pending at every frame, hands over input textures
// that clamp to a transparent border, reuses a pooled instance at another
// size through FF_RESIZE, and quits with exit(0) with its instances alive and
// no GL context current. None of it may change a plug-in's pictures (time
// aside) or fail a frame.
#include <memory>
#include <string>
#include <vector>

#include "gl_resources.h"
#include "plugin.h"

namespace ffhost {

struct HostProfile {
  std::string name = "plain";
  bool initialiseLibraryFirst = true;  // FF_INITIALISE_V2 before any instance
  bool initialiseEachInstance = false;  // FF_INITIALISE_V2 with each new instance's handle
  bool sendsTime = true;                // FF_SET_TIME every frame
  int parameterResends = 0;             // every parameter sent this many times a frame
  bool pendingGlError = false;          // GL_INVALID_ENUM pending at FF_PROCESS_OPENGL
  bool clampToBorder = false;           // input textures: GL_CLAMP_TO_BORDER, Width = HardwareWidth
  int poolSize = 1;                     // instances kept alive for reuse
  bool quitsWithLiveInstances = false;  // exit(0), instances alive, no context current

  static HostProfile plain();
  static HostProfile pooled();
  // The profile of that name ("plain", "pooled"); false for any other.
  static bool named(const std::string& name, HostProfile* profile);
  // "plain, pooled", for messages.
  static std::string names();
};

// One plug-in library driven with a profile's habits. Instances come from a
// pool of the profile's size: a free one is handed out again, resized when
// its size differs; a new one is made while the pool has room. The plug-in
// and a GL context must outlive the host, the context current around every
// call (the destructor included, unless abandon() was called).
class ProfiledHost {
 public:
  // Initialises the library first when the profile does; false from ready()
  // when that fails.
  ProfiledHost(Plugin& plugin, HostProfile profile);
  // De-instantiates every pooled instance (none after abandon()).
  ~ProfiledHost();
  ProfiledHost(const ProfiledHost&) = delete;
  ProfiledHost& operator=(const ProfiledHost&) = delete;

  bool ready() const { return ready_; }
  const HostProfile& profile() const { return profile_; }

  // An instance rendering at width x height: a free pooled one (FF_RESIZE when
  // its size differs), else a new one (FF_INSTANTIATE_GL, then FF_INITIALISE_V2
  // on its handle when the profile does). Null when the plug-in refuses or the
  // pool is full; *problem then says which call failed.
  Instance* acquire(int width, int height, std::string* problem = nullptr);
  // Back to the pool, alive, its values kept.
  void release(Instance* instance);
  size_t pooled() const { return slots_.size(); }

  // The host's value of a parameter: sent now, and again with every frame
  // when the profile re-sends.
  uint32_t setParameter(Instance* instance, uint32_t index, float value);
  // One frame into `target` (whole buffer): FF_SET_TIME with `seconds` when the
  // profile sends time, the parameters re-sent, then FF_PROCESS_OPENGL (with
  // the pending error, set on the plug-in). The first answer that is not
  // FF_SUCCESS is returned; *failedCall names it.
  uint32_t process(Instance* instance, const ffgl::TextureInfo* input, const Framebuffer& target,
                   double seconds, std::string* failedCall = nullptr);

  // A picture (premultiplied) as this host's input texture: with the
  // profile's edges, and Width equal to HardwareWidth.
  InputTexture upload(const Image& premultipliedPicture) const;

  // Forgets every instance without de-instantiating it: what a host that
  // quits with exit(0) leaves behind.
  void abandon();

 private:
  struct Slot {
    std::unique_ptr<Instance> instance;
    int width = 0;
    int height = 0;
    bool inUse = false;
    std::vector<std::pair<uint32_t, float>> values;  // what the host re-sends
  };
  Slot* slotOf(Instance* instance);

  Plugin& plugin_;
  HostProfile profile_;
  std::vector<ParameterInfo> parameters_;
  std::vector<std::unique_ptr<Slot>> slots_;
  bool ready_ = true;
};

}  // namespace ffhost
