#version 410 core
// One step of the frame's alpha floor: each output texel is the least g over
// its block of source texels (the block clipped to the source), written to
// every channel, so that the next step reduces g again. Two steps take the
// mask pass's per-texel least alpha down to one texel.
//
// The texels are gathered two by two on both axes. A block's pairs never reach
// into the next block, as blocks are whole numbers of pairs or the whole
// source; a pair reaching past the source's last texel reads that texel again
// (the edge is clamped), which is its own.
uniform sampler2D src;
uniform vec2 block;  // source texels per output texel, whole numbers

out vec4 fragColor;

void main() {
  ivec2 size = textureSize(src, 0);
  ivec2 b = ivec2(block + 0.5);
  ivec2 origin = ivec2(gl_FragCoord.xy) * b;
  ivec2 end = min(origin + b, size);
  vec2 texel = 1.0 / vec2(size);
  float m = 1.0;
  for (int y = origin.y; y < end.y; y += 2)
    for (int x = origin.x; x < end.x; x += 2) {
      // The corner shared by texels (x, y) and (x + 1, y + 1).
      vec4 g = textureGather(src, vec2(x + 1, y + 1) * texel, 1);
      m = min(m, min(min(g.x, g.y), min(g.z, g.w)));
    }
  fragColor = vec4(m);
}
