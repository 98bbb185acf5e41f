// The settings-style option list: a label on the left, and on the right a switch, an 11-step slider, segments or
// "<" value ">" arrows, chosen from the row's choices alone.
#include <algorithm>
#include <cmath>

#include "app/input.h"
#include "ui/kit.h"

namespace {

// Draws the list and handles its mouse input in one pass: optionList picks a style per row with
// styleFor, draws the matching control and hands a new choice to the row's onChange. It leaves
// row.value alone, so the next frame shows whatever rows the caller then passes. The drag of a
// slider outlives the frame in sliderDrag, which holds the key of the slider being dragged.
// optionStyle gives callers the same style decision without drawing, and must derive its text size
// as optionList does.
constexpr float kPi = 3.14159265358979f;

Colour lerpHex(uint32_t a, uint32_t b, float t, float alpha) { return mixColour(a, b, t, alpha); }

void disc(float cx, float cy, float r, Colour c, int n) { ringArc(cx, cy, 0, r, 0, 2 * kPi, c, n); }

// Returns 0 for a row without choices; styleFor tests for that case before it needs the width.
float widestChoice(const OptionRow& row, float size) {
  float w = 0;
  for (const std::string& c : row.choices) w = std::max(w, gfx.textWidth(size, c));
  return w;
}

}  // namespace

// cs: the choice text size of the list (it follows the row pitch).
static OptionStyle styleFor(const OptionRow& row, float cs) {
  const float u = uiUnit();
  const size_t n = row.choices.size();
  if (!row.enabled) return OptionStyle::Disabled;
  // Has to come before the segment test, which two such short choices would also pass. The order
  // of the texts matters: the switch treats value 1 as on.
  if (n == 2 && row.choices[0] == "Off" && row.choices[1] == "On") return OptionStyle::Toggle;
  // The slider turns the pointer into a step from 0 to 10, so it needs exactly 11 choices.
  if (n == 11 && row.choices[10] == "100%") return OptionStyle::Slider;
  // Segments share 380 units and need 14 units of room besides the widest text. With four choices
  // each gets 95 units, so a text wider than 81 turns the row into arrows.
  if (n > 5 || n == 0 || 380 * u / float(n) < 14 * u + widestChoice(row, cs)) return OptionStyle::Arrows;
  return OptionStyle::Segments;
}

OptionStyle optionStyle(const OptionRow& row, float pitch) {
  const float u = uiUnit();
  // The same height as in optionList, where (pitch - 6) - 10 gives pitch - 16. A pitch of 52 gives
  // 36 units and a text of 19, capped from 19.8. Change both places together, or the reported
  // style can differ from the drawn one.
  const float ch = std::min((pitch - 16) * u, 40 * u);
  return styleFor(row, std::min(0.55f * ch, 19 * u));
}

