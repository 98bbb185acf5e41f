// The rig template built from the bike model, and each rider's rig instance: set-up, bike choice, paint,
// world matrices, instruments and draw submission.
#include "world/rig.h"

#include <algorithm>
#include <cmath>
#include <map>


namespace {

Quat conj(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }
Quat normalizeQ(const Quat& q) {
  const float l = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
  if (!(l > 1e-12f)) return {};
  return {q.x / l, q.y / l, q.z / l, q.w / l};
}

// Searching backwards from position 0 tests only the start of the string.
bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// Copies the factors only and leaves the texture at -1; init then adjusts materials by name.
Material fromGltf(const GMaterial& g) {
  Material m;
  for (int c = 0; c < 4; ++c) m.base[c] = g.baseColor[c];
  m.metal = g.metalness;
  m.rough = g.roughness;
  m.clearcoat = g.clearcoat;
  m.clearcoatRough = g.clearcoatRoughness;
  m.emissive[0] = g.emissive.x;
  m.emissive[1] = g.emissive.y;
  m.emissive[2] = g.emissive.z;
  m.uvScale = 0;
  m.texture = -1;
  m.flags = 0;
  m.transparent = false;
  m.twoSided = true;
  return m;
}

}  // namespace

// applyLook clamps its index to 0..4, so that limit must change along with the table's size.
const Finish finishTable[5] = {
    {"Gloss", 0.15f, 0.28f, 1.0f, 0.05f},  {"Metallic", 0.75f, 0.30f, 1.0f, 0.08f},
    {"Pearl", 0.35f, 0.24f, 1.0f, 0.04f},  {"Matte", 0.0f, 0.74f, 0.0f, 0.5f},
    {"Chrome", 1.0f, 0.07f, 0.6f, 0.02f},
};

Vec3 hexToLinear(uint32_t rgb) {
  // The mask keeps the low byte, so the shifted value needs no trimming first: 0xFF8000 gives 1,
  // 0.22 and 0.
  const auto ch = [](uint32_t v) { return std::pow(float(v & 0xFF) / 255.0f, 2.2f); };
  return {ch(rgb >> 16), ch(rgb >> 8), ch(rgb)};
}

// ---- Template ----------------------------------------------------------------------------------------------------

std::string rigPartGroup(const std::string& n) {
  // The fourth letter names the bike: "KitS_Rim" becomes "KS", which submit draws only when
  // bikeLetter is 'S'. An empty group is drawn for every bike, and "Hidden" matches no case there,
  // so it is skipped.
  if (n.size() >= 6 && startsWith(n, "Kit") && n[4] == '_') return std::string("K") + n[3];
  if (n == "Helmet" || n == "HelmetSpoiler" || n == "Visor" || n == "RiderBody") return "";
  if (n == "Windscreen") return "Hidden";
  // These names must match exactly. Their group "KG" follows the same two-letter rule in submit,
  // so they show only for bike 'G'.
  static const char* const kg[] = {"Fairing",       "BellyPan",      "RamAir",        "Headlight+1",
                                   "Headlight-1",   "Mirror+1",      "Mirror-1",      "MirrorGlass+1",
                                   "MirrorGlass-1", "MirrorStalk+1", "MirrorStalk-1", "NumberL",
                                   "NumberR",       "VentL",         "VentR",         "StripeL",
                                   "StripeR"};
  for (const char* k : kg)
    if (n == k) return "KG";
  if (n == "FenderF") return "FF";
  return "Base";
}

std::string rigPartRole(const std::string& n, const std::string& material) {
  // Only black-painted parts take a role; submit then draws them with the rider's own rim or
  // accent material instead of the model's. Most names are tested as prefixes, so numbered parts
  // match too.
  if (material != "PaintBlack") return "";
  if (startsWith(n, "KitS_Rim")) return "Rim";
  if (startsWith(n, "KitS_Accent")) return "Accent";
  for (const char* p : {"WheelF_Spoke", "WheelR_Spoke", "WheelF_RimLip", "WheelR_RimLip"})
    if (startsWith(n, p)) return "Rim";
  for (const char* p : {"StripeL", "StripeR", "BellyPan", "TailUnder", "KitN_Pod"})
    if (startsWith(n, p)) return "Accent";
  return "";
}

