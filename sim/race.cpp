// The race object's tables, the field of riders and their looks, HUD messages, standings and the finish.
#include "sim/race.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// Holds the global race with its fixed tables, and builds and dresses the riders. createRiders
// fills the riders deque once with the player in a fixed slot, and collectActive then picks who
// takes part in the current set-up by filling the active pointer list. standings() ranks that
// list, and finish() uses the ranking to decide whether the player gets a winner's celebration.
// The message methods overwrite or push text stamped with realClock.
Race race;
// The front end's screen id: what the front-end phase draws (the race sets it to 8 when a race starts).
uint32_t screen = 0;

// Row order matters: settings.bike indexes this table, and dressRival picks rows by arithmetic.
const BikeSpec bikeTable[5] = {
    {'S', "DEVO 960 S", "V-twin roadster", 77, 26, 1.0f, 1.0f, "Twin projectors. Live speed bar in helmet view (C)."},
    {'G', "Vortex GT-R", "Hyperbike", 83, 24, 0.86f, 0.85f,
     "Carbon winglets, bubble screen. The fastest thing here, heavy to turn."},
    {'N', "Brute 1290", "Streetfighter", 73, 31, 1.15f, 1.05f,
     "Naked torque monster with a round LED pod. Brutal launch, nimble."},
    {'M', "Mojave SM", "Supermoto", 68, 32, 1.3f, 1.35f, "Light and flickable. Fastest flips and spins, lowest top speed."},
    {'C', "Ton-Up 900", "Cafe Racer", 74, 27, 1.08f, 1.1f, "Chrome headlamp bucket and seat cowl. A smooth all-rounder."},
};

// After the texts come mode, track, time of day, snow, laps, rivals, prize and goal. The goal's
// meaning follows the mode: a finishing place in the races, a score in the stunt event, a lap time
// in the time attack.
const CareerEvent careerTable[kCareerEvents] = {
    {"First Frost", "Two laps of the Davezazur Ezizadi. Finish on the podium.", 0, 0, 0, false, 2, 5, 1500, 3},
    {"Blizzard Dash", "Falling snow and seven rivals. Podium needed.", 0, 0, 0, true, 2, 7, 2000, 3},
    {"Silent Night", "The circuit under fairy lights after dark. Podium needed.", 0, 0, 2, false, 2, 7, 2500, 3},
    {"Snowball Fight", "Three lives each at golden hour. Be the last rider standing.", 1, 0, 1, false, 3, 7, 2600, 1},
    {"Sleigh Ride", "Stunt Arena at sunset. Score 15,000 in two minutes.", 4, 0, 1, false, 1, 0, 2200, 15000},
    {"Naughty List", "Elimination at night. Win it.", 2, 0, 2, false, 9, 7, 3000, 1},
    {"Ice Breaker", "Time Attack on fresh ice. Beat the target lap.", 3, 0, 0, false, 3, 0, 2500, 50},
    {"Quillbrand Winter Grand Prix", "Three laps at night in a blizzard. Win.", 0, 0, 2, true, 3, 7, 6000, 1},
};

// Names and colours are paired by index, so both lists must keep the same order.
const char* const rivalNames[kRivalCount] = {"VEX", "RAZOR", "MOKO", "JUNO", "KRAIT", "DIESEL", "NOVA"};
const uint32_t rivalColours[kRivalCount] = {0x1F8FFF, 0xFFC400, 0x27B85A, 0xFF3D9A, 0x8F5BFF, 0xFF7A00, 0xE8E6DF};
const char* const modeNames[5] = {"Race", "Last Rider Standing", "Elimination", "Time Attack", "Stunt Arena"};
const char* const modeDescriptions[5] = {
    "First across the line after the last lap.", "Three crashes and you're out. Survive.",
    "Last place is knocked out every 30 seconds.", "Alone against the clock and your ghost.",
    "Two minutes. Flips, grabs, rings: rack up points."};
const char* const timeOfDayNames[3] = {"Day", "Golden hour", "Night"};
const char* const cameraModeNames[4] = {"Chase", "Close chase", "Helmet", "Shoulder"};
// Indexed by ItemKind, so the order must follow that enum.
const char* const itemNames[8] = {"",           "OIL SLICK",  "SHOCKWAVE",  "EMP",
                                  "GOLDEN DUCK", "DUCK BLOCK", "MEGA SLICK", "DECOY BOX"};
