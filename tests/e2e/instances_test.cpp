// Many effect slots at once, as in a busy VJ set: instances at mixed sizes
// sharing pooled targets on one context, destroyed in any order, and instances
// on two host contexts used in turn. Each instance must draw exactly what it
// draws alone, leave the context as given and take its GL objects with it.
#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "e2e_host.h"

namespace {

using namespace ffhost;

constexpr float kRenderScale50 = 3.0f;
// A player's input texture, output texture and output frame buffer.
constexpr int kHostObjectsPerPlayer = 3;

struct Slot {
  int w, h;
  float renderScale;  // the Render_Scale option
  TestPattern pattern;
};

ffgl::Viewport whole(int w, int h) {
  return e2e::viewport(static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

// One instance with its own picture and output.
struct Player {
  std::unique_ptr<Instance> instance;
  InputTexture input;
  Framebuffer output;
  Slot slot;

  explicit Player(const Slot& s) : slot(s) {
    instance = e2e::plugin()->instantiate(whole(s.w, s.h));
    input = InputTexture::fromImage(makeTestPicture(s.w, s.h, s.pattern));
    output = Framebuffer::create(s.w, s.h);
    if (instance) e2e::setParameter(*instance, "Render_Scale", s.renderScale);
  }
  ::testing::AssertionResult frame(int f) {
    if (!instance) return ::testing::AssertionFailure() << "no instance";
    if (instance->setTime(f / 60.0) != ffgl::kSuccess)
      return ::testing::AssertionFailure() << "FF_SET_TIME failed";
    if (instance->process(&input, output) != ffgl::kSuccess)
      return ::testing::AssertionFailure() << "FF_PROCESS_OPENGL failed, frame " << f;
    return e2e::contextClean();
  }
};

// The pictures an instance of this slot draws alone, frame by frame, and the
// GL objects it holds after them.
struct Reference {
  std::vector<Image> frames;
  int objects = 0;
};

Reference renderAlone(const Slot& s, int frames) {
  Reference ref;
  const int before = countGlObjects().total();
  {
    Player p(s);
    for (int f = 0; f < frames; ++f) {
      EXPECT_TRUE(p.frame(f));
      ref.frames.push_back(p.output.read());
    }
    // Without the player's own input and output: what the plug-in holds.
    ref.objects = countGlObjects().total() - before - kHostObjectsPerPlayer;
  }
  return ref;
}

// The process's first instance compiles the general main program and keeps
// it; later ones load it only when a frame draws with it, so they hold one
// program fewer. A first instance, gone before anything is counted, puts every
// counted one in the later state.
void startTheProcess(const Slot& s) {
  Player first(s);
  EXPECT_TRUE(first.frame(0));
}

// Eight instances on one context at mixed sizes; those at 50 % share a pooled
// output target per render size. Destroyed in a random order, the survivors
// keep drawing exactly their own pictures, and nothing is left at the end.
TEST(Instances, EightAtMixedSizesShareTargetsAndDieInAnyOrder) {
  E2E_REQUIRE_PLUGIN();
  const Slot slots[] = {
      {64, 48, kRenderScale50, TestPattern::Smooth},   {64, 48, kRenderScale50, TestPattern::Detailed},
      {96, 54, kRenderScale50, TestPattern::Detailed}, {96, 54, kRenderScale50, TestPattern::Smooth},
      {64, 48, kRenderScale50, TestPattern::Smooth},   {32, 32, 1.0f, TestPattern::Detailed},
      {120, 68, 1.0f, TestPattern::Smooth},            {96, 54, 1.0f, TestPattern::Detailed},
  };
  constexpr int kN = 8, kWarm = 4, kFrames = kWarm + kN;
  startTheProcess(slots[0]);
  const GlObjectCounts baseline = countGlObjects();

  std::vector<Reference> refs;
  for (const Slot& s : slots) refs.push_back(renderAlone(s, kFrames));
  ASSERT_EQ(countGlObjects(), baseline);

  std::vector<std::unique_ptr<Player>> players;
  for (const Slot& s : slots) {
    players.push_back(std::make_unique<Player>(s));
    ASSERT_NE(players.back()->instance, nullptr);
  }
  for (int f = 0; f < kWarm; ++f)
    for (int i = 0; i < kN; ++i) {
      SCOPED_TRACE("instance " + std::to_string(i) + ", frame " + std::to_string(f));
      ASSERT_TRUE(players[i]->frame(f));
      ASSERT_TRUE(e2e::imagesMatch(players[i]->output.read(), refs[i].frames[f], 0));
    }

  // Pool sharing: three at 64 x 48 and two at 96 x 54 render at 50 %, so two
  // pooled targets serve five instances; each alone had one of its own (a
  // texture and a frame buffer each). None of them chose "Person (built-in)",
  // so none holds any of the person network.
  int alone = 0;
  for (const Reference& r : refs) alone += r.objects;
  const int shared = (5 - 2) * 2;
  const int held = countGlObjects().total() - baseline.total() - kN * kHostObjectsPerPlayer;
  EXPECT_EQ(held, alone - shared) << "instances hold " << held << " GL objects, alone " << alone;

  std::vector<int> order(kN);
  for (int i = 0; i < kN; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(2024));
  std::vector<bool> alive(kN, true);
  int frame = kWarm;
  for (int victim : order) {
    SCOPED_TRACE("after destroying instance " + std::to_string(victim));
    ASSERT_EQ(players[victim]->instance->deinstantiate(), ffgl::kSuccess);
    ASSERT_TRUE(e2e::contextClean());
    alive[victim] = false;
    for (int i = 0; i < kN; ++i) {
      if (!alive[i]) continue;
      ASSERT_TRUE(players[i]->frame(frame));
      ASSERT_TRUE(e2e::imagesMatch(players[i]->output.read(), refs[i].frames[frame], 0))
          << "instance " << i << ", frame " << frame;
    }
    ++frame;
  }
  players.clear();
  EXPECT_EQ(countGlObjects(), baseline);
}

#ifndef _WIN32
// Instances on two host contexts, made current in turn: pooled targets are
// kept per context, so instances at the same render size on different
// contexts never share one, and each context gets all of its objects back.
TEST(Instances, TwoContextsInTurnKeepTheirOwnTargets) {
  E2E_REQUIRE_PLUGIN();
  const Slot slot{64, 48, kRenderScale50, TestPattern::Detailed};
  constexpr int kFrames = 6;
  startTheProcess(slot);
  const GlObjectCounts baselineA = countGlObjects();
  const Reference ref = renderAlone(slot, kFrames);

  std::string reason;
  std::unique_ptr<GlContext> second = GlContext::create(&reason);  // now current
  ASSERT_NE(second, nullptr) << reason;
  {
    const GlObjectCounts emptyB = countGlObjects();
    auto onB = std::make_unique<Player>(slot);
    ASSERT_NE(onB->instance, nullptr);
    e2e::makeHostContextCurrent();
    auto onA = std::make_unique<Player>(slot);
    ASSERT_NE(onA->instance, nullptr);

    for (int f = 0; f < kFrames; ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      ASSERT_TRUE(second->makeCurrent());
      ASSERT_TRUE(onB->frame(f));
      ASSERT_TRUE(e2e::imagesMatch(onB->output.read(), ref.frames[f], 0)) << "context B";
      e2e::makeHostContextCurrent();
      ASSERT_TRUE(onA->frame(f));
      ASSERT_TRUE(e2e::imagesMatch(onA->output.read(), ref.frames[f], 0)) << "context A";
    }
    // Each context holds exactly what one instance alone holds.
    ASSERT_TRUE(second->makeCurrent());
    EXPECT_EQ(countGlObjects().total() - emptyB.total() - kHostObjectsPerPlayer, ref.objects);
    EXPECT_EQ(onB->instance->deinstantiate(), ffgl::kSuccess);
    EXPECT_TRUE(e2e::contextClean());
    EXPECT_EQ(countGlObjects().total(), emptyB.total() + kHostObjectsPerPlayer);
    onB.reset();
    EXPECT_EQ(countGlObjects(), emptyB);

    // A's instance carries on alone after B's is gone.
    e2e::makeHostContextCurrent();
    ASSERT_TRUE(onA->frame(kFrames - 1));
    EXPECT_EQ(onA->instance->deinstantiate(), ffgl::kSuccess);
    EXPECT_TRUE(e2e::contextClean());
  }
  second.reset();
  e2e::makeHostContextCurrent();
  EXPECT_EQ(countGlObjects(), baselineA);
}
#endif

}  // namespace
