/*
 * Checks how shader text is put together from effect code, and how parameter values pick a variant
 * of the main program. The text tests build up from single edits to whole programs: first the two
 * string edits alone, then the prelude of switches, then the full order of prelude, wrappers,
 * library, effect and framework main. Expected texts are compared byte for byte, so a changed
 * blank or line break in the assembly fails here too. The last two tests cover the variant: its
 * choice from values, and the defines it puts in front of the text.
 */
#include "framework/shader_assembly.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "zv_glsl.h"

namespace {

// Steps on by one character after each hit, so overlapping matches count too: "aa" occurs twice in
// "aaa".
size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// The function under test is part of the row, so one table can serve both the safe-math rewrite
// and the effect-code edit.
struct TextCase {
  const char* what;
  std::string (*edit)(const std::string&);
  std::string input;
  std::string expected;
};

// Adds no state of its own; it only gives the value-parameterized test a suite name and its row
// type.
class TextEdits : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextEdits, ProduceExpectedText) {
  const TextCase& c = GetParam();
  EXPECT_EQ(c.edit(c.input), c.expected) << c.what;
}

const auto rewrite = &zv::safeMathRewrite;
const auto edit = &zv::editEffectCode;

// Each row becomes a test of its own, so one failing edit does not hide the others. In the
// non-ASCII row the expected literal is split before "fxLog" because a hex escape takes in every
// hex digit that follows, and the f would be read as part of \xA9.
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

// Spells out the expected prelude independently of the code under test. The two arguments are the
// only parts that vary; a switch or declaration added to the real prelude must be added here as
// well, in the same place.
std::string prelude(const char* generic, const char* reveal) {
  return std::string("#define FX_GENERIC_INERTIA ") + generic +
         "\n#define FX_MAKE_3D 0\n#define FX_MOTION_REVEAL " + reveal +
         "\n#define FX_BRAND 0\n"
         "vec2 fxUV;\nvec2 fxUV0;\nuniform sampler2D revealField;\n"
         "uniform sampler2D inertiaField;\nuniform float fxInertiaPre;\n";
}

// FX_GENERIC_INERTIA is 0 as soon as the code contains "inertia" or "bodyVel", even inside a
// comment, and 1 otherwise. FX_MOTION_REVEAL simply follows the frameworkMotion flag. Rewording a
// comment in an effect can therefore change the program that is built.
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
    // "INERTIA 1" can match only the FX_GENERIC_INERTIA line of the expected prelude, so the flag
    // is held to the same answer as the text.
    EXPECT_EQ(s.genericInertia, c.expected.find("INERTIA 1") != std::string::npos) << c.what;
  }
}

// The pieces of the framework text, in order, and which of them were edited.
TEST(ShaderAssembly, FrameworkTextOrder) {
  // Contains main, i_uv and a built-in call, so every effect edit leaves a trace, and neither
  // inertia word, so the prelude has both switches at 1.
  const std::string code = "void main() { fragColor = vec4(pow(i_uv.x, 2.0)); }\n";
  const std::string text = zv::assembleFrameworkText(code, true);
  const std::string wrappers = zv::glsl::shading_safe_math_glsl;
  const std::string library = zv::glsl::shading_common_glsl;
  const std::string frameworkMain = zv::glsl::shading_framework_main_glsl;

  const std::string pre = prelude("1", "1");
  ASSERT_EQ(text.compare(0, pre.size(), pre), 0);
  // The wrappers follow verbatim: their own built-in calls are not rewritten.
  ASSERT_EQ(text.compare(pre.size(), wrappers.size(), wrappers), 0);
  // Shows that the verbatim check above has something to catch: a rewrite would have turned this
  // raw call into fxPow.
  ASSERT_NE(wrappers.find("pow(max(x, 1e-30), y)"), std::string::npos);

  // Then the rewritten library, the edited and rewritten effect, the rewritten
  // framework main, back to back.
  const std::string lib = zv::safeMathRewrite(library);
  // Written out by hand, not computed, so it pins both steps on the effect: main and i_uv are
  // renamed, and pow becomes fxPow.
  const std::string effect = "void fxMainZarvo() { fragColor = vec4(fxPow(fxUV.x, 2.0)); }\n";
  const std::string tail = zv::safeMathRewrite(frameworkMain);
  // If the rewrite left these two texts unchanged, the comparison below could not tell rewritten
  // pieces from raw ones.
  ASSERT_NE(lib, library);
  ASSERT_NE(tail, frameworkMain);
  EXPECT_EQ(text, pre + wrappers + lib + effect + tail);

  // Library and framework main keep i_uv as the kit declares it.
  EXPECT_NE(lib.find("fxSmoothstep(Luma_Key"), std::string::npos);
  // The framework's own main must keep its name, since it is the entry point that remains once the
  // effect's main is renamed.
  EXPECT_NE(tail.find("void main()"), std::string::npos);
  EXPECT_NE(tail.find("vec2 uv0 = i_uv / maxUV;"), std::string::npos);
  EXPECT_NE(tail.find("fxSmoothstep(0.02, 0.5, texture(revealField, i_uv).r)"), std::string::npos);
}

