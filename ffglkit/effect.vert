#version 410 core
// Vertex shader of the effect's main program: i_uv addresses the visible part
// of the (possibly padded) input texture.
layout(location = 0) in vec3 vPosition;
layout(location = 1) in vec2 vUV;
uniform vec2 maxUV;
out vec2 i_uv;
void main() {
  i_uv = vUV * maxUV;
  gl_Position = vec4(vPosition, 1.0);
}
