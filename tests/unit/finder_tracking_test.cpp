// The finder's tracking rules: where crops go, when a person is lost and found
// again, and which person "Main Person" keeps.
#include <gtest/gtest.h>

#include "finder/tracking.h"

namespace zv::finder {
namespace {

constexpr PictureSize kPicture{854.f, 480.f};

Region region(float x0, float y0, float x1, float y1) {
  Region r;
  r.box = {x0, y0, x1, y1};
  r.area = r.box.area() * 0.5f;  // a body fills about half its box
  return r;
}

// A pose result that puts the hips at `hips` and the reach point `size` above.
CropResult pose(int track, Point hips, float size, float presence = 0.9f) {
  CropResult r;
  r.track = track;
  r.graph = CropGraph::Pose;
  r.presence = presence;
  r.hips = hips;
  r.reach = {hips.x, hips.y - size};
  r.mask = {hips.x - size * 0.3f, hips.y - size, hips.x + size * 0.3f, hips.y + size};
  r.maskArea = r.mask.area() * 0.5f;
  return r;
}

const Track* trackWithId(const Tracker& t, int id) {
  for (const Track& track : t.tracks())
    if (track.id == id) return &track;
  return nullptr;
}

TEST(FinderCrops, Geometry) {
  const TrackerRules rules;
  const Crop fromLandmarks = cropFromLandmarks({100.f, 200.f}, {130.f, 160.f}, rules);
  EXPECT_FLOAT_EQ(fromLandmarks.centre.x, 100.f);
  EXPECT_FLOAT_EQ(fromLandmarks.centre.y, 200.f);
  EXPECT_FLOAT_EQ(fromLandmarks.side, 125.f);  // 2.5 x the distance of 50

  const Region body = region(300.f, 100.f, 380.f, 300.f);  // 80 x 200
  const Crop poseCrop = cropFromRegion(body, CropGraph::Pose, rules);
  EXPECT_FLOAT_EQ(poseCrop.centre.x, 340.f);
  EXPECT_FLOAT_EQ(poseCrop.centre.y, 200.f);
  EXPECT_FLOAT_EQ(poseCrop.side, 250.f);
  EXPECT_FLOAT_EQ(cropFromRegion(body, CropGraph::Selfie, rules).side, 240.f);
  EXPECT_FLOAT_EQ(cropFromMask(body.box, rules).side, 240.f);

  // The crop's input pixels map onto the picture: corners and centre.
  const Crop c{{200.f, 100.f}, 128.f};
  EXPECT_FLOAT_EQ(c.toPicture({0.f, 0.f}, 256).x, 136.f);
  EXPECT_FLOAT_EQ(c.toPicture({0.f, 0.f}, 256).y, 36.f);
  EXPECT_FLOAT_EQ(c.toPicture({128.f, 128.f}, 256).x, 200.f);
  EXPECT_FLOAT_EQ(c.toPicture({256.f, 256.f}, 256).y, 164.f);
}

TEST(FinderCrops, GraphByWhatThePictureShows) {
  const TrackerRules rules;
  struct Case {
    const char* what;
    Region r;
    CropGraph graph;
  } cases[] = {
      {"a whole body at a distance", region(400, 150, 450, 330), CropGraph::Pose},
      {"someone small at the bottom edge", region(400, 400, 430, 480), CropGraph::Pose},
      {"a body cut off by the bottom edge", region(400, 300, 450, 480), CropGraph::Selfie},
      {"a tall body clear of the bottom", region(300, 10, 420, 440), CropGraph::Pose},
      {"a portrait cut by the bottom edge", region(250, 60, 600, 480), CropGraph::Selfie},
      {"an upper body cut near the bottom", region(300, 200, 500, 476), CropGraph::Selfie},
  };
  for (const Case& c : cases) EXPECT_EQ(chooseGraph(c.r, kPicture, rules), c.graph) << c.what;
}

TEST(FinderTracker, StartsWithTheLargestPeopleAndIgnoresSpecks) {
  Tracker t;
  t.update(kPicture,
           {region(10, 10, 20, 20),       // a speck: 50 pixels
            region(100, 100, 160, 300),   // 6000
            region(500, 50, 600, 400),    // 17500: the most prominent
            region(700, 100, 740, 200)},  // 2000: no room left
           {});
  ASSERT_EQ(t.tracks().size(), 2u);
  const Track* main = trackWithId(t, t.mainTrack());
  ASSERT_NE(main, nullptr);
  EXPECT_FLOAT_EQ(main->person.x0, 500.f);
  for (const Track& track : t.tracks()) EXPECT_GE(track.person.area(), 12000.f);
}

TEST(FinderTracker, FollowsLandmarksAndFindsALostPersonAgainInTheSameFrame) {
  Tracker t;
  t.update(kPicture, {region(400, 100, 480, 300)}, {});
  ASSERT_EQ(t.tracks().size(), 1u);
  const int id = t.tracks()[0].id;

  // Found: the next crop comes from the alignment points.
  t.update(kPicture, {region(410, 100, 490, 300)}, {pose(id, {450.f, 200.f}, 100.f)});
  ASSERT_EQ(t.tracks().size(), 1u);
  EXPECT_FLOAT_EQ(t.tracks()[0].crop.centre.x, 450.f);
  EXPECT_FLOAT_EQ(t.tracks()[0].crop.side, 250.f);

  // Lost (low presence), and the same frame's whole-frame pass still sees them:
  // the same track starts again from that region.
  t.update(kPicture, {region(420, 90, 500, 310)}, {pose(id, {0.f, 0.f}, 1.f, 0.01f)});
  ASSERT_EQ(t.tracks().size(), 1u);
  EXPECT_EQ(t.tracks()[0].id, id);
  EXPECT_FLOAT_EQ(t.tracks()[0].crop.centre.x, 460.f);
  EXPECT_FLOAT_EQ(t.tracks()[0].crop.side, 275.f);  // 1.25 x 220
  EXPECT_EQ(t.mainTrack(), id);

  // Lost and seen nowhere: dropped, and no one is the main person.
  t.update(kPicture, {}, {pose(id, {0.f, 0.f}, 1.f, 0.01f)});
  EXPECT_TRUE(t.tracks().empty());
  EXPECT_EQ(t.mainTrack(), -1);
}

TEST(FinderTracker, LostResultsOfEitherGraph) {
  struct Case {
    const char* what;
    CropResult result;
    bool kept;
  } cases[] = {
      {"pose at the presence bound", pose(0, {450.f, 200.f}, 100.f, 0.02f), true},
      {"pose just below it", pose(0, {450.f, 200.f}, 100.f, 0.019f), false},
      {"pose with both points together", pose(0, {450.f, 200.f}, 0.f, 0.9f), false},
      {"pose with no matte to it",
       [] {
         CropResult r = pose(0, {450.f, 200.f}, 100.f);
         r.mask = {};
         r.maskArea = 0.f;
         return r;
       }(),
       false},
      {"selfie with a person-sized matte",
       [] {
         CropResult r;
         r.graph = CropGraph::Selfie;
         r.presence = 1.f;
         r.mask = {400, 100, 500, 300};
         r.maskArea = 10000.f;
         return r;
       }(),
       true},
      {"selfie with a speck of matte",
       [] {
         CropResult r;
         r.graph = CropGraph::Selfie;
         r.presence = 1.f;
         r.mask = {400, 100, 410, 110};
         r.maskArea = 50.f;
         return r;
       }(),
       false},
  };
  for (const Case& c : cases) {
    Tracker t;
    t.update(kPicture, {region(400, 100, 480, 300)}, {});
    ASSERT_EQ(t.tracks().size(), 1u);
    CropResult r = c.result;
    r.track = t.tracks()[0].id;
    t.update(kPicture, {}, {r});  // nothing in the whole frame to find them again
    EXPECT_EQ(t.tracks().size(), c.kept ? 1u : 0u) << c.what;
  }
}

TEST(FinderTracker, MainPersonKeepsTheirPersonWhenAnotherCrossesInFront) {
  Tracker t;
  // A (larger, the main person) on the left, B on the right.
  t.update(kPicture, {region(200, 80, 300, 380), region(600, 120, 680, 340)}, {});
  ASSERT_EQ(t.tracks().size(), 2u);
  const int a = t.mainTrack();
  const int b = t.tracks()[0].id == a ? t.tracks()[1].id : t.tracks()[0].id;
  ASSERT_FLOAT_EQ(trackWithId(t, a)->person.x0, 200.f);

  // B walks left in front of A; the whole frame sees them as one region for a while.
  float bx = 640.f;
  for (int frame = 0; frame < 12; ++frame) {
    bx -= 40.f;
    const float left = std::min(200.f, bx - 40.f), right = std::max(300.f, bx + 40.f);
    t.update(kPicture, {region(left, 80, right, 380)},
             {pose(a, {250.f, 230.f}, 120.f), pose(b, {bx, 230.f}, 90.f)});
    ASSERT_EQ(t.mainTrack(), a) << "frame " << frame;
    ASSERT_NE(trackWithId(t, a), nullptr);
    EXPECT_FLOAT_EQ(trackWithId(t, a)->crop.centre.x, 250.f) << "frame " << frame;
  }
  EXPECT_LT(bx, 200.f);  // B is past A now

  // When both crops come to follow one person, the main one stays.
  t.update(kPicture, {region(180, 80, 320, 380)},
           {pose(a, {250.f, 230.f}, 120.f), pose(b, {252.f, 230.f}, 118.f)});
  EXPECT_EQ(t.tracks().size(), 1u);
  EXPECT_EQ(t.mainTrack(), a);

  // B seen apart again: a new track for B, A stays the main person.
  t.update(kPicture, {region(200, 80, 300, 380), region(40, 120, 120, 340)},
           {pose(a, {250.f, 230.f}, 120.f)});
  EXPECT_EQ(t.tracks().size(), 2u);
  EXPECT_EQ(t.mainTrack(), a);
}

TEST(FinderTracker, APartOfAFollowedPersonStartsNoTrack) {
  Tracker t;
  t.update(kPicture, {region(400, 100, 480, 300)}, {});
  const int id = t.tracks()[0].id;
  // An arm the whole-frame matte cut off, inside the person's crop.
  t.update(kPicture, {region(400, 100, 480, 300), region(490, 150, 520, 190)},
           {pose(id, {440.f, 200.f}, 100.f)});
  EXPECT_EQ(t.tracks().size(), 1u);
}

TEST(FinderTracker, CropsAtThePicturesEdgesAreKeptWhole) {
  // A person half out of the picture on the right: the crop stays centred on
  // them and reaches past the edge (the network sees black there), rather than
  // being pushed inside and cutting them off-centre.
  Tracker t;
  t.update(kPicture, {region(800, 100, 854, 320)}, {});
  ASSERT_EQ(t.tracks().size(), 1u);
  const int id = t.tracks()[0].id;
  t.update(kPicture, {region(810, 100, 854, 320)}, {pose(id, {850.f, 210.f}, 110.f)});
  ASSERT_EQ(t.tracks().size(), 1u);
  const Box crop = t.tracks()[0].crop.box();
  EXPECT_FLOAT_EQ(t.tracks()[0].crop.centre.x, 850.f);
  EXPECT_GT(crop.x1, kPicture.width);
  EXPECT_LT(crop.x0, kPicture.width);
  // Hips at the very top-left corner: the crop reaches past both edges.
  t.update(kPicture, {}, {pose(id, {0.f, 0.f}, 50.f)});
  ASSERT_EQ(t.tracks().size(), 1u);
  EXPECT_LT(t.tracks()[0].crop.box().x0, 0.f);
  EXPECT_LT(t.tracks()[0].crop.box().y0, 0.f);
}

TEST(FinderTracker, CloseUpCropsStayInsideThePicture) {
  // A close-up's crop has no black border: no larger than the picture's
  // shorter side, moved in from the edges.
  struct Case {
    const char* what;
    Crop crop;
    Crop kept;
  } cases[] = {
      {"inside already", {{400.f, 240.f}, 300.f}, {{400.f, 240.f}, 300.f}},
      {"past the right edge", {{800.f, 240.f}, 300.f}, {{704.f, 240.f}, 300.f}},
      {"past the top-left corner", {{50.f, 60.f}, 200.f}, {{100.f, 100.f}, 200.f}},
      {"taller than the picture", {{300.f, 300.f}, 700.f}, {{300.f, 240.f}, 480.f}},
  };
  for (const Case& c : cases) {
    const Crop k = keptInside(c.crop, kPicture);
    EXPECT_FLOAT_EQ(k.side, c.kept.side) << c.what;
    EXPECT_FLOAT_EQ(k.centre.x, c.kept.centre.x) << c.what;
    EXPECT_FLOAT_EQ(k.centre.y, c.kept.centre.y) << c.what;
  }
  // A tracked close-up whose person reaches past the bottom edge.
  Tracker t;
  t.update(kPicture, {region(250, 60, 600, 480)}, {});
  ASSERT_EQ(t.tracks().size(), 1u);
  EXPECT_EQ(t.tracks()[0].graph, CropGraph::Selfie);
  EXPECT_LE(t.tracks()[0].crop.box().y1, kPicture.height);
  EXPECT_GE(t.tracks()[0].crop.box().y0, 0.f);
}

}  // namespace
}  // namespace zv::finder
