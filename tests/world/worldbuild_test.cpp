// The world builder over the generated stand-in models: what a build of track 0 registers, the registry's flag,
// band and cell rules, the texture stage, the tree spacing and the order of the random draws.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <future>
#include <set>

#include "core/rng.h"
#include "render/glb.h"
#include "render/gpu_record.h"
#include "render/glyphs.h"
#include "world/build_state.h"

namespace {

// Checks the world builder on two levels. Track0World builds track 0 once and reads the finished
// scene, while the other tests reset the shared state and run single steps such as ring ice,
// textures, the registry and tree spacing. Models enter modelRegistry by name, placements collect
// there per cell, and the end of a build turns them into gfx.groups, which are runs in the one
// gfx.instances table; namedModels keeps the way from name to mesh. The track must be built before
// the world, whose contents follow its loops, kickers and pads. Random use is checked by comparing
// copies of the generator.
const std::filesystem::path kAssets = QB_ASSET_DIR;

// Loads a file on first use and then returns the cached model. Adding to a std::map does not move
// its entries, so references handed out earlier stay valid. After a failed load the model is
// cached as it stands, so the failure is reported once and not tried again.
const GModel& asset(const char* name) {
  static std::map<std::string, GModel> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    GModel m;
    std::string err;
    EXPECT_TRUE(loadGlb(kAssets / name, m, err)) << name << ": " << err;
    it = cache.emplace(name, std::move(m)).first;
  }
  return it->second;
}

// Replaces only the recorded GPU calls and gfx. The track, the model registry and the random
// generator keep their state, so tests that depend on those set them up themselves.
void freshGfx() {
  gpu::record::reset();
  gfx = Gfx{};
}

// Instances placed of a named model, over all its groups.
int instancesOf(const std::string& name) {
  auto it = namedModels.find(name);
  // -1 tells an unregistered name from a registered one with no instances, which gives 0. A check
  // for more than 0 fails on both.
  if (it == namedModels.end()) return -1;
  int n = 0;
  // One model can have several groups, since its instances are split by cell, so the counts are
  // summed over every group with its mesh.
  for (const InstanceGroup& g : gfx.groups)
    if (g.mesh == it->second.mesh) n += g.count;
  return n;
}

// The pointers lead into gfx.groups and hold only until that vector changes or gfx is replaced. An
// unknown name gives an empty list.
std::vector<const InstanceGroup*> groupsOf(const std::string& name) {
  std::vector<const InstanceGroup*> out;
  auto it = namedModels.find(name);
  if (it == namedModels.end()) return out;
  for (const InstanceGroup& g : gfx.groups)
    if (g.mesh == it->second.mesh) out.push_back(&g);
  return out;
}

// The world is built once for the whole suite, so its tests may only read gfx and track; a change
// in one would show in the next.
struct Track0World : ::testing::Test {
  static void SetUpTestSuite() {
    freshGfx();
    buildTrack(0);
    buildWorld(gfx, asset("vezoza.glb"), asset("winter.glb"));
  }
};

TEST_F(Track0World, FillsRingsAndCrowdBaysFromTheFeatures) {
  ASSERT_FALSE(track.kickers.empty());
  ASSERT_EQ(track.rings.size(), track.kickers.size());
  for (size_t i = 0; i < track.rings.size(); ++i) {
    const Ring& r = track.rings[i];
    EXPECT_EQ(r.kicker, int(i));
    EXPECT_FLOAT_EQ(r.radius, track.kickers[i].big ? 5.6f : 4.6f);
    EXPECT_FLOAT_EQ(r.y, track.kickers[i].ringHeight);
    // The ring stands on the centre line, lateral 0. Its ringS is first converted by
    // groundDistance and is not itself the distance to look up.
    const TrackLatPoint& p = trackPoint(groundDistance(track.kickers[i].ringS), 0);
    EXPECT_NEAR(r.x, p.x, 1e-3);
    EXPECT_NEAR(r.z, p.z, 1e-3);
  }
  size_t big = 0;
  for (const Kicker& k : track.kickers) big += k.big ? 1 : 0;
  // Two bays are fixed, and each loop and each big kicker adds one: one loop and two big kickers
  // would make five.
  ASSERT_EQ(track.crowdBays.size(), 2 + track.loops.size() + big);
  const float L = track.length;
  // The first bay is 30 m before the end of the lap and 29 m to the side.
  const TrackLatPoint& first = trackPoint(std::fmod(L - 30, L), 29);
  EXPECT_NEAR(track.crowdBays[0].x, first.x, 1e-3);
  EXPECT_NEAR(track.crowdBays[0].z, first.z, 1e-3);
  for (const Vec3& b : track.crowdBays) EXPECT_EQ(b.y, 4.0f);
}

