#version 410 core
// A copy of one channel of a matte over the viewport, row 0 at the matte's
// top (texel row 0 read first): small ones for the CPU to read back, and the
// composite's seeds for the clean-up.
out vec4 result;
uniform sampler2D uMatte;  // probability in r (a logit when uLogit), row 0 at the top
uniform vec2 uOrigin;      // the viewport's corner in the target
uniform vec2 uSize;        // the viewport's size
uniform bool uLogit;
uniform int uChannel;

void main() {
  float v = texture(uMatte, (gl_FragCoord.xy - uOrigin) / uSize)[uChannel];
  result = vec4(uLogit ? 1.0 / (1.0 + exp(-v)) : v, 0.0, 0.0, 1.0);
}
