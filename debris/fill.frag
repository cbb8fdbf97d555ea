#version 410 core
// The composite's result where no piece reaches: the effect output, as a
// valid premultiplied colour. Written everywhere before the composite draws
// the tiles that have pieces.
uniform sampler2D fxTex;
uniform vec2 viewOrigin;  // viewport corner in window pixels
uniform vec2 viewSize;

out vec4 fragColor;

void main() {
  vec4 f = texture(fxTex, (gl_FragCoord.xy - viewOrigin) / viewSize);
  float a = clamp(f.a, 0.0, 1.0);
  fragColor = vec4(clamp(f.rgb, vec3(0.0), vec3(a)), a);
}
