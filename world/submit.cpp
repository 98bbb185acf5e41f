// The race scene: every frame the renderer's per-frame lists (draws, lamps, bones, particles) are emptied
// and refilled from the race. The persistent scenery registered by the world build is not touched.
#include <cmath>
#include <cstdint>

#include "core/rng.h"
#include "sim/race.h"
#include "sim/rig_nodes.h"
#include "world/effects.h"
#include "world/mesh.h"
#include "world/scene_seams.h"
#include "world/world.h"

namespace {

// Rebuilds one frame of the race from current state: draw items, lamps and particles are appended
// to lists that submit clears first. The front end returns early with just the bay and the
// player's rig, while a race goes on through riders, pick-ups, rings, debris and oil, then items,
// ruts, the ghost and particles. Motion such as bobbing, flicker and snowfall is computed from the
// clock or from stored timers, so little is kept between frames. The camera position must be set
// beforehand, because distance limits and the snow field depend on it.
constexpr float kPi = 3.14159265358979f;

Quat turnY(float a) { return Quat::axisAngle({0, 1, 0}, a); }
Quat turnX(float a) { return Quat::axisAngle({1, 0, 0}, a); }
Quat turnZ(float a) { return Quat::axisAngle({0, 0, 1}, a); }

float headingAt(float e) { return trackSample(groundDistance(e)).heading; }

// The first group packs centre and half size, the second colour and opacity. Colour channels may
// exceed 1, as the brake light's red of 3 does.
Part glow(const Vec3& p, float halfSize, const Vec3& colour, float opacity, float aspect = 1) {
  return Part{{p.x, p.y, p.z, halfSize}, {colour.x, colour.y, colour.z, opacity}, {1, 0, aspect, 0}};
}

const Lamp kBayLamps[4] = {
    {{1.5f, 3.3f, -1}, 7, {32, 31, 30}, true},
    {{-2, 1.83f, -1.3f}, 5, {6, 19, 31}, true},
    {{-0.8f, 2.1f, 2.67f}, 5, {19, 24, 6}, true},
    {{-3, 3, 0}, 5, {8, 13, 21}, true},
};

// The flame lamp of one exhaust pipe; only the player's bike lights its surroundings this way.
void addFlameLight(Race& race, const Rider& r, const Mat4& M, const ExhaustPipe& pipe, float J) {
  if (&r != race.player) return;
  const bool nitro = r.nitroOn || r.boostTimer > 0;
  if (!nitro && !(r.backfireFlash > 0)) return;
  // The flame sits 0.3 along the pipe's own z axis, so the pipe's rotation is applied before the
  // offset is added and the model matrix takes the point to the world.
  const Vec3 at = M.transformPoint(pipe.offset + pipeRotation(pipe).rotate({0, 0, 0.3f}));
  const Vec3 colour = nitro ? Vec3{1.0f * J, 1.1f * J, 2.4f * J} : Vec3{3.2f * J, 1.1f * J, 0.24f * J};
  race.gfx->frameLamps.push_back(Lamp{at, 3, colour, true});
}

// Snowfall hash: a 32-bit value to [0, 1).
float hash01(uint32_t v) {
  uint32_t h = (v ^ (v >> 13)) * 0x4BF19F61u;
  // Keeping 24 bits lets a float hold the integer exactly, so the largest result is 16777215 /
  // 16777216 and never rounds up to 1.
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFFFFu) * (1.0f / 16777216.0f);
}

// Floor rather than truncation keeps negative input in range: -0.25 gives 0.75. The snow field
// needs this on both sides of the origin.
float frac(float v) { return v - std::floor(v); }