TEST_F(Track0World, EveryPlacedModelNameIsRegisteredAndPlaced) {
  std::vector<std::string> names = {"HelixFrame", "HelixSkin", "HelixLight", "VectorBase", "VectorShell",
                                    "VectorLight", "Wreath", "WreathLights", "CandyCane", "CandyCaneHolly",
                                    "CandyCaneSnow", "IceCrystal", "Snowman", "SnowmanTrim", "Gingerbread",
                                    "GingerbreadGlow"};
  for (int d = 0; d < 10; ++d) names.push_back("Fan" + std::to_string(d));
  for (int d = 0; d < 3; ++d) names.push_back("Snowbank" + std::to_string(d));
  for (int d = 0; d < 3; ++d) names.push_back("Gift" + std::to_string(d));
  for (const char* k : treeKinds) names.push_back(k);
  for (const std::string& n : names) {
    EXPECT_EQ(namedModels.count(n), 1u) << n;
    EXPECT_GT(instancesOf(n), 0) << n;
  }
  EXPECT_EQ(instancesOf("HelixFrame"), int(track.loops.size()));
  EXPECT_EQ(instancesOf("VectorBase"), int(track.boostPads.size()));
  EXPECT_TRUE(modelRegistry.empty());  // dropped at the end of the build
}

TEST_F(Track0World, GroupsCoverTheInstanceTableAndCarryTheirBands) {
  size_t total = 0;
  for (const InstanceGroup& g : gfx.groups) {
    EXPECT_GE(g.first, 0);
    // Each group must start where the one before it ended, so the runs have neither gaps nor
    // overlaps. Groups of 5 and 3 instances start at 0 and 5, and the total of 8 must then equal
    // the table size.
    EXPECT_EQ(size_t(g.first), total);
    total += size_t(g.count);
  }
  EXPECT_EQ(total, gfx.instances.size());
  EXPECT_GT(total, 3000u);

  // Cell centres lie at 12, 36, 60 and so on to both sides of zero, so the absolute value leaves a
  // remainder of 12 in every cell.
  for (const InstanceGroup* g : groupsOf("Fan3")) {
    EXPECT_EQ(g->lodFar, 36.0f);
    // lodRef is a 24 m cell centre
    EXPECT_FLOAT_EQ(std::fmod(std::fabs(g->lodRef.x), 24.0f), 12.0f);
  }
  for (const InstanceGroup* g : groupsOf("Snowbank1")) EXPECT_FALSE(g->castsShadow);
  for (const InstanceGroup* g : groupsOf("CandyCane")) EXPECT_TRUE(g->rayTraced && g->castsShadow);
  for (const InstanceGroup* g : groupsOf("CandyCaneHolly")) EXPECT_FALSE(g->rayTraced || g->castsShadow);
  for (const InstanceGroup* g : groupsOf("XmasFirL1")) EXPECT_TRUE(g->rayTraced && g->lodNear == 57.0f);
  for (const InstanceGroup* g : groupsOf("XmasFirL1Fronds")) EXPECT_FALSE(g->castsShadow);
}

