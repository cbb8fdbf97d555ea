#version 410 core
// Temporal smoothing of the mask field: small changes (a flickering matte edge)
// move toward the new value by amin per frame, changes above 0.35 pass at once.
uniform sampler2D curTex;   // this frame's blurred mask
uniform sampler2D prevTex;  // the smoothed field of the previous frame
uniform float amin;
uniform float warm;         // 0 until both pair members have been written

in vec2 uv;
out vec4 fragColor;

void main() {
  vec4 c = texture(curTex, uv);
  vec4 p = texture(prevTex, uv);
  vec4 a = clamp(amin + smoothstep(0.06, 0.35, abs(c - p)), 0.0, 1.0);
  fragColor = warm > 0.5 ? mix(p, c, a) : c;
}