int addRigNode(RigTemplate& t, const std::string& name, int parent) {
  GNode n;
  n.name = name;
  n.parent = parent;
  t.nodes.push_back(n);
  const int id = int(t.nodes.size()) - 1;
  // Links the node into its parent's child list, which updateNode walks. The caller still has to
  // enter the node into `order`.
  if (parent >= 0 && parent < id) t.nodes[parent].children.push_back(id);
  return id;
}

// A linear search in which the first of several equal names wins; -1 means not found.
int RigTemplate::find(const std::string& name) const {
  for (size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].name == name) return int(i);
  return -1;
}

Mat4 RigTemplate::world(int node) const {
  Mat4 m;
  // Walk up the parents; the step cap guards a malformed chain.
  for (size_t steps = 0; node >= 0 && node < int(nodes.size()) && steps <= nodes.size(); ++steps) {
    const GNode& n = nodes[node];
    // Each parent goes on the left, so the result maps the node's own space to the template's rest
    // pose, not to a posed rider.
    m = Mat4::trs(n.translation, n.rotation, n.scale) * m;
    node = n.parent;
  }
  return m;
}

// Moves a node under p without shifting its rest place, by re-expressing its world transform in
// p's space. `order` is not touched, yet updateWorld needs each parent there before its children.
void RigTemplate::reparent(int child, int p) {
  const int n = int(nodes.size());
  if (child < 0 || child >= n || p < 0 || p >= n || child == p) return;
  for (int a = p, steps = 0; a >= 0 && steps <= n; a = nodes[a].parent, ++steps)
    if (a == child) return;  // would hang the node below itself
  const Mat4 local = world(p).inverse() * world(child);
  Mat4::decompose(local, nodes[child].translation, nodes[child].rotation, nodes[child].scale);
  // The old parent must drop the child, or updateNode would visit it along both branches.
  const int old = nodes[child].parent;
  if (old >= 0 && old < n) {
    auto& c = nodes[old].children;
    c.erase(std::remove(c.begin(), c.end(), child), c.end());
  }
  nodes[child].parent = p;
  nodes[p].children.push_back(child);
}

namespace {

// The skeleton a rig falls back to when no bike model was loaded (headless races, tools): the animation
// nodes, the bike and a seated rider, so the pose, crash and camera code keep working without drawing.
const RigTemplate& headlessTemplate() {
  // Built once and kept for the whole run, so rigs may hold a pointer to it. It has no parts or
  // materials, so submit adds no draw items.
  static const RigTemplate t = [] {
    RigTemplate r;
    r.root = addRigNode(r, "_root", -1);
    r.spin = addRigNode(r, "_spin", r.root);
    r.pitch = addRigNode(r, "_pitch", r.spin);
    r.inner = addRigNode(r, "_inner", r.pitch);
    r.tilt = addRigNode(r, "_tilt", r.inner);
    r.model = addRigNode(r, "_model", r.tilt);
    const int bike = addRigNode(r, "Bike", r.model);
    // addRigNode may reallocate the node list, but it has returned before the element is looked
    // up.
    r.nodes[addRigNode(r, "Steer", bike)].translation = {0, 0.98f, -0.49f};
    const int rider = addRigNode(r, "Rider", bike);
    const int hips = addRigNode(r, "Hips", rider);
    r.nodes[hips].translation = {0, 0.97f, 0.17f};
    r.nodes[addRigNode(r, "Head", hips)].translation = {0, 0.53f, -0.33f};
    // Every parent above was added before its children, so plain index order is a valid update
    // order.
    for (int i = 0; i < int(r.nodes.size()); ++i) r.order.push_back(i);
    return r;
  }();
  return t;
}

}  // namespace

// ---- Rider rig ---------------------------------------------------------------------------------------------------

RiderRig::RiderRig() {
  // White defaults that hold until init finds a "PaintBlack" material to copy and applyLook
  // colours it.
  for (Material* m : {&rimMaterial, &accentMaterial}) {
    *m = Material{};
    m->base[0] = m->base[1] = m->base[2] = m->base[3] = 1;
    m->metal = 0;
    m->rough = 0.8f;
    m->texture = -1;
    m->twoSided = true;
  }
}

