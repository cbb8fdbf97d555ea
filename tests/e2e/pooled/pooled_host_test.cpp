// Both plug-ins under the pooled host's habits (ffhost::HostProfile::pooled):
// instantiated before any initialisation and initialised per instance, never
// sent the time, every parameter re-sent twice a frame, a GL error pending at
// every frame, input textures clamped to a transparent border, instances
// pooled and reused at another size through FF_RESIZE. Every frame must
// succeed, and the pictures must be those of the plain host with its time
// held at 0. Its own process and GL context: the library must meet the
// pooled host before anything initialised it.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ffhost/ffhost.h"
#include "support/sample_pose.h"

namespace {

using ffhost::Framebuffer;
using ffhost::HostProfile;
using ffhost::Image;
using ffhost::InputTexture;
using ffhost::Instance;
using ffhost::Plugin;
using ffhost::ProfiledHost;
namespace ffgl = ffhost::ffgl;

// The plug-ins' clock follows the host's time only with FX_DEMO_CLOCK; by
// default it is the wall clock, which no two runs share. Set before the
// library is loaded, so both hosts' frames see the same clock: the host
// time, held at 0 by one and never sent by the other.
const bool kHostClock = setenv("FX_DEMO_CLOCK", "1", 1) == 0;

ffhost::GlContext* context() {
  static std::unique_ptr<ffhost::GlContext> gl = ffhost::GlContext::create();
  if (gl) gl->makeCurrent();
  return gl.get();
}

// A handle of its own on the library; kept mapped, as hosts that never unload do.
std::unique_ptr<Plugin> load(const std::string& path) {
  std::string error;
  std::unique_ptr<Plugin> plugin = Plugin::load(path, &error);
  EXPECT_TRUE(plugin) << error;
  if (plugin) plugin->keepLoaded();
  return plugin;
}

struct Setting {
  const char* name;
  float value;
};

// What a case feeds: the frames, premultiplied, top row first.
std::vector<Image> frames(bool opaque, int width, int height, int count) {
  zv::sample::FigureClip clip;
  clip.width = width;
  clip.height = height;
  std::vector<Image> all;
  for (int i = 0; i < count; ++i)
    all.push_back(opaque ? ffhost::premultiplied(zvtest::sampleOpaque(clip, 4 + i))
                         : zvtest::samplePose(clip, 4 + i, true));
  return all;
}

void set(Plugin& plugin, const std::vector<Setting>& settings,
         const std::function<void(uint32_t, float)>& send) {
  for (const Setting& s : settings) {
    const int index = plugin.findParameter(s.name);
    ASSERT_GE(index, 0) << s.name;
    send(static_cast<uint32_t>(index), s.value);
  }
}

// The plain host's frames: the library initialised first, the parameters set
// once, FF_SET_TIME with 0 every frame, clamped-edge inputs. At `resizeAt`
// (when in range) the instance is resized to `second`.
std::vector<Image> plainFrames(const std::string& path, const std::vector<Setting>& settings,
                               const std::vector<Image>& inputs, std::pair<int, int> first,
                               size_t resizeAt = 0, std::pair<int, int> second = {0, 0},
                               const std::vector<Image>& secondInputs = {}) {
  std::vector<Image> out;
  std::unique_ptr<Plugin> plugin = load(path);
  if (!plugin) return out;
  EXPECT_EQ(plugin->initialise(), ffgl::kSuccess);
  {
    std::unique_ptr<Instance> instance = plugin->instantiate(
        {0, 0, static_cast<uint32_t>(first.first), static_cast<uint32_t>(first.second)});
    EXPECT_TRUE(instance);
    if (!instance) return out;
    set(*plugin, settings, [&](uint32_t i, float v) {
      EXPECT_EQ(instance->setParameter(i, v), ffgl::kSuccess);
    });
    Framebuffer target = Framebuffer::create(first.first, first.second);
    const size_t total = inputs.size() + secondInputs.size();
    for (size_t f = 0; f < total; ++f) {
      if (f == resizeAt && !secondInputs.empty()) {
        EXPECT_EQ(instance->resize({0, 0, static_cast<uint32_t>(second.first),
                                    static_cast<uint32_t>(second.second)}),
                  ffgl::kSuccess);
        target = Framebuffer::create(second.first, second.second);
      }
      const Image& picture = f < inputs.size() ? inputs[f] : secondInputs[f - inputs.size()];
      const InputTexture input = InputTexture::fromImage(picture);
      EXPECT_EQ(instance->setTime(0.0), ffgl::kSuccess);
      target.fill({});
      EXPECT_EQ(instance->process(&input, target), ffgl::kSuccess) << "plain frame " << f;
      out.push_back(target.read());
    }
  }
  EXPECT_EQ(plugin->takeViolations(), std::vector<std::string>{});
  return out;  // the library is de-initialised with the handle: the next case meets it fresh
}

// The pooled host's frames for one acquired instance.
std::vector<Image> pooledFrames(ProfiledHost& host, Instance* instance,
                                const std::vector<Image>& inputs, int width, int height) {
  std::vector<Image> out;
  const Framebuffer target = Framebuffer::create(width, height);
  for (size_t f = 0; f < inputs.size(); ++f) {
    const InputTexture input = host.upload(inputs[f]);
    target.fill({});
    std::string call;
    EXPECT_EQ(host.process(instance, &input.record(), target, 0.25 * f, &call), ffgl::kSuccess)
        << "pooled frame " << f << ": " << call;
    out.push_back(target.read());
  }
  return out;
}

::testing::AssertionResult sameFrames(const std::vector<Image>& got,
                                      const std::vector<Image>& want, int bound) {
  if (got.size() != want.size())
    return ::testing::AssertionFailure() << got.size() << " frames, " << want.size() << " wanted";
  for (size_t i = 0; i < got.size(); ++i) {
    const ffhost::ImageDifference d = ffhost::compareImages(got[i], want[i]);
    if (d.maxDifference > bound)
      return ::testing::AssertionFailure() << "frame " << i << ": " << d.describe(got[i], want[i]);
  }
  return ::testing::AssertionSuccess();
}

// The one habit that reaches the pixels: the plug-ins' analyses read their
// input with linear filtering right up to its edge, where half a texel comes
// from beyond it: the edge texel under the plain host's clamp, transparent
// black under this host's border. Seen as one level at a few pixels, never
// more; anything more is a fault.
constexpr int kBorderBound = 1;

struct Case {
  const char* name;
  std::string plugin;
  std::vector<Setting> settings;
  bool opaque;  // the opaque sample (no matte) instead of the matted one
};

std::vector<Case> cases() {
  return {
      {"Zarvo Veldra at its defaults", ZV_PLUGIN_PATH, {}, false},
      {"Zarvo Veldra with debris and motion", ZV_PLUGIN_PATH,
       {{"Material", 4.0f}, {"Debris", 0.9f}, {"Motion_Mode", 1.0f}, {"Layers", 20.0f}}, false},
      {"Zarvo Veldra finding the person", ZV_PLUGIN_PATH, {{"Mask_Source", 2.0f}}, true},
      // The whole opaque frame extruded: copies reach past every edge.
      {"Zarvo Veldra over the whole frame", ZV_PLUGIN_PATH, {{"Scope", 0.0f}}, true},
      {"Zarvo Alpha at its defaults", ZV_ALPHA_PLUGIN_PATH, {}, true},
  };
}

TEST(PooledHost, FramesAreThePlainHostsWithTimeHeldAtZero) {
  ASSERT_NE(context(), nullptr);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<Image> inputs = frames(c.opaque, 160, 90, 6);
    std::vector<Image> pooled;
    {
      std::unique_ptr<Plugin> plugin = load(c.plugin);
      ASSERT_TRUE(plugin);
      ProfiledHost host(*plugin, HostProfile::pooled());
      ASSERT_TRUE(host.ready());
      std::string problem;
      Instance* instance = host.acquire(160, 90, &problem);
      ASSERT_NE(instance, nullptr) << problem;
      set(*plugin, c.settings, [&](uint32_t i, float v) {
        EXPECT_EQ(host.setParameter(instance, i, v), ffgl::kSuccess);
      });
      pooled = pooledFrames(host, instance, inputs, 160, 90);
      EXPECT_EQ(plugin->takeViolations(), std::vector<std::string>{});
    }
    EXPECT_TRUE(
        sameFrames(pooled, plainFrames(c.plugin, c.settings, inputs, {160, 90}), kBorderBound));
  }
}

