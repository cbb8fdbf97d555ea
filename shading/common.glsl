// ---- ZarvoFX common ----
// Shared vocabulary of every effect: coordinates, input access, the figure mask
// and analysis fields, premultiplied compositing and volume relighting.
// Positions are uv (0..1 over the visible picture, y up) unless said otherwise.

// Specialisation switches. The frame picks a program compiled with the settings
// of its parameters, so per-pixel work skips what those settings leave out;
// without them every choice is made per pixel from the parameters.
//   FX_MASK_MODE  0 alpha, 1 luma key, 2 full frame, 3 per pixel
//   FX_VOLUME     0 no relighting, 1 relighting decided per pixel
//   FX_REVEAL     0 no motion reveal, 1 motion reveal decided per pixel
#ifndef FX_MASK_MODE
#define FX_MASK_MODE 3
#endif
#ifndef FX_VOLUME
#define FX_VOLUME 1
#endif
#ifndef FX_REVEAL
#define FX_REVEAL 1
#endif

uniform vec2 maxUV;           // visible part of the (possibly padded) input texture
uniform vec2 fieldTexel;      // one analysis-field texel in uv
uniform sampler2D maskField;  // r mask, g small blur, b large blur, a luma
uniform sampler2D physField;  // rg body velocity (uv/s), ba spring displacement (uv)
uniform sampler2D alphaFloor; // 1 x 1, r: the least input alpha the mask pass saw this frame

// -- coordinates --

float ASPECT() { return resolution.x / max(resolution.y, 1.0); }

// uv to aspect space: the picture is 1 unit high and ASPECT() wide.
vec2 toP(vec2 uv) { return vec2(uv.x * ASPECT(), uv.y); }

// -- input access --

// The premultiplied input at uv; outside the picture the nearest border point.
vec4 srcPM(vec2 p) { return texture(inputTexture, clamp(p, 0.0, 1.0) * maxUV); }

#include "gl/color.glsl"

// -- figure mask and analysis fields --

// Luma-key coverage of a premultiplied input texel.
float lumaKeyOf(vec4 c) {
  return smoothstep(Luma_Key - 0.04, Luma_Key + 0.04, luma(unPM(c))) * step(1e-4, c.a);
}

// Full-resolution figure coverage at uv: the same rule the mask field applies per tap.
float maskAt(vec2 p) {
#if FX_MASK_MODE == 0
  return srcPM(p).a;
#elif FX_MASK_MODE == 1
  return lumaKeyOf(srcPM(p));
#elif FX_MASK_MODE == 2
  return 1.0;
#else
  vec4 c = srcPM(p);
  if (Scope < 0.5) return 1.0;  // "Full Frame": the whole picture is the figure
  int m = int(Mask_Source + 0.5);
  if (m == 1) return lumaKeyOf(c);
  return c.a;
#endif
}

// An input with no matte of its own: no tap of this frame's mask pass saw an
// alpha below 1 (half a level of 8 bits spare). The mask pass keeps each field
// texel's least alpha and two small gathering draws reduce it to one texel,
// so the test costs one fetch here. A matte finer than the mask taps can go
// unseen; such an input is taken as opaque.
bool inputOpaque() { return texelFetch(alphaFloor, ivec2(0, 0), 0).r >= 1.0 - 0.5 / 255.0; }

// The input as the effect's figure at uv. With "Luma Key" on an opaque input
// the key cuts the figure out, as a matte would, so that what the effect puts
// behind it shows; any other input is the figure as it comes.
vec4 figurePM(vec2 p) {
  vec4 c = srcPM(p);
#if FX_MASK_MODE == 1
  if (inputOpaque()) c *= lumaKeyOf(c);
#elif FX_MASK_MODE == 3
  if (Scope >= 0.5 && int(Mask_Source + 0.5) == 1 && inputOpaque()) c *= lumaKeyOf(c);
#endif
  return c;
}

// (mask, soft, wide, luma) of the low-resolution field, filtered between texels.
vec4 field(vec2 p) { return texture(maskField, clamp(p, 0.0, 1.0)); }

// Spring displacement of the body at uv, in uv.
vec2 inertiaD(vec2 p) { return texture(physField, clamp(p, 0.0, 1.0)).ba; }

// spring lag / overshoot, in aspect units, scaled by the Inertia parameter
vec2 inertiaP(vec2 p) {
  vec2 d = inertiaD(p);
  return vec2(d.x * ASPECT(), d.y) * Inertia;
}

// -- premultiplied compositing --

// Straight colour plus coverage to premultiplied.
vec4 outPM(vec3 c, float a) {
  float aa = clamp(a, 0.0, 1.0);
  return vec4(clamp(c, 0.0, 1.0) * aa, aa);
}

// Checked on the bits so that no compiler can assume NaN or infinity away:
// an all-ones exponent is either.
bool fxNonFinite(vec4 c) {
  uvec4 e = floatBitsToUint(c) & uvec4(0x7f800000u);
  return any(equal(e, uvec4(0x7f800000u)));
}

