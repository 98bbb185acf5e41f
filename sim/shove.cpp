// The player's shove and takedowns, the online takedown credit, and riders pushing each other apart.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/rng.h"
#include "sim/race.h"
#include "sim/riding_util.h"

using namespace riding;

namespace {

// A shove runs in two stages that share the shove fields of Race: startShove picks a victim and
// opens the swing, and shoveImpact later checks the range again before anything happens to that
// victim. In an online race the impact only calls the hook, and onlineTakedown pays the credit by
// name. Otherwise the impact crashes the victim and pays the reward itself. resolveContacts is
// independent of this and separates overlapping riders sideways.
bool hittable(const Rider* r) { return r && !r->crashed && r->protection <= 0 && !r->out && r->active; }

}  // namespace

Rider* Race::shoveTarget(float side) {
  if (!player) return nullptr;
  Rider* best = nullptr;
  float bestScore = 0;
  for (Rider* r : active) {
    if (r == player || !hittable(r)) continue;
    const float da = r->dist - player->dist;
    const float dl = r->lateral - player->lateral;
    if (std::fabs(da) >= 3.4f || std::fabs(dl) <= 0.4f || std::fabs(dl) >= 3.7f) continue;
    if (side != 0 && signOrZero(dl) != side) continue;
    const float score = std::fabs(da) + 0.5f * std::fabs(dl);
    if (!best || score < bestScore) {
      best = r;
      bestScore = score;
    }
  }
  return best;
}

void Race::startShove(float side) {
  if (phase != PhaseRacing || paused || !player) return;
  if (player->crashed || player->airborne || player->out || shoveWait > 0) return;
  side = signOrZero(side);
  Rider* v = shoveTarget(side);
  if (side == 0) side = v ? signOrZero(v->lateral - player->lateral) : 1.0f;
  shoveSide = side;
  shoveWait = 0.65f;
  shoving = true;
  shoveTime = 0;
  // May be null: the swing still plays and uses up the wait, and shoveImpact then stops at
  // hittable.
  shoveVictim = v;
  shoveResolved = false;
  sfx(*this, SfxShoveSwing, 1, 1, 0.1f);
}

void Race::shoveImpact() {
  shoveResolved = true;
  Rider* v = shoveVictim;
  if (!player || !hittable(v)) return;
  const float da = v->dist - player->dist;
  const float dl = v->lateral - player->lateral;
  // These limits are wider than those in shoveTarget, so a victim who drifts a little during the
  // swing is still hit, while one who has changed sides is missed.
  if (std::fabs(da) > 4.2f || std::fabs(dl) > 4.3f || signOrZero(dl) != shoveSide) return;

  sfx(*this, SfxShoveHit, 1, 1, 0.08f);
  shakePad(0.35f, 0.15f);

  if (onlineRace) {
    if (shoveHook) shoveHook(v, static_cast<int>(shoveSide));
    return;
  }
  // Read before the crash, so the bonus depends on the grudge as it stood at the hit.
  const bool hadGrudge = v->grudge;
  if (!crash(v, shoveSide)) return;

  player->takedowns += 1;
  nitro = std::min(nitro + 0.4f, 1.0f);
  banner(settings.quack ? "QUACK!" : "Takedown", v->name + "  /  +40% nitro", 0);
  if (settings.quack) {
    sfx(*this, SfxQuack, 1, 1, 0.08f);
    sfx(*this, SfxTakedown, 0.5f, 1, 0.04f);
  } else {
    sfx(*this, SfxTakedown, 1, 1, 0.04f);
  }
  feed("Clean shove ", v->name, "");
  if (settings.slowmo) {
    slowMoTimer = 0.29f;
    takedownFlash = 0.46f;
  }
  shakePad(0.49f, 0.53f);
  if (hadGrudge) addPoints(player, 500, "Grudge match won");

  static const char* const lines[4] = {"%s is down! What a hit!", "%s has left the saddle!",
                                       "%s never saw that coming!", "Takedown! Send %s back to the pits!"};
  const uint32_t pick = gameRng()() & 3u;
  char text[160];
  std::snprintf(text, sizeof text, lines[pick], v->name.c_str());
  announce(text, 0.9f);
  wantRevenge(v);
}

void Race::onlineTakedown(const std::string& victim) {
  if (!player) return;
  player->takedowns += 1;
  nitro = std::min(nitro + 0.4f, 1.0f);
  banner(settings.quack ? "QUACK!" : "Takedown", victim + "  /  +40% nitro", 0);
  if (audio) {
    if (settings.quack) {
      audio->tone(618, 338, 0.18f, 0.36f, 2);
      audio->tone(790, 444, 0.21f, 0.21f, 1);
    } else {
      audio->tone(120, 71, 0.21f, 0.36f, 0);
    }
  }
  feed("Clean shove ", victim, "");
  shakePad(0.3f, 0.5f);
}

void Race::resolveContacts(float) {
  const size_t n = active.size();
  for (size_t i = 0; i < n; ++i) {
    Rider* a = active[i];
    if (a->crashed || a->out) continue;
    for (size_t j = i + 1; j < n; ++j) {
      Rider* b = active[j];
      if (b->crashed || b->out) continue;
      const float along = b->dist - a->dist;
      if (std::fabs(along) >= 2.3f) continue;
      const float d = std::fabs(b->lateral - a->lateral);
      if (d >= 1.05f) continue;
      // Each rider takes half the overlap: a gap of 0.65 gives a push of 0.2 each and ends at
      // 1.05. Later pairs see the moved positions, so one pass may leave some overlap in a pack.
      const float push = 0.5f * (1.05f - d);
      if (b->lateral >= a->lateral) {
        b->lateral += push;
        a->lateral -= push;
      } else {
        b->lateral -= push;
        a->lateral += push;
      }
      a->lateral = clampf(a->lateral, -36, 36);
      b->lateral = clampf(b->lateral, -36, 36);
      // Uses the gap from before the push. Only the rear rider slows: behind a front rider at 40,
      // a speed of 45 drops to 38.8.
      if (d < 0.75f) {
        Rider* rear = along > 0 ? a : b;
        Rider* front = along > 0 ? b : a;
        rear->speed = std::min(rear->speed, 0.97f * front->speed);
      }
      if (a == player || b == player) cameraKick = std::max(cameraKick, 0.25f);
    }
  }
}
