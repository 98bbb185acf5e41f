// World build: the stage order, the model registry built from the two models' mesh nodes, the distance bands,
// placement into cells and the conversion of placed copies into instance groups.
#include <cmath>
#include <string_view>

#include "core/rng.h"
#include "render/glb.h"
#include "world/build_state.h"

// Builds the drawn world for the current track in one fixed sequence. Model nodes are uploaded and
// registered by name, given distance bands, filled with placed copies by the build stages, and
// finally turned into instance groups. The stages share wb, which holds the textures, meshes,
// materials and cell lists of the build and is reset before and after it. Bands must be set before
// anything is placed, because placement sorts copies by the cell size in force at that moment. The
// mesh ids and the ring and oil materials outlive the build for use during the race.
std::map<std::string, ModelDef> modelRegistry;
const char* const treeKinds[8] = {"XmasFir", "FrostSpire", "CandySpruce", "MoonCedar",
                                  "LanternBirch", "SnowPine", "RimeFir", "CragPine"};
int32_t boxMeshId = -1, torusMeshId = -1, quadMeshId = -1;
Material iceRingMaterial, oilMaterial;
WorldBuild wb;

namespace {

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
// The size check must come first: for a suffix longer than the name, the unsigned subtraction
// would wrap and substr would throw.
bool endsWith(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; }

void addModelNodes(Gfx& gfx, const GModel& model, bool props) {
  for (const GNode& node : model.nodes) {
    if (node.mesh < 0 || node.mesh >= int(model.meshes.size())) continue;
    const std::vector<GPrim>& prims = model.meshes[size_t(node.mesh)];
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    GMaterial gm;
    // Only the first primitive of a mesh is used. A mesh without any is still registered, with
    // empty geometry and default material values.
    if (!prims.empty()) {
      vertices = prims[0].vertices;
      indices = prims[0].indices;
      int mi = prims[0].material;
      if (mi >= 0 && mi < int(model.materials.size())) gm = model.materials[size_t(mi)];
    }
    const std::string& name = node.name;
    Material m;
    for (int i = 0; i < 4; ++i) m.base[i] = gm.baseColor[i];
    m.metal = gm.metalness;
    m.rough = gm.roughness;
    m.emissive[0] = gm.emissive.x;
    m.emissive[1] = gm.emissive.y;
    m.emissive[2] = gm.emissive.z;
    // Flags are collected from the material name and from the node name, so one mesh can carry
    // several. They reach the material only after all the tests.
    uint32_t f = F_PIGMENT;
    const std::string& mat = gm.name;
    if (mat == "VezozaPulse") f |= F_PULSE;
    if (mat == "WinterSnow" || mat == "WinterRime") f |= F_SNOW;
    if (mat == "WinterIce" || mat == "WinterGlassIce") f |= F_ICE;
    if (mat == "WinterGlow" || mat == "WinterFilament") f |= F_TWINKLE;
    if (mat == "WinterFrond") f |= F_NEEDLE | F_TREE;
    if (props) {
      for (const char* k : treeKinds)
        if (startsWith(name, k)) {
          f |= F_BOUGH;
          if (mat == "WinterNeedle") f |= F_TREE;
          break;
        }
    }
    if (startsWith(name, "Fan")) f |= F_FAN;
    if (startsWith(name, "Sward")) f |= F_SWAY;
    if (name == "Fir" || name == "Cedar" || name == "Birch") f |= F_TREE;
    if (endsWith(name, "Tips")) f |= F_TREE | F_LEAF;
    if (props && name == "CandyCane") {
      vertices.clear();
      indices.clear();
      makeCandyCane(vertices, indices);
      // Assigned rather than added, so the generated cane loses the pigment flag and any other
      // gathered so far. Its geometry and surface values replace the model's too.
      f = F_CANDY;
      m.base[0] = m.base[1] = m.base[2] = m.base[3] = 1;
      m.metal = 0;
      m.rough = 0.3f;
      m.clearcoat = 0.45f;
      m.clearcoatRough = 0.12f;
    }
    if (props && (startsWith(name, "Snowbank") || name == "CandyCaneSnow")) subdivideWeldSmooth(vertices, indices);
    m.flags = f;
    int id = gfx.addMesh(vertices, indices);
    DrawItem d;
    d.mesh = id;
    d.material = m;
    d.castsShadow = !(f & F_PULSE);
    d.radius = startsWith(name, "Bay") ? 16.0f : 3.0f;
    namedModels[name] = d;
    ModelDef def;
    def.mesh = id;
    def.material = m;
    // A later node of the same name replaces the earlier entry. Props are added after scenery, so
    // a props node wins.
    modelRegistry[name] = std::move(def);
  }
}

void applyLodTable() {
  for (const char* k : treeKinds) {
    std::string K = k;
    // Tree detail comes in three bands that meet at 57 and 340: a tree at distance 100 shows its
    // L1 parts. Names a model lacks are ignored by setModelLod, so a kind may omit some parts.
    for (const char* sfx : {"", "Fronds", "Deco", "Lights", "Snow", "Ice"}) setModelLod(K + sfx, 0, 57, 40, false);
    setModelLod(K + "L1", 57, 340, 40, true);
    setModelLod(K + "L1Fronds", 57, 340, 40, true);
    setModelLod(K + "L1Lights", 57, 340, 40, false);
    setModelLod(K + "L2", 340, 1e9f, 40, false);
  }
  for (int d = 0; d <= 9; ++d) setModelLod("Fan" + std::to_string(d), 0, 36, 24, false);
  // Far crowd figures: banded if a model carries them, though no stage places them.
  for (int d = 0; d <= 3; ++d) setModelLod("FanLow" + std::to_string(d), 36, 1e9f, 24, true);
  for (int d = 0; d <= 2; ++d) setModelLod("Snowbank" + std::to_string(d), 0, 240, 64, true);
  for (int d = 0; d <= 2; ++d) setModelLod("Gift" + std::to_string(d), 0, 160, 64, true);
  setModelLod("CandyCane", 0, 450, 64, true);
  setModelLod("CandyCaneSnow", 0, 450, 64, true);
  setModelLod("CandyCaneHolly", 0, 120, 64, false);
  for (const char* n : {"Snowman", "SnowmanTrim", "Gingerbread", "GingerbreadGlow"}) setModelLod(n, 0, 320, 64, true);
  setModelLod("IceCrystal", 0, 260, 64, true);
  setModelLod("Wreath", 0, 220, 64, true);
  setModelLod("WreathLights", 0, 220, 64, false);
}

void registryToGroups(Gfx& gfx) {
  for (auto& [name, def] : modelRegistry) {
    const uint32_t f = def.material.flags;
    // Entries without a band go through flushCells. Those with one are added group by group below,
    // because each group needs its band and reference point set.
    if (def.lodFar <= 0) {
      bool shadow = !(f & (F_SWAY | F_PULSE | F_LEAF | F_TWINKLE));
      flushCells(def.cells, gfx, def.mesh, def.material, shadow);
      continue;
    }
    // The near limit of 300 keeps the L2 trees, whose band starts at 340, from casting shadows.
    bool shadow = !(f & (F_ICE | F_TWINKLE)) && def.lodNear < 300 && !startsWith(name, "Snowbank") &&
                  name != "CandyCaneHolly" && !endsWith(name, "L1Fronds");
    for (const auto& [key, list] : def.cells) {
      int g = gfx.addInstanceGroup(def.mesh, def.material, list, shadow);
      if (g < 0) continue;
      InstanceGroup& grp = gfx.groups[size_t(g)];
      grp.lodNear = def.lodNear;
      grp.lodFar = def.lodFar;
      grp.rayTraced = def.rayTraced;
      // Distance is measured from the centre of the cell, not from each copy: cell (2, -1) of size
      // 40 gives (100, 0, -20). Tree parts all use size 40, so the detail levels of one tree share
      // a reference point and swap together.
      grp.lodRef = {(float(key.first) + 0.5f) * def.cellSize, 0, (float(key.second) + 0.5f) * def.cellSize};
    }
    def.cells.clear();
  }
}

void buildRaceTimeResources(Gfx& gfx) {
  torusMeshId = makeTorus().upload(gfx);
  Mesh q;
  const Vec3 n{0, 0, 1};
  // A unit quad centred on the origin and facing +z, so a caller can scale it straight to the
  // wanted size and lay it flat with a quarter turn about x.
  q.addVertex({-0.5f, -0.5f, 0}, n, 0, 1);
  q.addVertex({0.5f, -0.5f, 0}, n, 1, 1);
  q.addVertex({0.5f, 0.5f, 0}, n, 1, 0);
  q.addVertex({-0.5f, 0.5f, 0}, n, 0, 0);
  q.addQuad(0, 1, 2, 3);
  quadMeshId = q.upload(gfx);
  iceRingMaterial = makeMaterial({0.72f, 0.88f, 1.0f}, 0.03f, 0, -1, 0, F_ICE);
  iceRingMaterial.emissive[0] = 0.6f;
  iceRingMaterial.emissive[1] = 0.8f;
  iceRingMaterial.emissive[2] = 1.1f;
  oilMaterial = makeMaterial({0.02f, 0.018f, 0.015f}, 0.04f, 0, -1, 0, 0);
  oilMaterial.transparent = true;
  oilMaterial.twoSided = true;
  oilMaterial.flags = F_OIL;
}

}  // namespace

