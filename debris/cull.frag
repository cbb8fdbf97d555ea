#version 410 core
// Tile culling for the composite: one texel per screen tile lists the living
// pieces whose reach or floor shadow can matter at any pixel of the tile, as
// bits of piece index (24 per channel, exact in float). The reach is the
// composite's own, or the support of the piece's shape where that is nearer,
// so a piece left out here would have drawn nothing at any pixel of the tile;
// its floor shadow would have been below another's everywhere in the tile.
#include "debris/common.glsl"
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D reachTex;  // per piece: centre, reach, shape support (-1: dead)
uniform vec2 viewSize;   // output size in pixels
uniform float tileSize;  // tile side in pixels
uniform float aspect;

out vec4 fragColor;

const float LN_HALF = -0.6931472;

vec2 pLo, pHi;  // the tile's bounds, x scaled by the aspect as the composite's P
vec2 lo, hi;    // the same in uv

// The floor shadow of piece i (the composite's shadowOf) at a pixel P is
//   exp(-((P.x - cx)^2 + (5 (P.y - 0.03))^2) / den) * exp(-12 max(hgt, 0)) * 0.5
// for a living piece less than 0.2 above the floor line, else 0; lnH is the
// logarithm of the last two factors.
struct Shadow {
  float cx, den, lnH;
};

bool castsShadow(int i, float cx, out Shadow s) {
  vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
  float hgt = S0.y - 0.03;
  if (hgt >= 0.2 || texelFetch(s1Tex, ivec2(i, 0), 0).x < 0.001) return false;
  float persp = perspectiveAt(texelFetch(s3Tex, ivec2(i, 0), 0).x);
  float sz0 = texelFetch(s2Tex, ivec2(i, 0), 0).x * persp;
  s = Shadow(cx, max(sz0 * sz0 * 2.0, 1e-6), -max(hgt, 0.0) * 12.0 + LN_HALF);
  return true;
}

// Over the tile: the nearest and farthest distances across, from the
// shadow's centre, and the same of 5 (P.y - 0.03) upwards.
float nearX(Shadow s) { return max(max(pLo.x - s.cx, s.cx - pHi.x), 0.0); }
float farX(Shadow s) { return max(abs(pLo.x - s.cx), abs(pHi.x - s.cx)); }
float nearY() { return 5.0 * max(max(lo.y - 0.03, 0.03 - hi.y), 0.0); }
float farY() { return 5.0 * max(abs(lo.y - 0.03), abs(hi.y - 0.03)); }

// Bounds of the shadow's logarithm over the tile.
float highestLog(Shadow s) { return -(nearX(s) * nearX(s) + nearY() * nearY()) / s.den + s.lnH; }
float lowestLog(Shadow s) { return -(farX(s) * farX(s) + farY() * farY()) / s.den + s.lnH; }

// An upper bound, over the tile, of log(shadow a) - log(shadow b). The rows'
// term is shared, so it is bounded jointly; the columns' terms apart.
float highestLogRatio(Shadow a, Shadow b) {
  float rows = 1.0 / b.den - 1.0 / a.den;
  float y = max(nearY() * nearY() * rows, farY() * farY() * rows);
  return -nearX(a) * nearX(a) / a.den + farX(b) * farX(b) / b.den + y + a.lnH - b.lnH;
}

void main() {
  // The lower half lists, per tile, the pieces the composite visits; the
  // upper half marks, of those, the ones whose floor shadow it evaluates.
  ivec2 t = ivec2(gl_FragCoord.xy);
  int rows = int(ceil(viewSize.y / tileSize));
  bool shadowHalf = t.y >= rows;
  if (shadowHalf) t.y -= rows;
  // The tile's pixels span these uv bounds; pixel centres lie half a pixel inside.
  lo = vec2(t) * tileSize / viewSize;
  hi = min(vec2(t + 1) * tileSize, viewSize) / viewSize;
  pLo = vec2(lo.x * aspect, lo.y);
  pHi = vec2(hi.x * aspect, hi.y);
  // The composite keeps the largest floor shadow of all pieces. A piece whose
  // shadow is, everywhere in the tile, below that of the piece with the
  // strongest shadow at its weakest can never be the largest, so it is left
  // out. The margin of 0.05 in the logarithm stands far above the rounding of
  // either pass; where every shadow is near the float's underflow, none is.
  bool floorTile = lo.y < 0.08;
  float best = -1e30;
  Shadow strongest = Shadow(0.0, 1.0, 0.0);
  if (floorTile) {
    for (int i = 0; i < DEBRIS_PIECES; ++i) {
      vec4 R = texelFetch(reachTex, ivec2(i, 0), 0);
      Shadow s;
      if (R.z >= 0.0 && castsShadow(i, R.x, s) && lowestLog(s) > best) {
        best = lowestLog(s);
        strongest = s;
      }
    }
  }
  bool canDrop = best > -80.0;

  uvec4 bits = uvec4(0u);
  uvec4 shadowBits = uvec4(0u);
  for (int i = 0; i < DEBRIS_PIECES; ++i) {
    vec4 R = texelFetch(reachTex, ivec2(i, 0), 0);
    if (R.z < 0.0) continue;  // dead: never drawn
    vec2 cp = R.xy;
    vec2 d = max(max(pLo - cp, cp - pHi), vec2(0.0));
    // A relative and an absolute margin absorb rounding differences between the passes.
    float reach = R.z * 1.001 + 1e-5;
    bool covers = dot(d, d) <= reach * reach;
    bool shades = false;
    Shadow s;
    if (floorTile && castsShadow(i, cp.x, s)) {
      // Beyond this distance across, the exponent passes -104: exactly zero in float.
      bool nonzero = d.x <= sqrt(104.0 * s.den) * 1.01 + 1e-5;
      bool outshone = canDrop && (highestLog(s) < best - 0.05 ||
                                  highestLogRatio(s, strongest) < -0.05);
      shades = nonzero && !outshone;
    }
    uint bit = 1u << uint(i % LIST_BITS);
    if (covers || shades) bits[i / LIST_BITS] |= bit;
    if (shades) shadowBits[i / LIST_BITS] |= bit;
  }
  fragColor = vec4(shadowHalf ? shadowBits : bits);
}
