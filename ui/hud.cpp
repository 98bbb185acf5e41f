// The in-race head-up display: name tags, position, score and mode panels, speedometer, minimap, shove prompts,
// warnings, banners, feed, item slot, trick hints and the full-window effects. Everything is rebuilt from the race
// every frame; the only memory of its own is the snow on the lens.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/input.h"
#include "app/settings.h"
#include "core/rng.h"
#include "sim/race.h"
#include "ui/minimap.h"
#include "ui/race_screens.h"
#include "ui/screens.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kAmber = 0xFFC653, kRed = 0xFF4E38, kWhite = 0xFFFFFF, kAlarm = 0xFF4050;

Colour col(uint32_t rgb, float a = 1) { return hexColour(rgb, a); }

// A ring with an inner radius of zero; n is the number of segments.
void disc(float cx, float cy, float r, Colour c, int n) { ringArc(cx, cy, 0, r, 0, 2 * kPi, c, n); }

// Takes two opposite corners, unlike gfx.rect, which takes a corner with a width and a height.
void box(float x0, float y0, float x1, float y1, Colour c) { gfx.quad({x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, c); }

// Rounds half away from zero.
int roundAway(float v) { return int(std::lround(v)); }

void nameTags(float u) {
  Race& r = race;
  for (Rider* o : r.active) {
    if (o == r.player || !o->active || o->crashed) continue;
    Vec3 anchor = r.riderRoot(o) + Vec3{0, 2.1f, 0};
    float d = (anchor - gfx.camPos).length();
    float x = 0, y = 0;
    // Written as a negated test so that a distance that is not a number is skipped too.
    if (!(d <= 70.0f) || !worldToScreen(anchor, x, y)) continue;
    // Both size and opacity shrink with distance: full up to about 20 m, then down to 0.6 from
    // about 45 m on.
    float s = clampf(1.33f - d / 62.0f, 0.6f, 1.0f), k = s * u;
    std::string label = o->name;
    if (o->empTimer > 0)
      label += " / EMP";
    else if (o->grudge)
      label += " / !";
    if (r.spec.mode == ModeLastRider) label += " / " + std::to_string(o->lives);
    float bw = gfx.textWidth(25 * k, label) + 33 * k;
    gfx.rect(x - bw / 2, y - 9 * k, bw, 37 * k, col(kInk, 0.91f * s));
    gfx.rect(x - bw / 2, y - 9 * k, 7 * k, 37 * k, col(o->colour));
    gfx.text(x + 3 * k, y - 6 * k, 25 * k, col(kPaper, s), label, 1, -0.09f);
    // The last two corners coincide, which makes the quad a small triangle pointing down at the
    // rider.
    gfx.quad({x - 8 * k, y + 31 * k}, {x + 8 * k, y + 31 * k}, {x, y + 40 * k}, {x, y + 40 * k}, col(o->colour));
  }
}

// Reads the player without a check; drawHud() returns early when there is none. The same holds for
// the other parts it calls.
void panels(float u, const std::vector<Rider*>& order) {
  Race& r = race;
  Rider* p = r.player;
  panel(30 * u, 30 * u, 330 * u, 190 * u, 0.78f);
  std::string place = std::to_string(playerPlace(order));
  gfx.text(56 * u, 30 * u, 120 * u, col(kWhite), place, 0, -0.2f);
  // Placed by the measured width of the place number, so a two-digit place pushes the field size
  // to the right instead of covering it.
  gfx.text(56 * u + gfx.textWidth(120 * u, place) + 6 * u, 100 * u, 28 * u, col(kPaper, 0.7f),
           "/" + std::to_string(r.active.size()), 0, 0);

  HudField second = hudSecondColumn();
  gfx.text(200 * u, 50 * u, 24 * u, col(kPaper, 0.6f), second.label, 0, 0);
  gfx.text(200 * u, 76 * u, 56 * u, col(second.colour), second.value, 0, 0);

  gfx.text(56 * u, 168 * u, 28 * u, col(kWhite), formatTime(r.raceClock), 0, 0);
  gfx.text(220 * u, 172 * u, 24 * u, col(kPaper, 0.6f), "BEST " + formatTime(r.bestLap), 0, 0);

  panel(30 * u, 236 * u, 330 * u, 70 * u, 0.78f);
  gfx.text(56 * u, 250 * u, 28 * u, col(kAmber), std::to_string(p->points) + " PTS", 0, 0);
  gfx.text(340 * u, 250 * u, 28 * u, col(kWhite), std::to_string(p->takedowns) + " KO", 2, 0);

  HudField mode;
  if (hudModePanel(mode)) {
    panel(30 * u, 322 * u, 330 * u, 70 * u, 0.78f);
    gfx.text(56 * u, 326 * u, 24 * u, col(kPaper, 0.6f), mode.label, 0, 0);
    gfx.text(56 * u, 350 * u, 28 * u, col(mode.colour), mode.value, 0, 0);
  }
}

void speedometer(float u, float W, float H) {
  Race& r = race;
  Rider* p = r.player;
  const float cx = W - 236 * u, cy = H - 226 * u, R = 172 * u;
  const float v = p->crashed ? 0.0f : p->speed;
  const int n = hudSpeedNumber(v, r.settings.mph);
  // The value at the end of the dial. Anything faster keeps the needle at the end, while the
  // number in the middle still shows the real speed.
  const float M = r.settings.mph ? 220.0f : 360.0f;
  const float f = clampf(float(n) / M, 0, 1);
  // Angles grow clockwise because y points down. The scale starts at the lower left and covers
  // three quarters of a turn: 180 km/h is half of 360, which puts the needle straight up.
  const float a0 = 0.75f * kPi, sweep = 1.5f * kPi, theta = a0 + f * sweep;
  const uint32_t gauge = p->nitroOn ? 0x49F3FF : kLime;
  const float rpm = r.playerRpmFrac;

  for (float extra : {18.0f, 24.0f, 30.0f}) disc(cx + 4 * u, cy + 6 * u, R + extra * u, col(0, 0.08f), 80);
  disc(cx, cy, R, col(0x070D14, 0.86f), 96);
  disc(cx, cy, 0.62f * R, col(0x0F1923, 0.6f), 64);
  ringArc(cx, cy, R - 1.5f * u, R, 0, 2 * kPi, col(kPaper, 0.14f), 96);
  ringArc(cx, cy, R - 24 * u, R - 12 * u, a0, a0 + sweep, col(kPaper, 0.09f), 90);
  // Near zero the fill and the needle are left out.
  if (f > 0.002f) {
    ringArc(cx, cy, R - 30 * u, R - 6 * u, a0, theta, col(gauge, 0.16f), 90);
    ringArc(cx, cy, R - 24 * u, R - 12 * u, a0, theta, col(gauge), 90);
    ringArc(cx, cy, R - 32 * u, R - 4 * u, theta - 0.014f, theta + 0.014f, col(kWhite), 2);
  }
  for (int t = 0; t <= int(M); t += 20) {
    const float a = a0 + (float(t) / M) * sweep;
    const bool major = t % 40 == 0;
    ringArc(cx, cy, R - (major ? 46 : 40) * u, R - 34 * u, a - 0.007f, a + 0.007f, col(kPaper, major ? 0.8f : 0.3f),
            1);
    if (major)
      gfx.text(cx + (R - 62 * u) * std::cos(a), cy + (R - 62 * u) * std::sin(a) - 9 * u, 18 * u,
               col(kPaper, t <= n ? 0.9f : 0.45f), std::to_string(t), 1, 0);
  }
  // Above 93% of the revs the whole band turns red for half of every 0.16 s.
  const bool blink = rpm > 0.93f && std::fmod(r.realClock, 0.16f) < 0.08f;
  for (int i = 0; i < 42; ++i) {
    const float b = a0 + float(i) * sweep / 42;
    const bool lit = float(i) < rpm * 42 && v > 1.0f;
    // The colour depends on the segment's place, with steps at 70% and 86% of the 42: segments 0
    // to 29 are blue, 30 to 36 amber and 37 to 41 red. At half revs, segments 0 to 20 are lit.
    uint32_t c = blink ? kRed : float(i) < 29.4f ? 0x8FE6FF : float(i) < 36.12f ? kAmber : kRed;
    ringArc(cx, cy, R + 5 * u, R + 15 * u, b + 0.0157f, b + 0.0965f, col(c, lit ? 1.0f : 0.15f), 2);
  }
  gfx.text(cx, cy - 80 * u, 96 * u, col(kWhite), std::to_string(n), 1, -0.12f);
  gfx.text(cx, cy + 30 * u, 20 * u, col(0x9FB2C2), r.settings.mph ? "MPH" : "KM/H", 1, 0);
  box(cx - 30 * u, cy + 58 * u, cx + 30 * u, cy + 108 * u, col(rpm > 0.93f ? kRed : kLime));
  box(cx - 30 * u, cy + 104 * u, cx + 30 * u, cy + 108 * u, col(0, 0.25f));
  gfx.text(cx, cy + 58 * u, 42 * u, col(kInk), v < 1.0f ? std::string("N") : std::to_string(r.playerGear), 1, -0.09f);
  // Twelve nitro cells fill the gap at the bottom of the dial. The angle falls as i grows, so they
  // run from left to right; half a tank lights six.
  for (int i = 0; i < 12; ++i)
    ringArc(cx, cy, R - 22 * u, R - 6 * u, 2.13377f - 0.109956f * float(i), 2.21734f - 0.109956f * float(i),
            col(p->nitroOn ? kWhite : 0x54EAFF, float(i) < r.nitro * 12 ? 1.0f : 0.14f), 3);
  if (p->empTimer > 0)
    gfx.text(cx, cy + R - 50 * u, 17 * u, col(0x70A0FF, 0.95f), "OFFLINE", 1, 0);
  else
    gfx.text(cx, cy + R - 50 * u, 17 * u, col(0x6BF6FF, 0.95f),
             p->nitroOn ? "BOOST" : p->slipstream ? "DRAFT" : "NITRO", 1, 0);
}

void shoveAids(float u, float W) {
  Race& r = race;
  if (r.phase != PhaseRacing || r.player->crashed) return;
  Rider* targets[2] = {r.shoveTarget(-1), r.shoveTarget(+1)};
  // Prompts appear only for a side that has somebody to shove, using the same lookup for the side
  // as the targets marked below.
  if (targets[0]) shovePrompt(W / 2 - 330 * u, true);
  if (targets[1]) shovePrompt(W / 2 + 140 * u, false);
  for (Rider* t : targets) {
    if (!t) continue;
    float x = 0, y = 0;
    if (!worldToScreen(r.riderRoot(t) + Vec3{0, 1.3f, 0}, x, y)) continue;
    for (int i = 0; i < 4; ++i) {
      // Four arcs of 0.9 radians start a quarter turn apart, which leaves gaps between them, and
      // the ring turns at 2 radians a second.
      float b = 2 * r.realClock + float(i) * kPi / 2;
      ringArc(x, y, 34 * u, 39 * u, b, b + 0.9f, col(kRed), 8);
    }
  }
}

void attackWarnings(float u, float W, float H) {
  Race& r = race;
  bool left = false, right = false;
  for (Rider* o : r.active) {
    if (!(o->shoveTimer > 0) || o->shoveTarget != r.player) continue;
    // A shove toward the positive side comes from the player's left, so the warning is shown on
    // the side the attacker is on.
    if (o->shoveSide > 0)
      left = true;
    else
      right = true;
  }
  // Pulses between invisible and full about three times a second.
  const float a = (std::sin(20 * r.realClock) + 1) * 0.5f;
  if (left) gfx.text(80 * u, H / 2, 56 * u, col(0xFF2030, a), "<<", 0, 0);
  if (right) gfx.text(W - 80 * u, H / 2, 56 * u, col(0xFF2030, a), ">>", 2, 0);
}

void wheelieMeter(float u, float W, float H) {
  Race& r = race;
  Rider* p = r.player;
  if (p->crashed || !(p->wheelieLevel > 0.08f) || r.phase != PhaseRacing) return;
  // The bar is empty at a lift of -0.5 and, at full level, full at 0.48. The warning above 0.82
  // then starts at a lift of about 0.3.
  const float w = clampf((p->wheelieLift + 0.5f) * p->wheelieLevel / 0.98f, 0, 1);
  box(W / 2 - 200 * u, H - 250 * u, W / 2 + 200 * u, H - 236 * u, col(kWhite, 0.15f));
  box(W / 2 - 200 * u, H - 250 * u, W / 2 - 200 * u + 400 * u * w, H - 236 * u, col(w > 0.82f ? 0xFF2030 : kAmber));
  // The dab hint names the key bound to the brake, as the loop-out banner does.
  std::string suffix = w > 0.82f ? "  \x7f  DAB " + r.boundKeyName(ActBrake) : std::string();
  char text[96];
  // The key name is of unknown length, so the bounded print cuts a long one instead of running
  // past the buffer.
  std::snprintf(text, sizeof text, "WHEELIE  %.1fs%s", double(p->wheelieTime), suffix.c_str());
  gfx.text(W / 2, H - 286 * u, 24 * u, col(kWhite), text, 1, 0);
}

void messages(float u, float W, float H) {
  Race& r = race;
  const float now = r.realClock;
  float age = now - r.bannerTime;
  if (age < 2.2f && !r.bannerTitle.empty()) {
    // The smaller of two ramps: in over the first eighth of a second, out over the last third. At
    // an age of 2.0 s the opacity is 0.6.
    float a = clampf(std::min((2.2f - age) * 3, age * 8), 0, 1);
    // The title starts 30% larger, at 156 units, and shrinks to 120 within a quarter of a second.
    float size = 120 * u * (1 + 1.2f * std::max(0.25f - age, 0.0f));
    gfx.text(W / 2, 0.2f * H, size, col(r.bannerStyle ? 0xFF2030 : kWhite, a), r.bannerTitle, 1, -0.2f);
    if (!r.bannerSub.empty()) gfx.text(W / 2, 0.2f * H + 140 * u, 28 * u, col(kPaper, a), r.bannerSub, 1, 0);
  }
  age = now - r.popupTime;
  if (age < 1.8f) {
    float a = clampf(std::min((1.8f - age) * 3, age * 8), 0, 1);
    // Drifts upward by 20 units a second while it fades.
    float y = 0.38f * H - 20 * u * age;
    gfx.text(W / 2, y, 56 * u, col(kAmber, a), r.popupText, 1, -0.2f);
    if (r.popupValue != 0) gfx.text(W / 2, y + 64 * u, 28 * u, col(kWhite, a), "+" + std::to_string(r.popupValue), 1, 0);
  }
  float y = 30 * u;
  for (const FeedEntry& e : r.feedList) {
    // Fully visible for 5.5 s, then gone at 6 s. An entry still in the list keeps its row even
    // when it can no longer be seen.
    float a = clampf((6 - (now - e.time)) * 2, 0, 1);
    float lw = gfx.textWidth(24 * u, e.lead + e.name + e.tail);
    float x0 = W - 40 * u - lw - 16 * u;
    gfx.rect(x0, y, lw + 32 * u, 40 * u, col(kInk, 0.7f * a));
    float x = x0 + 16 * u;
    // gfx.text returns the width it drew, which places the next piece; this lets the name have its
    // own colour within one line.
    x += gfx.text(x, y + 6 * u, 24 * u, col(kPaper, a), e.lead, 0, 0);
    x += gfx.text(x, y + 6 * u, 24 * u, col(kAmber, a), e.name, 0, 0);
    gfx.text(x, y + 6 * u, 24 * u, col(kPaper, a), e.tail, 0, 0);
    y += 48 * u;
  }
}

void cameraHint(float u, float W, float H) {
  // The key cap is drawn first, because its width decides where the right-aligned text ends.
  float kw = keyCap(W - 40 * u, H - 462 * u, 28 * u, race.boundKeyName(ActCamera), 0.8f, 2);
  gfx.text(W - 52 * u - kw, H - 459 * u, 21 * u, col(kPaper, 0.6f),
           std::string("CAM  ") + cameraModeNames[race.cameraMode & 3], 2, 0);
}

void itemSlot(float u, float W, float H) {
  Race& r = race;
  Rider* p = r.player;
  // This return also hides the pole panel further down, so neither shows in a race without items.
  if (!r.spec.items || r.phase != PhaseRacing) return;
  const float x0 = W / 2 - 150 * u, y0 = H - 100 * u;
  const bool held = p->item != ItemNone;
  panel(x0, y0, 300 * u, 66 * u, 0.8f);
  box(x0, y0, x0 + 5 * u, y0 + 66 * u, col(held ? 0xFF40C0 : 0x3A4652));
  gfx.text(x0 + 22 * u, y0 + 8 * u, 19 * u, col(kPaper, 0.55f), "ITEM", 0, 0);
  // The mask keeps the index within 0 to 7.
  gfx.text(x0 + 22 * u, y0 + 29 * u, 28 * u, col(held ? kWhite : 0x6B7884), held ? itemNames[p->item & 7] : "empty",
           0, 0);
  if (held) keyCap(x0 + 286 * u, y0 + 14 * u, 38 * u, r.boundKeyName(ActUseItem), 1, 2);
  if (!p->hasPole) return;
  const float x1 = x0 + 312 * u;
  panel(x1, y0, 220 * u, 66 * u, 0.8f);
  box(x1, y0, x1 + 5 * u, y0 + 66 * u, col(0xE8291C));
  gfx.text(x1 + 22 * u, y0 + 8 * u, 19 * u, col(kPaper, 0.55f), "POLE", 0, 0);
  // A pole lasts three hits: after two of them the panel reads "1 bonk", in the singular.
  const int left = 3 - p->poleHits;
  gfx.text(x1 + 22 * u, y0 + 29 * u, 28 * u, col(kWhite), std::to_string(left) + (left == 1 ? " bonk" : " bonks"), 0,
           0);
  keyCap(x1 + 206 * u, y0 + 14 * u, 38 * u, r.boundKeyName(ActPoleWhack), 1, 2);
}

void trickHints(float u, float W, float H) {
  Race& r = race;
  Rider* p = r.player;
  if (!p->airborne || p->crashed || r.phase != PhaseRacing) return;
  struct Hint {
    const char* name;
    std::string key;
  } hints[6] = {
      {"flip", r.boundKeyName(ActThrottle) + "/" + r.boundKeyName(ActBrake)},
      {"spin", r.boundKeyName(ActSteerLeft) + "/" + r.boundKeyName(ActSteerRight)},
      {"superman", r.boundKeyName(ActSuperman)},
      {"seat grab", r.boundKeyName(ActShoveLeft)},
      {"no-hander", r.boundKeyName(ActShoveRight)},
      {"can-can", r.boundKeyName(ActWheelie)},
  };
  // The row is measured in a first pass so it can be centred, then drawn in a second. The 34 units
  // per hint are the gaps of 8 and 26 used while drawing; change them together.
  float width = 0;
  for (const Hint& h : hints)
    width += std::max(30 * u, gfx.textWidth(15 * u, h.key) + 18.6f * u) + gfx.textWidth(22 * u, h.name) + 34 * u;
  float x = W / 2 - width / 2;
  for (const Hint& h : hints) {
    float kw = keyCap(x, H - 300 * u, 30 * u, h.key, 0.85f, 0);
    x += kw + 8 * u;
    gfx.text(x, H - 297 * u, 22 * u, col(kPaper, 0.75f), h.name, 0, 0);
    x += gfx.textWidth(22 * u, h.name) + 26 * u;
  }
}

void comboAndCommentary(float u, float W, float H) {
  Race& r = race;
  if (r.comboCount >= 2 && r.comboTimer > 0) {
    gfx.text(W / 2, 0.38f * H - 70 * u, 28 * u, col(0xFF40C0), "COMBO x" + std::to_string(r.comboCount), 1, 0);
    // The bar is 160 units long at 4 s of combo time left, so 2 s fill half of it.
    gfx.rect(W / 2 - 80 * u, 0.38f * H - 34 * u, r.comboTimer * 0.25f * 160 * u, 5 * u, col(0xFF40C0));
  }
  const float age = r.realClock - r.commentaryTime;
  if (age < 4 && !r.commentary.empty()) {
    const float a = clampf(std::min((4 - age) * 2, age * 6), 0, 1), y = H - 400 * u;
    box(30 * u, y, 220 * u, y + 40 * u, col(kRed, a));
    gfx.text(125 * u, y + 6 * u, 24 * u, col(kWhite, a), "COMMENTARY", 1, 0);
    box(220 * u, y, 220 * u + gfx.textWidth(28 * u, r.commentary) + 40 * u, y + 40 * u, col(kInk, 0.75f * a));
    gfx.text(240 * u, y + 4 * u, 28 * u, col(kWhite, a), r.commentary, 0, 0);
  }
}

void screenEffects(float u, float W, float H) {
  Race& r = race;
  Rider* p = r.player;
  if (p->empTimer > 0) {
    const float b = 0.12f + (std::sin(40 * r.realClock) > 0 ? 0.1f : 0.0f);
    box(0, 0, 40 * u, H, col(0x3070FF, b));
    box(W - 40 * u, 0, W, H, col(0x3070FF, b));
    // Repeats the dial's centre and radius from speedometer() to sit just above it, so it has to
    // follow if the dial is moved.
    gfx.text(W - 236 * u, H - 226 * u - 172 * u - 64 * u, 24 * u, col(0x70A0FF), "EMP  \x7f  NITRO OFFLINE", 1, 0);
  }
  if (r.takedownFlash > 0) {
    const float a = std::min(r.takedownFlash, 1.0f) * 0.1f;
    // Four bands of different widths lie on top of each other at every edge. The outermost 14
    // units get all four layers and the innermost strip one, which makes the red fade inward in
    // steps.
    for (float k : {56.0f, 42.0f, 28.0f, 14.0f}) {
      const float t = k * u;
      gfx.rect(0, 0, W, t, col(0xFF1030, a));
      gfx.rect(0, H - t, W, t, col(0xFF1030, a));
      gfx.rect(0, 0, t, H, col(0xFF1030, a));
      gfx.rect(W - t, 0, t, H, col(0xFF1030, a));
    }
  }
  if (r.spec.snow && (r.cameraMode == 0 || r.cameraMode == 1) && track.theme != 2) {
    const float now = r.realClock;
    for (LensDrop& d : lensDrops) {
      // Once the drops are set up, only those that have outlived their life are replaced; on the
      // first pass all of them are filled in.
      if (lensDropsReady && !(now - d.start > d.life)) continue;
      d.x = rand01();
      d.y = 0.9f * rand01();
      d.size = 6 + 10 * rand01();
      // On the first pass the starts are dated back by up to 3 s, so the drops do not appear and
      // vanish together. One dated back past its own life is invisible now and gets replaced on
      // the next frame.
      const float offset = lensDropsReady ? 0.0f : 3 * rand01();
      d.life = 1.5f + 2 * rand01();
      d.start = now - offset;
    }
    lensDropsReady = true;
    for (const LensDrop& d : lensDrops) {
      const float t = (now - d.start) / d.life;
      // Fades in over the first eighth of the life and out over the second half; at three quarters
      // the opacity is 0.5.
      const float a = clampf(std::min(2 * (1 - t), 8 * t), 0, 1);
      const float x = d.x * W, y = d.y * H + 30 * u * t, rho = d.size * u;
      ringArc(x, y, 0, rho, 0, 2 * kPi, col(0xD0DCE8, 0.05f * a), 14);
      ringArc(x, y, 0.75f * rho, rho, 1.1f * kPi, 1.6f * kPi, col(kWhite, 0.25f * a), 6);
    }
  }
  if (p->nitroOn) {
    const float a = 0.18f + 0.06f * std::sin(30 * r.realClock);
    box(0, 0, W, 30 * u, col(0xFF8A30, a));
    box(0, H - 30 * u, W, H, col(0xFF8A30, a));
  }
}

}  // namespace

