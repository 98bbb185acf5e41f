// Pieces of the race overlays (HUD, pause menu, race end, replay and photo mode) that more than one of them
// uses, and the text rules behind what they show.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "ui/kit.h"

struct Rider;

// ---- HUD ----

// The shove prompt box of one side with its left edge at x.
void shovePrompt(float x, bool left);

// Snow on the lens of the chase cameras: position as fractions of the window, size in layout units, and
// the realClock second the drop appeared with its lifetime.
struct LensDrop {
  float x = 0, y = 0, size = 0, start = 0, life = 0;
};
constexpr int kLensDrops = 18;
extern LensDrop lensDrops[kLensDrops];
extern bool lensDropsReady;

// One label over one value of the HUD's panels.
struct HudField {
  std::string label, value;
  uint32_t colour = 0xFFFFFF;
};
// The second column of the position panel (laps, riders left or time left).
HudField hudSecondColumn();
// The mode panel under the score; false when the race's mode has none.
bool hudModePanel(HudField& out);
// A time left rounded up to whole seconds as "m:ss"; never below 0:00.
std::string timeLeftText(float seconds);
// The speedometer's number: km/h, or mph, rounded half away from zero.
int hudSpeedNumber(float metresPerSecond, bool mph);
// The player's place in the standings, 1-based (the field size when the player is missing).
int playerPlace(const std::vector<Rider*>& standings);

// ---- Race end ----

// Eases 0..1 with an overshoot above 1 on the way.
float easeBack(float t);
// A parallelogram leaning right: the top edge shifted by +s, the bottom by -s.
void skewQuad(float x0, float x1, float yTop, float yBottom, float s, Colour c);
// "st", "nd", "rd" for places 1 to 3, "th" for the rest.
const char* placeSuffix(int place);
// The summary's headline and its colour.
std::string resultsTitle(uint32_t& colour);
// The mode's name, with the track's record in Stunt Arena and Time Attack.
std::string resultsSubtitle();
struct StatCard {
  const char* label;
  std::string value;
  uint32_t colour;
};
// The celebration's cards: race time, takedowns, best lap when there is one, prize in a paid career event.
std::vector<StatCard> celebrationCards();
constexpr int kConfettiPieces = 180;

// ---- Replay and photo mode ----

// The automatic replay camera's name ("Trackside" for the starting index -1).
const char* replayCameraName(int index);
// How far the replay has played, 0..1.
float replayProgress();
// "photo_YYYYMMDD_HHMMSS.bmp" of a local time.
std::string photoFileName(const std::tm& local);
