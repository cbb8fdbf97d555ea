#pragma once
// Which square crops of the picture the person finder runs its networks on,
// frame by frame. Pure logic: the finder reads its GPU results back a frame
// or two late and hands them here; what comes out is where the next frame's
// crops go and which graph each one runs.
//
// Everything is in picture pixels with y going down from the picture's top
// row, the order the networks see rows in.
#include <vector>

namespace zv::finder {

struct Point {
  float x = 0.f;
  float y = 0.f;
};

struct Box {
  float x0 = 0.f, y0 = 0.f, x1 = 0.f, y1 = 0.f;

  float width() const { return x1 > x0 ? x1 - x0 : 0.f; }
  float height() const { return y1 > y0 ? y1 - y0 : 0.f; }
  float area() const { return width() * height(); }
  bool empty() const { return width() <= 0.f || height() <= 0.f; }
  Point centre() const { return {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f}; }
  bool contains(Point p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

Box intersection(const Box& a, const Box& b);
// Intersection over union; 0 when either is empty.
float overlap(const Box& a, const Box& b);

// A square with sides parallel to the picture's. It may reach past the
// picture's edges: the network then sees black there.
struct Crop {
  Point centre;
  float side = 0.f;

  Box box() const;
  // A point given in the network's input pixels (0..inputSize, y down).
  Point toPicture(Point input, int inputSize) const;
  bool valid() const { return side > 0.f; }
};

enum class CropGraph {
  Pose,    // a whole body: the pose graph's mask, tracked by its alignment points
  Selfie,  // a close-up or upper body: the square selfie graph, tracked by its mask
};

struct PictureSize {
  float width = 0.f;
  float height = 0.f;
};

// One person the whole-frame pass found: a connected part of its matte.
struct Region {
  Box box;
  float area = 0.f;  // picture pixels of the part
};

// What one crop's run gave, read back from the GPU.
struct CropResult {
  int track = -1;  // the id of the track whose crop ran
  CropGraph graph = CropGraph::Pose;
  Crop crop;       // where it ran
  // Pose: the graph's probability that a pose is in the crop. Selfie: 1.
  float presence = 0.f;
  // Pose: the alignment points (landmarks 33, the hips' centre, and 34, whose
  // distance from 33 sets the body's size), in picture pixels.
  Point hips;
  Point reach;
  Box mask;              // the crop's matte above one half, in picture pixels
  float maskArea = 0.f;  // its picture pixels
};

struct TrackerRules {
  int maxPeople = 2;                // crops run in one frame
  // A pose crop below this presence has lost its person. Under dim coloured
  // light the pose graph's presence falls well below one half while its
  // matte still beats the whole-frame pass's: only a crop the graph is sure
  // holds no one is given up. Measured with the full pose graph, "Main
  // Person", on footage: 0.02 rather than 0.1 gave IoU 0.855 against 0.852
  // (a spinning dancer kept), and under dim coloured light 0.776 against
  // 0.737.
  float lostPresence = 0.02f;
  float landmarkCropScale = 2.5f;   // crop side over the distance from 33 to 34
  float regionCropScale = 1.25f;    // crop side over a whole body's longer side
  float maskCropScale = 1.2f;       // crop side over a close-up's longer side
  float minPersonShare = 0.002f;    // of the picture's area, for a region or a crop's matte
  // A region whose box reaches the picture's bottom edge (the body is cut
  // off there) and is this tall (share of the picture's height) is a
  // close-up or an upper body.
  float closeUpHeight = 0.2f;
  float bottomMargin = 0.02f;       // share of the picture's height counted as the edge
  // A region matches a track when their boxes overlap this much (IoU), or the
  // region's centre lies in the track's person box.
  float matchOverlap = 0.25f;
  // Two tracks whose person boxes overlap this much follow one person.
  float sameOverlap = 0.6f;
};

// The graph a person's crop runs, by what the whole-frame pass shows of them.
CropGraph chooseGraph(const Region& region, PictureSize picture, const TrackerRules& rules);
// A first crop around a region, for the graph it will run.
Crop cropFromRegion(const Region& region, CropGraph graph, const TrackerRules& rules);
// The next crop from a pose result's alignment points.
Crop cropFromLandmarks(Point hips, Point reach, const TrackerRules& rules);
// The next crop from a selfie crop's matte.
Crop cropFromMask(const Box& mask, const TrackerRules& rules);
// A close-up's crop no larger than the picture's shorter side and moved
// inside the picture: the selfie graph was made for pictures with no black
// border (with the border, 0.74 IoU on close-ups against 0.77 without). What
// of a wide person falls outside it comes from the whole-frame pass.
Crop keptInside(Crop crop, PictureSize picture);

struct Track {
  int id = -1;
  CropGraph graph = CropGraph::Pose;
  Crop crop;         // where this frame's network runs
  Box person;        // where the person was last seen
  int results = 0;   // results taken so far
};

class Tracker {
 public:
  explicit Tracker(TrackerRules rules = {}) : rules_(rules) {}

  // Takes one frame's results as they came back from the GPU: the regions
  // its whole-frame pass found and its crops' results, at most one per track.
  // Sets the crops for the next frame: a track follows its result; a track
  // whose person is lost is found again among the same frame's regions, or
  // dropped; regions no track follows start new tracks while there is room.
  void update(PictureSize picture, const std::vector<Region>& regions,
              const std::vector<CropResult>& results);

  const std::vector<Track>& tracks() const { return tracks_; }
  // The id of the track "Main Person" keeps: the most prominent when tracking
  // starts, then the same one while it is found. -1 when there is none.
  int mainTrack() const { return main_; }
  void reset();
  const TrackerRules& rules() const { return rules_; }

 private:
  // The best region for a box among those not yet taken; -1 when none matches.
  int matchRegion(const Box& person, const std::vector<Region>& regions,
                  const std::vector<bool>& taken) const;
  // Moves the track to where its result puts the person; false when the
  // result has lost them.
  bool follow(Track& track, const CropResult& result, PictureSize picture) const;
  bool followed(const Region& region) const;
  void dropDuplicates();
  void chooseMain();

  TrackerRules rules_;
  std::vector<Track> tracks_;
  int nextId_ = 0;
  int main_ = -1;
};

}  // namespace zv::finder
