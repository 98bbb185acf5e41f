// What an offline race shows after the finish: the winner's celebration card with confetti, then the summary with
// the finishing order, the career verdict and the race-again, replay and leave buttons.
#include <algorithm>
#include <cmath>

#include "app/input.h"
#include "app/settings.h"
#include "core/rng.h"
#include "sim/race.h"
#include "ui/race_screens.h"
#include "ui/screens.h"

namespace {

// Shows the end of a race in two screens. The celebration is a function of the clock
// r.celebration: position, size and opacity are computed from it each frame, and only the
// confetti's random starting values are kept between frames. The results screen draws the
// finishing order, then acts on its buttons and keys by restarting, replaying or resetting the
// race and setting the next screen. The texts of both come from small functions that read the
// global race.
constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kAmber = 0xFFC653, kRed = 0xFF4E38, kWhite = 0xFFFFFF;

Colour col(uint32_t rgb, float a = 1) { return hexColour(rgb, a); }

// Holds starting values and rates, not a current state. screenCelebration works out each piece
// from the time since the fall began, so the motion does not depend on the frame rate.
struct Confetti {
  float x0, y0, vy, amplitude, frequency, phase, spinPhase, spinRate, length, width;
  uint32_t colour;
};
Confetti confetti[kConfettiPieces];
bool confettiMade = false;
float confettiLastClock = 99;

constexpr uint32_t kConfettiColours[6] = {kLime, kAmber, kRed, kPaper, 0x4FD4FF, kLime};

// Sizes and speeds are multiplied by u, W and H here, so pieces already made keep their scale if
// the window changes size.
void makeConfetti(float u, float W, float H) {
  for (Confetti& p : confetti) {
    p.x0 = rand01() * W;
    // Pieces start between 20 units and 0.7 screen heights plus 20 units above the top edge, so
    // they enter one after another.
    p.y0 = -0.7f * H * rand01() - 20 * u;
    p.vy = (200 + 260 * rand01()) * u;
    p.amplitude = (20 + 60 * rand01()) * u;
    p.frequency = 1 + 3 * rand01();
    p.phase = 2 * kPi * rand01();
    p.spinPhase = 2 * kPi * rand01();
    // Gives -6 to 6 radians per second, so pieces spin both ways.
    p.spinRate = 12 * rand01() - 6;
    p.length = (7 + 9 * rand01()) * u;
    p.width = (4 + 5 * rand01()) * u;
    // The limit of 5 keeps the index inside the six colours even if rand01 returns exactly 1.
    p.colour = kConfettiColours[std::min(int(6 * rand01()), 5)];
  }
  confettiMade = true;
}

// A horizontal band of the leaning parallelogram x0..x1, top..top + h, whose lean runs from +k at the top to -k
// at the bottom.
void leaningBand(float x0, float x1, float top, float h, float k, float y0, float y1, Colour c) {
  // The shift falls in a straight line with height. With k = 60 and h = 250, an edge 50 below the
  // top is shifted by 60 - 120 * 50 / 250 = 36. Stacked bands compute their common edge alike, so
  // they join without a step; h must not be zero.
  const float o0 = k - 2 * k * (y0 - top) / h, o1 = k - 2 * k * (y1 - top) / h;
  gfx.quad({x0 + o0, y0}, {x1 + o0, y0}, {x1 + o1, y1}, {x0 + o1, y1}, c);
}

}  // namespace

// Runs from 0 to 1 but overshoots on the way: it peaks at about 1.12 near t = 0.56 and then
// settles. Input outside 0 to 1 holds the end values.
float easeBack(float t) {
  const float x = clampf(t, 0, 1) - 1;
  return 1 + 2.9f * x * x * x + 1.9f * x * x;
}

// The top edge moves right by s and the bottom edge left by s, so x0 and x1 describe the shape at
// half height and its width stays the same.
void skewQuad(float x0, float x1, float yTop, float yBottom, float s, Colour c) {
  gfx.quad({x0 + s, yTop}, {x1 + s, yTop}, {x1 - s, yBottom}, {x0 - s, yBottom}, c);
}

const char* placeSuffix(int place) {
  static const char* const suffixes[4] = {"th", "st", "nd", "rd"};
  // Slot 0 doubles as the fallback for places outside 1 to 3 and keeps the index in range.
  return suffixes[place >= 0 && place < 4 ? place : 0];
}

