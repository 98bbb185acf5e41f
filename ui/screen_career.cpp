// The CAREER screen: the eight events with what the player has won in each, the selected event's goal and prize,
// and the start of the event with the garage bike. Events open one after another.
#include <algorithm>
#include <cstdio>

#include "app/input.h"
#include "sim/race.h"
#include "sim/track.h"
#include "ui/career_garage.h"
#include "ui/kit.h"
#include "ui/screens.h"

// Lists the career events, works out from the saved results which are open, and hands the chosen
// one to the race. The results in Settings::ev drive it: a value above zero counts as won and
// opens the next event. careerRow is the selection shared by the mouse, the keys, the detail text
// and startSelectedEvent. screenCareer clamps it first, then takes input before it draws the
// details and handles the buttons, so those act on the row chosen in the same frame.
int careerRow = 0;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF, kGold = 0xFFC653, kGreen = 0x7DFF9A, kRed = 0xFF6070, kGrey = 0x777777;
constexpr uint32_t kSelected = 0xFF4E38;
const char* const kSep = "  \x7f  ";

int clampedBike(const Settings& s) { return std::clamp(s.bike, 0, kBikeCount - 1); }
// Ownership is a bit mask with one bit per bike: owned = 5 (binary 101) means bikes 0 and 2. The
// clamped index keeps the shift in range.
bool bikeOwned(const Settings& s) { return (s.owned >> clampedBike(s)) & 1u; }

// Right for places up to 20, since 11 to 13 take "th" as well.
const char* ordinalSuffix(int n) {
  switch (n) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
  }
}

// Indexes the table before any check, so careerRow must already be in range; screenCareer sees to
// that.
void startSelectedEvent() {
  Settings& s = race.settings;
  const CareerEvent& e = careerTable[careerRow];
  if (!careerEventOpen(s, careerRow)) return;  // the detail already says why
  if (!bikeOwned(s)) {
    showToast("Buy this bike in the garage first");
    return;
  }
  RaceSpec spec;
  spec.mode = e.mode;
  spec.track = e.track;
  spec.timeOfDay = e.timeOfDay;
  spec.snow = e.snow;
  spec.laps = e.laps;
  spec.rivals = e.rivals;
  spec.items = true;
  // The row goes along as the event's index, where the track editor passes -1 for a race outside
  // the career.
  startRace(spec, careerRow);
}

}  // namespace

// The meaning of goal depends on the mode: points, a lap time, or the worst place that still
// counts. A goal of 3 in a placed race picks places[2], "Podium (top 3)", and anything outside 1
// to 3 is pulled to the nearer end.
std::string careerGoalText(const CareerEvent& e) {
  if (e.mode == ModeStunt) return "Goal: score " + std::to_string(e.goal) + " points";
  if (e.mode == ModeTimeAttack) return "Goal: a lap under " + formatTime(static_cast<float>(e.goal));
  static const char* const places[3] = {"Win", "Top 2", "Podium (top 3)"};
  return std::string("Goal: ") + places[std::clamp(e.goal, 1, 3) - 1];
}

std::string careerGoalText(int event) {
  if (event < 0 || event >= kCareerEvents) return std::string();
  return careerGoalText(careerTable[event]);
}

std::string careerConditionsText(const CareerEvent& e) {
  // Each index is clamped to its name table, so a bad value in an event shows a wrong name instead
  // of reading past the end.
  std::string line = modeNames[std::clamp(e.mode, 0, 4)];
  line += kSep;
  line += trackCatalogue[std::clamp(e.track, 0, 2)].name;
  line += kSep;
  line += timeOfDayNames[std::clamp(e.timeOfDay, 0, 2)];
  if (e.snow) {
    line += kSep;
    line += "Blizzard";
  }
  return line;
}

bool careerEventOpen(const Settings& s, int event) {
  // Settles the first event, which is open from the start, and negative indices, so ev[event - 1]
  // below cannot read before the array. With results 2, 0, 0, events 0 and 1 are open and event 2
  // is locked.
  if (event <= 0) return event == 0;
  if (event >= kCareerEvents) return false;
  return s.ev[event - 1] > 0;
}

std::string careerStatusText(const Settings& s, int event) {
  if (event < 0 || event >= kCareerEvents || !careerEventOpen(s, event)) return "LOCKED";
  const CareerEvent& e = careerTable[event];
  const int result = s.ev[event];
  // An open event without a win shows what it pays.
  if (result <= 0) return formatMoney(e.prize);
  // In these modes the stored result is only tested for being above zero; in the others it is a
  // place, so 2 reads "BEST 2nd".
  if (e.mode == ModeTimeAttack || e.mode == ModeStunt) return "DONE";
  return "BEST " + std::to_string(result) + ordinalSuffix(result);
}