LensDrop lensDrops[kLensDrops];
// While this is false, the next frame with snow on the lens fills every drop anew.
bool lensDropsReady = false;

// Places count from 1. A player missing from the list gets the last place, and an empty list gives
// 0.
int playerPlace(const std::vector<Rider*>& standings) {
  for (size_t i = 0; i < standings.size(); ++i)
    if (standings[i] == race.player) return int(i) + 1;
  return int(standings.size());
}

std::string timeLeftText(float seconds) {
  // Rounds up, so 59.2 s shows as 1:00 and 0:00 appears only when the time is over. The cap keeps
  // the conversion to int in range.
  const int s = seconds > 0 ? int(std::ceil(std::min(seconds, 1e7f))) : 0;  // NaN shows 0:00 too
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d", s / 60, s % 60);
  return buf;
}

// Miles are worked out from the already rounded km/h: 50 m/s gives 180 km/h and then 112 mph. A
// speed that is not finite shows as 0.
int hudSpeedNumber(float metresPerSecond, bool mph) {
  const float v = std::isfinite(metresPerSecond) ? clampf(metresPerSecond, -1e6f, 1e6f) : 0.0f;
  int n = roundAway(3.6f * v);
  if (mph) n = roundAway(float(n) * 0.6214f);
  return n;
}