TEST_F(Track0World, LampsStreetLampHeadsAndRaceTimeResources) {
  int always = 0, street = 0;
  for (const Lamp& l : gfx.persistentLamps) (l.alwaysOn ? always : street) += 1;
  // A loop brings 22 lamps that are always on and a boost pad brings one. The remaining lamps are
  // the street lamps, and each of those must have one wreath and one head.
  EXPECT_EQ(always, 22 * int(track.loops.size()) + int(track.boostPads.size()));
  ASSERT_GT(street, 2);
  EXPECT_EQ(instancesOf("Wreath"), street);
  int heads = 0;
  for (const InstanceGroup& g : gfx.groups)
    if (g.mesh == boxMeshId) {
      heads += g.count;
      EXPECT_FALSE(g.castsShadow);
      EXPECT_EQ(g.material.flags, uint32_t(F_EMTEX));
    }
  EXPECT_EQ(heads, street);
  // Street lamps alternate sides: the first, third ... stand on the negative-lateral side.
  int seen = 0;
  for (const Lamp& l : gfx.persistentLamps) {
    if (l.alwaysOn) continue;
    // The lamp hangs 2.6 m in from its post at 11.2 m: 8.6 m from the centre line.
    float best = 1e9f, lat = 0;
    // Splits the lamp's offset from each sample into a part along the heading and a part to the
    // side. The sample with the smallest part along is the one level with the lamp. The limit of
    // 20 m to the side rejects other stretches of the track that happen to be level with it but
    // lie far off.
    for (int i = 0; i < kTrackSamples; ++i) {
      const float h = track.heading[size_t(i)];
      const float dx = l.pos.x - track.x[size_t(i)], dz = l.pos.z - track.z[size_t(i)];
      // Forward is (-sin h, -cos h) and positive lateral is (cos h, -sin h): at heading 0 forward
      // is -z and the positive side is +x.
      const float along = -dx * std::sin(h) - dz * std::cos(h);
      if (std::fabs(along) < best) {
        const float side = dx * std::cos(h) - dz * std::sin(h);
        if (std::fabs(side) < 20) {
          best = std::fabs(along);
          lat = side;
        }
      }
    }
    EXPECT_NEAR(std::fabs(lat), 8.6f, 0.3f) << seen;
    EXPECT_EQ(lat < 0, seen % 2 == 0) << seen;
    if (++seen == 4) break;
  }
  EXPECT_GE(torusMeshId, 0);
  EXPECT_GE(quadMeshId, 0);
  EXPECT_EQ(oilMaterial.flags, uint32_t(F_OIL));
  EXPECT_TRUE(oilMaterial.transparent);
  EXPECT_EQ(iceRingMaterial.flags, uint32_t(F_ICE));
}

// Track distance and lateral of a world point, by the nearest centre-line sample.
std::pair<float, float> trackCoords(const Vec3& p) {
  float best = 1e30f, s = 0, lat = 0;
  // Takes the nearest sample by squared distance, then corrects its distance by how far the point
  // lies ahead of it: a point 0.4 m ahead of sample 100 gives 100 * spacing + 0.4. Where two
  // stretches run close together, the nearer one decides the result.
  for (int i = 0; i < kTrackSamples; ++i) {
    const float dx = p.x - track.x[size_t(i)], dz = p.z - track.z[size_t(i)];
    const float d2 = dx * dx + dz * dz;
    if (d2 < best) {
      best = d2;
      const float h = track.heading[size_t(i)];
      s = float(i) * track.spacing + (-dx * std::sin(h) - dz * std::cos(h));
      lat = dx * std::cos(h) - dz * std::sin(h);
    }
  }
  return {s, lat};
}

TEST_F(Track0World, BoardsStandEvery220MetresAwayFromFeatures) {
  const DrawItem* boards = nullptr;
  // Static draws carry no name, so the boards are found by their material. All of them share one
  // mesh, and the last match is taken.
  for (const DrawItem& d : gfx.staticList)
    if (d.material.rough == 0.55f && d.material.metal == 0 && d.castsShadow && d.material.texture >= 0) boards = &d;
  ASSERT_NE(boards, nullptr);
  const std::vector<Vertex>& v = gfx.cpuVertices[size_t(boards->mesh)];
  // A board is a box of six faces with four vertices each, so every 24 vertices make one board.
  // More than 24 means that there are at least two.
  ASSERT_EQ(v.size() % 24, 0u);
  ASSERT_GT(v.size(), 24u);
  for (size_t b = 0; b < v.size(); b += 24) {
    Vec3 c;
    float uLo = 1, uHi = 0;
    for (size_t i = b; i < b + 24; ++i) {
      c += Vec3{v[i].position[0], v[i].position[1], v[i].position[2]} * (1.0f / 24);
      uLo = std::min(uLo, v[i].uv[0]);
      uHi = std::max(uHi, v[i].uv[0]);
    }
    EXPECT_NEAR(c.y, 1.2f, 1e-3);
    // one panel of the four-panel banner
    EXPECT_NEAR(uHi - uLo, 0.25f, 1e-6);
    EXPECT_NEAR(std::fmod(uLo, 0.25f), 0.0f, 1e-6);
    const auto [s, lat] = trackCoords(c);
    const float sr = std::round(s);
    EXPECT_NEAR(s, sr, 0.3f);  // the projection from 18 m out is approximate on bends
    // Boards are tried at 150, 370, 590 m and so on, and spots too near a feature stay empty.
    // Distances are therefore checked against this grid and not against the previous board.
    EXPECT_EQ(std::fmod(sr - 150, 220.0f), 0.0f) << sr;
    // The side follows from the distance alone: 150 and 370 leave 150 and 40 after division by 330
    // and go to +18, while 590 leaves 260 and goes to -18.
    EXPECT_NEAR(lat, std::fmod(sr, 330.0f) >= 165 ? -18.0f : 18.0f, 0.1f) << sr;
    for (const TrackLoop& lp : track.loops) EXPECT_GE(std::fabs(sr - lp.s), 90.0f) << sr;
    // No board stands from 10 m before a kicker to 20 m past its end.
    for (const Kicker& k : track.kickers) EXPECT_FALSE(sr > k.s - 10 && sr < k.s + k.length + 20) << sr;
  }
}