// An instance back in the pool comes out again at another size with
// FF_RESIZE, its state carried over, as the plain host's resized instance.
TEST(PooledHost, AReusedInstanceAtAnotherSizeIsAResizedOne) {
  ASSERT_NE(context(), nullptr);
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::vector<Image> wide = frames(c.opaque, 192, 108, 3);
    const std::vector<Image> small = frames(c.opaque, 128, 72, 3);
    std::vector<Image> pooled;
    {
      std::unique_ptr<Plugin> plugin = load(c.plugin);
      ASSERT_TRUE(plugin);
      ProfiledHost host(*plugin, HostProfile::pooled());
      Instance* first = host.acquire(192, 108);
      ASSERT_NE(first, nullptr);
      set(*plugin, c.settings, [&](uint32_t i, float v) { host.setParameter(first, i, v); });
      pooled = pooledFrames(host, first, wide, 192, 108);
      host.release(first);
      std::string problem;
      Instance* again = host.acquire(128, 72, &problem);
      ASSERT_EQ(again, first) << problem;
      EXPECT_EQ(host.pooled(), 1u);
      const std::vector<Image> after = pooledFrames(host, again, small, 128, 72);
      pooled.insert(pooled.end(), after.begin(), after.end());
      EXPECT_EQ(plugin->takeViolations(), std::vector<std::string>{});
    }
    EXPECT_TRUE(sameFrames(pooled,
                           plainFrames(c.plugin, c.settings, wide, {192, 108}, wide.size(),
                                       {128, 72}, small),
                           kBorderBound));
  }
}

