// The front end's screens and overlays. Every screen is a free function that draws through the 2D overlay and
// handles its own clicks in the same pass; it changes screens by writing `screen`, which takes effect from the
// next frame. The main loop calls drawFrontEnd once a frame after the 3D frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Front-end screen ids (the race's `screen`): what phase 1 draws; 8 while racing.
enum ScreenId : uint32_t {
  ScreenMain = 0, ScreenGarage = 1, ScreenSettings = 2, ScreenQuick = 3, ScreenCareer = 4, ScreenEditor = 5,
  ScreenMultiplayer = 6, ScreenTournaments = 7, ScreenRace = 8,
};
extern uint32_t screen;

// The interface of one frame, by mode: the account form, the current front-end screen with the online overlays,
// or the race's HUD, pause, results, celebration, replay and photo overlays.
void drawFrontEnd(bool signInActive, bool loopCheck, bool photoThisFrame);

// ---- Account and menus ----
void screenAccount();
void screenMain();
void screenQuick();
void screenCareer();
// One line stating a career event's goal (also printed by the race summary).
std::string careerGoalText(int event);
void screenGarage();
void screenSettings();
extern int settingsTab;    // 0 GRAPHICS, 1 GAMEPLAY, 2 AUDIO, 3 DISPLAY, 4 EFFECTS, 5 CONTROLS
extern int captureAction;  // the action whose key is being captured, -1 for none
extern int captureColumn;  // 0 first key, 1 second key
void screenEditor();

// ---- In the race ----
void drawHud();
void drawFlash();
void screenPause();
void screenCelebration();
void screenResults();
void replayHud();
void photoHud();
// Turns photo mode on with the photo camera where the race camera stands.
void enterPhotoMode();
// Where the next photo goes: Pictures/Quillbrand/photo_<local time>.bmp, or photos/ beside the program.
std::filesystem::path photoPath();
void perfOverlay();

// ---- Online layer's screens and overlays (drawn by the dispatcher) ----
void screenMultiplayer();
void screenTournaments();
void inviteOverlay();
void matchBanner();
// The search banner is shown and the mouse is over it.
bool matchBannerHit();
void onlineResults();
void onlinePause();
// The online pause card is open (the online race's own flag; the main loop toggles it).
bool onlinePauseOpen();

// Single-line text field: takes the keyboard focus when clicked; true in the frame Enter goes down while focused.
bool textField(float x, float y, float w, float h, std::string& text, const char* placeholder);
