// The 41 gameplay shots: the table, the staging of each row's menus or race moment, the rows' own pre-rolls,
// the per-frame scripts (actions, rider moves, cameras, events) and the overlay drawn over each frame. The race
// runs normally under the autopilot around them.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "app/profiles.h"
#include "core/rng.h"
#include "render/gfx.h"
#include "sim/race.h"
#include "sim/track.h"
#include "tools/film.h"
#include "tools/shot_staging.h"
#include "ui/career_garage.h"
#include "ui/screens.h"

// A row's number is its position in this table, and the same number picks its case in placeRow,
// gameplayPreRoll and gameplayScript, so inserting or moving an entry means renumbering all of
// those. setupGameplayShot stages the row once, gameplayPreRoll settles or advances the race, then
// gameplayScript steers it on each call and returns the time scale. The overlay code also decides
// the staging: codes 2 to 5 mark menu rows, which get no riders placed.
const GameplayShot gameplayShots[kGameplayShots] = {
    {"main menu", 0, 1, false, 0, 3.0f, 2, 0},      {"garage", 0, 1, false, 0, 4.4f, 3, 0},
    {"quick race", 0, 1, false, 0, 2.4f, 4, 0},     {"grid", 0, 0, false, 0, 4.6f, 1, 0},
    {"nitro", 0, 0, false, 0, 3.0f, 1, 0},          {"duck", 0, 0, false, 0, 3.6f, 1, 0},
    {"stunt arena", 0, 1, false, 4, 5.4f, 1, 0},    {"loop", 0, 0, false, 0, 3.4f, 1, 0},
    {"shockwave", 0, 1, false, 0, 3.0f, 1, 0},      {"emp", 1, 2, false, 0, 2.8f, 1, 0},
    {"wipeout", 0, 0, false, 0, 3.6f, 1, 0},        {"elimination", 1, 1, false, 2, 4.2f, 1, 0},
    {"rain", 1, 2, true, 0, 3.0f, 1, 0},            {"helmet", 1, 2, false, 0, 2.6f, 1, 2},
    {"tod day", 0, 0, false, 0, 1.6f, 0, -1},       {"tod golden", 0, 1, false, 0, 1.6f, 0, -1},
    {"tod night", 0, 2, false, 0, 1.6f, 0, -1},     {"replay", 0, 0, false, 0, 2.9f, 6, 0},
    {"photo", 0, 1, false, 0, 2.8f, 7, 0},          {"grudge", 0, 1, false, 0, 3.8f, 1, 0},
    {"career", 0, 1, false, 0, 2.4f, 5, 0},         {"results", 0, 1, false, 0, 2.6f, 8, 0},
    {"pole pickup", 0, 0, false, 0, 2.6f, 1, 0},    {"whack right", 0, 0, false, 0, 2.4f, 1, 0},
    {"whack left", 0, 0, false, 0, 2.4f, 0, -1},    {"golden duck", 0, 0, false, 0, 3.4f, 1, 0},
    {"duck block", 0, 0, false, 0, 3.0f, 1, -1},    {"decoy", 0, 0, false, 0, 2.6f, 1, -1},
    {"mega slick", 0, 0, false, 0, 2.6f, 1, -1},    {"oil close", 0, 0, false, 0, 2.6f, 0, 0},
    {"key art day", 0, 0, false, 0, 0.3f, 0, -1},   {"key art golden", 0, 1, false, 0, 0.3f, 0, -1},
    {"key art night", 0, 2, false, 0, 0.3f, 0, -1}, {"win", 0, 0, false, 0, 6.0f, 9, 0},
    {"gap short", 0, 0, false, 0, 9.0f, 1, 0},      {"gap clear", 0, 0, false, 0, 5.0f, 1, 0},
    {"snow ruts", 0, 1, false, 0, 6.0f, 1, 0},      {"candy canes", 0, 1, false, 0, 7.0f, 0, -1},
    {"gap bridge", 0, 0, false, 0, 5.0f, 1, 0},     {"lake fast", 0, 1, false, 0, 7.0f, 1, 0},
    {"lake slow", 0, 1, false, 0, 6.0f, 1, 0},
};

