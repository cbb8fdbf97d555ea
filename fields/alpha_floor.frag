#version 410 core
// One step of the frame's alpha floor: each output texel is the least `pick`
// channel over its block of source texels (the block clipped to the source).
// Two steps take the mask pass's per-texel least alpha down to one texel.
uniform sampler2D src;
uniform vec2 block;  // source texels per output texel, whole numbers
uniform vec4 pick;  // selects the channel to reduce

out vec4 fragColor;

void main() {
  ivec2 size = textureSize(src, 0);
  ivec2 b = ivec2(block + 0.5);
  ivec2 origin = ivec2(gl_FragCoord.xy) * b;
  ivec2 end = min(origin + b, size);
  float m = 1.0;
  for (int y = origin.y; y < end.y; ++y)
    for (int x = origin.x; x < end.x; ++x) m = min(m, dot(texelFetch(src, ivec2(x, y), 0), pick));
  fragColor = vec4(m);
}
