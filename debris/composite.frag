#version 410 core
// Debris composite: the effect output with every piece drawn behind or in
// front of it, written straight into the host's frame buffer. Each piece is
// shaped by the material, lit like an object in the room, projected by its
// depth, motion-blurred and faded; pieces behind only show where the effect is
// not opaque. The result is always a valid premultiplied colour.
#include "debris/common.glsl"
uniform sampler2D fxTex;
uniform sampler2D atlasTex;
uniform sampler2D s0Tex;
uniform sampler2D s1Tex;
uniform sampler2D s2Tex;
uniform sampler2D s3Tex;
uniform sampler2D tileTex;  // per screen tile: the pieces that can reach it, 24 bits a channel
uniform sampler2D reachTex; // per piece: centre, reach, shape support (-1: dead)
uniform int culled;         // 1: visit only the tile's pieces; 0: visit all 96
uniform vec2 viewOrigin;    // viewport corner in window pixels
uniform vec2 viewSize;      // viewport size in pixels
uniform float tileSize;     // tile side in pixels
uniform float lastDt;
uniform float aspect;
uniform float ptime;
uniform float mLife, mStretch, mExpand, mTwinkle, mAdditive, mQuant, mFlutA, mFlutW;
uniform int mShape;

out vec4 fragColor;
vec2 uv;  // the pixel centre over the viewport, 0..1, whatever quad drew it

const float DCAM = 2.0;  // the camera stands about two frame heights away
const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);  // key light, deliberately not unit length

float h21(vec2 p) {
  p = fract(p * vec2(123.34, 456.21));
  p += dot(p, p + 45.32);
  return fract(p.x * p.y);
}

vec3 unpm(vec4 c, vec3 d) { return c.a > 1e-3 ? c.rgb / c.a : d; }

// atan with a defined value at the origin, alike on every driver.
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

vec4 atlasAt(vec2 tile, vec2 t) { return texture(atlasTex, (tile + t) / ATLAS_GRID); }

vec2 P;
vec2 C;
vec3 env;
vec3 floorLight;
bool envReady;

// Light bounced from the effect around the pixel and up from the floor: the
// same for every piece, fetched only once a piece is actually drawn here.
void ensureEnv() {
  if (envReady) return;
  envReady = true;
  vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0)) +
              texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
  env = unpm(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
  floorLight = unpm(texture(fxTex, vec2(uv.x, 0.04)), env);
}
vec4 front;
vec4 back;
vec3 glowF;
vec3 glowB;

// Contact shadow of piece i on the floor line, for the bottom rows.
float shadowOf(int i) {
  vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
  vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
  vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);
  float hgt = S0.y - 0.03;
  if (hgt >= 0.2) return 0.0;
  float persp = DCAM / max(DCAM + S3.x, 0.35);
  vec2 cp = C + (vec2(S0.x * aspect, S0.y) - C) * persp;
  float sz0 = S2.x * persp;
  vec2 sp = vec2(P.x - cp.x, (P.y - 0.03) * 5.0);
  float life1 = texelFetch(s1Tex, ivec2(i, 0), 0).x;
  return exp(-dot(sp, sp) / max(sz0 * sz0 * 2.0, 1e-6)) * exp(-max(hgt, 0.0) * 12.0) *
         step(0.001, life1) * 0.5;
}

