// The SETTINGS screen: six tabs of options rebuilt from the live record every frame. A change is written, applied
// and saved the moment it happens; a help panel explains the row under the mouse. Drawn from the main menu and over
// a paused offline race.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/input.h"
#include "app/settings.h"
#include "app/window.h"
#include "sim/race.h"
#include "ui/screen_settings.h"
#include "ui/screens.h"

// Runs the settings screen: screenSettings draws the tab cards, then builds the open tab's rows
// with settingsRows and passes them to optionList. Each row converts a stored value to a choice
// position, and its callback writes the choice back into race.settings; applyAndReport follows
// once a change is reported. shownTime has to be set first in the frame, since rowFadeIn derives
// the fades from it. hoveredOption is cleared before the rows and read after them by the help
// panel. The controls tab takes a separate path and returns early.
int settingsTab = 0;
// Negative while no key is being captured. Changing tab or leaving the screen sets it back to -1,
// so a capture cannot outlive the table it was started from.
int captureAction = -1;
int captureColumn = 0;
// Chooses where DONE and Escape lead: the race screen when true, the main menu when false.
bool settingsFromPause = false;

namespace {

// The time the screen has been shown, read once a frame (a second read in the same frame would restart it).
float shownTime = 0;

struct TabCard {
  const char* title;
  int id;
  const char* subtitle;
};
// The position gives the card its number, place and fade delay, while id is what settingsTab
// holds. The order can change without touching the tab logic, except that cardOfTab refers to
// AUDIO as entry 3.
constexpr TabCard kTabCards[6] = {
    {"GRAPHICS", TabGraphics, "Quality and effects"},  {"GAMEPLAY", TabGameplay, "Rivals, camera and assists"},
    {"CONTROLS", TabControls, "Keys and controller"},  {"AUDIO", TabAudio, "Volume"},
    {"DISPLAY", TabDisplay, "Screen and frame rate"}, {"EFFECTS", TabEffects, "Flames, ducks and loops"},
};

struct QualityCard {
  const char* title;
  const char* subtitle;
};
// The position is the preset number stored in the settings; the last one, 5, marks a custom mix.
constexpr QualityCard kQualityCards[6] = {
    {"LOW", "Fastest"},         {"MEDIUM", "Balanced"},     {"HIGH", "Sharp"},
    {"ULTRA", "Full effects"}, {"ULTRA+", "The best look"}, {"CUSTOM", "Your own mix"},
};

struct HelpEntry {
  const char* label;
  const char* text;
};
// Looked up by exact label text, so a row renamed in one of the builders below loses its help
// silently unless the entry here is renamed too.
constexpr HelpEntry kHelp[] = {
    {"Ray-traced lighting", "Traced bounce light and reflections. The biggest visual upgrade, and the heaviest option."},
    {"Hold frame rate (dynamic res)",
     "Lowers the 3D resolution a little in heavy moments so the frame rate holds at the target. The menus stay "
     "sharp."},
    {"Edge smoothing (FXAA)", "A cheap post-process pass that softens jagged edges. Works well alongside MSAA."},
    {"Hardware RT (DXR, may stutter)", "Uses the graphics card's ray-tracing cores. Can hitch on some drivers."},
    {"Anti-aliasing (MSAA)", "Smooths the edges of bikes, trees and track. 4x is cleaner but costs more."},
    {"Render scale", "The resolution of the 3D scene. Above 100% renders extra pixels for a sharper picture."},
    {"Shadows", "Sun and moon shadows from riders, trees and props."},
    {"Soft shadows (PCSS)", "Shadows get softer the further they fall from what casts them, like real ones."},
    {"Shadow resolution", "Higher values give crisper shadow edges."},
    {"Volumetric clouds", "Real 3D clouds that drift and catch the light."},
    {"Cloud quality", "More detail inside the clouds: smoother and softer, but slower."},
    {"Wet track", "Puddles and reflections on the road in wet weather."},
    {"Bloom", "Bright lights, nitro flames and fairy lights glow."},
    {"Difficulty", "How fast and clever the rival riders are."},
    {"Rival aggression", "How often rivals shove you, whack you and use items on you."},
    {"Default camera", "The camera each race starts with."},
    {"Field of view", "Wider shows more around you and feels faster."},
    {"Speed units", "Speedometer in kilometres or miles per hour."},
    {"Trick landing assist", "Helps you land flips and spins cleanly."},
    {"Camera shake", "The camera shakes on hits, landings and nitro."},
    {"Minimap", "The round track map in the bottom-left corner."},
    {"Slow motion", "Slow-motion moments for big takedowns and stunts."},
    {"Commentary", "Commentator lines about what happens in the race."},
    {"Controller rumble", "Gamepad vibration for impacts and the engine."},
    {"Frame rate limit", "Caps the frame rate to save power or keep it steady."},
    {"V-Sync", "Matches your monitor's refresh to stop tearing. Adds a little input delay."},
    {"Show FPS", "A frame rate counter at the top of the screen. F1 also toggles it."},
    {"Fullscreen", "Fill the whole screen. F11 or Alt+Enter also toggles it, and the game remembers your choice."},
    {"Scenery distance", "How far away trees and props are drawn."},
    {"Exposure", "Overall picture brightness."},
    {"Rider names", "Name tags above the rival riders."},
    {"Cinematic loops", "The camera swings out to show you going round loops."},
    {"Exhaust flames", "Flames from the exhaust on nitro."},
    {"Rubber duck shove", "The rubber duck gag on shove takedowns."},
    {"Master volume", "Everything you hear."},
    {"Effects", "Crashes, items, whacks, rings and menu sounds."},
    {"Engine", "Your engine and the rival bikes."},
};

const std::vector<std::string>& toggleChoices() {
  static const std::vector<std::string> c{"Off", "On"};
  return c;
}

// The position is the volume in tenths, which audioRows relies on when converting.
const std::vector<std::string>& volumeChoices() {
  static const std::vector<std::string> c{"0%",  "10%", "20%", "30%", "40%", "50%",
                                          "60%", "70%", "80%", "90%", "100%"};
  return c;
}

// round(x) limited to lo..hi; a value that is not a number shows as lo.
int roundedIn(float x, int lo, int hi) {
  // Written as a negated comparison because every comparison with NaN is false, which sends NaN to
  // lo as well.
  if (!(x >= float(lo))) return lo;
  // Large values and infinity leave here, before lround could be given a number it cannot
  // represent.
  if (x >= float(hi)) return hi;
  return std::clamp(int(std::lround(x)), lo, hi);
}

OptionRow row(const char* label, std::vector<std::string> choices, int value, std::function<void(int)> onChange) {
  OptionRow r;
  r.label = label;
  r.choices = std::move(choices);
  r.value = value;
  r.onChange = std::move(onChange);
  return r;
}

// A switch over a bool field.
OptionRow toggle(const char* label, bool& field, bool custom, Settings* s) {
  // The callback keeps the field's address, so the settings object must stay in place for as long
  // as the row is used.
  bool* f = &field;
  return row(label, toggleChoices(), field ? 1 : 0, [f, custom, s](int v) {
    *f = v != 0;
    // Switches that belong to a quality preset mark the mix as custom when changed; those passed
    // custom = false leave the preset card selected.
    if (custom) s->preset = 5;
  });
}

// Values that match no choice still need a position to show, so each row falls back to a nearby or
// default one. The stored value stays as it is until the player changes that row.
void graphicsRows(std::vector<OptionRow>& rows, Settings* s) {
  GfxSettings& g = s->gfx;
  rows.push_back(toggle("Ray-traced lighting", g.rt, true, s));
  {
    static const int fps[5] = {0, 60, 90, 120, 144};
    int shown = 0;
    // A target not in the table, such as 100, leaves shown at 0 and reads as Off.
    for (int i = 1; i < 5; ++i)
      if (g.dynfps == fps[i]) shown = i;
    rows.push_back(row("Hold frame rate (dynamic res)", {"Off", "60 FPS", "90 FPS", "120 FPS", "144 FPS"}, shown,
                       [s](int v) { s->gfx.dynfps = fps[std::clamp(v, 0, 4)]; }));
  }
  rows.push_back(toggle("Edge smoothing (FXAA)", g.fxaa, false, s));
  rows.push_back(toggle("Hardware RT (DXR, may stutter)", g.hwrt, false, s));
  // Sample counts other than 1 and 2 are shown as 4x.
  rows.push_back(row("Anti-aliasing (MSAA)", {"Off", "2x", "4x"}, g.msaa == 1 ? 0 : g.msaa == 2 ? 1 : 2, [s](int v) {
    static const int samples[3] = {1, 2, 4};
    s->gfx.msaa = samples[std::clamp(v, 0, 2)];
    s->preset = 5;
  }));
  // Inverse of the formula in the callback: a scale of 1.25 gives (1.25 - 0.5) * 4 = 3, the 125%
  // choice, and 1.1 gives 2.4, shown as 100%.
  rows.push_back(row("Render scale", {"50%", "75%", "100%", "125%", "150%"}, roundedIn((g.scale - 0.5f) * 4, 0, 4),
                     [s](int v) {
                       s->gfx.scale = 0.5f + 0.25f * float(std::clamp(v, 0, 4));
                       s->preset = 5;
                     }));
  rows.push_back(toggle("Shadows", g.shadows, true, s));
  rows.push_back(toggle("Soft shadows (PCSS)", g.soft, true, s));
  rows.push_back(row("Shadow resolution", {"1024", "2048", "4096"},
                     g.shadowRes == 1024 ? 0 : g.shadowRes == 2048 ? 1 : 2, [s](int v) {
                       // Each step doubles the size: 1024 shifted by 0, 1 or 2 gives 1024, 2048 or
                       // 4096.
                       s->gfx.shadowRes = 1024 << std::clamp(v, 0, 2);
                       s->preset = 5;
                     }));
  rows.push_back(toggle("Volumetric clouds", g.clouds, true, s));
  // Each limit is the step count of its choice, so values in between show as the next one up: 40
  // reads as High, which stores 48.
  rows.push_back(row("Cloud quality", {"Low", "Medium", "High", "Ultra"},
                     g.cloudSteps <= 20 ? 0 : g.cloudSteps <= 32 ? 1 : g.cloudSteps <= 48 ? 2 : 3, [s](int v) {
                       static const int steps[4] = {20, 32, 48, 72};
                       s->gfx.cloudSteps = steps[std::clamp(v, 0, 3)];
                       s->preset = 5;
                     }));
  rows.push_back(toggle("Wet track", g.wet, false, s));
  rows.push_back(toggle("Bloom", g.bloom, true, s));
}

void gameplayRows(std::vector<OptionRow>& rows, Settings* s) {
  // Difficulty, aggression and camera are stored as the choice position itself, so reordering
  // these labels would change the meaning of saved settings.
  rows.push_back(row("Difficulty", {"Easy", "Normal", "Hard"}, s->diff, [s](int v) { s->diff = v; }));
  rows.push_back(row("Rival aggression", {"Calm", "Normal", "Brutal"}, s->aggr, [s](int v) { s->aggr = v; }));
  rows.push_back(row("Default camera", {"Chase", "Close chase", "Helmet", "Shoulder"}, s->cam,
                     [s](int v) { s->cam = v; }));
  const float f = s->fov;
  // The limits lie one above the first four offered angles, so each of those finds its own label,
  // and a stored 60 shows as 62.
  const int fovShown = f <= 56 ? 0 : f <= 63 ? 1 : f <= 71 ? 2 : f <= 81 ? 3 : 4;
  rows.push_back(row("Field of view", {"55", "62", "70", "80", "90"}, fovShown, [s](int v) {
    static const float fov[5] = {55, 62, 70, 80, 90};
    s->fov = fov[std::clamp(v, 0, 4)];
  }));
  rows.push_back(row("Speed units", {"km/h", "mph"}, s->mph ? 1 : 0, [s](int v) { s->mph = v != 0; }));
  rows.push_back(toggle("Trick landing assist", s->assist, false, s));
  rows.push_back(toggle("Camera shake", s->shake, false, s));
  rows.push_back(toggle("Minimap", s->map, false, s));
  rows.push_back(toggle("Slow motion", s->slowmo, false, s));
  rows.push_back(toggle("Commentary", s->comms, false, s));
  rows.push_back(toggle("Controller rumble", s->rumble, false, s));
}

void audioRows(std::vector<OptionRow>& rows, Settings* s) {
  // field refers to a member of the settings, and its address is copied into the row's callback,
  // which runs after this helper has gone out of scope.
  auto volume = [&](const char* label, float& field) {
    float* f = &field;
    // Rounding matters here: 0.7 * 10 may come out just under 7 in floating point, and truncating
    // would show 60%.
    rows.push_back(row(label, volumeChoices(), roundedIn(field * 10, 0, 10),
                       [f](int v) { *f = float(std::clamp(v, 0, 10)) * 0.1f; }));
  };
  volume("Master volume", s->vol);
  volume("Effects", s->sfx);
  volume("Engine", s->eng);
}

void displayRows(std::vector<OptionRow>& rows, Settings* s) {
  // The stored limit is a position in this list, not a number of frames, so new entries belong at
  // the end.
  rows.push_back(row("Frame rate limit",
                     {"Unlimited", "30 FPS", "45 FPS", "60 FPS", "75 FPS", "90 FPS", "120 FPS", "144 FPS", "165 FPS"},
                     s->fpsLimit, [s](int v) { s->fpsLimit = v; }));
  rows.push_back(toggle("V-Sync", s->gfx.vsync, false, s));
  rows.push_back(toggle("Show FPS", s->fps, false, s));
  // The window's state, not a stored field: either side of the switch flips it.
  rows.push_back(row("Fullscreen", toggleChoices(), fullscreen ? 1 : 0, [](int) { toggleFullscreen(); }));
  rows.push_back(row("Scenery distance", {"Near", "Standard", "Far"}, s->detail, [s](int v) { s->detail = v; }));
  rows.push_back(row("Exposure", {"Low", "Normal", "Bright", "Very bright"}, s->grade, [s](int v) { s->grade = v; }));
  rows.push_back(toggle("Rider names", s->names, false, s));
}

void effectsRows(std::vector<OptionRow>& rows, Settings* s) {
  rows.push_back(toggle("Cinematic loops", s->cinema, false, s));
  rows.push_back(toggle("Exhaust flames", s->flames, false, s));
  rows.push_back(toggle("Rubber duck shove", s->quack, false, s));
}

const TabCard& cardOfTab(int tab) {
  for (const TabCard& c : kTabCards)
    if (c.id == tab) return c;
  // Must stay the AUDIO entry, because settingsRows also builds the audio rows for an unknown tab
  // and the title has to match them.
  return kTabCards[3];  // AUDIO stands in for an unknown tab
}

void applyAndReport() {
  std::string err;
  if (!applySettings(&err)) showToast(err.empty() ? "Could not save settings" : err);
}

// The six quality cards of the GRAPHICS tab; a click on another card applies its profile (or marks Custom).
void qualityCards(float C, float u) {
  Settings& s = race.settings;
  // Six cards share the 900u panel after two 40u margins and five 10u gaps: 770u / 6, about 128u
  // each.
  const float w = (900 * u - 80 * u - 50 * u) / 6, h = 84 * u, y = 180 * u;
  // Taken before the loop, so the highlight moves to a clicked card in the next frame.
  const int selected = std::clamp(int(s.preset), 0, 5);
  for (int k = 0; k < 6; ++k) {
    const float x = C + 40 * u + float(k) * (w + 10 * u);
    const bool hovered = mouseIn(x, y, w, h);
    const bool isSel = k == selected;
    const float hv = uiAnim(widgetKey(x, y, kSaltQualityHover), hovered ? 1.0f : 0.0f, 16);
    const float sv = uiAnim(widgetKey(x, y, kSaltQualitySelected), isSel ? 1.0f : 0.0f, 16);
    Colour base = mixColour(0x0B131B, 0x223241, hv, 0.95f);
    const Colour lime = hexColour(kLime);
    // Blends the colour channels towards lime by sv and leaves the alpha of 0.95 alone, so the
    // card stays equally solid while the selection fades in.
    base.r += (lime.r - base.r) * sv;
    base.g += (lime.g - base.g) * sv;
    base.b += (lime.b - base.b) * sv;
    cutPanel(x, y, w, h, 12 * u, fadeColour(base));
    if (isSel) {
      gfx.rect(x, y, w, 2 * u, fadeColour(hexColour(0xFFFFFF, 0.5f)));
      slashStripes(x + w - 40 * u, y + 12 * u, 18 * u, 4 * u, 8 * u, fadeColour(hexColour(kInk, 0.35f)));
    }
    const Colour title = isSel ? hexColour(kInk, 1) : hexColour(kPaper, 0.75f + 0.25f * hv);
    const Colour sub = isSel ? hexColour(kInk, 0.65f) : hexColour(kPaper, 0.45f);
    gfx.text(x + 14 * u, 196 * u, 24 * u, fadeColour(title), kQualityCards[k].title, 0, -0.05f);
    gfx.text(x + 15 * u, 230 * u, 15 * u, fadeColour(sub), kQualityCards[k].subtitle, 0, -0.02f);
    hoverSound(x, y, hovered);
    // A click on the selected card is ignored, which avoids a needless apply and save. CUSTOM
    // changes the preset number alone and keeps the current values; the other cards load theirs
    // through applyPreset.
    if (hovered && mouseClicked && !isSel) {
      if (k == 5)
        s.preset = 5;
      else
        s.applyPreset(k);
      applyAndReport();
    }
  }
}

// Has to be drawn after the option list: hoveredOption is cleared earlier in the frame, so before
// the list there would be no row to explain.
void helpPanel(float R, float Wp, float u) {
  const float e = rowFadeIn(4);
  // The offset is the cube of what remains of an already eased fade, so it dies away quickly: at e
  // = 0.5 only 3.75u of the 30u are left.
  const float x = R + (1 - e) * (1 - e) * (1 - e) * 30 * u;
  cutPanel(x, 60 * u, Wp, 330 * u, 16 * u, fadeColour(hexColour(0x08111A, 0.86f * e)));
  gfx.rect(x, 60 * u, Wp, 3 * u, fadeColour(hexColour(kLime, 1)));
  gfx.text(x + 26 * u, 84 * u, 15 * u, fadeColour(hexColour(kLime, 1)), "ABOUT THIS SETTING", 0, -0.02f);
  const float tw = Wp - 52 * u, tx = x + 26 * u;
  if (hoveredOption) {
    // wrapText returns the height it used, which puts the help text 10u below the label even when
    // the label wraps onto several lines.
    const float used = wrapText(tx, 112 * u, tw, 30 * u, hoveredOption, fadeColour(hexColour(kPaper, 1)), 1.15f);
    // A row without a help entry shows its label alone.
    if (const char* help = settingsHelp(hoveredOption))
      wrapText(tx, 112 * u + used + 10 * u, tw, 19 * u, help, fadeColour(hexColour(kPaper, 0.72f)), 1.35f);
  } else {
    wrapText(tx, 116 * u, tw, 20 * u,
             "Point at a setting to see what it does. Changes apply straight away and are saved to your profile.",
             fadeColour(hexColour(kPaper, 0.55f)), 1.35f);
  }
}

// Shares the delay and slide of the help panel, so the two move in together. That panel ends at
// 390u, which leaves a gap of 18u.
void renderTimePanel(float R, float Wp, float u) {
  const float e = rowFadeIn(4);
  const float x = R + (1 - e) * (1 - e) * (1 - e) * 30 * u;
  cutPanel(x, 408 * u, Wp, 110 * u, 16 * u, fadeColour(hexColour(0x08111A, 0.86f * e)));
  gfx.text(x + 26 * u, 428 * u, 15 * u, fadeColour(hexColour(kPaper, 0.5f)), "LIVE RENDER TIME", 0, -0.02f);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f ms", double(gfx.renderMs));
  gfx.text(x + 26 * u, 450 * u, 40 * u, fadeColour(hexColour(kLime, 1)), buf, 0, -0.06f);
  std::snprintf(buf, sizeof buf, "%d x %d", int(gfx.renderWidth), int(gfx.renderHeight));
  gfx.text(x + Wp - 26 * u, 462 * u, 18 * u, fadeColour(hexColour(kPaper, 0.55f)), buf, 2, 0);
}

}  // namespace