TrackFrame trackFrame(float s, float lateral, float y) {
  const TrackLatPoint& lp = trackPoint(s, lateral);
  TrackFrame fr;
  fr.p = {lp.x, y, lp.z};
  fr.h = track.sample.heading;
  // Heading 0 looks along -z with +x to the right; a heading of a quarter turn looks along -x with
  // -z to the right.
  fr.f = {-std::sin(fr.h), 0, -std::cos(fr.h)};
  fr.r = {std::cos(fr.h), 0, -std::sin(fr.h)};
  return fr;
}

void setModelLod(const std::string& name, float lodNear, float lodFar, float cellSize, bool rayTraced) {
  auto it = modelRegistry.find(name);
  if (it == modelRegistry.end()) return;
  it->second.lodNear = lodNear;
  it->second.lodFar = lodFar;
  it->second.cellSize = cellSize;
  it->second.rayTraced = rayTraced;
}

void placeModel(const std::string& name, const Vec3& p, float yaw, const Vec3& scale, float shade) {
  auto it = modelRegistry.find(name);
  if (it == modelRegistry.end()) return;
  ModelDef& def = it->second;
  const Mat4 m = Mat4::trs(p, yawQuat(yaw), scale);
  float c = def.cellSize;
  if (!(c > 0)) {
    const uint32_t f = def.material.flags;
    // The order of the tests matters: foliage tips carry both the tree and the leaf flag and must
    // get 48, not 175. The default is not stored in the entry; only banded entries need their cell
    // size again later, and the table supplies it.
    c = (f & (F_SWAY | F_LEAF)) ? 48.0f : (f & F_TREE) ? 175.0f : 100.0f;
  }
  const float inv = 1.0f / c;
  // Floor keeps cells the same size across zero: x -10 with size 40 falls in cell -1, where
  // truncation would put it in cell 0 with its positive neighbours.
  const std::pair<int32_t, int32_t> key{int32_t(std::floor(p.x * inv)), int32_t(std::floor(p.z * inv))};
  Inst in;
  for (int col = 0; col < 4; ++col) {
    // The matrix is stored by columns and the instance by rows, so m[12], the x translation, ends
    // up in r0[3]. The constant last row is not stored.
    in.r0[col] = m[col * 4 + 0];
    in.r1[col] = m[col * 4 + 1];
    in.r2[col] = m[col * 4 + 2];
  }
  in.color[0] = in.color[1] = in.color[2] = shade;
  in.color[3] = 1;
  def.cells[key].push_back(in);
}

