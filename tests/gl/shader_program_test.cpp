// Uniform setters by name and by kept location, and the check that names the
// active uniforms a pass never gave a value.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gl/program_cache.h"
#include "gl/quad.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"
#include "tests/support/gl_context.h"

namespace {

const char* kVertex = R"(#version 410 core
layout(location = 0) in vec2 vPosition;
void main() { gl_Position = vec4(vPosition, 0.0, 1.0); }
)";
const char* kFragment = R"(#version 410 core
uniform float gain;
uniform vec2 offset;
uniform sampler2D src;
uniform float unused;  // not active: the compiler drops it
out vec4 fragColor;
void main() { fragColor = texture(src, offset) * gain; }
)";

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(ShaderProgram, NamesActiveUniformsUntilEachIsSet) {
  ZV_REQUIRE_GL();
  gl::ShaderProgram p;
  std::string error;
  ASSERT_TRUE(p.build(kVertex, kFragment, &error)) << error;
  glUseProgram(p.id());
  EXPECT_EQ(sorted(p.uniformsNeverSet()), (std::vector<std::string>{"gain", "offset", "src"}));

  p.setFloat("gain", 0.5f);  // by name
  p.setFloat("unused", 1.f);  // not active: ignored, as GL ignores it
  EXPECT_EQ(sorted(p.uniformsNeverSet()), (std::vector<std::string>{"offset", "src"}));

  const GLint offset = p.location("offset");  // kept, as a pass keeps it
  const GLint src = p.location("src");
  ASSERT_GE(offset, 0);
  EXPECT_EQ(p.location("unused"), -1);
  p.set(offset, 0.25f, 0.75f);
  p.set(src, 3);
  p.set(-1, 1.f);
  EXPECT_TRUE(p.uniformsNeverSet().empty());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

  GLfloat got[2] = {0, 0};
  glGetUniformfv(p.id(), offset, got);
  EXPECT_EQ(got[0], 0.25f);
  EXPECT_EQ(got[1], 0.75f);
  GLint unit = 0;
  glGetUniformiv(p.id(), src, &unit);
  EXPECT_EQ(unit, 3);

  // A new link starts over.
  ASSERT_TRUE(p.build(kVertex, kFragment));
  EXPECT_EQ(p.uniformsNeverSet().size(), 3u);
  glUseProgram(0);
}

}  // namespace

// A build in steps: nothing is ready until a finishing call has seen the link,
// a failure names the stage that failed (as build() does), and a release in
// the middle keeps nothing.
TEST(ShaderProgram, StartedBuildIsReadyOnlyOnceSeenThrough) {
  ZV_REQUIRE_GL();
  const char* kBrokenFragment = "#version 410 core\nout vec4 fragColor;\nvoid main() { oops; }\n";
  const char* kUnlinkable = R"(#version 410 core
vec4 missing();
out vec4 fragColor;
void main() { fragColor = missing(); }
)";
  struct Case {
    const char* name;
    const char* fragment;
    bool waitForIt;     // finishBuild instead of asking buildFinished until it is over
    bool ready;
    const char* label;  // the error's start when it fails
  };
  const Case cases[] = {
      {"asked until done", kFragment, false, true, ""},
      {"waited for", kFragment, true, true, ""},
      {"fragment stage fails", kBrokenFragment, false, false, "Fragment Shader error:"},
      {"link fails", kUnlinkable, true, false, "Program link error:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gl::ShaderProgram p;
    std::string error;
    gl::ProgramCache::shared().clear();  // a kept program would be loaded, not compiled
    ASSERT_TRUE(p.startBuild(kVertex, c.fragment, &error)) << error;
    EXPECT_TRUE(p.building());
    EXPECT_FALSE(p.ready());
    EXPECT_EQ(p.id(), 0u);
    if (c.waitForIt) {
      EXPECT_EQ(p.finishBuild(&error), c.ready);
    } else {
      int asks = 0;
      while (!p.buildFinished(&error) && ++asks < 100000) {
      }
    }
    EXPECT_FALSE(p.building());
    EXPECT_EQ(p.ready(), c.ready);
    if (c.ready) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(sorted(p.uniformsNeverSet()), (std::vector<std::string>{"gain", "offset", "src"}));
    } else {
      EXPECT_EQ(error.rfind(c.label, 0), 0u) << error;
    }
  }

  gl::ShaderProgram dropped;
  gl::ProgramCache::shared().clear();
  ASSERT_TRUE(dropped.startBuild(kVertex, kFragment));
  dropped.release();
  EXPECT_FALSE(dropped.building());
  EXPECT_TRUE(dropped.buildFinished());
  EXPECT_FALSE(dropped.ready());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

