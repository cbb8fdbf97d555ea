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

const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);  // key light, deliberately not unit length

// The library's unPM keeps alpha down to 1e-4 and gives black below; pieces
// treat alpha below 1e-3 as empty and fall back to a colour of their own.
vec3 unPMOr(vec4 c, vec3 fallback) { return c.a > 1e-3 ? c.rgb / c.a : fallback; }

// atan with a defined value at the origin, alike on every driver. Like the
// library's fxAtan, but the origin is where |x| + |y| < 1e-20, and the debris
// shaders take no text from the shading library.
float atanZeroAtL1Origin(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

vec4 atlasAt(vec2 tile, vec2 t) { return texture(atlasTex, (tile + t) / ATLAS_GRID); }

vec2 P;  // the pixel, x scaled by the aspect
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
  env = unPMOr(envS * 0.25, vec3(0.0)) * min(envS.a * 0.25 + 0.15, 1.0);
  floorLight = unPMOr(texture(fxTex, vec2(uv.x, 0.04)), env);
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
  float persp = perspectiveAt(S3.x);
  vec2 cp = onScreen(S0.xy, aspect, persp);
  float sz0 = S2.x * persp;
  vec2 sp = vec2(P.x - cp.x, (P.y - 0.03) * 5.0);
  float life1 = texelFetch(s1Tex, ivec2(i, 0), 0).x;
  return exp(-dot(sp, sp) / max(sz0 * sz0 * 2.0, 1e-6)) * exp(-max(hgt, 0.0) * 12.0) *
         step(0.001, life1) * 0.5;
}

// A piece as this pixel sees it.
struct Piece {
  int i;
  vec4 S0, S1, S3;
  float persp;
  vec2 cp;       // centre on screen
  vec2 vP;       // velocity on screen
  float spd;
  float sz;      // size now, grown and melting
  float age;     // seconds
  float ph;      // the piece's own phase
  float endB;    // 0..1: the end of life melting into a blur
  float blurLen; // one frame of travel, in sizes
  vec2 dp;       // the pixel from the piece, squeezed and on the grid
};

// Its orientation at this pixel.
struct Pose {
  vec2 l;    // the pixel in the piece's frame, in units of its size
  vec2 lf;   // the same, foreshortened by the tilt
  float fore;
  vec3 n;
  float dif;
  float backside;
};

// What the shape leaves at the pixel.
struct Look {
  vec4 c;
  float m;  // mask
  float emissive;
  float thick;  // 0..1 towards the shaded side
};

// Where the piece is and how it moves; false where it can draw nothing here.
bool placePiece(int i, out Piece p) {
  // Culled: the piece's centre, reach and shape support, worked out once for
  // all pixels; beyond them the piece would return below without drawing.
  float support = 0.0;
  if (culled != 0) {
    vec4 R = texelFetch(reachTex, ivec2(i, 0), 0);
    vec2 d = P - R.xy;
    float reach = R.z * 1.001 + 1e-5;
    if (R.z < 0.0 || dot(d, d) > reach * reach) return false;
    support = R.w * 1.001 + 1e-5;
  }
  p.i = i;
  p.S0 = texelFetch(s0Tex, ivec2(i, 0), 0);
  vec4 S2 = texelFetch(s2Tex, ivec2(i, 0), 0);
  p.S3 = texelFetch(s3Tex, ivec2(i, 0), 0);
  p.persp = perspectiveAt(p.S3.x);  // nearer is bigger
  p.cp = onScreen(p.S0.xy, aspect, p.persp);
  p.vP = vec2(p.S0.z * aspect, p.S0.w) * p.persp;
  p.spd = length(p.vP);
  float sz0 = S2.x * p.persp;
  float ext = sz0 * (1.0 + mStretch * p.spd * 8.0) * (1.0 + mExpand) * 1.7 + mFlutA * 0.2 +
              p.spd * lastDt * 1.5;
  vec2 dp0 = P - p.cp;
  if (dot(dp0, dp0) > ext * ext) return false;
  p.S1 = texelFetch(s1Tex, ivec2(i, 0), 0);
  if (p.S1.x <= 0.0) return false;

  p.age = (1.0 - p.S1.x) * mLife;
  p.ph = S2.y;
  p.endB = 1.0 - smoothstep(0.0, 0.5, p.S1.x);
  p.sz = sz0 * (1.0 + mExpand * (1.0 - p.S1.x)) * (1.0 + 0.35 * p.endB);

  vec2 fl = vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * p.age + p.ph), 0.0) * p.persp;
  p.dp = dp0 - fl;

  // One frame of shutter: squeeze along the direction of travel.
  p.blurLen = p.spd * lastDt * 0.5 / max(p.sz, 1e-4);
  if (p.spd > 1e-4 && mShape != SHAPE_DROPLET && mShape != SHAPE_STREAK) {
    vec2 e = p.vP / p.spd;
    p.dp -= e * dot(p.dp, e) * (1.0 - 1.0 / (1.0 + p.blurLen));
  }
  if (mQuant > 0.5) {
    float q = max(p.sz, 0.004);
    p.dp = P - (floor(p.cp / q) + 0.5) * q;  // on a grid of its own size
  }
  return !(culled != 0 && dot(p.dp, p.dp) > support * support);
}