// Returns two to four cards, and screenCelebration centres however many there are. The time and
// takedown cards are always present, with 0 takedowns when there is no player.
std::vector<StatCard> celebrationCards() {
  const Race& r = race;
  std::vector<StatCard> cards;
  cards.push_back({"RACE TIME", formatTime(r.raceClock), kPaper});
  cards.push_back({"TAKEDOWNS", std::to_string(r.player ? r.player->takedowns : 0), kPaper});
  // A best lap of 1e8 or more gets no card.
  if (r.bestLap < 1e8f) cards.push_back({"BEST LAP", formatTime(r.bestLap), kPaper});
  if (r.careerEvent >= 0 && r.prizeWon > 0) cards.push_back({"PRIZE", "+" + formatMoney(r.prizeWon), kAmber});
  return cards;
}

// Returns the text and also writes the colour, so the caller must use colour only after the call.
// The stunt and time attack titles are chosen before the place is looked at, because those modes
// show a result instead of a position.
std::string resultsTitle(uint32_t& colour) {
  const Race& r = race;
  const int p = playerPlace(r.standings());
  // Gold marks a win, and also the two modes whose title names no place.
  colour = (p == 1 || r.spec.mode == ModeTimeAttack || r.spec.mode == ModeStunt) ? kAmber : kWhite;
  if (r.spec.mode == ModeStunt) return "SCORE " + std::to_string(r.player ? r.player->points : 0);
  if (r.spec.mode == ModeTimeAttack) return "BEST LAP " + formatTime(r.bestLap);
  if (p == 1) return "YOU WIN";
  const bool out = r.player && r.player->out;
  return (out ? "ELIMINATED  \x7f  " : "FINISHED ") + std::to_string(p) + placeSuffix(p);
}

std::string resultsSubtitle() {
  const Race& r = race;
  // The slot indexes the saved records, so an out-of-range track is pulled to the nearest one.
  const int slot = std::clamp(r.spec.track, 0, kTrackSlots - 1);
  std::string s = modeNames[std::clamp(r.spec.mode, 0, 4)];
  if (r.spec.mode == ModeStunt) s += "  \x7f  best here " + std::to_string(r.settings.stunt[slot]);
  if (r.spec.mode == ModeTimeAttack) {
    const float record = r.settings.lap[slot];
    // A record of zero or less is shown as a dash.
    s += "  \x7f  record " + (record > 0 ? formatTime(record) : std::string("-"));
  }
  return s;
}