bool optionList(const std::vector<OptionRow>& rows, float x, float y, float width, float pitch) {
  if (rows.empty()) return false;
  const float u = uiUnit();
  const float rh = (pitch - 6) * u;
  const float ls = std::min(0.46f * pitch, 26.0f) * u;
  // L0 to R is the 380-unit column that the controls on the right share.
  const float R = x + width - 52 * u, L0 = R - 380 * u;
  const float ch = std::min(rh - 10 * u, 40 * u);
  const float cs = std::min(0.55f * ch, 19 * u);
  bool changed = false;
  // Done before the rows, so letting go of the button ends a drag wherever the pointer is.
  if (!mouseDown) sliderDrag = 0;

  for (size_t i = 0; i < rows.size(); ++i) {
    const OptionRow& row = rows[i];
    const float ry = y + float(i) * pitch * u;
    const float cy = ry + (rh - ch) / 2;
    const int n = int(row.choices.size());
    // A row without a callback still counts as changed in the return value.
    auto change = [&](int nv) {
      if (row.onChange) row.onChange(nv);
      changed = true;
    };

    bool hovered = mouseIn(x + 40 * u, ry, width - 80 * u, rh);
    if (hovered) hoveredOption = row.label;
    // The animation keys come from the position plus a salt, so two effects in one row need
    // different salts to keep separate states.
    float a = uiAnim(widgetKey(x, ry, kSaltRowHover), hovered ? 1.0f : 0.0f, 18);
    gfx.rect(x + 40 * u, ry, width - 80 * u, rh, hexColour(0x9DDADF, 0.04f + 0.06f * a));
    gradientBar(x + 40 * u, ry, 0.55f * (width - 80 * u) * a, rh, hexColour(kLime, 0.08f), hexColour(kLime, 0));
    gfx.rect(x + 40 * u, ry, (2 + 2 * a) * u, rh, hexColour(a > 0.05f ? kLime : 0x33414E, 1));
    const float labelTop = ry + (rh - 1.25f * ls) / 2;
    gfx.text(x + (62 + 4 * a) * u, labelTop, ls, hexColour(kPaper, row.enabled ? 1.0f : 0.4f), row.label, 0, 0);

    const OptionStyle style = styleFor(row, cs);
    // An enabled row with no choices gets the Arrows style, so n is tested here too; past this
    // point the clamp and the % n need at least one choice.
    if (style == OptionStyle::Disabled || n == 0) {
      gfx.text(L0 + 190 * u, labelTop, ls, hexColour(kPaper, 0.35f), "-", 1, 0);
      continue;
    }
    // The value indexes choices below, so one that is out of range is pulled to the nearest end.
    int v = std::clamp(row.value, 0, n - 1);

    switch (style) {
      case OptionStyle::Toggle: {
        float k = uiAnim(widgetKey(x, ry, kSaltToggleKnob), float(v), 18);
        float g = std::min(32 * u, ch);
        // The track is 2.2 g wide: a half disc of g / 2 at each end and 1.2 g between them, which
        // is also how far the knob travels.
        float tx = R - 2.2f * g, ty = ry + (rh - g) / 2;
        Colour track = lerpHex(0x26333F, kLime, k, 1);
        gfx.rect(tx + g / 2, ty, 1.2f * g, g, track);
        ringArc(tx + g / 2, ty + g / 2, 0, g / 2, 0.5f * kPi, 1.5f * kPi, track, 16);
        ringArc(tx + 1.7f * g, ty + g / 2, 0, g / 2, -0.5f * kPi, 0.5f * kPi, track, 16);
        float kx = tx + g / 2 + k * 1.2f * g, ky = ty + g / 2;
        disc(kx, ky + 1.5f * u, g / 2 - 3 * u, hexColour(0x000000, 0.3f), 24);
        disc(kx, ky, g / 2 - 4 * u, lerpHex(0xC9D3DB, kInk, k, 1), 24);
        float textTop = ry + (rh - 1.2f * cs) / 2;
        // The text follows the value at once, while the knob and track colour glide after it.
        if (v)
          gfx.text(tx - 16 * u, textTop, cs, hexColour(kLime, 1), "ON", 2, -0.04f);
        else
          gfx.text(tx - 16 * u, textTop, cs, hexColour(kPaper, 0.45f), "OFF", 2, -0.04f);
        hoverSound(x + 40 * u, ry, hovered);
        if (hovered && mouseClicked) change(1 - v);
        break;
      }
      case OptionStyle::Slider: {
        // The track stops 86 units short of R to leave room for the percentage.
        const float L = 294 * u, yc = ry + rh / 2, yt = yc - 3 * u;
        const uint64_t sk = widgetKey(x, ry, kSaltSliderFill);
        bool onTrack = mouseIn(L0 - 10 * u, ry, L + 20 * u, rh);
        // The 10 extra units at each end make 0% and 100% easier to hit. Storing the key lets the
        // drag go on when the pointer leaves the row.
        if (onTrack && mouseClicked) sliderDrag = sk;
        if ((onTrack && mouseClicked) || sliderDrag == sk) {
          // A pointer 100 units right of L0 gives 100 / 294 * 10 = 3.4, so step 3. The clamp
          // covers a drag beyond either end.
          int nv = std::clamp(int(std::lround((mouseX - L0) / L * 10.0f)), 0, 10);
          // Tells the row only when the step differs, and updates v so that this frame already
          // draws the new step.
          if (nv != v) {
            change(nv);
            v = nv;
          }
        }
        float f = uiAnim(sk, 0.1f * float(v), 22);
        float w = uiAnim(widgetKey(x, ry, kSaltSliderHover), onTrack || sliderDrag == sk ? 1.0f : 0.0f, 16);
        gfx.rect(L0, yt, L, 6 * u, hexColour(0xFFFFFF, 0.1f));
        gradientBar(L0, yt, f * L, 6 * u, hexColour(kLime, 0.55f), hexColour(kLime, 1));
        for (int t = 0; t <= 10; ++t) {
          float th = (t % 5 == 0) ? 7 * u : 4 * u;
          gfx.rect(L0 + float(t) * L / 10 - 0.5f * u, yt + 10 * u, 1 * u, th, hexColour(kPaper, 0.18f));
        }
        float r = (9 + 3 * w) * u, kx = L0 + f * L;
        disc(kx, yc, r + 3 * u, hexColour(kLime, 0.18f * w), 24);
        disc(kx, yc, r, hexColour(0xF3FFD0, 1), 24);
        disc(kx, yc, 0.45f * r, hexColour(kInk, 1), 16);
        gfx.text(R, ry + (rh - 26.4f * u) / 2, 22 * u, hexColour(kLime, 1), row.choices[size_t(v)], 2, -0.04f);
        break;
      }
      case OptionStyle::Arrows: {
        // Adding n keeps the left operand from going negative: from 0 of 5 choices, (0 + 5 - 1) %
        // 5 wraps to 4.
        if (button(L0, cy, 44 * u, ch, "<", false, false)) change((v + n - 1) % n);
        gfx.rect(L0 + 48 * u, cy, (R - 48 * u) - (L0 + 48 * u), ch, hexColour(0x000000, 0.3f));
        gfx.text(L0 + 190 * u, cy + (ch - 26.4f * u) / 2 - 2 * u, 22 * u, hexColour(kLime, 1), row.choices[size_t(v)],
                 1, -0.04f);
        // With more than 12 choices the position marks are left out.
        if (n >= 1 && n <= 12) {
          float pw = 250 * u / float(n);
          for (int p = 0; p < n; ++p)
            gfx.rect(L0 + 65 * u + float(p) * pw, cy + ch - 6 * u, pw - 3 * u, 2 * u,
                     p == v ? hexColour(kLime, 0.9f) : hexColour(0xFFFFFF, 0.12f));
        }
        if (button(R - 44 * u, cy, 44 * u, ch, ">", false, false)) change((v + 1) % n);
        break;
      }
      case OptionStyle::Segments: {
        const float sw = 380 * u / float(n);
        for (int c = 0; c < n; ++c) {
          const float xi = L0 + float(c) * sw;
          // The 3-unit gap between segments belongs to neither neighbour, so a click there does
          // nothing.
          bool hi = mouseIn(xi, cy, sw - 3 * u, ch);
          float q = uiAnim(widgetKey(xi, cy, kSaltSegmentHover), hi ? 1.0f : 0.0f, 20);
          float s = uiAnim(widgetKey(xi, cy, kSaltSegmentSelected), c == v ? 1.0f : 0.0f, 18);
          Colour base = mixColour(0x0B131B, 0x243442, q, 1);
          Colour lime = hexColour(kLime);
          // Blended by hand because base is already a mixed colour, while mixColour takes hex
          // values.
          Colour fill{base.r + (lime.r - base.r) * s, base.g + (lime.g - base.g) * s, base.b + (lime.b - base.b) * s,
                      0.92f + 0.08f * s};
          gfx.rect(xi, cy, sw - 3 * u, ch, fill);
          Colour textC = hexColour(kPaper, 0.5f + 0.4f * q);
          if (c == v) {
            gfx.rect(xi, cy, sw - 3 * u, 2 * u, hexColour(0xFFFFFF, 0.45f));
            textC = hexColour(kInk, 1);
          }
          gfx.text(xi + (sw - 3 * u) / 2, cy + (ch - 1.2f * cs) / 2, cs, textC, row.choices[size_t(c)], 1, -0.04f);
          hoverSound(xi, cy, hi);
          // A click on the selected segment is not reported. v stays as it was, so the highlight
          // moves only once a row arrives with the new value.
          if (hi && mouseClicked && c != v) change(c);
        }
        break;
      }
      case OptionStyle::Disabled:
        break;
    }
  }
  return changed;
}
