#include "framework/shader_assembly.h"

#include <cmath>
#include <cstddef>

#include "zv_glsl.h"

namespace zv {
namespace {

// Characters that make an occurrence part of a longer identifier or a member
// access. Spelled out rather than isalnum() so the current locale cannot matter.
bool continuesIdentifier(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.';
}

bool isCallAt(const std::string& text, std::size_t pos, std::size_t nameLength) {
  if (pos > 0 && continuesIdentifier(text[pos - 1])) return false;
  std::size_t i = pos + nameLength;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  return i < text.size() && text[i] == '(';
}

std::string rewriteCalls(const std::string& text, const std::string& name, const std::string& fxName) {
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t copied = 0;  // text[0, copied) is already in out
  std::size_t pos = text.find(name);
  while (pos != std::string::npos) {
    if (isCallAt(text, pos, name.size())) {
      out.append(text, copied, pos - copied);
      out += fxName;
      copied = pos + name.size();
      // The fx names cannot contain a lower-case built-in name, so continuing
      // after the original name is the same as continuing after the fx name.
      pos = text.find(name, copied);
    } else {
      pos = text.find(name, pos + 1);
    }
  }
  out.append(text, copied, std::string::npos);
  return out;
}

std::string replaceAll(const std::string& text, const std::string& from, const std::string& to) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, copied)) {
    out.append(text, copied, pos - copied);
    out += to;
    copied = pos + from.size();
  }
  out.append(text, copied, std::string::npos);
  return out;
}

const char* flag(bool on) { return on ? "1" : "0"; }

}  // namespace

std::string editEffectCode(const std::string& effectCode) {
  static const std::string kMain = "void main()";
  std::string code = effectCode;
  const std::size_t pos = code.find(kMain);
  if (pos != std::string::npos) code.replace(pos, kMain.size(), "void fxMainZarvo()");
  return replaceAll(code, "i_uv", "fxUV");
}

std::string safeMathRewrite(const std::string& text) {
  static const char* const kNames[][2] = {
      {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"sqrt", "fxSqrt"},
      {"pow", "fxPow"},               {"atan", "fxAtan"},           {"log2", "fxLog2"},
      {"log", "fxLog"},
  };
  std::string out = text;
  for (const auto& entry : kNames) out = rewriteCalls(out, entry[0], entry[1]);
  return out;
}

bool usesGenericInertia(const std::string& effectCode) {
  return effectCode.find("bodyVel") == std::string::npos &&
         effectCode.find("inertia") == std::string::npos;
}

std::string effectPrelude(const std::string& effectCode, bool frameworkMotion) {
  // FX_MAKE_3D, FX_BRAND, fxUV0, inertiaField and fxInertiaPre are the family's
  // names with no work in this effect: kept (off or unused) so that effect code
  // written for the family still compiles.
  std::string p;
  p += "#define FX_GENERIC_INERTIA ";
  p += flag(usesGenericInertia(effectCode));
  p += "\n#define FX_MAKE_3D 0\n";
  p += "#define FX_MOTION_REVEAL ";
  p += flag(frameworkMotion);
  p += "\n#define FX_BRAND 0\n";
  p += "vec2 fxUV;\n";
  p += "vec2 fxUV0;\n";
  p += "uniform sampler2D revealField;\n";
  p += "uniform sampler2D inertiaField;\n";
  p += "uniform float fxInertiaPre;\n";
  return p;
}

AssembledShader assembleEffectShader(const std::string& effectCode, bool frameworkMotion) {
  AssembledShader s;
  s.genericInertia = usesGenericInertia(effectCode);
  s.prelude = effectPrelude(effectCode, frameworkMotion);
  // The library and the framework main use i_uv as the kit declares it, so
  // only the effect's own code gets the coordinate edit.
  const std::string body = std::string(glsl::shading_common_glsl) + editEffectCode(effectCode) +
                           glsl::shading_framework_main_glsl;
  s.frameworkText = s.prelude + glsl::shading_safe_math_glsl + safeMathRewrite(body);
  return s;
}

std::string assembleFrameworkText(const std::string& effectCode, bool frameworkMotion) {
  return assembleEffectShader(effectCode, frameworkMotion).frameworkText;
}

MainVariant mainVariantAt(int index) {
  if (index < 0 || index >= kMainVariantCount) index = 0;
  return {index / 4, (index & 2) != 0, (index & 1) != 0};
}

int mainVariantIndex(const MainVariant& v) {
  return v.maskMode * 4 + (v.volume ? 2 : 0) + (v.reveal ? 1 : 0);
}

MainVariant mainVariantFor(float scope, float maskSource, float volume3D, bool motionReveal,
                           float motionMode, float motion) {
  MainVariant v;
  if (scope < 0.5f) {
    v.maskMode = 2;
  } else {
    // int() truncates towards zero, as in the shader; beyond int range it is not 1.
    const float m = maskSource + 0.5f;
    v.maskMode = (std::isfinite(m) && m >= 1.f && m < 2.f) ? 1 : 0;
  }
  v.volume = volume3D > 0.001f;
  v.reveal = motionReveal && motionMode > 0.5f && motion > 0.001f;
  return v;
}

std::string variantFrameworkText(const std::string& frameworkText, const MainVariant& v) {
  std::string text = "#define FX_MASK_MODE " + std::to_string(v.maskMode) + "\n";
  text += "#define FX_VOLUME ";
  text += flag(v.volume);
  text += "\n#define FX_REVEAL ";
  text += flag(v.reveal);
  text += "\n";
  return text + frameworkText;
}

}  // namespace zv
