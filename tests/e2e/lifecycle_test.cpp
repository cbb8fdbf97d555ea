// Instances come and go as a host's effect slots do; each must take all of its
// GL objects with it.
#include <string>

#include "e2e_host.h"

namespace {

using namespace ffhost;

TEST(Lifecycle, TwentyInstantiateDeinstantiateCyclesLeaveNoGlObjects) {
  E2E_REQUIRE_PLUGIN();
  // The host's own objects exist before the baseline is taken.
  const Image picture = makeTestPicture(96, 64, TestPattern::Smooth);
  const InputTexture input = InputTexture::fromImage(picture, 100, 70);
  const Framebuffer output = Framebuffer::create(96, 64);
  const Framebuffer otherOutput = Framebuffer::create(80, 80);
  const GlObjectCounts baseline = countGlObjects();

  for (int cycle = 0; cycle < 20; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const bool odd = cycle % 2 != 0;
    const Framebuffer& target = odd ? otherOutput : output;
    const ffgl::Viewport vp = e2e::viewport(static_cast<uint32_t>(target.width()),
                                           static_cast<uint32_t>(target.height()));
    auto instance = e2e::plugin()->instantiate(vp);
    ASSERT_NE(instance, nullptr);
    // One frame on the direct route, then one on the scaled route (pooled
    // target and the lazily built blit program).
    const uint32_t scale = static_cast<uint32_t>(e2e::plugin()->findParameter("Render_Scale"));
    for (float renderScale : {1.0f, 3.0f}) {
      ASSERT_EQ(instance->setParameter(scale, renderScale), ffgl::kSuccess);
      ASSERT_EQ(instance->setTime(cycle * 0.1), ffgl::kSuccess);
      ASSERT_EQ(instance->process(&input, target), ffgl::kSuccess);
    }
    if (cycle == 0) {
      // The count must see what an instance holds, or the check below proves nothing.
      const GlObjectCounts alive = countGlObjects();
      EXPECT_GT(alive.programs, baseline.programs) << alive.toString();
      EXPECT_GT(alive.framebuffers, baseline.framebuffers) << alive.toString();
      EXPECT_GT(alive.textures, baseline.textures) << alive.toString();
    }
    ASSERT_EQ(instance->deinstantiate(), ffgl::kSuccess);
    ASSERT_TRUE(e2e::contextClean());
    const GlObjectCounts after = countGlObjects();
    ASSERT_EQ(after, baseline) << "left behind: " << after.toString() << "\nbaseline:    "
                               << baseline.toString();
  }
}

}  // namespace
