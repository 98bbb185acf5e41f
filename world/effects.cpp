// Particles and crash debris: the spawners every effect goes through, the burst of a crash, and the
// conversion of live particles into the renderer's particle instances. Motion and removal of both lists
// belong to the race update.
#include <algorithm>
#include <cmath>

#include "core/rng.h"
#include "sim/race.h"

namespace {

constexpr size_t kParticleCap = 3200;
constexpr size_t kParticleTrim = 200;
constexpr size_t kDebrisCap = 64;
constexpr float kTwoPi = 6.28318530717959f;

// The capped spawns make room by dropping the oldest particles in one move.
void makeRoom(std::vector<Particle>& ps) {
  if (ps.size() >= kParticleCap) ps.erase(ps.begin(), ps.begin() + kParticleTrim);
}

}  // namespace

namespace {

// A particle with the fields every spawn sets; `turn` (0..1) is the draw that sets its rotation.
Particle newParticle(int32_t kind, const Vec3& pos, const Vec3& vel, float life, float size, float growth,
                     float gravity, float drag, float alpha, const Vec3& colour, bool additive, float turn) {
  Particle p;
  p.pos = pos;
  p.vel = vel;
  p.life = p.totalLife = life;
  p.size = size;
  p.growth = growth;
  p.gravity = gravity;
  p.drag = drag;
  p.alpha = alpha;
  p.colour = colour;
  p.additive = additive;
  p.rotation = kTwoPi * turn;
  p.kind = kind;
  p.floor = 0.05f;
  p.burst = 0;
  return p;
}

}  // namespace

void Race::spawnParticle(const Vec3& pos, const Vec3& vel, float life, float size, const Vec3& colour, float gravity,
                         float growth, float drag, bool additive, float alpha) {
  makeRoom(particles);
  const float r = rand01();
  particles.push_back(newParticle(0, pos, vel, life, size, growth, gravity, drag, alpha, colour, additive, r));
}

void Race::spawnParticleAt(int32_t kind, const Vec3& pos, const Vec3& vel, float life, float size, float growth,
                           const Vec3& colour, float lift, float drag, float alpha) {
  const float r = rand01();
  particles.push_back(newParticle(kind, pos, vel, life, size, growth, -lift, drag, alpha, colour, false, r));
}

void Race::spawnSpark(const Vec3& pos, const Vec3& vel, float life, float size, float burstChance) {
  if (particles.size() >= kParticleCap) return;
  const float r1 = rand01();
  const float r2 = rand01();
  const float r3 = rand01();
  Particle p;
  p.pos = pos;
  p.vel = vel;
  p.life = p.totalLife = life;
  p.size = size;
  p.growth = 0;
  p.gravity = 9.8f;
  p.drag = 0.35f;
  p.alpha = 0.55f + 0.45f * r1;
  p.colour = {0, 0, 0};  // the shader colours a spark by how far it has cooled
  p.additive = true;
  p.rotation = r2;
  p.kind = 6;
  p.floor = 0.03f;
  p.burst = r3 < burstChance ? 1 : 0;
  particles.push_back(p);
}