int RiderRig::nodeIndex(const std::string& name) const { return tpl ? tpl->find(name) : -1; }

int RiderRig::sideNodeIndex(const std::string& base, char side) const { return nodeIndex(base + side); }

// Captures the rest pose, then measures limbs, axes and grips from it, so it must run before any
// posing. The rig keeps a pointer to the template, which must outlive it. Local positions are
// reset, so setBike has to be called after this.
void RiderRig::init(const RigTemplate& t, const Vec3& tint) {
  tpl = t.root >= 0 ? &t : &headlessTemplate();
  const RigTemplate& T = *tpl;
  const size_t n = T.nodes.size();
  localT.resize(n);
  localR.resize(n);
  localS.resize(n);
  for (size_t i = 0; i < n; ++i) {
    localT[i] = T.nodes[i].translation;
    localR[i] = T.nodes[i].rotation;
    localS[i] = T.nodes[i].scale;
  }
  restR = localR;
  restT = localT;
  worldM.assign(n, Mat4{});
  worldR.assign(n, Quat{});
  detached = false;
  // All measurements below read world transforms, so the rest pose is propagated first. `detached`
  // is cleared before it, or the rider would be placed by an old crash pose.
  updateWorld();

  steer = nodeIndex("Steer");
  wheelF = nodeIndex("WheelF");
  wheelR = nodeIndex("WheelR");
  leverR = nodeIndex("LeverR");
  leverL = nodeIndex("LeverL");
  rider = nodeIndex("Rider");
  hips = nodeIndex("Hips");
  head = nodeIndex("Head");
  spine2 = nodeIndex("Spine2");
  forkSlide = nodeIndex("ForkSlide");
  swing = nodeIndex("Swing");
  brakeLightPt = nodeIndex("BrakeLight_pt");
  headlightPt = nodeIndex("Headlight_pt");
  helmetNodes.clear();
  for (const char* h : {"Helmet", "Visor", "HelmetSpoiler"})
    if (int i = nodeIndex(h); i >= 0) helmetNodes.push_back(i);
  skinJoints = T.skinJoints;

  // Body axes in the hips' parent frame.
  hipsRest = hips >= 0 ? restT[hips] : Vec3{};
  const int hp = hips >= 0 ? T.nodes[hips].parent : -1;
  // The hips move in their parent's space, so the world axes are brought into that space;
  // normalising removes any scale.
  const Mat4 W = hp >= 0 ? worldM[hp].inverse() : Mat4{};
  sideAxis = normalize(W.transformDir({1, 0, 0}));
  upAxis = normalize(W.transformDir({0, 1, 0}));
  forwardAxis = normalize(W.transformDir({0, 0, 1}));
  // World up seen from the spine's own rest frame.
  spineAxis = spine2 >= 0 ? normalize(conj(worldR[spine2]).rotate({0, 1, 0})) : Vec3{0, 1, 0};

  for (int k = 0; k < 2; ++k) {
    const char s = k == 0 ? 'R' : 'L';
    ArmChain& a = arms[k];
    a = ArmChain{};
    a.side = k == 0 ? 1.0f : -1.0f;
    a.upperArm = sideNodeIndex("UpperArm", s);
    a.forearm = sideNodeIndex("Forearm", s);
    a.hand = sideNodeIndex("Hand", s);
    a.gripPoint = nodeIndex(std::string("Grip") + s + "_pt");
    upperArms[k] = a.upperArm;
    // Indices found so far stay set, and solveLimb skips the arm because one of the four is -1.
    if (a.upperArm < 0 || a.forearm < 0 || a.hand < 0 || a.gripPoint < 0) continue;
    // Bone lengths come from the rest pose, so the arm solver follows the model's proportions.
    a.upperLength = (worldPos(a.forearm) - worldPos(a.upperArm)).length();
    a.foreLength = (worldPos(a.hand) - worldPos(a.forearm)).length();
    const Mat4 gripInv = worldM[a.gripPoint].inverse();
    // The hand is stored relative to the grip point, so it follows the handlebar when steering
    // moves that point.
    a.handOffset = gripInv.transformPoint(worldPos(a.hand));
    a.handRotation = normalizeQ(conj(worldR[a.gripPoint]) * worldR[a.hand]);
    // The rest elbow position; solveLimb reads it as a point in the model node's space to choose
    // the bending side.
    a.elbowHint = worldPos(a.forearm);
    const int grip = sideNodeIndex("Grip", s);
    if (grip >= 0) {
      a.gripAxis = normalize(conj(worldR[a.gripPoint]).rotate(worldR[grip].rotate({0, 0, 1})));
      a.gripPos = gripInv.transformPoint(worldPos(grip));
    } else {
      a.gripAxis = {0, 0, 1};
    }
    // A child's rest offset gives the direction of its parent bone in that bone's own space, which
    // is what aimBone expects.
    a.foreAxis = normalize(restT[a.forearm]);
    a.handAxis = normalize(restT[a.hand]);
  }

  fingers.clear();
  const int gripR = nodeIndex("GripR");
  // All finger joints curl about one world axis, taken from the right grip and then turned into
  // each joint's own frame. At full brake the three joints of a finger bend 0.42, 0.5 and 0.35
  // rad.
  const Vec3 curlWorld = gripR >= 0 ? worldR[gripR].rotate({0, 1, 0}) : Vec3{0, 1, 0};
  static const float kCurl[3] = {0.42f, 0.5f, 0.35f};
  for (const char* f : {"Index", "Middle"})
    for (int j = 1; j <= 3; ++j) {
      const int i = nodeIndex(std::string(f) + char('0' + j) + "R");
      if (i < 0) continue;
      fingers.push_back({i, normalize(conj(worldR[i]).rotate(curlWorld)), kCurl[j - 1]});
    }
  for (int k = 0; k < 2; ++k) {
    const char s = k == 0 ? 'R' : 'L';
    legs[k].thigh = sideNodeIndex("Thigh", s);
    legs[k].shin = sideNodeIndex("Shin", s);
    legs[k].hinge = legs[k].thigh >= 0 ? normalize(conj(worldR[legs[k].thigh]).rotate({1, 0, 0})) : Vec3{1, 0, 0};
  }

  materials.clear();
  signalL = signalR = brakeLight = -1;
  // One entry is pushed per template material, so parts and applyLook can use the same index in
  // both lists.
  for (size_t i = 0; i < T.materials.size(); ++i) {
    Material m = fromGltf(T.materials[i]);
    const std::string& name = T.materials[i].name;
    if (name == "SignalL") signalL = int(i);
    if (name == "SignalR") signalR = int(i);
    if (name == "Glass") m.transparent = true, m.base[3] = 0.3f;
    if (name == "Visor") m.transparent = true, m.base[3] = 0.92f;
    if (name == "Suit" || name == "SuitDark" || name == "Glove" || name == "Boot") {
      m.flags = F_LEATHER;
      m.rough = name == "Suit" ? 0.43f : 0.57f;
      m.clearcoat = 0.13f;
      m.clearcoatRough = 0.38f;
    }
    if (name == "Paint" || name == "Suit" || name == "Helmet") {
      m.base[0] = tint.x, m.base[1] = tint.y, m.base[2] = tint.z, m.base[3] = 1;
    }
    // Rim and accent start as copies of the black paint, so they inherit whatever applyLook does
    // not set.
    if (name == "PaintBlack") rimMaterial = accentMaterial = m;
    if (name == "BrakeLight" && brakeLight < 0) {
      brakeLight = int(i);
      brakeEmissive = {m.emissive[0], m.emissive[1], m.emissive[2]};
      // setInstruments brightens the brake light by multiplying, which would leave a black
      // emission dark, so a red one is put in its place.
      if (brakeEmissive.lengthSq() < 1e-4f) brakeEmissive = {1.6f, 0.05f, 0.08f};
    }
    materials.push_back(m);
  }
}

