#version 410 core
// The finder's matte at the composite's size (texel row 0 holds the picture's
// top row), built in steps blended with the largest value:
//   base: the whole-frame network's probability, except in the squares where
//         crops lay their own mattes;
//   crop: one crop's matte over its square (a close-up's joined by the
//         whole-frame probability); or, when the crop's pose graph sees no
//         one in it this frame, the whole-frame probability and seeds there.
// r: the probability; g: 1 where a network is sure of its person, the seeds
// the clean-up keeps people by.
out vec4 result;
uniform sampler2D uWhole;     // probability in r, row 0 at the top of the picture
uniform sampler2D uWholeSeeds;  // r > 0.5 where the whole-frame pass is sure of a person
uniform sampler2D uCrop;      // the crop's matte in r (a logit when uLogit), row 0 at its top
uniform sampler2D uPresence;  // a pose crop's probability that a pose is in it, texel (0, 0)
uniform vec2 uSize;           // the composite's size in texels
uniform int uStep;            // 0 base, 1 crop
uniform bool uBaseShown;      // base: false leaves all of it 0 (one person's matte only)
uniform int uCovered;         // base: the squares in uSquares
uniform vec4 uSquares[4];     // base: crop squares, (x0, y0, x1, y1) in picture units, y down
uniform vec4 uSquare;         // crop: its square
uniform bool uLogit;
uniform bool uGated;          // crop: its matte counts only when a pose is present
uniform bool uWholeOnly;      // crop: it could not run; the whole-frame probability and seeds there
uniform float uSure;          // crop: the probability from which a texel is a seed
uniform float uPresent;       // crop: the presence from which a pose is in it
uniform bool uJoinWhole;      // crop: a close-up; the whole-frame probability where it is higher

float wholeSeed(vec2 q) { return texture(uWholeSeeds, q).r > 0.5 ? 1.0 : 0.0; }

bool inside(vec2 q, vec4 square) {
  return all(greaterThanEqual(q, square.xy)) && all(lessThan(q, square.zw));
}

void main() {
  vec2 q = gl_FragCoord.xy / uSize;
  float whole = texture(uWhole, q).r;
  if (uStep == 0) {
    bool covered = !uBaseShown;
    for (int i = 0; i < uCovered; ++i) covered = covered || inside(q, uSquares[i]);
    result = covered ? vec4(0.0) : vec4(whole, wholeSeed(q), 0.0, 0.0);
    return;
  }
  if (!inside(q, uSquare)) {
    result = vec4(0.0);
    return;
  }
  if (uWholeOnly || (uGated && texelFetch(uPresence, ivec2(0), 0).r < uPresent)) {
    // The whole frame's seeds come with its probability: without them the
    // clean-up would take the person there for a stray patch.
    result = vec4(whole, wholeSeed(q), 0.0, 0.0);
    return;
  }
  float v = texture(uCrop, (q - uSquare.xy) / (uSquare.zw - uSquare.xy)).r;
  float p = uLogit ? 1.0 / (1.0 + exp(-v)) : v;
  result = vec4(uJoinWhole ? max(p, whole) : p, p >= uSure ? 1.0 : 0.0, 0.0, 0.0);
}
