// The CONTROLS tab of the settings screen: the fifteen actions with their two keys each. Clicking a key cell starts
// a capture; the next key pressed is bound there (moving it away from any other action that had it), Backspace or
// Delete unbinds the cell and Escape cancels. Every change is saved at once.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "app/input.h"
#include "app/settings.h"
#include "sim/race.h"
#include "ui/screen_settings.h"
#include "ui/screens.h"

namespace {

constexpr int kVkDelete = 0x2E, kVkLeftWin = 0x5B, kVkRightWin = 0x5C;

void saveAndReport(const Settings& s) {
  std::string err;
  if (!saveSettings(s, &err)) showToast(err.empty() ? "Could not save settings" : err);
}

// Keys that can never be bound: they keep their own meaning (Escape, Backspace and Delete drive the capture itself).
bool refused(int code) {
  return code == VkEscape || code == VkBack || code == kVkDelete || code == VkF11 || code == kVkLeftWin ||
         code == kVkRightWin;
}

// The keys that went down this frame, while a capture runs.
void runCapture(Settings& s) {
  uint8_t& slot = s.key[captureAction][captureColumn];
  if (keysPressed[VkEscape]) {
    keysPressed[VkEscape] = 0;
    captureAction = -1;
    return;
  }
  if (keysPressed[VkBack] || keysPressed[kVkDelete]) {
    keysPressed[VkBack] = keysPressed[kVkDelete] = 0;
    slot = 0;
    captureAction = -1;
    saveAndReport(s);
    return;
  }
  for (int code = 8; code < 256; ++code) {
    if (!keysPressed[code] || refused(code)) continue;
    for (int a = 0; a < kActionCount; ++a)
      for (int c = 0; c < 2; ++c) {
        if ((a == captureAction && c == captureColumn) || s.key[a][c] != code) continue;
        s.key[a][c] = 0;
        showToast(keyName(code) + " moved from " + actionNames[a] + " to " + actionNames[captureAction]);
      }
    slot = uint8_t(code);
    captureAction = -1;
    keysPressed[code] = 0;
    saveAndReport(s);
    return;
  }
}

}  // namespace

void controlsTab(float x, float y, float width) {
  const float u = uiUnit();
  const float U = x + width - 440 * u;
  Settings& s = race.settings;

  // 1. Column headers.
  const Colour head = hexColour(kPaper, 0.55f);
  gfx.text(x + 62 * u, y + 176 * u, 20 * u, head, "ACTION", 0, 0);
  gfx.text(U + 90 * u, y + 176 * u, 20 * u, head, "KEY", 1, 0);
  gfx.text(U + 290 * u, y + 176 * u, 20 * u, head, "ALTERNATE", 1, 0);

  // 2. A capture that points outside the table is no capture at all.
  if (captureAction >= kActionCount || (captureAction >= 0 && (captureColumn < 0 || captureColumn > 1)))
    captureAction = -1;
  if (captureAction >= 0) runCapture(s);

  // 3. One row per action.
  for (int i = 0; i < kActionCount; ++i) {
    const float yi = y + 208 * u + 44 * u * float(i);
    const float sx = x + 40 * u, sw = width - 80 * u;
    const bool lit = mouseIn(sx, yi, sw, 39 * u) || captureAction == i;
    gfx.rect(sx, yi, sw, 39 * u, hexColour(0x9DDADF, lit ? 0.13f : 0.05f));
    if (lit) gfx.rect(sx, yi, 3 * u, 39 * u, hexColour(kLime, 1));
    const bool unbound = s.key[i][0] == 0 && s.key[i][1] == 0;
    gfx.text(x + 62 * u, yi + 6 * u, 26 * u, hexColour(unbound ? 0xFF8070 : kPaper, 1), actionNames[i], 0, 0);

    for (int j = 0; j < 2; ++j) {
      const float cx = U + 200 * u * float(j), cy = yi + 3 * u, cw = 180 * u, ch = 33 * u;
      const bool hovered = mouseIn(cx, cy, cw, ch);
      const bool capturing = captureAction == i && captureColumn == j;
      if (capturing)
        gfx.rect(cx, cy, cw, ch, hexColour(kLime, 0.495f + 0.405f * std::sin(9 * race.realClock)));
      else
        gfx.rect(cx, cy, cw, ch, hexColour(0x000000, hovered ? 0.5f : 0.3f));
      const int code = s.key[i][j];
      if (capturing)
        gfx.text(cx + 90 * u, cy + 7 * u, 20 * u, hexColour(kInk, 1), "PRESS A KEY", 1, 0);
      else if (code != 0)
        keyCap(cx + 90 * u, cy + 1 * u, 31 * u, keyName(code), 1, 1);
      else
        gfx.text(cx + 90 * u, cy + 6 * u, 22 * u, hexColour(kPaper, 0.3f), "add", 1, 0);
      if (hovered && mouseClicked) {
        captureAction = i;
        captureColumn = j;
        mouseClicked = false;
      }
    }
  }

  // 4. Hint.
  gfx.text(x + 62 * u, y + 876 * u, 19 * u, hexColour(kPaper, 0.5f),
           captureAction >= 0 ? "Press the new key.  ESC cancels, BACKSPACE clears."
                              : "Click a key to change it.  ESC always pauses.  Controller: RT throttle, LT brake, "
                                "A nitro, B shove, LB / RB shove, D-pad item / pole.",
           0, 0);

  // 5. Back to the shipped bindings.
  if (button(x + 40 * u, y + 900 * u, 300 * u, 56 * u, "RESET TO DEFAULTS", false, false)) {
    const Settings defaults;
    std::memcpy(s.key, defaults.key, sizeof s.key);
    captureAction = -1;
    saveAndReport(s);
    showToast("Controls reset to defaults");
  }
}

void controlsSidePanels(float x, float width, float alpha) {
  const float u = uiUnit();
  const float L = alpha;
  const float tw = width - 52 * u;

  // How rebinding works.
  cutPanel(x, 60 * u, width, 300 * u, 16 * u, hexColour(0x08111A, 0.86f * L));
  gfx.rect(x, 60 * u, width, 3 * u, hexColour(kLime, L));
  gfx.text(x + 26 * u, 84 * u, 15 * u, hexColour(kLime, L), "HOW TO CHANGE A KEY", 0, -0.02f);
  wrapText(x + 26 * u, 114 * u, tw, 19 * u,
           "Click a key, then press the new one. Each action can have a second key. A key you reuse moves over "
           "from its old action.",
           hexColour(kPaper, 0.75f * L), 1.35f);

  // The fixed game-pad layout.
  static const char* const kPad[6][2] = {
      {"RT", "Throttle"}, {"LT", "Brake"},  {"A", "Nitro"}, {"B", "Shove"}, {"LB / RB", "Shove left / right"},
      {"D-PAD", "Item and pole"},
  };
  cutPanel(x, 378 * u, width, 250 * u, 16 * u, hexColour(0x08111A, 0.86f * L));
  gfx.rect(x, 378 * u, width, 3 * u, hexColour(kLime, L));
  gfx.text(x + 26 * u, 400 * u, 15 * u, hexColour(kLime, L), "CONTROLLER", 0, -0.02f);
  for (int k = 0; k < 6; ++k) {
    const float ly = 432 * u + 31 * u * float(k);
    const float cw = keyCap(x + 26 * u, ly, 25 * u, kPad[k][0], L, 0);
    gfx.text(x + 40 * u + std::max(cw, 70 * u), ly + 3 * u, 18 * u, hexColour(kPaper, 0.75f * L), kPad[k][1], 0, 0);
  }
}