TEST(WorldBuild, RebuildFromTheSameGeneratorStateIsIdenticalAndSingle) {
  freshGfx();
  buildTrack(0);
  // Taken after buildTrack and before the world build, so that restoring it repeats only the draws
  // of buildWorld.
  const std::mt19937 start = gameRng();
  buildWorld(gfx, asset("vezoza.glb"), asset("winter.glb"));
  const std::vector<Inst> first = gfx.instances;
  const size_t statics = gfx.staticList.size(), groups = gfx.groups.size(), lamps = gfx.persistentLamps.size();
  const std::mt19937 after = gameRng();

  // The counts below must equal those of the first build, so the reset has to drop everything that
  // build registered. The track itself is kept.
  gfx.resetScene();
  gameRng() = start;
  buildWorld(gfx, asset("vezoza.glb"), asset("winter.glb"));
  EXPECT_TRUE(gameRng() == after);
  EXPECT_EQ(gfx.staticList.size(), statics);
  EXPECT_EQ(gfx.groups.size(), groups);
  EXPECT_EQ(gfx.persistentLamps.size(), lamps);
  ASSERT_EQ(gfx.instances.size(), first.size());
  // Compares the raw bytes, so even the last bit of a float must match. The size is asserted first
  // because memcmp reads first.size() entries from both tables.
  EXPECT_EQ(0, std::memcmp(gfx.instances.data(), first.data(), first.size() * sizeof(Inst)));
  EXPECT_EQ(gfx.textures.size(), 13u);
}

TEST(WorldBuild, RingIceMakesExactly380Draws) {
  freshGfx();
  Ring ring;
  ring.radius = 5.6f;
  ring.y = 9;
  ring.heading = 0.7f;
  std::mt19937 ref = gameRng();
  const size_t before = gfx.staticList.size();
  buildRingIce(gfx, ring);
  // Moves the copy on by 380 raw outputs. The two states are equal only if the ring took exactly
  // that many.
  ref.discard(380);
  EXPECT_TRUE(ref == gameRng());
  ASSERT_EQ(gfx.staticList.size(), before + 1);
  EXPECT_TRUE(gfx.staticList.back().castsShadow);
  // 30 prisms + 30 cones, 26 cones, 9 prisms + 9 cones of the six-sided unit shapes
  EXPECT_GT(gfx.cpuVertices.back().size(), 0u);
}

