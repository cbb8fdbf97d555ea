/*
 * Draws a dancing figure with a soft alpha matte, and a still backdrop to go behind it, from
 * nothing but a clip's size, seed and loop length. The seed fixes colours, proportions and texture
 * noise; the frame index only moves the dance phase, from which a list of tapered capsules is
 * built. Each pixel measures its distance to those capsules, takes its colour by painting them in
 * list order and its alpha from the nearest one. That colour is not yet multiplied by alpha, which
 * has to happen before the figure is laid over the backdrop.
 */
#include "sample_figure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace zv {
namespace sample {

namespace {

constexpr float kPi = 3.14159265358979f;

// The pose uses this with y up and the backdrop with y down, so a sign copied from one to the
// other is flipped.
struct V2 {
  float x = 0.0f, y = 0.0f;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
float dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
float length(V2 a) { return std::sqrt(dot(a, a)); }
// Counter-clockwise rotation (y up).
V2 rotate(V2 v, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {c * v.x - s * v.y, s * v.x + c * v.y};
}

struct Rgb {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};
Rgb operator*(Rgb c, float s) { return {c.r * s, c.g * s, c.b * s}; }
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb mix(Rgb a, Rgb b, float t) { return a * (1.0f - t) + b * t; }

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
// The edges may be given in falling order, which turns the ramp round: smoothstep(0.012, -0.012,
// d) is 1 up to d = -0.012, 0.5 at 0 and 0 from 0.012 on. The matte and the backdrop's shapes rely
// on this. Equal edges would divide by zero.
float smoothstep(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}

// Each step can be undone (a xor with a right shift, a multiplication by an odd number modulo
// 2^32), so two different inputs never give the same result. Zero maps to zero.
uint32_t hash32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// Deterministic generator for the look; independent of the standard library's
// distributions, whose results differ between implementations.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(hash32(seed ^ 0x9e3779b9u)) {}
  float uniform() {
    state_ = hash32(state_ + 0x6d2b79f5u);
    // The upper 24 bits fit a float exactly, so the largest result is 16777215/16777216 and never
    // 1.
    return static_cast<float>(state_ >> 8) * (1.0f / 16777216.0f);
  }
  float range(float lo, float hi) { return lo + (hi - lo) * uniform(); }
  // With 5 entries, 0.5 gives 2.5 and so index 2. The count must be at least 1 and no more than
  // the table's length.
  int pick(int count) { return std::min(count - 1, static_cast<int>(uniform() * count)); }

