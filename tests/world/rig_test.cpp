// The rig template built from the stand-in bike model, and rider rigs on it: nodes, parts per bike, paint,
// dashboard, signals, helmet hiding, ghost look and the detached rider.
#include <algorithm>
#include <cmath>
#include <set>

#include "rig_fixture.h"
#include "sim/rig_nodes.h"

namespace {

Vec3 T(const Mat4& m) { return {m[12], m[13], m[14]}; }

// World matrix of a node of the loaded model, before the rig rearranged anything.
Mat4 modelWorld(const GModel& m, int i) {
  Mat4 w;
  // Climbs from the node to its root and puts each parent's matrix on the left, so the node's own
  // transform is applied first. The climb ends at the parent index -1.
  for (; i >= 0; i = m.nodes[i].parent) w = Mat4::trs(m.nodes[i].translation, m.nodes[i].rotation, m.nodes[i].scale) * w;
  return w;
}

// Returns the first node with this name, or -1. Callers use the result as an index straight away,
// so the name has to exist in the model.
int modelFind(const GModel& m, const std::string& name) {
  for (size_t i = 0; i < m.nodes.size(); ++i)
    if (m.nodes[i].name == name) return int(i);
  return -1;
}

TEST(RigNames, PaintGroupsAndRoles) {
  struct G {
    const char* name;
    const char* group;
  };
  // A kit group needs both a letter and something after the underscore: "Kit_Tank" lacks the
  // letter and "KitS_" the rest, so both fall back to "Base". Fixed names must match in full, as
  // "FenderF" against "FenderFX" shows.
  for (const G& g : {G{"KitS_Tank", "KS"}, G{"KitG_Topbox", "KG"}, G{"Kit_Tank", "Base"}, G{"KitS_", "Base"},
                     G{"Helmet", ""}, G{"RiderBody", ""}, G{"Windscreen", "Hidden"}, G{"Fairing", "KG"},
                     G{"MirrorGlass-1", "KG"}, G{"StripeL", "KG"}, G{"FenderF", "FF"}, G{"FenderFX", "Base"},
                     G{"Tank", "Base"}})
    EXPECT_EQ(rigPartGroup(g.name), g.group) << g.name;
  struct R {
    const char* node;
    const char* material;
    const char* role;
  };
  // The role depends on node and material together: a rim node gets "Rim" with "PaintBlack" but no
  // role with "Paint", and a black frame gets none either.
  for (const R& r : {R{"KitS_Rim_A", "PaintBlack", "Rim"}, R{"KitS_Rim_A", "Paint", ""},
                     R{"WheelR_Spoke3", "PaintBlack", "Rim"}, R{"KitS_AccentStripe", "PaintBlack", "Accent"},
                     R{"TailUnder", "PaintBlack", "Accent"}, R{"KitN_Pod", "PaintBlack", "Accent"},
                     R{"Frame", "PaintBlack", ""}})
    EXPECT_EQ(rigPartRole(r.node, r.material), r.role) << r.node << " " << r.material;
}

TEST_F(BuiltRig, NodesOrderPartsAndMovedPartsKeepTheirPlace) {
  const GModel& m = standInBike();
  const char* added[] = {"_root", "_spin", "_pitch", "_inner", "_tilt", "_model"};
  ASSERT_GE(tpl.order.size(), 6u);
  // The wrapper nodes come first in the order, outermost first, which is why a snapshot taken in
  // this order starts with the placement.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(tpl.nodes[tpl.order[i]].name, added[i]);
  EXPECT_EQ(tpl.order.size(), tpl.nodes.size());  // every node hangs under _root
  // pos is the inverse of the order: it gives each node its place in the list. A parent must come
  // before its children, so that one forward pass can build the world matrices from finished
  // parents.
  std::vector<int> pos(tpl.nodes.size());
  for (size_t k = 0; k < tpl.order.size(); ++k) pos[tpl.order[k]] = int(k);
  for (size_t i = 0; i < tpl.nodes.size(); ++i)
    if (tpl.nodes[i].parent >= 0) EXPECT_LT(pos[tpl.nodes[i].parent], pos[i]) << tpl.nodes[i].name;

  const int fork = tpl.find("ForkSlide"), swing = tpl.find("Swing");
  ASSERT_GE(fork, 0);
  ASSERT_GE(swing, 0);
  // The fork slide hangs under the steering node, so the front wheel, fender and lower fork turn
  // with the bars and also follow the spring.
  EXPECT_EQ(tpl.nodes[fork].parent, tpl.find("Steer"));
  for (const char* n : {"ForkLowerL", "WheelF", "FenderF", "DevoFork"}) EXPECT_EQ(tpl.nodes[tpl.find(n)].parent, fork) << n;
  for (const char* n : {"SwingarmL", "WheelR", "Chain039", "DevoSwing"}) EXPECT_EQ(tpl.nodes[tpl.find(n)].parent, swing) << n;
  for (const char* n : {"ForkLowerL", "ForkFootR", "CaliperFL", "FenderF", "WheelF", "DevoFork", "DevoSwing", "SwingarmR",
                        "WheelR", "CaliperR", "Chain029"}) {
    // A new parent changes a node's local transform, but its world matrix must stay as it was in
    // the loaded model, or the part would jump. Both sides are compared element by element.
    const Mat4 before = modelWorld(m, modelFind(m, n)), after = tpl.world(tpl.find(n));
    for (int e = 0; e < 16; ++e) EXPECT_NEAR(after[e], before[e], 1e-5f) << n << " element " << e;
  }

  // Static children merged per group; GripR, childful nodes and the rider stay separate.
  std::set<int> partNodes;
  int dash = 0, skinned = 0;
  for (const RigPart& p : tpl.parts) {
    partNodes.insert(p.node);
    // The comparison adds 1 for each part that belongs to a dashboard slot.
    dash += p.dashSlot >= 0;
    skinned += p.skinned;
    EXPECT_GE(p.mesh, 0);
  }
  EXPECT_TRUE(partNodes.count(tpl.find("Bike")));
  EXPECT_FALSE(partNodes.count(tpl.find("Tank")));  // merged into "Bike"
  EXPECT_FALSE(partNodes.count(tpl.find("KitS_TyreF")));  // merged into "WheelF"
  EXPECT_TRUE(partNodes.count(tpl.find("GripR")));
  EXPECT_TRUE(partNodes.count(tpl.find("KitS_LeverR")));  // child of LeverR, which is no group
  // Ten figures in each of three digit places, 7 gear signs for 0 to 6, 2 unit signs and 36 bar
  // steps make 75 parts.
  EXPECT_EQ(dash, 10 * 3 + 7 + 2 + 36);
  EXPECT_EQ(skinned, 4);  // the body's four materials
  EXPECT_EQ(tpl.skinnedNode, tpl.find("RiderBody"));
  EXPECT_EQ(tpl.skinJoints.size(), m.skins[0].joints.size());
  // Each bone is its joint's world matrix times the inverse bind at the same index, so the two
  // lists must match in length.
  EXPECT_EQ(tpl.inverseBinds.size(), tpl.skinJoints.size());
  for (const RigPart& p : tpl.parts)
    if (tpl.nodes[p.node].name == "KitS_Bar_12") {
      // Slots count from 0 in the order hundreds, tens, units, gear, unit flag, bar, so the bar is
      // slot 5 and the number in the name is its value.
      EXPECT_EQ(p.dashSlot, 5);
      EXPECT_EQ(p.dashValue, 12);
    }
  // Merged meshes sit where the children were: the "Bike" group holds the tank at its place.
  bool tankFound = false;
  for (const RigPart& p : tpl.parts)
    if (p.node == tpl.find("Bike") && p.group == "Base" && tpl.materials[p.material].name == "Paint") {
      // The mesh id of a part also indexes the vertices kept on the CPU side. Merged vertices are
      // in the space of the group node, so the tank must show up near height 0.95 and at negative
      // z.
      const auto& vs = gfx.cpuVertices[size_t(p.mesh)];
      for (const Vertex& v : vs) tankFound |= std::fabs(v.position[1] - 0.95f) < 0.2f && v.position[2] < 0;
    }
  EXPECT_TRUE(tankFound);
}

TEST(RigBuild, MissingNodesFailAndMirroredMergesFaceOut) {
  Gfx gfx;
  gpu::record::reset();
  GModel m = standInBike();
  // The node is renamed in a copy and not removed, so the indices of all other nodes stay valid
  // and just the lookup by name fails.
  for (const char* missing : {"DevoTFT", "Rider", "Steer", "Bike"}) {
    GModel broken = m;
    broken.nodes[modelFind(broken, missing)].name = "Renamed";
    RigTemplate t;
    std::string err;
    EXPECT_FALSE(t.build(broken, gfx, err)) << missing;
    EXPECT_EQ(err, "DEVO model is missing the rig or instrument cluster");
  }

  // A tiny bike: two boxes under "Bike", one mirrored, with one material; a third with a child of its own.
  GModel tiny;
  tiny.materials.resize(1);
  tiny.materials[0].name = "Paint";
  std::vector<GPrim> box(1);
  const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  for (const Vec3& n : normals) {  // outward-facing unit cube
    // A vertical normal crossed with the y axis would give zero, so those two faces take x as
    // their second axis.
    const Vec3 u = std::fabs(n.y) > 0.5f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 r = cross(n, u);
    const uint32_t b = uint32_t(box[0].vertices.size());
    // The corners run round the face so that the triangles 0-1-2 and 0-2-3 both wind outwards.
    // Halving them puts the cube between -0.5 and 0.5, with 24 vertices of its own.
    for (const Vec3& c : {n + r - u, n - r - u, n - r + u, n + r + u}) {
      Vertex v;
      v.position[0] = c.x * 0.5f, v.position[1] = c.y * 0.5f, v.position[2] = c.z * 0.5f;
      box[0].vertices.push_back(v);
    }
    box[0].indices.insert(box[0].indices.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
  }
  tiny.meshes.push_back(box);
  // Appends a node and lists it with its parent, which must have been added before. Indices follow
  // the order of the calls, so "Bike" is 0 and "Parent" is 6; a mesh of -1 means the node has
  // none.
  const auto add = [&](const char* name, int parent, int mesh, Vec3 t, Vec3 s) {
    GNode n;
    n.name = name;
    n.parent = parent;
    n.mesh = mesh;
    n.translation = t;
    n.scale = s;
    tiny.nodes.push_back(n);
    if (parent >= 0) tiny.nodes[parent].children.push_back(int(tiny.nodes.size()) - 1);
  };
  add("Bike", -1, -1, {}, {1, 1, 1});
  add("Steer", 0, -1, {0, 1, -0.5f}, {1, 1, 1});
  add("Rider", 0, -1, {}, {1, 1, 1});
  add("DevoTFT", 1, -1, {}, {1, 1, 1});
  add("Left", 0, 0, {-2, 0, 0}, {1, 1, 1});
  // The negative x scale mirrors the box and reverses its winding, so the merge has to turn the
  // triangles back.
  add("Right", 0, 0, {2, 0, 0}, {-1, 1, 1});
  add("Parent", 0, 0, {0, 3, 0}, {1, 1, 1});
  add("Child", 6, 0, {0, 1, 0}, {1, 1, 1});
  tiny.roots = {0};
  RigTemplate t;
  std::string err;
  ASSERT_TRUE(t.build(tiny, gfx, err)) << err;
  int onBike = 0;
  for (const RigPart& p : t.parts) {
    if (p.node != t.find("Bike")) continue;
    ++onBike;
    const auto& vs = gfx.cpuVertices[size_t(p.mesh)];
    const auto& is = gfx.cpuIndices[size_t(p.mesh)];
    // Two boxes of 6 faces with 4 vertices each give 48.
    EXPECT_EQ(vs.size(), 48u);
    for (size_t k = 0; k < is.size(); k += 3) {
      const auto P = [&](uint32_t i) { return Vec3{vs[i].position[0], vs[i].position[1], vs[i].position[2]}; };
      const Vec3 a = P(is[k]), b = P(is[k + 1]), c = P(is[k + 2]);
      const Vec3 mid = (a + b + c) * (1.0f / 3);
      // The boxes are centred at x = -2 and 2, so the sign of the triangle's middle tells which
      // box it belongs to. A normal facing away from that centre points outwards.
      const Vec3 centre{mid.x < 0 ? -2.0f : 2.0f, 0, 0};
      EXPECT_GT(dot(cross(b - a, c - a), mid - centre), 0) << "triangle " << k / 3;
    }
  }
  EXPECT_EQ(onBike, 1);  // both boxes in one part
  // A node that has a child keeps its own part, and so does a child whose parent is no merge
  // group.
  int own = 0;
  for (const RigPart& p : t.parts) own += p.node == t.find("Parent") || p.node == t.find("Child");
  EXPECT_EQ(own, 2);
}

// Adds a red rider rig on bike S to the built template. The base SetUp runs first because init
// reads the template. The camera stands close by, within the distance at which the dashboard
// digits draw.
struct RiderOnRig : BuiltRig {
  RiderRig rig;
  void SetUp() override {
    BuiltRig::SetUp();
    rig.init(tpl, {0.5f, 0.1f, 0.1f});
    rig.setBike('S');
    gfx.camPos = {0, 1, 3};
  }
  // Submits the rig and translates the mesh ids of the draws back into node names. The lists are
  // emptied first because submit appends to them. A node with several materials appears once per
  // draw, so the size counts draws, not nodes.
  std::vector<std::string> drawnNames() {
    gfx.frameList.clear();
    gfx.bones.clear();
    rig.submit(gfx);
    std::vector<std::string> out;
    for (const DrawItem& d : gfx.frameList)
      for (const RigPart& p : tpl.parts)
        if (p.mesh == d.mesh) out.push_back(tpl.nodes[p.node].name);
    return out;
  }
  bool drawn(const std::string& name) {
    const auto v = drawnNames();
    return std::find(v.begin(), v.end(), name) != v.end();
  }
};

TEST_F(RiderOnRig, InitFindsEveryNode) {
  for (int n : {rig.steer, rig.wheelF, rig.wheelR, rig.leverR, rig.leverL, rig.rider, rig.hips, rig.head, rig.spine2,
                rig.forkSlide, rig.swing, rig.brakeLightPt, rig.headlightPt, rig.brakeLight, rig.signalL, rig.signalR})
    EXPECT_GE(n, 0);
  // The lengths must be clearly above zero, since the arm solver works with them.
  for (const ArmChain& a : rig.arms) {
    for (int n : {a.upperArm, a.forearm, a.hand, a.gripPoint}) EXPECT_GE(n, 0);
    EXPECT_GT(a.upperLength, 0.1f);
    EXPECT_GT(a.foreLength, 0.1f);
  }
  for (const LegChain& l : rig.legs) {
    EXPECT_GE(l.thigh, 0);
    EXPECT_GE(l.shin, 0);
  }
  EXPECT_EQ(rig.fingers.size(), 6u);
  EXPECT_FLOAT_EQ(rig.fingers[0].factor, 0.42f);
  EXPECT_EQ(rig.helmetNodes.size(), 3u);
  EXPECT_EQ(rig.materials.size(), tpl.materials.size());
  EXPECT_NEAR(rig.upAxis.y, 1, 1e-5f);
  // Tint on paint, suit and helmet; glass see-through; leather suit.
  for (size_t i = 0; i < tpl.materials.size(); ++i) {
    const std::string& n = tpl.materials[i].name;
    // The rig has its own set of materials, indexed like the template's, so tints and lamps are
    // set per rider.
    const Material& m = rig.materials[i];
    if (n == "Paint" || n == "Suit" || n == "Helmet") EXPECT_FLOAT_EQ(m.base[0], 0.5f) << n;
    if (n == "Glass") EXPECT_TRUE(m.transparent && m.base[3] == 0.3f);
    if (n == "Suit") EXPECT_TRUE((m.flags & F_LEATHER) && m.rough == 0.43f);
  }
  // The S places its grips at fixed points of the bike and seats the rider 6.3 cm lower.
  const Vec3 g = rig.worldPos(rig.arms[0].gripPoint);
  // The grips are checked in world space; the rig has not been moved from the origin.
  EXPECT_NEAR(g.x, 0.312f, 1e-4f);
  EXPECT_NEAR(g.y, 1.009f, 1e-4f);
  EXPECT_NEAR(g.z, -0.359f, 1e-4f);
  EXPECT_NEAR(rig.worldPos(rig.wheelR).z, 0.72f, 1e-4f);
  const float seatS = rig.worldPos(rig.hips).y;
  // Changing the bike has to undo what the S changed: the seat comes up by 0.063 and the grip
  // returns to its rest place.
  rig.setBike('G');
  EXPECT_NEAR(seatS - rig.worldPos(rig.hips).y, -0.063f, 1e-5f);
  EXPECT_NEAR(rig.localT[rig.arms[0].gripPoint].x, rig.restT[rig.arms[0].gripPoint].x, 0);
}

TEST_F(RiderOnRig, EachBikeShowsItsOwnParts) {
  struct B {
    char letter;
    // "KG" covers the G's own kit and also plain parts such as the fairing and the mirror glass,
    // so it has its own column.
    bool base, ff, kg;  // whether "Base", "FF" and "KG" parts draw
  };
  const B bikes[] = {{'S', false, false, false},
                     {'G', true, true, true},
                     {'N', true, true, false},
                     {'M', true, false, false},
                     {'C', true, true, false}};
  for (const B& b : bikes) {
    rig.setBike(b.letter);
    gfx.frameList.clear();
    gfx.bones.clear();
    rig.submit(gfx);
    std::set<std::string> groups;
    for (const DrawItem& d : gfx.frameList)
      for (const RigPart& p : tpl.parts)
        if (p.mesh == d.mesh) groups.insert(p.group);
    // A two-letter group starting with K is a kit and must carry the letter of the current bike.
    // "KG" is left to the column check below.
    for (const std::string& g : groups)
      if (g.size() == 2 && g[0] == 'K' && g != "KG") EXPECT_EQ(g[1], b.letter) << b.letter;
    EXPECT_TRUE(groups.count(std::string("K") + b.letter) || (b.letter == 'G' && groups.count("KG"))) << b.letter;
    EXPECT_EQ(groups.count("Base") > 0, b.base) << b.letter;
    EXPECT_EQ(groups.count("FF") > 0, b.ff) << b.letter;
    EXPECT_EQ(groups.count("KG") > 0, b.kg) << b.letter;
    EXPECT_FALSE(groups.count("Hidden"));
    EXPECT_TRUE(groups.count(""));  // rider and helmet on every bike
    // drawn() empties the lists and submits again, so the bone count on the next line belongs to a
    // single submission.
    EXPECT_EQ(drawn("KitS_LeverR"), b.letter == 'S') << b.letter;  // an unmerged kit part
    EXPECT_EQ(gfx.bones.size(), tpl.skinJoints.size());
  }
}

TEST(Dashboard, Readouts) {
  struct C {
    float speed;
    bool mph;
    int gear;
    // The values stand for hundreds, tens, units, gear, unit flag and bar; -1 is a blank digit.
    DashReadout want;
  };
  // 27.8 m/s shows 100 in km/h and 62 in mph, but the bar stays at 10 in both. 300 m/s stops at
  // 999, gear 6 and bar 36. Near standstill the gear reads 0 whatever is stored, while a stored 0
  // at 5 m/s reads 1. Negative and NAN speeds read like 0.
  const C cases[] = {
      {0, false, 3, {-1, -1, 0, 0, 0, 0}},    {27.8f, false, 4, {1, 0, 0, 4, 0, 10}},
      {27.8f, true, 4, {-1, 6, 2, 4, 1, 10}}, {300, false, 9, {9, 9, 9, 6, 0, 36}},
      {2, false, 1, {-1, -1, 7, 1, 0, 1}},    {0.5f, false, 3, {-1, -1, 2, 0, 0, 1}},
      {5, false, 0, {-1, 1, 8, 1, 0, 2}},     {-3, false, 2, {-1, -1, 0, 0, 0, 0}},
      {NAN, false, 2, {-1, -1, 0, 0, 0, 0}},
  };
  for (const C& c : cases) {
    DashReadout r;
    dashReadout(r, c.speed, c.mph, c.gear);
    EXPECT_EQ(r.hundreds, c.want.hundreds) << c.speed;
    EXPECT_EQ(r.tens, c.want.tens) << c.speed;
    EXPECT_EQ(r.units, c.want.units) << c.speed;
    EXPECT_EQ(r.gear, c.want.gear) << c.speed;
    EXPECT_EQ(r.unitFlag, c.want.unitFlag) << c.speed;
    EXPECT_EQ(r.bar, c.want.bar) << c.speed;
  }
}

TEST_F(RiderOnRig, DashboardSegmentsSignalsAndBrakeLight) {
  rig.setInstruments(27.8f, false, 4, 0, 0, 0);
  std::vector<std::string> dash;
  // rfind with position 0 tests whether the name starts with the prefix. The four prefixes pick
  // the digits, gear, unit and bar out of the draws.
  for (const std::string& n : drawnNames())
    if (n.rfind("KitS_D", 0) == 0 || n.rfind("KitS_Gear", 0) == 0 || n.rfind("KitS_Unit", 0) == 0 ||
        n.rfind("KitS_Bar", 0) == 0)
      dash.push_back(n);
  // Sorted, so that the comparison does not depend on the draw order.
  std::sort(dash.begin(), dash.end());
  // One part per slot is drawn: D0, D1 and D2 are hundreds, tens and units, so 100 km/h shows 1,
  // 0, 0.
  EXPECT_EQ(dash, (std::vector<std::string>{"KitS_Bar_10", "KitS_D0_1", "KitS_D1_0", "KitS_D2_0", "KitS_Gear_4",
                                            "KitS_Unit_0"}));
  gfx.camPos = {0, 1, 20};  // beyond 15 m the digits are not drawn
  for (const std::string& n : drawnNames()) EXPECT_NE(n.rfind("KitS_D", 0), 0u) << n;

  const auto lit = [&](int m) { return rig.materials[m].emissive[0] > 0; };
  struct S {
    float steer, clock;
    bool left, right;
  };
  // A positive steer blinks left and a negative one right, while 0.05 is too little for either.
  // The lamp is lit at 0.1 and 0.2 s, dark at 0.4 s and lit again 0.2 s into the next cycle of
  // 0.67 s.
  for (const S& s : {S{0.1f, 0.1f, true, false}, S{0.1f, 0.4f, false, false}, S{0.1f, 0.67f + 0.2f, true, false},
                     S{-0.1f, 0.2f, false, true}, S{0.05f, 0.1f, false, false}}) {
    rig.setInstruments(10, false, 2, s.steer, s.clock, 0);
    EXPECT_EQ(lit(rig.signalL), s.left) << s.steer << " " << s.clock;
    EXPECT_EQ(lit(rig.signalR), s.right) << s.steer << " " << s.clock;
  }
  rig.setBike('G');  // only the S blinks
  rig.setInstruments(10, false, 2, 0.0f, 0.1f, 0);
  // The same steer and clock lit the left lamp on the S above.
  rig.setInstruments(10, false, 2, 0.1f, 0.1f, 0.5f);
  EXPECT_FALSE(lit(rig.signalL));
  // Half brake gives 5 times the base glow, which fits a factor of 1 + 8 * brake.
  EXPECT_NEAR(rig.materials[rig.brakeLight].emissive[0], rig.brakeEmissive.x * 5, 1e-5f);
}

TEST_F(RiderOnRig, LooksHelmetHidingGhostAndVisibility) {
  RiderLook look;
  look.paint = {0.1f, 0.2f, 0.3f};
  look.wheels = {0.9f, 0.8f, 0.7f};
  look.accent = {0.4f, 0.4f, 0.4f};
  look.suit = {0.3f, 0.3f, 0.9f};
  look.helmet = {1, 1, 0};
  look.finish = 4;
  rig.applyLook(look);
  for (size_t i = 0; i < tpl.materials.size(); ++i)
    if (tpl.materials[i].name == "Paint") {
      // The look must replace the tint that init gave the paint, and the finish sets metal and
      // roughness along with it.
      EXPECT_FLOAT_EQ(rig.materials[i].base[2], 0.3f);
      EXPECT_FLOAT_EQ(rig.materials[i].metal, 1.0f);
      EXPECT_FLOAT_EQ(rig.materials[i].rough, 0.07f);
    }
  EXPECT_FLOAT_EQ(rig.rimMaterial.base[0], 0.9f);
  EXPECT_FLOAT_EQ(rig.rimMaterial.metal, 0.5f);
  EXPECT_STREQ(finishTable[3].name, "Matte");

  // Counted before hiding, so that the check below can show that exactly the three helmet parts go
  // and nothing else.
  const size_t all = drawnNames().size();
  ASSERT_TRUE(drawn("Visor"));
  rigSetHidden(rig, true);
  const auto hidden = drawnNames();
  EXPECT_EQ(hidden.size(), all - 3);
  for (const char* h : {"Helmet", "Visor", "HelmetSpoiler"})
    EXPECT_EQ(std::count(hidden.begin(), hidden.end(), std::string(h)), 0);
  rigSetHidden(rig, false);

  // The ghost look has to reach each draw, including those that are normally opaque, and ghosts
  // cast no shadow.
  rig.ghostAlpha = 0.38f;
  gfx.frameList.clear();
  rig.submit(gfx);
  for (const DrawItem& d : gfx.frameList) {
    EXPECT_TRUE(d.material.transparent);
    EXPECT_FALSE(d.castsShadow);
    EXPECT_FLOAT_EQ(d.material.base[3], 0.38f);
  }
  // Unlike hiding the helmet, this flag stops the whole rig from drawing.
  rig.visible = false;
  EXPECT_TRUE(drawnNames().empty());
}

TEST_F(RiderOnRig, SkinnedBodyAndDetachedRider) {
  rig.setBike('G');  // the rider sits as modelled
  gfx.frameList.clear();
  // submit must append after these 5 matrices and record 5 as the offset; an offset of 0 would
  // pose this body with the other rider's bones.
  gfx.bones.assign(5, Mat4{});  // another rider's bones come first
  rig.submit(gfx);
  for (const DrawItem& d : gfx.frameList)
    if (d.boneOffset >= 0) {
      EXPECT_EQ(d.boneOffset, 5);
      EXPECT_FLOAT_EQ(d.radius, 2.5f);
    }
  // At rest every bone is world x inverse bind = identity for the stand-in's skin.
  for (size_t i = 5; i < gfx.bones.size(); ++i)
    for (int e = 0; e < 16; ++e) EXPECT_NEAR(gfx.bones[i][e], e % 5 == 0 ? 1 : 0, 1e-4f);

  rigSetRoot(rig, {10, 0, 5}, Quat::axisAngle({0, 1, 0}, 0.5f));
  // Both positions are taken after the bike is placed and before the rider comes off, so they are
  // the reference for a detach without a jump.
  const Vec3 head = rigHeadPosition(rig);
  const Vec3 hips = rigHipsPosition(rig);
  rigDetachRider(rig);
  EXPECT_TRUE(rig.detached);
  EXPECT_NEAR((rigHeadPosition(rig) - head).length(), 0, 1e-4f);  // no jump when the rider comes off
  EXPECT_NEAR((rigDetachedPosition(rig) - hips).length(), 0, 1e-5f);
  // The bike slides away; the rider stays where the crash code puts it.
  rigSetRoot(rig, {30, 0, 5}, Quat{});
  rigSetDetachedPosition(rig, hips + Vec3{0, 1, 0});
  EXPECT_NEAR((rigHipsPosition(rig) - (hips + Vec3{0, 1, 0})).length(), 0, 1e-4f);
  // Half a turn about x swings the head below the hips, which shows that the hips are the pivot.
  rigSetDetachedRotation(rig, Quat::axisAngle({1, 0, 0}, 3.14159265f));
  EXPECT_LT(rigHeadPosition(rig).y, rigHipsPosition(rig).y);  // upside down about the hips
  rigFlailLimbs(rig, 1, 0.3f);
  EXPECT_NE(rig.localR[rig.arms[0].upperArm].w, rig.restR[rig.arms[0].upperArm].w);
  // Restoring has to clear the flailing as well as the detached state, so the arm returns to its
  // rest rotation.
  rigRestoreRider(rig);
  EXPECT_FALSE(rig.detached);
  EXPECT_EQ(rig.localR[rig.arms[0].upperArm].w, rig.restR[rig.arms[0].upperArm].w);
  // The bike's root is now at x = 30, so the hips must be found there and not where the rider was
  // left.
  EXPECT_NEAR(rigHipsPosition(rig).x, 30, 0.5f);  // back on the bike
}

TEST_F(RiderOnRig, ReparentAndAimBone) {
  // Works on a copy, so the template under the fixture's rig keeps its tree.
  RigTemplate t = tpl;
  const int wheel = t.find("WheelR"), tank = t.find("Tank");
  const Mat4 before = t.world(wheel);
  t.reparent(wheel, tank);
  const Mat4 after = t.world(wheel);
  for (int e = 0; e < 16; ++e) EXPECT_NEAR(after[e], before[e], 1e-5f);
  EXPECT_EQ(t.nodes[wheel].parent, tank);
  // The old parent must drop the wheel from its children, or the node would hang in two places.
  EXPECT_EQ(std::count(t.nodes[t.find("Swing")].children.begin(), t.nodes[t.find("Swing")].children.end(), wheel), 0);
  t.reparent(t.find("Bike"), wheel);  // would make a loop: ignored
  EXPECT_NE(t.nodes[t.find("Bike")].parent, wheel);

  const ArmChain& a = rig.arms[0];
  // Aiming turns the upper arm about its own origin, so this start point stays valid for all three
  // targets.
  const Vec3 from = rig.worldPos(a.upperArm);
  // The targets are computed before the loop starts, so the third is the reverse of the arm's
  // direction before any aiming.
  for (const Vec3& to : {from + Vec3{0, 0, -1}, from + Vec3{1, 0, 0}, from - rig.worldR[a.upperArm].rotate(a.foreAxis)}) {
    rig.aimBone(a.upperArm, a.foreAxis, from, to);
    // Measured to the forearm's real position, so the check also covers the world matrices below
    // the turned bone.
    const Vec3 dir = normalize(rig.worldPos(a.forearm) - from);
    EXPECT_NEAR(dot(dir, normalize(to - from)), 1, 1e-4f);
  }
}

}  // namespace

#include "sim/rig_extra.h"

namespace {

TEST_F(RiderOnRig, ReplaySnapshotsAndHeadSquash) {
  rigSetRoot(rig, {4, 0, 2}, Quat::axisAngle({0, 1, 0}, 0.3f));
  rig.localR[rig.steer] = Quat::axisAngle({0, 1, 0}, 0.2f);
  std::vector<Vec3> t;
  std::vector<Quat> q;
  // The snapshot is written in template order, with one translation and one rotation per node.
  rigCaptureNodes(rig, t, q);
  ASSERT_EQ(t.size(), tpl.nodes.size());
  EXPECT_FLOAT_EQ(t[0].x, 4);  // `_root` first

  RiderRig other;
  other.init(tpl, {1, 1, 1});
  other.setBike('S');
  // The second rig was never placed or steered, so matching world positions must come from the
  // snapshot alone.
  rigApplyNodes(other, t, q);
  EXPECT_NEAR((other.worldPos(other.steer) - rig.worldPos(rig.steer)).length(), 0, 1e-5f);
  // A snapshot of only the placement moves the bike and leaves the rest of the pose.
  rigApplyNodes(other, {Vec3{9, 0, 0}}, {Quat{}});
  EXPECT_FLOAT_EQ(rigRootPosition(other).x, 9);
  // The steering node's place in the order is also its index in the snapshot, so this finds the
  // rotation applied before and shows that the short snapshot left it alone.
  EXPECT_FLOAT_EQ(other.localR[other.steer].w, q[std::find(tpl.order.begin(), tpl.order.end(), rig.steer) - tpl.order.begin()].w);

  const Vec3 rest = rig.restT[rig.head];
  rigSetHeadSquash(rig, 1.5f, 0.5f);
  // The squash scales the head's rest position, not its current one, so repeated calls do not add
  // up.
  EXPECT_FLOAT_EQ(rig.localT[rig.head].x, rest.x * 1.5f);
  EXPECT_FLOAT_EQ(rig.localT[rig.head].y, rest.y * 0.5f);
  float a = 0, b = 0;
  rigHeadSquash(rig, a, b);
  EXPECT_EQ(a, 1.5f);
  Vec3 hand;
  ASSERT_TRUE(rigRightHandPosition(rig, hand));
  EXPECT_EQ(hand.x, rig.worldPos(rig.arms[0].hand).x);
}

}  // namespace