// A full pool: sixteen live instances of each plug-in at four sizes, each
// rendering its own size as a lone plain instance does.
TEST(PooledHost, SixteenLiveInstancesEachRenderAsALoneOne) {
  ASSERT_NE(context(), nullptr);
  const std::pair<int, int> sizes[] = {{64, 36}, {80, 45}, {96, 54}, {48, 48}};
  for (const std::string& path : {std::string(ZV_PLUGIN_PATH), std::string(ZV_ALPHA_PLUGIN_PATH)}) {
    SCOPED_TRACE(path);
    std::vector<std::vector<Image>> pooled(16);
    {
      std::unique_ptr<Plugin> plugin = load(path);
      ASSERT_TRUE(plugin);
      ProfiledHost host(*plugin, HostProfile::pooled());
      std::vector<Instance*> live;
      for (int i = 0; i < 16; ++i) {
        std::string problem;
        live.push_back(host.acquire(sizes[i % 4].first, sizes[i % 4].second, &problem));
        ASSERT_NE(live.back(), nullptr) << i << ": " << problem;
      }
      EXPECT_EQ(host.acquire(64, 36), nullptr);  // the pool holds sixteen
      for (int i = 0; i < 16; ++i) {
        const auto [w, h] = sizes[i % 4];
        pooled[i] = pooledFrames(host, live[i], frames(true, w, h, 2), w, h);
      }
      EXPECT_EQ(plugin->takeViolations(), std::vector<std::string>{});
    }
    for (int s = 0; s < 4; ++s) {
      const auto [w, h] = sizes[s];
      const std::vector<Image> alone = plainFrames(path, {}, frames(true, w, h, 2), {w, h});
      for (int i = s; i < 16; i += 4)
        EXPECT_TRUE(sameFrames(pooled[i], alone, kBorderBound)) << "instance " << i;
    }
  }
}

// The habit itself: the host leaves GL_INVALID_ENUM pending when it calls the
// plug-in's frame, and the checks do not count it as the plug-in's.
TEST(PooledHost, LeavesAGlErrorPendingAtEveryFrame) {
  ASSERT_TRUE(kHostClock);
  ASSERT_NE(context(), nullptr);
  std::unique_ptr<Plugin> plugin = load(ZV_PLUGIN_PATH);
  ASSERT_TRUE(plugin);
  // As that host: no checks, whose drain after the call would take the error.
  plugin->setContractChecks(false);
  ProfiledHost host(*plugin, HostProfile::pooled());
  Instance* instance = host.acquire(32, 18);
  ASSERT_NE(instance, nullptr);
  const InputTexture input = host.upload(frames(false, 32, 18, 1)[0]);
  const Framebuffer target = Framebuffer::create(32, 18);
  ASSERT_EQ(host.process(instance, &input.record(), target, 0.0), ffgl::kSuccess);
  // The plug-in never reads errors, so the host's is still there after its frame.
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  // With the checks on, the error the host raised is not the plug-in's.
  plugin->setContractChecks(true);
  ASSERT_EQ(host.process(instance, &input.record(), target, 0.0), ffgl::kSuccess);
  EXPECT_EQ(plugin->takeViolations(), std::vector<std::string>{});
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
