/*
 * Finds people in a picture on the GPU: a whole-frame network runs on each picture and, outside
 * the whole-frame mode, a crop network runs around each tracked person, the results being laid
 * into one composite. The crops come from a tracker on the CPU, which learns from earlier frames.
 * To feed it, find() shrinks the mattes into small targets and copies them into a ring of fenced
 * pixel buffers; a later find() takes the finished ones, measures them and updates the tracks.
 * init() must have succeeded before find() does anything, and the textures it hands out belong to
 * this object.
 */
#include "finder/person_finder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "finder/regions.h"
#include "gl/scoped_bindings.h"
#include "net/graph.h"
#include "zv_glsl.h"

namespace zv::finder {
namespace {

constexpr GLuint kWholeUnit = 0;
// Unit 1 carries the source of all three programs: the crop's matte in compose, the matte to
// shrink in probe and the landmark vector in the landmarks program.
constexpr GLuint kCropUnit = 1;
constexpr GLuint kPresenceUnit = 2;
constexpr GLuint kSeedsUnit = 3;
constexpr int kMaxSquares = 4;  // as declared in compose.frag
constexpr float kSure = 0.75f;  // a crop's probability from which a texel is a seed
// A square person crop at least this share of the picture's shorter side (it
// is never larger than that side) joins the whole-frame probability.
constexpr float kWholeJoinsCloseUp = 0.95f;

// Where the pose graph's alignment points sit in its landmark vector (5
// numbers a landmark).
constexpr int kHipsLandmark = 33;
constexpr int kReachLandmark = 34;
constexpr int kNumbersPerLandmark = 5;

// Blending by the largest value, the context's own blending put back after.
class ScopedMaxBlend {
 public:
  ScopedMaxBlend() {
    enabled_ = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &rgb_);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &alpha_);
    glEnable(GL_BLEND);
    // GL_MAX ignores the blend factors, so the context's blend function needs neither setting nor
    // saving.
    glBlendEquation(GL_MAX);
  }
  ~ScopedMaxBlend() {
    // The context may have had different equations for colour and alpha, so both are put back
    // separately.
    glBlendEquationSeparate(static_cast<GLenum>(rgb_), static_cast<GLenum>(alpha_));
    if (!enabled_) glDisable(GL_BLEND);
  }
  ScopedMaxBlend(const ScopedMaxBlend&) = delete;
  ScopedMaxBlend& operator=(const ScopedMaxBlend&) = delete;

 private:
  GLboolean enabled_ = GL_FALSE;
  GLint rgb_ = GL_FUNC_ADD;
  GLint alpha_ = GL_FUNC_ADD;
};

}  // namespace

// One crop graph and what the finder reads of it.
class CropNetwork {
 public:
  bool init(CropGraph kind, std::string* error) {
    kind_ = kind;
    const net::Graph* graph = net::builtInGraph(
        kind == CropGraph::Pose ? net::BuiltInModel::PoseLandmarks : net::BuiltInModel::SquarePerson,
        error);
    if (!graph) return false;
    net::RunnerOptions options;
    if (kind == CropGraph::Pose) {
      // The order here fixes the output numbers that matte(), presence() and landmarks() ask for:
      // 0, 1 and 2.
      options.outputs = {net::kPoseMask, net::kPosePresence, net::kPoseLandmarks};
      inputSize_ = net::kPoseInputSize;
    } else {
      inputSize_ = net::kSquarePersonInputSize;
    }
    return runner_.init(*graph, error, options);
  }

  // Runs the graph on the crop of `picture`; false when it could not.
  bool run(const gl::FrameInput& picture, const Crop& crop) {
    // The runner takes an origin and a size in the picture's texels, while the crop's box holds
    // two corners.
    const Box b = crop.box();
    return runner_.run(picture, net::CropRect{b.x0, b.y0, b.width(), b.height()}) != 0;
  }