// Valid premultiplied output: channels in 0..1, rgb never above alpha; a pixel
// holding NaN or infinity anywhere becomes fully transparent.
vec4 safePM(vec4 c) {
  if (fxNonFinite(c)) return vec4(0.0);
  c = clamp(c, 0.0, 1.0);
  return vec4(min(c.rgb, vec3(c.a)), c.a);
}

vec4 over(vec4 top, vec4 under) { return top + under * (1.0 - top.a); }

// Where the input holds any figure: level l, texel c is above 0 where any
// input texel in cells (8 x 8 texels) c * 2^l .. c * 2^l + 2^(l+1) - 1 on both
// axes has alpha. The frame binds it with the number of levels it may read, 0
// when it has none (then every point may see the figure).
uniform sampler2D figureReach;
uniform int figureReachLevels;

// False only where maskAt() is 0 at every point between a and b, so a loop
// over such points can be skipped without changing a pixel: every input
// texel a filtered read there could touch (one texel more each way, for the
// sampler's rounding) has zero alpha. Always true for the full frame.
bool figureMayCover(vec2 a, vec2 b) {
#if FX_MASK_MODE == 2
  return true;
#else
#if FX_MASK_MODE == 3
  if (Scope < 0.5) return true;
#endif
  if (figureReachLevels <= 0 || fxNonFinite(vec4(a, b))) return true;
  ivec2 size = textureSize(inputTexture, 0);
  vec2 ta = clamp(a, 0.0, 1.0) * maxUV * vec2(size) - 0.5;
  vec2 tb = clamp(b, 0.0, 1.0) * maxUV * vec2(size) - 0.5;
  ivec2 lo = clamp(ivec2(floor(min(ta, tb))) - 1, ivec2(0), size - 1) >> 3;
  ivec2 hi = clamp(ivec2(floor(max(ta, tb))) + 2, ivec2(0), size - 1) >> 3;
  // The finest level at which lo..hi spans at most two texels on both axes:
  // the widest span's top bit, or one level above it.
  ivec2 d = hi - lo;
  int l = max(findMSB(max(d.x, d.y)), 0);
  if (any(greaterThan((hi >> l) - (lo >> l), ivec2(1)))) ++l;
  if (l >= figureReachLevels) return true;
  return texelFetch(figureReach, lo >> l, l).r > 0.0;
#endif
}

// -- volume lighting --

// Height of the inflated body: the blurred mask rounds off like a real body.
float volHeight(vec4 f) { return 0.65 * f.b + 0.35 * f.g; }

// Relights a straight colour as a rounded body lit from the upper left. A flat
// surface keeps its colour, and the effect fades out where there is no figure.
vec3 vol3D(vec3 col, vec2 uv, float amt) {
#if FX_VOLUME == 0
  return col;
#else
  if (amt <= 0.001) return col;
  vec2 e = 2.0 * fieldTexel;
  vec4 F = field(uv);
  vec4 Fx1 = field(uv + vec2(e.x, 0.0));
  vec4 Fx0 = field(uv - vec2(e.x, 0.0));
  vec4 Fy1 = field(uv + vec2(0.0, e.y));
  vec4 Fy0 = field(uv - vec2(0.0, e.y));
  vec2 gB = vec2(volHeight(Fx1) - volHeight(Fx0), volHeight(Fy1) - volHeight(Fy0));
  // fine relief from the picture, only inside the figure
  vec2 gL = vec2(Fx1.a - Fx0.a, Fy1.a - Fy0.a) * step(0.2, F.r);
  // crisp silhouette edge -> rim
  vec2 gM = vec2(Fx1.r - Fx0.r, Fy1.r - Fy0.r);
  vec3 N = normalize(vec3(-(7.0 * gB + 1.2 * gM + 1.8 * gL), 1.0));

  vec3 Ld = normalize(vec3(-0.45, 0.55, 0.7));
  vec3 H = normalize(Ld + vec3(0.0, 0.0, 1.0));
  // what a flat surface facing the viewer gets, so that it stays unchanged
  float flatD = 0.3 + 1.0 * Ld.z;
  float flatS = pow(H.z, 40.0);

  float dif = (0.3 + 1.0 * clamp(dot(N, Ld), 0.0, 1.0)) / flatD;
  float rim = pow(1.0 - clamp(N.z, 0.0, 1.0), 1.6);
  float spc = max(pow(clamp(dot(N, H), 0.0, 1.0), 40.0) - flatS, 0.0);
  // creases near the outline darken a little; the open body interior does not
  float ao = (1.0 - F.b >= 0.02) ? smoothstep(0.0, 0.6, F.b) * 0.45 + 0.55 : 1.0;

  vec3 lit = col * dif * ao + (col * 0.6 + 0.4) * rim * 0.7 + spc * 0.55;
  return mix(col, lit, amt * smoothstep(0.02, 0.25, F.r + 0.5 * F.g));
#endif
}
