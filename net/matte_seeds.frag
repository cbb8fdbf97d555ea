#version 410 core
// The seeds: texels whose whole square of side 2 * uRadius + 1 lies above
// uLevel, the picture's outside counting as 0 (a person cut by the frame's
// edge keeps seeds only where it is wide enough inside it). One pass: at the
// network's size a pass costs far more to start than its taps do.
out vec4 result;
uniform sampler2D uProbability;  // r
uniform int uRadius;
uniform float uLevel;

void main() {
  ivec2 texel = ivec2(gl_FragCoord.xy);
  ivec2 size = textureSize(uProbability, 0);
  bool seed = all(greaterThanEqual(texel, ivec2(uRadius))) && all(lessThan(texel, size - uRadius));
  for (int y = -uRadius; y <= uRadius && seed; ++y)
    for (int x = -uRadius; x <= uRadius && seed; ++x)
      seed = texelFetch(uProbability, texel + ivec2(x, y), 0).r > uLevel;
  result = vec4(seed ? 1.0 : 0.0, 0.0, 0.0, 1.0);
}
