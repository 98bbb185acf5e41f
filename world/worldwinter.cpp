// Winter scenery: snowbanks, candy canes, decorated roadside trees, forests, ice crystals, scattered trees and
// a Christmas scene near every grandstand. Trees keep clear of each other through a 16 m grid.
#include <cmath>

#include "core/rng.h"
#include "world/build_state.h"

namespace {

// Indexed by tree kind, 0 to 7. placeTree multiplies the entry by scale.x to get the spacing
// radius, so a new kind needs an entry here, in treeKinds and in the range check there.
const float kTreeRadii[8] = {2.93f, 2.62f, 2.43f, 2.84f, 3.52f, 3.05f, 1.95f, 3.65f};
// Appended to a kind's name to form registry keys. A kind need not have every part, because
// placeTree skips names that are not registered.
const char* const kTreeSuffixes[] = {"", "Fronds", "Snow", "Ice", "Deco", "Lights", "L1", "L1Fronds", "L1Lights", "L2"};

struct TreeSpot {
  float x, y, z, radius;
};
// Spots are filed by 16 m cell so that placeTree compares a new tree with nine cells rather than
// the whole forest.
std::map<std::pair<int32_t, int32_t>, std::vector<TreeSpot>> treeGrid;
size_t treeCount = 0;
std::vector<float> roadX, roadZ;

std::pair<int32_t, int32_t> gridCell(float x, float z) {
  // Flooring keeps cells equal in size across zero: x = -0.5 lands in cell -1, where a plain cast
  // would merge it into cell 0.
  return {int32_t(std::floor(x / 16.0f)), int32_t(std::floor(z / 16.0f))};
}

constexpr float kTwoPi = 2 * kPiF;

}  // namespace

// Must run before farFromRoad, which reads these arrays. If the track has an unexpected sample
// count they stay empty, and only the crowd bays are then tested.
void prepareRoadSamples() {
  roadX.clear();
  roadZ.clear();
  if (track.x.size() != size_t(kTrackSamples)) return;
  // Every fourth sample is enough for the distance test and cuts its cost to a quarter.
  for (int i = 0; i < kTrackSamples; i += 4) {
    roadX.push_back(track.x[size_t(i)]);
    roadZ.push_back(track.z[size_t(i)]);
  }
}

bool farFromRoad(const Vec3& p, float r) {
  const float r2 = r * r;
  for (size_t i = 0; i < roadX.size(); ++i) {
    const float dx = roadX[i] - p.x, dz = roadZ[i] - p.z;
    if (dx * dx + dz * dz < r2) return false;
  }
  // Crowd bays keep a fixed 43 m clearance whatever r the caller passes.
  for (const Vec3& b : track.crowdBays)
    if ((b - p).lengthSq() < 43.0f * 43.0f) return false;
  return true;
}

// The before and after margins extend the blocked stretch, in the same units as s, ahead of and
// behind each loop or kicker.
bool nearFeature(float s, float before, float after) {
  for (const TrackLoop& lp : track.loops)
    if (s > lp.s - before && s < lp.s + kLoopGround + after) return true;
  for (const Kicker& k : track.kickers)
    if (s > k.s - before && s < k.s + k.length + after) return true;
  return false;
}

int treeKindAt(const Vec3& p) {
  // Hashing the whole-number position gives the same spot the same kind without using up a random
  // draw. Going through int32_t matters, since converting a negative float straight to unsigned is
  // undefined. A hash of 0.6 gives kind 6.
  const float h = latticeHash(uint32_t(int32_t(std::floor(p.x))), uint32_t(int32_t(std::floor(p.z))), 472);
  return h < 0.53f ? 5 : h < 0.82f ? 6 : 7;
}

void clearTreeGrid() {
  treeGrid.clear();
  treeCount = 0;
}

size_t treeGridCount() { return treeCount; }

