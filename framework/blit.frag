#version 410 core
// Copies the scaled output onto the host's frame buffer.
in vec2 uv;
out vec4 fragColor;
uniform sampler2D src;
void main() {
  fragColor = texture(src, uv);
}