// Only draws: it reads no input and holds the race as const, so moving on to the results has to
// happen elsewhere.
void screenCelebration() {
  const Race& r = race;
  const float c = r.celebration;
  const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height);

  // The common fade-out: 1 up to 4.8 s, 0.5 at 5.1 s and 0 from 5.4 s. The layers multiply it into
  // their opacity so that they leave together.
  const float out = 1 - clampf((c - 4.8f) * 1.6667f, 0, 1);
  const float bg = std::min(3.333f * c, 1.0f) * out;
  gfx.quad({0, 0}, {W, 0}, {W, H}, {0, H}, col(0x03070C, 0.58f * bg));

  // Rays turning slowly behind the card.
  const float ox = W / 2, oy = 0.4f * H, reach = std::max(W, H), rays = bg * std::min(1.6667f * c, 1.0f);
  for (int i = 0; i < 28; ++i) {
    // Spaces 28 rays evenly and turns them by 0.12 radians per second; each is 0.06 radians wide.
    const float a = 2 * kPi * float(i) / 28 + 0.12f * c;
    gfx.triangle({ox, oy}, {ox + reach * std::cos(a - 0.03f), oy + reach * std::sin(a - 0.03f)},
                 {ox + reach * std::cos(a + 0.03f), oy + reach * std::sin(a + 0.03f)},
                 i % 2 == 0 ? col(kLime, 0.032f * rays) : col(kPaper, 0.018f * rays));
  }

  // Title bar.
  const float s = 0.35f + 0.65f * easeBack(c * 2.381f);
  const float tA = std::min(10 * c, 1.0f) * out;
  // A shake that starts at 0.66 s, after the bar has reached its size. It begins at up to 11 units
  // and fades to about a tenth of that within 0.25 s.
  const float d = c > 0.66f ? 11 * u * std::exp(-9 * (c - 0.66f)) * std::sin(90 * c) : 0.0f;
  const float cx = W / 2 + d, cy = 0.4f * H + 0.4f * d;
  // The dimensions carry the scale s, and the badge and title are placed from these edges, so they
  // grow and shake with the bar.
  const float w = 1180 * u * s, h = 250 * u * s, k = 60 * u * s;
  const float x0 = cx - w / 2, x1 = cx + w / 2, top = cy - h / 2, bottom = cy + h / 2;
  // Order matters from here: the shadow, the lime plate and the pale plate are painted first, and
  // the bands of the face then cover their middle.
  skewQuad(x0 + 16 * u, x1 + 16 * u, top + 20 * u, bottom + 20 * u, k, col(0, 0.45f * tA));
  skewQuad(x0 - 14 * u * s, x1 + 22 * u * s, top + 12 * u * s, bottom + 16 * u * s, k, col(kLime, tA));
  skewQuad(x0 - 24 * u * s, x1 + 4 * u * s, top - 12 * u * s, bottom - 6 * u * s, k, col(kPaper, 0.35f * tA));
  for (int i = 0; i < 12; ++i)
    leaningBand(x0, x1, top, h, k, top + h * float(i) / 12, top + h * float(i + 1) / 12,
                mixColour(0x1D3550, kInk, float(i) / 12 + 1.0f / 24, tA));
  // The stripes end at the break, when the next one would pass x1 - k; 1000 is only an upper
  // bound. At full scale they start 330 units in, 40 apart, and 20 fit before the limit of 1120.
  for (int j = 0; j < 1000; ++j) {
    const float xj = x0 + (330 + 40 * float(j)) * u * s;
    if (!(xj <= x1 - k)) break;
    gfx.quad({xj + k, top}, {xj + k + 10 * u * s, top}, {xj - k - 20 * u * s, bottom}, {xj - k - 30 * u * s, bottom},
             col(kWhite, 0.03f * tA));
  }
  gfx.quad({x0 + k, top}, {x1 + k, top}, {x1 + k - 1.2f * u, top + 5 * u}, {x0 + k - 1.2f * u, top + 5 * u},
           col(kLime, tA));
  // A glint crosses the bar in 0.9 s. The sine makes its strength zero at both ends and greatest
  // halfway, at 0.95 s.
  if (c > 0.5f && c < 1.4f) {
    const float g = (c - 0.5f) / 0.9f, gx = x0 + 300 * u + (w - 400 * u) * g;
    gfx.quad({gx + k, top}, {gx + k + 70 * u, top}, {gx - k + 30 * u, bottom}, {gx - k - 40 * u, bottom},
             col(kWhite, 0.16f * std::sin(kPi * g) * tA));
  }

  // "#1" badge, popping from 1.7x down to its size.
  {
    const float x = clampf((c - 0.12f) * 3.125f, 0, 1) - 1;
    // The scale starts at 1.7 when x is -1 and ends at 1 when x is 0, 0.32 s later. In between it
    // dips to about 0.92, which gives the pop its bounce.
    const float p = 1.7f - (0.7f + 1.33f * x * x + 2.03f * x * x * x);
    const float a1 = out * clampf((c - 0.12f) * 12.5f, 0, 1);
    // Skips the badge before 0.12 s and again once the fade-out is complete.
    if (a1 > 0) {
      const float bx = x0 + 150 * u * s, left = bx - 150 * u * s * p, right = bx + 150 * u * s * p;
      const float hb = 296 * u * s * p, tb = cy - hb / 2, kp = k * p;
      skewQuad(left + 10 * u, right + 10 * u, tb + 12 * u, tb + hb + 12 * u, kp, col(0, 0.4f * a1));
      for (int i = 0; i < 8; ++i)
        leaningBand(left, right, tb, hb, kp, tb + hb * float(i) / 8, tb + hb * float(i + 1) / 8,
                    mixColour(0xE6FF7A, 0xA8D81C, float(i) / 8 + 1.0f / 16, a1));
      gfx.quad({left + kp, tb}, {right + kp, tb}, {right + kp - 1.2f * u, tb + 5 * u}, {left + kp - 1.2f * u, tb + 5 * u},
               col(kWhite, 0.6f * a1));
      const float size = 200 * u * s * p;
      gfx.text(bx + 6 * u, cy - 0.62f * size, size, col(kInk, a1), "#1", 1, -0.12f);
    }
  }

  // QUILLBRAND CHAMPION sliding in from the right.
  {
    const float q = clampf((c - 0.28f) * 2.5f, 0, 1);
    const float a2 = out * clampf((c - 0.28f) * 6.667f, 0, 1);
    // The text starts 140 units to the right and covers most of the way early in its 0.4 s,
    // because the remaining distance is cubed.
    const float tx = x0 + 340 * u * s + 140 * u * std::pow(1 - q, 3.0f);
    gfx.text(tx + 8 * u * s, top + 24 * u * s, 50 * u * s, col(kLime, a2), "QUILLBRAND", 0, -0.06f);
    const float full = 150 * u * s;
    // Shrinks the word to the room left before the slanted edge: if it measures 840 at size 150
    // and 700 is free, the size becomes 125. The room grows as tx slides left, so it is worked out
    // each frame. The lower limit of 1 avoids a division by zero.
    const float size = std::min(full, full * (x1 - k - tx) / std::max(gfx.textWidth(full, "CHAMPION"), 1.0f));
    gfx.text(tx + 4 * u, top + 78 * u * s + 3 * u, size, col(0, 0.35f * a2), "CHAMPION", 0, -0.1f);
    gfx.text(tx, top + 78 * u * s, size, col(kPaper, a2), "CHAMPION", 0, -0.1f);
  }

  // Stat cards rising into place under the bar.
  {
    const std::vector<StatCard> cards = celebrationCards();
    const float n = float(cards.size());
    for (size_t i = 0; i < cards.size(); ++i) {
      const float fi = float(i);
      // Each card starts 0.1 s after the one before, the first at 0.95 s. It rises for 0.35 s but
      // is at full opacity after 0.2 s.
      const float e = clampf((c - 0.95f - 0.1f * fi) * 2.857f, 0, 1);
      const float ai = out * clampf((c - 0.95f - 0.1f * fi) * 5, 0, 1);
      // Centres the whole row: three cards take 3 * 250 + 2 * 16 = 782 units, so the first starts
      // 391 left of the middle and the next 266 further on.
      const float x = W / 2 - ((n - 1) * 16 * u + n * 250 * u) / 2 + fi * 266 * u;
      const float y = bottom + 70 * u + std::pow(1 - e, 3.0f) * 30 * u;
      cutPanel(x, y, 250 * u, 84 * u, 12 * u, col(0x08111A, 0.9f * ai));
      gfx.rect(x, y, 250 * u, 3 * u, col(kLime, ai));
      gfx.text(x + 20 * u, y + 14 * u, 15 * u, col(kPaper, 0.55f * ai), cards[i].label, 0, -0.02f);
      gfx.text(x + 18 * u, y + 34 * u, 36 * u, col(cards[i].colour, ai), cards[i].value, 0, -0.06f);
    }
  }

  // Confetti: made anew at the start of every celebration.
  if (!confettiMade || c < confettiLastClock) makeConfetti(u, W, H);
  // Stored only after the test above has used the old value: a clock lower than in the last drawn
  // frame means that a new celebration has begun.
  confettiLastClock = c;
  if (c > 0.62f) {
    const float t = c - 0.62f;
    for (const Confetti& p : confetti) {
      const float y = p.y0 + p.vy * t;
      // Skips pieces still above the screen or already below it. The 30-unit margin is larger than
      // half the longest piece, so none vanishes while visible; fallen pieces are not reused.
      if (y < -30 * u || y > H + 30 * u) continue;
      const float x = p.x0 + p.amplitude * std::sin(p.frequency * t + p.phase);
      const float ang = p.spinPhase + p.spinRate * t;
      const float hl = p.length / 2;
      // The half width swings between an eighth and a half of the full width, which makes a flat
      // piece look as if it tumbles.
      const float hw = (0.125f + 0.375f * std::fabs(std::sin(2 * p.frequency * t + p.phase))) * p.width;
      const float ca = std::cos(ang), sa = std::sin(ang);
      // One vector runs along the piece and the other across it; adding and subtracting them gives
      // the four turned corners.
      const float ax = ca * hl, ay = sa * hl, bx = -sa * hw, by = ca * hw;
      gfx.quad({x - ax - bx, y - ay - by}, {x + ax - bx, y + ay - by}, {x + ax + bx, y + ay + by},
               {x - ax + bx, y - ay + by}, col(p.colour, 0.95f * out));
    }
  }

  // The opening flash, then the prompt to go on.
  if (c < 0.35f) gfx.quad({0, 0}, {W, 0}, {W, H}, {0, H}, col(kWhite, 0.5f - 1.4286f * c));
  if (c > 1.4f) {
    // Pulses between 0.2 and 1, multiplied by a fade-in of a third of a second.
    const float a3 = (0.6f + 0.4f * std::sin(4 * c)) * out * std::min((c - 1.4f) * 3, 1.0f);
    const float kw = keyCap(W / 2 - 150 * u, H - 110 * u, 30 * u, "ENTER", a3, 0);
    gfx.text(W / 2 - 150 * u + kw + 12 * u, H - 106 * u, 21 * u, col(kPaper, a3), "CONTINUE TO RESULTS", 0, -0.03f);
  }
}