// Falling snow around the camera. Each flake is a pure function of its index, the clock and the camera,
// so the field follows the camera without any storage.
void snowfall(const Race& race, Gfx& g) {
  const bool heavy = race.spec.snow;
  const int count = heavy ? 2600 : 1100;
  const float B = heavy ? 40.0f : 56.0f;
  const float S = heavy ? 3.6f : 1.1f;
  const float dX = heavy ? 7.5f : 0.6f, dZ = heavy ? 3.0f : 0.3f;
  const float aspect = heavy ? -1.8f : 1.0f;  // negative: drawn as streaks
  const float T = race.realClock;
  const Vec3 cam = g.camPos;
  for (int n = 0; n < count; ++n) {
    const uint32_t u = 0x4FA9D65Eu + static_cast<uint32_t>(n) * 0x165667B1u;
    const float phi = 2 * kPi * hash01(u + 0x4FA9D65Eu);
    const float k = 0.75f + 0.5f * hash01(u + 0x777EC18Du);
    // Distance fallen so far. The factor k, from 0.75 to 1.25, gives each flake its own speed, and
    // the sideways drift below scales with it too.
    const float N = k * S * T;
    // The camera term cancels out, so a flake stays put in the world until it wraps at the edge of
    // the box. With B 40, hash 0.5 and no drift, a camera at 0 gives x 0, and a camera at 4 gives
    // 4 + 40 * (0.4 - 0.5), again 0.
    const float x = cam.x + B * (frac(hash01(u - 0x27D4EB2Fu) - (cam.x - N * dX / S) / B) - 0.5f) +
                    0.35f * std::sin(1.3f * T + phi);
    const float z = cam.z + B * (frac(hash01(u) - (cam.z - N * dZ / S) / B) - 0.5f) + 0.35f * std::cos(1.1f * T + phi);
    // Height wraps every 24 units, from 15.6 above the camera to 8.4 below. Unlike x and z, it
    // moves up and down with the camera.
    const float y = cam.y - 8.4f + 24 * frac(hash01(u + 0x27D4EB2Fu) - N / 24);
    const Vec3 d = Vec3{x, y, z} - cam;
    const float d2 = d.lengthSq();
    // Flakes within 2 units of the camera are dropped. Beyond that, opacity rises from 0 to its
    // full 0.85 at a squared distance of 34, so none pops into view up close.
    if (d2 < 4) continue;
    const float half = 0.022f + 0.022f * hash01(u - 0x60AC5344u);
    const float opacity = 0.85f * clampf((d2 - 4) / 30, 0, 1);
    g.particles.push_back(Part{{x, y, z, half}, {1.75f, 1.8f, 1.95f, opacity}, {0, 0, aspect, 0}});
  }
}

}  // namespace