void RiderRig::setBike(char letter) {
  bikeLetter = letter;
  if (!tpl) return;
  const bool s = letter == 'S';
  // Writes the local position and leaves restT alone, so choosing another letter later brings the
  // model's own layout back.
  const auto place = [&](int node, const Vec3& local) {
    if (node >= 0) localT[node] = s ? local : restT[node];
  };
  // Handlebar parts and the front wheel hang below the steering node, so their bike-space points
  // are shifted and turned into its rest frame.
  const auto underSteer = [&](const Vec3& p) {
    return steer >= 0 ? conj(restR[steer]).rotate(p - restT[steer]) : p;
  };
  place(arms[0].gripPoint, underSteer({0.312f, 1.009f, -0.359f}));
  place(arms[1].gripPoint, underSteer({-0.312f, 1.009f, -0.359f}));
  place(leverR, underSteer({0.217f, 1.012f, -0.449f}));
  place(leverL, underSteer({-0.217f, 1.012f, -0.449f}));
  place(wheelF, underSteer({0, 0.306f, -0.72f}));
  place(wheelR, Vec3{0, 0.319f, 0.72f} - (swing >= 0 ? restT[swing] : Vec3{}));
  place(brakeLightPt, {0, 0.859f, 0.84f});
  place(headlightPt, {0, 0.804f, -0.68f});
  if (hips >= 0) {
    // Starts from restT each time, so repeated calls do not lower the hips further. animateRider
    // begins from hipsRest, so changing localT alone would not last.
    hipsRest = restT[hips] + upAxis * (s ? -0.063f : 0.0f);  // the rider sits lower on the S
    localT[hips] = hipsRest;
  }
  updateWorld();
}

