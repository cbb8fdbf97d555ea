#version 410 core
// One axis of the seeds' square erosion: the smallest value within uRadius
// texels along uStep, the picture's outside counting as 0 (a person cut by
// the frame's edge keeps a seed only where it is wide enough inside it).
// The first pass keeps that minimum; the last (uLast = 1) marks the texels
// whose minimum is above uLevel.
out vec4 result;
uniform sampler2D uSource;  // r
uniform ivec2 uStep;        // (1, 0) along rows, (0, 1) along columns
uniform int uRadius;
uniform float uLevel;
uniform int uLast;

void main() {
  ivec2 texel = ivec2(gl_FragCoord.xy);
  ivec2 size = textureSize(uSource, 0);
  float least = 1.0;
  for (int i = -uRadius; i <= uRadius; ++i) {
    ivec2 at = texel + uStep * i;
    bool inside = all(greaterThanEqual(at, ivec2(0))) && all(lessThan(at, size));
    least = min(least, inside ? texelFetch(uSource, at, 0).r : 0.0);
  }
  float value = uLast == 1 ? (least > uLevel ? 1.0 : 0.0) : least;
  result = vec4(value, 0.0, 0.0, 1.0);
}