HudField hudSecondColumn() {
  const Race& r = race;
  HudField f;
  if (r.spec.mode == ModeElimination) {
    f.label = "LEFT";
    f.value = std::to_string(r.ridersLeft());
  } else if (r.spec.mode == ModeStunt) {
    f.label = "TIME";
    f.value = timeLeftText(r.stuntTimer);
    if (r.stuntTimer < 10) f.colour = kAlarm;
  } else {
    const int laps = std::max(r.spec.laps, 1);
    f.label = "LAP";
    // Counts the lap being ridden, not those done. The clamp keeps it at 3/3 after the last lap of
    // three, and at 1 or more before the start.
    f.value = std::to_string(std::clamp(r.lapsDone + 1, 1, laps)) + "/" + std::to_string(laps);
  }
  return f;
}

// Returns false when the mode has no panel of its own. The field is reset first, so nothing from
// an earlier use shows through.
bool hudModePanel(HudField& f) {
  const Race& r = race;
  f = HudField();
  switch (r.spec.mode) {
    case ModeLastRider: {
      const int lives = r.player ? r.player->lives : 0;
      f.label = "LIVES";
      for (int i = 0; i < 3; ++i) f.value += lives > i ? "\x7f " : "-  ";
      if (lives < 2) f.colour = kAlarm;
      return true;
    }
    case ModeElimination: {
      char buf[32];
      // Rounds up like the other countdown: 0.2 s left still reads "1s".
      std::snprintf(buf, sizeof buf, "%.0fs", double(std::ceil(clampf(r.elimTimer, -1e7f, 1e7f))));
      f.label = "LAST PLACE OUT IN";
      f.value = buf;
      if (r.elimTimer < 5) f.colour = kAlarm;
      return true;
    }
    case ModeTimeAttack: {
      // Without a recorded ghost there is no gap to work out, so the panel asks for a lap instead.
      if (r.ghostBest.empty()) {
        f.label = "GHOST";
        f.value = "set a lap";
        return true;
      }
      const float g = r.ghostGap();
      char buf[32];
      std::snprintf(buf, sizeof buf, "%+.2fs", double(clampf(g, -1e6f, 1e6f)));
      f.label = "GHOST " + formatTime(r.ghostBestTime);
      f.value = buf;
      // A gap of zero or more is green and a negative one red.
      f.colour = g >= 0 ? 0x7DFF9A : 0xFF6070;
      return true;
    }
    default:
      return false;
  }
}

