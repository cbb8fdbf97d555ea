#pragma once
// Keeps the matte to the people a finder found, and makes each found person
// solid, at the size of the probability (the network's output, a few
// thousand texels): a handful of full-target passes, no read-back, every
// program made in init().
//
// Two small classes:
//   PersonSeeds  marks where people certainly are, from the probability alone
//                (for a finder that looks at the whole frame and gives no
//                people of its own);
//   MatteCleanup takes a probability and such seeds and gives the probability
//                with
//                  (a) everything not connected to a seed, through texels
//                      above kLinkLevel (4-neighbours), set to 0, and
//                  (b) every texel enclosed by a kept person raised to that
//                      person's confidence: enclosed when each of eight rays
//                      from it meets the kept person (p > kOutlineLevel) within
//                      kEnclosedReach texels (kPinholeReach for a texel at or
//                      below kOutlineLevel); the confidence is the largest
//                      kept probability those rays pass. A texel on the
//                      person's outline has a ray that gets out, so the
//                      outline stays where the network put it.
// Textures in and out hold the value in r, row 0 at the top; any size.
#include <string>

#include "gl/quad.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"

namespace zv::net {

class PersonSeeds {
 public:
  // A seed is a texel whose whole square of side 2 * kCoreRadius + 1 has
  // p > kCoreLevel: a region at least that wide, which a stray patch the
  // network half believes in seldom is and a person in frame almost always has.
  static constexpr int kCoreRadius = 3;
  static constexpr float kCoreLevel = 0.5f;

  bool init(int width, int height, std::string* error = nullptr);
  // The seeds' target for another size, the programs kept; the core's width
  // grows with the size, so it covers the same share of the picture.
  bool resize(int width, int height);
  void release();
  bool ready() const { return square_.ready() && seeds_.exists(); }

  // The seeds of `probability` (1 in r where a person certainly is, else 0);
  // the texture lasts until the next call. 0 when not ready.
  GLuint find(GLuint probability);

 private:
  gl::ShaderProgram square_;
  gl::Quad quad_;
  gl::RenderTarget seeds_;
};

class MatteCleanup {
 public:
  // Texels at or below this probability part a person from what lies beyond.
  static constexpr float kLinkLevel = 0.2f;
  // Each reach pass follows a row or a column up to this many texels either
  // way; kReachPasses alternate rows and columns, so a path with up to five
  // turns is followed. Measured on footage at 256 x 144 (every fifth frame of
  // six sequences): two row-and-column pairs leave 0.2 % of what is connected
  // unreached (in a quarter of the frames), three 0.005 %, four none; on
  // llvmpipe each pass costs about as much as a plain copy of the picture,
  // whatever its size, so every pass counts.
  static constexpr int kReachSpan = 64;
  static constexpr int kReachPasses = 6;
  // How far (texels) a ray looks for the person around an enclosed texel.
  static constexpr int kEnclosedReach = 6;
  // A texel at or below this level lies outside the network's outline and is
  // filled only as a pinhole, so the outline stays where the network put it.
  // The wider holes in it are mostly the background seen through a loop of
  // arm and body or between the legs: on footage (854 x 480, the finder's
  // composite at the picture's size), a reach of 3 filled as much of those
  // as of holes in the person, and left boundary F 0.001 below the matte
  // without the clean-up for 0.07 points less see-through; a reach of 1 keeps
  // it level (0.8497 against 0.8496).
  static constexpr float kOutlineLevel = 0.5f;
  static constexpr int kPinholeReach = 1;

  bool init(int width, int height, std::string* error = nullptr);
  // The targets for another size, the programs kept; the distances above are
  // for 256 texels across and grow with the size.
  bool resize(int width, int height);
  void release();
  bool ready() const { return reach_.ready() && finish_.ready() && cleaned_.exists(); }
  int width() const { return cleaned_.width(); }
  int height() const { return cleaned_.height(); }

  // The cleaned probability of `probability` for the people at `seeds` (r >
  // 0.5), both of this object's size; the texture lasts until the next call.
  // 0 when not ready.
  GLuint run(GLuint probability, GLuint seeds);

 private:
  gl::ShaderProgram reach_;
  gl::ShaderProgram finish_;
  gl::Quad quad_;
  gl::RenderTarget reached_[2];  // texels connected to a seed, ping-ponged between passes
  gl::RenderTarget cleaned_;
};

}  // namespace zv::net
