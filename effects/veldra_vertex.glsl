// ---- Veldra, once per vertex ----

// The slab's direction at rest, from Angle. Worked out here, it costs a cosine
// and a sine per vertex instead of per pixel; the fragments receive it
// unchanged, the same bits their own cos and sin would give (worked out on the
// CPU they differ in the last bits, enough to move a hard luma-key edge by a
// pixel).
uniform float Angle;
flat out vec2 slabRest;

void effectVertex() { slabRest = vec2(cos(radians(Angle)), sin(radians(Angle))); }