namespace {

Vec3 todEye, whackEye;     // smoothed eyes of rows 14..16 and row 24
// keyArtCamera writes it again on every call at t == 0, so the anchor follows the player through
// the warm-up and stays fixed once time moves.
float keyArtAnchor = -1;   // extended distance the key-art camera is anchored to, negative for none
// Starts at -1 because floor(2 * t) is 0 or more, so the first call logs a line at once.
int lakeHalfSecond = -1;   // last half-second the lake rows logged

Vec3 lift(float h) { return {0, h, 0}; }

// Does no range check of its own; setupGameplayShot rejects a bad row before asking.
bool menuRow(int row) {
  const int o = gameplayShots[row].overlay;
  return o >= 2 && o <= 5;
}

// others[k] for every k, or only k < limit, through a placement function of k.
template <class F>
void placeOthers(const std::vector<Rider*>& others, size_t limit, F place) {
  // k counts within others, which leaves out the player, so it is not an index into race.active.
  // Riders from the limit on keep the place they already had.
  for (size_t k = 0; k < others.size() && k < limit; ++k) place(k, others[k]);
}

// Fills in a finished race without running one. The player wins at 183.4, and each rival in list
// order finishes 0.6 plus a random share of 1.8 after the one before, at the cost of one shared
// random draw per rival.
void stageResults(const std::vector<Rider*>& others) {
  Rider* p = race.player;
  for (size_t j = 0; j < race.active.size(); ++j) {
    Rider* r = race.active[j];
    r->finishTime = 0;
    // Made-up but repeatable scores: j = 4 gives 3908 % 3100 + 400 = 1208. The range is 400 to
    // 3499, and takedowns stay within 0 to 3, so no rival beats the player's 6120 points and 5
    // takedowns.
    r->points = int32_t((977 * j) % 3100) + 400;
    r->takedowns = int32_t((3 * j) % 4);
  }
  // Must follow the loop above, which runs over the whole active list and would overwrite these
  // values.
  p->points = 6120;
  p->takedowns = 5;
  p->finishTime = 183.4f;
  race.raceClock = 184.2f;
  float f = 183.4f;
  for (Rider* r : others) {
    f = f + 0.6f + 1.8f * rand01();
    r->finishTime = f;
  }
  race.phase = PhaseFinished;
  race.resultsShown = true;
}

// Moves riders from the standing line-up of setupGameplayShot to the row's moment; whoever a case
// leaves out stays in that line-up. Items, protection and other extras are set after
// teleportRider, because it clears item and protection.
void placeRow(int row, Rider* p, const std::vector<Rider*>& others) {
  const size_t n = others.size();
  const size_t all = n;
  switch (row) {
    case 4:
      teleportRider(p, 2070, -0.5f, 58);
      placeOthers(others, all, [](size_t k, Rider* r) {
        teleportRider(r, 2084 + 9 * float(k), k == 0 ? -0.4f : (k % 2 ? 3.4f : -3.6f), 56);
      });
      break;
    case 5:
    case 17:
    case 23:
    case 24: {
      // Start values for row 5: ps, pl and pv are the player's distance, lateral and speed, ts and
      // tl the target's place, ob and ov the first distance and the speed of the rest. The other
      // rows change only what differs. In row 5 the target rides 0.6 m ahead and 2.6 m to the
      // side; row 24 mirrors the sides of row 23.
      float ps = 715, pl = -1.6f, pv = 42, ts = 715.6f, tl = 1, ob = 729, ov = 41;
      if (row == 17) ps = 2070, ts = 2070.6f, ob = 2084;
      if (row == 23 || row == 24) {
        ps = 2070, pl = row == 23 ? -1.5f : 1.5f, ts = 2070.3f, tl = row == 23 ? 0.8f : -0.8f, ob = 2088;
      }
      teleportRider(p, ps, pl, pv);
      if (row == 23 || row == 24) {
        p->hasPole = true;
        p->whackCooldown = 0.68f;
      }
      placeOthers(others, all, [&](size_t k, Rider* r) {
        // The second rival becomes the target beside the player; the rest keep their own slots, so
        // k = 0 sits at ob and k = 2 at ob + 14. With fewer than two rivals filmTarget stays null,
        // which the scripts check for.
        if (k == 1) {
          filmTarget = r;
          teleportRider(r, ts, tl, pv);
        } else {
          teleportRider(r, ob + 7 * float(k), side(k, 3), ov);
        }
      });
      break;
    }
    case 6:
      teleportRider(p, flipKicker() - 40, 0, 70);
      p->points = 14250;
      race.stuntTimer = 84;
      race.raceClock = 36;
      break;
    case 7: {
      const float L = firstLoopDistance();
      teleportRider(p, L - 50, 0, 60);
      placeOthers(others, all, [L](size_t k, Rider* r) { teleportRider(r, L - 20 + 6 * float(k), side(k, 2.5f), 60); });
      break;
    }
    case 8: {
      // Pairs of distance ahead of the player and lateral offset. The limit of 7 passed to
      // placeOthers must match the number of pairs, or the lambda would read past the table.
      static const float place[7][2] = {{5, -3}, {9, 3}, {13, 3.5f}, {7, -1}, {11, -4.8f}, {16, 0.5f}, {19, -2}};
      teleportRider(p, 3150, 0, 48);
      p->item = ItemShockwave;
      placeOthers(others, 7, [](size_t k, Rider* r) { teleportRider(r, 3150 + place[k][0], place[k][1], 45); });
      break;
    }
    case 9:
      teleportRider(p, 3445, 0, 52);
      p->item = ItemEmp;
      placeOthers(others, all, [](size_t k, Rider* r) { teleportRider(r, 3467 + 11 * float(k), side(k, 3), 52); });
      gfx.wetLook = true;
      break;
    case 10:
      teleportRider(p, 1600, -1, 50);
      scatterRiders(others, 1630, 50, 6);
      break;
    case 11:
      teleportRider(p, 3445, -1, 48);
      placeOthers(others, all, [](size_t k, Rider* r) {
        // Four rivals ride ahead of the player at 3457, 3465, 3473 and 3481; the fifth and later
        // follow behind at 3435, 3426 and so on. The unsigned k - 4 is only evaluated for k of 4
        // or more, so it cannot wrap.
        const float s = k < 4 ? 3457 + 8 * float(k) : 3435 - 9 * float(k - 4);
        teleportRider(r, s, side(k, 3), 47.5f);
      });
      race.elimTimer = 3.4f;
      race.raceClock = 87;
      break;
    case 12:
      teleportRider(p, 1270, -1, 50);
      placeOthers(others, all, [](size_t k, Rider* r) { teleportRider(r, 1280 + 8 * float(k), side(k, 3), 48); });
      break;
    case 13:
      teleportRider(p, 3440, 0, 66);
      p->boostTimer = 3;
      placeOthers(others, all, [](size_t k, Rider* r) { teleportRider(r, 3458 + 14 * float(k), side(k, 3.2f), 46); });
      gfx.wetLook = true;
      break;
    case 14:
    case 15:
    case 16:
      teleportRider(p, 715, -1.5f, 50);
      scatterRiders(others, 716, 50, 5);
      break;
    case 18: {
      const float K = flipKicker();
      teleportRider(p, K - 30, 0, 70);
      // Only one rival joins the jump, 6 m behind and 4 m to the side; the others stay in the
      // standing line-up.
      if (n > 0) teleportRider(others[0], K - 36, 4, 70);
      break;
    }
    case 19:
      teleportRider(p, 2070, -1.5f, 48);
      placeOthers(others, all, [](size_t k, Rider* r) {
        // The avenger starts 6 m behind the player and slightly faster. gameplayScript later moves
        // it alongside for the shove.
        if (k == 0) {
          filmTarget = r;
          teleportRider(r, 2064, 1.2f, 50);
          r->grudge = true;
        } else {
          teleportRider(r, 2086 + 8 * float(k), side(k, 3), 47);
        }
      });
      break;
    case 21:
      teleportRider(p, 715, 0, 40);
      scatterRiders(others, 717, 40, 6);
      stageResults(others);
      break;
    case 22: {
      const PoleStand* stand = nullptr;
      // Takes the first stand beyond 600 m on the positive side, else the first stand of the list,
      // else a plain spot at 1000 m. The player then starts 42 m before it at 0.9 of its lateral:
      // a stand at 700 m and lateral 5 gives 658 m and 4.5.
      for (const PoleStand& ps : race.poleStands)
        if (ps.s > 600 && ps.lateral > 0) {
          stand = &ps;
          break;
        }
      if (!stand && !race.poleStands.empty()) stand = &race.poleStands.front();
      const float s = stand ? stand->s : 1000, l = stand ? stand->lateral : 0;
      teleportRider(p, s - 42, 0.9f * l, 40);
      scatterRiders(others, s - 2, 40, 8);
      break;
    }
    case 25:
      teleportRider(p, 2070, -0.5f, 50);
      p->item = ItemGoldenDuck;
      placeOthers(others, all, [](size_t k, Rider* r) { teleportRider(r, 2098 + 9 * float(k), side(k, 3), 47); });
      break;
    case 26:
    case 27:
    case 28:
      teleportRider(p, 2070, 0, 46);
      p->item = row == 26 ? ItemDuckBlock : row == 27 ? ItemDecoyBox : ItemMegaSlick;
      // The first rival chases from 26 m behind, so that it meets what the player drops; the rest
      // ride at least 30 m ahead, out of the way.
      placeOthers(others, all, [row](size_t k, Rider* r) {
        if (k == 0) {
          filmTarget = r;
          teleportRider(r, 2044, row == 28 ? 3.4f : 0.0f, 52);
        } else {
          teleportRider(r, 2100 + 9 * float(k), side(k, 3), 44);
        }
      });
      if (row == 26) {
        // This block goes straight into the race's list, 60 m ahead and 4 m off the player's line,
        // separate from the one the player drops by script.
        DuckBlock b;
        b.s = 2130;
        b.lateral = 4;
        b.life = 30;
        race.duckBlocks.push_back(b);
      }
      break;
    case 29: {
      teleportRider(p, 2070, -1.2f, 18);
      p->protection = 99;
      placeOthers(others, all, [](size_t k, Rider* r) { teleportRider(r, 2160 + 9 * float(k), side(k, 3), 30); });
      // Distance, lateral and radius of each slick: 11, 22 and 34 m ahead of the player, on
      // alternating sides, the last one larger.
      static const float slicks[3][3] = {{2081, 0.6f, 1.0f}, {2092, -3.2f, 1.0f}, {2104, 2.4f, 1.45f}};
      for (const auto& sl : slicks) {
        OilSlick o;
        o.s = sl[0];
        o.lateral = sl[1];
        o.radius = sl[2];
        o.life = 40;
        race.oilSlicks.push_back(o);
      }
      break;
    }
    case 30:
    case 31:
    case 32: {
      // Offsets from the player's distance, all negative, so the pack trails the player by 6 to 31
      // m. As in row 8, the limit of 7 has to match the table.
      static const float place[7][2] = {{-6, 2.8f},   {-9, -3.4f}, {-14, 1}, {-18, 3.8f},
                                        {-21, -2},    {-27, 0.6f}, {-31, -3.6f}};
      const float K = flipKicker();
      teleportRider(p, K - 75, -0.6f, 60);
      placeOthers(others, 7, [K](size_t k, Rider* r) { teleportRider(r, K - 75 + place[k][0], place[k][1], 59.5f); });
      break;
    }
    case 33:
      teleportRider(p, 1600, 0, 45);
      p->takedowns = 3;
      placeOthers(others, all, [](size_t k, Rider* r) { teleportRider(r, 1575 - 8 * float(k), side(k, 3), 44); });
      race.bestLap = 58.42f;
      // Has to be set before the finish time is copied from it; otherwise the player's time would
      // be the 40 that setupGameplayShot put on the clock.
      race.raceClock = 182.7f;
      // The player crosses the line now, as the finish line would record it: the summary after the
      // celebration lists the winner's time, not "Racing".
      p->finishTime = race.raceClock;
      race.finish();
      break;
    case 34:
    case 35:
    case 38: {
      const float L = firstLoopDistance();
      // The three rows share the run-up and differ in the line: centred, 4 m to the negative side,
      // or 16 m to the positive side. gameplayScript holds the same laterals. The rivals start 400
      // m ahead of the player, well past the loop's entry.
      teleportRider(p, L - 110, row == 34 ? 0.0f : row == 35 ? -4.0f : 16.0f, 50);
      placeOthers(others, all, [L](size_t k, Rider* r) { teleportRider(r, L + 290 + 30 * float(k), 0, 40); });
      break;
    }
    case 36:
      teleportRider(p, 900, 14, 30);
      placeOthers(others, all, [](size_t k, Rider* r) { teleportRider(r, 894 - 9 * float(k), side(k, 15), 28); });
      break;
    case 37:
      teleportRider(p, 200, 0, 0);
      break;
    case 39:
    case 40: {
      // The lake start is converted to extended distance first, as teleportRider takes that; the
      // player begins 40 m short of it.
      const float s = extendedDistance(track.lakeStart) - 40;
      teleportRider(p, s, 0, row == 39 ? 55.0f : 18.0f);
      placeOthers(others, all, [s](size_t k, Rider* r) { teleportRider(r, s - 10 - 7 * float(k), side(k, 3), 50); });
      break;
    }
    default:
      break;
  }
}

// Rows that hold the player's line off the road: the film's line wins over the loop. The rider AI on the
// player's bike would blend onto every loop it meets like a rival; here the player passes beside it instead
// (no blend onto the loop's path), and where the line swings in against the loop's side the player is kept
// out along it, as a protected rider is, rather than crashing into it.
void holdBesideLoops(Rider* p) {
  // Does nothing away from a loop, for a crashed rider or for one already riding the loop, so it
  // can be called on every script call.
  LoopHit hit;
  if (p->crashed || p->ridingLoop || !findLoop(p->dist, hit)) return;
  p->loopBlend = 0;
  p->besideLoop = true;
  // Raises protection to at least 0.1 without shortening a longer one; repeated calls inside the
  // loop's zone keep it topped up.
  p->protection = std::max(p->protection, 0.1f);
}

// The key-art camera: a still camera beside the track, anchored to the player's distance at the first saved
// frame, that the pack rides past.
void keyArtCamera(float t) {
  // Static, so the environment variable is read and parsed once per process.
  static const KeyArtCamera cam = parseKeyArt(std::getenv("QB_KA"));
  if (t == 0 || keyArtAnchor < 0) keyArtAnchor = race.player->dist;
  const float s0 = keyArtAnchor;
  // With the defaults the eye stands 70 m behind the anchor, 16 m to the side and 9 m up, and
  // looks at the middle of the road 30 m past the anchor.
  const Vec3 eye = groundPoint(s0 - cam.behind, cam.lateral, cam.height);
  const Vec3 target = groundPoint(s0 + cam.ahead, 0, cam.targetHeight);
  setFilmCamera(eye, target, cam.fov, 0);
}

}  // namespace