// x is the box's left edge for both sides. The contents are mirrored: the left prompt starts with
// its key at the left edge, the right one ends with its key at the right edge.
void shovePrompt(float x, bool left) {
  const float u = uiUnit(), H = float(gfx.height);
  const float t = std::sin(12 * race.realClock);
  box(x + 4 * u, H - 166 * u, x + 194 * u, H - 112 * u, col(0, 0.3f));
  box(x, H - 170 * u, x + 190 * u, H - 116 * u, col(kRed, 0.782f + 0.138f * t));
  box(x, H - 170 * u, x + 190 * u, H - 167 * u, col(kWhite, 0.35f));
  const std::string key = race.boundKeyName(left ? ActShoveLeft : ActShoveRight);
  const float kw = keyCap(left ? x + 12 * u : x + 178 * u, H - 162 * u, 38 * u, key, 1, left ? 0 : 2);
  if (left)
    gfx.text(x + 24 * u + kw, H - 158 * u, 27 * u, col(kWhite), "SHOVE", 0, 0);
  else
    gfx.text(x + 166 * u - kw, H - 158 * u, 27 * u, col(kWhite), "SHOVE", 2, 0);
}

// The order of the calls is the drawing order: name tags come first so the panels cover them, and
// the full-window effects come last. The standings are worked out once here and passed on.
void drawHud() {
  Race& r = race;
  if (!r.player) return;  // no race to show
  const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height);
  const std::vector<Rider*> order = r.standings();
  if (r.settings.names && !r.player->crashed) nameTags(u);
  panels(u, order);
  speedometer(u, W, H);
  if (r.settings.map) drawMinimap(180 * u, H - 202 * u, 140 * u);
  shoveAids(u, W);
  attackWarnings(u, W, H);
  wheelieMeter(u, W, H);
  messages(u, W, H);
  cameraHint(u, W, H);
  itemSlot(u, W, H);
  trickHints(u, W, H);
  comboAndCommentary(u, W, H);
  screenEffects(u, W, H);
}

void drawFlash() {
  const Race& r = race;
  // The flash value is also the opacity of the fill, so zero, a negative number or one that is not
  // a number draws nothing.
  if (!(r.flash > 0)) return;
  const float W = float(gfx.width), H = float(gfx.height);
  gfx.quad({0, 0}, {W, 0}, {W, H}, {0, H}, {r.flashColour.x, r.flashColour.y, r.flashColour.z, r.flash});
}
