// The settings screen's parts that other screens and the tests reach: where it was opened from, its option rows,
// the help texts, and the CONTROLS tab with its key capture.
#pragma once

#include <cstddef>
#include <vector>

#include "ui/kit.h"

struct Settings;

// Tab ids of `settingsTab`; the cards show them in the order GRAPHICS, GAMEPLAY, CONTROLS, AUDIO, DISPLAY, EFFECTS.
enum SettingsTabId : int {
  TabGraphics = 0, TabGameplay = 1, TabAudio = 2, TabDisplay = 3, TabEffects = 4, TabControls = 5,
};

// Set by the pause menu before it opens the settings; cleared by the main menu. DONE goes back to the paused race
// (screen 8) when set, else to the main menu.
extern bool settingsFromPause;

// Fade-in of element group i of the settings screen at the time the screen read this frame.
float rowFadeIn(int i);

// The option rows of a tab (any id but GRAPHICS, GAMEPLAY, DISPLAY and EFFECTS gives AUDIO's), built from `s`; their
// callbacks write `s`. The CONTROLS tab has no rows: callers draw controlsTab for it.
std::vector<OptionRow> settingsRows(int tab, Settings& s);
// The help text of an option row's label, or null when the label has none.
const char* settingsHelp(const char* label);
// Row pitch in layout units for n rows starting y0 units down: as tall as fits above the bottom margin, at most 60.
float settingsRowPitch(float y0Units, size_t n);

// The CONTROLS tab's table of actions and keys at (x, y) in a column `width` pixels wide, with the key capture.
void controlsTab(float x, float y, float width);
// The two panels beside the CONTROLS tab at left edge x, `width` pixels wide, faded by `alpha`.
void controlsSidePanels(float x, float width, float alpha);
