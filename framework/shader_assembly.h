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

}  // namespace zv
