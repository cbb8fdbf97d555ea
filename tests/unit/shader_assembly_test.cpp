#include "framework/shader_assembly.h"

#include <gtest/gtest.h>

#include <string>

#include "zv_glsl.h"

namespace {

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

struct TextCase {
  const char* what;
  std::string (*edit)(const std::string&);
  std::string input;
  std::string expected;
};

class TextEdits : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextEdits, ProduceExpectedText) {
  const TextCase& c = GetParam();
  EXPECT_EQ(c.edit(c.input), c.expected) << c.what;
}

const auto rewrite = &zv::safeMathRewrite;
const auto edit = &zv::editEffectCode;

INSTANTIATE_TEST_SUITE_P(
    ShaderAssembly, TextEdits,
    ::testing::Values(
        // safe-math rewrite
        TextCase{"call at the start of the text", rewrite, "sqrt(x)", "fxSqrt(x)"},
        TextCase{"every name", rewrite,
                 "smoothstep(a,b,x)+normalize(v)+sqrt(x)+pow(x,y)+atan(y,x)+log2(x)+log(x)",
                 "fxSmoothstep(a,b,x)+fxNormalize(v)+fxSqrt(x)+fxPow(x,y)+fxAtan(y,x)+fxLog2(x)+"
                 "fxLog(x)"},
        TextCase{"nested calls", rewrite, "pow(pow(a, b), sqrt(c))",
                 "fxPow(fxPow(a, b), fxSqrt(c))"},
        TextCase{"member access is not a call of the built-in", rewrite, "v.sqrt(x) + s.pow(1)",
                 "v.sqrt(x) + s.pow(1)"},
        TextCase{"longer identifiers ending in a name", rewrite,
                 "mypow(x) + my_pow(x) + x2pow(x) + Pow(x) + powx(y)",
                 "mypow(x) + my_pow(x) + x2pow(x) + Pow(x) + powx(y)"},
        TextCase{"blanks and tabs before the parenthesis stay", rewrite, "y = pow \t (a, b);",
                 "y = fxPow \t (a, b);"},
        TextCase{"a line break before the parenthesis blocks the rewrite", rewrite,
                 "y = pow\n(a, b) + sqrt \r\n(c) + log \t\n(d);",
                 "y = pow\n(a, b) + sqrt \r\n(c) + log \t\n(d);"},
        TextCase{"name without a call, also at the end of the text", rewrite,
                 "float pow2 = 1.0; // pow", "float pow2 = 1.0; // pow"},
        TextCase{"log2 is not touched again by log", rewrite, "log2(log(x)) + log2 (y)",
                 "fxLog2(fxLog(x)) + fxLog2 (y)"},
        TextCase{"inversesqrt and atanh stay", rewrite, "inversesqrt(x) + atanh(y) + atan (y)",
                 "inversesqrt(x) + atanh(y) + fxAtan (y)"},
        TextCase{"fx names are not rewritten again", rewrite, "fxPow(a, b) + fxSmoothstep(a, b, c)",
                 "fxPow(a, b) + fxSmoothstep(a, b, c)"},
        TextCase{"operators, line starts and non-ASCII bytes are boundaries", rewrite,
                 "a*pow(b,c)\nsqrt(d)\xC3\xA9log(e)", "a*fxPow(b,c)\nfxSqrt(d)\xC3\xA9" "fxLog(e)"},
        TextCase{"comments are plain text", rewrite, "// smoothstep(0.0, 1.0, x)",
                 "// fxSmoothstep(0.0, 1.0, x)"},
        // effect-code edits
        TextCase{"main is renamed", edit, "void main() {}", "void fxMainZarvo() {}"},
        TextCase{"only the first exact main changes", edit, "void main() {}\nvoid main() {}",
                 "void fxMainZarvo() {}\nvoid main() {}"},
        TextCase{"other spellings of main stay", edit, "void main( ) {} void  main() {} void main(void) {}",
                 "void main( ) {} void  main() {} void main(void) {}"},
        TextCase{"text without main only loses i_uv", edit, "vec2 p = i_uv;", "vec2 p = fxUV;"},
        TextCase{"i_uv inside longer names and comments", edit,
                 "float my_i_uvx = i_uv.x; // i_uv\n", "float my_fxUVx = fxUV.x; // fxUV\n"},
        TextCase{"adjacent and overlapping candidates", edit, "i_uvi_uv i_ui_uv",
                 "fxUVfxUV i_ufxUV"},
        TextCase{"the edit does not rewrite built-ins", edit, "void main() { x = pow(i_uv.x, 2.0); }",
                 "void fxMainZarvo() { x = pow(fxUV.x, 2.0); }"}));

