#version 410 core
// Tile culling for the composite: one texel per screen tile lists the living
// pieces whose reach or floor shadow can touch any pixel of the tile, as bits
// of piece index (24 per channel, exact in float). The reach is the
// composite's own, so a piece left out here would have drawn nothing at any
// pixel of the tile.
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform vec2 viewSize;   // output size in pixels
uniform float tileSize;  // tile side in pixels
uniform float lastDt;
uniform float aspect;
uniform float mStretch, mExpand, mFlutA;

out vec4 fragColor;

const float DCAM = 2.0;

void main() {
  ivec2 t = ivec2(gl_FragCoord.xy);
  // The tile's pixels span these uv bounds; pixel centres lie half a pixel inside.
  vec2 lo = vec2(t) * tileSize / viewSize;
  vec2 hi = min(vec2(t + 1) * tileSize, viewSize) / viewSize;
  vec2 pLo = vec2(lo.x * aspect, lo.y);
  vec2 pHi = vec2(hi.x * aspect, hi.y);
  vec2 C = vec2(aspect * 0.5, 0.5);
  uvec4 bits = uvec4(0u);
  for (int i = 0; i < 96; ++i) {
    if (texelFetch(s1Tex, ivec2(i, 0), 0).x <= 0.0) continue;  // dead: never drawn
    vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);
    float persp = DCAM / max(DCAM + S3.x, 0.35);
    vec2 cp = C + (vec2(S0.x * aspect, S0.y) - C) * persp;
    float spd = length(vec2(S0.z * aspect, S0.w) * persp);
    float sz0 = S2.x * persp;
    float ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 +
                spd * lastDt * 1.5;
    vec2 d = max(max(pLo - cp, cp - pHi), vec2(0.0));
    // A relative and an absolute margin absorb rounding differences between the passes.
    float reach = ext * 1.001 + 1e-5;
    bool covers = dot(d, d) <= reach * reach;
    // The floor shadow of a piece near the floor line, in the bottom 8 % of rows: its
    // Gaussian is exactly zero in float once the exponent passes -104, so only
    // the tiles within that distance need the piece.
    float shadowReach = sqrt(104.0 * max(sz0 * sz0 * 2.0, 1e-6)) * 1.01 + 1e-5;
    bool shades = lo.y < 0.08 && S0.y - 0.03 < 0.2 && d.x <= shadowReach;
    if (covers || shades) bits[i / 24] |= 1u << uint(i % 24);
  }
  fragColor = vec4(bits);
}
