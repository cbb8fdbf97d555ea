// ---- colour helpers ----
// Shared by every shader that includes this file (put in place of the include
// line when the shaders are embedded).

// Rec. 601 luma of a colour.
float luma(vec3 c) { return dot(c, vec3(0.299, 0.587, 0.114)); }

// Premultiplied to straight colour; black where there is too little alpha to divide by.
vec3 unPM(vec4 c) { return c.a > 1e-4 ? c.rgb / c.a : vec3(0.0); }
