#version 410 core
// Reveal history in input-texture space: r a fading, spreading trail of where
// the picture changes, g the raw change of this frame. A texel counts as
// changed when five or more of its 3 x 3 neighbourhood changed, so isolated
// flicker is ignored.
uniform sampler2D curTex;   // this frame's stabilised input
uniform sampler2D prevTex;  // the previous frame's
uniform sampler2D histTex;  // the previous history
uniform vec2 texel;
uniform float thr;
uniform float decay;
uniform float warm;

in vec2 uv;
out vec4 fragColor;

#include "gl/color.glsl"

float rawAt(vec2 q) {
  vec4 c = texture(curTex, q);
  vec4 r = texture(prevTex, q);
  return step(thr, max(abs(luma(c.rgb) - luma(r.rgb)), abs(c.a - r.a) * 0.8));
}

void main() {
  float n = 0.0;
  for (int j = -1; j <= 1; ++j)
    for (int i = -1; i <= 1; ++i) n += rawAt(uv + vec2(float(i), float(j)) * texel);
  float raw = smoothstep(2.5, 5.0, n) * warm;

  float hb = 0.5 * texture(histTex, uv).r +
             0.125 * (texture(histTex, uv + vec2(2.0 * texel.x, 0.0)).r +
                      texture(histTex, uv - vec2(2.0 * texel.x, 0.0)).r +
                      texture(histTex, uv + vec2(0.0, 2.0 * texel.y)).r +
                      texture(histTex, uv - vec2(0.0, 2.0 * texel.y)).r);
  float h = max(raw, hb * decay);
  fragColor = vec4(h, raw, 0.0, 1.0);
}
