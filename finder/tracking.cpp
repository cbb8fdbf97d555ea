/*
 * Keeps a list of followed people, each with a crop to run next and the box they were last seen
 * in. An update first moves each track by its own crop's result, then checks it against the
 * whole-frame regions, which can rescue a lost track or switch its graph. Duplicates go next, new
 * tracks fill the room left, and the main track is settled last. The free functions hold the crop
 * geometry and keep no state.
 */
#include "finder/tracking.h"

#include <algorithm>
#include <cmath>

namespace zv::finder {

// Boxes that do not meet give x1 < x0 or y1 < y0; Box::width() and height() turn that into 0, so
// the area is 0 too.
Box intersection(const Box& a, const Box& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

float overlap(const Box& a, const Box& b) {
  // Also keeps two empty boxes from dividing 0 by 0. Two 10 x 10 boxes shifted by 5 along x share
  // 50, giving 50 / 150 = 0.33.
  if (a.empty() || b.empty()) return 0.f;
  const float both = intersection(a, b).area();
  return both / (a.area() + b.area() - both);
}

Box Crop::box() const {
  const float h = side * 0.5f;
  return {centre.x - h, centre.y - h, centre.x + h, centre.y + h};
}

Point Crop::toPicture(Point input, int inputSize) const {
  const float scale = side / static_cast<float>(inputSize);
  const Box b = box();
  return {b.x0 + input.x * scale, b.y0 + input.y * scale};
}

CropGraph chooseGraph(const Region& region, PictureSize picture, const TrackerRules& rules) {
  // With the default rules and a picture 480 high, the box must reach y = 470.4 and be at least 96
  // tall for the selfie graph.
  const bool reachesBottom = region.box.y1 >= picture.height * (1.f - rules.bottomMargin);
  const bool tall = region.box.height() >= picture.height * rules.closeUpHeight;
  return reachesBottom && tall ? CropGraph::Selfie : CropGraph::Pose;
}

Crop cropFromRegion(const Region& region, CropGraph graph, const TrackerRules& rules) {
  const float longer = std::max(region.box.width(), region.box.height());
  const float scale = graph == CropGraph::Pose ? rules.regionCropScale : rules.maskCropScale;
  // The square may pass the picture's edges; callers apply keptInside() for the selfie graph. A
  // 100 x 300 region gives a pose crop of side 375 by default.
  return {region.box.centre(), longer * scale};
}

Crop cropFromLandmarks(Point hips, Point reach, const TrackerRules& rules) {
  const float distance = std::hypot(reach.x - hips.x, reach.y - hips.y);
  return {hips, distance * rules.landmarkCropScale};
}

Crop cropFromMask(const Box& mask, const TrackerRules& rules) {
  return {mask.centre(), std::max(mask.width(), mask.height()) * rules.maskCropScale};
}

Crop keptInside(Crop crop, PictureSize picture) {
  // The side shrinks first: std::clamp needs its low bound no higher than its high one. At 854 x
  // 480 a side of 600 becomes 480, so the centre's y can only be 240 and its x lies within 240 to
  // 614.
  crop.side = std::min(crop.side, std::min(picture.width, picture.height));
  const auto fit = [&](float c, float extent) {
    const float h = crop.side * 0.5f;
    return std::clamp(c, h, extent - h);
  };
  crop.centre = {fit(crop.centre.x, picture.width), fit(crop.centre.y, picture.height)};
  return crop;
}

// nextId_ runs on, so a late result for a track from before the reset cannot match a new one.
void Tracker::reset() {
  tracks_.clear();
  main_ = -1;
}

// On false the crop and person box are untouched, so update() can still search around the last
// known place.
bool Tracker::follow(Track& track, const CropResult& result, PictureSize picture) const {
  ++track.results;
  const float minArea = rules_.minPersonShare * picture.width * picture.height;
  // A crop smaller than this cannot hold a person the network can see.
  const float minSide = std::sqrt(minArea);
  if (result.graph == CropGraph::Pose) {
    // Written as !(a >= b) so that a NaN counts as lost; a plain a < b would let it through.
    if (!(result.presence >= rules_.lostPresence)) return false;
    if (!(result.maskArea >= minArea)) return false;  // a pose with no body to it
    const Crop next = cropFromLandmarks(result.hips, result.reach, rules_);
    if (!(next.side >= minSide) || !std::isfinite(next.centre.x) || !std::isfinite(next.centre.y))
      return false;
    track.crop = next;
    track.person = result.mask.empty() ? next.box() : result.mask;
    return true;
  }
  if (!(result.maskArea >= minArea) || result.mask.empty()) return false;
  track.crop = keptInside(cropFromMask(result.mask, rules_), picture);
  track.person = result.mask;
  return true;
}

int Tracker::matchRegion(const Box& person, const std::vector<Region>& regions,
                         const std::vector<bool>& taken) const {
  int best = -1;
  float bestOverlap = 0.f;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    if (taken[i]) continue;
    const float o = overlap(person, regions[i].box);
    // The centre test catches parts too small for the overlap: a 20 x 50 region inside a 100 x 300
    // person has an IoU of only 0.03.
    const bool matches = o >= rules_.matchOverlap || person.contains(regions[i].box.centre());
    if (matches && (best < 0 || o > bestOverlap)) {
      best = static_cast<int>(i);
      bestOverlap = o;
    }
  }
  return best;
}

// A track takes one region per update, so further pieces of the same person are left over and must
// be kept from starting tracks here.
bool Tracker::followed(const Region& region) const {
  for (const Track& t : tracks_) {
    if (overlap(t.person, region.box) >= rules_.matchOverlap) return true;
    if (t.person.contains(region.box.centre())) return true;
    // A part of someone already followed (an arm the matte cut off).
    if (t.crop.box().contains(region.box.centre()) && region.area < t.person.area()) return true;
  }
  return false;
}

void Tracker::update(PictureSize picture, const std::vector<Region>& regions,
                     const std::vector<CropResult>& results) {
  const float minArea = rules_.minPersonShare * picture.width * picture.height;
  std::vector<Region> people;
  for (const Region& r : regions)
    if (r.area >= minArea) people.push_back(r);
  std::vector<bool> taken(people.size(), false);

  std::vector<Track> kept;
  // Works on a copy; changes last only through kept.
  for (Track track : tracks_) {
    const auto result = std::find_if(results.begin(), results.end(),
                                     [&](const CropResult& r) { return r.track == track.id; });
    // A track with no result this time is not lost: it keeps its crop. When there is one, follow()
    // must run before matchRegion(), which searches with the person box it may have moved.
    const bool lost = result != results.end() && !follow(track, *result, picture);
    const int match = matchRegion(track.person, people, taken);
    if (lost) {
      if (match < 0) continue;  // nowhere to be found: dropped
      const Region& region = people[static_cast<std::size_t>(match)];
      track.graph = chooseGraph(region, picture, rules_);
      track.crop = cropFromRegion(region, track.graph, rules_);
      if (track.graph == CropGraph::Selfie) track.crop = keptInside(track.crop, picture);
      track.person = region.box;
    } else if (match >= 0) {
      // What the picture shows of the person may call for the other graph;
      // only a region that is the person's alone can say so.
      const Region& region = people[static_cast<std::size_t>(match)];
      const CropGraph graph = chooseGraph(region, picture, rules_);
      // Stricter than a match, which a small piece inside the person box can pass. The person box
      // stays as the crop's result left it.
      if (graph != track.graph && overlap(track.person, region.box) >= 0.5f) {
        track.graph = graph;
        track.crop = cropFromRegion(region, graph, rules_);
        if (graph == CropGraph::Selfie) track.crop = keptInside(track.crop, picture);
      }
    }
    // Earlier tracks choose first, and no later track can claim the same region.
    if (match >= 0) taken[static_cast<std::size_t>(match)] = true;
    kept.push_back(track);
  }
  tracks_ = std::move(kept);
  // Before new tracks start, so that a dropped duplicate frees its place under maxPeople.
  dropDuplicates();

  // The largest of the people no one follows start tracks while there is room.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < people.size(); ++i)
    if (!taken[i]) order.push_back(i);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return people[a].area > people[b].area; });
  for (std::size_t i : order) {
    if (static_cast<int>(tracks_.size()) >= rules_.maxPeople) break;
    // Tracks started earlier in this loop are tested too, as they are already in tracks_.
    if (followed(people[i])) continue;
    Track t;
    t.id = nextId_++;
    t.graph = chooseGraph(people[i], picture, rules_);
    t.crop = cropFromRegion(people[i], t.graph, rules_);
    if (t.graph == CropGraph::Selfie) t.crop = keptInside(t.crop, picture);
    t.person = people[i].box;
    tracks_.push_back(t);
  }
  chooseMain();
}

