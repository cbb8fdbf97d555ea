#version 410 core
// Vertex shader of every internal pass: the quad's position straight through,
// its texture coordinate handed on as uv (0..1 over the target).
layout(location = 0) in vec3 vPosition;
layout(location = 1) in vec2 vUV;
out vec2 uv;
void main() {
  uv = vUV;
  gl_Position = vec4(vPosition, 1.0);
}
