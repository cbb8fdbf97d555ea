#version 410 core
// One direction of the separable mask blur. Both kernels run in the same pass:
// a 9-tap Gaussian (sigma 2 texels) and a 15-tap one sampled every third texel.
// The horizontal pass blurs the coverage (r) into g and b; the vertical pass
// blurs g and b again and smooths the result over time against the previous
// mask field. r and a pass through. Every tap is a whole texel, so they are
// fetched, not filtered, with the edge clamped as the sampler would.
uniform sampler2D src;
uniform float passIndex;    // 0 horizontal, 1 vertical
uniform sampler2D prevTex;  // vertical: the smoothed field of the previous frame
uniform float amin;         // vertical: the smallest step toward the new value
uniform float warm;         // vertical: 0 until both mask field members have been written

out vec4 fragColor;

void main() {
  bool horizontal = passIndex < 0.5;
  ivec2 p = ivec2(gl_FragCoord.xy);
  ivec2 d = horizontal ? ivec2(1, 0) : ivec2(0, 1);
  ivec2 top = textureSize(src, 0) - 1;
  vec4 c = texelFetch(src, p, 0);

  float small = 0.0;
  float smallW = 0.0;
  for (int i = -4; i <= 4; ++i) {
    float w = exp(-float(i * i) / 8.0);
    vec4 s = texelFetch(src, clamp(p + d * i, ivec2(0), top), 0);
    small += w * (horizontal ? s.r : s.g);
    smallW += w;
  }

  float large = 0.0;
  float largeW = 0.0;
  for (int i = -7; i <= 7; ++i) {
    float w = exp(-float(i * i) / 32.0);
    vec4 s = texelFetch(src, clamp(p + d * (i * 3), ivec2(0), top), 0);
    large += w * (horizontal ? s.r : s.b);
    largeW += w;
  }

  vec4 blurred = vec4(c.r, small / smallW, large / largeW, c.a);
  if (horizontal || warm < 0.5) {
    fragColor = blurred;
    return;
  }
  // Small changes (a flickering matte edge) move toward the new value by amin
  // per frame; changes above 0.35 pass at once.
  vec4 prev = texelFetch(prevTex, p, 0);
  vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(blurred - prev)), 0.0, 1.0);
  fragColor = mix(prev, blurred, a);
}