void addSegment(InstanceMap& map, const Vec3& a, const Vec3& b, float width) {
  addCellInstance(map, segmentMatrix(a, b, width), {1, 1, 1, 1});
}

void buildWorld(Gfx& gfx, const GModel& scenery, const GModel& props) {
  wb = WorldBuild{};
  wb.gfx = &gfx;
  namedModels.clear();
  modelRegistry.clear();
  addModelNodes(gfx, scenery, false);
  addModelNodes(gfx, props, true);
  applyLodTable();
  // Cleared so that a rebuild does not keep the previous track's rings, which the race would go on
  // drawing and lighting.
  track.rings.clear();
  // Textures come first because the materials made further down take their ids from wb.tex.
  buildTextures(gfx, wb.tex);
  buildGround(gfx);
  buildRoad(gfx);
  buildStartLine(gfx);

  // These meshes and materials must exist before the stages below, which work from the shared wb.
  wb.rodMesh = makeCylinder(8, 1, false).upload(gfx);
  wb.poleMesh = makeCylinder(6, 1, false).upload(gfx);
  boxMeshId = makeBox(1, 1, 1).upload(gfx);
  wb.steel = makeMaterial({0.42f, 0.4f, 0.44f}, 0.38f, 0.85f, -1, 0, 0);
  wb.darkSteel = makeMaterial({0.2f, 0.19f, 0.22f}, 0.45f, 0.75f, -1, 0, 0);
  wb.concrete = makeMaterial({1, 1, 1}, 0.9f, 0, wb.tex.concrete, 0, 0);
  wb.rampRoad = makeMaterial({1, 1, 1}, 0.85f, 0, wb.tex.road, 0, F_ROAD);

  buildLoops(gfx);
  buildKickers(gfx);
  buildBoostPads(gfx);
  buildGantry(gfx);
  buildStands(gfx);
  buildBoards(gfx);
  buildStreetLamps(gfx);
  buildWinterScenery();

  // Rods, poles and struts are flushed once, after every stage has had its chance to add copies to
  // the cells.
  flushCells(wb.steelRods, gfx, wb.rodMesh, wb.steel, true);
  flushCells(wb.darkPoles, gfx, wb.poleMesh, wb.darkSteel, true);
  flushCells(wb.rampStruts, gfx, wb.poleMesh, wb.darkSteel, true);
  registryToGroups(gfx);
  buildRaceTimeResources(gfx);
  // Runs after the last group has been added, so the upload covers them all.
  gfx.uploadInstances();

  // From here on placeModel finds no names and places nothing, so all placement has to happen
  // inside the stages above.
  modelRegistry.clear();
  wb = WorldBuild{};
}
