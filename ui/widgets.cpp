// Shape primitives, the standard widgets, number formats, the logo, the menu backdrop, the toast and the
// world-to-screen projection. Everything draws through the renderer's overlay in call order.
#include <cmath>
#include <cstdio>

#include "app/input.h"
#include "app/log.h"
#include "app/seams.h"
#include "sim/race.h"
#include "ui/kit.h"

namespace {

// The factor t is not clamped, so callers keep it within 0 to 1. Alpha is blended along with the
// colour, which lets a bar fade out to transparent.
Colour lerpColour(Colour a, Colour b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Routes the colour through fadeColour, while panel, keyCap, the backdrop and the toast call
// hexColour directly and use the alpha exactly as given.
Colour withAlpha(uint32_t rgb, float alpha) { return fadeColour(hexColour(rgb, alpha)); }

}  // namespace

// ---- Shape primitives ----

void cutPanel(float x, float y, float w, float h, float cut, Colour c) {
  // The body stops at h - cut. The second quad fills the rest, with its bottom right corner pulled
  // in by cut, so cut must not exceed w or h.
  gfx.quad({x, y}, {x + w, y}, {x + w, y + h - cut}, {x, y + h - cut}, c);
  gfx.quad({x, y + h - cut}, {x + w, y + h - cut}, {x + w - cut, y + h}, {x, y + h}, c);
}

void gradientBar(float x, float y, float w, float h, Colour a, Colour b) {
  // Written as a negation so that a NaN width is rejected too. Hover bars pass E * w, which is
  // zero at rest, and end here.
  if (!(w > 0.5f)) return;
  for (int i = 0; i < 12; ++i) {
    // Both edges are floored from the same formula, so one strip ends exactly where the next
    // begins and translucent strips neither overlap nor leave gaps. With x = 0 and w = 100 the
    // strips start at 0, 8, 16 and so on, and the last runs from 91 to 100.
    float x0 = std::floor(x + float(i) * w / 12.0f), x1 = std::floor(x + float(i + 1) * w / 12.0f);
    gfx.rect(x0, y, x1 - x0, h, lerpColour(a, b, (float(i) + 0.5f) / 12.0f));
  }
}

void slashStripes(float x, float y, float h, float t, float step, Colour c) {
  for (int i = 0; i < 3; ++i) {
    float xi = x + float(i) * step;
    Colour ci = c;
    // The stripes weaken from left to right: 1, 0.73 and 0.46 of the given alpha.
    ci.a = c.a * (1.0f - 0.27f * float(i));
    gfx.quad({xi, y + h}, {xi + 0.45f * h, y}, {xi + 0.45f * h + t, y}, {xi + t, y + h}, ci);
  }
}

void chevron(float x, float y, float h, float t, Colour c) {
  // The upper arm runs down and right to the tip at half height, and the second quad mirrors it
  // back. The whole shape is h / 2 + t wide.
  gfx.quad({x, y}, {x + t, y}, {x + h / 2 + t, y + h / 2}, {x + h / 2, y + h / 2}, c);
  gfx.quad({x + h / 2, y + h / 2}, {x + h / 2 + t, y + h / 2}, {x + t, y + h}, {x, y + h}, c);
}

void ringArc(float cx, float cy, float r0, float r1, float a0, float a1, Colour c, int n) {
  for (int i = 0; i < n; ++i) {
    // Angles are in radians, and y grows downwards, so rising angles turn clockwise on screen.
    // Each segment is a straight-edged quad, so a larger n gives a rounder arc; n of zero or less
    // draws nothing.
    float b0 = a0 + float(i) * (a1 - a0) / float(n), b1 = a0 + float(i + 1) * (a1 - a0) / float(n);
    float c0 = std::cos(b0), s0 = std::sin(b0), c1 = std::cos(b1), s1 = std::sin(b1);
    gfx.quad({cx + r0 * c0, cy + r0 * s0}, {cx + r1 * c0, cy + r1 * s0}, {cx + r1 * c1, cy + r1 * s1},
             {cx + r0 * c1, cy + r0 * s1}, c);
  }
}

// ---- Standard widgets ----

bool button(float x, float y, float w, float h, const std::string& label, bool primary, bool selected) {
  const float u = uiUnit();
  bool hovered = mouseIn(x, y, w, h);
  // Animation state is keyed by position plus a salt. Hover and press run at the same position, so
  // each needs its own salt to keep its value separate.
  float E = uiAnim(widgetKey(x, y, kSaltButtonHover), hovered ? 1.0f : 0.0f, 16);
  float P = uiAnim(widgetKey(x, y, kSaltButtonPress), hovered && mouseDown ? 1.0f : 0.0f, 30);
  float cut = std::min(0.12f * w, 12 * u);
  // Only the drawing sinks, by up to 2 units. The hit test above uses the unmoved y, so pressing
  // near the top edge does not push the button out from under the mouse.
  float yp = y + 2 * u * P;
  Colour labelColour;
  float shift = 0;
  if (primary || selected) {
    cutPanel(x + 3 * u, yp + 4 * u, w, h, cut, withAlpha(0x000000, 0.25f));
    cutPanel(x, yp, w, h, cut, fadeColour({0.804f + 0.109f * E, 1.0f, 0.196f + 0.409f * E, 0.98f}));
    gfx.rect(x, yp, w, 2 * u, withAlpha(0xFFFFFF, 0.4f));
    if (w > 150 * u)
      slashStripes(x + w - 52 * u + 6 * u * E, yp + 0.3f * h, 0.4f * h, 6 * u, 11 * u,
                   withAlpha(kInk, 0.22f + 0.3f * E));
    labelColour = withAlpha(kInk, 1);
  } else {
    cutPanel(x, yp, w, h, cut, fadeColour(mixColour(0x142130, 0x22384A, E, 0.94f)));
    gradientBar(x, yp, E * w, h - cut, withAlpha(kLime, 0.17f), withAlpha(kLime, 0));
    gfx.rect(x, yp, (3 + 3 * E) * u, h - cut, withAlpha(E > 0.05f ? kLime : 0x42505F, 1));
    gfx.rect(x, yp, w, 1 * u, withAlpha(0xFFFFFF, 0.06f));
    labelColour = withAlpha(kPaper, 1);
    shift = 3 * E * u;
  }
  float s0 = std::min(0.58f * h, 28 * u);
  // Shrinks the label in proportion when it is wider than w - 9 units. At w = 100 and s0 = 28
  // units, a label measuring 182 units gets 28 * 91 / 182 = 14. The floor of 1 avoids dividing by
  // zero for an empty label.
  float s = std::min(s0, s0 * (w - 9 * u) / std::max(gfx.textWidth(s0, label), 1.0f));
  gfx.text(x + w / 2 + shift, yp + (h - s) / 2 - 2 * u, s, labelColour, label, 1, -0.08f);
  hoverSound(x, y, hovered);
  return hovered && mouseClicked;
}

// A number of zero or less hides the number and moves the title left; a null subtitle centres the
// title alone, and a null badge is skipped. A selected card still reports clicks.
bool menuCard(float x, float y, float w, float h, int number, const std::string& title, const char* subtitle,
              const char* badge, uint32_t colour, bool selected) {
  const float u = uiUnit();
  bool hovered = mouseIn(x, y, w, h);
  float E = uiAnim(widgetKey(x, y, kSaltCardHover), hovered ? 1.0f : 0.0f, 16);
  Colour numberC, titleC, subC;
  if (!selected) {
    cutPanel(x, y, w, h, 12 * u, fadeColour(mixColour(0x0F1A25, 0x1B2B3A, E, 0.9f)));
    // The bar starts at a quarter of the width, but its alpha is also scaled by E, so nothing
    // shows until the mouse is over the card.
    gradientBar(x, y, (0.25f + 0.75f * E) * w, h - 12 * u, withAlpha(colour, 0.2f * E), withAlpha(colour, 0));
    gfx.rect(x, y, (3 + 4 * E) * u, h, withAlpha(E > 0.05f ? colour : 0x3A4856, 1));
    gfx.rect(x, y, w, 1 * u, withAlpha(0xFFFFFF, 0.05f));
    numberC = withAlpha(colour, (E + 1) / 2);
    titleC = withAlpha(kPaper, 1);
    subC = withAlpha(0x9CAABA, 0.75f + 0.25f * E);
  } else {
    cutPanel(x + 3 * u, y + 4 * u, w, h, 12 * u, withAlpha(0x000000, 0.25f));
    cutPanel(x, y, w, h, 12 * u, withAlpha(colour, 1));
    gfx.rect(x, y, w, 2 * u, withAlpha(0xFFFFFF, 0.4f));
    slashStripes(x + w - 60 * u, y + 0.3f * h, 0.4f * h, 6 * u, 11 * u, withAlpha(kInk, 0.3f));
    numberC = withAlpha(kInk, 0.55f);
    titleC = withAlpha(kInk, 1);
    subC = withAlpha(kInk, 0.7f);
  }
  if (number > 0) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", number);
    gfx.text(x + 22 * u, y + (h - 21 * u) / 2, 18 * u, numberC, buf, 0, 0);
  }
  float s = std::min(0.44f * h, 29 * u);
  float tx = x + (number > 0 ? 66 * u : 24 * u) + (selected ? 0.0f : 8 * E * u);
  if (subtitle) {
    gfx.text(tx, y + h / 2 - s - 1 * u, s, titleC, title, 0, -0.06f);
    gfx.text(tx, y + h / 2 + 5 * u, 16 * u, subC, subtitle, 0, -0.02f);
  } else {
    gfx.text(tx, y + (h - 1.2f * s) / 2, s, titleC, title, 0, -0.06f);
  }
  if (badge) {
    // The badge is anchored by its right end, 52 units in from the card's edge to leave room for
    // the chevron, so its text must be measured before it can be placed.
    float bw = gfx.textWidth(15 * u, badge) + 20 * u;
    float bx = x + w - bw - 52 * u, by = y + (h - 26 * u) / 2;
    gfx.rect(bx, by, bw, 26 * u, withAlpha(0xFF4E38, 0.75f + 0.25f * std::sin(6 * race.realClock)));
    gfx.text(bx + bw / 2, by + 4 * u, 15 * u, withAlpha(0xFFFFFF, 1), badge, 1, 0);
  }
  if (!selected)
    chevron(x + w - 32 * u + 6 * E * u, y + h / 2 - 11 * u, 22 * u, 5 * u,
            withAlpha(E > 0.05f ? colour : kPaper, 0.2f + 0.8f * E));
  hoverSound(x, y, hovered);
  return hovered && mouseClicked;
}

