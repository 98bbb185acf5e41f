// Item boxes and held items: pick-ups, rival use, the use of each item and the per-frame behaviour
// of the objects items leave on the track (oil slicks, golden ducks, duck blocks, decoy boxes).
#include "sim/items.h"

#include <algorithm>
#include <cmath>

#include "core/rng.h"
#include "sim/modes.h"
#include "sim/race.h"
#include "sim/riding_util.h"

using riding::kPi;

// Kinds 3 and 4 have one entry each, so each comes up in 1 of 12 picks; the other five have two
// entries and come up in 2 of 12.
const int32_t itemChoiceTable[kItemChoiceCount] = {1, 1, 2, 2, 3, 4, 5, 5, 6, 6, 7, 7};

namespace {

// With no graphics object the race's own eye point stands in, so volumes and camera kicks can
// still be worked out.
Vec3 cameraPos(const Race& r) { return r.gfx ? r.gfx->camPos : r.camEye; }

// Distance falloff of every item sound.
float sfxVolume(const Race& r, const Vec3& at) { return clampf(1.3f - (at - cameraPos(r)).length() / 90, 0.1f, 1); }

void sound(Race& r, int id, float volume, float rnd) {
  if (r.audio) r.audio->playSfx(id, volume, 1, rnd);
}

float randomSide() {
  const float u = rand01();
  return u >= 0.5f ? 1.0f : -1.0f;
}

bool riding(const Rider* r) { return !r->crashed && !r->out; }

// Whether a rival holding `kind` sees a reason to fire it.
bool worthUsing(const Race& race, const Rider* self, int32_t kind) {
  // One suitable rider is enough. d is positive when the other rider is ahead, so dropped items
  // look for negative values: an oil slick is worth dropping with someone 10 behind and 1 to the
  // side. Distances are not wrapped, so a rider a whole lap away does not count as close.
  for (const Rider* o : race.active) {
    if (o == self || !riding(o)) continue;
    const float d = o->dist - self->dist;
    const float l = std::fabs(o->lateral - self->lateral);
    switch (kind) {
      case ItemOilSlick: if (d > -35 && d < -4 && l < 3) return true; break;
      case ItemShockwave: if (std::fabs(d) < 6 && l < 5) return true; break;
      case ItemEmp: if (d > 15 && d < 160) return true; break;
      case ItemGoldenDuck: if (d > 5 && d < 150) return true; break;
      case ItemDuckBlock:
      case ItemDecoyBox: if (d > -30 && d < -3 && l < 3) return true; break;
      case ItemMegaSlick: if (d > -35 && d < -4 && l < 6) return true; break;
      default: break;
    }
  }
  return false;
}

std::string possessive(const Rider* r, const char* none) { return r ? r->name + "'s" : std::string(none); }

void pickUps(Race& race) {
  if (!race.spec.items) return;
  for (Rider* r : race.active) {
    // A rider already holding an item passes through and leaves the box for others, as does one in
    // the air or on a loop.
    if (r->out || r->crashed || r->item != ItemNone || r->airborne || r->ridingLoop) continue;
    for (ItemBox& b : track.itemBoxes) {
      if (b.respawnTimer > 0) continue;
      // dist keeps growing over the laps, so the difference is wrapped: on a 1000 long lap a rider
      // at 2101 is 1 past a box at 100. The negated tests also skip a NaN.
      if (!(std::fabs(trackDelta(r->dist - b.sExt)) < 2.4f) || !(std::fabs(r->lateral - b.lateral) < 1.9f)) continue;
      // Set before the next rider is looked at, so when two riders reach a box in the same frame
      // the one earlier in the active list gets it.
      b.respawnTimer = 9;
      const uint32_t pick = gameRng()();
      r->item = itemChoiceTable[pick % kItemChoiceCount];
      r->itemUseDelay = randRange(0.6f, 2.5f);
      if (r == race.player) {
        race.popup(std::string("Got ") + itemNames[r->item], 0);
        sound(race, SfxItemBox, 1, 0.02f);
      }
      // The rider now holds an item, so a second box in reach must stay untouched.
      break;
    }
  }
}

void rivalUse(Race& race, float dt) {
  for (Rider* r : race.active) {
    // The player's item fires from here only under autopilot.
    if (r == race.player && !race.autopilot) continue;
    if (r->item == ItemNone || r->crashed || r->out || r->airborne) continue;
    r->itemUseDelay -= dt;
    if (r->itemUseDelay > 0) continue;
    // Restarted whether or not the item is fired, so a rider with no reason to use it looks again
    // after 0.4 to 1.2 seconds and not on the next frame.
    r->itemUseDelay = randRange(0.4f, 1.2f);
    if (worthUsing(race, r, r->item)) race.useItem(r);
  }
}

// Riders that world objects on the road can touch.
bool onRoad(const Rider* r) { return !r->crashed && !r->out && !r->airborne && !r->ridingLoop; }

void updateSlicks(Race& race, float dt) {
  for (OilSlick& s : race.oilSlicks) {
    s.life -= dt;
    s.age += dt;
    for (Rider* r : race.active) {
      // The wobble timer doubles as a hit lock: while it runs, further slick contact is ignored,
      // so crossing one patch rolls the dice once and not every frame.
      if (!onRoad(r) || r->protection > 0 || r->wobbleTimer > 0) continue;
      // The dropper is spared for the first 2 seconds, as the patch appears right behind the bike.
      if (r == s.dropper && s.age < 2) continue;
      // The radius scales both half extents: 2.2 by 1.8 for a plain slick, about 3.19 by 2.61 for
      // a mega slick patch at 1.45.
      if (!(std::fabs(trackDelta(r->dist - s.s)) < 2.2f * s.radius) ||
          !(std::fabs(r->lateral - s.lateral) < 1.8f * s.radius))
        continue;
      r->wobbleTimer = 1.4f;
      // At 40 or below the rider always stays up. Above that the player stays up in about 65 % of
      // cases and the others in 50 %.
      bool keep = r->speed <= 40;
      if (!keep) {
        const float u = rand01();
        keep = u >= (r == race.player ? 0.35f : 0.5f);
      }
      if (keep) {
        r->speed *= 0.78f;
        if (r == race.player) {
          race.popup("Oil! Hold it steady", 0);
          race.shakePad(0.4f, 0.2f);
        }
        continue;
      }
      const float side = randomSide();
      // Credit, messages and grudges follow only when crash reports that the rider went down.
      if (!race.crash(r, side)) continue;
      Rider* by = s.dropper;
      // Sliding on one's own slick earns no takedown.
      if (by && by != r) by->takedowns += 1;
      if (r == race.player) {
        race.banner("Oil!", "You slid on " + (by ? by->name : std::string("someone")) + "'s slick", 1);
      } else {
        const std::string w = !by ? "the" : (by == race.player ? "your" : by->name + "'s");
        race.feed("", r->name, " slid on " + w + " oil");
      }
      if (by && by == race.player) {
        race.wantRevenge(r);
        race.announce(r->name + " hits the oil and goes down!", 0.6f);
      }
    }
  }
  // Expired slicks are removed after the loop, because erasing inside it would invalidate the
  // iteration.
  std::erase_if(race.oilSlicks, [](const OilSlick& s) { return s.life <= 0; });
}

void updateDucks(Race& race, float dt) {
  for (GoldenDuck& d : race.goldenDucks) {
    d.age += dt;
    // A duck never picks a new target. Without one it aims 40 above itself and climbs until its
    // age removes it.
    if (d.target && (d.target->crashed || d.target->out)) d.target = nullptr;
    const Vec3 aim = d.target ? race.riderRoot(d.target) + Vec3{0, 1.3f, 0} : d.pos + Vec3{0, 40, 0};
    const Vec3 u = normalize(aim - d.pos);
    Vec3 wanted;
    float rate;
    // For the first 0.35 seconds the duck keeps its launch speed and turns slowly, then it homes
    // harder and speeds up with age: at 1 second it wants 58 + 25 = 83.
    if (d.age >= 0.35f) {
      wanted = u * (58 + 25 * d.age);
      rate = 7;
    } else {
      wanted = u * d.vel.length();
      rate = 1.5f;
    }
    // The cap at 1 keeps a long frame from overshooting the wanted velocity. At rate 7 and 1/60
    // second the step closes about 12 % of the gap.
    d.vel += (wanted - d.vel) * std::min(rate * dt, 1.0f);
    d.pos += d.vel * dt;

    const float trail = rand01();
    if (trail < 0.8f) {
      // Each draw gets its own local so that the sequence is fixed; calls placed directly in the
      // argument list could run in any order.
      const float a = rand01(), b = rand01(), c = rand01();
      race.spawnParticle(d.pos, {2 * a - 1, 2 * b - 1, 2 * c - 1}, 0.5f, 0.35f, {3, 2.2f, 0.5f}, 0, -0.5f, 2, true, 1);
    }

    if (!d.target || !((aim - d.pos).length() < 1.5f)) continue;
    Rider* t = d.target;
    Rider* owner = d.owner;
    // Marks the duck as spent: the sweep below drops ages above 5. It happens before the crash
    // test, so a target that does not go down still uses up the duck.
    d.age = 99;
    // Pushes the target away from its owner's side of the road; without an owner it goes to the
    // positive side.
    const float side = owner && t->lateral - owner->lateral < 0 ? -1.0f : 1.0f;
    for (int i = 0; i < 60; ++i) {
      const float a = rand01(), b = rand01(), c = rand01(), r1 = rand01(), r2 = rand01();
      race.spawnParticle(d.pos, {18 * a - 9, 15 * b - 3, 18 * c - 9}, 0.5f + 0.6f * r1, 0.3f + 0.3f * r2,
                         {3.5f, 2.4f, 0.4f}, 6, 0, 1.5f, true, 1);
    }
    sound(race, SfxGduckHit, sfxVolume(race, d.pos), 0.04f);
    if (!race.crash(t, side)) continue;
    // The launch speeds replace the vertical velocities, where blocks and decoys add to them, so
    // the height does not depend on the motion before the hit.
    t->bikeVel.y = 17;
    t->bodyVel.y = 19;
    t->tumbleSpin *= 2.5f;
    t->headSquash = 0;
    const std::string ownerName = owner ? owner->name : std::string("Someone");
    if (owner) owner->takedowns += 1;
    if (t == race.player) {
      race.banner("Into orbit", ownerName + "'s Golden Duck", 1);
      race.flashColour = {1, 0.8f, 0.2f};
      race.flash = 0.4f;
    } else if (owner && owner == race.player) {
      race.banner("GOLDEN QUACK!", t->name + " has left the atmosphere", 0);
      race.announce(t->name + " is in low orbit!", 1);
      race.wantRevenge(t);
      if (race.settings.slowmo) race.slowMoTimer = race.takedownFlash = 0.8f;
      race.shakePad(0.5f, 0.5f);
    } else {
      race.feed(ownerName + " golden-ducked ", t->name, "");
    }
  }
  std::erase_if(race.goldenDucks, [](const GoldenDuck& d) { return d.age > 5; });
}

void updateBlocks(Race& race, float dt) {
  // Exponential decay gives the same wobble at any frame rate: after 0.4 seconds about 37 % of the
  // bounce is left.
  const float f = std::exp(-2.5f * dt);
  for (DuckBlock& b : race.duckBlocks) {
    b.life -= dt;
    b.age += dt;
    b.bounce *= f;
    for (Rider* r : race.active) {
      // The owner gets 1.5 seconds to ride clear of a new block.
      if (!onRoad(r) || (r == b.owner && b.age < 1.5f)) continue;
      const float delta = trackDelta(r->dist - b.s);
      const float lam = r->lateral - b.lateral;
      if (!(std::fabs(delta) < 2) || !(std::fabs(lam) < 2.3f)) continue;
      const float side = lam >= 0 ? 1.0f : -1.0f;
      b.bounce = 1;
      sound(race, SfxDuckBoing, sfxVolume(race, race.riderRoot(r)), 0.1f);
      // The order matters: crash is called only for a fast, unprotected rider. A slow or protected
      // one, or one that crash leaves up, falls through to the bounce below.
      if (r->speed > 26 && r->protection <= 0 && race.crash(r, side)) {
        r->bikeVel.y += 5;
        // The bike is thrown back the way it came with 40 % of its horizontal speed.
        r->bikeVel.x *= -0.4f;
        r->bikeVel.z *= -0.4f;
        Rider* owner = b.owner;
        if (owner && owner != r) owner->takedowns += 1;
        if (r == race.player) {
          race.banner("Duck'd", "You hit " + possessive(owner, "a") + " duck block", 1);
        } else if (owner && owner == race.player) {
          race.feed(r->name, " bounced off your duck", "");
          race.announce(r->name + " meets the giant duck!", 0.7f);
          race.wantRevenge(r);
        } else {
          race.feed(r->name, " bounced off a duck", "");
        }
        continue;
      }
      r->speed *= 0.35f;
      // Puts the rider 2.1 before the block, just outside the reach of 2, so the next frame does
      // not hit again by itself. With the block at 100 and the rider at 99, delta is -1 and the
      // rider moves to 97.9. Since delta is wrapped, the rider stays on the same lap.
      r->dist -= delta + 2.1f;
      // Also clear sideways, on the side the rider came from: 2.4 against a reach of 2.3.
      r->lateral = b.lateral + 2.4f * side;
      if (r == race.player) {
        race.popup("Boing!", 0);
        race.shakePad(0.4f, 0.3f);
      }
    }
  }
  std::erase_if(race.duckBlocks, [](const DuckBlock& b) { return b.life <= 0; });
}

void updateDecoys(Race& race, float dt) {
  for (DecoyBox& box : race.decoyBoxes) {
    box.life -= dt;
    box.age += dt;
    for (Rider* r : race.active) {
      if (!onRoad(r) || (r == box.owner && box.age < 2)) continue;
      if (!(std::fabs(trackDelta(r->dist - box.s)) < 2.3f) || !(std::fabs(r->lateral - box.lateral) < 1.9f)) continue;
      // Life 0 lets the sweep after the loop remove the box, and the break below keeps a second
      // rider from setting it off in the same frame.
      box.life = 0;
      const Vec3 at{box.x, box.y, box.z};
      for (int i = 0; i < 90; ++i) {
        const float a = rand01(), b = rand01(), c = rand01(), r1 = rand01(), r2 = rand01();
        race.spawnParticle(at, {20 * a - 10, 8 * b + 1, 20 * c - 10}, 0.4f + 0.5f * r1, 0.4f + 0.5f * r2,
                           {4, 1.2f, 3.4f}, 4, 1, 2, true, 0.9f);
      }
      sound(race, SfxDecoyBoom, sfxVolume(race, at), 0.04f);
      // Taking the larger value keeps this kick from weakening a stronger one already running.
      if ((at - cameraPos(race)).length() < 40) race.cameraKick = std::max(race.cameraKick, 0.4f);
      // A protected rider still sets off the decoy and uses it up, but is not thrown.
      if (r->protection <= 0) {
        const float side = randomSide();
        if (race.crash(r, side)) {
          r->bikeVel.y += 6;
          Rider* owner = box.owner;
          if (owner && owner != r) owner->takedowns += 1;
          if (r == race.player) {
            race.banner("PSYCH!", "That box was " + possessive(owner, "a") + " decoy", 1);
          } else if (owner && owner == race.player) {
            race.banner("PSYCH!", r->name + " fell for the decoy", 0);
            race.announce(r->name + " wanted an item. Got a surprise!", 0.8f);
            race.wantRevenge(r);
          } else {
            race.feed(r->name, " fell for a decoy", "");
          }
        }
      }
      break;
    }
  }
  std::erase_if(race.decoyBoxes, [](const DecoyBox& b) { return b.life <= 0; });
}

void useShockwave(Race& race, Rider* user, const Vec3& P, float d, float v) {
  // The particles leave at even angles around the user and form a flat ring; only the lift and
  // size are random.
  for (int i = 0; i < 110; ++i) {
    const float a = 2 * kPi * static_cast<float>(i) / 110;
    const float r1 = rand01(), r2 = rand01();
    race.spawnParticle(P + Vec3{0, 0.6f, 0}, {22 * std::cos(a), 0.2f + 1.3f * r1, 22 * std::sin(a)}, 0.45f,
                       0.4f + 0.4f * r2, {1.2f, 2.2f, 4}, 0, 1.5f, 3.5f, true, 0.9f);
  }
  sound(race, SfxShockwave, v, 0.04f);
  if (d < 60) race.cameraKick = std::max(race.cameraKick, 0.6f);
  int n = 0;
  for (Rider* o : race.active) {
    if (o == user || !riding(o) || o->protection > 0 || o->ridingLoop) continue;
    // Compares raw distances, so a rider who is beside the user but a lap apart is not hit: with a
    // lap of 1000, 2050 against 1050 gives 1000.
    if (!(std::fabs(o->dist - user->dist) < 9) || !(std::fabs(o->lateral - user->lateral) < 7)) continue;
    // Each victim falls away from the user; one exactly level goes to the positive side.
    if (!race.crash(o, o->lateral >= user->lateral ? 1.0f : -1.0f)) continue;
    n += 1;
    user->takedowns += 1;
    if (o == race.player) {
      race.banner("Blasted", user->name + "'s shockwave", 1);
      race.flashColour = {0.4f, 0.7f, 1.0f};
      race.flash = 0.4f;
    } else {
      race.feed(user == race.player ? "Your shockwave hit " : user->name + " blasted ", o->name, "");
    }
    if (user == race.player) race.wantRevenge(o);
  }
  // The summary, slow motion and pad shake are for the player's own shockwave; a rival's effects
  // were shown per victim above.
  if (user != race.player) return;
  if (n > 0) {
    race.banner("Shockwave", std::to_string(n) + (n == 1 ? " rider down" : " riders down"), 0);
    race.announce(n > 1 ? "A multi-takedown shockwave!" : "Shockwave! Nobody's safe!", 0.9f);
    if (race.settings.slowmo) race.slowMoTimer = race.takedownFlash = 1.2f;
  } else {
    race.popup("Shockwave", 0);
  }
  race.shakePad(0.8f, 0.5f);
}

void useEmp(Race& race, Rider* user, float v) {
  sound(race, SfxEmp, v, 0.04f);
  int n = 0;
  for (Rider* o : race.active) {
    if (o == user || !riding(o)) continue;
    const float d = o->dist - user->dist;
    // Only riders 2 to 170 ahead are hit, so the leader gains nothing from it. Unlike the
    // shockwave, protection does not help here.
    if (!(d >= 2 && d <= 170)) continue;
    // Assigned, not added, so a second EMP restarts the 3.5 seconds instead of stacking.
    o->empTimer = 3.5f;
    n += 1;
    const Vec3 root = race.riderRoot(o);
    for (int i = 0; i < 24; ++i) {
      const float ox = randRange(-0.6f, 0.6f), oy = randRange(0.4f, 1.6f), oz = randRange(-0.6f, 0.6f);
      const float vx = randRange(-3, 3), vy = randRange(0, 3), vz = randRange(-3, 3);
      const float life = randRange(0.2f, 0.5f), size = randRange(0.15f, 0.3f);
      race.spawnParticle(root + Vec3{ox, oy, oz}, {vx, vy, vz}, life, size, {1, 2.5f, 5}, 0, 0, 1, true, 1);
    }
    if (o == race.player) {
      race.banner("EMP!", user->name + " fried your nitro", 1);
      race.flashColour = {0.3f, 0.6f, 1.0f};
      race.flash = 0.35f;
      race.shakePad(0.3f, 0.7f);
    }
  }
  if (user == race.player) {
    race.banner("EMP", n > 0 ? std::to_string(n) + " riders ahead slowed" : std::string("Nobody in range"), 0);
    if (n > 0) race.announce("EMP! The leaders are crawling!", 0.5f);
  } else if (n > 0) {
    race.feed("", user->name, " fired an EMP");
  }
}

void useDuck(Race& race, Rider* user, const Vec3& P, float v) {
  Rider* target = nullptr;
  float best = 0;
  for (Rider* o : race.active) {
    if (o == user || !riding(o)) continue;
    const float d = o->dist - user->dist;
    float score;
    // The lowest score wins. Riders 2 to 160 ahead score their distance, others within 40 score at
    // least 200, so someone 150 ahead is preferred to someone 5 behind, who scores 205. With
    // nobody in range the duck launches without a target.
    if (d > 2 && d < 160) score = d;
    else if (std::fabs(d) < 40) score = std::fabs(d) + 200;
    else continue;
    if (!target || score < best) {
      target = o;
      best = score;
    }
  }
  const float h = riding::headingAt(user->dist) + user->headingOffset;
  GoldenDuck g;
  g.pos = P + Vec3{0, 1.6f, 0};
  // Heading 0 points along negative z. The duck leaves 8 faster than the bike and rises at 7, so
  // it clears its owner before homing starts.
  g.vel = {-std::sin(h) * (user->speed + 8), 7, -std::cos(h) * (user->speed + 8)};
  g.owner = user;
  g.target = target;
  g.age = 0;
  race.goldenDucks.push_back(g);
  sound(race, SfxGduckLaunch, v, 0.04f);
  if (user == race.player) {
    race.popup(target ? "Golden Duck locked on " + target->name : std::string("Golden Duck away!"), 0);
  } else if (target && target == race.player) {
    race.banner("Incoming!", user->name + " launched a Golden Duck", 1);
  }
}

}  // namespace