namespace {

// The colour a program draws into one pixel: its `src` a 1 x 1 texture of
// (0.8, 0.4, 0.2, 1), read at `offset` and scaled by `gain` 0.5.
std::vector<unsigned char> drawOnePixel(const gl::ShaderProgram& p) {
  gl::RenderTarget target;
  if (!target.create(1, 1, GL_RGBA8)) return {};
  const unsigned char texel[4] = {204, 102, 51, 255};
  gl::GlTexture src(gl::genTexture());
  glBindTexture(GL_TEXTURE_2D, src.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glBindTexture(GL_TEXTURE_2D, 0);
  gl::Quad quad;
  if (!quad.init()) return {};
  std::vector<unsigned char> px(4, 0);
  {
    gl::ScopedDrawTarget draw(target);
    gl::ScopedProgramBinding use(p.id());
    gl::ScopedTextureBinding unit(0, src.get());
    p.setFloat("gain", 0.5f);
    p.setVec2("offset", 0.5f, 0.5f);
    p.setInt("src", 0);
    quad.draw();
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  }
  return px;
}

// Texts built before are loaded from the process's cache; what the driver
// turns down is compiled again, and what fails is never kept.
TEST(ShaderProgram, ProgramsBuiltAgainComeFromTheProcessCache) {
  ZV_REQUIRE_GL();
  if (!gl::driverKeepsProgramBinaries()) GTEST_SKIP() << "the driver keeps no program binaries";
  gl::ProgramCache& cache = gl::ProgramCache::shared();
  cache.clear();
  const std::string key = gl::programKey(kVertex, kFragment);

  gl::ShaderProgram compiled;
  ASSERT_TRUE(compiled.build(kVertex, kFragment));
  EXPECT_FALSE(compiled.loadedFromCache());
  EXPECT_EQ(cache.size(), 1u);
  const std::vector<unsigned char> expected = drawOnePixel(compiled);
  ASSERT_EQ(expected, (std::vector<unsigned char>{102, 51, 26, 128}));

  // A kept program is only noted when its build starts, and loaded when the
  // build is finished or asked about.
  for (const bool ask : {false, true}) {
    SCOPED_TRACE(ask ? "asked" : "waited for");
    gl::ShaderProgram loaded;
    ASSERT_TRUE(loaded.startBuild(kVertex, kFragment));
    EXPECT_TRUE(loaded.building());
    EXPECT_TRUE(loaded.loadingFromCache());
    EXPECT_FALSE(loaded.ready());
    EXPECT_TRUE(ask ? loaded.buildFinished() : loaded.finishBuild());
    EXPECT_TRUE(loaded.ready());
    EXPECT_TRUE(loaded.loadedFromCache());
    EXPECT_FALSE(loaded.building());
    EXPECT_EQ(sorted(loaded.uniformsNeverSet()),
              (std::vector<std::string>{"gain", "offset", "src"}));
    EXPECT_EQ(drawOnePixel(loaded), expected);
  }

  // Dropped from the cache between the start and the finish: compiled after all, and kept again.
  {
    gl::ShaderProgram late;
    ASSERT_TRUE(late.startBuild(kVertex, kFragment));
    ASSERT_TRUE(late.loadingFromCache());
    cache.clear();
    EXPECT_TRUE(late.finishBuild());
    EXPECT_FALSE(late.loadedFromCache());
    EXPECT_EQ(drawOnePixel(late), expected);
    EXPECT_EQ(cache.size(), 1u);
  }

  // Another text is not served this one's binary.
  const std::string otherFragment = std::string(kFragment) + "// another text\n";
  gl::ShaderProgram other;
  ASSERT_TRUE(other.build(kVertex, otherFragment.c_str()));
  EXPECT_FALSE(other.loadedFromCache());
  EXPECT_EQ(cache.size(), 2u);

  // A text that does not compile fails every time and is never kept.
  const char* kBroken = "#version 410 core\nout vec4 fragColor;\nvoid main() { oops; }\n";
  for (int attempt = 0; attempt < 2; ++attempt) {
    gl::ShaderProgram broken;
    std::string error;
    EXPECT_FALSE(broken.build(kVertex, kBroken, &error));
    EXPECT_EQ(error.rfind("Fragment Shader error:", 0), 0u) << error;
  }
  EXPECT_EQ(cache.size(), 2u);

  // Binaries the driver turns down: damaged bytes, and a format it does not
  // list. Each is dropped, the program compiled from its texts and kept anew.
  struct Spoiled {
    const char* name;
    void (*spoil)(gl::ProgramBinary&);
  };
  const Spoiled spoiled[] = {
      {"damaged bytes", [](gl::ProgramBinary& b) { b.bytes.resize(b.bytes.size() / 3); }},
      {"unlisted format", [](gl::ProgramBinary& b) { b.format = 0x7fff; }},
  };
  for (const Spoiled& s : spoiled) {
    SCOPED_TRACE(s.name);
    std::optional<gl::ProgramBinary> binary = cache.find(key);
    ASSERT_TRUE(binary);
    s.spoil(*binary);
    cache.store(key, *binary);
    gl::ShaderProgram rebuilt;
    ASSERT_TRUE(rebuilt.build(kVertex, kFragment));
    EXPECT_FALSE(rebuilt.loadedFromCache());
    EXPECT_EQ(drawOnePixel(rebuilt), expected);
    gl::ShaderProgram again;
    ASSERT_TRUE(again.build(kVertex, kFragment));
    EXPECT_TRUE(again.loadedFromCache());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  }
  cache.clear();
}

}  // namespace