bool accentButton(float x, float y, float w, float h, const std::string& label, uint32_t colour) {
  const float u = uiUnit();
  bool hovered = mouseIn(x, y, w, h);
  float v = uiAnim(widgetKey(x, y, kSaltAccentHover), hovered ? 1.0f : 0.0f, 16);
  gfx.rect(x, y, w, h, withAlpha(colour, 0.1f * v));
  // Rounded to whole pixels and at least one, so the border does not vanish at small interface
  // scales.
  float b = std::max(std::round(u), 1.0f);
  Colour border = fadeColour(mixColour(0x3A4856, colour, v, 0.7f + 0.3f * v));
  gfx.rect(x, y, w, b, border);
  gfx.rect(x, y + h - b, w, b, border);
  // The side edges are shortened by b at both ends. The border is translucent, and overlapping
  // corners would come out darker or brighter than the rest.
  gfx.rect(x, y + b, b, h - 2 * b, border);
  gfx.rect(x + w - b, y + b, b, h - 2 * b, border);
  gfx.text(x + w / 2, y + (h - 18 * u) / 2 - 1 * u, 18 * u, withAlpha(kPaper, 0.65f + 0.35f * v), label, 1, -0.04f);
  hoverSound(x, y, hovered);
  return hovered && mouseClicked;
}