TEST(WorldBuild, TexturesMakeNoDrawsAndMatchTheirPatterns) {
  freshGfx();
  const std::mt19937 ref = gameRng();
  WorldTextures tex;
  buildTextures(gfx, tex);
  EXPECT_TRUE(ref == gameRng());
  // Reads one pixel as red, green, blue, alpha: rows follow each other, with four bytes to a
  // pixel.
  auto px = [](int id, int x, int y) {
    const CpuTexture& t = gfx.cpuTextures[size_t(id)];
    const uint8_t* p = &t.pixels[(size_t(y) * size_t(t.width) + size_t(x)) * 4];
    return std::array<int, 4>{p[0], p[1], p[2], p[3]};
  };
  ASSERT_EQ(gfx.cpuTextures[size_t(tex.road)].width, 512);
  // Edge line at column 25, centre dash at 256 in rows 0..255 only; columns 0 and 511 plain.
  EXPECT_EQ(px(tex.road, 25, 700)[3], 127);
  EXPECT_EQ(px(tex.road, 256, 100)[3], 140);
  EXPECT_NE(px(tex.road, 256, 300)[3], 140);
  EXPECT_LT(px(tex.road, 256, 300)[0], 120);
  EXPECT_GT(px(tex.road, 0, 0)[3], 160);
  EXPECT_GT(px(tex.road, 511, 0)[3], 160);
  EXPECT_GT(px(tex.road, 25, 700)[0], 180);
  // Kerb: red rows 0..63 (grooves at 0, 1, 8, 9 darker), white from 64.
  EXPECT_GT(px(tex.kerb, 3, 4)[0], 150);
  EXPECT_LT(px(tex.kerb, 3, 4)[1], 60);
  EXPECT_LT(px(tex.kerb, 3, 0)[0], px(tex.kerb, 3, 4)[0] - 20);
  EXPECT_GT(px(tex.kerb, 3, 70)[1], 180);
  // Chevron centre column turns orange at 22 and back to black at 48.
  EXPECT_EQ(px(tex.chevron, 128, 21)[0], 0x1A);
  EXPECT_EQ(px(tex.chevron, 128, 22)[0], 0xFF);
  EXPECT_EQ(px(tex.chevron, 128, 47)[0], 0xFF);
  EXPECT_EQ(px(tex.chevron, 128, 48)[0], 0x1A);
  // Finish banner: chequered border rows 0..17 and 110..127, dark middle away from the text.
  EXPECT_EQ(px(tex.finish, 0, 0)[0], 0xF4);
  EXPECT_EQ(px(tex.finish, 18, 0)[0], 0x11);
  EXPECT_EQ(px(tex.finish, 0, 9)[0], 0x11);
  EXPECT_EQ(px(tex.finish, 0, 127)[0], 0xF4);
  EXPECT_EQ(px(tex.finish, 3, 60)[0], 0x11);
  EXPECT_EQ(px(tex.checker, 0, 0)[0], 0xF4);
  EXPECT_EQ(px(tex.checker, 16, 0)[0], 0x11);
  EXPECT_EQ(px(tex.white, 2, 2), (std::array<int, 4>{255, 255, 255, 255}));

  // Painted side by side, and painted ahead on another thread (as start-up does, beside a glyph atlas being
  // rasterised) and handed over, the same ids hold the same bytes as painted one after another.
  const std::vector<CpuTexture> sideBySide = gfx.cpuTextures;
  // The first pass turns side-by-side painting off. The second leaves it on and also hands over
  // textures painted on another thread.
  for (bool ahead : {false, true}) {
    freshGfx();
    paintTexturesSideBySide = ahead;
    std::future<bool> atlas;
    if (ahead) {
      atlas = std::async(std::launch::async, [] {
        GlyphAtlas a;
        std::string err;
        return rasteriseGlyphAtlas(a, err);
      });
      // The future must be handed over before buildTextures runs, since that is where finished
      // textures are taken up.
      useWorldTexturesAhead(std::async(std::launch::async, paintWorldTextures));
    }
    WorldTextures one;
    buildTextures(gfx, one);
    if (ahead) atlas.get();
    // The flag is global, so it is set back to true for whatever runs later.
    paintTexturesSideBySide = true;
    EXPECT_EQ(one.road, tex.road);
    EXPECT_EQ(one.jumpSign, tex.jumpSign);
    EXPECT_EQ(one.finish, tex.finish);
    ASSERT_EQ(gfx.cpuTextures.size(), sideBySide.size());
    for (size_t i = 0; i < sideBySide.size(); ++i) {
      EXPECT_EQ(gfx.cpuTextures[i].width, sideBySide[i].width) << i;
      EXPECT_TRUE(gfx.cpuTextures[i].pixels == sideBySide[i].pixels) << "texture " << i << (ahead ? " ahead" : "");
    }
  }
}

// A registry entry of the given flags, as the builder would hold it.
void registryEntry(const std::string& name, uint32_t flags) {
  ModelDef d;
  d.mesh = 0;
  d.material.flags = flags;
  modelRegistry[name] = d;
}

