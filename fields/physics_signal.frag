#version 410 core
// Per texel of the tracking signal (the soft mask plus a quarter of the luma):
// its central differences in x and y (per field coordinate unit) and its change
// since the previous frame (per second). All three are linear in the texels, so
// the physics window reads them filtered at its points and gets what
// differencing filtered signal reads there would give. The target is the field
// with a margin of `pad` texels on every side, so that window points beyond the
// picture read the edge-clamped differences instead of clamped ones.
uniform sampler2D fieldTex;  // smoothed mask field
uniform sampler2D physVTex;  // previous spring member: b, a hold last frame's g and a
uniform vec2 fieldTexel;
uniform float dt;
uniform int pad;

out vec4 fragColor;

float sigAt(ivec2 p, ivec2 top) {
  vec4 f = texelFetch(fieldTex, clamp(p, ivec2(0), top), 0);
  return 0.75 * f.g + 0.25 * f.a;
}

void main() {
  ivec2 top = textureSize(fieldTex, 0) - 1;
  ivec2 p = ivec2(gl_FragCoord.xy) - ivec2(pad);
  vec2 g = vec2(sigAt(p + ivec2(1, 0), top) - sigAt(p - ivec2(1, 0), top),
                sigAt(p + ivec2(0, 1), top) - sigAt(p - ivec2(0, 1), top)) / (2.0 * fieldTexel);
  vec4 prev = texelFetch(physVTex, clamp(p, ivec2(0), top), 0);
  float t = (sigAt(p, top) - (0.75 * prev.b + 0.25 * prev.a)) / dt;
  fragColor = vec4(g, t, 0.0);
}