void panel(float x, float y, float w, float h, float alpha) {
  const float u = uiUnit();
  // The alpha parameter fades the shadow and the body only; the highlight and the lime strip on
  // top keep fixed opacities.
  gfx.rect(x + 5 * u, y + 7 * u, w, h, hexColour(0x000000, 0.3f * alpha));
  for (int i = 0; i < 8; ++i)
    gfx.rect(x, y + float(i) * h / 8, w, h / 8 + 0.6f, mixColour(0x14202D, 0x060B11, (float(i) + 0.5f) / 8, alpha));
  gfx.rect(x, y + 3 * u, w, 1 * u, hexColour(0xFFFFFF, 0.07f));
  gfx.rect(x, y, w, 3 * u, hexColour(kLime, 1));
  gfx.rect(x, y, std::min(54 * u, w), 3 * u, hexColour(0xF4FFC4, 1));
}

float keyCap(float x, float y, float h, const std::string& text, float alpha, int align) {
  const float u = uiUnit();
  float ts = 0.54f * h;
  // Short labels give a square cap and longer ones widen it. At h = 40 the padding is 24.8, so
  // text 10 wide gives 40 and text 50 wide gives 74.8. The width is returned so that callers can
  // place what follows.
  float cw = std::max(gfx.textWidth(ts, text) + 0.62f * h, h);
  if (align == 1) x -= cw / 2;
  if (align == 2) x -= cw;
  gfx.rect(x, y + 3 * u, cw, h - 3 * u, hexColour(0x8F9BA5, alpha));
  gfx.rect(x, y, cw, h - 5 * u, hexColour(kPaper, alpha));
  gfx.rect(x, y, cw, 1.5f * u, hexColour(0xFFFFFF, alpha));
  gfx.text(x + cw / 2, y + (h - ts) / 2 - 1 * u, ts, hexColour(kInk, alpha), text, 1, -0.04f);
  return cw;
}