void RiderRig::applyLook(const RiderLook& look) {
  if (!tpl) return;
  // Out-of-range finishes go to the nearest end: -1 gives Gloss and 7 gives Chrome.
  const Finish& f = finishTable[std::clamp(look.finish, 0, 4)];
  for (size_t i = 0; i < materials.size() && i < tpl->materials.size(); ++i) {
    const std::string& name = tpl->materials[i].name;
    Material& m = materials[i];
    const Vec3* c = name == "Paint" ? &look.paint : name == "Suit" ? &look.suit : name == "Helmet" ? &look.helmet : nullptr;
    // Other materials keep their values from init; of the three coloured here, only "Paint" takes
    // the finish.
    if (!c) continue;
    m.base[0] = c->x, m.base[1] = c->y, m.base[2] = c->z;
    if (name == "Paint") {
      m.metal = f.metalness;
      m.rough = f.roughness;
      m.clearcoat = f.clearcoat;
      m.clearcoatRough = f.clearcoatRough;
    }
  }
  rimMaterial.base[0] = look.wheels.x, rimMaterial.base[1] = look.wheels.y, rimMaterial.base[2] = look.wheels.z;
  rimMaterial.base[3] = 1;
  rimMaterial.metal = 0.5f;
  rimMaterial.rough = 0.3f;
  accentMaterial.base[0] = look.accent.x, accentMaterial.base[1] = look.accent.y;
  accentMaterial.base[2] = look.accent.z, accentMaterial.base[3] = 1;
}

// The parent's world transform must already be current. A detached rider ignores its parents and
// is placed by the detach transform, and its children follow it.
void RiderRig::computeNode(int i) {
  const GNode& n = tpl->nodes[i];
  if (detached && i == rider) {
    worldM[i] = Mat4::trs(detachPos, detachRot, {1, 1, 1}) * detachBase;
    worldR[i] = worldM[i].toQuat();
    return;
  }
  const Mat4 local = Mat4::trs(localT[i], localR[i], localS[i]);
  if (n.parent < 0) {
    worldM[i] = local;
    worldR[i] = localR[i];
  } else {
    worldM[i] = worldM[n.parent] * local;
    // Rotations are multiplied separately from the matrices, so scale does not get into them.
    worldR[i] = worldR[n.parent] * localR[i];
  }
}

void RiderRig::updateWorld() {
  if (!tpl) return;
  rootPos = localT[tpl->root];
  // `order` lists parents before children; otherwise a child would be built on its parent's matrix
  // from the frame before.
  for (int i : tpl->order) computeNode(i);
}

