// The frame pipeline on a real context: routes, render sizes, pooled targets,
// failures that must leave the host's picture alone.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "effects/kova_veldra.h"
#include "framework/shader_assembly.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"
#include "tests/support/gl_context.h"

namespace zv {
namespace {

// A host-side picture: an RGBA8 texture filled with one colour.
struct HostPicture {
  // Owns the GL texture that record.Handle refers to, so the picture must outlive every frame that
  // reads the record.
  gl::GlTexture texture;
  FFTextureRecord record{};
  HostPicture(unsigned w, unsigned h, const unsigned char rgba[4]) {
    texture.reset(gl::genTexture());
    std::vector<unsigned char> pixels(size_t(w) * h * 4);
    // The index runs over bytes, so i % 4 repeats red, green, blue, alpha for each pixel.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = rgba[i % 4];
    glBindTexture(GL_TEXTURE_2D, texture.get());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, int(w), int(h), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 pixels.data());
    // GL's default minifying filter expects mipmaps. With level 0 alone the texture would be
    // incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The picture fills its texture: the first pair of sizes is the used area, the second the
    // allocated one. The failure test breaks this relation on purpose.
    record = {w, h, w, h, texture.get()};
  }
};

// One effect instance from initGL to deinitGL. The destructor body runs before fx is released, so
// GL clean-up happens while the effect still exists. Tests declare the HostTarget first, so it is
// also destroyed last.
struct Instance {
  std::unique_ptr<KOVA_Veldra> fx = std::make_unique<KOVA_Veldra>();
  // EXPECT rather than ASSERT, because a fatal assertion returns from the function and a
  // constructor cannot hold one.
  explicit Instance(GLuint w, GLuint h) { EXPECT_TRUE(fx->initGL({0, 0, w, h})); }
  ~Instance() { fx->deinitGL(); }
  // Looks the parameter up by its exact name. A name that matches none changes nothing and reports
  // nothing, and the test would then run with the value already there.
  void set(const char* name, float v) {
    for (uint32_t i = 0; i < fx->paramCount(); ++i)
      if (fx->param(i)->name() == name) fx->param(i)->setValue(v);
  }
  // Wraps one picture in the host's call record. A null input becomes a count of 0 with a null
  // list. The array lives on this stack frame, so the pointers hold only during the call.
  FFResult frame(FFTextureRecord* input) {
    FFTextureRecord* inputs[1] = {input};
    FFProcessOpenGLRecord record{input ? 1u : 0u, input ? inputs : nullptr, 0};
    return fx->processOpenGL(&record);
  }
};

// Host frame buffer with the viewport set, as a host does before calling us.
struct HostTarget {
  gl::RenderTarget target;
  HostTarget(int w, int h) {
    EXPECT_TRUE(target.create(w, h, GL_RGBA8));
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    glViewport(0, 0, w, h);
  }
  // Unbinds before the member target is destroyed, as a destructor body runs ahead of its members'
  // destructors.
  ~HostTarget() { glBindFramebuffer(GL_FRAMEBUFFER, 0); }
};

TEST(FramePipeline, RoutesByRenderScale) {
  ZV_REQUIRE_GL();
  const unsigned char grey[4] = {128, 128, 128, 255};
  HostPicture picture(64, 36, grey);
  struct Case {
    const char* label;
    int width, height;
    float renderScale, material, debris;
    MainRoute route;
    int renderWidth, renderHeight;
  };
  // Render_Scale is a choice, not a factor: 0 is auto, 1 full, 2 is 75% and 3 is 50%. So 128 x 72
  // gives 96 x 54 at 2 and 64 x 36 at 3, while 10 x 10 at 3 would give 5 x 5 and is raised to 16 x
  // 16, larger than the output. With a material and enough debris the debris route wins even at a
  // reduced scale.
  const Case cases[] = {
      {"auto at a small size draws directly", 128, 72, 0.f, 0.f, 0.35f, MainRoute::Direct, 128, 72},
      {"full draws directly", 128, 72, 1.f, 0.f, 0.35f, MainRoute::Direct, 128, 72},
      {"75% goes through the scaled target", 128, 72, 2.f, 0.f, 0.35f, MainRoute::Scaled, 96, 54},
      {"50% of 10 x 10 keeps 16 x 16", 10, 10, 3.f, 0.f, 0.35f, MainRoute::Scaled, 16, 16},
      {"a material renders into the fx target at the render size", 128, 72, 3.f, 3.f, 0.35f,
       MainRoute::Debris, 64, 36},
      {"debris at 0.001 does not run", 128, 72, 1.f, 3.f, 0.001f, MainRoute::Direct, 128, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    HostTarget host(c.width, c.height);
    Instance instance(GLuint(c.width), GLuint(c.height));
    instance.set("Render_Scale", c.renderScale);
    instance.set("Material", c.material);
    instance.set("Debris", c.debris);
    ASSERT_EQ(instance.frame(&picture.record), ff::kSuccess);
    const FrameReport& report = instance.fx->lastFrame();
    EXPECT_EQ(report.route, c.route);
    EXPECT_EQ(report.renderWidth, c.renderWidth);
    EXPECT_EQ(report.renderHeight, c.renderHeight);
    const bool scaled = c.route == MainRoute::Scaled;
    // At most one of the two targets is held, and the direct route holds neither.
    EXPECT_EQ(instance.fx->scaledOutputTarget() != nullptr, scaled);
    EXPECT_EQ(instance.fx->fxTarget() != nullptr, c.route == MainRoute::Debris);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
}

// One instance whose route changes from frame to frame holds only the pooled
// target of the route it takes: a target kept from an earlier route would
// stay at the size it was made for while the output changes.
TEST(FramePipeline, ARouteNotTakenGivesItsTargetBack) {
  ZV_REQUIRE_GL();
  const unsigned char grey[4] = {90, 90, 90, 255};
  HostPicture picture(32, 32, grey);
  HostTarget host(128, 72);
  Instance instance(128, 72);
  struct Step {
    float renderScale, material;
    MainRoute route;
  };
  // Debris is not set here, so the steps with material 3 rely on its default being high enough to
  // run. The order enters and leaves both pooled routes, including a direct switch from one to the
  // other.
  const Step steps[] = {{3.f, 0.f, MainRoute::Scaled}, {3.f, 3.f, MainRoute::Debris},
                        {3.f, 0.f, MainRoute::Scaled}, {1.f, 0.f, MainRoute::Direct},
                        {1.f, 3.f, MainRoute::Debris}, {1.f, 0.f, MainRoute::Direct}};
  for (const Step& step : steps) {
    instance.set("Render_Scale", step.renderScale);
    instance.set("Material", step.material);
    ASSERT_EQ(instance.frame(&picture.record), ff::kSuccess);
    ASSERT_EQ(instance.fx->lastFrame().route, step.route);
    EXPECT_EQ(instance.fx->scaledOutputTarget() != nullptr, step.route == MainRoute::Scaled);
    EXPECT_EQ(instance.fx->fxTarget() != nullptr, step.route == MainRoute::Debris);
  }
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(FramePipeline, InstancesOfOneSizeShareTheScaledTarget) {
  ZV_REQUIRE_GL();
  const unsigned char grey[4] = {90, 90, 90, 255};
  HostPicture picture(32, 32, grey);
  HostTarget host(64, 64);
  // Held by pointer so that one instance can be destroyed in the middle of the test while the
  // other keeps drawing.
  auto a = std::make_unique<Instance>(64, 64);
  auto b = std::make_unique<Instance>(64, 64);
  a->set("Render_Scale", 3.f);
  b->set("Render_Scale", 3.f);
  ASSERT_EQ(a->frame(&picture.record), ff::kSuccess);
  ASSERT_EQ(b->frame(&picture.record), ff::kSuccess);
  // Taken before the first instance goes, so the entry can still be inspected afterwards. This
  // local copy is not counted: refCount is 2 for the two instances alone.
  gl::PoolHandle shared = a->fx->scaledOutputTarget();
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(shared, b->fx->scaledOutputTarget());
  EXPECT_EQ(shared->refCount, 2);
  // Runs deinitGL on the first instance, which must give up its own reference without destroying
  // the target the second still uses.
  a.reset();
  EXPECT_EQ(shared->refCount, 1);
  EXPECT_TRUE(shared->target.exists());
  EXPECT_EQ(b->frame(&picture.record), ff::kSuccess);
}

TEST(FramePipeline, FrameWithoutUsableInputFailsAndLeavesHostPictureAlone) {
  ZV_REQUIRE_GL();
  HostTarget host(32, 32);
  glClearColor(0.25f, 0.5f, 0.75f, 1.f);
  glClear(GL_COLOR_BUFFER_BIT);
  // The clear colour is changed after the clear, so a stray clear by a failing frame would show as
  // black instead of repainting the same picture.
  glClearColor(0.f, 0.f, 0.f, 0.f);
  Instance instance(32, 32);
  const unsigned char grey[4] = {90, 90, 90, 255};
  HostPicture picture(16, 16, grey);
  FFTextureRecord noHandle = picture.record;
  noHandle.Handle = 0;
  FFTextureRecord biggerThanTexture = picture.record;
  // The used width of 32 now exceeds the 16 texels the texture has. Each of these copies differs
  // from the valid record in one field only.
  biggerThanTexture.Width = 32;
  FFTextureRecord empty = picture.record;
  empty.Height = 0;
  for (FFTextureRecord* input : {static_cast<FFTextureRecord*>(nullptr), &noHandle,
                                 &biggerThanTexture, &empty}) {
    EXPECT_EQ(instance.frame(input), ff::kFail);
  }
  unsigned char pixel[4] = {0, 0, 0, 0};
  // Reads from the host's frame buffer, bound since HostTarget was made. The clear stored 0.25,
  // 0.5 and 0.75 of 255, that is 63.75, 127.5 and 191.25, and the tolerance of 1 covers either
  // rounding.
  glReadPixels(5, 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
  EXPECT_NEAR(pixel[0], 64, 1);
  EXPECT_NEAR(pixel[1], 128, 1);
  EXPECT_NEAR(pixel[2], 191, 1);
  EXPECT_EQ(instance.fx->lastFrame().route, MainRoute::None);
}

// Initialisation builds no specialised main program. The first frame that
// wants one starts its build, and the per-pixel program draws until the driver
// reports it done (at once where it links in the calling thread); a parameter
// change builds the next one, and going back finds the first still built.
TEST(FramePipeline, MainVariantsAreBuiltWhenAFrameFirstWantsThem) {
  ZV_REQUIRE_GL();
  const unsigned char grey[4] = {90, 90, 90, 255};
  HostPicture picture(32, 32, grey);
  HostTarget host(32, 32);
  Instance instance(32, 32);
  EXPECT_EQ(instance.fx->mainVariantsStarted(), 0);

  struct Step {
    const char* name;
    float volume3D;
    int started;  // variants built or building after it
  };
  // The count stays at 2 on the way back, because the first variant is reused rather than built
  // again.
  const Step steps[] = {{"defaults", 0.f, 1}, {"relighting", 1.f, 2}, {"back", 0.f, 2}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    instance.set("Volume_3D", step.volume3D);
    // The literals stand for scope, mask source, motion mode and motion, and must match the
    // effect's defaults, since only Volume_3D is set here.
    const int wanted = mainVariantIndex(mainVariantFor(1.f, 0.f, step.volume3D,
                                                           instance.fx->motionRevealEnabled(), 0.f,
                                                           1.f));
    int frames = 0;
    // A mainVariant of -1 means the per-pixel program drew the frame. The limit of 100 turns a
    // build that never finishes into a failed comparison below instead of an endless loop.
    do {
      ASSERT_EQ(instance.frame(&picture.record), ff::kSuccess);
      ++frames;
    } while (instance.fx->lastFrame().mainVariant == -1 && frames < 100);
    EXPECT_EQ(instance.fx->lastFrame().mainVariant, wanted) << "after " << frames << " frames";
    EXPECT_EQ(instance.fx->mainVariantsStarted(), step.started);
    if (!gl::driverCompilesInParallel()) {
      EXPECT_EQ(frames, 1) << "a variant is linked by the frame that first needs it";
    }
  }
}

// Targets made and cleared during a frame (the scaled route, the debris route,
// the field set) leave the host's clear colour as the host set it.
TEST(FramePipeline, FramesLeaveTheHostsClearColour) {
  ZV_REQUIRE_GL();
  const unsigned char grey[4] = {90, 90, 90, 255};
  HostPicture picture(32, 32, grey);
  HostTarget host(48, 48);
  // These fractions are exact in binary, so the values read back can be compared without a
  // tolerance.
  glClearColor(0.25f, 0.5f, 0.75f, 1.f);
  struct Case {
    const char* name;
    float renderScale, material, debris;
  };
  const Case cases[] = {{"scaled route", 3.f, 0.f, 0.f}, {"debris route", 1.f, 1.f, 0.6f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Instance instance(48, 48);
    instance.set("Render_Scale", c.renderScale);
    instance.set("Material", c.material);
    instance.set("Debris", c.debris);
    // Two frames, so the check covers the one that first makes the targets and one that follows
    // it.
    for (int frame = 0; frame < 2; ++frame) ASSERT_EQ(instance.frame(&picture.record), ff::kSuccess);
    GLfloat clear[4] = {0.f, 0.f, 0.f, 0.f};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0], 0.25f);
    EXPECT_EQ(clear[1], 0.5f);
    EXPECT_EQ(clear[2], 0.75f);
    EXPECT_EQ(clear[3], 1.f);
  }
  // The clear colour belongs to the context and would carry over to later tests that use it. Zero
  // is GL's initial value.
  glClearColor(0.f, 0.f, 0.f, 0.f);
}

TEST(FramePipeline, CleanUpReturnsToTheStateBeforeInitialisation) {
  ZV_REQUIRE_GL();
  const unsigned char grey[4] = {90, 90, 90, 255};
  HostPicture picture(32, 32, grey);
  HostTarget host(64, 64);
  Instance instance(64, 64);
  instance.set("Render_Scale", 2.f);
  ASSERT_EQ(instance.frame(&picture.record), ff::kSuccess);
  ASSERT_NE(instance.fx->scaledOutputTarget(), nullptr);
  // Called directly so the effect object survives its clean-up and can be inspected and
  // initialised again. The Instance destructor later cleans up the second initialisation.
  instance.fx->deinitGL();
  EXPECT_EQ(instance.fx->scaledOutputTarget(), nullptr);
  EXPECT_EQ(instance.fx->fields().fieldHeight(), 0);
  EXPECT_FALSE(instance.fx->fields().maskWork().exists());
  EXPECT_FALSE(instance.fx->glReady());
  EXPECT_EQ(instance.fx->mainVariantsStarted(), 0);
  // And it comes back to life.
  ASSERT_TRUE(instance.fx->initGL({0, 0, 64, 64}));
  EXPECT_EQ(instance.frame(&picture.record), ff::kSuccess);
}

}  // namespace
}  // namespace zv