 private:
  uint32_t state_;
};

float lattice(int x, int y, uint32_t seed) {
  // Negative coordinates wrap to large unsigned values, which is well defined, so the noise
  // carries on across the origin.
  const uint32_t h = hash32(static_cast<uint32_t>(x) * 0x8da6b343u ^
                            static_cast<uint32_t>(y) * 0xd8163841u ^ seed * 0xcb1ab31fu);
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// Smooth value noise in 0..1.
float valueNoise(float x, float y, uint32_t seed) {
  // Floor, not a plain cast, which would round towards zero: -0.25 belongs to cell -1 at position
  // 0.75, and a cast would put it in cell 0.
  const float fx = std::floor(x), fy = std::floor(y);
  const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
  float tx = x - fx, ty = y - fy;
  tx = tx * tx * (3.0f - 2.0f * tx);
  ty = ty * ty * (3.0f - 2.0f * ty);
  const float a = lattice(ix, iy, seed), b = lattice(ix + 1, iy, seed);
  const float c = lattice(ix, iy + 1, seed), d = lattice(ix + 1, iy + 1, seed);
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// The hue is in turns, 0 to 1, and must not be negative because fmod keeps the sign. Hue 0 gives k
// = 5, 3 and 1 for the three channels: red stays at v, green and blue drop to v - v * s.
Rgb hsv(float h, float s, float v) {
  auto channel = [&](float n) {
    const float k = std::fmod(n + h * 6.0f, 6.0f);
    return v - v * s * std::max(0.0f, std::min({k, 4.0f - k, 1.0f}));
  };
  return {channel(5.0f), channel(3.0f), channel(1.0f)};
}

enum class Surface { Skin, Shirt, Trousers, Shoe, Head };

// Everything the seed decides about the figure.
struct Look {
  Rgb skin, hair, shirt, stripe, trousers, shoe;
  float stripePeriod = 0.05f;
  float shoulderHalf = 0.1f;
  float hipHalf = 0.05f;
  float limb = 1.0f;  // thickness factor
  // Added to the loop's angle, so different seeds start at different points of the dance.
  float phase = 0.0f;
  float swayAmount = 0.05f;
  uint32_t noiseSeed = 0;
};

Look makeLook(uint32_t seed) {
  // The values come from one running sequence: a draw added or removed here changes all that are
  // drawn after it.
  Random rnd(seed);
  static const Rgb kSkins[] = {{0.96f, 0.80f, 0.69f}, {0.87f, 0.68f, 0.53f}, {0.76f, 0.57f, 0.42f},
                               {0.55f, 0.38f, 0.26f}, {0.40f, 0.27f, 0.19f}};
  static const Rgb kHair[] = {{0.09f, 0.07f, 0.06f}, {0.28f, 0.18f, 0.10f}, {0.55f, 0.40f, 0.22f},
                              {0.80f, 0.66f, 0.40f}, {0.45f, 0.12f, 0.06f}};
  Look look;
  look.skin = kSkins[rnd.pick(5)];
  look.hair = kHair[rnd.pick(5)];
  const float shirtHue = rnd.uniform();
  look.shirt = hsv(shirtHue, rnd.range(0.45f, 0.75f), rnd.range(0.65f, 0.85f));
  // The stripe's hue lies 0.35 to 0.65 of a turn from the shirt's, so the two stay apart on the
  // colour wheel; fmod brings 1.3 back to 0.3.
  look.stripe = hsv(std::fmod(shirtHue + rnd.range(0.35f, 0.65f), 1.0f), 0.25f, 0.95f);
  look.trousers = hsv(rnd.range(0.57f, 0.64f), rnd.range(0.35f, 0.55f), rnd.range(0.28f, 0.42f));
  look.shoe = hsv(rnd.uniform(), 0.2f, rnd.range(0.12f, 0.3f));
  look.stripePeriod = rnd.range(0.035f, 0.06f);
  look.shoulderHalf = rnd.range(0.092f, 0.108f);
  look.hipHalf = rnd.range(0.045f, 0.055f);
  look.limb = rnd.range(0.9f, 1.1f);
  look.phase = rnd.range(0.0f, 2.0f * kPi);
  look.swayAmount = rnd.range(0.04f, 0.07f);
  // Hashed directly from the seed instead of drawn, so a change to the draws above leaves the
  // texture noise as it is.
  look.noiseSeed = hash32(seed * 2654435761u + 17u);
  return look;
}

// A tapered capsule: the segment a-b swept by a radius going from ra to rb.
struct Part {
  V2 a, b;
  float ra = 0.0f, rb = 0.0f;
  Surface surface = Surface::Skin;
  float headTilt = 0.0f;  // Head only: the face's up direction
};

struct Hit {
  float distance;  // figure units, negative inside
  float along;     // figure units from a, along the axis
  float across;    // signed, figure units
  float depth;     // 0 at the rim, 1 on the axis (for shading)
  V2 normal2d;     // outward direction in the picture plane
};

// Projects p onto the segment, clamps to its ends and compares the distance from there with the
// radius at that spot. The radius must be above zero, as the depth divides by it.
Hit trace(const Part& part, V2 p) {
  const V2 ab = part.b - part.a, ap = p - part.a;
  const float len2 = dot(ab, ab);
  const float t = len2 > 1e-12f ? clamp01(dot(ap, ab) / len2) : 0.0f;
  const V2 closest = part.a + ab * t;
  const V2 off = p - closest;
  const float q = length(off);
  const float r = part.ra + (part.rb - part.ra) * t;
  const float len = std::sqrt(len2);
  // When both ends coincide the part is a disc, and its texture axis points straight up.
  const V2 axis = len > 1e-6f ? ab * (1.0f / len) : V2{0.0f, 1.0f};
  Hit h;
  h.distance = q - r;
  h.along = dot(ap, axis);  // not clamped: textures continue over the caps
  // Positive to the left of the axis, looking from a to b.
  h.across = axis.x * off.y - axis.y * off.x;
  h.depth = std::sqrt(std::max(0.0f, 1.0f - (q / r) * (q / r)));
  h.normal2d = q > 1e-7f ? off * (1.0f / q) : V2{0.0f, 0.0f};
  return h;
}

// The figure's pose at dance phase `phi`, in figure units: feet on y = 0,
// about one unit tall, centred on x = 0 before the sway.
std::vector<Part> pose(const Look& look, float phi) {
  // The phase enters only through sines of phi and 2 * phi, so the pose at phi + 2 pi equals that
  // at phi and the loop closes. New movement needs whole multiples too. The order of the parts is
  // the painting order: later ones cover earlier ones, so the arms pass in front of the torso.
  std::vector<Part> parts;
  const float s = std::sin(phi);
  const float sway = look.swayAmount * s;
  const float lean = 0.07f * std::sin(phi + 0.8f);
  const float L = look.limb;

  // Legs: thighs open outwards, shins come back in, knees bend (foreshortened).
  const float thigh = 0.235f, shin = 0.225f, ankle = 0.035f;
  // Swings between 0.08 and 0.22 radians; the right leg is half a turn behind, so one opens while
  // the other closes.
  const float openL = 0.08f + 0.14f * (0.5f + 0.5f * std::sin(phi));
  const float openR = 0.08f + 0.14f * (0.5f + 0.5f * std::sin(phi + kPi));
  const float bendL = 0.45f * (0.5f + 0.5f * std::sin(2.0f * phi + 1.0f));
  const float bendR = 0.45f * (0.5f + 0.5f * std::sin(2.0f * phi + 1.0f + kPi));
  auto legDrop = [&](float open, float bend) {
    // The hip-to-ankle height, by the same formula as the y steps in addLeg. The two must change
    // together, or the standing foot leaves the floor.
    const float k = std::cos(bend * 0.8f);
    return thigh * k * std::cos(open) + shin * k * std::cos(open * 0.7f);
  };
  // The longer leg stands on the floor; the other one lifts.
  const float hipY = ankle + std::max(legDrop(openL, bendL), legDrop(openR, bendR));
  // The rest of the body hangs from this point, so the sway carries the whole figure, feet
  // included.
  const V2 pelvis{sway, hipY};

  auto addLeg = [&](float side, float open, float bend) {
    // The picture is flat, so a bent knee is shown by shortening thigh and shin alike: the largest
    // bend, 0.45, gives cos(0.36), about 0.94 of the length.
    const float k = std::cos(bend * 0.8f);
    const V2 hip = pelvis + V2{side * look.hipHalf, 0.0f};
    const V2 knee = hip + V2{side * std::sin(open), -std::cos(open)} * (thigh * k);
    const V2 anklePos =
        knee + V2{-side * std::sin(open * 0.7f) * 0.25f, -std::cos(open * 0.7f)} * (shin * k);
    parts.push_back({hip, knee, 0.064f * L, 0.05f * L, Surface::Trousers});
    parts.push_back({knee, anklePos, 0.05f * L, 0.038f * L, Surface::Trousers});
    parts.push_back({anklePos + V2{0.0f, -0.012f}, anklePos + V2{side * 0.05f, -0.018f}, 0.028f,
                     0.024f, Surface::Shoe});
  };
  addLeg(-1.0f, openL, bendL);
  addLeg(1.0f, openR, bendR);

  // Pelvis, torso (wider at the chest), shoulders, neck and head.
  const V2 hipL = pelvis + V2{-look.hipHalf, 0.01f}, hipR = pelvis + V2{look.hipHalf, 0.01f};
  parts.push_back({hipL, hipR, 0.07f, 0.07f, Surface::Trousers});
  // A positive lean is counter-clockwise and tips the body to the left. Each upper part is turned
  // by the same angle, which keeps them joined.
  const V2 chest = pelvis + rotate(V2{0.0f, 0.27f}, lean);
  parts.push_back({pelvis + rotate(V2{0.0f, 0.05f}, lean), chest, 0.085f, 0.1f, Surface::Shirt});
  const V2 neckBase = pelvis + rotate(V2{0.0f, 0.31f}, lean);
  const V2 shoulderL = neckBase + rotate(V2{-look.shoulderHalf, -0.025f}, lean);
  const V2 shoulderR = neckBase + rotate(V2{look.shoulderHalf, -0.025f}, lean);
  parts.push_back({shoulderL, shoulderR, 0.048f, 0.048f, Surface::Shirt});
  const float nod = 0.12f * std::sin(phi * 2.0f + 0.4f) + lean * 0.5f;
  const V2 neckTop = neckBase + rotate(V2{0.0f, 0.06f}, lean);
  parts.push_back({neckBase, neckTop, 0.034f, 0.03f, Surface::Skin});
  const V2 headCentre = neckTop + rotate(V2{0.0f, 0.072f}, lean + nod);
  Part head{headCentre + rotate(V2{0.0f, -0.014f}, lean + nod),
            headCentre + rotate(V2{0.0f, 0.014f}, lean + nod), 0.066f, 0.066f, Surface::Head};
  // surfaceColour turns the point back by this angle, so the hairline follows the head.
  head.headTilt = lean + nod;
  parts.push_back(head);

  // Arms: raised outwards in turn, elbows bending up; short sleeves.
  const float upper = 0.155f, fore = 0.15f;
  auto addArm = [&](V2 shoulder, float side, float raise, float elbow) {
    // An angle of 0 hangs straight down and pi/2 is level. The raise runs from 0.2 to 1.65, just
    // above level, and the elbow's angle is added to it for the forearm.
    const V2 dirUpper{side * std::sin(raise), -std::cos(raise)};
    const V2 elbowPos = shoulder + dirUpper * upper;
    const float foreAngle = raise + elbow;
    const V2 wrist = elbowPos + V2{side * std::sin(foreAngle), -std::cos(foreAngle)} * fore;
    parts.push_back({shoulder, elbowPos, 0.042f * L, 0.036f * L, Surface::Shirt});
    parts.push_back({elbowPos, wrist, 0.031f * L, 0.026f * L, Surface::Skin});
    // The hand carries the forearm on past the wrist by 0.22 of its length.
    parts.push_back({wrist, wrist + (wrist - elbowPos) * 0.22f, 0.03f, 0.026f, Surface::Skin});
  };
  addArm(shoulderL, -1.0f, 0.2f + 1.45f * (0.5f + 0.5f * std::sin(phi)),
         0.2f + 0.8f * (0.5f + 0.5f * std::sin(2.0f * phi + 0.5f)));
  addArm(shoulderR, 1.0f, 0.2f + 1.45f * (0.5f + 0.5f * std::sin(phi + 2.2f)),
         0.2f + 0.8f * (0.5f + 0.5f * std::sin(2.0f * phi + 2.9f)));
  return parts;
}

// Base colour of a surface at a point, with its texture.
Rgb surfaceColour(const Look& look, const Part& part, const Hit& hit, V2 p) {
  // Each texture adds its own offset to the seed so that the patterns do not line up. Head and
  // bare skin share offset 6, which lets the face and neck match.
  const uint32_t seed = look.noiseSeed;
  switch (part.surface) {
    case Surface::Shirt: {
      // Measured along the part's axis, so the stripes run across it and turn with the limb.
      const float wave = 0.5f + 0.5f * std::cos(2.0f * kPi * hit.along / look.stripePeriod);
      Rgb c = mix(look.shirt, look.stripe, 0.75f * smoothstep(0.55f, 0.75f, wave));
      const float weave = valueNoise(hit.along * 220.0f, hit.across * 220.0f, seed);
      const float folds = valueNoise(hit.along * 18.0f, hit.across * 9.0f, seed + 1);
      return c * (0.9f + 0.12f * weave + 0.12f * (folds - 0.5f));
    }
    case Surface::Trousers: {
      const float twill = 0.5f + 0.5f * std::sin((hit.along + hit.across) * 900.0f);
      // Taken from the point in figure space, so the grain stays put while the leg moves through
      // it; the twill and wear follow the leg.
      const float grain = valueNoise(p.x * 260.0f, p.y * 260.0f, seed + 2);
      const float wear = valueNoise(hit.along * 12.0f, hit.across * 12.0f, seed + 3);
      return look.trousers * (0.85f + 0.1f * twill + 0.15f * grain) + Rgb{0.05f, 0.06f, 0.08f} * wear;
    }
    case Surface::Shoe:
      return look.shoe * (0.9f + 0.2f * valueNoise(p.x * 150.0f, p.y * 150.0f, seed + 4));
    case Surface::Head: {
      // Hair over the top and down the sides of the head.
      const V2 local = rotate(p - (part.a + part.b) * 0.5f, -part.headTilt);
      const float r = part.ra;
      const float u = local.x / r;
      // Hair lies above this height in the head's own frame. It is 0.2 r at the middle and falls
      // to -0.4 r at u = 1 or -1, which brings the hair down at the sides.
      const float hairline = r * (0.2f - 0.6f * u * u);
      const float strands = valueNoise(local.x * 160.0f, local.y * 25.0f, seed + 5);
      const Rgb hair = look.hair * (0.75f + 0.5f * strands);
      const Rgb skin = look.skin * (0.97f + 0.06f * valueNoise(p.x * 90.0f, p.y * 90.0f, seed + 6));
      return mix(skin, hair, smoothstep(hairline - 0.01f, hairline + 0.01f, local.y));
    }
    case Surface::Skin:
    default:
      return look.skin * (0.97f + 0.06f * valueNoise(p.x * 90.0f, p.y * 90.0f, seed + 6));
  }
}

// Round-body lighting: a light from the upper left and front.
float shade(const Hit& hit) {
  // Rebuilds a unit normal in three dimensions: at 0.6 of the radius the depth is 0.8, so the
  // sideways part is 0.6. Beyond the rim the depth is 0 and the rim's normal carries on into the
  // soft edge.
  const float nx = hit.normal2d.x * std::sqrt(std::max(0.0f, 1.0f - hit.depth * hit.depth));
  const float ny = hit.normal2d.y * std::sqrt(std::max(0.0f, 1.0f - hit.depth * hit.depth));
  const float nz = hit.depth;
  const float lx = -0.45f, ly = 0.55f, lz = 0.70f;
  const float ln = 1.0f / std::sqrt(lx * lx + ly * ly + lz * lz);
  const float diffuse = std::max(0.0f, (nx * lx + ny * ly + nz * lz) * ln);
  // Ranges from 0.32 to 1.10, so a lit colour can pass 1; toByte clamps it.
  return 0.32f + 0.78f * diffuse;
}

uint8_t toByte(float v) { return static_cast<uint8_t>(std::lround(clamp01(v) * 255.0f)); }

}  // namespace

Picture renderFigure(const FigureClip& clip, int index) {
  Picture pic;
  pic.width = std::max(clip.width, 1);
  pic.height = std::max(clip.height, 1);
  // Starts as transparent black, which is what pixels skipped below keep.
  pic.rgba.assign(static_cast<size_t>(pic.width) * pic.height * 4, 0);

  const Look look = makeLook(clip.seed);
  const int loop = std::max(clip.loopFrames, 1);
  // The second modulo handles negative indices: with a loop of 60, index -1 gives frame 59.
  const int frame = ((index % loop) + loop) % loop;
  const float phi = look.phase + 2.0f * kPi * static_cast<float>(frame) / static_cast<float>(loop);
  const std::vector<Part> parts = pose(look, phi);

  // Figure units to pixels: the figure fills most of the height, never wider
  // than the picture.
  const float W = static_cast<float>(pic.width), H = static_cast<float>(pic.height);
  // At 1920 x 1080 the height decides, 928.8 pixels per unit; at 1080 x 1920 the width does, 1134.
  const float unit = std::min(0.86f * H, 1.05f * W);
  const float groundY = 0.5f * (H + 0.98f * unit);  // pixel row (from the top) of the floor
  const float centreX = 0.5f * W;
  // Soft matte edge, as an upstream keyer would give it.
  const float feather = std::max(1.5f, 0.016f * unit);

  // Bounding box of the figure in pixels.
  float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
  for (const Part& part : parts) {
    const float r = std::max(part.ra, part.rb);
    minX = std::min({minX, part.a.x - r, part.b.x - r});
    maxX = std::max({maxX, part.a.x + r, part.b.x + r});
    minY = std::min({minY, part.a.y - r, part.b.y - r});
    maxY = std::max({maxY, part.a.y + r, part.b.y + r});
  }
  // Figure y points up and rows count down, so maxY gives the top row and minY the bottom one. The
  // margin takes in the feather; without it the soft edge would be cut off.
  const int x0 = std::max(0, static_cast<int>(std::floor(centreX + minX * unit - feather - 1.0f)));
  const int x1 = std::min(pic.width, static_cast<int>(std::ceil(centreX + maxX * unit + feather + 1.0f)));
  const int y0 = std::max(0, static_cast<int>(std::floor(groundY - maxY * unit - feather - 1.0f)));
  const int y1 = std::min(pic.height, static_cast<int>(std::ceil(groundY - minY * unit + feather + 1.0f)));

  for (int py = y0; py < y1; ++py) {
    for (int px = x0; px < x1; ++px) {
      const V2 p{(static_cast<float>(px) + 0.5f - centreX) / unit,
                 (groundY - (static_cast<float>(py) + 0.5f)) / unit};
      float nearest = 1e9f;
      Rgb colour;
      float weight = 0.0f;
      for (const Part& part : parts) {
        const Hit hit = trace(part, p);
        const float dPixels = hit.distance * unit;
        // Has to come before the skip below, since alpha needs the distance to the closest part.
        nearest = std::min(nearest, dPixels);
        // Colour reaches half a feather beyond the crisp outline, so the
        // soft edge of the matte has the colour of the part under it.
        const float cover = clamp01(0.5f - (dPixels - 0.5f * feather));
        if (cover <= 0.0f) continue;
        const Rgb c = surfaceColour(look, part, hit, p) * shade(hit);
        // The colour builds up from black already scaled by the weight: a single part at cover 0.5
        // leaves half its colour and a weight of 0.5, and the division below restores the full
        // colour.
        colour = mix(colour, c, cover);
        weight = cover + (1.0f - cover) * weight;
      }
      // Falls from 1 at half a feather inside the outline to 0 at half a feather outside. Where it
      // is above 0 the nearest part's cover is over 0.5, so the weight is never close to zero when
      // it divides.
      const float alpha = smoothstep(0.5f * feather, -0.5f * feather, nearest);
      if (alpha <= 0.0f || weight <= 0.0f) continue;
      // Depends on the pixel and seed but not on the frame, so the grain stands still. It shifts a
      // channel by at most 0.015.
      const float grain = (lattice(px, py, look.noiseSeed + 7u) - 0.5f) * 0.03f;
      const float inv = 1.0f / weight;
      uint8_t* out = &pic.rgba[(static_cast<size_t>(py) * pic.width + px) * 4];
      out[0] = toByte(colour.r * inv + grain);
      out[1] = toByte(colour.g * inv + grain);
      out[2] = toByte(colour.b * inv + grain);
      out[3] = toByte(alpha);
      // An alpha too small for one step of a byte rounds to 0; clearing the colour keeps
      // transparent pixels all zero.
      if (out[3] == 0) out[0] = out[1] = out[2] = 0;
    }
  }
  return pic;
}

void premultiply(Picture& picture) {
  // The flag makes a second call harmless; multiplying twice would darken the soft edge.
  if (picture.premultiplied) return;
  for (size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
    const unsigned a = picture.rgba[i + 3];
    // Adding 127 rounds to nearest: 200 at alpha 128 becomes 100. Even 255 gives exactly alpha, so
    // no channel ends above it, which renderFigureOpaque depends on.
    for (int c = 0; c < 3; ++c)
      picture.rgba[i + c] = static_cast<uint8_t>((picture.rgba[i + c] * a + 127u) / 255u);
  }
  picture.premultiplied = true;
}

Picture renderFigurePremultiplied(const FigureClip& clip, int index) {
  Picture pic = renderFigure(clip, index);
  premultiply(pic);
  return pic;
}

Picture renderBackdrop(const FigureClip& clip) {
  Picture pic;
  pic.width = std::max(clip.width, 1);
  pic.height = std::max(clip.height, 1);
  pic.premultiplied = true;  // opaque: both at once
  // Sets alpha to 255 once; the loop below writes only the three colour channels.
  pic.rgba.assign(static_cast<size_t>(pic.width) * pic.height * 4, 255);

  // Its own stream, so the figure's look does not change with the backdrop's.
  Random rnd(hash32(clip.seed) ^ 0x5bd1e995u);
  const float hue = rnd.uniform();
  const Rgb top = hsv(hue, rnd.range(0.25f, 0.4f), rnd.range(0.6f, 0.75f));
  const Rgb bottom = hsv(std::fmod(hue + rnd.range(0.05f, 0.15f), 1.0f), rnd.range(0.35f, 0.5f),
                         rnd.range(0.3f, 0.45f));
  const float tilt = rnd.range(-0.25f, 0.25f);

  // Shapes in units of the height, so they keep their look at any size.
  struct Disc {
    V2 centre;
    float radius, opacity;
    Rgb colour;
  };
  struct Bar {
    float x, halfWidth, slant, opacity;
    Rgb colour;
  };
  const float aspect = static_cast<float>(pic.width) / static_cast<float>(pic.height);
  Disc discs[5];
  for (Disc& d : discs) {
    d.centre = {rnd.range(0.0f, aspect), rnd.range(0.05f, 0.95f)};
    d.radius = rnd.range(0.07f, 0.2f);
    d.opacity = rnd.range(0.35f, 0.65f);
    d.colour = hsv(rnd.uniform(), rnd.range(0.3f, 0.6f), rnd.range(0.4f, 0.95f));
  }
  Bar bars[2];
  for (Bar& b : bars) {
    b.x = rnd.range(0.1f, aspect - 0.1f);
    b.halfWidth = rnd.range(0.03f, 0.07f);
    b.slant = rnd.range(-0.3f, 0.3f);
    b.opacity = rnd.range(0.25f, 0.45f);
    b.colour = hsv(rnd.uniform(), 0.2f, rnd.range(0.7f, 0.95f));
  }
  const uint32_t noiseSeed = hash32(clip.seed * 2246822519u + 29u);
  const float edge = 0.012f;  // soft edges, in the same units

  for (int py = 0; py < pic.height; ++py) {
    for (int px = 0; px < pic.width; ++px) {
      // Both axes are divided by the height, so discs stay round: x runs to the aspect ratio, y
      // from 0 at the top to 1.
      const V2 p{(static_cast<float>(px) + 0.5f) / pic.height,
                 (static_cast<float>(py) + 0.5f) / pic.height};
      // The tilt moves the gradient by up to half its value at the left and right edges and by
      // nothing in the middle.
      Rgb c = mix(top, bottom, smoothstep(0.0f, 1.0f, p.y + tilt * (p.x / aspect - 0.5f)));
      for (const Bar& b : bars) {
        // The horizontal distance to the bar's side, negative inside. The slant shifts the centre
        // line with height and leaves it at b.x halfway down. Discs are mixed in afterwards and so
        // lie over the bars.
        const float d = std::fabs(p.x - (b.x + b.slant * (p.y - 0.5f))) - b.halfWidth;
        c = mix(c, b.colour, b.opacity * smoothstep(edge, -edge, d));
      }
      for (const Disc& d : discs)
        c = mix(c, d.colour, d.opacity * smoothstep(edge, -edge, length(p - d.centre) - d.radius));
      c = c * (0.94f + 0.12f * valueNoise(p.x * 9.0f, p.y * 9.0f, noiseSeed));
      uint8_t* out = &pic.rgba[(static_cast<size_t>(py) * pic.width + px) * 4];
      out[0] = toByte(c.r);
      out[1] = toByte(c.g);
      out[2] = toByte(c.b);
    }
  }
  return pic;
}

Picture renderFigureOpaque(const FigureClip& clip, int index) {
  Picture pic = renderFigurePremultiplied(clip, index);
  // Takes no frame index, so the backdrop is the same behind each frame. Both pictures get their
  // size from the same clip, which lets one index serve both.
  const Picture backdrop = renderBackdrop(clip);
  for (size_t i = 0; i + 3 < pic.rgba.size(); i += 4) {
    // With alpha 128 the cover is 127: a backdrop of 200 adds 100 to a premultiplied 100 and gives
    // 200 again, so equal colours show no seam at the edge.
    const unsigned cover = 255u - pic.rgba[i + 3];
    // Figure + (1 - alpha) x backdrop, rounded; never above 255, as the
    // premultiplied colour is at most alpha.
    for (int c = 0; c < 3; ++c)
      pic.rgba[i + c] =
          static_cast<uint8_t>(pic.rgba[i + c] + (2u * cover * backdrop.rgba[i + c] + 255u) / 510u);
    // Written last, because the cover is read from the old alpha.
    pic.rgba[i + 3] = 255;
  }
  return pic;
}

}  // namespace sample
}  // namespace zv
