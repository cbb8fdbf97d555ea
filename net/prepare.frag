#version 410 core
// The network's input: a rectangle of the picture stretched over the input
// tensor (row 0 at the rectangle's top), each texel the mean of a grid of
// bilinear samples over its footprint so that a large picture is not merely
// point-sampled. Samples outside the picture count as zero, as a crop padded
// with zeros would give.
out vec4 result;
uniform sampler2D uPicture;
uniform vec2 uPictureMax;  // the visible part of the picture's texture
uniform ivec2 uSize;       // the tensor's width and height
uniform int uTaps;         // samples per side of a footprint
uniform vec4 uCrop;        // left, top, width, height as fractions of the picture, y down

#include "net/half_store.glsl"

void main() {
  vec2 p = floor(gl_FragCoord.xy);
  vec3 sum = vec3(0.0);
  for (int ty = 0; ty < uTaps; ++ty) {
    for (int tx = 0; tx < uTaps; ++tx) {
      vec2 f = (p + (vec2(tx, ty) + 0.5) / float(uTaps)) / vec2(uSize);
      vec2 q = uCrop.xy + f * uCrop.zw;
      if (all(greaterThanEqual(q, vec2(0.0))) && all(lessThanEqual(q, vec2(1.0))))
        sum += texture(uPicture, vec2(q.x, 1.0 - q.y) * uPictureMax).rgb;
    }
  }
  result = storedAsHalf(vec4(clamp(sum / float(uTaps * uTaps), 0.0, 1.0), 0.0));
}
