// ---- KOVA helpers ----
// Shared by the KOVA effects, written against the ZarvoFX common library.

// Per-pixel basics every KOVA main starts from: uv, aspect position P, pixel
// size tx, the figure premultiplied (s4: the input, or keyed out of an opaque
// one), its alpha a, straight colour s and luma L. One line: older GLSL
// versions have no line continuation.
#define SETUP vec2 uv = i_uv / maxUV; vec2 P = toP(uv); vec2 tx = 1.0 / resolution; vec4 s4 = figurePM(uv); float a = s4.a; vec3 s = unPM(s4); float L = luma(s);

vec3 hsv2rgb(vec3 c) {
  vec3 p = abs(fract(c.x + vec3(0.0, 2.0 / 3.0, 1.0 / 3.0)) * 6.0 - 3.0);
  return c.z * mix(vec3(1.0, 1.0, 1.0), clamp(p - 1.0, 0.0, 1.0), c.y);
}

vec3 hueRGB(float h, float sat) { return hsv2rgb(vec3(fract(h), sat, 1.0)); }

// Last step of every KOVA effect: optional relighting, dry/wet against the
// input in colour and alpha, and a valid premultiplied result.
vec4 finish(vec3 col, float alpha, vec2 uv) {
  vec4 o = srcPM(uv);
  vec3 orig = unPM(o);
  vec3 c = mix(orig, clamp(vol3D(clamp(col, 0.0, 1.0), uv, Volume_3D), 0.0, 1.0), Mix);
  float aa = mix(o.a, clamp(alpha, 0.0, 1.0), Mix);
  return safePM(vec4(c * aa, aa));
}

// ---- Veldra ----

// The slab's hue at saturation 0.6 and value 1, worked out once per frame.
uniform vec3 slabHue;
// Its direction at rest, worked out by the vertex stage (veldra_vertex.glsl).
flat in vec2 slabRest;

// Side colour of the copy at depth fraction f (1 deepest, 1/n nearest): dark at
// the far end, lighter and slightly whiter towards the front.
vec3 veldraSide(vec3 hue, float f) {
  return hue * (0.25 + 0.5 * (1.0 - f)) + vec3(0.1, 0.1, 0.1) * (1.0 - f);
}

// Front face: the figure's own colour pulled towards a cool grey of its brightness.
vec3 veldraFace(vec3 s, float L) {
  return mix(s, vec3(0.85, 0.95, 1.0) * (0.4 + 0.7 * L), 0.35);
}

void main() {
  // the figure extruded into a solid slab: stacked copies receding in depth, swaying with the body's inertia
  SETUP
  vec2 dir = slabRest + 8.0 * inertiaP(uv);
  int n = int(Layers + 0.5);
  vec4 res = vec4(0.0);
  // Far to near, so each nearer copy goes over the ones behind it; at most 24.
  // What does not change from copy to copy is worked out once: the slab's
  // offset at full depth, and the side colour as a line in f. The side colour
  // stays within 0..1 for every f in 0..1, so it needs no clamp. (Worked out
  // here rather than on the CPU: values made before the loop stay in
  // registers, where uniforms would be read again on every copy.)
  vec2 reach = vec2(dir.x / ASPECT(), dir.y) * Depth;
  vec3 sideNear = veldraSide(slabHue, 0.0);
  vec3 sideStep = veldraSide(slabHue, 1.0) - sideNear;
  // Where no copy can land on the figure, every copy is empty: none is drawn.
  int copies = min(n, 24);
  if (copies > 0 && !figureMayCover(uv - reach * (1.0 / float(n)),
                                    uv - reach * (float(copies) / float(n))))
    copies = 0;
  for (int k = copies; k >= 1; --k) {
    float f = float(k) / float(n);
    float m = clamp(maskAt(uv - reach * f), 0.0, 1.0);
    res = over(vec4((sideNear + sideStep * f) * m, m), res);
  }
  // The soft mask is 0.5 on the outline: the rim peaks there and fades both ways.
  float rim = (1.0 - abs(field(uv).g - 0.5) * 2.0) * Glow;
  res = over(outPM(veldraFace(s, L) + slabHue * rim * 0.6, a), res);
  fragColor = finish(unPM(res), res.a, uv);
}
