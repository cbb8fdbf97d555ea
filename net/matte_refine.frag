#version 410 core
// The network's probability made steadier and wider or narrower, at the
// network's own size (a few thousand texels, so every tap is cheap):
//   grow:      the largest (or, shrinking, the smallest) probability within
//              the grow distance, from taps on eight rays at the full and half
//              distance; bilinear taps make the distance continuous;
//   smoothing: the previous frame's result kept by a share that falls to
//              zero where the probability moved a lot, so a still edge stops
//              shimmering and a moving person is followed at once.
in vec2 uv;
out vec4 result;
uniform sampler2D uPerson;   // probability in r
uniform sampler2D uHistory;  // the previous result
uniform vec2 uGrow;          // grow distance in texture coordinates (both >= 0)
uniform float uGrowSign;     // 1 widens, -1 narrows, 0 neither
uniform float uKeep;         // history share for an unchanged texel; 0 without history

const vec2 kRays[8] = vec2[8](vec2(1.0, 0.0), vec2(-1.0, 0.0), vec2(0.0, 1.0), vec2(0.0, -1.0),
                              vec2(0.7071, 0.7071), vec2(-0.7071, 0.7071),
                              vec2(0.7071, -0.7071), vec2(-0.7071, -0.7071));

void main() {
  float p = texture(uPerson, uv).r;
  if (uGrowSign != 0.0) {
    float extreme = p * uGrowSign;
    for (int i = 0; i < 8; ++i) {
      extreme = max(extreme, texture(uPerson, uv + kRays[i] * uGrow).r * uGrowSign);
      extreme = max(extreme, texture(uPerson, uv + kRays[i] * uGrow * 0.5).r * uGrowSign);
    }
    p = extreme * uGrowSign;
  }
  if (uKeep > 0.0) {
    float previous = texelFetch(uHistory, ivec2(gl_FragCoord.xy), 0).r;
    float keep = uKeep * (1.0 - smoothstep(0.1, 0.5, abs(p - previous)));
    p = mix(p, previous, keep);
  }
  result = vec4(p, 0.0, 0.0, 1.0);
}
