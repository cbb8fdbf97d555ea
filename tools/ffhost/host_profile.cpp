/*
 * Plays the habits of different hosts towards one plug-in, as chosen by a HostProfile.
 * ProfiledHost keeps a pool of slots, each pairing an instance with its size, an in-use flag and
 * the parameter values the host remembers for it. A caller acquires an instance, sets parameters,
 * processes frames and releases it for reuse. Values set through setParameter are stored in the
 * slot and sent again by process. The pool owns the instances until it is destroyed or abandoned.
 */
#include "host_profile.h"

#include <algorithm>

namespace ffhost {

HostProfile HostProfile::plain() { return HostProfile(); }

HostProfile HostProfile::pooled() {
  HostProfile p;
  p.name = "pooled";
  p.initialiseLibraryFirst = false;
  p.initialiseEachInstance = true;
  p.sendsTime = false;
  p.parameterResends = 2;
  p.pendingGlError = true;
  p.clampToBorder = true;
  p.poolSize = 16;
  p.quitsWithLiveInstances = true;
  return p;
}

// An unknown name returns false and leaves *profile untouched. A profile added here also has to be
// added to names().
bool HostProfile::named(const std::string& name, HostProfile* profile) {
  if (name == "plain") *profile = plain();
  else if (name == "pooled") *profile = pooled();
  else return false;
  return true;
}

std::string HostProfile::names() { return "plain, pooled"; }

ProfiledHost::ProfiledHost(Plugin& plugin, HostProfile profile)
    : plugin_(plugin), profile_(std::move(profile)) {
  if (profile_.initialiseLibraryFirst) ready_ = plugin_.initialise() == ffgl::kSuccess;
  plugin_.setPendingErrorAtFrames(profile_.pendingGlError);
  // A host reads the parameters once and keeps their values itself; the
  // queries answer without an instance either way.
  if (ready_) parameters_ = plugin_.parameters();
}

ProfiledHost::~ProfiledHost() {
  slots_.clear();  // each instance de-instantiates as it goes
  plugin_.setPendingErrorAtFrames(false);
}

// Null means the instance is not in the pool; callers then skip the bookkeeping.
ProfiledHost::Slot* ProfiledHost::slotOf(Instance* instance) {
  for (const auto& s : slots_)
    if (s->instance.get() == instance) return s.get();
  return nullptr;
}

Instance* ProfiledHost::acquire(int width, int height, std::string* problem) {
  const ffgl::Viewport viewport{0, 0, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
  for (const auto& s : slots_) {
    if (s->inUse) continue;
    // A free slot of the same size is handed out without a resize. If the resize fails, the slot
    // stays free with its old size and no other slot is tried.
    if ((s->width != width || s->height != height) &&
        s->instance->resize(viewport) != ffgl::kSuccess) {
      if (problem) *problem = "FF_RESIZE failed";
      return nullptr;
    }
    s->width = width;
    s->height = height;
    s->inUse = true;
    return s->instance.get();
  }
  // Reached only when no slot is free. With a pool of 16, the seventeenth instance held at once is
  // refused.
  if (static_cast<int>(slots_.size()) >= profile_.poolSize) {
    if (problem) *problem = "the pool is full";
    return nullptr;
  }
  auto slot = std::make_unique<Slot>();
  slot->instance = plugin_.instantiate(viewport);
  if (!slot->instance) {
    if (problem) *problem = "FF_INSTANTIATE_GL failed";
    return nullptr;
  }
  // On failure the local slot is destroyed together with its instance, so only fully set up
  // instances enter the pool.
  if (profile_.initialiseEachInstance &&
      plugin_.call(ffgl::kInitialiseV2, mixedPointer(&viewport), slot->instance->handle())
              .UIntValue != ffgl::kSuccess) {
    if (problem) *problem = "FF_INITIALISE_V2 on the instance failed";
    return nullptr;
  }
  if (parameters_.empty()) parameters_ = plugin_.parameters();
  // Remembered values are floats, so text, file and buffer parameters are left out and are not
  // resent by default.
  for (const ParameterInfo& p : parameters_)
    if (p.type != ffgl::kParamText && p.type != ffgl::kParamFile && p.type != ffgl::kParamBuffer)
      slot->values.push_back({p.index, p.defaultValue});
  slot->width = width;
  slot->height = height;
  slot->inUse = true;
  slots_.push_back(std::move(slot));
  return slots_.back()->instance.get();
}

void ProfiledHost::release(Instance* instance) {
  // The slot keeps its instance, size and parameter values, so the next user of it starts from
  // those values.
  if (Slot* s = slotOf(instance)) s->inUse = false;
}

uint32_t ProfiledHost::setParameter(Instance* instance, uint32_t index, float value) {
  if (Slot* s = slotOf(instance)) {
    auto it = std::find_if(s->values.begin(), s->values.end(),
                           [&](const auto& v) { return v.first == index; });
    // The value is remembered before the plug-in is asked, whatever it answers. An index not yet
    // in the list is added and so joins the resends.
    if (it != s->values.end()) it->second = value;
    else s->values.push_back({index, value});
  }
  return instance->setParameter(index, value);
}

uint32_t ProfiledHost::process(Instance* instance, const ffgl::TextureInfo* input,
                               const Framebuffer& target, double seconds,
                               std::string* failedCall) {
  const auto failed = [&](const char* call, uint32_t result) {
    if (failedCall) *failedCall = call;
    return result;
  };
  if (profile_.sendsTime) {
    const uint32_t r = instance->setTime(seconds);
    if (r != ffgl::kSuccess) return failed("FF_SET_TIME", r);
  }
  if (Slot* s = slotOf(instance)) {
    // The whole list is sent once per round: 2 resends of 3 values make 6 calls before the frame
    // is drawn. The first refusal ends the call without drawing.
    for (int n = 0; n < profile_.parameterResends; ++n)
      for (const auto& v : s->values) {
        const uint32_t r = instance->setParameter(v.first, v.second);
        if (r != ffgl::kSuccess) return failed("FF_SET_PARAMETER", r);
      }
  }
  const uint32_t r = instance->processTexture(input, target);
  return r == ffgl::kSuccess ? r : failed("FF_PROCESS_OPENGL", r);
}

InputTexture ProfiledHost::upload(const Image& premultipliedPicture) const {
  InputTexture texture = InputTexture::fromImage(premultipliedPicture);
  // Overrides the edge clamping that fromImage set; on an empty picture's invalid texture it does
  // nothing.
  if (profile_.clampToBorder) texture.clampToBorder();
  return texture;
}

void ProfiledHost::abandon() {
  // Giving up ownership keeps the Instance destructors from running, so no instance is
  // de-instantiated; clearing then frees only the slots.
  for (auto& s : slots_) static_cast<void>(s->instance.release());
  slots_.clear();
}

}  // namespace ffhost