void Race::submit() {
  if (!gfx) return;
  Gfx& g = *gfx;
  const float T = realClock;
  const Vec3 cam = g.camPos;

  g.frameList.clear();
  g.bones.clear();
  g.particles.clear();
  g.garageBay = phase == PhaseFrontEnd;
  g.frameLamps.clear();

  for (Rider* r : active) {
    if (!r->crashed || !(r->sparkGlow > 0.02f)) continue;
    const float c = rand01();
    // One random value drives all three channels in the same proportion, so the sparks flicker
    // between 55 and 100 percent brightness without changing hue.
    const Vec3 colour = Vec3{2.64f + 2.16f * c, 1.287f + 1.053f * c, 0.495f + 0.405f * c} * r->sparkGlow;
    g.frameLamps.push_back(Lamp{r->sparkPos + Vec3{0, 0.25f, 0}, 6, colour, true});
  }

  g.detailFactor = 0.65f + 0.35f * static_cast<float>(settings.detail);
  g.exposureFactor = 0.82f + 0.18f * static_cast<float>(settings.grade);

  if (phase == PhaseFrontEnd) {
    for (const char* name : {"BayStructure", "BayMetal", "BayLED", "BayProps"})
      drawNamedModel(g, name, Mat4::identity(), 0.59f);
    // Assigning replaces the whole list, so any spark lamps gathered above are dropped in the
    // front end.
    g.frameLamps.assign(std::begin(kBayLamps), std::end(kBayLamps));
    if (player) rigSubmitTo(player->rig, g);
    return;
  }

  // Written before the loop below submits the rig, so the readout is in place for this frame. A
  // crashed player reads 0, and a replay leaves the dashboard alone.
  if (!replayViewing && player && player->rig.bikeLetter == 'S')
    rigDashReadout(player->rig, player->crashed ? 0.0f : player->speed, settings.mph, playerGear);

  for (Rider* r : active) {
    rigSubmitTo(r->rig, g);
    // A rig that is not visible also loses the extras below: flame lamps, shove toy, stars and
    // brake glow.
    if (!rigIsVisible(r->rig)) continue;
    const Mat4 M = rigModelWorld(r->rig);

    if (!r->crashed && settings.flames) {
      // Here m is the mean brightness and k the flicker depth; m left at 0 means no flame. Two
      // waves of different frequency add up to at most 2k, so nitro ranges over about 0.71 to 1.25
      // and a backfire over about 0.20 to 0.36.
      float k = 0, m = 0;
      if (r->nitroOn || r->boostTimer > 0)
        k = 0.1368f, m = 0.9804f;
      else if (r->backfireFlash > 0)
        k = 0.0396f, m = 0.2838f;
      if (m > 0) {
        const float J = (std::sin(59 * T + r->dist) + std::cos(97 * T)) * k + m;
        const ExhaustPipe* pipes = nullptr;
        const int n = exhaustPipeTable(r->rig.bikeLetter, pipes);
        for (int i = 0; i < n; ++i) addFlameLight(*this, *r, M, pipes[i], J);
      }
    }

    // The shove toy: a spring arm with a squeaky duck on its end.
    const float h = r->shoveArm;
    if (!r->crashed && settings.quack && h > 0.045f) {
      const float side = r->shoveArmSide < 0 ? -1.0f : 1.0f;
      float reach = 1.24f;
      // The player's arm stretches to its actual target: a victim 2.5 to the side gives a reach of
      // 1.8. Other riders use the fixed 1.24.
      if (r == player && shoveVictim) reach = clampf(std::fabs(shoveVictim->lateral - r->lateral) - 0.7f, 0.48f, 3.23f);
      const Quat rot = side >= 0 ? Quat{} : turnY(kPi);
      const Vec3 slinkyAt{(0.32f * h + 0.34f) * side, 1.09f, -0.215f};
      drawNamedModel(g, "Slinky", M * Mat4::trs(slinkyAt, rot, {h * reach, h, h}), 1);
      // The duck sits where the spring ends, its start plus h * reach. Fully out at reach 1.24,
      // the spring starts at 0.66 and the duck is at 1.90.
      const Vec3 quackAt{(0.32f * h + h * reach + 0.34f) * side, 1.09f, -0.215f};
      drawNamedModel(g, "Quacker", M * Mat4::trs(quackAt, rot * turnZ(0.23f * std::sin(22 * T)), {h, 1.19f * h, h}),
                     1);
    }

    // Stars circle a crashed rider's head and shrink away before the respawn.
    if (r->crashed) {
      const float t = r->tumbleTime;
      // Full size until 0.93 s into the tumble, then shrinking over 0.2 s to a floor of 0.01, so
      // the scale never reaches 0.
      const float s = clampf(5 * (1.13f - t), 0.01f, 1);
      const Vec3 head = rigDetachedPosition(r->rig);
      for (int i = 0; i < 5; ++i) {
        const float F = 2 * kPi * static_cast<float>(i) / 5 + 7 * t;
        const Quat q = turnY(r->crashYaw) * turnZ(F);
        const Vec3 at = head + Vec3{0.64f * std::sin(F), 0.95f + 0.12f * std::sin(2 * F), 0.64f * std::cos(F)};
        drawNamedModel(g, "BonkStar", Mat4::trs(at, q, {s, s, s}), 0.77f);
      }
    }

    Vec3 brake;
    if (rigBrakeLightPosition(r->rig, brake))
      g.particles.push_back(glow(brake, 0.07f * (r->brakeLevel + 1), {3, 0.15f, 0.2f}, 0.2f + 0.6f * r->brakeLevel, 1.6f));
  }

  for (const NitroOrb& o : track.nitroOrbs) {
    if (o.respawnTimer > 0) continue;
    const Vec3 at{o.x, o.y, o.z};
    const float tilt = trackSample(o.s).heading + 0.45f * std::sin(2.8f * T);
    const Mat4 m = Mat4::trs(at, turnX(tilt), {1, 1, 1});
    drawNamedModel(g, "NitroCase", m, 0.91f);
    drawNamedModel(g, "NitroMark", m, 0.91f);
    if ((at - cam).length() < 150) g.particles.push_back(glow(at, 1.4f, {0.2f, 0.9f, 1.2f}, 0.35f));
  }

  for (const Ring& ring : track.rings) {
    const Vec3 c{ring.x, ring.y, ring.z};
    // The distance limit applies to the lamps alone; the loop after this one draws the rings at
    // any distance.
    if (!((c - cam).length() < 140)) continue;
    // The ring's x offsets the phase, so rings do not pulse together. Brightness swings between 70
    // and 100 percent at a constant hue.
    const float w = std::sin(2.1f * T + ring.x);
    g.frameLamps.push_back(
        Lamp{c, 16, {0.2975f + 0.0525f * w, 0.6375f + 0.1125f * w, 1.36f + 0.24f * w}, true});
  }
  for (const Ring& ring : track.rings) {
    DrawItem d;
    d.mesh = torusMeshId;
    d.material = iceRingMaterial;
    d.world = Mat4::trs({ring.x, ring.y, ring.z}, turnY(ring.heading), {ring.radius, ring.radius, 3 * ring.radius});
    d.castsShadow = true;
    d.centre = {ring.x, ring.y, ring.z};
    d.radius = ring.radius + 1;
    g.frameList.push_back(d);
  }

  for (const DebrisChunk& c : debris) {
    if (!(c.life > 0)) continue;
    DrawItem d;
    d.mesh = boxMeshId;
    Material& m = d.material;
    m.base[0] = c.colour.x, m.base[1] = c.colour.y, m.base[2] = c.colour.z, m.base[3] = 1;
    m.metal = 0.5f;
    m.rough = 0.35f;
    m.texture = -1;
    m.flags = 0;
    m.transparent = false;
    m.twoSided = true;
    d.world = Mat4::trs(c.pos, c.orientation, {0.16f, 0.06f, 0.24f});
    d.castsShadow = true;
    d.centre = c.pos;
    d.radius = 0.3f;
    g.frameList.push_back(d);
  }

  for (const ItemBox& b : track.itemBoxes) {
    if (b.respawnTimer > 0) continue;
    // The position along the track shifts the phase, so neighbouring boxes do not bob in unison.
    const Vec3 at{b.x, b.y + 0.16f * std::sin(2.2f * T + b.s), b.z};
    const Quat q = turnY(0.1f) * turnX(b.spin) * turnZ(0.1f);
    const Mat4 m = Mat4::trs(at, q, {1, 1, 1});
    drawNamedModel(g, "MysteryCase", m, 0.85f);
    drawNamedModel(g, "MysteryMark", m, 0.85f);
    if ((at - cam).length() < 150) g.particles.push_back(glow(at, 1.5f, {1.1f, 0.25f, 1.0f}, 0.3f));
  }

  for (const OilSlick& o : oilSlicks) {
    const float lat = loopPathLateral(o.s, o.lateral, 1);
    const TrackLatPoint p = trackPointExt(o.s, lat);
    // The kicker height lifts a slick onto a ramp's face, and the extra 0.045 keeps the quad clear
    // of the surface under it.
    const Vec3 at{p.x, kickerHeight(o.s) + 0.045f, p.z};
    // Lying flat; grows in over 0.25 s and shrinks away over its last 2 s.
    const Quat q = turnY(headingAt(o.s) + o.lateral) * turnX(-kPi / 2);
    // With radius 1, age 0.1 and life 1, the factors 0.4 and 0.5 give 0.2, so the quad measures
    // 0.68 by 0.84.
    const float f = std::min(4 * o.age, 1.0f) * std::min(0.5f * o.life, 1.0f) * o.radius;
    DrawItem d;
    d.mesh = quadMeshId;
    d.material = oilMaterial;
    d.world = Mat4::trs(at, q, {3.4f * f, 4.2f * f, 1});
    d.castsShadow = false;
    d.centre = at;
    d.radius = 3;
    g.frameList.push_back(d);
  }

  submitItems();
  buildRutMesh();

  if (timeAttack && ghost.active) rigSubmitTo(ghost.rig, g);

  // A replay shows its own particle list in place of the live ones. Both are appended, so the
  // glows pushed above survive.
  if (replayViewing)
    g.particles.insert(g.particles.end(), replayParticles.begin(), replayParticles.end());
  else
    particleInstances(g.particles, 100000);

  // The theme decides whether flakes fall; the snow setting merely picks the heavy variant inside
  // snowfall.
  if (track.theme == 2 && phase != PhaseFrontEnd) snowfall(*this, g);
}