// The old values are copied before the switches are set. The initialiser relies on the field order
// of GameplaySettingsKeep.
GameplaySettingsKeep switchOnGameplaySettings(Settings& s) {
  const GameplaySettingsKeep keep{s.names, s.cinema, s.shake, s.map, s.slowmo, s.comms};
  s.names = s.cinema = s.shake = s.map = s.slowmo = s.comms = true;
  return keep;
}

// Puts back the six switches only. Money, upgrades, bike, paint and the other settings that setup
// and script write are not part of keep.
void restoreGameplaySettings(Settings& s, const GameplaySettingsKeep& k) {
  s.names = k.names;
  s.cinema = k.cinema;
  s.shake = k.shake;
  s.map = k.map;
  s.slowmo = k.slowmo;
  s.comms = k.comms;
}

// For example "80 12 x" gives behind 80 and lateral 12, with the other four at their defaults.
KeyArtCamera parseKeyArt(const char* text) {
  KeyArtCamera cam;
  if (!text) return cam;
  // The order here is the order of the numbers in the text.
  float* fields[6] = {&cam.behind, &cam.lateral, &cam.height, &cam.ahead, &cam.fov, &cam.targetHeight};
  const char* at = text;
  for (float* field : fields) {
    char* end = nullptr;
    // strtof sets errno on a range error but does not clear it, so an old ERANGE would otherwise
    // end the reading early.
    errno = 0;
    const float v = std::strtof(at, &end);
    // end == at means no number was found, which also covers the end of the text. The finite test
    // is needed because strtof accepts "inf" and "nan".
    if (end == at || errno == ERANGE || !std::isfinite(v)) break;
    // Advances before the field of view is judged, so a rejected one still uses up its number: "80
    // 12 9 30 200 6" keeps 52 degrees and sets the target height to 6.
    at = end;
    if (field == &cam.fov && !(v >= 1 && v <= 170)) continue;  // never a zero or folded-over view
    *field = v;
  }
  return cam;
}