Pose poseOf(Piece p) {
  Pose o;
  float ang = p.S1.z + (mFlutW > 0.0 ? 0.7 * sin(mFlutW * p.age + p.ph * 1.3) : 0.0);
  float tilt = p.S3.z + (mFlutW > 0.0 ? 0.9 * sin(mFlutW * 0.7 * p.age + p.ph) : 0.0);
  float ct = cos(tilt);
  o.fore = max(abs(ct), mShape == SHAPE_LEAF ? 0.38 : 0.2);  // leaves glide mostly face-on
  float ca = cos(ang);
  float sa = sin(ang);
  o.l = vec2(ca * p.dp.x + sa * p.dp.y, -sa * p.dp.x + ca * p.dp.y) / p.sz;
  o.lf = vec2(o.l.x / o.fore, o.l.y);
  o.n = normalize(vec3(ca * sin(tilt), sa * sin(tilt), ct));
  o.dif = abs(dot(o.n, Lk));
  o.backside = ct < 0.0 ? 0.62 : 1.0;
  return o;
}

// The material's shape and colour; false where the pixel material flickers off.
bool shapeLook(Piece p, Pose o, out Look k) {
  vec2 l = o.l;
  vec2 lf = o.lf;
  float ph = p.ph;
  k.m = 0.0;
  k.emissive = 0.0;
  k.thick = 0.0;
  k.c = vec4(0.0);
  vec2 tile = vec2(float(p.i % ATLAS_COLUMNS), float(p.i / ATLAS_COLUMNS));
  vec2 tuv = clamp(lf * 0.5 + 0.5, 0.02, 0.98);

  if (mShape == SHAPE_CHUNK) {  // irregular chunk
    float th = atanZeroAtL1Origin(lf.y, lf.x);
    float rr = 0.72 + 0.14 * sin(th * 3.0 + ph) + 0.08 * sin(th * 5.0 + ph * 1.7);
    float r = length(lf);
    k.m = 1.0 - smoothstep(rr - 0.06, rr, r);
    k.thick = smoothstep(rr - 0.12 - (1.0 - o.fore) * 0.25, rr - 0.04, r) * 0.35;
    k.c = atlasAt(tile, tuv);
  } else if (mShape == SHAPE_POLYGON) {  // faceted polygon
    float nn = 3.0 + floor(fract(ph * 0.37) * 3.0);
    float th = atanZeroAtL1Origin(lf.y, lf.x) + ph;
    float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
    float r = length(lf);
    k.m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
    k.thick = smoothstep(0.82 * rp - 0.1 - (1.0 - o.fore) * 0.35, 0.82 * rp - 0.02, r);
    k.c = atlasAt(tile, tuv);
    k.c.rgb += 0.3 * k.thick * k.c.a;  // the polished cut edge catches light
  } else if (mShape == SHAPE_LEAF) {  // leaf
    float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
    k.m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * step(abs(lf.y), 1.0);
    k.thick = smoothstep(w - 0.1, w - 0.02, abs(lf.x)) * 0.25;
    k.c = atlasAt(tile, tuv);
    k.c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
    k.c.rgb += vec3(0.12, 0.14, 0.05) * exp(-lf.x * lf.x * 90.0) * k.c.a;  // midrib
  } else if (mShape == SHAPE_DROPLET) {  // droplet
    vec2 e = p.spd > 1e-4 ? p.vP / p.spd : vec2(0.0, -1.0);
    vec2 q = vec2(dot(p.dp, e), e.x * p.dp.y - e.y * p.dp.x) / p.sz;
    q.x /= 1.0 + mStretch * p.spd * 8.0 + p.blurLen;
    float r = length(q);
    k.m = 1.0 - smoothstep(0.85, 1.0, r);
    vec3 body = unPMOr(atlasAt(tile, vec2(0.5)), vec3(0.6));
    vec3 nd = vec3(q * 0.9, sqrt(max(1.0 - dot(q, q) * 0.81, 0.0)));
    float fr = pow(1.0 - nd.z, 3.0);
    vec3 col = mix(body * 1.05 + 0.08, env + body * 0.6 + 0.25, fr);  // bright rim reflects the room
    col += vec3(1.0) * pow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0) * 1.6;
    k.c = vec4(col, 0.85 + 0.15 * fr);
  } else if (mShape == SHAPE_CLOUD) {  // rolling gas cloud
    float rot = p.age * (0.6 + 0.4 * fract(ph));
    vec2 o1 = vec2(cos(ph + rot), sin(ph + rot)) * 0.45;
    vec2 o2 = vec2(cos(ph * 1.7 - rot), sin(ph * 1.7 - rot)) * 0.4;
    float r = length(l);
    k.m = (exp(-r * r * 2.2) + 0.7 * exp(-dot(l - o1, l - o1) * 3.0) +
           0.6 * exp(-dot(l - o2, l - o2) * 3.5)) * 0.32;
    k.c = vec4(unPMOr(atlasAt(tile, clamp(l * 0.15 + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
    k.emissive = mAdditive;
  } else if (mShape == SHAPE_GLINT) {  // glint with a cross flare
    float r = length(l);
    float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + ph * 5.0);
    k.m = (exp(-r * r * 14.0) + (exp(-abs(l.x) * 22.0) * exp(-l.y * l.y * 1.5) +
                                 exp(-abs(l.y) * 22.0) * exp(-l.x * l.x * 1.5)) * 0.5) *
          mix(1.0, tw, mTwinkle);
    k.c = vec4(mix(unPMOr(atlasAt(tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35) * 1.6, 1.0);
    k.emissive = 1.0;
  } else if (mShape == SHAPE_STREAK) {  // spark streak
    vec2 e = p.spd > 1e-4 ? p.vP / p.spd : vec2(0.0, 1.0);
    vec2 q = vec2(dot(p.dp, e), e.x * p.dp.y - e.y * p.dp.x) / p.sz;
    float len = 1.0 + mStretch * p.spd * 14.0 + p.blurLen;
    float along = clamp(q.x / len, -1.0, 0.3);
    k.m = exp(-q.y * q.y * 6.0) * smoothstep(-1.0, -0.2, along) *
          (1.0 - smoothstep(0.0, 0.3, q.x / len));
    k.m *= mix(1.0, 0.7 + 0.3 * sin(ptime * 30.0 + ph * 7.0), mTwinkle);
    float cool = smoothstep(0.0, 1.0, p.age / max(mLife, 1e-3));
    k.c = vec4(mix(mix(unPMOr(atlasAt(tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4) *
                       1.8,
                   vec3(1.0, 0.35, 0.08), cool * 0.6),
               1.0);
    k.emissive = 1.0;
  } else if (mShape == SHAPE_GRAIN) {  // grain
    k.m = 1.0 - smoothstep(0.7, 1.0, length(l));
    k.c = vec4(unPMOr(atlasAt(tile, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * h21(vec2(float(p.i), 3.0))), 1.0);
  } else {  // pixel
    if (h21(vec2(float(p.i), floor(ptime * 15.0))) < 0.18) return false;  // flicker
    vec2 lq = p.dp / p.sz;
    float edge = max(abs(lq.x), abs(lq.y));
    k.m = step(edge, 0.7);
    k.thick = step(0.55, edge) * 0.4;
    k.c = atlasAt(tile, clamp(lq * 0.5 + 0.5, 0.02, 0.98));
  }
  return true;
}

// A piece that does not glow is lit like an object in the room: the key
// light, the light around it and the light bounced up from the floor.
void lightInRoom(inout Look k, Piece p, Pose o) {
  vec3 alb = unPMOr(k.c, vec3(0.5));
  float nearFloor = exp(-max(p.S0.y - 0.03, 0.0) * 10.0);
  vec3 floorBounce = floorLight * 0.25 * nearFloor;  // light bounced up from the floor
  vec3 col = alb * (0.34 + 0.8 * o.dif) * o.backside + env * alb * 0.45 + floorBounce * alb;
  col = mix(col, col * 0.55, k.thick);  // the side is in shade
  if (mShape == SHAPE_POLYGON || mShape == SHAPE_PIXEL)
    col += vec3(1.0) * pow(max(dot(reflect(-Lk, o.n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0) * 0.8;
  k.c = vec4(min(col, vec3(1.0)) * k.c.a, k.c.a);
}

// The mask over the piece's life and depth: melting into a blob at the end,
// softer out of focus, fading in and out, thinner when blurred.
void fadeByLifeAndDepth(inout Look k, Piece p, Pose o) {
  if (mShape == SHAPE_CLOUD) {
    float grow = 1.0 + mExpand * (1.0 - p.S1.x);
    k.m /= grow * grow;  // the same mass over a bigger area
  } else if (mShape == SHAPE_GLINT) {
    k.m += 0.18 / (1.0 + dot(o.l, o.l) * 10.0);  // inverse-square halo
  }

  float rb = length(o.lf);
  float blob = exp(-rb * rb * 1.6) * 0.85;
  k.m = mix(k.m, min(k.m, blob) + blob * 0.35, p.endB) * (1.0 - 0.85 * p.endB);

  float dz = p.S3.x;
  float dof = clamp(abs(dz) * 0.35, 0.0, 0.6);
  k.m *= 1.0 - dof * 0.35;
  if (dz > 0.0) k.c.rgb *= 1.0 - clamp(dz * 0.18, 0.0, 0.45);  // far pieces are dimmer

  k.m *= smoothstep(0.0, 0.3, p.S1.x) / (1.0 + p.blurLen * 0.3);
}

// Adds the piece over the ones before it, in front of the body or behind.
void stack(Look k, float dz) {
  bool isFront = dz < -0.05;  // flying at the camera passes in front of the body
  vec4 c = k.c;
  if (k.emissive > 0.0) {
    if (isFront)
      glowF += c.rgb * k.m * k.emissive;
    else
      glowB += c.rgb * k.m * k.emissive;
    c *= 1.0 - k.emissive;
  }
  c *= k.m;
  if (isFront)
    front = c + front * (1.0 - c.a);
  else
    back = c + back * (1.0 - c.a);
}

void shadePiece(int i) {
  Piece p;
  if (!placePiece(i, p)) return;
  Pose o = poseOf(p);
  ensureEnv();
  Look k;
  if (!shapeLook(p, o, k)) return;
  if (k.emissive < 0.5 && mShape != SHAPE_DROPLET) lightInRoom(k, p, o);
  k.c.rgb *= 0.72 + 0.56 * fract(p.ph * 3.17);
  fadeByLifeAndDepth(k, p, o);
  if (k.m <= 0.001) return;
  stack(k, p.S3.x);
}

// The tile's list of pieces that can reach it (culled), and of those the ones
// whose floor shadow can matter here.
uvec4 listBits;
uvec4 shadowBits;
int listedCount() {
  ivec2 pixel = ivec2(gl_FragCoord.xy - viewOrigin);
  ivec2 tiles = textureSize(tileTex, 0) / ivec2(1, 2);
  ivec2 t = clamp(pixel / int(tileSize), ivec2(0), tiles - 1);
  listBits = uvec4(texelFetch(tileTex, t, 0));
  if (uv.y < 0.08) shadowBits = uvec4(texelFetch(tileTex, t + ivec2(0, tiles.y), 0));
  return bitCount(listBits.x) + bitCount(listBits.y) + bitCount(listBits.z) + bitCount(listBits.w);
}
// The next listed piece, in ascending index.
int takeListed() {
  int ch = listBits.x != 0u ? 0 : (listBits.y != 0u ? 1 : (listBits.z != 0u ? 2 : 3));
  uint b = listBits[ch];
  listBits[ch] = b & (b - 1u);
  return ch * LIST_BITS + findLSB(b);
}

// The effect over the pieces behind it and the floor shadow, the pieces in
// front over that, as a valid premultiplied colour.
vec4 composed(vec4 f, float floorShadow) {
  vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
  vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
  vec4 behind = back + gB * (1.0 - back.a);
  behind = behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
  vec4 res = f + behind * (1.0 - f.a);  // the effect over the pieces behind it
  vec4 infront = front + gF * (1.0 - front.a);
  vec4 o = infront + res * (1.0 - infront.a);
  o.a = clamp(o.a, 0.0, 1.0);
  return vec4(clamp(o.rgb, vec3(0.0), vec3(o.a)), o.a);
}

void main() {
  uv = (gl_FragCoord.xy - viewOrigin) / viewSize;
  vec4 f = texture(fxTex, uv);
  P = vec2(uv.x * aspect, uv.y);
  front = vec4(0.0);
  back = vec4(0.0);
  glowF = vec3(0.0);
  glowB = vec3(0.0);
  envReady = false;
  float floorShadow = 0.0;

  // One loop, in ascending piece index (the stacking order): all pieces, or
  // the tile's list of pieces that can reach it or shade its floor.
  bool shadowRows = uv.y < 0.08;
  shadowBits = uvec4(0xffffffu);
  int count = culled != 0 ? listedCount() : DEBRIS_PIECES;
  for (int k = 0; k < count; ++k) {
    int i = k;
    if (culled != 0) i = takeListed();
    if (shadowRows && ((shadowBits[i / LIST_BITS] >> uint(i % LIST_BITS)) & 1u) != 0u)
      floorShadow = max(floorShadow, shadowOf(i));
    shadePiece(i);
  }
  fragColor = composed(f, floorShadow);
}
