#version 410 core
// Temporal hysteresis on the input's alpha matte. Alpha steps above 0.45 pass
// at once, smaller changes follow at amin per frame. Where the new frame has
// nearly no alpha the previous colour is kept, so fading edges do not go black.
uniform sampler2D inputTexture;  // the host's premultiplied input
uniform sampler2D prevTex;       // the previous stabilised frame
uniform vec2 sampleMax;          // centre of the last visible input texel
uniform float amin;
uniform float warm;

in vec2 uv;
out vec4 fragColor;

void main() {
  // The host's padding beyond the visible picture is never read: a target
  // smaller than the input would otherwise blend it into the picture's edge.
  vec4 c = texture(inputTexture, min(uv, sampleMax));
  vec4 p = texture(prevTex, uv);
  float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
  float alpha = warm > 0.5 ? mix(p.a, c.a, k) : c.a;
  // The pair is 8-bit: a fall of less than half a level rounds back to the old
  // value, so a faint residue behind a moving edge would never fade. Such a
  // fall takes one whole level instead (never past the new value); a still
  // picture, where c.a rounds to p.a, stores exactly what it stored before.
  if (warm > 0.5 && c.a < p.a && p.a - alpha < 0.5 / 255.0)
    alpha = max(c.a, p.a - 1.0 / 255.0);
  vec3 rgb = vec3(0.0);
  if (c.a > 0.02)
    rgb = c.rgb / c.a;
  else if (p.a > 1e-3)
    rgb = p.rgb / p.a;
  fragColor = vec4(rgb * alpha, alpha);
}
