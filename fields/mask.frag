#version 410 core
// Figure coverage (r) and alpha-weighted luma (a) of one field texel: the mean
// of four bilinear sub-samples of the input at +-1/4 field texel. g holds the
// least alpha of the four, for the frame's alpha floor (the blur overwrites it).
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;  // 0 alpha matte, 1 luma key, 2 full frame
uniform float lumaKey;

in vec2 uv;
out vec4 fragColor;

#include "gl/color.glsl"

void tap(vec2 p, inout float m, inout float l, inout float amin) {
  vec4 c = texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV);
  // The input is premultiplied; nearly transparent texels count as black.
  vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
  float y = luma(s);
  int mode = int(maskMode + 0.5);
  float mm = c.a;
  if (mode == 1) mm = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(1e-4, c.a);
  if (mode == 2) mm = 1.0;
  m += mm;
  l += y * c.a;
  amin = min(amin, c.a);
}

void main() {
  vec2 o = fieldTexel * 0.25;
  float m = 0.0;
  float l = 0.0;
  float amin = 1.0;
  tap(uv + vec2(-o.x, -o.y), m, l, amin);
  tap(uv + vec2(o.x, -o.y), m, l, amin);
  tap(uv + vec2(-o.x, o.y), m, l, amin);
  tap(uv + vec2(o.x, o.y), m, l, amin);
  fragColor = vec4(m * 0.25, amin, 0.0, l * 0.25);
}
