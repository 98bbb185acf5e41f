// The pause menu of an offline race: header, stats strip, the big RESUME button, five action cards and the
// standings. Each group fades and slides in after its own delay whenever the menu comes back on screen.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/input.h"
#include "app/settings.h"
#include "sim/race.h"
#include "ui/race_screens.h"
#include "ui/screen_settings.h"
#include "ui/screens.h"

namespace {

// Draws the menu over the race and acts on clicks in the same pass, changing the race or the
// current screen directly. The groups share the global uiAlpha: each sets it from its own delay
// before drawing, and most derive their slide offset from the same value. Both ways out of
// screenPause put uiAlpha back to 1, so later drawing does not inherit a half-faded group. The
// standings are read once and serve both the position cell and the table.
constexpr uint32_t kAmber = 0xFFC653, kRed = 0xFF4E38;

// Drawing that should follow its group's fade takes its colour from here; the backdrop uses
// hexColour directly and stays out of the fade.
Colour faded(uint32_t rgb, float a = 1) { return fadeColour(hexColour(rgb, a)); }

void box(float x0, float y0, float x1, float y1, Colour c) { gfx.quad({x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, c); }

std::string upper(std::string s) {
  // The cast matters: toupper is undefined for negative values, which a plain char can hold for
  // bytes above 127.
  for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

void screenPause() {
  Race& r = race;
  const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height);
  const float t = uiShownTime(2);
  // Progress of a group that starts d seconds in: the factor is 1 / 0.35, so it runs for 0.35 s.
  // With d = 0.08 the input to easeOut is 0.5 at t = 0.255.
  auto F = [t](float d) { return easeOut((t - d) * 2.857143f); };

  // Backdrop, darker on the left where the menu sits.
  for (int i = 0; i < 48; ++i) {
    // Both edges are floored by the same formula, so neighbouring strips meet without a gap or
    // overlap. At a width of 1000 the first strip covers 0 to 20 and the second 20 to 41.
    const float x0 = std::floor(float(i) * W / 48), x1 = std::floor(float(i + 1) * W / 48);
    // Opacity falls from 0.92 at the left to 0.32 at the right; the power of 0.6 makes it drop
    // fastest near the left edge.
    gfx.rect(x0, 0, x1 - x0, H, hexColour(0x040910, 0.92f - 0.6f * std::pow(float(i) / 47, 0.6f)));
  }
  gfx.rect(0, 0, W, 6 * u, hexColour(kLime));
  // The bands overlap into a soft glow: the top 10 units get five layers, the last four only one.
  for (float h : {10.0f, 14.0f, 18.0f, 22.0f, 26.0f}) gfx.rect(0, 0, W, h * u, hexColour(kLime, 0.03f));

  float a = uiAlpha = F(0);
  drawLogo(W - 430 * u, 50 * u - (1 - a) * 10 * u, 0.95f * u);

  // Both values index name tables below, so they are limited first.
  const int mode = std::clamp(r.spec.mode, 0, 4), trackId = std::clamp(r.spec.track, 0, 2);
  const std::string header = upper(trackCatalogue[trackId].name) + "     /     " + upper(modeNames[mode]);
  float x = 90 * u - (1 - a) * 30 * u;
  // The box is sized from the measured text plus 18 units on each side.
  box(x, 118 * u, x + gfx.textWidth(18 * u, header) + 36 * u, 152 * u, faded(kLime, 0.1f));
  box(x, 118 * u, x + 4 * u, 152 * u, faded(kLime));
  gfx.text(x + 18 * u, 125 * u, 18 * u, faded(kLime), header, 0, -0.04f);

  x = 90 * u - (1 - a) * 40 * u;
  // The returned width places the stripes right after the word.
  const float tw = gfx.text(x, 160 * u, 116 * u, faded(kPaper), "PAUSED", 0, -0.12f);
  slashStripes(x + tw + 22 * u, 196 * u, 74 * u, 15 * u, 24 * u, faded(kLime));

  // Stats strip.
  const std::vector<Rider*> order = r.standings();
  cutPanel(x, 318 * u, 500 * u, 74 * u, 12 * u, faded(0x0A141E, 0.85f));
  {
    // Only the value of this HUD field is used; the label is chosen here by mode, so the two must
    // keep describing the same quantity.
    HudField second = hudSecondColumn();
    std::string label = mode == ModeElimination ? "RIDERS LEFT" : mode == ModeStunt ? "TIME LEFT" : "LAP";
    struct Cell {
      std::string label, value;
      uint32_t colour;
    } cells[4] = {
        {"POSITION", std::to_string(playerPlace(order)) + "/" + std::to_string(r.active.size()), kLime},
        {label, second.value, kPaper},
        {"RACE TIME", formatTime(r.raceClock), kPaper},
        {"BEST LAP", formatTime(r.bestLap), kAmber},
    };
    for (int i = 0; i < 4; ++i) {
      // Four cells of 125 units fill the 500-unit panel.
      const float xi = x + 125 * u * float(i);
      if (i > 0) box(xi, 332 * u, xi + u, 378 * u, faded(kPaper, 0.1f));
      gfx.text(xi + 18 * u, 330 * u, 14 * u, faded(kPaper, 0.55f), cells[i].label, 0, -0.02f);
      gfx.text(xi + 16 * u, 348 * u, 30 * u, faded(cells[i].colour), cells[i].value, 0, -0.06f);
    }
  }

  // RESUME.
  uiAlpha = F(0.08f);
  x = 90 * u - (1 - uiAlpha) * 40 * u;
  {
    // The hit area uses the sliding x, so it moves with the button while it comes in.
    const bool hovered = mouseIn(x, 414 * u, 500 * u, 92 * u);
    const float E = uiAnim(widgetKey(x, 414 * u, 71271), hovered ? 1.0f : 0.0f, 14);
    cutPanel(x + 5 * u, 421 * u, 500 * u, 92 * u, 16 * u, faded(0, 0.4f));
    cutPanel(x, 414 * u, 500 * u, 92 * u, 16 * u, fadeColour({0.804f + 0.084f * E, 1, 0.196f + 0.301f * E, 1}));
    box(x, 414 * u, x + 500 * u, 417 * u, faded(0xFFFFFF, 0.5f));
    gfx.text(x + 28 * u, 424 * u, 52 * u, faded(kInk), "RESUME", 0, -0.08f);
    gfx.text(x + 30 * u, 478 * u, 16 * u, faded(kInk, 0.65f), "BACK INTO THE RACE", 0, -0.02f);
    for (int j = 0; j < 3; ++j)
      chevron(x + 382 * u + (26 * float(j) + 12 * E) * u, 438 * u, 44 * u, 11 * u,
              faded(kInk, 0.2f + 0.25f * float(j) + 0.15f * E));
    hoverSound(x, 414 * u, hovered);
    // Only the flag changes here; the rest of the menu is still drawn in this frame.
    if (hovered && mouseClicked) r.paused = false;
  }

  // The action cards.
  struct Card {
    const char* title;
    const char* subtitle;
    uint32_t colour;
  } cards[5] = {
      {"RESTART", "Start this race again from the grid", kLime},
      {"REPLAY LAST 12 S", "Watch what just happened", kLime},
      {"PHOTO MODE", "Freeze the action and frame a shot", kLime},
      {"SETTINGS", "Graphics, controls and audio", kLime},
      {"QUIT TO MENU", "Leave this race", kRed},
  };
  for (int i = 0; i < 5; ++i) {
    // The first card waits 0.12 s and the last 0.28 s, between RESUME at 0.08 s and the key hint
    // at 0.32 s.
    uiAlpha = F(0.04f * float(i + 3));
    const float cx = 90 * u - (1 - uiAlpha) * 40 * u;
    // menuCard draws the card and also reports its click, so it has to be called for each card
    // before the switch.
    if (!menuCard(cx, (526 + 70 * float(i)) * u, 500 * u, 62 * u, 0, cards[i].title, cards[i].subtitle, nullptr,
                  cards[i].colour, false))
      continue;
    switch (i) {
      case 0: r.restart(); break;
      case 1: r.enterReplay(); break;  // needs 30 recorded frames, else nothing
      case 2: enterPhotoMode(); break;
      case 3:
        screen = ScreenSettings;
        // Marks that settings was opened from the pause menu. Unlike quitting, this leaves the
        // race paused and intact.
        settingsFromPause = true;
        break;
      case 4: {
        // Read before the reset, so the choice of the next screen does not depend on what reset
        // does to careerEvent.
        const bool career = r.careerEvent >= 0;
        r.paused = false;
        r.reset();
        r.phase = PhaseFrontEnd;
        screen = career ? ScreenCareer : ScreenMain;
        // This return skips the restore at the end of the function, so it needs its own.
        uiAlpha = 1;
        return;  // the race is gone: nothing more of it to show
      }
    }
  }

  // Resume hint.
  a = uiAlpha = F(0.32f);
  // keyCap returns the width of the cap, which depends on the bound key's name; the hint text
  // starts after it.
  const float kw = keyCap(90 * u, H - 78 * u, 28 * u, r.boundKeyName(ActPause), a, 0);
  gfx.text(90 * u + kw + 10 * u, H - 74 * u, 18 * u, faded(kPaper, 0.7f), "RESUME", 0, -0.03f);

  // Standings.
  const float b = uiAlpha = F(0.12f);
  const float n = float(order.size());
  // The panel starts 40 units to the right and slides left, opposite to the menu. Its height grows
  // by 50 units per rider: eight riders give 482.
  const float px = W - 480 * u - 70 * u + (1 - b) * 40 * u, ph = n * 50 * u + 82 * u;
  cutPanel(px + 4 * u, 206 * u, 480 * u, ph, 16 * u, faded(0, 0.3f));
  cutPanel(px, 200 * u, 480 * u, ph, 16 * u, faded(0x08111A, 0.84f));
  box(px, 200 * u, px + 480 * u, 203 * u, faded(kLime));
  gfx.text(px + 26 * u, 220 * u, 26 * u, faded(kPaper), "STANDINGS", 0, -0.06f);
  const bool stunt = mode == ModeStunt;
  gfx.text(px + 454 * u, 226 * u, 15 * u, faded(kPaper, 0.5f), stunt ? "SCORE" : "TAKEDOWNS", 2, -0.02f);
  for (size_t i = 0; i < order.size(); ++i) {
    const Rider* o = order[i];
    const float y = 268 * u + 50 * u * float(i);
    // The row's own fade is multiplied by the panel's, so a row is not stronger than the panel
    // behind it.
    uiAlpha = F(0.15f + 0.04f * float(i)) * b;
    if (o == r.player) {
      box(px + 12 * u, y, px + 468 * u, y + 44 * u, faded(kLime, 0.14f));
      box(px + 12 * u, y, px + 16 * u, y + 44 * u, faded(kLime));
    }
    // Dims the place and name of a rider who is out; the colour chip and the score keep their
    // strength.
    const float dim = o->out ? 0.4f : 1.0f;
    gfx.text(px + 46 * u, y + 8 * u, 24 * u, faded(i == 0 ? kAmber : kPaper, dim), std::to_string(i + 1), 1, 0);
    box(px + 76 * u, y + 12 * u, px + 82 * u, y + 32 * u, faded(o->colour));
    gfx.text(px + 96 * u, y + 9 * u, 23 * u, faded(kPaper, dim), o->out ? o->name + "  /  OUT" : o->name, 0, -0.04f);
    if (stunt)
      gfx.text(px + 452 * u, y + 9 * u, 23 * u, faded(kAmber, 0.85f), std::to_string(o->points), 2, 0);
    else
      gfx.text(px + 452 * u, y + 9 * u, 23 * u, faded(kPaper, 0.85f), std::to_string(o->takedowns) + " KO", 2, 0);
  }
  uiAlpha = 1;
}
