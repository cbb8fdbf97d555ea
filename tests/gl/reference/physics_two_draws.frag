#version 410 core
// Body physics, drawn twice per frame with the same inputs: stage 0 writes the
// spring member (spring velocity, this frame's tracking signal), stage 1 the
// physics member (body velocity, spring displacement). Velocity comes from a
// regularised Lucas-Kanade flow on the soft mask, spread so limbs move as a
// whole; the body's acceleration drives a damped spring that lags and overshoots.
uniform sampler2D fieldTex;  // smoothed mask field
uniform sampler2D physTex;   // previous (velocity, displacement)
uniform sampler2D physVTex;  // previous (spring velocity, tracking signal)
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform float stage;

in vec2 uv;
out vec4 fragColor;

// The soft mask plus a quarter of the luma.
float sig(vec2 p) {
  vec4 f = texture(fieldTex, p);
  return 0.75 * f.g + 0.25 * f.a;
}

void main() {
  vec4 F = texture(fieldTex, uv);
  vec4 Pp = texture(physTex, uv);
  vec4 Vp = texture(physVTex, uv);
  vec2 e = fieldTexel;

  // 5 x 5 window: structure tensor and its product with the time derivative.
  float sxx = 0.0;
  float sxy = 0.0;
  float syy = 0.0;
  float sxt = 0.0;
  float syt = 0.0;
  for (int j = -2; j <= 2; ++j) {
    for (int i = -2; i <= 2; ++i) {
      vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
      vec2 g = vec2(sig(q + vec2(e.x, 0.0)) - sig(q - vec2(e.x, 0.0)),
                    sig(q + vec2(0.0, e.y)) - sig(q - vec2(0.0, e.y))) / (2.0 * e);
      vec4 prev = texture(physVTex, q);
      float t = (sig(q) - (0.75 * prev.b + 0.25 * prev.a)) / dt;
      float w = exp(-float(i * i + j * j) * 0.25);
      sxx += g.x * g.x * w;
      sxy += g.x * g.y * w;
      syy += g.y * g.y * w;
      sxt += g.x * t * w;
      syt += g.y * t * w;
    }
  }

  // Tikhonov-regularised solve; the floor keeps flat windows finite.
  float tr = sxx + syy;
  float lam = tr * 0.02 + 1e-3;
  float det = (sxx + lam) * (syy + lam) - sxy * sxy;
  vec2 vn = -vec2((syy + lam) * sxt - sxy * syt, (sxx + lam) * syt - sxy * sxt) / max(det, 1e-6);
  vn = clamp(vn, -4.0, 4.0);
  // Keying and sensor noise does not count as motion.
  vn *= smoothstep(0.03, 0.09, length(vn));

  // The measurement counts only where the window holds structure to track.
  float w = smoothstep(20.0, 200.0, tr) * warm;

  // Velocities from inside the body are preferred.
  vec2 nbr = vec2(0.0);
  float nbrW = 0.0;
  for (int n = 0; n < 8; ++n) {
    float an = 6.2831853 * float(n) / 8.0;
    vec2 q = uv + vec2(cos(an), sin(an)) * e * 2.5;
    float wm = 0.3 + texture(fieldTex, q).g;
    nbr += texture(physTex, q).rg * wm;
    nbrW += wm;
  }
  nbr /= nbrW;

  // The body keeps its velocity longer than empty space.
  float inside = smoothstep(0.3, 0.7, F.g);
  float keep = exp(-dt * mix(4.0, 1.5, inside));
  vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, w * 0.6) * warm;
  vec2 acc = clamp((vel - Pp.rg) / dt, -6.0, 6.0);

  // Damped spring, k = 101 (about 1.6 Hz), damping ratio 0.35; semi-implicit Euler.
  float k = 101.0;
  float c = 2.0 * 0.35 * sqrt(k);
  vec2 sv = Vp.rg + (-k * Pp.ba - c * Vp.rg - acc * 3.0 * inertia) * dt;
  vec2 D = clamp(Pp.ba + sv * dt, -0.08, 0.08);

  fragColor = stage < 0.5 ? vec4(sv * warm, F.g, F.a) : vec4(vel, D * warm);
}
