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