// Drops the tree silently if it crowds an earlier one, so whatever is placed first wins and
// callers cannot tell whether it was planted.
void placeTree(int kind, const Vec3& p, float yaw, const Vec3& scale, float shade) {
  if (kind < 0 || kind > 7) return;
  const float r = kTreeRadii[kind] * scale.x;
  const auto cell = gridCell(p.x, p.z);
  // One ring of cells suffices while the required spacing stays under 16 m. Two kind 7 trees at
  // scale 1.9 have radii of 6.935, which calls for about 12.07 m.
  for (int dx = -1; dx <= 1; ++dx)
    for (int dz = -1; dz <= 1; ++dz) {
      auto it = treeGrid.find({cell.first + dx, cell.second + dz});
      if (it == treeGrid.end()) continue;
      for (const TreeSpot& t : it->second) {
        const float ex = t.x - p.x, ey = t.y - p.y, ez = t.z - p.z;
        const float reach = r + t.radius;
        // 0.7569 is 0.87 squared, so neighbours may overlap by up to 13 percent of their summed
        // radii.
        if (ex * ex + ey * ey + ez * ez < reach * reach * 0.7569f) return;
      }
    }
  treeGrid[cell].push_back({p.x, p.y, p.z, r});
  ++treeCount;
  const std::string kindName = treeKinds[kind];
  for (const char* sfx : kTreeSuffixes) {
    auto it = modelRegistry.find(kindName + sfx);
    if (it == modelRegistry.end()) continue;
    // Shade tints only materials flagged F_TREE; other parts, such as lights, keep full brightness
    // unless they carry the flag.
    placeModel(it->first, p, yaw, scale, (it->second.material.flags & F_TREE) ? shade : 1.0f);
  }
}

