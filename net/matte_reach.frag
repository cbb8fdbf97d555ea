#version 410 core
// One pass of the search for what is connected to a seed: a texel above the
// link level is reached when, along its row or column (uStep), a reached
// texel lies within uSpan texels with nothing at or below the link level
// between. Rows and columns alternate, so a path with a few turns is followed
// in a few passes; each texel stops at the first reached texel it meets, and
// only texels above the link level look at all, so the cost follows the
// person's size, not the picture's.
out vec4 result;
uniform sampler2D uProbability;  // r
uniform sampler2D uReached;      // r > 0.5: reached (the seeds on the first pass)
uniform ivec2 uStep;
uniform float uLinkLevel;
uniform int uSpan;

bool linked(ivec2 at) { return texelFetch(uProbability, at, 0).r > uLinkLevel; }

void main() {
  ivec2 texel = ivec2(gl_FragCoord.xy);
  ivec2 size = textureSize(uProbability, 0);
  bool reached = false;
  if (linked(texel)) {
    reached = texelFetch(uReached, texel, 0).r > 0.5;
    for (int direction = -1; direction <= 1 && !reached; direction += 2) {
      ivec2 at = texel;
      for (int i = 0; i < uSpan; ++i) {
        at += uStep * direction;
        if (any(lessThan(at, ivec2(0))) || any(greaterThanEqual(at, size)) || !linked(at)) break;
        if (texelFetch(uReached, at, 0).r > 0.5) {
          reached = true;
          break;
        }
      }
    }
  }
  result = vec4(reached ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