void setupGameplayShot(int row) {
  if (row < 0 || row >= kGameplayShots) return;
  const std::vector<Rider*> others = otherRiders();
  Settings& s = race.settings;
  s.money = 48250;
  s.owned = 31;
  s.finOwned = 31;
  s.upg[0][0] = 2;
  s.upg[0][1] = 3;
  s.upg[0][2] = 1;
  const int ev[4] = {1, 2, 1, 3};
  for (int i = 0; i < 4; ++i) s.ev[i] = ev[i];
  profileName = "DUCKMASTER";

  // Menu rows leave before any rider is placed. Overlay codes 2 to 5 map to entries 0 to 3, so
  // code 4 opens ScreenQuick. The phase is set after reset so that it is the one that stands.
  if (menuRow(row)) {
    static const uint32_t screens[4] = {ScreenMain, ScreenGarage, ScreenQuick, ScreenCareer};
    race.reset();
    race.phase = PhaseFrontEnd;
    screen = screens[gameplayShots[row].overlay - 2];
    careerRow = 4;
    return;
  }
  // The grid row returns before the line-up below, so the riders stay on the grid where the
  // restart put them.
  if (row == 3) {
    screen = ScreenRace;
    race.countdown = 2.25f;
    race.phase = PhaseCountdown;
    return;
  }
  screen = ScreenRace;
  filmTarget = nullptr;
  // A neutral start for everybody: standing in single file, 3 m apart from 50 m on. It is also the
  // final place of riders the row does not move, such as the rivals of rows 6 and 37.
  for (size_t i = 0; i < race.active.size(); ++i) teleportRider(race.active[i], 50 + 3 * float(i), 0, 0);
  // Clock 40 and lap start 4 put the current lap 36 seconds in. These defaults come before
  // placeRow because rows 6, 11, 21 and 33 replace some of them.
  race.raceClock = 40;
  race.lapsDone = 1;
  race.lapStart = 4;
  race.bestLap = 61.37f;
  if (race.player) placeRow(row, race.player, others);
  filmCueA = filmCueB = false;
}

