#version 410 core
// The person matte applied to the picture, drawn over the bound viewport.
// The network's probability p is shaped into the matte m = clamp(p * a + b)
// (a = 1, b = 0 leaves it as it is), then shown one of three ways:
//   0 cut out:      the picture times m, premultiplied in and out, as an
//                   upstream matte hands it on;
//   1 matte:        m as an opaque grey picture;
//   2 keep picture: the picture's straight colour with m in alpha, for hosts
//                   that key on alpha themselves.
in vec2 uv;
out vec4 result;
uniform sampler2D uPicture;  // premultiplied
uniform sampler2D uPerson;   // probability in r, row 0 at the top of the picture
uniform vec2 uOrigin;        // the viewport's corner in window pixels
uniform vec2 uPictureScale;  // picture pixels per viewport pixel
uniform vec2 uShape;         // (a, b)
uniform int uView;

void main() {
  // Pixel for pixel when the viewport has the picture's size; else nearest.
  ivec2 texel = ivec2((gl_FragCoord.xy - uOrigin) * uPictureScale);
  vec4 c = texelFetch(uPicture, texel, 0);
  float p = texture(uPerson, vec2(uv.x, 1.0 - uv.y)).r;
  float m = clamp(p * uShape.x + uShape.y, 0.0, 1.0);
  if (uView == 1) {
    result = vec4(m, m, m, 1.0);
  } else if (uView == 2) {
    vec3 straight = c.a > 1e-4 ? clamp(c.rgb / c.a, 0.0, 1.0) : vec3(0.0);
    result = vec4(straight, c.a * m);
  } else {
    // A host's picture with colour above alpha must not pass it on.
    result = c * m;
    result.rgb = min(result.rgb, vec3(result.a));
  }
}