const char* const upgradeNames[3] = {"ENGINE", "TURBO", "CHASSIS"};

namespace {

constexpr int kPlayerSlot = 4;  // the player joins the queue before the fifth rival

// Clamps, so a bad index in the settings still gives a valid row.
const BikeSpec* bikeRow(int index) { return &bikeTable[std::clamp(index, 0, 4)]; }

// The rival looks record: paint and suit in the rider colour, wheels and helmet picked from the name.
RiderLook rivalLook(const std::string& name, uint32_t colour) {
  // The cast keeps a first character above 127 from going negative and giving a negative index.
  // VEX gives (86 + 3) % 4 = 1: the grey wheels, the pale helmet and finish 1.
  const int c = name.empty() ? 0 : (static_cast<unsigned char>(name[0]) + static_cast<int>(name.size())) % 4;
  const uint32_t wheels[3] = {0x151216, 0xC9CCD2, colour};
  const uint32_t helmets[3] = {0xF2EEE9, 0x151216, colour};
  RiderLook l;
  l.paint = hexToLinear(colour);
  l.accent = hexToLinear(0x151216);
  l.wheels = hexToLinear(wheels[c % 3]);
  l.suit = hexToLinear(colour);
  l.helmet = hexToLinear(helmets[(c / 2) % 3]);
  l.finish = c;
  return l;
}

void dressRival(Rider& r, int k) {
  r.name = rivalNames[k];
  r.colour = rivalColours[k];
  r.colourLinear = hexToLinear(r.colour);
  r.isPlayer = false;
  // Stepping by 3 through five rows gives rivals 0 to 6 the rows 1, 4, 2, 0, 3, 1, 4, so every
  // bike appears before one repeats.
  r.bike = bikeRow((3 * k + 1) % 5);
}

}  // namespace

bool Rider::onLoop(LoopHit& hit) const { return findLoop(dist, hit) && hit.inside && !besideLoop; }

float Rider::distanceRate() const {
  LoopHit hit;
  // Beside a loop, 11 metres of ground count as 56 of extended distance, so a rider going past
  // covers the loop's span without riding it.
  if (besideLoop && findLoop(dist, hit) && hit.inside) return 56.0f / 11.0f;
  return 1.0f;
}

Race::Race() = default;
Race::~Race() = default;

void Race::createRiders() {
  riders.clear();
  // active and player point into the deque just cleared, so both must be reset along with it.
  active.clear();
  player = nullptr;
  for (int i = 0; i < kRivalCount; ++i) {
    // The player goes in ahead of rival 4, so four rivals come first and the player's index equals
    // kPlayerSlot. The slot must stay below kRivalCount, or the loop never adds a player.
    if (i == kPlayerSlot) {
      Rider& p = riders.emplace_back();
      p.name = "YOU";
      p.isPlayer = true;
      p.bike = bikeRow(settings.bike);
      p.colour = settings.paint & 0xFFFFFF;
      p.colourLinear = hexToLinear(p.colour);
      p.rig.init(rigTemplate, p.colourLinear);
      p.rig.setBike(p.bike->kind);
    }
    Rider& r = riders.emplace_back();
    dressRival(r, i);
    r.rig.init(rigTemplate, r.colourLinear);
    r.rig.setBike(r.bike->kind);
  }
  player = &riders[kPlayerSlot];
  for (Rider& r : riders)
    if (!r.isPlayer) r.rig.applyLook(rivalLook(r.name, r.colour));
  // Replaces the basic colours given above with the full set from the settings.
  applyPlayerLooks();
}

void Race::applyPlayerLooks() {
  if (!player) return;
  const Settings& s = settings;
  player->bike = bikeRow(s.bike);
  player->rig.setBike(player->bike->kind);
  // The mask drops whatever lies above the 24 colour bits.
  player->colour = s.paint & 0xFFFFFF;
  player->colourLinear = hexToLinear(player->colour);
  RiderLook l;
  l.paint = hexToLinear(s.paint);
  l.accent = hexToLinear(s.accent);
  l.wheels = hexToLinear(s.wheel);
  l.suit = hexToLinear(s.suit);
  l.helmet = hexToLinear(s.helmet);
  l.finish = std::clamp(s.finish, 0, 4);
  player->rig.applyLook(l);
}

