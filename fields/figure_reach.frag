#version 410 core
// One level of the reach map. Texel c of level l is 1 where any cell of the
// window [c * 2^l, c * 2^l + 2^(l+1)) on both axes holds alpha. Level 0 reads
// 2 x 2 cells; level l > 0 reads the level below it (the texture's only level
// in reach while this one is drawn), whose windows at 2c and 2c + 2 together
// are exactly this one on each axis.
uniform sampler2D below;
uniform int stride;  // 1 from the cells, 2 from the level below

out vec4 fragColor;

void main() {
  ivec2 c = ivec2(gl_FragCoord.xy);
  ivec2 top = textureSize(below, 0) - 1;
  float seen = 0.0;
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      // Texels past the edge of what is below hold no figure.
      ivec2 p = stride * (c + ivec2(i, j));
      if (all(lessThanEqual(p, top))) seen = max(seen, texelFetch(below, p, 0).r);
    }
  }
  fragColor = vec4(seen);
}
