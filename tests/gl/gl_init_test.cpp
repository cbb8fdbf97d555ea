// GL initialisation: a main program that does not compile fails the instance,
// reports through the host's log, and leaves nothing behind; what can wait
// for the first frame does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ffglkit/dispatch.h"
#include "framework/fxbase.h"
#include "gl/program_cache.h"
#include "gl/render_target.h"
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

// An effect of the kit alone: no variants, its main program drawn over the target.
struct PlainEffect : ffkit::Plugin {
  PlainEffect() { setFragmentCode("void main() { fragColor = vec4(0.2, 0.4, 0.6, 1.0); }\n"); }
  FFResult render(const FFProcessOpenGLRecord&) override {
    quad().draw();
    return ff::kSuccess;
  }
};

// The kit waits for its main program only when this process has never built
// it, so that its compile errors still fail the instance; a program built
// before is loaded by the first frame that draws with it. The framework's
// analysis programs are started and waited for by the first frame. Either
// way the frames are the same.
TEST(GlInit, LeavesToTheFirstFrameWhatAnEarlierInstanceAlreadyBuilt) {
  ZV_REQUIRE_GL();
  gl::ProgramCache::shared().clear();
  const bool kept = gl::driverKeepsProgramBinaries();
  gl::RenderTarget host;
  ASSERT_TRUE(host.create(8, 8, GL_RGBA8));
  glBindFramebuffer(GL_FRAMEBUFFER, host.framebuffer());
  glViewport(0, 0, 8, 8);
  auto centrePixel = [] {
    std::vector<unsigned char> px(4, 0);
    glReadPixels(4, 4, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    return px;
  };
  const unsigned char grey[4] = {90, 90, 90, 255};
  gl::GlTexture picture(gl::genTexture());
  glBindTexture(GL_TEXTURE_2D, picture.get());
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey);
  glBindTexture(GL_TEXTURE_2D, 0);
  FFTextureRecord input{1, 1, 1, 1, picture.get()};
  FFTextureRecord* inputs[1] = {&input};

  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "built before in this process" : "first in this process");
    const bool loads = earlier && kept;
    {
      PlainEffect fx;
      ASSERT_TRUE(fx.initGL({0, 0, 8, 8}));
      EXPECT_EQ(fx.mainProgram().ready(), !loads);
      EXPECT_EQ(fx.mainProgram().loadingFromCache(), loads);
      FFProcessOpenGLRecord frame{0, nullptr, 0};
      ASSERT_EQ(fx.processOpenGL(&frame), ff::kSuccess);
      EXPECT_TRUE(fx.mainProgram().ready());
      EXPECT_EQ(fx.mainProgram().loadedFromCache(), loads);
      EXPECT_EQ(centrePixel(), (std::vector<unsigned char>{51, 102, 153, 255}));
      fx.deinitGL();
    }
    {
      TestEffect fx("void main() { fragColor = texture(inputTexture, i_uv); }\n");
      ASSERT_TRUE(fx.initGL({0, 0, 8, 8}));
      EXPECT_FALSE(fx.fields().programsReady());
      FFProcessOpenGLRecord frame{1, inputs, 0};
      ASSERT_EQ(fx.processOpenGL(&frame), ff::kSuccess);
      EXPECT_TRUE(fx.fields().programsReady());
      EXPECT_EQ(centrePixel(), (std::vector<unsigned char>{90, 90, 90, 255}));
      if (loads && fx.lastFrame().mainVariant >= 0) {
        EXPECT_TRUE(fx.mainProgram().building()) << "no frame drew with the general program";
      }
      fx.deinitGL();
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  gl::ProgramCache::shared().clear();
}

}  // namespace
}  // namespace zv
