#version 410 core
// One layer of the person network. A tensor is a texture of RGBA16F tiles,
// channels 4c..4c+3 in tile c, tiles of the tensor's width side by side, row 0
// the top of the picture. A fragment computes four output channels at one
// position. The runner prepends the defines that pick the layer:
//   LAYER        0 convolution, 1 depthwise, 2 transposed 2x2, 3 mean, 4 elementwise,
//                5 max pool, 6 zero padding
//   KSIZE STRIDE kernel size and stride (convolutions, max pool)
//   ACT          0 none, 1 relu, 2 hard-swish, 3 sigmoid, 4 relu6
//   ACT_AFTER    the same, after the residual (layers other than elementwise)
//   A_GATE A_UP  the input multiplied by a 1x1xC gate / read through the x2 resize
//   HAS_B B_GATE B_UP B_BROADCAST B_MUL   the second operand (elementwise) or the
//                residual added after the activation (other layers)
#ifndef LAYER
#define LAYER 0
#endif
#ifndef KSIZE
#define KSIZE 1
#endif
#ifndef STRIDE
#define STRIDE 1
#endif
#ifndef ACT
#define ACT 0
#endif
#ifndef ACT_AFTER
#define ACT_AFTER 0
#endif
#ifndef A_GATE
#define A_GATE 0
#endif
#ifndef A_UP
#define A_UP 0
#endif
#ifndef HAS_B
#define HAS_B 0
#endif
#ifndef B_GATE
#define B_GATE 0
#endif
#ifndef B_UP
#define B_UP 0
#endif
#ifndef B_BROADCAST
#define B_BROADCAST 0
#endif
#ifndef B_MUL
#define B_MUL 0
#endif
// The read floor of a layer (for measuring): the same reads, no weights.
#ifndef READ_FLOOR
#define READ_FLOOR 0
#endif
#if READ_FLOOR
#define MAC4(k, v) (v)
#define MAC1(k, v) (v)
#else
#define MAC4(k, v) (mat4(w[k], w[k + 1], w[k + 2], w[k + 3]) * (v))
#define MAC1(k, v) (w[k] * (v))
#endif

out vec4 result;

#include "net/half_store.glsl"

uniform sampler2D uA;
uniform ivec3 uAStored;  // the stored tensor: width, height, groups
uniform sampler2D uAGate;
uniform sampler2D uB;
uniform ivec3 uBStored;
uniform sampler2D uBGate;
uniform int uOutWidth;   // the output tensor's width (one tile)
uniform ivec2 uPad;      // input columns and rows before the first (zero padding)
uniform int uFirstGroup; // the first output group of this draw's weights

// Sized by the runner to what the driver allows (1024 vec4s are guaranteed).
#ifndef WEIGHT_VEC4S
#define WEIGHT_VEC4S 1024
#endif
#ifndef BIAS_VEC4S
#define BIAS_VEC4S 64
#endif
layout(std140) uniform Weights { vec4 w[WEIGHT_VEC4S]; };
layout(std140) uniform Biases { vec4 bias[BIAS_VEC4S]; };

vec4 tile(sampler2D t, ivec3 stored, ivec2 p, int g) {
  return texelFetch(t, ivec2(g * stored.x + p.x, p.y), 0);
}

// The x2 bilinear resize with half-pixel centres and clamped edges, at output
// position p of a tensor stored at half size: weights 1/4 and 3/4, exactly.
vec4 upsampled(sampler2D t, ivec3 stored, ivec2 p, int g) {
  vec2 s = (vec2(p) + 0.5) * 0.5 - 0.5;
  vec2 s0 = floor(s);
  vec2 f = s - s0;
  ivec2 i0 = clamp(ivec2(s0), ivec2(0), stored.xy - 1);
  ivec2 i1 = clamp(ivec2(s0) + 1, ivec2(0), stored.xy - 1);
  vec4 top = mix(tile(t, stored, i0, g), tile(t, stored, ivec2(i1.x, i0.y), g), f.x);
  vec4 bottom = mix(tile(t, stored, ivec2(i0.x, i1.y), g), tile(t, stored, i1, g), f.x);
  return mix(top, bottom, f.y);
}

vec4 readA(ivec2 p, int g) {
#if A_UP
  vec4 v = upsampled(uA, uAStored, p, g);
#else
  vec4 v = tile(uA, uAStored, p, g);
#endif
#if A_GATE
  v *= texelFetch(uAGate, ivec2(g, 0), 0);
#endif
  return v;
}