void gameplayPreRoll(int row) {
  if (row == 17) {
    // Runs 6 seconds of race to have something to replay; step 216 puts the shove 3.6 seconds in.
    for (int k = 0; k < 360; ++k) {
      if (k == 216) {
        // The player's shove, started in place of a key press.
        race.shoveWait = 0;
        race.startShove(0);
      }
      race.update(1.0f / 60);
    }
    race.enterReplay();  // only with at least 30 recorded frames
    race.replayTime = 3.25f;
    race.replayShot = -1;
    return;
  }
  if (row == 18) {
    // Runs until the player has been in the air for more than 0.55 s, then photo mode opens in
    // mid-jump. The test comes before the update so the pose is not advanced further, and the cap
    // of 360 steps (6 s) ends the wait if no jump happens.
    for (int k = 0; k < 360; ++k) {
      if (race.player && race.player->airborne && race.player->airTime > 0.55f) break;
      race.update(1.0f / 60);
    }
    enterPhotoMode();
    return;
  }
  // Twenty short steps, 1/12 s in all, let the freshly placed riders settle with hardly any
  // movement.
  for (int k = 0; k < 20; ++k) race.update(1.0f / 240);
}

// Runs twice for each film frame, before and after the race update, and also in the warm-up while
// time stands still. One-time actions are therefore latched by filmCueA and filmCueB, while plain
// assignments are simply repeated so that the simulation cannot drift away from them. Without a
// player, or for a bad row, it returns normal speed.
float gameplayScript(int row, float t) {
  Rider* pl = race.player;
  if (!pl || row < 0 || row >= kGameplayShots) return 1;
  const Vec3 P = focusPoint(pl);
  Vec3 F, S;
  trackAxes(pl->dist, F, S);
  Settings& st = race.settings;

  switch (row) {
    case 1: {
      // 1.6129032 is 1 / 0.62, so the look changes every 0.62 s. At t = 2, n is 3: bike 3, paint
      // swatch 13, suit swatch 9.
      const int n = int(std::floor(1.6129032f * t));
      st.bike = n % 5;
      st.paint = kSwatches[(4 * n + 1) % 15];
      st.suit = kSwatches[(7 * n + 3) % 15];
      race.applyPlayerLooks();
      return 1;
    }
    case 2:
      // The mode steps every 0.45 s and the time of day every 0.9 s, so each time of day is shown
      // with two modes.
      st.qmode = int(std::floor(2.2222223f * t)) % 5;
      st.qtod = int(std::floor(1.1111112f * t)) % 3;
      return 1;
    case 4:
      pl->nitroOn = true;
      // Written over the simulation's own gauge: it falls from 1 by 0.3 a second, is 0.55 at 1.5 s
      // and reaches the floor of 0.1 at the end of the 3 s shot.
      race.nitro = std::max(1 - 0.3f * t, 0.1f);
      return 1;
    case 5:
      if (!filmCueA && t > 1) {
        filmCueA = true;
        race.shoveWait = 0;
        race.startShove(0);
        filmEvent(t, "shove");
      } else if (filmCueA && !filmCueB && filmTarget && filmTarget->crashed) {
        filmCueB = true;
        filmEvent(t, "quack");
      }
      return 1;
    case 6:
      // The trick is planned once, on the first call that finds the player airborne. The landing
      // is logged once too, so a later hop repeats neither.
      if (!filmCueA && pl->airborne) {
        filmCueA = true;
        pl->planTrick = true;
        pl->planFlips = 1;
        pl->planSpins = 0;
        pl->planSuperman = 1;
        pl->planGrab = 0;
        filmEvent(t, "launch");
        race.popup("Air!", 0);
      } else if (filmCueA && !filmCueB && !pl->airborne) {
        filmCueB = true;
        filmEvent(t, "land");
      }
      // 0.0133333 is 1/60 s times the 0.8 slow motion returned below; it is added on every script
      // call while the pose is held.
      if (pl->airborne && pl->supermanLevel > 0.6f) pl->supermanTime += 0.0133333f;
      return pl->airborne ? 0.8f : 1.0f;
    case 8:
      // Here filmCueB comes first, for the pick-up message, and filmCueA second, for using the
      // item. The latch keeps the warm-up calls at t = 0 from repeating the message.
      if (!filmCueB && t < 0.05f) {
        filmCueB = true;
        race.popup("Got SHOCKWAVE", 0);
      }
      if (!filmCueA && t > 1.3f) {
        filmCueA = true;
        race.useItem(pl);
        filmEvent(t, "shockwave");
      }
      return 1;
    case 9:
      if (!filmCueA && t > 0.9f) {
        filmCueA = true;
        race.useItem(pl);
        filmEvent(t, "emp");
      }
      return 1;
    case 10:
      if (!filmCueA && t > 1) {
        filmCueA = true;
        // Protection is dropped first so it cannot stand in the way of the staged crash. A player
        // who is already down is left alone, but the event is still logged.
        if (!pl->crashed) {
          pl->protection = 0;
          race.crash(pl, 1);
        }
        filmEvent(t, "crash");
      }
      return 1;
    case 13:
      pl->nitroOn = true;
      return 1;
    case 14:
    case 15:
    case 16: {
      // The same framing serves all three rows, so the shots differ in the light only. The eye
      // starts 6 m ahead of the bike and slips back 1.2 m a second: 4.8 m at t = 1.
      const Vec3 desired = P + F * (6 - 1.2f * t) + S * 2.4f + lift(0.8f);
      setFilmCamera(smoothEye(todEye, desired, 0.3f, t), P + lift(0.7f), 42, 0.03f);
      return 0.6f;
    }
    case 18: {
      // The eye circles the bike at a radius of 5 m and a height of 1.1 m, turning 0.35 radians a
      // second. Photo mode has its own camera, so the result goes into the race's photo fields,
      // not setFilmCamera.
      const float a = 0.35f * t + 0.9f;
      const Vec3 E = P + S * (5 * std::cos(a)) - F * (5 * std::sin(a)) + lift(1.1f);
      const Vec3 d = normalize(P + lift(0.5f) - E);
      race.photoPos = E;
      race.photoYaw = std::atan2(-d.x, -d.z);
      // The clamp guards asin, which gives NaN if rounding pushes d.y just beyond 1.
      race.photoPitch = std::asin(clampf(d.y, -1, 1));
      race.photoFov = 48;
      return 1;
    }
    case 19:
      if (!filmCueB && t > 0.2f && filmTarget) {
        filmCueB = true;
        race.feed("", filmTarget->name, " wants revenge");
        race.announce(filmTarget->name + " is out for revenge!", 0.3f);
      }
      if (!filmCueA && t > 1.2f && filmTarget) {
        filmCueA = true;
        Rider* r = filmTarget;
        r->shoveTimer = 0.6f;
        r->shoveTarget = pl;
        // Points the shove towards the player: +1 when the player has the larger lateral, -1 when
        // the smaller, 0 when they are level.
        r->shoveSide = pl->lateral > r->lateral ? 1.0f : pl->lateral < r->lateral ? -1.0f : 0.0f;
        // Brings the rival to half a metre behind the player, wherever the race has carried it by
        // now.
        r->dist = pl->dist - 0.5f;
        filmEvent(t, "revenge");
      }
      return 1;
    case 23:
    case 24:
      if (!filmCueA && t > 0.7f) {
        filmCueA = true;
        race.startWhack(pl);
        filmEvent(t, "whack");
      } else if (filmCueA && !filmCueB && filmTarget && filmTarget->crashed) {
        filmCueB = true;
        filmEvent(t, "bonk");
      }
      if (row == 24) {
        const Vec3 desired = P + F * 4.2f - S * 1.6f + lift(1.5f);
        setFilmCamera(smoothEye(whackEye, desired, 0.25f, t), P + S * 0.6f + lift(1.2f), 50, 0.03f);
      }
      // Half speed from 0.9 to 1.4 s, shortly after the swing starts at 0.7 s.
      return (t > 0.9f && t < 1.4f) ? 0.5f : 1.0f;
    case 25: {
      if (!filmCueA && t > 0.5f) {
        filmCueA = true;
        race.useItem(pl);
        filmEvent(t, "golden duck");
      }
      if (!filmCueB) {
        Rider* last = nullptr;
        // Without a break, so when several rivals are down the last in list order gives the event
        // its name.
        for (Rider* r : race.active)
          if (r && r != pl && r->crashed) last = r;
        if (last) {
          filmCueB = true;
          filmEvent(t, "orbit " + last->name);
        }
      }
      return 1;
    }
    case 26:
    case 27:
    case 28:
      if (!filmCueA && t > 0.3f) {
        filmCueA = true;
        race.useItem(pl);
        filmEvent(t, "drop");
      } else if (filmCueA && !filmCueB && filmTarget && filmTarget->crashed) {
        filmCueB = true;
        filmEvent(t, "hit");
      }
      // The eye rides 7 m ahead and looks back to a point 12 m behind the player, to hold the
      // dropped item and the chaser in view.
      setFilmCamera(P + F * 7 - S * 1.5f + lift(2.6f), P - F * 12 + lift(0.6f), 55, 0.03f);
      return 1;
    case 30:
    case 31:
    case 32:
      for (Rider* r : race.active)
        if (r) r->nitroOn = true;
      keyArtCamera(t);
      return 1;
    case 34:
      pl->lateral = 0;
      // Set on every call, because the autopilot would otherwise speed up again; the cap makes the
      // player arrive too slowly for the loop.
      pl->speed = std::min(pl->speed, 15.0f);
      return 1;
    case 35:
      // The line is held only until the simulation marks the player as beside the loop; from then
      // on the lateral is left to it.
      if (!pl->besideLoop) pl->lateral = -4;
      pl->nitroOn = true;
      return 1;
    case 36: {
      pl->lateral = 14 + 3.5f * std::sin(1.3f * t);
      holdBesideLoops(pl);
      // 4.55 is 3.5 * 1.3, the peak sideways speed of the weave above. Dividing by forward speed
      // makes it a rate per metre, about -0.15 at t = 0 and speed 30; the floor of 5 prevents a
      // division by almost nothing.
      pl->steerRate = -4.55f * std::cos(1.3f * t) / std::max(pl->speed, 5.0f);
      pl->speed = std::min(pl->speed, 32.0f);
      for (size_t i = 0; i < race.active.size(); ++i) {
        Rider* r = race.active[i];
        if (!r || r == pl || r->crashed) continue;
        // The rider's index shifts the phase, so the pack does not weave in step. Odd riders keep
        // between 13 and 17 m on the positive side, even ones the same on the negative side.
        const float w = 2 * std::sin(float(i) + 1.1f * t);
        r->lateral = i % 2 ? w + 15 : w - 15;
        r->speed = 27;
      }
      if (t > 4.2f) setFilmCamera(P - F * 9 + S * 3 + lift(4.5f), P - F * 2, 55, 0.03f);
      return 1;
    }
    case 37: {
      // The eye travels 9 m a second from 300 m, 63 m over the 7 s shot. It looks 3 m ahead and
      // 7.5 m outwards, so mostly sideways.
      const float a = 9 * t + 300, b = 9 * t + 303;
      setFilmCamera(groundPoint(a, 13.5f, 2.6f), groundPoint(b, 21, 2.4f), 50, 0);
      return 1;
    }
    case 38:
      pl->lateral = 16;
      pl->steerRate = 0;
      pl->nitroOn = true;
      holdBesideLoops(pl);
      return 1;
    case 39:
    case 40: {
      const float m = row == 39 ? 27.0f : 22.0f;
      const float sideSign = track.lakeSide < 0 ? -1.0f : 1.0f;
      // The target line moves out 9 m a second up to m, reached after 3 s in row 39, and each call
      // closes 8% of the gap. From lateral 0 at t = 1 the first step is 0.72 m.
      pl->lateral += (std::min(9 * t, m) * sideSign - pl->lateral) * 0.08f;
      pl->steerRate = 0;
      if (row == 40)
        pl->speed = std::min(pl->speed, 18.0f);
      else
        pl->nitroOn = true;
      const int half = int(std::floor(2 * t));
      // Comparing half-second numbers logs one line per half second, however many calls fall
      // inside it.
      if (half != lakeHalfSecond) {
        lakeHalfSecond = half;
        char line[120];
        std::snprintf(line, sizeof line, "t %.1f d %.0f x %.1f lake %d rate %.2f v %.0f crashed %d", t, pl->dist,
                      pl->lateral, onThinIce(pl->dist, pl->lateral) ? 1 : 0, lakeRate(pl->dist, pl->lateral),
                      pl->speed, pl->crashed ? 1 : 0);
        filmEvent(t, line);
      }
      return 1;
    }
    default:
      return 1;
  }
}

void drawGameplayOverlay(int overlay) {
  switch (overlay) {
    case 1:
      if (!race.paused) {
        drawHud();
        drawFlash();
      }
      break;
    case 2: screenMain(); break;
    case 3: screenGarage(); break;
    case 4: screenQuick(); break;
    case 5: screenCareer(); break;
    case 6: replayHud(); break;
    case 7: photoHud(); break;
    case 8: screenResults(); break;
    case 9:
      // Checked on each frame, so the shot changes from celebration to results as soon as the race
      // shows them.
      if (race.resultsShown)
        screenResults();
      else
        screenCelebration();
      break;
    default: break;
  }
}

std::string gameplayFrameLine(int row, int frame, int frames, float t) {
  const Rider* p = race.player;
  char buf[220];
  // With no player the line is still written, with zeros for the rider's values; snprintf cuts
  // anything longer than the buffer.
  std::snprintf(buf, sizeof buf, "gameplay shot %d frame %d/%d t %.2f P d %.0f v %.1f air %d crashed %d state %d",
                row + 20, frame, frames, t, p ? p->dist : 0.0f, p ? p->speed : 0.0f, p && p->airborne ? 1 : 0,
                p && p->crashed ? 1 : 0, int(race.phase));
  return buf;
}
