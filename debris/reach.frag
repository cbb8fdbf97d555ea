#version 410 core
// Per piece, once a frame, for the culled composite: the piece's centre on
// screen, how far from it the piece can draw anything, and how far its shape
// can leave a mask the composite draws (in the composite's dp, after the
// squeeze and the grid). A dead piece answers -1. Drawn as 96 x 1.
#include "debris/common.glsl"
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform float lastDt;
uniform float aspect;
uniform float mStretch, mExpand, mFlutA, mFlutW, mQuant;
uniform int mShape;

out vec4 fragColor;

// How far from the piece, in units of its size, its shape can still leave a
// mask above the 0.001 at which the composite draws. Beyond a compact shape
// only the melting blob of the end of life is left:
//   endB (1 - 0.85 endB) (1 - 0.35 dof) smoothstep(0, 0.3, life) / (1 + 0.3 blurLen)
//   x 0.35 x 0.85 exp(-1.6 r^2),
// and the shapes with tails (cloud, glint, streak) are bounded where theirs falls below
// 0.0006, which leaves the blob 0.0003 of the 0.001. Above 1 % of margin
// against rounding.
float supportRadius(float life, float dz, float spd, float blurLen) {
  float r;
  if (mShape == SHAPE_CHUNK) r = 0.94;          // rim at most 0.72 + 0.14 + 0.08
  else if (mShape == SHAPE_POLYGON) r = 0.82;   // the polygon within 0.82
  else if (mShape == SHAPE_LEAF) r = 1.085;     // |x| < 0.42 and |y| <= 1
  else if (mShape == SHAPE_DROPLET) r = 1.0 + mStretch * spd * 8.0 + blurLen;  // the drop's long axis
  else if (mShape == SHAPE_CLOUD) r = 1.9;      // three Gaussians, within 0.45 of the centre
  else if (mShape == SHAPE_GLINT) r = 5.5;      // the halo 0.18 / (1 + 10 r^2)
  else if (mShape == SHAPE_STREAK) {            // the streak: its length, and 1.12 across
    float len = 1.0 + mStretch * spd * 14.0 + blurLen;
    r = sqrt(len * len + 1.2544);
  } else r = 1.0;                               // grain within 1, pixel within 0.7 on each axis
  float endB = 1.0 - smoothstep(0.0, 0.5, life);
  float dof = clamp(abs(dz) * 0.35, 0.0, 0.6);
  float k = 0.2975 * endB * (1.0 - 0.85 * endB) * (1.0 - dof * 0.35) * smoothstep(0.0, 0.3, life) /
            (1.0 + blurLen * 0.3);
  if (k > 0.0003) r = max(r, sqrt(log(k / 0.0003) / 1.6));
  return r * 1.01;
}

void main() {
  int i = int(gl_FragCoord.x);
  float life = texelFetch(s1Tex, ivec2(i, 0), 0).x;
  if (life <= 0.0) {
    fragColor = vec4(0.0, 0.0, -1.0, -1.0);  // dead: never drawn
    return;
  }
  vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
  vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
  vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);
  float persp = perspectiveAt(S3.x);
  vec2 cp = onScreen(S0.xy, aspect, persp);
  float spd = length(vec2(S0.z * aspect, S0.w) * persp);
  float sz0 = S2.x * persp;
  // The composite's own reach.
  float ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 +
              spd * lastDt * 1.5;
  // The shape's support, carried back through the grid, or through the
  // squeeze along the travel and the flutter.
  float endB = 1.0 - smoothstep(0.0, 0.5, life);
  float sz = sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
  float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
  float support = supportRadius(life, S3.x, spd, blurLen) * sz;
  float around = support;
  if (mQuant > 0.5) {
    around += 0.7072 * max(sz, 0.004);  // the grid cell's centre lies this near the piece
  } else {
    if (spd > 1e-4 && mShape != SHAPE_DROPLET && mShape != SHAPE_STREAK) around *= 1.0 + blurLen;
    around += abs(mFlutA / max(mFlutW, 1e-3)) * persp;
  }
  fragColor = vec4(cp, min(ext, around), support);
}