// Recomputes one subtree with an explicit stack. Nodes above it must be current, and the guard
// ends the walk if the child links form a ring.
void RiderRig::updateNode(int node) {
  if (!tpl || node < 0 || node >= int(worldM.size())) return;
  std::vector<int> stack{node};
  size_t guard = 0;
  while (!stack.empty() && guard++ <= worldM.size()) {
    const int i = stack.back();
    stack.pop_back();
    computeNode(i);
    const auto& c = tpl->nodes[i].children;
    for (auto it = c.rbegin(); it != c.rend(); ++it) stack.push_back(*it);
  }
}

// Turns a node by the shortest arc until its local `axis` points from `from` to `to`, then
// refreshes everything below it. Twist about the axis is otherwise kept.
void RiderRig::aimBone(int node, const Vec3& axis, const Vec3& from, const Vec3& to) {
  if (!tpl || node < 0 || node >= int(worldM.size())) return;
  const Vec3 d0 = normalize(worldR[node].rotate(axis));
  const Vec3 d1 = normalize(to - from);
  // The cross product with 1 + cosine as w is the wanted rotation once normalised: from x to y it
  // is (0,0,1,1), a 90° turn about z.
  const float w = 1 + dot(d0, d1);
  Quat q;
  if (w >= 1e-6f) {
    const Vec3 c = cross(d0, d1);
    q = {c.x, c.y, c.z, w};
  } else {
    // Opposite directions have no cross product, so it makes a half turn about a perpendicular
    // axis. Testing x against z picks a form that cannot be zero.
    const Vec3 ax = std::fabs(d0.x) > std::fabs(d0.z) ? Vec3{-d0.y, d0.x, 0} : Vec3{0, -d0.z, d0.y};
    q = {ax.x, ax.y, ax.z, 0};
  }
  q = normalizeQ(q);
  const Quat newWorld = normalizeQ(q * worldR[node]);
  const int p = tpl->nodes[node].parent;
  const Quat parentR = p >= 0 ? worldR[p] : Quat{};
  // The new rotation is in world space; removing the parent's part gives the local one that
  // updates build on.
  localR[node] = normalizeQ(conj(parentR) * newWorld);
  updateNode(node);
}

void dashReadout(DashReadout& r, float v, bool mph, int gear) {
  // A clamp would let NaN through, and rounding NaN to an integer has no defined result.
  if (!std::isfinite(v)) v = 0;
  v = std::clamp(v, -1000.0f, 1000.0f);
  const long k = std::lround(v * 3.6f);
  long n = std::max(k, 0L);
  // Miles come from the rounded km/h: 100 km/h gives 62, shown as hundreds -1, tens 6, units 2.
  if (mph) n = std::lround(float(n) * 0.6214f);
  n = std::min(n, 999L);
  r.hundreds = n >= 100 ? int(n / 100) : -1;
  r.tens = n >= 10 ? int((n / 10) % 10) : -1;
  r.units = int(n % 10);
  r.gear = v < 1 ? 0 : std::clamp(gear, 1, 6);
  r.unitFlag = mph ? 1 : 0;
  // One step per 10 km/h, rounded, even when the digits show miles. Any speed from 1 km/h lights
  // the first step, and 36 is the most.
  r.bar = k < 1 ? 0 : int(std::clamp((k + 5) / 10, 1L, 36L));
}

void RiderRig::setInstruments(float speed, bool mph, int gear, float steerAngle, float clock, float brake) {
  brakeLevel = brake;
  if (brakeLight >= 0 && brakeLight < int(materials.size())) {
    // Full brake gives nine times the resting glow. The base colour is kept apart, so repeated
    // calls do not build up.
    const Vec3 e = brakeEmissive * (1 + 8 * brake);
    materials[brakeLight].emissive[0] = e.x;
    materials[brakeLight].emissive[1] = e.y;
    materials[brakeLight].emissive[2] = e.z;
  }
  // The brake light works on every bike; the dash and turn signals run only on 'S'.
  if (bikeLetter != 'S') return;
  dashReadout(dash, speed, mph, gear);
  const bool phaseOn = std::fmod(clock, 0.67f) < 0.335f;
  const auto light = [&](int idx, bool on) {
    if (idx < 0 || idx >= int(materials.size())) return;
    const Vec3 e = on ? Vec3{4, 0.95f, 0.012f} : Vec3{};
    materials[idx].emissive[0] = e.x, materials[idx].emissive[1] = e.y, materials[idx].emissive[2] = e.z;
  };
  // Positive steering turns the nose left. The 0.055 dead band keeps small corrections from
  // flashing the signals, which blink half on, half off every 0.67 s.
  light(signalL, steerAngle > 0.055f && phaseOn);
  light(signalR, steerAngle < -0.055f && phaseOn);
}

