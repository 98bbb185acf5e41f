// The bike-and-rider rig: one shared skeleton built from the bike model at start-up (RigTemplate), and each
// rider's instance of it (RiderRig) with its own pose, paint, bike letter, limb chains, lights and dashboard.
// The pose animation (world/pose.cpp) writes the rig's local transforms every frame; updateWorld turns them
// into world matrices and submit hands the rider's bones and draws to the renderer. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/maths.h"
#include "render/gfx.h"
#include "render/glb.h"

// One drawable piece of the template.
struct RigPart {
  int node = -1;      // node whose world matrix places it
  int mesh = -1;      // renderer mesh id
  int material = 0;   // index into RigTemplate::materials
  std::string role;   // "Rim", "Accent" or empty
  std::string group;  // paint group: "K" + bike letter, "Base", "FF", "KG", "Hidden" or empty
  bool skinned = false;
  Vec3 centre;  // bounding sphere in the node's space
  float radius = 0;
  int dashSlot = -1;   // 0..5: hundreds, tens, units, gear, unit flag, bar; -1 not a dashboard part
  int dashValue = -1;  // the value this segment shows
};

struct RigTemplate {
  std::vector<GNode> nodes;  // the bike model's nodes, then the added ones
  std::vector<int> order;    // parents before children, from _root
  std::vector<GMaterial> materials;
  std::vector<RigPart> parts;
  std::vector<int> skinJoints;
  std::vector<Mat4> inverseBinds;
  int skinnedNode = -1;
  int root = -1, spin = -1, pitch = -1, inner = -1, tilt = -1, model = -1;

  // Builds from the global bike model (app/models.h). False with "DEVO model is missing the rig or instrument
  // cluster" when "Bike", "Steer", "Rider" or "DevoTFT" is absent.
  bool build(Gfx& gfx, std::string& error);
  bool build(const GModel& bike, Gfx& gfx, std::string& error);
  // First node with exactly this name, or -1.
  int find(const std::string& name) const;
  // Moves a node under another one, keeping its world transform.
  void reparent(int child, int newParent);
  // World matrix of a node in the rest pose.
  Mat4 world(int node) const;
};

// Appends a node with identity transform under `parent` (-1: none); returns its index.
int addRigNode(RigTemplate& tpl, const std::string& name, int parent);
// Paint group and role of a node's primitive (see the rig build).
std::string rigPartGroup(const std::string& nodeName);
std::string rigPartRole(const std::string& nodeName, const std::string& materialName);

// A rider's paint set in linear colour, with an index into finishTable.
struct RiderLook {
  Vec3 paint, accent, wheels, suit, helmet;
  int32_t finish = 0;
};

struct Finish {
  const char* name;
  float metalness, roughness, clearcoat, clearcoatRough;
};
extern const Finish finishTable[5];

struct ArmChain {
  float side = 1;  // +1 right, -1 left
  int upperArm = -1, forearm = -1, hand = -1, gripPoint = -1;
  float upperLength = 0, foreLength = 0;
  Vec3 handOffset;  // hand position in the grip point's frame
  Quat handRotation;  // hand rotation relative to the grip point
  Vec3 elbowHint;     // forearm's rest world position
  Vec3 gripAxis, gripPos;  // the grip's z axis and position in the grip point's frame
  Vec3 foreAxis, handAxis;  // forearm's and hand's bone axes (normalised rest local translations)
};

struct FingerJoint {
  int node = -1;
  Vec3 axis;  // curl axis in the joint's frame
  float factor = 0;
};

struct LegChain {
  int thigh = -1, shin = -1;
  Vec3 hinge;  // world x in the thigh's rest frame
};

// The instrument cluster's state: -1 is a blank digit.
struct DashReadout {
  int32_t hundreds = -1, tens = -1, units = 0, gear = 0, unitFlag = 0, bar = 0;
};
// Speed (m/s) as shown: digits in km/h or mph, gear, unit flag and a speed bar that follows km/h.
void dashReadout(DashReadout& r, float speed, bool mph, int gear);

struct RiderRig {
  const RigTemplate* tpl = nullptr;
  std::vector<Vec3> localT, localS;
  std::vector<Quat> localR;
  std::vector<Quat> restR;
  std::vector<Mat4> worldM;
  std::vector<Quat> worldR;
  std::vector<Vec3> restT;
  std::vector<Material> materials;
  Material rimMaterial, accentMaterial;
  char bikeLetter = 'S';
  // The bike's world position: a copy of `_root`'s translation refreshed by updateWorld, and the only pose
  // a rig that was never set up has.
  Vec3 rootPos;
  int steer = -1, wheelF = -1, wheelR = -1, leverR = -1, leverL = -1, rider = -1, hips = -1, head = -1,
      spine2 = -1, forkSlide = -1, swing = -1, brakeLightPt = -1, headlightPt = -1;
  std::vector<int> helmetNodes;
  std::vector<int> skinJoints;
  ArmChain arms[2];  // right, left
  std::vector<FingerJoint> fingers;
  LegChain legs[2];  // right, left
  int brakeLight = -1;
  Vec3 brakeEmissive;
  int signalL = -1, signalR = -1;
  DashReadout dash;
  Vec3 hipsRest;
  Vec3 sideAxis, upAxis, forwardAxis, spineAxis;
  int upperArms[2] = {-1, -1};
  bool detached = false;
  Mat4 detachBase;
  Vec3 detachPos;
  Quat detachRot;
  Vec3 tumbleAngles;  // about x, y, z; the detach rotation is built from them by the crash code
  bool hideHelmet = false;
  bool visible = true;
  float brakeLevel = 0;
  float headSquash[2] = {1, 1};  // head rest translation scaled by (a, b, a) after a hit on the head
  float ghostAlpha = 0;  // 0 opaque; above 0 the rig draws translucent (the Time Attack ghost)

  RiderRig();
  // Sets the rig up from the template; tint (linear) paints "Paint", "Suit" and "Helmet" until applyLook.
  void init(const RigTemplate& t, const Vec3& tint);
  // Shows bike S, G, N, M or C and places the bike-dependent nodes.
  void setBike(char letter);
  void applyLook(const RiderLook& look);
  // World matrices of every node from the local pose, parents first.
  void updateWorld();
  // One node's world matrix, then its subtree.
  void updateNode(int node);
  // Turns `node` so that its local `axis` points from `from` towards `to`, then updates its subtree.
  void aimBone(int node, const Vec3& axis, const Vec3& from, const Vec3& to);
  // Brake light, turn signals and dashboard for this frame.
  void setInstruments(float speed, bool mph, int gear, float steer, float clock, float brake);
  // Appends the bones and the draws of the current bike to the renderer's per-frame lists.
  void submit(Gfx& gfx) const;
  int nodeIndex(const std::string& name) const;
  int sideNodeIndex(const std::string& base, char side) const;
  Vec3 worldPos(int node) const {
    return node >= 0 && node < int(worldM.size()) ? Vec3{worldM[node][12], worldM[node][13], worldM[node][14]}
                                                   : Vec3{};
  }

 private:
  void computeNode(int node);
};

// Each byte of 0xRRGGBB / 255 raised to 2.2.
Vec3 hexToLinear(uint32_t rgb);
