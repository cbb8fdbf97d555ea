
// ---- ZarvoFX framework main ----
// Runs the effect's own main (renamed fxMainZarvo) for every pixel, then applies
// the motion reveal. Starts with a line break so that an effect text ending in a
// comment without one cannot swallow this text.
void main() {
  vec2 uv0 = i_uv / maxUV;
  fxUV = i_uv;
  fxUV0 = i_uv;
  fxMainZarvo();
#if FX_MOTION_REVEAL
  if (Motion_Mode > 0.5 && Motion > 0.001) {
    // per pixel: only the parts that move
    float mv = smoothstep(0.02, 0.5, texture(revealField, i_uv).r);
    // Motion is clamped so that an out-of-range value cannot extrapolate the mix.
    // safePM: a host may send straight alpha, which must not reach the output as it came.
    fragColor = safePM(mix(srcPM(uv0), fragColor, mix(1.0, mv, clamp(Motion, 0.0, 1.0))));
  }
#endif
}