// The input's size as the layer sees it.
ivec2 extentA() {
#if A_UP
  return uAStored.xy * 2;
#else
  return uAStored.xy;
#endif
}

#if HAS_B
vec4 readB(ivec2 p, int g) {
#if B_BROADCAST
  p = ivec2(0);
#endif
#if B_UP
  vec4 v = upsampled(uB, uBStored, p, g);
#else
  vec4 v = tile(uB, uBStored, p, g);
#endif
#if B_GATE
  v *= texelFetch(uBGate, ivec2(g, 0), 0);
#endif
  return v;
}
#endif

vec4 activation(vec4 x, int kind) {
  if (kind == 1) return max(x, 0.0);
  if (kind == 2) return x * clamp(x + 3.0, 0.0, 6.0) / 6.0;
  if (kind == 3) return 1.0 / (1.0 + exp(-x));
  if (kind == 4) return clamp(x, 0.0, 6.0);
  return x;
}

void main() {
  ivec2 frag = ivec2(gl_FragCoord.xy);
  int g = frag.x / uOutWidth;
  ivec2 p = ivec2(frag.x - g * uOutWidth, frag.y);
  int local = g - uFirstGroup;
  ivec2 extent = extentA();

#if LAYER == 0 && KSIZE == 1 && STRIDE == 1
  // Pointwise: one position, every input group, nothing to pad.
  int inGroups = uAStored.z;
  vec4 acc = bias[local];
  int wi = local * inGroups * 4;
  for (int gi = 0; gi < inGroups; ++gi, wi += 4) acc += MAC4(wi, readA(p, gi));
#elif LAYER == 0
  int inGroups = uAStored.z;
  vec4 acc = bias[local];
  int wi = local * KSIZE * KSIZE * inGroups * 4;
  for (int ky = 0; ky < KSIZE; ++ky) {
    for (int kx = 0; kx < KSIZE; ++kx) {
      ivec2 q = p * STRIDE - uPad + ivec2(kx, ky);
      bool inside = all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, extent));
      if (inside) {
        for (int gi = 0; gi < inGroups; ++gi) {
          int k = wi + gi * 4;
          acc += MAC4(k, readA(q, gi));
        }
      }
      wi += inGroups * 4;
    }
  }
#elif LAYER == 1
  vec4 acc = bias[local];
  int wi = local * KSIZE * KSIZE;
  for (int ky = 0; ky < KSIZE; ++ky) {
    for (int kx = 0; kx < KSIZE; ++kx) {
      ivec2 q = p * STRIDE - uPad + ivec2(kx, ky);
      if (all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, extent)))
        acc += MAC1(wi, readA(q, g));
      wi += 1;
    }
  }
#elif LAYER == 2
  // Each output pixel has exactly one source pixel and one tap.
  int inGroups = uAStored.z;
  ivec2 q = p / 2;
  ivec2 d = p - q * 2;
  vec4 acc = bias[local];
  int wi = (local * 4 + d.y * 2 + d.x) * inGroups * 4;
  for (int gi = 0; gi < inGroups; ++gi) {
    int k = wi + gi * 4;
    acc += MAC4(k, readA(q, gi));
  }
#elif LAYER == 3
  vec4 acc = vec4(0.0);
  for (int y = 0; y < extent.y; ++y)
    for (int x = 0; x < extent.x; ++x) acc += readA(ivec2(x, y), g);
  acc /= float(extent.x * extent.y);
#elif LAYER == 5
  // Places in the padding take no part; every window holds at least one input.
  vec4 acc = vec4(-65504.0);
  for (int ky = 0; ky < KSIZE; ++ky) {
    for (int kx = 0; kx < KSIZE; ++kx) {
      ivec2 q = p * STRIDE - uPad + ivec2(kx, ky);
      if (all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, extent)))
        acc = max(acc, readA(q, g));
    }
  }
#elif LAYER == 6
  ivec2 q = p - uPad;
  vec4 acc = all(greaterThanEqual(q, ivec2(0))) && all(lessThan(q, extent)) ? readA(q, g)
                                                                            : vec4(0.0);
#else
  vec4 acc = readA(p, g);
#if HAS_B
#if B_MUL
  acc *= readB(p, g);
#else
  acc += readB(p, g);
#endif
#endif
#endif

  acc = activation(acc, ACT);
#if HAS_B && LAYER != 4
  acc += readB(p, g);
  acc = activation(acc, ACT_AFTER);
#endif
  result = storedAsHalf(acc);
}
