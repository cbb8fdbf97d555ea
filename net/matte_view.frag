#version 410 core
// The person matte applied to the picture, drawn over the bound viewport.
// The probability p is shaped into the matte m: 0 up to uEdge.x, 0.5 at
// uEdge.y, 1 from uEdge.z on, straight lines between (all three equal: a
// hard cut, 1 from uEdge.y on), then shown one of three ways:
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
uniform vec3 uEdge;          // p where m is 0, 0.5 and 1
uniform int uView;

void main() {
  // Pixel for pixel when the viewport has the picture's size; else nearest.
  ivec2 texel = ivec2((gl_FragCoord.xy - uOrigin) * uPictureScale);
  vec4 c = texelFetch(uPicture, texel, 0);
  float p = texture(uPerson, vec2(uv.x, 1.0 - uv.y)).r;
  float m = p >= uEdge.z   ? 1.0
            : p <= uEdge.x ? 0.0
            : p < uEdge.y  ? 0.5 * (p - uEdge.x) / (uEdge.y - uEdge.x)
                           : 0.5 + 0.5 * (p - uEdge.y) / (uEdge.z - uEdge.y);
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
