// Small helpers shared by the riding, rival, trick, crash, shove, camera and mode code.
#pragma once

#include <algorithm>
#include <cmath>

#include "core/maths.h"
#include "sim/race.h"

namespace riding {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr size_t kMaxParticles = 3200;

// A value easing toward target at rate k over dt.
inline float ease(float value, float target, float k, float dt) {
  return value + (target - value) * std::min(k * dt, 1.0f);
}

inline float signOrZero(float v) { return v > 0 ? 1.0f : (v < 0 ? -1.0f : 0.0f); }

// Distance difference wrapped into [0, L).
inline float wrapForward(float d, float L) {
  if (L <= 0) return d;
  float w = std::fmod(d, L);
  if (w < 0) w += L;
  if (w >= L) w = 0;
  return w;
}

inline void sfx(Race& race, int id, float volume, float pitch = 1.0f, float rnd = 0.0f) {
  if (race.audio) race.audio->playSfx(id, volume, pitch, rnd);
}

// One sprite particle's values.
struct ParticleDesc {
  Vec3 pos, vel;
  float life = 1, size = 1;
  Vec3 colour{1, 1, 1};
  float gravity = 0, growth = 0, drag = 0, alpha = 1;
  bool additive = false;
  int32_t kind = 0;
  float rotation = 0;
};

// Appends a particle directly (the ring flakes, the landing dust), first dropping the oldest 200 when the list is
// full. Sprites that only need the common fields go through Race::spawnParticle instead.
inline void spawnMakingRoom(Race& race, const ParticleDesc& d) {
  if (race.particles.size() >= kMaxParticles)
    race.particles.erase(race.particles.begin(), race.particles.begin() + 200);
  Particle p;
  p.pos = d.pos;
  p.vel = d.vel;
  p.life = p.totalLife = d.life;
  p.size = d.size;
  p.growth = d.growth;
  p.gravity = d.gravity;
  p.drag = d.drag;
  p.alpha = d.alpha;
  p.colour = d.colour;
  p.additive = d.additive;
  p.kind = d.kind;
  p.rotation = d.rotation;
  race.particles.push_back(p);
}

// World position of a track point (extended distance, lateral) at a height.
inline Vec3 trackWorld(float e, float lateral, float height) {
  const TrackLatPoint& p = trackPointExt(e, lateral);
  return {p.x, height, p.z};
}

// Centre-line heading at an extended distance.
inline float headingAt(float e) { return trackSample(groundDistance(e)).heading; }

}  // namespace riding