void wrapTextFlush(float x, float& y, float size, std::string& line, Colour c, float lineFactor) {
  // An empty line leaves y alone, so empty text has zero height in wrapText.
  if (line.empty()) return;
  gfx.text(x, y, size, c, line, 0, 0);
  y += size * lineFactor;
  line.clear();
}

float wrapText(float x, float y, float maxWidth, float size, const std::string& text, Colour c, float lineFactor) {
  const float y0 = y;
  std::string line, word;
  // Captures by reference: it moves a finished word into the line, or first draws the full line
  // and starts a new one with that word. Runs of spaces collapse because an empty word is ignored.
  auto endWord = [&] {
    if (word.empty()) return;
    std::string candidate = line.empty() ? word : line + " " + word;
    // The check for an empty line gives a word wider than maxWidth a line of its own, where it
    // overruns instead of being split.
    if (gfx.textWidth(size, candidate) > maxWidth && !line.empty()) {
      gfx.text(x, y, size, c, line, 0, 0);
      y += size * lineFactor;
      line = word;
    } else {
      line = candidate;
    }
    word.clear();
  };
  for (char ch : text) {
    if (ch == ' ')
      endWord();
    else
      word += ch;
  }
  // The last word usually has no space after it, so it must join the line before that line is
  // flushed.
  endWord();
  wrapTextFlush(x, y, size, line, c, lineFactor);
  return y - y0;
}

// ---- Number formats ----

std::string formatTime(float s) {
  if (!(std::fabs(s) < 1e8f)) return "-";  // also a NaN or an infinity
  // Hundredths of the magnitude in 64 bits: times of a year or more would overflow an int.
  const int64_t c = int64_t(std::fabs(s) * 100.0f);
  char buf[64];
  // Hundredths are truncated, not rounded: 83.456 gives c = 8345 and prints 1:23.45. Minutes are
  // not split into hours, so 3600 prints 60:00.00. The test on c keeps a tiny negative such as
  // -0.004 from printing as minus zero.
  std::snprintf(buf, sizeof buf, "%s%lld:%02lld.%02lld", s < 0 && c > 0 ? "-" : "", (long long)(c / 6000),
                (long long)(c / 100 % 60), (long long)(c % 100));
  return buf;
}

std::string formatMoney(int64_t n) {
  std::string digits = std::to_string(n);
  std::string out;
  for (size_t i = 0; i < digits.size(); ++i) {
    size_t remaining = digits.size() - i;
    // A separator only between two digits: never before the first character or right after a minus sign.
    if (i > 0 && remaining % 3 == 0 && digits[i - 1] != '-') out += ',';
    out += digits[i];
  }
  return "$" + out;
}

// ---- Logo and backdrop ----

void drawLogo(float x, float y, float s) {
  if (logoImage == -2) {
    // -2 means not tried yet and -1 means no image. Storing -1 before loading makes a failure
    // final, so the file is not read again every frame.
    logoImage = -1;
    std::string rgba;
    int w = 0, h = 0;
    if (readImageFile(exeDir() / "assets" / "logo.png", rgba, w, h) && w > 0 && h > 0 &&
        rgba.size() >= size_t(w) * size_t(h) * 4) {
      int id = gfx.addImage(reinterpret_cast<const uint8_t*>(rgba.data()), w, h);
      if (id >= 0) logoImage = id;
    }
  }
  if (logoImage >= 0) {
    gfx.image(logoImage, x - 14 * s, y - 26 * s, 360 * s, 93 * s, 1.0f, false);
    return;
  }
  for (int k = 0; k < 3; ++k) {
    float o = 19.0f * float(k);
    gfx.quad({x + o * s, y + 58 * s}, {x + (o + 23) * s, y + 9 * s}, {x + (o + 37) * s, y + 9 * s},
             {x + (o + 14) * s, y + 58 * s}, hexColour(kLime, 1 - 0.23f * float(k)));
  }
  // The drawn width of the first half positions the second, so the two colours read as one word.
  float w = gfx.text(x + 85 * s, y - 3 * s, 68 * s, hexColour(kPaper), "QUILL", 0, -0.18f);
  gfx.text(x + 85 * s + w, y - 3 * s, 68 * s, hexColour(kLime), "BRAND", 0, -0.18f);
}