// Item i starts at 0.035i and needs 0.35 to finish, since 0.35 * 2.857143 = 1; item 4 runs from
// 0.14 to 0.49. The cubic ease-out makes it fast at first: halfway through, the result is already
// 0.875.
float rowFadeIn(int i) {
  const float c = std::clamp((shownTime - 0.035f * float(i)) * 2.857143f, 0.0f, 1.0f);
  const float k = 1 - c;
  return 1 - k * k * k;
}

// The rows hold pointers into s and write through them, so s must outlive the returned list. The
// controls tab gets an empty list because it draws its own table.
std::vector<OptionRow> settingsRows(int tab, Settings& s) {
  std::vector<OptionRow> rows;
  switch (tab) {
    case TabGraphics: graphicsRows(rows, &s); break;
    case TabGameplay: gameplayRows(rows, &s); break;
    case TabDisplay: displayRows(rows, &s); break;
    case TabEffects: effectsRows(rows, &s); break;
    case TabControls: break;
    default: audioRows(rows, &s); break;
  }
  return rows;
}

// Returns null for a null or unknown label, which callers have to check.
const char* settingsHelp(const char* label) {
  if (!label) return nullptr;
  for (const HelpEntry& h : kHelp)
    if (std::strcmp(h.label, label) == 0) return h.text;
  return nullptr;
}

