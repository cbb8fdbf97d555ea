#version 410 core
// The network's input: the picture stretched over the input tensor (row 0 at
// the top of the picture), each texel the mean of a grid of bilinear samples
// over its footprint so that a large picture is not merely point-sampled.
out vec4 result;
uniform sampler2D uPicture;
uniform vec2 uPictureMax;  // the visible part of the picture's texture
uniform ivec2 uSize;       // the tensor's width and height
uniform int uTaps;         // samples per side of a footprint

#include "net/half_store.glsl"

void main() {
  vec2 p = floor(gl_FragCoord.xy);
  vec3 sum = vec3(0.0);
  for (int ty = 0; ty < uTaps; ++ty) {
    for (int tx = 0; tx < uTaps; ++tx) {
      vec2 f = (p + (vec2(tx, ty) + 0.5) / float(uTaps)) / vec2(uSize);
      sum += texture(uPicture, vec2(f.x, 1.0 - f.y) * uPictureMax).rgb;
    }
  }
  result = storedAsHalf(vec4(clamp(sum / float(uTaps * uTaps), 0.0, 1.0), 0.0));
}
