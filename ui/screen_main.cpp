// The main menu: the PLAY card, six tiles to the other screens, the rider's profile and current bike, the key
// legend, SIGN OUT and QUIT. Every group fades and slides in on a stagger each time the menu is entered.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/input.h"
#include "app/profiles.h"
#include "app/settings.h"
#include "app/shell.h"
#include "sim/race.h"
#include "sim/track.h"
#include "ui/kit.h"
#include "ui/menus.h"
#include "ui/screen_settings.h"
#include "ui/screens.h"

namespace {

// Draws the main menu as separate groups and turns clicks and keys on them into a new value of the
// shared screen variable. screenMain reads the shown time once and hands it to the groups; each
// derives its fade from that time and its own delay, stores it in uiAlpha and draws through col(),
// so its colours follow. uiAlpha therefore has to be set before a group draws, and screenMain puts
// it back to 1 at the end. Rider data is read live from race.settings, which signOut saves and
// then resets.
constexpr float kPi = 3.14159265f;

std::string upper(std::string s) {
  // The cast matters: std::toupper is undefined for a negative char other than EOF, and bytes
  // above 127 are negative where char is signed.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A colour at the current group's fade.
Colour col(uint32_t rgb, float alpha = 1.0f) { return fadeColour(hexColour(rgb, alpha)); }

// The argument reaches 1 at delay + 0.4, since 0.4 * 2.5 = 1. Before the delay it is negative.
float fadeAt(float t, float delay) { return easeOut((t - delay) * 2.5f); }

void playCard(float u, float t) {
  const float f = fadeAt(t, 0.085f);
  uiAlpha = f;
  // The card starts 40u left of its place at f = 0 and lands on 68u at f = 1.
  const float x = 68 * u - (1 - f) * 40 * u, w = 470 * u, h = 128 * u;
  // The hit test uses the resting y of 246u, not the pressed y below. Otherwise a press near the
  // top edge would sink the card away from the mouse and end its own hover.
  const bool hovered = mouseIn(x, 246 * u, w, h);
  const float e = uiAnim(widgetKey(x, 246 * u, kSaltSliderHover), hovered ? 1.0f : 0.0f, 14);
  const float p = uiAnim(widgetKey(x, 246 * u, kSaltPlayPress), hovered && mouseDown ? 1.0f : 0.0f, 30);
  const float y = 246 * u + 3 * u * p;

  cutPanel(x + 5 * u, y + 8 * u, w, h, 20 * u, col(0x000000, 0.4f));
  cutPanel(x, y, w, h, 20 * u, fadeColour(mixColour(kLime, 0xEEFFA8, 0.65f * e)));
  gfx.rect(x, y, w, 3 * u, col(0xFFFFFF, 0.5f));
  // A sheen crosses the card once every 3.2 s.
  const float s = std::fmod(race.realClock, 3.2f) * 228.125f * u - 130 * u;
  // s runs from -130u to 600u in each cycle, but the sheen is drawn only between 0 and 360u,
  // roughly 0.57 s to 2.15 s into the cycle. This keeps the slanted quad inside the 470u card and
  // leaves a pause between passes.
  if (s > 0 && s + 80 * u < 440 * u)
    gfx.quad({x + s + 40 * u, y}, {x + s + 80 * u, y}, {x + s + 40 * u, y + 108 * u}, {x + s, y + 108 * u},
             col(0xFFFFFF, 0.16f + 0.1f * e));
  gfx.text(x + 30 * u, y + 12 * u, 76 * u, col(kInk), "PLAY", 0, -0.1f);
  gfx.text(x + 33 * u, y + 90 * u, 18 * u, col(kInk, 0.72f), playSummary(race.settings), 0, -0.03f);
  // The chevrons brighten to the right, with alphas 0.2, 0.45 and 0.7 at rest. Hovering adds up to
  // 0.15 and shifts them 16u.
  for (int k = 0; k < 3; ++k)
    chevron(x + 320 * u + (30 * float(k) + 16 * e) * u, y + 30 * u, 58 * u, 13 * u,
            col(kInk, 0.2f + 0.25f * float(k) + 0.15f * e));
  hoverSound(x, y, hovered);
  // Return works without the mouse on the card. Either way this opens the quick-race set-up and
  // does not start a race.
  if ((hovered && mouseClicked) || keysPressed[VkReturn]) screen = ScreenQuick;
}

// Tile i takes its text from kTiles[i] and its destination from kTarget[i], so both arrays must be
// reordered together. The tests on i == 1, 4 and 5 below depend on that order too.
void tiles(float u, float t) {
  struct Tile {
    const char* title;
    const char* subtitle;
  };
  static const Tile kTiles[6] = {
      {"MULTIPLAYER", "Race your friends online"},
      {"TOURNAMENTS", "Timed events with live leaderboards"},
      {"CAREER", "Eight events, prize money and trophies"},
      {"CUSTOMISE BIKE", "Bikes, paint, suits and upgrades"},
      {"TRACK EDITOR", "Draw a circuit of your own"},
      {"SETTINGS", "Graphics, controls and audio"},
  };
  static const uint32_t kTarget[6] = {ScreenMultiplayer, ScreenTournaments, ScreenCareer,
                                      ScreenGarage,      ScreenEditor,      ScreenSettings};
  for (int i = 0; i < 6; ++i) {
    // Each tile starts 0.045 after the one above it: the first at 0.13, the last at 0.355.
    const float f = fadeAt(t, 0.13f + 0.045f * float(i));
    uiAlpha = f;
    const char* badge = (i == 1 && anyEventLive()) ? "LIVE" : nullptr;
    if (!menuCard(68 * u - (1 - f) * 40 * u, float(396 + 72 * i) * u, 470 * u, 64 * u, i + 1, kTiles[i].title,
                  kTiles[i].subtitle, badge, kLime, false))
      continue;
    screen = kTarget[i];
    // An empty or unfinished drawing opens as the built-in circuit.
    if (i == 4 && track.customPoints.size() < 4) track.customPoints = controlPoints(0);
    // Leaving a paused race may have set this flag; without the reset, DONE in the settings would
    // lead to the race screen instead of this menu.
    if (i == 5) settingsFromPause = false;
  }
}

void legend(float u, float t) {
  uiAlpha = fadeAt(t, 0.4f);
  const float tw = gfx.textWidth(17 * u, "QUICK CONTROLS");
  gfx.text(68 * u, 842 * u, 17 * u, col(kLime), "QUICK CONTROLS", 0, -0.03f);
  // The rule fills what the heading leaves free, from 16u after the text to 538u, the right edge
  // of the tiles (68u + 470u).
  gfx.rect(68 * u + tw + 16 * u, 852 * u, 538 * u - (68 * u + tw + 16 * u), 1 * u, col(kPaper, 0.12f));
  struct Entry {
    int actions[2];
    const char* label;
  };
  // An entry names one or two actions; -1 marks an unused second slot and is skipped when drawing.
  static const Entry kEntries[8] = {
      {{ActThrottle, ActBrake}, "Ride"}, {{ActSteerLeft, ActSteerRight}, "Steer"}, {{ActNitro, -1}, "Nitro"},
      {{ActShove, -1}, "Shove"},         {{ActUseItem, -1}, "Item"},                {{ActPoleWhack, -1}, "Pole"},
      {{ActCamera, -1}, "Camera"},       {{ActPause, -1}, "Pause"},
  };
  const Settings& s = race.settings;
  for (int j = 0; j < 8; ++j) {
    // Four entries to a row: j = 5 falls in column 1 of row 1, at x = 188u and y = 912u.
    float cx = 68 * u + 120 * u * float(j % 4);
    const float cy = 874 * u + 38 * u * float(j / 4);
    for (int a : kEntries[j].actions) {
      if (a < 0) continue;
      // The first binding is shown if there is one; 0 means that slot is empty and the second is
      // used.
      int code = s.key[a][0] ? s.key[a][0] : s.key[a][1];
      // cx advances by the width keyCap returns, so the label follows the last cap however wide
      // the key names are.
      cx += keyCap(cx, cy, 27 * u, keyName(code), uiAlpha, 0) + 4 * u;
    }
    gfx.text(cx + 4 * u, cy + 3 * u, 18 * u, col(kPaper, 0.8f), kEntries[j].label, 0, 0);
  }
}

// Order matters here: the save has to come before race.settings is replaced, or defaults would be
// written in place of the rider's progress. A failed save shows a toast and the sign-out
// continues.
void signOut() {
  if (signedIn) onlineSignOut();
  saveSettingsOrToast();  // the profile's progress is written before it is left
  profileSettingsPath.clear();
  SignInForm& form = signInForm;
  form.active = true;
  profileName.clear();
  form.focus = playOffline ? 1 : 0;
  form.name.clear();
  form.message.clear();
  wipePasswords(form);
  race.settings = Settings();
  if (race.player) race.player->name = "YOU";
  // Runs after the reset so that the rider takes on the default looks and not those of the profile
  // just left.
  race.applyPlayerLooks();
}

void bottomButtons(float u, float t) {
  uiAlpha = fadeAt(t, 0.445f);
  const float H = float(gfx.height);
  if (accentButton(68 * u, H - 80 * u, 150 * u, 40 * u, "SIGN OUT", kLime)) signOut();
  if (accentButton(230 * u, H - 80 * u, 110 * u, 40 * u, "QUIT", 0xFF4E38)) running = false;
}

void profilePanel(float u, float t) {
  const float f = fadeAt(t, 0.13f);
  uiAlpha = f;
  // Anchored to the right edge: at rest 48u remain beside the 420u panel, and it slides in from
  // 40u further right.
  const float px = float(gfx.width) - 468 * u + (1 - f) * 40 * u;
  cutPanel(px + 4 * u, 46 * u, 420 * u, 104 * u, 14 * u, col(0x000000, 0.3f));
  cutPanel(px, 40 * u, 420 * u, 104 * u, 14 * u, col(0x09121B, 0.86f));
  gfx.rect(px, 40 * u, 420 * u, 3 * u, col(kLime));

  cutPanel(px + 16 * u, 56 * u, 72 * u, 72 * u, 10 * u, col(kLime));
  std::string initial = profileName.empty() ? "?" : upper(profileName.substr(0, 1));
  gfx.text(px + 52 * u, 62 * u, 50 * u, col(kInk), initial, 1, -0.05f);

  // A long name is drawn smaller, never clipped.
  const float wide = gfx.textWidth(34 * u, profileName);
  // The name may take 190u. One that measures 380u at full size is drawn at 17u; an empty name
  // measures 0, and the test avoids dividing by it.
  const float size = 34 * u * (wide > 0 ? std::min(1.0f, 190 * u / wide) : 1.0f);
  gfx.text(px + 106 * u, 58 * u, size, col(kPaper), profileName, 0, -0.06f);

  uint32_t statusColour = 0x7D8C98;
  const char* status = "OFFLINE PROFILE";
  // netState() counts as online at 2 only. A signed-in rider in another state sees RECONNECTING,
  // and one not signed in keeps the offline text.
  if (signedIn && netState() == 2) {
    statusColour = 0x5DFF8A;
    status = "ONLINE";
  } else if (signedIn) {
    statusColour = 0xFFC653;
    status = "RECONNECTING";
  }
  ringArc(px + 113 * u, 112 * u, 0, 5 * u, 0, 2 * kPi, col(statusColour), 12);
  gfx.text(px + 126 * u, 102 * u, 16 * u, col(statusColour), status, 0, -0.02f);

  gfx.text(px + 398 * u, 56 * u, 15 * u, col(kPaper, 0.55f), "BALANCE", 2, 0);
  gfx.text(px + 398 * u, 78 * u, 32 * u, col(0xFFC653), formatMoney(race.settings.money), 2, -0.04f);
}

void bikePanel(float u, float t) {
  const float f = fadeAt(t, 0.22f);
  uiAlpha = f;
  const float bx = float(gfx.width) - 488 * u + (1 - f) * 40 * u, by = float(gfx.height) - 284 * u;
  const float w = 440 * u, h = 236 * u;
  const bool hovered = mouseIn(bx, by, w, h);
  const float a = uiAnim(widgetKey(bx, by, kSaltBikePanelHover), hovered ? 1.0f : 0.0f, 14);

  cutPanel(bx + 4 * u, by + 6 * u, w, h, 16 * u, col(0x000000, 0.3f));
  cutPanel(bx, by, w, h, 16 * u, fadeColour(mixColour(0x09121B, 0x122030, a, 0.86f)));
  gfx.rect(bx, by, w, 3 * u, col(kLime));

  // The saved index is clamped before the lookup, so a bad value in the settings cannot read
  // outside the table.
  const BikeSpec& bike = bikeTable[std::clamp(race.settings.bike, 0, 4)];
  gfx.text(bx + 24 * u, by + 18 * u, 16 * u, col(kLime), "CURRENT BIKE", 0, -0.03f);
  gfx.text(bx + 416 * u, by + 18 * u, 16 * u, col(kPaper, 0.55f), upper(bike.bikeClass), 2, -0.03f);
  gfx.text(bx + 22 * u, by + 40 * u, 46 * u, col(kPaper), bike.name, 0, -0.12f);

  struct Stat {
    const char* label;
    float value, lo, hi;
  };
  // These ranges differ from those in garageStatFill, so one bike fills the two screens
  // differently: a top speed of 75 gives 0.5 here and 0.6 in the garage.
  const Stat stats[4] = {{"TOP SPEED", bike.topSpeed, 66, 84},
                         {"ACCELERATION", bike.accel, 23, 33},
                         {"HANDLING", bike.handling, 0.8f, 1.35f},
                         {"TRICKS", bike.trickRate, 0.8f, 1.4f}};
  for (int k = 0; k < 4; ++k) {
    const float ly = by + float(108 + 26 * k) * u;
    gfx.text(bx + 24 * u, ly, 15 * u, col(kPaper, 0.6f), stats[k].label, 0, -0.02f);
    const float q = std::clamp((stats[k].value - stats[k].lo) / (stats[k].hi - stats[k].lo), 0.0f, 1.0f);
    // Row k starts growing at 0.3 + 0.06k and takes 0.6 to finish.
    const float g = std::clamp((t - 0.3f - 0.06f * float(k)) * 1.6667f, 0.0f, 1.0f);
    // The number of lit cells, eased out with a cubic. At full growth q = 0 lights 2 cells, q =
    // 0.5 lights 6 (5.74 rounded up) and q = 1 lights all 10. Subtracting 0.01 stops a rounding
    // error just above a whole number from lighting one more.
    const float lit = (1.5f + 8.5f * q) * (1 - (1 - g) * (1 - g) * (1 - g)) - 0.01f;
    for (int c = 0; c < 10; ++c) {
      Colour cell = float(c) < lit ? col(kLime, 0.35f + 0.065f * float(c + 1)) : col(0xFFFFFF, 0.08f);
      gfx.rect(bx + 170 * u + 24.6f * u * float(c), ly + 4 * u, 21.6f * u, 9 * u, cell);
    }
  }
  const Colour more = col(kLime, 0.55f + 0.45f * a);
  gfx.text(bx + 416 * u, by + 202 * u, 17 * u, more, "CUSTOMISE", 2, -0.03f);
  chevron(bx + 420 * u + 4 * a * u, by + 205 * u, 14 * u, 3 * u, more);
  hoverSound(bx, by, hovered);
  if (hovered && mouseClicked) screen = ScreenGarage;
}

}  // namespace

// Lists just the settings that count in the chosen mode, by the same tests that enable the laps
// and rivals rows of the quick-race screen. Stunt mode therefore shows its name alone.
std::string playSummary(const Settings& s) {
  const int mode = std::clamp(s.qmode, 0, 4);
  std::string line = upper(modeNames[mode]);
  if (mode != ModeElimination && mode != ModeStunt)
    line += "     /     " + std::to_string(s.laps) + (s.laps == 1 ? " LAP" : " LAPS");
  if (mode != ModeTimeAttack && mode != ModeStunt) line += "     /     " + std::to_string(s.rivals) + " RIVALS";
  return line;
}

// Returns false after telling the player; an empty error text is replaced by a general message so
// the toast is never blank.
bool saveSettingsOrToast() {
  std::string err;
  if (saveSettings(race.settings, &err)) return true;
  showToast(err.empty() ? "Could not save settings" : err);
  return false;
}

void screenMain() {
  const float u = uiUnit();
  // Read once and passed down, because a second read in the same frame would restart the timer.
  const float t = uiShownTime(1);
  menuBackground(u);

  // Header strip.
  {
    const float f = fadeAt(t, 0.04f);
    uiAlpha = f;
    const char* text = "SEASON 1     /     DAVEZAZUR EZIZADI";
    const float tw = gfx.textWidth(18 * u, text);
    const float hx = 68 * u - (1 - f) * 30 * u;
    gfx.rect(hx, 192 * u, tw + 36 * u, 34 * u, col(kLime, 0.1f));
    gfx.rect(hx, 192 * u, 4 * u, 34 * u, col(kLime));
    gfx.text(hx + 18 * u, 199 * u, 18 * u, col(kLime), text, 0, -0.04f);
  }
  playCard(u, t);
  tiles(u, t);
  legend(u, t);
  bottomButtons(u, t);
  profilePanel(u, t);
  bikePanel(u, t);
  // Without this, whatever is drawn next would inherit the fade of the bike panel.
  uiAlpha = 1;
}
