#version 410 core
// The clean-up's last pass. A texel the person encloses (each of eight rays
// from it meets the kept person, p > uOutlineLevel, within uEnclosedReach
// texels) is raised to the person's confidence, the largest kept probability
// those rays pass; a texel on the person's outline has a ray that gets out, so the
// outline stays. A texel outside the network's outline (p at most
// uOutlineLevel) counts as enclosed only within uPinholeReach: a pinhole is a
// miss, a wider hole mostly the background seen through a loop of arm and
// body. Any other texel keeps its probability when it is reached or next to
// a reached one (so the soft edge into the background is the network's own)
// and is 0 otherwise: it belongs to no found person.
out vec4 result;
uniform sampler2D uProbability;  // r
uniform sampler2D uReached;      // r > 0.5: connected to a seed
uniform int uEnclosedReach;
uniform int uPinholeReach;
uniform float uOutlineLevel;     // the network's outline: p above it is the person

const ivec2 kRays[8] = ivec2[8](ivec2(1, 0), ivec2(-1, 0), ivec2(0, 1), ivec2(0, -1),
                                ivec2(1, 1), ivec2(-1, 1), ivec2(1, -1), ivec2(-1, -1));

void main() {
  ivec2 texel = ivec2(gl_FragCoord.xy);
  ivec2 size = textureSize(uProbability, 0);
  float p = texelFetch(uProbability, texel, 0).r;
  bool kept = false;
  for (int y = -1; y <= 1; ++y)
    for (int x = -1; x <= 1; ++x) {
      ivec2 at = clamp(texel + ivec2(x, y), ivec2(0), size - 1);
      kept = kept || texelFetch(uReached, at, 0).r > 0.5;
    }
  float confidence = 0.0;
  bool enclosed = true;
  int reach = p > uOutlineLevel ? uEnclosedReach : uPinholeReach;
  for (int r = 0; r < 8 && enclosed; ++r) {
    bool met = false;
    ivec2 at = texel;
    for (int i = 0; i < reach; ++i) {
      at += kRays[r];
      if (any(lessThan(at, ivec2(0))) || any(greaterThanEqual(at, size))) break;
      float q = texelFetch(uProbability, at, 0).r;
      if (q > uOutlineLevel && texelFetch(uReached, at, 0).r > 0.5) {
        met = true;
        confidence = max(confidence, q);
      }
    }
    enclosed = met;
  }
  float value = enclosed ? max(p, confidence) : (kept ? p : 0.0);
  result = vec4(value, 0.0, 0.0, 1.0);
}