void Race::useItem(Rider* r) {
  if (!r || r->item == ItemNone || r->crashed || r->out) return;
  const int32_t kind = r->item;
  // The item is spent before its effect runs, so it is gone even when nobody is hit.
  r->item = ItemNone;
  const Vec3 P = riderRoot(r);
  const float d = (P - cameraPos(*this)).length();
  // Same falloff as sfxVolume, worked out here because the shockwave also needs the distance: full
  // up to 27, 0.8 at 45, and 0.1 from 108 on.
  const float v = clampf(1.3f - d / 90, 0.1f, 1);
  const bool isPlayer = r == player;
  switch (kind) {
    case ItemOilSlick:
      oilSlicks.push_back(OilSlick{r->dist - 3.5f, r->lateral, 22, 0, r, 1.0f});
      sound(*this, SfxOil, v, 0.04f);
      if (isPlayer) popup("Oil slick dropped", 0);
      break;
    case ItemShockwave: useShockwave(*this, r, P, d, v); break;
    case ItemEmp: useEmp(*this, r, v); break;
    case ItemGoldenDuck: useDuck(*this, r, P, v); break;
    case ItemDuckBlock:
      duckBlocks.push_back(DuckBlock{r->dist - 7, clampf(r->lateral, -7, 7), 18, 0, 0, r});
      sound(*this, SfxDuckInflate, v, 0.04f);
      if (isPlayer) popup("Duck block inflated", 0);
      break;
    case ItemMegaSlick:
      // Three patches 3.6 apart, each reaching about 2.61 to either side, overlap into one band.
      // Near the edge the clamp bunches them: from lateral 6 they land at 2.4, 6 and 7.5.
      for (float off : {-3.6f, 0.0f, 3.6f})
        oilSlicks.push_back(OilSlick{r->dist - 4, clampf(r->lateral + off, -7.5f, 7.5f), 24, 0, r, 1.45f});
      sound(*this, SfxMegaSlick, v, 0.04f);
      if (isPlayer) popup("Mega slick! Wall to wall", 0);
      break;
    case ItemDecoyBox: {
      const float s = r->dist - 5;
      // Uses the dropper's own loop blend, or none beside a loop, so the box is placed on the line
      // that rider was following.
      const float w = r->besideLoop ? 0.0f : r->loopBlend;
      const TrackLatPoint& p = trackPointExt(s, loopPathLateral(s, r->lateral, w));
      const float x = p.x, z = p.z;
      // The world position is fixed at the drop and serves the explosion; contact is tested with
      // the track distance and lateral.
      decoyBoxes.push_back(DecoyBox{s, r->lateral, 40, 0, r, x, kickerHeight(s) + 1, z});
      sound(*this, SfxDecoyDrop, v, 0.04f);
      if (isPlayer) popup("Decoy dropped. Hehe.", 0);
      break;
    }
    default: break;
  }
}

void Race::updateItems(float dt) {
  // Pick-ups come first, then use, then the objects, so anything fired by rivalUse is already
  // moved and aged by one step in the same call.
  pickUps(*this);
  rivalUse(*this, dt);
  updateSlicks(*this, dt);
  updateDucks(*this, dt);
  updateBlocks(*this, dt);
  updateDecoys(*this, dt);
}
