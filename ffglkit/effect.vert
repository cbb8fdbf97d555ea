#version 410 core
// Vertex shader of the effect's main program: i_uv addresses the visible part
// of the (possibly padded) input texture. An effect may add code of its own
// (FX_VERTEX_CODE, appended after main): its effectVertex() runs once per
// vertex, the place for values that are the same all over the picture and
// reach the fragments unchanged, as flat outputs.
layout(location = 0) in vec3 vPosition;
layout(location = 1) in vec2 vUV;
uniform vec2 maxUV;
out vec2 i_uv;
#ifdef FX_VERTEX_CODE
void effectVertex();
#endif
void main() {
  i_uv = vUV * maxUV;
  gl_Position = vec4(vPosition, 1.0);
#ifdef FX_VERTEX_CODE
  effectVertex();
#endif
}