void menuBackground(float u) {
  const float W = float(gfx.width), H = float(gfx.height);
  gfx.rect(0, 0, W, H, hexColour(0x030911, 0.09f));
  for (int i = 0; i < 24; ++i) {
    float y0 = std::floor((0.64f + 0.015f * float(i)) * H), y1 = std::floor((0.64f + 0.015f * float(i + 1)) * H);
    float k = float(i) / 23.0f;
    // Squaring k makes the darkening start gently at 64% of the height and reach alpha 0.6 in the
    // last band at the bottom.
    gfx.rect(0, y0, W, y1 - y0, hexColour(0x03070C, 0.6f * k * k));
  }
  float pw = std::min(0.51f * W, 650 * u);
  // The panel's right edge runs from pw + 64u at the top to pw - 62u at the bottom.
  auto edgeAt = [&](float y) { return pw + 64 * u - 126 * u * (y / H); };
  for (int j = 0; j < 16; ++j) {
    float y0 = H * float(j) / 16, y1 = H * float(j + 1) / 16;
    gfx.quad({0, y0}, {edgeAt(y0), y0}, {edgeAt(y1), y1}, {0, y1},
             mixColour(0x0E1A27, 0x050A10, (float(j) + 0.5f) / 16, 0.95f));
  }
  // The lines lean by the same 126 units as the panel's edge, and the limit of pw - 80 units keeps
  // them inside it.
  for (int o = 40; o <= 683 && float(o) * u <= pw - 80 * u; o += 46) {
    float ox = float(o) * u;
    gfx.quad({ox, 0}, {ox + 1.5f * u, 0}, {ox + 1.5f * u - 126 * u, H}, {ox - 126 * u, H}, hexColour(kPaper, 0.018f));
  }
  for (int t = 0; t < 6; ++t) {
    // All six strips start at the edge and reach 2 to 27 units out, so they pile up there and the
    // glow thins outwards.
    float d = (2 + 5 * float(t)) * u;
    gfx.quad({pw + 64 * u, 0}, {pw + 64 * u + d, 0}, {pw - 62 * u + d, H}, {pw - 62 * u, H},
             hexColour(kLime, 0.05f - 0.007f * float(t)));
  }
  gfx.quad({pw + 62 * u, 0}, {pw + 65 * u, 0}, {pw - 61 * u, H}, {pw - 64 * u, H}, hexColour(kLime, 0.75f));
  gfx.rect(0, 0, W, 6 * u, hexColour(kLime, 1));
  drawLogo(62 * u, 62 * u, 1.12f * u);
}

// ---- Toast ----

void showToast(const std::string& text) {
  toastText = text;
  // A new toast replaces the current one and restarts its time.
  toastTime = race.realClock;
}

void drawToast() {
  float age = race.realClock - toastTime;
  if (toastText.empty() || age >= 3.0f) return;
  const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height);
  // Full opacity until age 2.5, then a linear fade over the last half second: age 2.75 gives 0.5.
  float a = clampf((3.0f - age) * 2.0f, 0.0f, 1.0f);
  float tw = gfx.textWidth(28 * u, toastText);
  float bw = tw + 48 * u;
  gfx.rect((W - bw) / 2, H - 150 * u, bw, 52 * u, hexColour(kInk, 0.85f * a));
  gfx.text(W / 2, H - 142 * u, 28 * u, hexColour(0xFFFFFF, a), toastText, 1, 0);
}

// ---- Projection ----

bool worldToScreen(const Vec3& p, float& sx, float& sy) {
  Mat4 m = gfx.proj * gfx.view;
  float cx = m.m[0] * p.x + m.m[4] * p.y + m.m[8] * p.z + m.m[12];
  float cy = m.m[1] * p.x + m.m[5] * p.y + m.m[9] * p.z + m.m[13];
  float cw = m.m[3] * p.x + m.m[7] * p.y + m.m[11] * p.z + m.m[15];
  // Rejects points behind or almost at the camera before the divide, and a NaN as well; sx and sy
  // are then left unwritten. Points outside the window still return true.
  if (!(cw >= 0.1f)) return false;
  sx = (cx / cw + 1.0f) * 0.5f * float(gfx.width);
  // Clip space has y up and the screen has y down, hence the minus: cy / cw = 1 maps to the top
  // row, 0.
  sy = (0.5f - 0.5f * cy / cw) * float(gfx.height);
  return true;
}