TEST(WorldRegistry, PlaceModelPicksTheCellByBandOrMaterial) {
  modelRegistry.clear();
  registryEntry("Tree", F_TREE);
  registryEntry("Grass", F_SWAY);
  registryEntry("Rock", F_PIGMENT);
  registryEntry("Banded", F_PIGMENT);
  setModelLod("Banded", 0, 100, 40, false);
  setModelLod("Absent", 0, 100, 40, false);
  // Each pair of coordinates straddles a cell edge. For the tree 174 falls in cell 0 and 176 in
  // cell 1; for the rock 99 falls in cell 0 and exactly 100 already in cell 1. The banded model's
  // own 40 m cells win over its material, and -0.5 must round down to cell -1, not towards zero.
  placeModel("Tree", {174, 0, 176}, 0, {1, 1, 1}, 1);
  placeModel("Grass", {47, 0, -1}, 0, {1, 1, 1}, 1);
  placeModel("Rock", {99, 0, 100}, 0, {1, 1, 1}, 0.5f);
  placeModel("Banded", {-0.5f, 0, 0}, 0, {1, 1, 1}, 1);
  placeModel("Missing", {0, 0, 0}, 0, {1, 1, 1}, 1);
  using Key = std::pair<int32_t, int32_t>;
  EXPECT_EQ(modelRegistry["Tree"].cells.begin()->first, Key(0, 1));
  EXPECT_EQ(modelRegistry["Grass"].cells.begin()->first, Key(0, -1));
  EXPECT_EQ(modelRegistry["Rock"].cells.begin()->first, Key(0, 1));
  EXPECT_EQ(modelRegistry["Banded"].cells.begin()->first, Key(-1, 0));
  // The position sits in the fourth column of the instance rows, x in r0 and z in r2. The tint of
  // 0.5 scales the colour but leaves its fourth value at 1.
  const Inst& in = modelRegistry["Rock"].cells.begin()->second[0];
  EXPECT_EQ(in.r0[3], 99.0f);
  EXPECT_EQ(in.r2[3], 100.0f);
  EXPECT_EQ(in.color[0], 0.5f);
  EXPECT_EQ(in.color[3], 1.0f);
  EXPECT_EQ(modelRegistry.count("Absent"), 0u);
  modelRegistry.clear();
}

// A one-triangle model whose nodes all use one mesh with the named material.
GModel fixtureModel(const std::vector<std::pair<std::string, std::string>>& nodes) {
  GModel m;
  // Every pair gets its own material and mesh. The indices are taken as size minus one right after
  // the push, so they point at the entry just added.
  for (const auto& [node, material] : nodes) {
    GMaterial gm;
    gm.name = material;
    m.materials.push_back(gm);
    GPrim p;
    p.vertices.resize(3);
    p.vertices[1].position[0] = 1;
    p.vertices[2].position[2] = 1;
    p.indices = {0, 1, 2};
    p.material = int(m.materials.size()) - 1;
    m.meshes.push_back({p});
    GNode n;
    n.name = node;
    n.mesh = int(m.meshes.size()) - 1;
    m.nodes.push_back(n);
  }
  // A node without a mesh, which the builder must not register as a model.
  GNode empty;
  empty.name = "NoMesh";
  m.nodes.push_back(empty);
  return m;
}

