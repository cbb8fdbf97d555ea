#version 410 core
// One texel per cell of 8 x 8 picture texels: 1 where any of them has alpha.
// The texels are gathered, not filtered: a filtered read could round a faint
// alpha away. Each gather sits on the corner of four texels of its own cell; a
// cell reaching past the picture's edge reads the edge texels again, which are
// its own too.
uniform sampler2D picture;

out vec4 fragColor;

void main() {
  vec2 size = vec2(textureSize(picture, 0));
  vec2 corner = floor(gl_FragCoord.xy) * 8.0;
  float seen = 0.0;
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 4; ++i) {
      vec4 a = textureGather(picture, (corner + vec2(2 * i + 1, 2 * j + 1)) / size, 3);
      seen = max(seen, max(max(a.x, a.y), max(a.z, a.w)));
    }
  }
  fragColor = vec4(seen > 0.0 ? 1.0 : 0.0);
}