void shadePiece(int i) {
  // Culled: the piece's centre, reach and shape support, worked out once for
  // all pixels; beyond them the piece would return below without drawing.
  float support = 0.0;
  if (culled != 0) {
    vec4 R = texelFetch(reachTex, ivec2(i, 0), 0);
    vec2 d = P - R.xy;
    float reach = R.z * 1.001 + 1e-5;
    if (R.z < 0.0 || dot(d, d) > reach * reach) return;
    support = R.w * 1.001 + 1e-5;
  }
  vec4 S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
  vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
  vec4 S3 = texelFetch(s3Tex, ivec2(i, 0), 0);
  float persp = DCAM / max(DCAM + S3.x, 0.35);  // nearer is bigger
  vec2 cp = C + (vec2(S0.x * aspect, S0.y) - C) * persp;
  vec2 vP = vec2(S0.z * aspect, S0.w) * persp;
  float spd = length(vP);
  float sz0 = S2.x * persp;
  float ext = sz0 * (1.0 + mStretch * spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 +
              spd * lastDt * 1.5;
  vec2 dp0 = P - cp;
  if (dot(dp0, dp0) > ext * ext) return;
  vec4 S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
  if (S1.x <= 0.0) return;

  float age = (1.0 - S1.x) * mLife;
  float ph = S2.y;
  float endB = 1.0 - smoothstep(0.0, 0.5, S1.x);  // the end of life melts into a blur
  float sz = sz0 * (1.0 + mExpand * (1.0 - S1.x)) * (1.0 + 0.35 * endB);

  vec2 fl = vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * persp;
  vec2 dp = dp0 - fl;

  // One frame of shutter: squeeze along the direction of travel.
  float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
  if (spd > 1e-4 && mShape != SHAPE_DROPLET && mShape != SHAPE_STREAK) {
    vec2 e = vP / spd;
    dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
  }
  if (mQuant > 0.5) {
    float q = max(sz, 0.004);
    dp = P - (floor(cp / q) + 0.5) * q;  // on a grid of its own size
  }
  if (culled != 0 && dot(dp, dp) > support * support) return;

  float ang = S1.z + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * age + ph * 1.3) : 0.0);
  float tilt = S3.z + (mFlutW > 0.0 ? 0.9 * sin(mFlutW * 0.7 * age + ph) : 0.0);
  float ct = cos(tilt);
  float fore = max(abs(ct), mShape == SHAPE_LEAF ? 0.38 : 0.2);  // leaves glide mostly face-on
  float ca = cos(ang);
  float sa = sin(ang);
  vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / sz;
  vec2 lf = vec2(l.x / fore, l.y);

  ensureEnv();
  vec3 n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
  float dif = abs(dot(n, Lk));
  float backside = ct < 0.0 ? 0.62 : 1.0;

  float m = 0.0;
  vec2 tile = vec2(float(i % ATLAS_COLUMNS), float(i / ATLAS_COLUMNS));
  vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);
  float emissive = 0.0;
  float thick = 0.0;
  vec4 c = vec4(0.0);

  if (mShape == SHAPE_CHUNK) {  // irregular chunk
    float th = satan(lf.y, lf.x);
    float rr = 0.72 + 0.14 * sin(th * 3.0 + ph) + 0.08 * sin(th * 5.0 + ph * 1.7);
    float r = length(lf);
    m = 1.0 - smoothstep(rr - 0.06, rr, r);
    thick = smoothstep(rr - 0.12 - (1.0 - fore) * 0.25, rr - 0.04, r) * 0.35;
    c = atlasAt(tile, tuv);
  } else if (mShape == SHAPE_POLYGON) {  // faceted polygon
    float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
    float th = satan(lf.y, lf.x) + ph;
    float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
    float r = length(lf);
    m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
    thick = smoothstep(0.82 * rp - 0.1 - (1.0 - fore) * 0.35, 0.82 * rp - 0.02, r);
    c = atlasAt(tile, tuv);
    c.rgb += 0.3 * thick * c.a;  // the polished cut edge catches light
  } else if (mShape == SHAPE_LEAF) {  // leaf
    float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
    m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * step(abs(lf.y), 1.0);
    thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
    c = atlasAt(tile, tuv);
    c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
    c.rgb += vec3(0.12, 0.14, 0.05) * exp(-lf.x * lf.x * 90.0) * c.a;  // midrib
  } else if (mShape == SHAPE_DROPLET) {  // droplet
    vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
    vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
    q.x /= 1.0 + mStretch * spd * 8.0 + blurLen;
    float r = length(q);
    m = 1.0 - smoothstep(0.85, 1.0, r);
    vec3 body = unpm(atlasAt(tile, vec2(0.5)), vec3(0.6));
    vec3 nd = vec3(q * 0.9, sqrt(max(1.0 - dot(q, q) * 0.81, 0.0)));
    float fr = pow(1.0 - nd.z, 3.0);
    vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr);  // bright rim reflects the room
    col += vec3(1.0) * pow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) * 1.6;
    c = vec4(col, 0.85 + 0.15 * fr);
  } else if (mShape == SHAPE_CLOUD) {  // rolling gas cloud
    float rot = age * (0.6 + 0.4 * fract(ph));
    vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
    vec2 o2 = vec2(cos(ph * 1.7 - rot), sin(ph * 1.7 - rot)) * 0.4;
    float r = length(l);
    m = (exp(-r * r * 2.2) + 0.7 * exp(-dot(l - o1, l - o1) * 3.0) +
         0.6 * exp(-dot(l - o2, l - o2) * 3.5)) * 0.32;
    c = vec4(unpm(atlasAt(tile, clamp(l * 0.15 + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
    emissive = mAdditive;
  } else if (mShape == SHAPE_GLINT) {  // glint with a cross flare
    float r = length(l);
    float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + ph * 5.0);
    m = (exp(-r * r * 14.0) + (exp(-abs(l.x) * 22.0) * exp(-l.y * l.y * 1.5) +
                               exp(-abs(l.y) * 22.0) * exp(-l.x * l.x * 1.5)) * 0.5) *
        mix(1.0, tw, mTwinkle);
    c = vec4(mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
    emissive = 1.0;
  } else if (mShape == SHAPE_STREAK) {  // spark streak
    vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
    vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / sz;
    float len = 1.0 + mStretch * spd * 14.0 + blurLen;
    float along = clamp(q.x / len, -1.0, 0.3);
    m = exp(-q.y * q.y * 6.0) * smoothstep(-1.0, -0.2, along) *
        (1.0 - smoothstep(0.0, 0.3, q.x / len));
    m *= mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + ph * 7.0), mTwinkle);
    float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
    c = vec4(mix(mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) *
                     1.8,
                 vec3(1.0, 0.35, 0.08), cool * 0.6),
             1.0);
    emissive = 1.0;
  } else if (mShape == SHAPE_GRAIN) {  // grain
    m = 1.0 - smoothstep(0.7, 1.0, length(l));
    c = vec4(unpm(atlasAt(tile, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(i), 3.0))), 1.0);
  } else {  // pixel
    if (h21(vec2(float(i), floor(ptime * 15.0))) < 0.18) return;  // flicker
    vec2 lq = dp / sz;
    float edge = max(abs(lq.x), abs(lq.y));
    m = step(edge, 0.7);
    thick = step(0.55, edge) * 0.4;
    c = atlasAt(tile, clamp(lq * 0.5 + 0.5, 0.02, 0.98));
  }

  if (emissive < 0.5 && mShape != SHAPE_DROPLET) {
    vec3 alb = unpm(c, vec3(0.5));
    float nearFloor = exp(-max(S0.y - 0.03, 0.0) * 10.0);
    vec3 floorBounce = floorLight * 0.25 * nearFloor;  // light bounced up from the floor
    vec3 col = alb * (0.34 + 0.8 * dif) * backside + env * alb * 0.45 + floorBounce * alb;
    col = mix(col, col * 0.55, thick);  // the side is in shade
    if (mShape == SHAPE_POLYGON || mShape == SHAPE_PIXEL)
      col += vec3(1.0) * pow(max(dot(reflect(-Lk, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8;
    c = vec4(min(col, vec3(1.0)) * c.a, c.a);
  }

  c.rgb *= 0.72 + 0.56 * fract(ph * 3.17);

  if (mShape == SHAPE_CLOUD) {
    float grow = 1.0 + mExpand * (1.0 - S1.x);
    m /= grow * grow;  // the same mass over a bigger area
  } else if (mShape == SHAPE_GLINT) {
    m += 0.18 / (1.0 + dot(l, l) * 10.0);  // inverse-square halo
  }

  float rb = length(lf);
  float blob = exp(-rb * rb * 1.6) * 0.85;
  m = mix(m, min(m, blob) + blob * 0.35, endB) * (1.0 - 0.85 * endB);

  float dz = S3.x;
  float dof = clamp(abs(dz) * 0.35, 0.0, 0.6);
  m *= 1.0 - dof * 0.35;
  if (dz > 0.0) c.rgb *= 1.0 - clamp(dz * 0.18, 0.0, 0.45);  // far pieces are dimmer

  m *= smoothstep(0.0, 0.3, S1.x) / (1.0 + blurLen * 0.3);
  if (m <= 0.001) return;

  bool isFront = dz < -0.05;  // flying at the camera passes in front of the body
  if (emissive > 0.0) {
    if (isFront)
      glowF += c.rgb * m * emissive;
    else
      glowB += c.rgb * m * emissive;
    c *= 1.0 - emissive;
  }
  c *= m;
  if (isFront)
    front = c + front * (1.0 - c.a);
  else
    back = c + back * (1.0 - c.a);
}

void main() {
  uv = (gl_FragCoord.xy - viewOrigin) / viewSize;
  vec4 f = texture(fxTex, uv);
  P = vec2(uv.x * aspect, uv.y);
  C = vec2(aspect * 0.5, 0.5);
  front = vec4(0.0);
  back = vec4(0.0);
  glowF = vec3(0.0);
  glowB = vec3(0.0);
  float floorShadow = 0.0;

  envReady = false;

  bool shadowRows = uv.y < 0.08;
  // One loop, in ascending piece index (the stacking order): all 96, or the
  // tile's list of pieces that can reach it or shade its floor.
  int count = DEBRIS_PIECES;
  uvec4 bits = uvec4(0u);
  uvec4 shadowBits = uvec4(0xffffffu);
  if (culled != 0) {
    // The tile's list, and above it the ones of those whose shadow can matter.
    ivec2 pixel = ivec2(gl_FragCoord.xy - viewOrigin);
    ivec2 tiles = textureSize(tileTex, 0) / ivec2(1, 2);
    ivec2 t = clamp(pixel / int(tileSize), ivec2(0), tiles - 1);
    bits = uvec4(texelFetch(tileTex, t, 0));
    if (shadowRows) shadowBits = uvec4(texelFetch(tileTex, t + ivec2(0, tiles.y), 0));
    count = bitCount(bits.x) + bitCount(bits.y) + bitCount(bits.z) + bitCount(bits.w);
  }
  for (int k = 0; k < count; ++k) {
    int i = k;
    if (culled != 0) {
      int ch = bits.x != 0u ? 0 : (bits.y != 0u ? 1 : (bits.z != 0u ? 2 : 3));
      uint b = bits[ch];
      bits[ch] = b & (b - 1u);
      i = ch * LIST_BITS + findLSB(b);
    }
    if (shadowRows && ((shadowBits[i / LIST_BITS] >> uint(i % LIST_BITS)) & 1u) != 0u)
      floorShadow = max(floorShadow, shadowOf(i));
    shadePiece(i);
  }

  vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
  vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
  vec4 behind = back + gB * (1.0 - back.a);
  behind = behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
  vec4 res = f + behind * (1.0 - f.a);  // the effect over the pieces behind it
  vec4 infront = front + gF * (1.0 - front.a);
  vec4 o = infront + res * (1.0 - infront.a);
  o.a = clamp(o.a, 0.0, 1.0);
  fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}