void screenResults() {
  Race& r = race;
  const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height);
  const float x = (W - 900 * u) / 2;
  const std::vector<Rider*> order = r.standings();
  const size_t n = order.size();

  gfx.quad({0, 0}, {W, 0}, {W, H}, {0, H}, col(0, 0.45f));
  // The panel grows with the table. The buttons end at 340 + 56 n units and the panel at 390 + 56
  // n, which leaves 50 units below them.
  panel(x, 90 * u, 900 * u, (56 * float(n) + 300) * u, 0.9f);

  uint32_t titleColour = kWhite;
  const std::string title = resultsTitle(titleColour);
  gfx.text(x + 40 * u, 114 * u, 56 * u, col(titleColour), title, 0, -0.2f);
  gfx.text(x + 44 * u, 178 * u, 24 * u, col(kPaper, 0.7f), resultsSubtitle(), 0, 0);

  for (size_t i = 0; i < n; ++i) {
    const Rider* o = order[i];
    const float y = 220 * u + 56 * u * float(i);
    if (o == r.player)
      gfx.quad({x + 30 * u, y - 6 * u}, {x + 870 * u, y - 6 * u}, {x + 870 * u, y + 44 * u}, {x + 30 * u, y + 44 * u},
               col(kRed, 0.35f));
    gfx.text(x + 50 * u, y, 28 * u, col(kWhite), std::to_string(i + 1), 0, 0);
    gfx.quad({x + 100 * u, y + 10 * u}, {x + 116 * u, y + 10 * u}, {x + 116 * u, y + 26 * u}, {x + 100 * u, y + 26 * u},
             col(o->colour));
    gfx.text(x + 130 * u, y, 28 * u, col(kWhite), o->name, 0, 0);
    // Being out takes precedence over a finish time; a rider with neither is shown as still
    // racing.
    const std::string status = o->out ? "Out" : o->finishTime > 0 ? formatTime(o->finishTime) : "Racing";
    gfx.text(x + 440 * u, y, 28 * u, col(kPaper), status, 2, 0);
    gfx.text(x + 680 * u, y, 28 * u, col(kAmber), std::to_string(o->points) + " pts", 2, 0);
    gfx.text(x + 850 * u, y, 28 * u, col(kPaper), std::to_string(o->takedowns) + " KO", 2, 0);
  }

  // The verdict and the buttons hang from the end of the table. The buttons keep the same distance
  // without a career verdict.
  const float y = 220 * u + 56 * u * float(n);
  // Read before the buttons act, because the leave branch still needs it after the reset.
  const bool career = r.careerEvent >= 0;
  if (career) {
    const std::string verdict = r.goalMet ? "Goal met  \x7f  " : "Goal missed  \x7f  ";
    gfx.text(x + 50 * u, y + 6 * u, 28 * u, col(r.goalMet ? 0x7DFF9A : 0xFF6070),
             verdict + careerGoalText(r.careerEvent), 0, 0);
    gfx.text(x + 850 * u, y + 6 * u, 28 * u, col(kAmber), "+" + formatMoney(r.prizeWon), 2, 0);
  }

  // The button is called on its own line so that it is drawn even when the key is what triggers
  // the action.
  const bool again = button(x + 40 * u, y + 60 * u, 270 * u, 60 * u, "RACE AGAIN", true);
  if (again || keysPressed[VkReturn]) {
    r.restart();
    screen = ScreenRace;
    // Returns at once so that the other buttons and keys cannot act on the race just restarted.
    return;
  }
  const bool replay = button(x + 330 * u, y + 60 * u, 270 * u, 60 * u, "WATCH REPLAY");
  if (replay || keysPressed['V']) r.enterReplay();  // needs 30 recorded frames, else nothing
  const bool leave = button(x + 620 * u, y + 60 * u, 240 * u, 60 * u, career ? "CAREER" : "MENU");
  // Comes last and does not depend on the replay choice, so if both are asked for in one frame,
  // leaving decides the final screen.
  if (leave || keysPressed[VkEscape]) {
    r.reset();
    r.phase = PhaseFrontEnd;
    screen = career ? ScreenCareer : ScreenMain;
  }
}