// Divides the height left above a 100-unit bottom margin among the rows, capped at 60. Thirteen
// graphics rows from 286 get 694 / 13, about 53.4 each; eleven gameplay rows from 180 would get
// 72.7 and are held at 60. Taking n as at least 1 avoids a division by zero.
float settingsRowPitch(float y0Units, size_t n) {
  // (H - 100u - y0) / (n u) with H = 1080u: the window size drops out.
  return std::min((1080.0f - 100.0f - y0Units) / float(std::max<size_t>(n, 1)), 60.0f);
}

void screenSettings() {
  const float u = uiUnit();
  const float W = float(gfx.width), H = float(gfx.height);
  // At full width the 1660u hold tabs of 310u, a content panel of 900u and a right column of 390u,
  // with 30u gaps. In a narrower window only the right column, Wp, shrinks.
  const float E = std::min(W - 100 * u, 1660 * u);
  const float F = (W - E) / 2;
  const float C = F + 340 * u;
  const float R = F + 1270 * u, Wp = E - 1270 * u;
  // Must come before the first rowFadeIn call, which would otherwise use the time of the previous
  // frame.
  shownTime = uiShownTime(3);

  // 1. Backdrop.
  gfx.rect(0, 0, W, H, hexColour(0x03070C, 0.9f));
  gfx.rect(0, 0, W, 6 * u, hexColour(kLime, 1));

  // 2. Header and title.
  const float a0 = rowFadeIn(0);
  uiAlpha = a0;
  gfx.text(F, 66 * u, 16 * u, fadeColour(hexColour(kPaper, 0.5f)),
           settingsFromPause ? "PAUSED     /     SETTINGS" : "MENU     /     SETTINGS", 0, -0.03f);
  gfx.text(F - (1 - a0) * 30 * u, 86 * u, 66 * u, fadeColour(hexColour(kPaper, 1)), "SETTINGS", 0, -0.12f);

  // 3. Tab cards.
  for (int i = 1; i <= 6; ++i) {
    const float ai = rowFadeIn(i);
    uiAlpha = ai;
    const TabCard& card = kTabCards[i - 1];
    // menuCard stands first in the condition so that the open tab's card is still drawn; a click
    // on it has no effect and leaves a running key capture alone.
    if (menuCard(F - (1 - ai) * 30 * u, 190 * u + 74 * u * float(i - 1), 310 * u, 66 * u, i, card.title,
                 card.subtitle, nullptr, kLime, settingsTab == card.id) &&
        settingsTab != card.id) {
      settingsTab = card.id;
      captureAction = -1;
    }
  }

  // 4. DONE, and Escape when no key is being captured.
  uiAlpha = rowFadeIn(8);
  const bool done = button(F, H - 150 * u, 310 * u, 62 * u, "DONE", true, false);
  // During a key capture Escape belongs to the capture and must not close the screen.
  const bool escape = keysPressed[VkEscape] && captureAction < 0;
  const float capW = keyCap(F, H - 74 * u, 24 * u, "ESC", uiAlpha, 0);
  gfx.text(F + capW + 8 * u, H - 72 * u, 16 * u, fadeColour(hexColour(kPaper, 0.55f)), "BACK", 0, -0.02f);
  gfx.text(F + 310 * u, H - 72 * u, 14 * u, fadeColour(hexColour(kPaper, 0.4f)), "HDRIs: Poly Haven, CC0", 2, 0);
  if (done || escape) {
    if (escape) keysPressed[VkEscape] = 0;  // nothing behind the screen sees this press
    captureAction = -1;
    // The function carries on after this, so the frame is drawn to the end although another screen
    // has been chosen.
    screen = settingsFromPause ? ScreenRace : ScreenMain;
  }

  // 5. Content panel with the open tab's title.
  const float a2 = rowFadeIn(2);
  uiAlpha = a2;
  panel(C + (1 - a2) * 30 * u, 60 * u, 900 * u, H - 120 * u, 0.9f * a2);
  const TabCard& open = cardOfTab(settingsTab);
  gfx.text(C + 40 * u, 84 * u, 44 * u, fadeColour(hexColour(kPaper, 1)), open.title, 0, -0.1f);
  gfx.text(C + 42 * u, 136 * u, 18 * u, fadeColour(hexColour(kPaper, 0.55f)), open.subtitle, 0, -0.02f);

  // 6.
  uiAlpha = 1;
  // Cleared each frame so that the help panel does not keep explaining a row the mouse has left.
  hoveredOption = nullptr;

  // 7. CONTROLS: the key table and its two side panels, no option rows.
  if (settingsTab == TabControls) {
    controlsTab(C, 0, 900 * u);
    const float L = rowFadeIn(4);
    controlsSidePanels(R + (1 - L) * 30 * u, Wp, L);
    uiAlpha = 1;
    return;
  }

  // 8.-10. Quality cards (GRAPHICS) and the option rows.
  Settings& s = race.settings;
  float y0 = 180;
  if (settingsTab == TabGraphics) {
    // Comes before settingsRows so that a preset clicked in this frame already shows in the rows
    // below.
    qualityCards(C, u);
    // In units of u: the cards' top, their height and a gap of 22, which makes 286.
    y0 = 180 + 84 + 22;
  }
  const std::vector<OptionRow> rows = settingsRows(settingsTab, s);
  // The callbacks have already written the new value by the time this returns true, so one apply
  // and save covers the change.
  if (optionList(rows, C, y0 * u, 900 * u, settingsRowPitch(y0, rows.size()))) applyAndReport();

  // 11.-12. Help panel, and the live render time beside graphics and display options.
  helpPanel(R, Wp, u);
  if (settingsTab == TabGraphics || settingsTab == TabDisplay) renderTimePanel(R, Wp, u);

  // 13.
  uiAlpha = 1;
}
