// Item and pole props: golden ducks with their glow, duck blocks that inflate and squash, decoy boxes,
// pole stands with their poles, and the poles riders carry. Everything is a scenery model drawn by node
// name; a name the loaded models lack simply draws nothing. No game state changes here.
#include <cmath>

#include "sim/poles.h"
#include "sim/race.h"
#include "world/mesh.h"
#include "world/scene_seams.h"

namespace {

constexpr float kPi = 3.14159265358979f;

Quat turnY(float a) { return Quat::axisAngle({0, 1, 0}, a); }
Quat turnX(float a) { return Quat::axisAngle({1, 0, 0}, a); }
Quat turnZ(float a) { return Quat::axisAngle({0, 0, 1}, a); }

float headingAt(float e) { return trackSample(groundDistance(e)).heading; }

}  // namespace

void Race::submitItems() {
  if (!gfx) return;
  Gfx& g = *gfx;
  const float T = realClock;

  for (const GoldenDuck& d : goldenDucks) {
    // The duck faces along its horizontal flight and rolls about it.
    const float yawAngle = std::atan2(-d.vel.z, d.vel.x);
    const Quat q = turnY(yawAngle) * turnX(9 * T);
    drawNamedModel(g, "GoldDuck", Mat4::trs(d.pos, q, {1.6f, 1.6f, 1.6f}), 1);
    g.particles.push_back(Part{{d.pos.x, d.pos.y, d.pos.z, 1.6f}, {3, 2.2f, 0.5f, 0.5f}, {1, 0, 1, 0}});
  }

  for (const DuckBlock& b : duckBlocks) {
    const float lat = loopPathLateral(b.s, b.lateral, 1);
    const TrackLatPoint p = trackPointExt(b.s, lat);
    const float h = headingAt(b.s);
    const float grow = std::min(2.5f * b.age, 1.0f);
    const float shrink = std::min(2 * b.life, 1.0f);
    // Overshoots while it inflates, then shrinks away over its last half second.
    const float G = grow * shrink * (4.2f + 1.05f * (1 - grow) * std::sin(kPi * grow));
    const float W = b.bounce * std::sin(28 * b.age);
    const float L = G * (1 + 0.1f * W);
    const float H = G * (1 - 0.15f * W);
    const Quat q = turnY(h - kPi / 2 + 0.25f * W) * turnZ(0.12f * W);
    const Vec3 at{p.x, kickerHeight(b.s) + 0.23f * H, p.z};
    drawNamedModel(g, "DuckBlock", Mat4::trs(at, q, {L, H, L}), 1);
  }

  for (const DecoyBox& d : decoyBoxes) {
    // The same tilted spin and bobbing as a real item box, without its glow.
    const Quat q = turnY(0.1f) * turnX(1.7f * T) * turnZ(0.1f);
    const Vec3 at{d.x, d.y + 0.16f * std::sin(2.2f * T + d.s), d.z};
    const Mat4 m = Mat4::trs(at, q, {1, 1, 1});
    drawNamedModel(g, "MysteryCase", m, 0.85f);
    drawNamedModel(g, "MysteryMark", m, 0.85f);
  }

  for (const PoleStand& s : poleStands) {
    if (s.emptyTimer > 0) continue;  // taken: nothing until it refills
    const float h = headingAt(s.s);
    const Vec3 P{s.x, s.y, s.z};
    drawNamedModel(g, "PoleStand", Mat4::trs(P, turnY(h), {1, 1, 1}), 1);
    const Quat q = turnY(h) * turnZ(0.03f * std::sin(s.s + 1.3f * T));
    drawNamedModel(g, "PoleBase", Mat4::trs(P + q.rotate({0, 0.05f, 0}), q, {1, 1, 1}), 1);
    drawNamedModel(g, "PoleMid", Mat4::trs(P + q.rotate({0, 0.95f, 0}), q, {1, 1, 1}), 1);
    drawNamedModel(g, "PoleTip", Mat4::trs(P + q.rotate({0, 1.8f, 0}), q, {1, 1, 1}), 1);
  }

  for (Rider* r : active) {
    if (!r->hasPole || r->crashed || r->out || !rigIsVisible(r->rig)) continue;
    Mat4 m[3];
    poleMatrices(*this, *r, m);
    drawNamedModel(g, "PoleBase", m[0], 1);
    drawNamedModel(g, "PoleMid", m[1], 1);
    drawNamedModel(g, "PoleTip", m[2], 1);
  }
}