TEST(ShaderAssembly, VeldraTextCallsOnlySafeMath) {
  const std::string code = zv::glsl::effects_veldra_glsl;
  // This sentence holds the word "inertia", which is enough by itself to switch FX_GENERIC_INERTIA
  // off for Veldra.
  ASSERT_NE(code.find("the figure extruded into a solid slab: stacked copies receding in depth, "
                      "swaying with the body's inertia"),
            std::string::npos);
  const std::string text = zv::assembleFrameworkText(code, true);
  // Skips the prelude and the wrappers, relying on their place at the front. The wrappers call the
  // real built-ins, so a second rewrite would change them.
  const std::string afterWrappers =
      text.substr(zv::effectPrelude(code, true).size() +
                  std::string(zv::glsl::shading_safe_math_glsl).size());
  // A second pass finds nothing left to rewrite: every built-in call is wrapped.
  EXPECT_EQ(zv::safeMathRewrite(afterWrappers), afterWrappers);
  // One entry point each: GLSL rejects a second definition of main with the same signature.
  EXPECT_EQ(countOf(text, "void fxMainZarvo()"), 1u);
  EXPECT_EQ(countOf(text, "void main()"), 1u);
  // Limits the i_uv search to the effect's part, because the framework main after it rightly keeps
  // that name. A missing start marker gives npos, which fails the order check before substr can
  // throw.
  const size_t effectStart = text.find("KOVA helpers");
  const size_t effectEnd = text.find("ZarvoFX framework main");
  ASSERT_LT(effectStart, effectEnd);
  EXPECT_EQ(text.substr(effectStart, effectEnd - effectStart).find("i_uv"), std::string::npos);
}

}  // namespace

// The variant must give what the per-pixel program gives for the same values:
// Scope below 0.5 wins, int(Mask_Source + 0.5) == 1 keys on luma, the reveal
// needs framework-owned motion, Motion_Mode > 0.5 and Motion > 0.001.
TEST(ShaderAssembly, MainVariantFollowsTheShadersTests) {
  // The expected braces hold maskMode, volume and reveal in that order, with maskMode 0 for alpha,
  // 1 for luma key and 2 for full frame.
  struct Case {
    const char* name;
    float scope, maskSource, volume, motionMode, motion;
    bool frameworkMotion;
    zv::MainVariant expected;
  };
  // The mask source is cut to an int after adding 0.5: 0.49 gives 0, 0.5 gives 1 and 1.5 gives 2,
  // so only the middle one keys on luma. NaN has no defined int conversion in C++, so its row pins
  // the result to alpha.
  const Case cases[] = {
      {"defaults", 1.f, 0.f, 0.f, 0.f, 1.f, true, {0, false, false}},
      {"luma key", 1.f, 1.f, 0.f, 0.f, 1.f, true, {1, false, false}},
      {"luma key from 0.5", 1.f, 0.5f, 0.f, 0.f, 1.f, true, {1, false, false}},
      {"1.5 is past the luma key", 1.f, 1.5f, 0.f, 0.f, 1.f, true, {0, false, false}},
      {"just below 0.5 is alpha", 1.f, 0.49f, 0.f, 0.f, 1.f, true, {0, false, false}},
      {"full frame wins over luma key", 0.49f, 1.f, 0.f, 0.f, 1.f, true, {2, false, false}},
      {"scope 0.5 is a person", 0.5f, 0.f, 0.f, 0.f, 1.f, true, {0, false, false}},
      {"relighting above 0.001", 1.f, 0.f, 0.0011f, 0.f, 1.f, true, {0, true, false}},
      {"relighting at 0.001 is off", 1.f, 0.f, 0.001f, 0.f, 1.f, true, {0, false, false}},
      {"motion reveal", 1.f, 0.f, 0.f, 1.f, 1.f, true, {0, false, true}},
      {"motion at 0.001 is off", 1.f, 0.f, 0.f, 1.f, 0.001f, true, {0, false, false}},
      {"motion mode at 0.5 is off", 1.f, 0.f, 0.f, 0.5f, 1.f, true, {0, false, false}},
      {"no reveal without framework motion", 1.f, 0.f, 0.f, 1.f, 1.f, false, {0, false, false}},
      {"NaN mask source is alpha", 1.f, NAN, 0.f, 0.f, 1.f, true, {0, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const zv::MainVariant v = zv::mainVariantFor(c.scope, c.maskSource, c.volume,
                                                 c.frameworkMotion, c.motionMode, c.motion);
    EXPECT_EQ(v.maskMode, c.expected.maskMode);
    EXPECT_EQ(v.volume, c.expected.volume);
    EXPECT_EQ(v.reveal, c.expected.reveal);
    // Turning the index back into a variant and indexing that again must return the same number,
    // for each variant the table reaches.
    EXPECT_EQ(zv::mainVariantIndex(zv::mainVariantAt(zv::mainVariantIndex(v))),
              zv::mainVariantIndex(v));
  }
}

// The defines must come first because the preprocessor applies them only to text after them. The
// body follows the last line break directly, and false is written as 0, so the switches work in
// numeric #if tests.
TEST(ShaderAssembly, VariantSwitchesGoInFrontOfTheFrameworkText) {
  const std::string text = zv::variantFrameworkText("BODY", {1, true, false});
  EXPECT_EQ(text, "#define FX_MASK_MODE 1\n#define FX_VOLUME 1\n#define FX_REVEAL 0\nBODY");
}