void buildWinterScenery() {
  const float L = track.length;
  prepareRoadSamples();
  clearTreeGrid();
  int nearTrees = 0;
  // E is the side of the road: it flips the sign of the lateral offsets and mirrors the headings.
  for (float E : {-1.0f, 1.0f}) {
    for (float s = 0; s < L;) {
      if (!nearFeature(s, 6, 6)) {
        // Draws go into locals one at a time, which fixes their order; C++ leaves the evaluation
        // order of function arguments unspecified.
        const float off = randRange(7.8f, 9.4f);
        const TrackFrame fr = trackFrame(s, E * (off + 9), 0);
        const int v = int(rand01() * 3);
        const float shade = randRange(0.94f, 1.03f);
        const float sx = randRange(0.9f, 1.5f);
        const float sy = randRange(0.55f, 1.05f);
        const float sz = randRange(0.8f, 1.3f);
        const float turn = randRange(-0.3f, 0.3f);
        placeModel("Snowbank" + std::to_string(v), fr.p, fr.h + kPiF / 2 + turn, {sx, sy, sz}, shade);
      }
      s += randRange(4.5f, 7.5f);
    }
    // Starting at 18 and 37 with a step of 38 staggers the two sides, so canes alternate about
    // every 19 m.
    for (float s = E > 0 ? 18.0f : 37.0f; s < L; s += 38) {
      if (nearFeature(s, 25, 15)) continue;
      const TrackFrame fr = trackFrame(s, 19.5f * E, 0);
      const float yaw = E > 0 ? fr.h + kPiF : fr.h;
      for (const char* n : {"CandyCane", "CandyCaneHolly", "CandyCaneSnow"}) placeModel(n, fr.p, yaw, {1.25f, 1.25f, 1.25f}, 1);
    }
    int c = E > 0 ? 0 : 2;
    // Each start sits midway between two canes on its side, such as 37 between 18 and 56. The hash
    // then shifts the tree along and away from the road: t = 0.5 gives s + 0.5 and 22.5 m out.
    for (float s = E > 0 ? 37.0f : 56.0f; s < L; s += 76) {
      const float t = latticeHash(uint32_t(int32_t(s)), uint32_t(int32_t(E)), 51);
      const TrackFrame fr = trackFrame(s + 9 * t - 4, E * (2 * t + 21.5f), 0);
      if (!nearFeature(s, 27, 18) && farFromRoad(fr.p, 20)) {
        const float k = 0.24f * t + 1.02f;
        placeTree(c % 4, fr.p, fr.h - 0.75398225f * E, {k, k, k}, 1);
        ++c;
      }
    }
    for (float s = 0; s < L;) {
      const float chance = rand01();
      // The sine makes forest density swell and thin about every 170 m, with E putting the sides
      // out of phase. At its lowest, chance must reach about 0.94; where it exceeds 0.32, every
      // step plants.
      if (chance * 1.4f + std::sin(E + 0.037f * s) >= 0.32f) {
        for (int i = 0; i < 3; ++i) {
          const float d = randRange(22, 96);
          const float ds = randRange(-6, 6);
          const TrackFrame fr = trackFrame(s + ds, E * d, 0);
          // The test covers all road samples, so a tree set well back from this stretch is still
          // dropped when another stretch runs close to it.
          if (!farFromRoad(fr.p, 22)) continue;
          const float f = randRange(0.8f, 1.5f);
          bool far = d >= 40;
          // Below 40 m, about 36 percent of trees still take the far style, which blends the two
          // bands.
          if (!far) far = rand01() >= 0.64f;
          int kind;
          float yaw;
          if (far) {
            kind = treeKindAt(fr.p);
            yaw = kTwoPi * rand01();
          } else {
            yaw = randRange(-0.32f, 0.32f) + fr.h - 0.81681406f * E;
            // The counter runs on across both sides and cycles kinds 0 to 4, advancing even if
            // placeTree then rejects the tree.
            kind = nearTrees % 5;
            ++nearTrees;
          }
          const float shade = randRange(0.8f, 1.15f);
          const float u = randRange(0.9f, 1.18f);
          placeTree(kind, fr.p, yaw, {f, f * u, f}, shade);
          if (rand01() < 0.12f) {
            const float yaw2 = kTwoPi * rand01();
            const int v = int(rand01() * 3);
            placeModel("Snowbank" + std::to_string(v), fr.p + Vec3{2, 0, 1.5f}, yaw2, {f, 0.8f * f, f}, 1);
          }
        }
      }
      s += randRange(3.8f, 8);
    }
    if (L > 9) {
      for (float s = 9; s < L;) {
        const float lat = randRange(16, 32);
        const TrackFrame fr = trackFrame(s, E * lat, 0);
        if (farFromRoad(fr.p, 15)) {
          const float a = randRange(0.8f, 1.8f);
          const float b = randRange(0.8f, 1.4f);
          const float yaw = kTwoPi * rand01();
          placeModel("IceCrystal", fr.p, yaw, {a, a * b, a}, 1);
        }
        s += randRange(45, 90);
      }
    }
  }

  // 2600 is the number of tries, not of trees, since road clearance and the grid both reject some.
  // These stand at height 0 rather than on a track frame.
  for (int i = 0; i < 2600; ++i) {
    const float x = randRange(-990, 1350);
    const float z = randRange(-670, 1370);
    const Vec3 P{x, 0, z};
    if (!farFromRoad(P, 26)) continue;
    const float f = randRange(0.85f, 1.9f);
    const float shade = randRange(0.75f, 1.1f);
    const float u = randRange(0.9f, 1.2f);
    const float yaw = kTwoPi * rand01();
    placeTree(treeKindAt(P), P, yaw, {f, f * u, f}, shade);
  }

  const std::vector<Vec3> bays = track.crowdBays;
  for (size_t j = 0; j < bays.size(); ++j) {
    const Vec3 Q{bays[j].x, 0, bays[j].z};
    // The first spot that passes ends the search; after twelve failures this bay gets no scene.
    for (int attempt = 0; attempt < 12; ++attempt) {
      const float dz = randRange(-60, 60);
      const float dx = randRange(-60, 60);
      const Vec3 P = Q + Vec3{dx, 0, dz};
      // 2116 is 46 squared, slightly more than the 43 m that farFromRoad enforces around bays.
      if (dx * dx + dz * dz < 2116 || !farFromRoad(P, 20)) continue;
      const float yaw = kTwoPi * rand01();
      placeModel("Snowman", P, yaw, {1, 1, 1}, 1);
      placeModel("SnowmanTrim", P, yaw, {1, 1, 1}, 1);
      for (int l = 0; l < 3; ++l) {
        const float gz = randRange(0.8f, 1.8f);
        const float gx = randRange(-1.6f, 1.6f);
        const float gy = kTwoPi * rand01();
        placeModel("Gift" + std::to_string(l), P + Vec3{gx, 0, gz}, gy, {1, 1, 1}, 1);
      }
      const float gdz = randRange(-4, 4);
      const float e = rand01() >= 0.5f ? 1.0f : -1.0f;
      const float gdx = randRange(6, 9);
      const Vec3 G = P + Vec3{e * gdx, 0, gdz};
      // The house is offset by up to nearly 10 m from the snowman, so it needs its own clearance
      // test and may be left out alone.
      if (farFromRoad(G, 20)) {
        const float gyaw = kTwoPi * rand01();
        placeModel("Gingerbread", G, gyaw, {1, 1, 1}, 1);
        placeModel("GingerbreadGlow", G, gyaw, {1, 1, 1}, 1);
      }
      const float tz = randRange(-7, -4);
      const float tx = randRange(-5, 5);
      const Vec3 T = P + Vec3{tx, 0, tz};
      if (farFromRoad(T, 19)) {
        const float tyaw = randRange(-0.65f, 0.65f);
        // Still subject to the grid, so a forest tree already standing here suppresses this one.
        placeTree(int(j % 4), T, tyaw, {1.2f, 1.25f, 1.2f}, 1);
      }
      break;
    }
  }
  // The grid and samples are scratch data for one build. Afterwards treeGridCount returns 0, and
  // farFromRoad sees no road until prepareRoadSamples runs again.
  clearTreeGrid();
  roadX.clear();
  roadZ.clear();
}
