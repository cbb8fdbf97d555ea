#pragma once
// Debris pieces on the CPU side of tests and benchmarks, and the one packing
// of a piece into the four state textures (S0..S3, one RGBA32F texel each).
#include <array>
#include <cstddef>
#include <vector>

#include "debris/materials.h"

namespace zvtest {

// One piece as the four state textures hold it.
struct Piece {  // 16 floats, in texture order
  float px = 0, py = 0, vx = 0, vy = 0;            // S0
  float life = 0, grav = 0, ang = 0, spin = 0;     // S1
  float size = 0, sd = 0, spawned = 0, lifeS = 0;  // S2
  float z = 0, vz = 0, tilt = 0, tspd = 0;         // S3
};

using Pieces = std::vector<Piece>;  // always kDebrisPieces

using PieceValues = std::array<float, 16>;  // S0.rgba, S1.rgba, S2.rgba, S3.rgba

inline PieceValues valuesOf(const Piece& p) {
  return {p.px,   p.py, p.vx,      p.vy,    p.life, p.grav, p.ang,  p.spin,
          p.size, p.sd, p.spawned, p.lifeS, p.z,    p.vz,   p.tilt, p.tspd};
}
inline Piece pieceOf(const PieceValues& v) {
  return {v[0], v[1], v[2],  v[3],  v[4],  v[5],  v[6],  v[7],
          v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15]};
}

// The texels of state texture s (0..3) for the pieces: RGBA per piece.
inline std::vector<float> stateTexels(const Pieces& pieces, int s) {
  std::vector<float> px(pieces.size() * 4);
  for (size_t i = 0; i < pieces.size(); ++i) {
    const PieceValues v = valuesOf(pieces[i]);
    for (int c = 0; c < 4; ++c) px[i * 4 + size_t(c)] = v[size_t(4 * s + c)];
  }
  return px;
}

// Takes state texture s's texels (RGBA per piece) into the pieces.
inline void takeStateTexels(Pieces& pieces, int s, const std::vector<float>& px) {
  for (size_t i = 0; i < pieces.size(); ++i) {
    PieceValues v = valuesOf(pieces[i]);
    for (int c = 0; c < 4; ++c) v[size_t(4 * s + c)] = px[i * 4 + size_t(c)];
    pieces[i] = pieceOf(v);
  }
}

}  // namespace zvtest