  CropGraph kind() const { return kind_; }
  bool pose() const { return kind_ == CropGraph::Pose; }
  // The crop's matte in r, row 0 at the crop's top; a logit for the pose graph.
  GLuint matte() const { return runner_.output(0); }
  // The square graph has no such output; the 0 given instead leaves the unit without a texture
  // when drawCrop() binds it.
  GLuint presence() const { return pose() ? runner_.output(1) : 0; }
  GLuint landmarks() const { return pose() ? runner_.output(2) : 0; }
  int inputSize() const { return inputSize_; }

 private:
  CropGraph kind_ = CropGraph::Pose;
  net::NetworkRunner runner_;
  int inputSize_ = 256;
};

PersonFinder::PersonFinder(TrackerRules rules) : tracker_(rules) {}
// Deletes GL objects, so the context they were made in has to be current.
PersonFinder::~PersonFinder() { release(); }

// Starts with release(), so it can be called again on a live object, and any failure ends with
// everything released. The crop networks are not built here: network() makes each on its first
// use.
bool PersonFinder::init(std::string* error) {
  release();
  std::string why;
  const net::Graph* graph = net::builtInGraph(net::BuiltInModel::LandscapePerson, &why);
  // The seeds finder is sized from the whole-frame network's output, so that network has to be
  // initialised first; the short circuit keeps this order.
  if (!graph || !whole_.init(*graph, &why) ||
      !wholeSeeds_.init(whole_.outputWidth(), whole_.outputHeight(), &why)) {
    if (error) *error = why;
    release();
    return false;
  }
  std::string log;
  const bool built = quad_.init() &&
                     compose_.build(glsl::gl_pass_vert, glsl::finder_compose_frag, &log) &&
                     probe_.build(glsl::gl_pass_vert, glsl::finder_probe_frag, &log) &&
                     landmarks_.build(glsl::gl_pass_vert, glsl::finder_landmarks_frag, &log);
  if (!built) {
    if (error) *error = "person finder shader: " + log;
    release();
    return false;
  }
  // A sampler object overrides the filter and wrap settings of the texture on its unit, so mattes
  // are read linearly and clamped at the edge whatever settings their textures carry.
  linear_.reset(gl::genSampler());
  glSamplerParameteri(linear_.get(), GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glSamplerParameteri(linear_.get(), GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glSamplerParameteri(linear_.get(), GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(linear_.get(), GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  {
    // Uniform values stay with a linked program, so what never changes is set once here;
    // drawBase() and drawCrop() set the rest for each draw.
    gl::ScopedProgramBinding bind(compose_.id());
    compose_.setInt("uWhole", kWholeUnit);
    compose_.setInt("uCrop", kCropUnit);
    compose_.setInt("uPresence", kPresenceUnit);
    compose_.setInt("uWholeSeeds", kSeedsUnit);
    compose_.setFloat("uSure", kSure);
  }
  {
    gl::ScopedProgramBinding bind(probe_.id());
    probe_.setInt("uMatte", kCropUnit);
  }
  {
    gl::ScopedProgramBinding bind(landmarks_.id());
    landmarks_.setInt("uLandmarks", kCropUnit);
    landmarks_.setInt("uPresence", kPresenceUnit);
    // The first two numbers of each of the two landmarks: base is 33 x 5 = 165 and reach 34 x 5 =
    // 170, so the shader gets channels 165, 166, 170 and 171.
    const int base = kHipsLandmark * kNumbersPerLandmark, reach = kReachLandmark * kNumbersPerLandmark;
    glUniform4i(glGetUniformLocation(landmarks_.id(), "uChannels"), base, base + 1, reach, reach + 1);
  }
  return true;
}

void PersonFinder::release() {
  whole_.release();
  wholeSeeds_.release();
  pose_.reset();
  selfie_.reset();
  // Forgetting the failures lets network() try each crop graph again after the next init().
  poseFailed_ = selfieFailed_ = false;
  compose_.release();
  probe_.release();
  landmarks_.release();
  quad_.release();
  linear_.reset();
  composite_.release();
  compositeSeeds_.release();
  wholeBytes_.release();
  cropBytes_.release();
  cropValues_.release();
  for (Readback& r : readbacks_) {
    r.fence.reset();
    r.buffer.reset();
    r.pending = false;
    r.crops.clear();
  }
  nextReadback_ = 0;
  tracker_.reset();
  // With no remembered size, the next find() in crop mode treats its picture as a new size.
  picture_ = {};
  probability_ = seeds_ = 0;
  width_ = height_ = 0;
  resultsTaken_ = 0;
}

// The crop networks do not count: without them find() still works from the whole-frame network.
bool PersonFinder::ready() const {
  return whole_.ready() && wholeSeeds_.ready() && compose_.ready() && probe_.ready() &&
         landmarks_.ready();
}

// Gives the network of a crop graph, building it on the first request. A failed build is
// remembered and not repeated until release(), so `note` gets the reason just once and later calls
// return null at once.
CropNetwork* PersonFinder::network(CropGraph graph, std::string* note) {
  std::unique_ptr<CropNetwork>& slot = graph == CropGraph::Pose ? pose_ : selfie_;
  bool& failed = graph == CropGraph::Pose ? poseFailed_ : selfieFailed_;
  if (slot) return slot.get();
  if (failed) return nullptr;
  auto made = std::make_unique<CropNetwork>();
  std::string why;
  if (!made->init(graph, &why)) {
    failed = true;
    if (note) *note = why;
    return nullptr;
  }
  // The slot is filled after a successful init, so a network found in it can be used as it is.
  slot = std::move(made);
  return slot.get();
}

// Sizes the composite to the picture's shape, its longer side at most kCompositeSide and never
// above the picture's own. A 1920 x 1080 picture whose cw came to 320 gets lround(320 x 1080 /
// 1920) = 180 rows; very thin pictures keep at least one.
bool PersonFinder::makeTargets(const gl::FrameInput& picture) {
  const float w = static_cast<float>(picture.width), h = static_cast<float>(picture.height);
  int cw = 0, ch = 0;
  if (w >= h) {
    cw = std::min(kCompositeSide, static_cast<int>(picture.width));
    ch = std::max(1, static_cast<int>(std::lround(static_cast<float>(cw) * h / w)));
  } else {
    ch = std::min(kCompositeSide, static_cast<int>(picture.height));
    cw = std::max(1, static_cast<int>(std::lround(static_cast<float>(ch) * w / h)));
  }
  if (composite_.width() != cw || composite_.height() != ch) {
    composite_.release();
    compositeSeeds_.release();
    if (!composite_.create(cw, ch, GL_RGBA16F) || !compositeSeeds_.create(cw, ch, GL_R8))
      return false;
  }
  // These three depend on the whole-frame network's output and the tracker's rules, not on the
  // picture, so they are made once. readBack() relies on that: its buffers are allocated for these
  // sizes and never grown.
  const int maxPeople = tracker_.rules().maxPeople;
  if (!wholeBytes_.exists() &&
      !wholeBytes_.create(whole_.outputWidth(), whole_.outputHeight(), GL_R8))
    return false;
  // One kProbeSide square per crop, side by side in a single row.
  if (!cropBytes_.exists() && !cropBytes_.create(kProbeSide * maxPeople, kProbeSide, GL_R8))
    return false;
  // Two RGBA texels per crop, that is eight floats, which parse() unpacks.
  if (!cropValues_.exists() && !cropValues_.create(2 * maxPeople, 1, GL_RGBA32F)) return false;
  return true;
}

bool PersonFinder::find(const gl::FrameInput& picture, FinderMode mode, People people,
                        std::string* note) {
  // Cleared first, so a frame that fails does not go on offering the previous frame's textures.
  probability_ = seeds_ = 0;
  if (!ready()) return false;
  const GLuint whole = whole_.run(picture);
  if (whole == 0) return false;
  // This mode stops here: the tracker and the readbacks stay untouched and there is no seeds
  // texture.
  if (mode == FinderMode::WholeFrame) {
    probability_ = whole;
    width_ = whole_.outputWidth();
    height_ = whole_.outputHeight();
    return true;
  }
  if (!makeTargets(picture)) return false;
  const PictureSize size{static_cast<float>(picture.width), static_cast<float>(picture.height)};
  if (size.width != picture_.width || size.height != picture_.height) {
    // Crops of another picture size mean nothing here.
    tracker_.reset();
    // Clearing the flag is enough to drop a result: readBack() later overwrites the slot's buffer
    // and replaces its fence.
    for (Readback& r : readbacks_) r.pending = false;
    picture_ = size;
  }
  // Has to come before the crops are planned: it may update the tracker, and the plan below keeps
  // pointers to its tracks for the rest of the frame.
  takeResults();

  // The crops that can run this frame (a graph that could not be made runs
  // none); every one runs, and "Main Person" lays only theirs. A square no
  // crop is laid over keeps the whole-frame probability.
  struct Planned {
    const Track* track;
    CropNetwork* net;
    bool lays;
  };
  std::vector<Planned> planned;
  for (const Track& t : tracker_.tracks()) {
    // cropBytes_ and cropValues_ have room for maxPeople crops. Tracks whose network is missing
    // are not planned and so do not use up a place.
    if (static_cast<int>(planned.size()) >= tracker_.rules().maxPeople) break;
    if (CropNetwork* net = network(t.graph, note))
      planned.push_back({&t, net, people == People::Everyone || t.id == tracker_.mainTrack()});
  }
  std::vector<const Track*> laid;
  for (const Planned& p : planned)
    if (p.lays) laid.push_back(p.track);
  // With "Main Person" and no crop to lay for them, the base is shown after all, so the result
  // falls back on the whole-frame probability.
  const bool baseShown = people == People::Everyone || laid.empty();

  std::vector<RanCrop> ran;
  const GLuint wholeSeeds = wholeSeeds_.find(whole);
  {
    // The base goes down before the crops: they are blended over it by the largest value, and a
    // base drawn later would cover them.
    gl::ScopedDrawTarget into(composite_);
    drawBase(laid, baseShown, whole, wholeSeeds);
  }
  // Crops of the same graph share one network, so whatever is needed from its outputs is drawn
  // before the next crop runs.
  for (const Planned& p : planned) {
    const Track& t = *p.track;
    // Runs even when the crop is not laid, because the tracker needs a result for the other people
    // too.
    const bool ranCrop = p.net->run(picture, t.crop);
    if (p.lays) {
      gl::ScopedDrawTarget into(composite_);
      // drawBase() has already counted this square as covered, so a crop that failed is still
      // drawn, with a null network, to fill it from the whole-frame probability.
      drawCrop(t.crop, ranCrop ? p.net : nullptr, whole, wholeSeeds, size);
    }
    if (!ranCrop) continue;
    // Failed crops take no slot, so the position in `ran` is also the position in cropBytes_ and
    // cropValues_; parse() depends on this.
    const int slot = static_cast<int>(ran.size());
    {
      gl::ScopedDrawTarget into(cropBytes_);
      probe(p.net->matte(), p.net->pose(), 0, slot * kProbeSide, 0, kProbeSide, kProbeSide);
    }
    // A square crop leaves its two texels as they were; parse() reads them for pose crops alone.
    if (p.net->pose()) {
      gl::ScopedDrawTarget into(cropValues_);
      gl::ScopedViewport v(2 * slot, 0, 2, 1);
      gl::ScopedProgramBinding program(landmarks_.id());
      gl::ScopedTextureBinding l(kCropUnit, p.net->landmarks());
      gl::ScopedTextureBinding pr(kPresenceUnit, p.net->presence());
      landmarks_.setInt("uFirst", 2 * slot);
      quad_.draw();
    }
    ran.push_back({t.id, t.graph, t.crop});
  }
  {
    // An 8-bit copy at the network's own output size, for the readback.
    gl::ScopedDrawTarget into(wholeBytes_);
    probe(whole, false, 0, 0, 0, wholeBytes_.width(), wholeBytes_.height());
  }
  {
    gl::ScopedDrawTarget into(compositeSeeds_);
    // Channel 1 of the finished composite becomes the seeds texture, so this waits until all crops
    // are laid.
    probe(composite_.texture(), false, 1, 0, 0, compositeSeeds_.width(), compositeSeeds_.height());
  }
  readBack(size, ran);
  probability_ = composite_.texture();
  seeds_ = compositeSeeds_.texture();
  width_ = composite_.width();
  height_ = composite_.height();
  return true;
}

void PersonFinder::drawBase(const std::vector<const Track*>& laid, bool shown, GLuint whole,
                            GLuint wholeSeeds) {
  // The whole array is uploaded, with unused entries zero, and uCovered tells how many count.
  // Squares are fractions of the picture: x from 480 to 1440 in a width of 1920 becomes 0.25 to
  // 0.75.
  float squares[kMaxSquares * 4] = {};
  int count = 0;
  for (const Track* t : laid) {
    if (count >= kMaxSquares) break;
    const Box b = t->crop.box();
    const float v[4] = {b.x0 / picture_.width, b.y0 / picture_.height, b.x1 / picture_.width,
                        b.y1 / picture_.height};
    std::memcpy(squares + 4 * count, v, sizeof v);
    ++count;
  }
  gl::ScopedProgramBinding program(compose_.id());
  gl::ScopedTextureBinding w(kWholeUnit, whole);
  gl::ScopedTextureBinding ws(kSeedsUnit, wholeSeeds);
  gl::ScopedSamplerBinding ls(kWholeUnit, linear_.get());
  compose_.setVec2("uSize", static_cast<float>(composite_.width()),
                   static_cast<float>(composite_.height()));
  compose_.setInt("uStep", 0);
  compose_.setInt("uBaseShown", shown ? 1 : 0);
  compose_.setInt("uCovered", count);
  glUniform4fv(compose_.location("uSquares"), kMaxSquares, squares);
  quad_.draw();
}

// Lays one crop's square over the composite already bound as the draw target. A null `net` means
// the crop did not run: no matte is bound and uWholeOnly is set.
void PersonFinder::drawCrop(const Crop& crop, const CropNetwork* net, GLuint whole,
                            GLuint wholeSeeds, PictureSize picture) {
  const Box b = crop.box();
  ScopedMaxBlend blend;
  gl::ScopedProgramBinding program(compose_.id());
  gl::ScopedTextureBinding w(kWholeUnit, whole);
  gl::ScopedTextureBinding c(kCropUnit, net ? net->matte() : 0);
  gl::ScopedTextureBinding p(kPresenceUnit, net ? net->presence() : 0);
  gl::ScopedTextureBinding ws(kSeedsUnit, wholeSeeds);
  gl::ScopedSamplerBinding lw(kWholeUnit, linear_.get());
  gl::ScopedSamplerBinding lc(kCropUnit, linear_.get());
  compose_.setVec2("uSize", static_cast<float>(composite_.width()),
                   static_cast<float>(composite_.height()));
  compose_.setInt("uStep", 1);
  compose_.setVec4("uSquare", b.x0 / picture.width, b.y0 / picture.height, b.x1 / picture.width,
                   b.y1 / picture.height);
  compose_.setInt("uWholeOnly", net ? 0 : 1);
  // Only the pose graph gives a logit and a presence, so both switches follow it.
  compose_.setInt("uLogit", net && net->pose() ? 1 : 0);
  compose_.setInt("uGated", net && net->pose() ? 1 : 0);
  compose_.setFloat("uPresent", tracker_.rules().lostPresence);
  // A close-up as tall as the picture is seen at much the same scale by the
  // whole-frame graph, of the same family as the square one: where either
  // sees the person, they are (0.79 IoU on close-ups against 0.77 for the
  // square graph alone; on people at a distance no crop is that large).
  const bool closeUp = net && !net->pose() &&
                       crop.side >= kWholeJoinsCloseUp * std::min(picture.width, picture.height);
  // For a 1920 x 1080 picture the limit is 0.95 x 1080 = 1026 texels: a square crop of side 1030
  // joins the whole-frame probability, one of 1000 does not.
  compose_.setInt("uJoinWhole", closeUp ? 1 : 0);
  quad_.draw();
}

// Draws a matte, resampled linearly, into the rectangle x, y, w, h of the target the caller has
// bound. `logit` is set for the pose graph's matte and `channel` picks what is read from the
// source.
void PersonFinder::probe(GLuint matte, bool logit, int channel, int x, int y, int w, int h) {
  gl::ScopedViewport v(x, y, w, h);
  gl::ScopedProgramBinding program(probe_.id());
  gl::ScopedTextureBinding m(kCropUnit, matte);
  gl::ScopedSamplerBinding l(kCropUnit, linear_.get());
  probe_.setVec2("uOrigin", static_cast<float>(x), static_cast<float>(y));
  probe_.setVec2("uSize", static_cast<float>(w), static_cast<float>(h));
  probe_.setInt("uLogit", logit ? 1 : 0);
  probe_.setInt("uChannel", channel);
  quad_.draw();
}

// Copies this frame's three small targets into the next buffer of the ring, one after the other:
// whole-frame bytes, crop bytes, crop values. parse() walks the same layout with no padding
// between rows, so a change here needs the same change there.
void PersonFinder::readBack(PictureSize picture, const std::vector<RanCrop>& ran) {
  Readback& slot = readbacks_[static_cast<std::size_t>(nextReadback_)];
  if (slot.pending) return;  // the GPU is behind: this frame's results are skipped, never waited for
  const GLsizeiptr wholeSize = wholeBytes_.width() * wholeBytes_.height();
  const GLsizeiptr cropSize = cropBytes_.width() * cropBytes_.height();
  // Four floats a texel: with room for 4 people that is 8 texels x 16 = 128 bytes.
  const GLsizeiptr valuesSize = cropValues_.width() * 4 * static_cast<GLsizeiptr>(sizeof(float));
  const bool fresh = !slot.buffer;
  if (fresh) slot.buffer.reset(gl::genBuffer());
  {
    gl::ScopedPixelPack pack(slot.buffer.get());
    if (fresh)
      glBufferData(GL_PIXEL_PACK_BUFFER, wholeSize + cropSize + valuesSize, nullptr, GL_STREAM_READ);
    // While a pack buffer is bound, glReadPixels takes its pointer argument as a byte offset into
    // that buffer.
    const auto at = [](GLsizeiptr offset) { return reinterpret_cast<void*>(offset); };
    {
      gl::ScopedFramebufferBinding fb(wholeBytes_.framebuffer());
      glReadPixels(0, 0, wholeBytes_.width(), wholeBytes_.height(), GL_RED, GL_UNSIGNED_BYTE, at(0));
    }
    {
      gl::ScopedFramebufferBinding fb(cropBytes_.framebuffer());
      glReadPixels(0, 0, cropBytes_.width(), cropBytes_.height(), GL_RED, GL_UNSIGNED_BYTE,
                   at(wholeSize));
    }
    {
      gl::ScopedFramebufferBinding fb(cropValues_.framebuffer());
      // GL accepts a float read only at an offset that is a multiple of 4, so the two byte blocks
      // before it must add up to one.
      glReadPixels(0, 0, cropValues_.width(), 1, GL_RGBA, GL_FLOAT, at(wholeSize + cropSize));
    }
  }
  // Placed after the three reads, so once it has signalled the whole buffer is filled.
  slot.fence.reset(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  glFlush();  // so that the fence is reached without anyone waiting on it
  // Without a fence there is no telling when the copy is done, so the result is given up.
  slot.pending = static_cast<bool>(slot.fence);
  slot.picture = picture;
  // The crops are kept as they ran, since the tracker may have moved them by the time the result
  // is read.
  slot.crops = ran;
  nextReadback_ = (nextReadback_ + 1) % static_cast<int>(readbacks_.size());
}

void PersonFinder::takeResults() {
  // Oldest first, so the tracker sees frames in order; stop at the first
  // that is not done (the later ones cannot be either).
  for (std::size_t k = 0; k < readbacks_.size(); ++k) {
    // The slot to be written next is the oldest one: with three slots and nextReadback_ at 1 the
    // order is 1, 2, 0.
    Readback& slot = readbacks_[(static_cast<std::size_t>(nextReadback_) + k) % readbacks_.size()];
    if (!slot.pending) continue;
    GLint status = GL_UNSIGNALED;
    // Asks for the fence's state without waiting for it.
    glGetSynciv(slot.fence.get(), GL_SYNC_STATUS, 1, nullptr, &status);
    if (status != GL_SIGNALED) break;
    // Cleared before mapping, so a buffer that cannot be mapped loses its result instead of
    // blocking the slot.
    slot.pending = false;
    slot.fence.reset();
    gl::ScopedPixelPack pack(slot.buffer.get());
    if (const void* bytes = glMapBuffer(GL_PIXEL_PACK_BUFFER, GL_READ_ONLY)) {
      parse(slot, static_cast<const unsigned char*>(bytes));
      glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
  }
}

// Turns one finished readback into regions and crop results and hands them to the tracker. Its
// sizes come from the current targets, which must be those the slot was filled from.
void PersonFinder::parse(const Readback& slot, const unsigned char* bytes) {
  if (slot.picture.width != picture_.width || slot.picture.height != picture_.height) return;
  const int ww = wholeBytes_.width(), wh = wholeBytes_.height();
  const int cw = cropBytes_.width();
  const std::vector<Region> regions = findRegions({bytes, ww, wh}, slot.picture);
  const unsigned char* crops = bytes + ww * wh;
  const unsigned char* valueBytes = crops + cw * kProbeSide;
  std::vector<float> values(static_cast<std::size_t>(cropValues_.width()) * 4);
  // Copied bytewise, because a plain byte pointer promises no alignment for floats.
  std::memcpy(values.data(), valueBytes, values.size() * sizeof(float));

  // The crop mattes sit side by side in one picture of cw x kProbeSide bytes.
  std::vector<std::uint8_t> one(static_cast<std::size_t>(kProbeSide * kProbeSide));
  std::vector<CropResult> results;
  for (std::size_t i = 0; i < slot.crops.size(); ++i) {
    const RanCrop& ran = slot.crops[i];
    // Cuts crop i out of the shared picture row by row: for i = 2, row y starts at byte y x cw + 2
    // x kProbeSide.
    for (int y = 0; y < kProbeSide; ++y)
      std::memcpy(one.data() + y * kProbeSide, crops + y * cw + static_cast<int>(i) * kProbeSide,
                  kProbeSide);
    const CropMatte matte = measureCropMatte({one.data(), kProbeSide, kProbeSide}, ran.crop);
    CropResult r;
    r.track = ran.track;
    r.graph = ran.graph;
    r.crop = ran.crop;
    r.mask = matte.box;
    r.maskArea = matte.area;
    // The square graph reports no presence, so its crops count as fully present.
    r.presence = 1.f;
    if (ran.graph == CropGraph::Pose) {
      // Eight floats per crop: the presence first, then the hips point and the reach point as x, y
      // pairs; the last three are not read.
      const float* v = values.data() + 8 * i;
      const int input = pose_ ? pose_->inputSize() : 256;
      r.presence = v[0];
      // The points are in the network's input pixels; the crop they came from maps them back to
      // the picture.
      r.hips = ran.crop.toPicture({v[1], v[2]}, input);
      r.reach = ran.crop.toPicture({v[3], v[4]}, input);
    }
    results.push_back(r);
  }
  // Called even when no crop ran, with an empty result list, so the whole-frame regions reach the
  // tracker all the same.
  tracker_.update(slot.picture, regions, results);
  ++resultsTaken_;
}

}  // namespace zv::finder
