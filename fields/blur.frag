#version 410 core
// One direction of the separable mask blur. Both kernels run in the same pass:
// a 9-tap Gaussian (sigma 2 texels) and a 15-tap one sampled every third texel.
// The horizontal pass blurs the coverage (r) into g and b; the vertical pass
// blurs g and b again. r and a pass through.
uniform sampler2D src;
uniform vec2 dir;         // one texel along the blur direction
uniform float passIndex;  // 0 horizontal, 1 vertical

in vec2 uv;
out vec4 fragColor;

void main() {
  vec4 c = texture(src, uv);
  bool horizontal = passIndex < 0.5;

  float small = 0.0;
  float smallW = 0.0;
  for (int i = -4; i <= 4; ++i) {
    float w = exp(-float(i * i) / 8.0);
    vec4 s = texture(src, uv + dir * float(i));
    small += w * (horizontal ? s.r : s.g);
    smallW += w;
  }

  float large = 0.0;
  float largeW = 0.0;
  for (int i = -7; i <= 7; ++i) {
    float w = exp(-float(i * i) / 32.0);
    vec4 s = texture(src, uv + dir * float(i) * 3.0);
    large += w * (horizontal ? s.r : s.b);
    largeW += w;
  }

  fragColor = vec4(c.r, small / smallW, large / largeW, c.a);
}
