#pragma once
// Finds the people in a picture with the built-in networks and gives their
// probability as one texture. "Whole Frame" runs the landscape graph on the
// whole picture, stretched. "Tracked" runs that too, then a network on a
// square crop around each person it follows: the pose graph for a whole
// body, the square selfie graph for a close-up; each crop's matte is laid
// over its square.
//
// The crops of a frame come from the results of an earlier frame, read back
// without waiting (a fence polled once a frame); the mattes are always of the
// frame they are drawn for. The crop graphs' programs are made when a frame
// first needs them.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "finder/tracking.h"
#include "gl/frame_input.h"
#include "gl/gl_objects.h"
#include "gl/quad.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"
#include "net/matte_cleanup.h"
#include "net/runner.h"

namespace zv::finder {

enum class FinderMode { Tracked, WholeFrame };
enum class People { Everyone, MainPerson };

class CropNetwork;

class PersonFinder {
 public:
  explicit PersonFinder(TrackerRules rules = {});
  ~PersonFinder();
  PersonFinder(const PersonFinder&) = delete;
  PersonFinder& operator=(const PersonFinder&) = delete;

  // The whole-frame network and the finder's own passes. On failure keeps
  // nothing and says why.
  bool init(std::string* error = nullptr);
  void release();
  bool ready() const;

  // Finds the people in `picture`. False when not ready or a target cannot
  // be had. A crop graph that cannot be made is told in `note` (if given),
  // once for the finder's life, and its people come from the whole-frame pass.
  bool find(const gl::FrameInput& picture, FinderMode mode, People people,
            std::string* note = nullptr);

  // The last find()'s probability in r (row 0 at the picture's top), its
  // size in texels.
  GLuint probability() const { return probability_; }
  // Where the last find() is sure of a person (r > 0.5), for the clean-up; 0
  // in "Whole Frame", whose seeds come from the probability alone.
  GLuint seeds() const { return seeds_; }
  int width() const { return width_; }
  int height() const { return height_; }
  // The whole-frame network's own output of the last find().
  const net::NetworkRunner& wholeFrame() const { return whole_; }
  const Tracker& tracker() const { return tracker_; }
  // Frames whose results came back, and the crops run, since init().
  int resultsTaken() const { return resultsTaken_; }

  // The composite's longer side, at most: the picture's own size for footage
  // up to 1024 wide, so the crops' outlines are not laid on a coarser grid
  // than the picture's. On footage at 854 x 480, against 512 texels across
  // (the clean-up the same): IoU 0.857 against 0.855, frame-to-frame error
  // 13.0 against 13.4, and 4.8 % of the person's inside below 0.8 against 5.1 %.
  static constexpr int kCompositeSide = 1024;
  static constexpr int kProbeSide = 64;       // a crop's matte as read back

 private:
  struct RanCrop {
    int track = -1;
    CropGraph graph = CropGraph::Pose;
    Crop crop;
  };
  struct Readback {
    gl::GlBuffer buffer;
    gl::GlSync fence;
    bool pending = false;
    PictureSize picture;
    std::vector<RanCrop> crops;
  };

  bool makeTargets(const gl::FrameInput& picture);
  void takeResults();
  void parse(const Readback& slot, const unsigned char* bytes);
  CropNetwork* network(CropGraph graph, std::string* note);
  void drawBase(const std::vector<const Track*>& laid, bool shown, GLuint whole, GLuint wholeSeeds);
  // One crop's matte over its square; with no network (it could not run),
  // the whole-frame probability and seeds there.
  void drawCrop(const Crop& crop, const CropNetwork* net, GLuint whole, GLuint wholeSeeds,
                PictureSize picture);
  void probe(GLuint matte, bool logit, int channel, int x, int y, int w, int h);
  void readBack(PictureSize picture, const std::vector<RanCrop>& ran);

  net::NetworkRunner whole_;
  std::unique_ptr<CropNetwork> pose_;
  std::unique_ptr<CropNetwork> selfie_;
  bool poseFailed_ = false;
  bool selfieFailed_ = false;
  gl::ShaderProgram compose_;
  gl::ShaderProgram probe_;
  gl::ShaderProgram landmarks_;
  gl::Quad quad_;
  gl::GlSampler linear_;
  gl::RenderTarget composite_;     // probability in r, seeds in g
  gl::RenderTarget compositeSeeds_;
  net::PersonSeeds wholeSeeds_;
  gl::RenderTarget wholeBytes_;   // the whole-frame probability, R8
  gl::RenderTarget cropBytes_;    // each crop's matte, kProbeSide square, side by side
  gl::RenderTarget cropValues_;   // each pose crop's presence and alignment points
  std::array<Readback, 3> readbacks_;
  int nextReadback_ = 0;
  Tracker tracker_;
  PictureSize picture_;
  GLuint probability_ = 0;
  GLuint seeds_ = 0;
  int width_ = 0;
  int height_ = 0;
  int resultsTaken_ = 0;
};

}  // namespace zv::finder
