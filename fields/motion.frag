#version 410 core
// Motion field at field resolution: r a diffusing, fading history of luma
// change, g the raw change of this frame, b this frame's mean luma.
uniform sampler2D inputTexture;  // the frame input (premultiplied)
uniform sampler2D prevTex;       // the previous motion field
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;

in vec2 uv;
out vec4 fragColor;

#include "gl/color.glsl"

float lumAt(vec2 q) { return luma(texture(inputTexture, clamp(q, 0.0, 1.0) * maxUV).rgb); }

void main() {
  vec2 o = fieldTexel * 0.25;
  float lc = 0.25 * (lumAt(uv + vec2(-o.x, -o.y)) + lumAt(uv + vec2(o.x, -o.y)) +
                     lumAt(uv + vec2(-o.x, o.y)) + lumAt(uv + vec2(o.x, o.y)));
  vec4 p = texture(prevTex, uv);

  // Full sensitivity reacts to a luma change of 0.012, none only to 0.14.
  float thr = mix(0.14, 0.012, sens);
  float raw = smoothstep(thr, thr * 2.5 + 0.02, abs(lc - p.b)) * warm;

  float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r +
                     texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r +
                     texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r +
                     texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
  float hist = max(raw, mix(p.r, nb, 0.5) * decay);
  fragColor = vec4(hist, raw, lc, 1.0);
}