void Race::crashBurst(const Vec3& p, float v, const Vec3& colour, const Vec3& f) {
  const float h = std::atan2(f.x, f.z);
  const Vec3 across{-f.z, 0, f.x};

  // Forward fan of sparks thrown along the slide.
  const int fan = 1.6f * v < 24 ? 24 : static_cast<int>(std::floor(std::min(1.6f * v, 80.0f)));
  for (int i = 0; i < fan; ++i) {
    const float r1 = rand01(), r2 = rand01(), r3 = rand01(), r4 = rand01(), r5 = rand01();
    const float r6 = rand01(), r7 = rand01(), r8 = rand01(), r9 = rand01();
    const float s = (0.4f + 0.65f * r6) * v + 5 * r5 + 2;
    const float size = 0.011f + 0.011f * r7;
    const float life = 0.35f + 0.65f * r8;
    const float e = r4 * (0.114f + 0.266f * r3);
    const float a = h + (r2 - 0.5f) * (0.24f + 0.96f * r1);
    const Vec3 vel = Vec3{std::sin(a) * std::cos(e), std::sin(e), std::cos(a) * std::cos(e)} * s;
    const float w = 0.9f * r9 - 0.45f;
    Vec3 pos = p + across * w;
    pos.y = 0.06f;
    spawnSpark(pos, vel, life, size, 0.2f);
  }

  // Short scatter all round the impact.
  for (int i = 0; i < 18; ++i) {
    const float r1 = rand01(), r2 = rand01(), r3 = rand01(), r4 = rand01(), r5 = rand01();
    const float a = kTwoPi * r1;
    const float e = 0.15f + 1.05f * r2;
    const float s = 3 + 7 * r3;
    const float size = 0.009f + 0.007f * r4;
    const Vec3 vel = Vec3{std::cos(a) * std::cos(e), std::sin(e), std::sin(a) * std::cos(e)} * s + f * (0.3f * v);
    const float life = 0.12f + 0.23f * r5;
    spawnSpark({p.x, 0.06f, p.z}, vel, life, size, 0.35f);
  }

  // Debris: the draws are made for every chunk so that later draws do not depend on the debris count.
  // Spent chunks stay in the list until the reset; they neither count toward the cap nor keep their slot.
  const Vec3 chunkColours[3] = {{0.05f, 0.05f, 0.055f}, colour, {0.55f, 0.56f, 0.58f}};
  size_t live = 0;
  for (const DebrisChunk& d : debris) live += d.life > 0 ? 1 : 0;
  for (int i = 0; i < 10; ++i) {
    const float r1 = rand01(), r2 = rand01(), r3 = rand01(), r4 = rand01();
    const float r5 = rand01(), r6 = rand01(), r7 = rand01(), r8 = rand01();
    if (live >= kDebrisCap) continue;
    const float g = (0.5f + 0.35f * r1) * v;
    DebrisChunk c;
    c.pos = p + Vec3{0, 0.5f, 0};
    c.vel = {8 * r4 - 4 + g * f.x, 1.5f + 3.5f * r3 + g * f.y, 8 * r2 - 4 + g * f.z};
    c.angVel = {28 * r5 - 14, 28 * r6 - 14, 28 * r7 - 14};
    c.orientation = Quat{};
    c.life = 0.6f + 0.6f * r8;
    c.colour = chunkColours[i % 3];
    ++live;
    auto spent = std::find_if(debris.begin(), debris.end(), [](const DebrisChunk& d) { return !(d.life > 0); });
    if (spent != debris.end())
      *spent = c;
    else
      debris.push_back(c);
  }

  // Smoke puffs.
  for (int i = 0; i < 7; ++i) {
    makeRoom(particles);
    const float r1 = rand01(), r2 = rand01(), r3 = rand01(), r4 = rand01();
    const float r5 = rand01(), r6 = rand01(), r7 = rand01(), r8 = rand01();
    Particle q;
    q.size = 1.2f + 0.8f * r1;
    q.life = q.totalLife = 1 + 0.6f * r2;
    q.vel = Vec3{3 * r5 - 1.5f, 0.3f + 0.7f * r4, 3 * r3 - 1.5f} + f * (0.2f * v);
    q.pos = {p.x + r7 - 0.5f, 0.21f, p.z + r6 - 0.5f};
    q.growth = 4;
    q.gravity = 0;
    q.drag = 2;
    q.alpha = 0.22f;
    q.colour = {0.36f, 0.35f, 0.33f};
    q.additive = false;
    q.rotation = kTwoPi * r8;
    q.kind = 0;
    q.floor = 0.05f;
    q.burst = 0;
    particles.push_back(q);
  }
}

void Race::particleInstances(std::vector<Part>& out, size_t limit) const {
  size_t written = 0;
  for (const Particle& p : particles) {
    if (written >= limit) break;
    ++written;
    const float g = p.totalLife > 0 ? std::max(p.life / p.totalLife, 0.0f) : 0.0f;
    const float a = 1 - g;
    const float s = p.size + a * p.growth;
    const float add = p.additive ? 1.0f : 0.0f;
    Part q;
    if (p.kind == 6) {
      // A spark's streak is the path it covers in 1/45 s; it cools by its own age.
      q = Part{{p.pos.x, p.pos.y, p.pos.z, p.size},
               {p.vel.x / 45, p.vel.y / 45, p.vel.z / 45, p.alpha},
               {1, p.rotation, 1, 6 + std::min(a, 0.99f)}};
    } else if (p.kind == 0) {
      const float o = p.alpha * std::min(1.6f * g, 1.0f);
      q = Part{{p.pos.x, p.pos.y, p.pos.z, 0.2f * s},
               {p.colour.x, p.colour.y, p.colour.z, o},
               {add, p.rotation, 1, 0}};
    } else {
      const float o = (p.kind == 2 || p.kind == 4)
                          ? p.alpha * std::min(5 * a, 1.0f) * std::min(1.4f * g, 1.0f)
                          : p.alpha * std::min(8 * a + 0.7f, 1.0f) * std::min(3 * g, 1.0f);
      q = Part{{p.pos.x, p.pos.y, p.pos.z, s},
               {p.colour.x, p.colour.y, p.colour.z, o},
               {add, p.rotation, 1, static_cast<float>(p.kind) + std::min(a, 0.99f)}};
    }
    out.push_back(q);
  }
}