void Race::applyRivalLooks() {
  int k = 0;
  for (Rider& r : riders) {
    // k counts rivals only, so the player's slot in the middle doesn't shift the names.
    if (r.isPlayer) continue;
    if (k >= kRivalCount) break;
    dressRival(r, k);
    r.rig.setBike(r.bike->kind);
    r.rig.applyLook(rivalLook(r.name, r.colour));
    r.remote = false;
    ++k;
  }
}

void Race::collectActive() {
  active.clear();
  int taken = 0;
  for (Rider& r : riders) {
    if (&r == player) {
      r.active = true;
      continue;
    }
    // Takes the first spec.rivals rivals in queue order and marks the rest inactive; the player
    // doesn't use up a place.
    r.active = taken < spec.rivals;
    if (r.active) {
      active.push_back(&r);
      ++taken;
    }
  }
  // Puts the player mid-field: at index 3 with seven rivals, or alone at index 0 with none.
  if (player) active.insert(active.begin() + active.size() / 2, player);
}

void Race::banner(const std::string& title, const std::string& sub, uint8_t style) {
  bannerTitle = title;
  bannerSub = sub;
  bannerStyle = style;
  bannerTime = realClock;
}

void Race::popup(const std::string& text, int32_t value) {
  popupText = text;
  popupValue = value;
  popupTime = realClock;
}

void Race::feed(const std::string& lead, const std::string& name, const std::string& tail) {
  feedList.insert(feedList.begin(), FeedEntry{lead, name, tail, realClock});
  // Each call adds one entry, so removing one is enough to hold the list at four.
  if (feedList.size() > 4) feedList.pop_back();
}

void Race::shakePad(float a, float b) {
  shake = std::max(shake, a);
  shakeRoll = std::max(shakeRoll, b);
}

void Race::finish() {
  // Makes repeat calls harmless: the career result and the win sound can't run twice.
  if (phase == PhaseFinished) return;
  phase = PhaseFinished;
  resultsDelay = 1.6f;
  careerResult();
  const bool ranked = spec.mode >= ModeRace && spec.mode <= ModeElimination;
  // The size test comes before standings().front(), which must not be called on an empty list. A
  // win delays the results by 5.4 s instead of 1.6 to leave room for the celebration.
  if (!onlineRace && player && !player->out && ranked && active.size() >= 2 && standings().front() == player) {
    resultsDelay = 5.4f;
    celebration = 0;
    bannerTitle.clear();
    if (audio) audio->playSfx(SfxWin, 1, 1, 0);
  } else {
    celebration = -1;
  }
}

std::vector<Rider*> Race::standings() const {
  std::vector<Rider*> out;
  standings(out);
  return out;
}

void Race::standings(std::vector<Rider*>& out) const {
  out.clear();
  std::vector<Rider*> gone;
  // Riders who are out are ranked apart and appended last, however far they had travelled.
  for (Rider* r : active) (r->out ? gone : out).push_back(r);
  // Finishers come first by time, then the rest by distance. A zero finishTime means still riding,
  // and the stable sort keeps ties in active order.
  std::stable_sort(out.begin(), out.end(), [](const Rider* a, const Rider* b) {
    const bool fa = a->finishTime > 0, fb = b->finishTime > 0;
    if (fa != fb) return fa;
    if (fa) return a->finishTime < b->finishTime;
    return a->dist > b->dist;
  });
  // Whoever went out latest ranks highest among those who are out.
  std::stable_sort(gone.begin(), gone.end(), [](const Rider* a, const Rider* b) { return a->outTime > b->outTime; });
  out.insert(out.end(), gone.begin(), gone.end());
}

void Race::addPoints(Rider* r, int32_t pts, const std::string& text) {
  if (!r) return;
  r->points += pts;
  // Points go to whichever rider is passed, but only the player's show a popup.
  if (r == player) popup(text, pts);
}

std::string raceTimeText(float seconds) {
  // Hundredths as a 64-bit count: `long` is 32 bits on Windows.
  const double f = static_cast<double>(seconds * 100.0f);
  // Zero, negative and NaN times all give 0:00.00, and the cap keeps the cast in range. Flooring
  // means a time is never rounded up: 83.456 s becomes 8345 hundredths and prints as 1:23.45.
  const long long h = f > 0 ? static_cast<long long>(std::floor(std::min(f, 1e11))) : 0;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld.%02lld", h / 6000, (h / 100) % 60, h % 100);
  return buf;
}