void RiderRig::submit(Gfx& gfx) const {
  if (!visible || !tpl) return;
  const RigTemplate& T = *tpl;
  // The bone list is shared, so this rider's start is noted before its joints are added and handed
  // to the skinned parts.
  const int b = int(gfx.bones.size());
  for (size_t i = 0; i < skinJoints.size(); ++i) {
    const int j = skinJoints[i];
    const Mat4 inv = i < T.inverseBinds.size() ? T.inverseBinds[i] : Mat4{};
    // An invalid joint still takes a slot, so the later joints keep their numbers.
    gfx.bones.push_back(j >= 0 && j < int(worldM.size()) ? worldM[j] * inv : Mat4{});
  }
  const Vec3 steerPos = worldPos(steer >= 0 ? steer : T.root);
  const float dashDist2 = (gfx.camPos - steerPos).lengthSq();
  // The order here is the meaning of dashSlot 0 to 5.
  const int readout[6] = {dash.hundreds, dash.tens, dash.units, dash.gear, dash.unitFlag, dash.bar};
  // Walks up the parents, so parts hanging below a helmet node are hidden with it.
  const auto underHelmet = [&](int node) {
    for (size_t steps = 0; node >= 0 && steps <= T.nodes.size(); node = T.nodes[node].parent, ++steps)
      if (std::find(helmetNodes.begin(), helmetNodes.end(), node) != helmetNodes.end()) return true;
    return false;
  };
  for (const RigPart& p : T.parts) {
    const std::string& g = p.group;
    if (!g.empty()) {
      if (g == "Base") {
        if (bikeLetter == 'S') continue;
      } else if (g == "FF") {
        if (bikeLetter == 'S' || bikeLetter == 'M') continue;
      } else if (g.size() == 2 && g[0] == 'K') {
        if (g[1] != bikeLetter) continue;
      } else {
        continue;
      }
    }
    // Each dash value has its own part, and only the one equal to the current readout is drawn,
    // and only within 15 of the camera.
    if (p.dashSlot >= 0 && (p.dashValue != readout[p.dashSlot] || dashDist2 > 225)) continue;
    if (hideHelmet && underHelmet(p.node)) continue;
    if (p.node < 0 || p.node >= int(worldM.size())) continue;

    DrawItem d;
    d.mesh = p.mesh;
    if (p.role == "Rim")
      d.material = rimMaterial;
    else if (p.role == "Accent")
      d.material = accentMaterial;
    else if (p.material >= 0 && p.material < int(materials.size()))
      d.material = materials[p.material];
    d.castsShadow = p.dashSlot < 0;
    if (p.skinned) {
      // The bone matrices already place the vertices in the world, so the item's own matrix stays
      // neutral. Its culling sphere surrounds a point 1 above the root.
      d.world = Mat4{};
      d.boneOffset = b;
      d.centre = worldPos(T.root) + Vec3{0, 1, 0};
      d.radius = 2.5f;
    } else {
      d.world = worldM[p.node];
      d.boneOffset = -1;
      d.centre = worldM[p.node].transformPoint(p.centre);
      d.radius = p.radius * 1.05f;
    }
    if (ghostAlpha > 0) {
      // The item has its own copy of the material, so the ghost look does not stain the rider's
      // materials.
      d.material.base[3] = ghostAlpha;
      d.material.transparent = true;
      d.castsShadow = false;
      d.material.emissive[0] += 0.15f;
      d.material.emissive[1] += 0.45f;
      d.material.emissive[2] += 0.9f;
    }
    gfx.frameList.push_back(d);
  }
}