void Tracker::dropDuplicates() {
  // Two crops that came to follow one person: the main one (or the older) stays.
  for (std::size_t i = 0; i < tracks_.size(); ++i) {
    for (std::size_t j = i + 1; j < tracks_.size();) {
      const Track& a = tracks_[i];
      const Track& b = tracks_[j];
      // Both boxes must agree: people standing close may share much of a crop while their person
      // boxes differ.
      const bool same = overlap(a.person, b.person) >= rules_.sameOverlap &&
                        overlap(a.crop.box(), b.crop.box()) >= rules_.sameOverlap;
      if (!same) {
        ++j;
        continue;
      }
      // The swap puts the main track in slot i, and slot j is erased either way. j then stays put,
      // since the next track has moved into it.
      if (b.id == main_) std::swap(tracks_[i], tracks_[j]);
      tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(j));
    }
  }
}

// Keeps the current main track for as long as it exists, even if someone else becomes larger.
void Tracker::chooseMain() {
  for (const Track& t : tracks_)
    if (t.id == main_) return;
  main_ = -1;
  // Below zero so that a person box of area 0 can still be chosen; on a tie the earlier track
  // wins.
  float largest = -1.f;
  for (const Track& t : tracks_) {
    if (t.person.area() > largest) {
      largest = t.person.area();
      main_ = t.id;
    }
  }
}

}  // namespace zv::finder
