// GL initialisation: a main program that does not compile fails the instance,
// reports through the host's log, and leaves nothing behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ffglkit/dispatch.h"
#include "framework/fxbase.h"
#include "tests/support/gl_context.h"

namespace zv {
namespace {

std::vector<std::string> gLog;
void collectLog(char* message) { gLog.emplace_back(message); }

struct TestEffect : FXBase {
  explicit TestEffect(const std::string& code) { SetupEffect(code, 1, 0); }
};

TEST(GlInit, BrokenEffectCodeFailsAndReleasesEverything) {
  ZV_REQUIRE_GL();
  struct Case {
    const char* label;
    const char* code;
  };
  const Case cases[] = {
      {"no main at all", "vec4 helper() { return vec4(1.0); }\n"},
      {"main declared with other spacing keeps a second main",
       "void main( ) { fragColor = vec4(1.0); }\n"},
      {"syntax error", "void main() { fragColor = vec4(1.0) }\n"},
  };
  ffkit::setLogCallback(&collectLog);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    gLog.clear();
    TestEffect fx(c.code);
    GLuint probe = 0;
    glGenTextures(1, &probe);  // names above this one would be leaks
    glDeleteTextures(1, &probe);
    EXPECT_FALSE(fx.initGL({0, 0, 64, 64}));
    EXPECT_FALSE(fx.glReady());
    EXPECT_FALSE(fx.mainProgram().ready());
    EXPECT_FALSE(fx.quad().ready());
    ASSERT_FALSE(gLog.empty());
    EXPECT_EQ(gLog.front().rfind("Fragment Shader error:", 0), 0u) << gLog.front();
    for (GLuint n = probe; n < probe + 64; ++n) {
      EXPECT_FALSE(glIsProgram(n)) << n;
      EXPECT_FALSE(glIsVertexArray(n)) << n;
      EXPECT_FALSE(glIsBuffer(n)) << n;
    }
  }
  ffkit::setLogCallback(nullptr);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(GlInit, WorkingEffectInitialisesWithoutLogging) {
  ZV_REQUIRE_GL();
  ffkit::setLogCallback(&collectLog);
  gLog.clear();
  TestEffect fx("void main() { fragColor = texture(inputTexture, i_uv); }\n");
  EXPECT_TRUE(fx.initGL({0, 0, 64, 64}));
  EXPECT_TRUE(gLog.empty());
  fx.deinitGL();
  ffkit::setLogCallback(nullptr);
}

}  // namespace
}  // namespace zv
