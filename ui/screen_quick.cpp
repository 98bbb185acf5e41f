// The quick-race set-up: mode, track, time of day, weather, laps, rivals and item boxes, kept in the live
// settings and saved on every change, and START.
#include <algorithm>
#include <vector>

#include "app/input.h"
#include "app/settings.h"
#include "sim/race.h"
#include "sim/track.h"
#include "ui/kit.h"
#include "ui/menus.h"
#include "ui/screens.h"

namespace {

// Builds the quick-race options as rows over race.settings, lets optionList change them through
// their callbacks, and saves when it reports a change. Stored values and row positions differ for
// track, laps and rivals, so those rows convert in both directions; numbers() supplies the labels,
// counting from 1. The track is corrected before the rows are built, and the descriptions are
// drawn after the list so that they show a change made in the same frame. START turns the settings
// into a RaceSpec.
std::vector<std::string> numbers(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back(std::to_string(i));
  return v;
}

}  // namespace

void screenQuick() {
  const float u = uiUnit();
  const float W = float(gfx.width), H = float(gfx.height);
  const float px = (W - 1000 * u) / 2;
  Settings& s = race.settings;

  gfx.rect(0, 0, W, H, hexColour(0x000000, 0.45f));
  panel(px, 50 * u, 1000 * u, 960 * u, 0.9f);
  gfx.text(px + 40 * u, 74 * u, 56 * u, hexColour(0xFFFFFF), "QUICK RACE", 0, -0.2f);

  std::string why;
  const bool valid = validateCustom(why);
  // Track 1 is not offered here, and the drawn layout only while it may be raced.
  if (s.qtrack == 1 || (s.qtrack == 2 && !valid) || s.qtrack < 0 || s.qtrack > 2) s.qtrack = 0;
  // Decides which rows are enabled, using the mode as it was before this frame's input.
  const int mode = std::clamp(s.qmode, 0, 4);

  std::vector<OptionRow> rows(7);
  rows[0] = {"Mode", std::vector<std::string>(modeNames, modeNames + 5), s.qmode, [&s](int v) { s.qmode = v; }, true};
  std::vector<std::string> tracks{trackCatalogue[0].name};
  if (valid) tracks.push_back(trackCatalogue[2].name);
  // List positions 0 and 1 stand for tracks 0 and 2. The second entry exists only while the drawn
  // layout is valid, which the correction of qtrack above guarantees when it is selected.
  rows[1] = {"Track", tracks, s.qtrack == 2 ? 1 : 0, [&s](int v) { s.qtrack = v != 0 ? 2 : 0; }, true};
  rows[2] = {"Time of day", std::vector<std::string>(timeOfDayNames, timeOfDayNames + 3), s.qtod, [&s](int v) { s.qtod = v; }, true};
  rows[3] = {"Weather", {"Light snow", "Blizzard"}, s.qrain ? 1 : 0, [&s](int v) { s.qrain = v != 0; }, true};
  // The row counts from 0 and the setting from 1: three laps are position 2.
  rows[4] = {"Laps", numbers(5), s.laps - 1, [&s](int v) { s.laps = v + 1; },
             mode != ModeElimination && mode != ModeStunt};
  // Both 0 and 1 stored rivals show as the first choice, so the position cannot go negative.
  rows[5] = {"Rivals", numbers(7), s.rivals >= 2 ? s.rivals - 1 : 0, [&s](int v) { s.rivals = v + 1; },
             mode != ModeTimeAttack && mode != ModeStunt};
  rows[6] = {"Item boxes", {"Off", "On"}, s.qitems ? 1 : 0, [&s](int v) { s.qitems = v != 0; }, true};
  if (optionList(rows, px, 170 * u, 1000 * u, 64)) saveSettingsOrToast();

  // What the chosen mode and track are.
  const float ix = px + 60 * u, y0 = 650 * u;
  // Clamped again because the option list may just have changed the mode.
  const int shownMode = std::clamp(s.qmode, 0, 4);
  const int shownTrack = s.qtrack == 2 ? 2 : 0;
  const Colour gold = hexColour(0xFFC653), text = hexColour(kPaper, 0.8f);
  gfx.text(ix, y0, 28 * u, gold, modeNames[shownMode], 0, 0);
  gfx.text(ix, y0 + 38 * u, 24 * u, text, modeDescriptions[shownMode], 0, 0);
  gfx.text(ix, y0 + 92 * u, 28 * u, gold, trackCatalogue[shownTrack].name, 0, 0);
  gfx.text(ix, y0 + 130 * u, 24 * u, text, trackCatalogue[shownTrack].description, 0, 0);
  std::string best;
  if (shownMode == ModeTimeAttack) {
    const float lap = s.lap[shownTrack];
    // A lap time of 0 or less means none is recorded and shows as a dash.
    best = "Best lap here: " + (lap > 0 ? formatTime(lap) : std::string("-"));
  } else if (shownMode == ModeStunt) {
    best = "Best score here: " + std::to_string(s.stunt[shownTrack]);
  }
  if (!best.empty()) gfx.text(ix, y0 + 180 * u, 24 * u, hexColour(0x7DFF9A), best, 0, 0);
  if (!valid)
    gfx.text(ix, y0 + 216 * u, 24 * u, hexColour(kPaper, 0.5f), "Draw a layout in the track editor to race it here.",
             0, 0);

  // Both buttons are called before either result is acted on, so BACK is still drawn in the frame
  // START is pressed. START wins if both fire.
  const bool start = button(px + 40 * u, 930 * u, 300 * u, 60 * u, "START", true) || keysPressed[VkReturn];
  const bool back = button(px + 360 * u, 930 * u, 220 * u, 60 * u, "BACK") || keysPressed[VkEscape];
  if (start) {
    saveSettingsOrToast();
    RaceSpec spec = quickRaceSpec(s);
    startRace(spec, -1);
  } else if (back) {
    screen = ScreenMain;
  }
}