std::string prelude(const char* generic, const char* reveal) {
  return std::string("#define FX_GENERIC_INERTIA ") + generic +
         "\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL " + reveal +
         "\n#define FX_BRAND 0\n"
         "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n"
         "uniform sampler2D inertiaField;\nuniform float fxInertiaPre;\n";
}

TEST(ShaderAssembly, PreludeSwitches) {
  struct Case {
    const char* what;
    std::string code;
    bool frameworkMotion;
    std::string expected;
  };
  const Case cases[] = {
      {"Veldra", zv::glsl::effects_veldra_glsl, true, prelude("0", "1")},
      {"inertia only in a comment", "// no inertia here\nvoid main() {}", true, prelude("0", "1")},
      {"bodyVel", "vec2 v = bodyVel(uv);", false, prelude("0", "0")},
      {"neither word", "void main() { fragColor = vec4(1.0); }", true, prelude("1", "1")},
      {"the search is case-sensitive", "float k = Inertia; vec2 b = BodyVel;", false,
       prelude("1", "0")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zv::effectPrelude(c.code, c.frameworkMotion), c.expected) << c.what;
    const zv::AssembledShader s = zv::assembleEffectShader(c.code, c.frameworkMotion);
    EXPECT_EQ(s.prelude, c.expected) << c.what;
    EXPECT_EQ(s.genericInertia, c.expected.find("INERTIA 1") != std::string::npos) << c.what;
  }
}

// The pieces of the framework text, in order, and which of them were edited.
TEST(ShaderAssembly, FrameworkTextOrder) {
  const std::string code = "void main() { fragColor = vec4(pow(i_uv.x, 2.0)); }\n";
  const std::string text = zv::assembleFrameworkText(code, true);
  const std::string wrappers = zv::glsl::shading_safe_math_glsl;
  const std::string library = zv::glsl::shading_common_glsl;
  const std::string frameworkMain = zv::glsl::shading_framework_main_glsl;

  const std::string pre = prelude("1", "1");
  ASSERT_EQ(text.compare(0, pre.size(), pre), 0);
  // The wrappers follow verbatim: their own built-in calls are not rewritten.
  ASSERT_EQ(text.compare(pre.size(), wrappers.size(), wrappers), 0);
  ASSERT_NE(wrappers.find("pow(max(x, 1e-30), y)"), std::string::npos);

  // Then the rewritten library, the edited and rewritten effect, the rewritten
  // framework main, back to back.
  const std::string lib = zv::safeMathRewrite(library);
  const std::string effect = "void fxMainZarvo() { fragColor = vec4(fxPow(fxUV.x, 2.0)); }\n";
  const std::string tail = zv::safeMathRewrite(frameworkMain);
  ASSERT_NE(lib, library);
  ASSERT_NE(tail, frameworkMain);
  EXPECT_EQ(text, pre + wrappers + lib + effect + tail);

  // Library and framework main keep i_uv as the kit declares it.
  EXPECT_NE(lib.find("fxSmoothstep(Luma_Key"), std::string::npos);
  EXPECT_NE(tail.find("void main()"), std::string::npos);
  EXPECT_NE(tail.find("vec2 uv0 = i_uv / maxUV;"), std::string::npos);
  EXPECT_NE(tail.find("fxSmoothstep(0.02, 0.5, texture(revealField, i_uv).r)"), std::string::npos);
}

TEST(ShaderAssembly, VeldraTextCallsOnlySafeMath) {
  const std::string code = zv::glsl::effects_veldra_glsl;
  ASSERT_NE(code.find("the figure extruded into a solid slab: stacked copies receding in depth, "
                      "swaying with the body's inertia"),
            std::string::npos);
  const std::string text = zv::assembleFrameworkText(code, true);
  const std::string afterWrappers =
      text.substr(zv::effectPrelude(code, true).size() +
                  std::string(zv::glsl::shading_safe_math_glsl).size());
  // A second pass finds nothing left to rewrite: every built-in call is wrapped.
  EXPECT_EQ(zv::safeMathRewrite(afterWrappers), afterWrappers);
  EXPECT_EQ(countOf(text, "void fxMainZarvo()"), 1u);
  EXPECT_EQ(countOf(text, "void main()"), 1u);
  const size_t effectStart = text.find("KOVA helpers");
  const size_t effectEnd = text.find("ZarvoFX framework main");
  ASSERT_LT(effectStart, effectEnd);
  EXPECT_EQ(text.substr(effectStart, effectEnd - effectStart).find("i_uv"), std::string::npos);
}

}  // namespace
