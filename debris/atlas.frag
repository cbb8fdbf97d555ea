#version 410 core
// Piece atlas: 12 x 8 tiles of 32 x 32 texels, piece i in column i mod 12,
// row i div 12. A tile is cut from the effect output on the frame its piece
// is born and carried over unchanged otherwise.
#include "debris/common.glsl"
uniform sampler2D fxTex;
uniform sampler2D prevAtlas;
uniform sampler2D s0Tex;  // just written: birth point in xy
uniform sampler2D s2Tex;  // just written: size in x, spawned in z
uniform float aspect;

in vec2 uv;
out vec4 fragColor;

void main() {
  ivec2 t = ivec2(floor(uv * ATLAS_GRID));
  int i = t.y * ATLAS_COLUMNS + t.x;
  vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
  if (S2.z < 0.5) {
    fragColor = texture(prevAtlas, uv);
    return;
  }
  vec2 loc = fract(uv * ATLAS_GRID) * 2.0 - 1.0;
  vec2 c = texelFetch(s0Tex, ivec2(i, 0), 0).xy;
  fragColor = texture(fxTex, c + loc * S2.x * vec2(1.0 / aspect, 1.0));
}
