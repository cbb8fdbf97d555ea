// Some drivers (llvmpipe among them) truncate towards zero when they write a
// float into a half-float target; the error then always has the value's sign
// and builds up layer after layer. With HALF_WRITES_TRUNCATE the value is
// moved half a half-float step away from zero first, so that the truncation
// lands on the nearest half float.
#ifndef HALF_WRITES_TRUNCATE
#define HALF_WRITES_TRUNCATE 0
#endif

vec4 storedAsHalf(vec4 v) {
#if HALF_WRITES_TRUNCATE
  ivec4 e;
  frexp(v, e);  // |v| in [2^(e-1), 2^e): a half float's step there is 2^(e-11)
  return v + sign(v) * ldexp(vec4(1.0), max(e - 12, ivec4(-25)));
#else
  return v;
#endif
}
