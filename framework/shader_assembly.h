#pragma once
// Turns an effect's GLSL into the framework text of the main program: the
// effect's main is renamed so the framework main can wrap it, its texture
// coordinate is redirected, the compile-time switches and shared declarations
// go in front, and every risky built-in call is routed to its safe wrapper.
// Pure string work; nothing here touches GL or validates GLSL.
#include <string>

namespace zv {

// The effect code as the main program needs it: the first exact "void main()"
// becomes "void fxMainZarvo()" (later ones and other spellings stay), then every
// "i_uv" becomes "fxUV", as a plain substring, left to right.
std::string editEffectCode(const std::string& effectCode);

// Rewrites calls of smoothstep, normalize, sqrt, pow, atan, log2 and log (in that
// order) into fxSmoothstep, fxNormalize, ... An occurrence is a call when it starts
// the text or follows a character other than [A-Za-z0-9_.], and is followed by
// spaces or tabs (no line breaks) and "(". Only the name is replaced.
std::string safeMathRewrite(const std::string& text);

// True when the effect code mentions neither "bodyVel" nor "inertia" anywhere
// (comments included): such an effect gets the framework's generic inertia.
bool usesGenericInertia(const std::string& effectCode);

// The four #define switches and the framework declarations, one per line.
std::string effectPrelude(const std::string& effectCode, bool frameworkMotion);

struct AssembledShader {
  std::string prelude;
  // prelude + safe-math wrappers + rewrite(common library + edited effect + framework main)
  std::string frameworkText;
  bool genericInertia = false;
};

AssembledShader assembleEffectShader(const std::string& effectCode, bool frameworkMotion);

// Shorthand for assembleEffectShader(...).frameworkText.
std::string assembleFrameworkText(const std::string& effectCode, bool frameworkMotion);

// ---- specialised main programs ----
// The framework text compiles as it is (every choice made per pixel) or with
// switches in front that fix the mask rule, drop the relighting and drop the
// motion reveal, so that the per-pixel work holds only what the parameters ask
// for. All variants are compiled at GL initialisation; the frame picks one.
struct MainVariant {
  int maskMode = 0;     // 0 alpha, 1 luma key, 2 full frame
  bool volume = false;  // relighting may apply (decided per pixel, as without switches)
  bool reveal = false;  // motion reveal may apply (decided per pixel, as without switches)
};
constexpr int kMainVariantCount = 12;
// index = maskMode x 4 + volume x 2 + reveal, 0 .. kMainVariantCount - 1
MainVariant mainVariantAt(int index);
int mainVariantIndex(const MainVariant& variant);
// The variant whose output equals the per-pixel program's for these parameter
// values, tested exactly as the shader tests them.
MainVariant mainVariantFor(float scope, float maskSource, float volume3D, bool motionReveal,
                           float motionMode, float motion);
// The framework text with the variant's switches in front.
std::string variantFrameworkText(const std::string& frameworkText, const MainVariant& variant);

}  // namespace zv