std::string careerBikeLine(const Settings& s) {
  const int b = clampedBike(s);
  if (!bikeOwned(s))
    return std::string("You don't own the ") + bikeTable[b].name + ". Buy it in the garage, or pick a bike you own.";
  char buf[160];
  std::snprintf(buf, sizeof buf, "Riding the %s%sEngine %d  Turbo %d  Chassis %d", bikeTable[b].name, kSep,
                s.upg[b][0], s.upg[b][1], s.upg[b][2]);
  return buf;
}

void screenCareer() {
  Settings& s = race.settings;
  const float u = uiUnit();
  const float W = float(gfx.width), H = float(gfx.height);
  const float x0 = (W - 1300 * u) / 2;
  careerRow = std::clamp(careerRow, 0, kCareerEvents - 1);

  gfx.rect(0, 0, W, H, hexColour(0x000000, 0.5f));
  panel(x0, 40 * u, 1300 * u, 1000 * u, 0.92f);
  gfx.text(x0 + 40 * u, 60 * u, 56 * u, hexColour(kWhite), "CAREER", 0, -0.2f);
  gfx.text(x0 + 1260 * u, 74 * u, 56 * u, hexColour(kGold), formatMoney(s.money), 2);

  // Event rows: the fill is 64u high, the hit area the full 72u pitch.
  for (int i = 0; i < kCareerEvents; ++i) {
    const CareerEvent& e = careerTable[i];
    const float y = 150 * u + 72 * u * float(i);
    const bool open = careerEventOpen(s, i);
    const bool over = mouseIn(x0 + 30 * u, y, 1240 * u, 72 * u);
    Colour fill = i == careerRow ? hexColour(kSelected, 0.45f) : hexColour(kWhite, over ? 0.08f : 0.03f);
    gfx.rect(x0 + 30 * u, y, 1240 * u, 64 * u, fill);
    // This row's fill is already drawn, so the highlight moves on the next frame, while the
    // details below follow at once.
    if (over && mouseClicked) careerRow = i;
    gfx.text(x0 + 50 * u, y + 8 * u, 28 * u, hexColour(open ? kWhite : kGrey),
             std::to_string(i + 1) + "   " + e.name);
    gfx.text(x0 + 92 * u, y + 38 * u, 24 * u, hexColour(kPaper, open ? 0.7f : 0.35f), careerConditionsText(e));
    // The colours follow the cases of careerStatusText: grey for locked, green for won, gold for a
    // prize still to win.
    const uint32_t statusColour = !open ? kGrey : s.ev[i] > 0 ? kGreen : kGold;
    gfx.text(x0 + 1240 * u, y + 20 * u, 28 * u, hexColour(statusColour), careerStatusText(s, i), 2);
  }

  // The keys move on from a row clicked in the same frame and stop at the ends of the list without
  // wrapping.
  if (keysPressed[VkDown] || keysPressed['S']) careerRow = std::min(careerRow + 1, kCareerEvents - 1);
  if (keysPressed[VkUp] || keysPressed['W']) careerRow = std::max(careerRow - 1, 0);

  // The selected event in detail.
  const CareerEvent& sel = careerTable[careerRow];
  // Eight rows of 72u from 150u end at 726u, which leaves 10u above the details.
  const float yd = 736 * u, xd = x0 + 50 * u;
  gfx.text(xd, yd, 28 * u, hexColour(kGold), sel.description);
  gfx.text(xd, yd + 40 * u, 24 * u, hexColour(kPaper, 0.8f),
           careerGoalText(sel) + "      Prize " + formatMoney(sel.prize) + " plus score and takedown bonuses");
  gfx.text(xd, yd + 76 * u, 24 * u, hexColour(bikeOwned(s) ? kGreen : kRed), careerBikeLine(s));
  if (!careerEventOpen(s, careerRow))
    gfx.text(xd, yd + 110 * u, 24 * u, hexColour(kRed),
             "Locked: meet the goal of the event before it to unlock this one.");

  const float by = 960 * u;
  if (button(x0 + 40 * u, by, 300 * u, 60 * u, "START", true) || keysPressed[VkReturn]) {
    startSelectedEvent();
    // startSelectedEvent returns nothing, so the screen value tells a started race from a refusal,
    // after which this screen carries on.
    if (screen == ScreenRace) return;  // the race has started: no other button may act this frame
  }
  if (button(x0 + 360 * u, by, 240 * u, 60 * u, "GARAGE")) screen = ScreenGarage;
  // Comes after GARAGE, so Escape wins when both happen in one frame.
  if (button(x0 + 620 * u, by, 200 * u, 60 * u, "BACK") || keysPressed[VkEscape]) screen = ScreenMain;
}
