#version 410 core
// The picture cut out by the person probability: rgb x p, alpha x p, as a
// matte drawn upstream would hand it on (premultiplied in, premultiplied out).
in vec2 uv;
out vec4 result;
uniform sampler2D uPicture;  // premultiplied; the target has the picture's size
uniform sampler2D uPerson;   // probability in r (one tile), row 0 at the top of the picture

void main() {
  vec4 c = texelFetch(uPicture, ivec2(gl_FragCoord.xy), 0);
  float p = clamp(texture(uPerson, vec2(uv.x, 1.0 - uv.y)).r, 0.0, 1.0);
  result = c * p;
}