TEST(WorldRegistry, FlagRulesCandyCaneAndPropsWinningOverScenery) {
  freshGfx();
  buildTrack(0);
  // XmasFirL1 and Shared appear in both models with different materials, so their flags tell which
  // one was used. Shared must get F_PULSE, which only the props' VezozaPulse can give it.
  const GModel scenery = fixtureModel({{"XmasFirL1", "WinterNeedle"}, {"Sward2", "VezozaPlain"}, {"Shared", "Plain"}});
  const GModel props = fixtureModel({{"CandyCane", "WinterIce"}, {"XmasFirL1", "WinterNeedle"}, {"Shared", "VezozaPulse"},
                                     {"FirTips", "WinterFrond"}});
  buildWorld(gfx, scenery, props);
  EXPECT_EQ(namedModels.count("NoMesh"), 0u);
  EXPECT_EQ(namedModels.at("CandyCane").material.flags, uint32_t(F_CANDY));
  // The fixture triangle has 3 vertices, so 7585 shows that the builder put a mesh of its own in
  // its place.
  EXPECT_EQ(gfx.cpuVertices[size_t(namedModels.at("CandyCane").mesh)].size(), 7585u);
  EXPECT_EQ(namedModels.at("XmasFirL1").material.flags, uint32_t(F_PIGMENT | F_BOUGH | F_TREE));
  EXPECT_EQ(namedModels.at("Sward2").material.flags, uint32_t(F_PIGMENT | F_SWAY));
  EXPECT_EQ(namedModels.at("Shared").material.flags, uint32_t(F_PIGMENT | F_PULSE));
  EXPECT_FALSE(namedModels.at("Shared").castsShadow);
  EXPECT_EQ(namedModels.at("FirTips").material.flags, uint32_t(F_PIGMENT | F_NEEDLE | F_TREE | F_LEAF));
  EXPECT_EQ(namedModels.at("FirTips").radius, 3.0f);
  // The only placed fixture models are the kind-0 trees of the roadside, in 40 m cells with the middle band.
  for (const InstanceGroup* g : groupsOf("XmasFirL1")) {
    EXPECT_EQ(g->lodNear, 57.0f);
    EXPECT_EQ(g->lodFar, 340.0f);
    EXPECT_TRUE(g->rayTraced);
    // Centres of 40 m cells lie at 20, 60, 100 and so on, hence the remainder of 20.
    EXPECT_FLOAT_EQ(std::fmod(std::fabs(g->lodRef.x), 40.0f), 20.0f);
  }
  EXPECT_GT(instancesOf("XmasFirL1"), 0);

  // The scenery model alone gives the same node no props flags.
  freshGfx();
  buildWorld(gfx, scenery, GModel{});
  EXPECT_EQ(namedModels.at("XmasFirL1").material.flags, uint32_t(F_PIGMENT));
}

TEST(WorldWinter, TreeSpacingFeatureWindowsAndRoadDistance) {
  modelRegistry.clear();
  clearTreeGrid();
  placeTree(4, {0, 0, 0}, 0, {1, 1, 1}, 1);
  // At 4.7588 m from the first tree this one is refused and leaves no entry in the grid. The next,
  // at 4.76 m, is accepted, so the spacing needed between kinds 4 and 6 lies between the two.
  placeTree(6, {4.7588f, 0, 0}, 0, {1, 1, 1}, 1);
  EXPECT_EQ(treeGridCount(), 1u);
  placeTree(6, {0, 0, 4.76f}, 0, {1, 1, 1}, 1);
  EXPECT_EQ(treeGridCount(), 2u);
  clearTreeGrid();

  // The kind depends on the lattice cell and not on the exact spot: both points round down to cell
  // (-1, 0). The hash takes that -1 wrapped to unsigned, as in the line below.
  EXPECT_EQ(treeKindAt({-0.5f, 0, 0}), treeKindAt({-0.9f, 0, 0.2f}));
  const float h = latticeHash(uint32_t(-1), 0, 472);
  // The hash is cut at 0.53 and 0.82: 0.3 would give kind 5, 0.6 kind 6 and 0.9 kind 7.
  EXPECT_EQ(treeKindAt({-0.5f, 0, 0}), h < 0.53f ? 5 : h < 0.82f ? 6 : 7);

  buildTrack(0);
  ASSERT_FALSE(track.loops.empty());
  const float s = track.loops[0].s;
  // The window's ends do not belong to it: exactly 6 m past the loop or before it is already
  // clear, while 5.9 m before it is not.
  EXPECT_FALSE(nearFeature(s + kLoopGround + 6, 6, 6));
  EXPECT_FALSE(nearFeature(s - 6, 6, 6));
  EXPECT_TRUE(nearFeature(s - 5.9f, 6, 6));

  track.crowdBays = {{1000, 4, 1000}};
  // Has to follow buildTrack, as the samples come from the track that is current at the time.
  prepareRoadSamples();
  const Vec3 centre{track.x[0], 0, track.z[0]};
  EXPECT_FALSE(farFromRoad(centre + Vec3{5, 0, 0}, 20));
  // The bays sit 4 m up: exactly 43 m counts as far enough.
  EXPECT_TRUE(farFromRoad({1043, 4, 1000}, 0));
  EXPECT_FALSE(farFromRoad({1042.99f, 4, 1000}, 0));
  // The track is shared with other tests, so the made-up bay is removed.
  track.crowdBays.clear();
}

}  // namespace
