#version 410 core
// Vertex shader of the composite: one instance of the quad per screen tile of
// the viewport, in row order. With `onlyListed` a tile whose list is empty
// collapses to nothing, so the composite runs only where a piece can show.
layout(location = 0) in vec3 vPosition;
layout(location = 1) in vec2 vUV;
uniform sampler2D tileTex;
uniform vec2 viewSize;   // viewport size in pixels
uniform float tileSize;  // tile side in pixels
uniform int onlyListed;
out vec2 uv;

void main() {
  int columns = int(ceil(viewSize.x / tileSize));
  ivec2 t = ivec2(gl_InstanceID % columns, gl_InstanceID / columns);
  vec2 lo = vec2(t) * tileSize / viewSize;
  vec2 hi = min(vec2(t + 1) * tileSize, viewSize) / viewSize;
  uv = mix(lo, hi, vUV);
  gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
  if (onlyListed != 0 && texelFetch(tileTex, t, 0) == vec4(0.0)) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
}
