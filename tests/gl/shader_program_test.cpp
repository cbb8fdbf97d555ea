// Uniform setters by name and by kept location, and the check that names the
// active uniforms a pass never gave a value.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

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
  ASSERT_TRUE(dropped.startBuild(kVertex, kFragment));
  dropped.release();
  EXPECT_FALSE(dropped.building());
  EXPECT_TRUE(dropped.buildFinished());
  EXPECT_FALSE(dropped.ready());
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
