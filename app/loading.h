// The loading screen: key art with a slow zoom, logo, status with animated dots, an eased progress
// bar and one tip naming the player's key. Drawn with the renderer's 2D calls.
#pragma once

#include <string>

struct Settings;
struct FrameCapture;

extern float loadProgress;   // target set by the loaders, 0..1
extern double loadStart;     // clock of the first loading frame, -1 before
extern bool loadshots;       // save every loading frame as a picture
extern float loadFadeTimer;  // seconds of fade-out left after start-up

// Reads assets/<name>, decodes it and registers it as an overlay image; -1 on any failure.
int loadAssetImage(const std::string& name);
void drawLoadingScreen(const std::string& status, float alpha);
// One complete loading frame: draw, present (with a picture while --loadshots allows), pump messages.
void showLoading(const std::string& status);
// The picture of the next loading frame while --loadshots allows one (none after 400 written); a picture
// that was not written is not counted, so the next frame tries the same name again.
FrameCapture loadingShot();

// The status as shown: upper case, trailing dots removed (the animated dots are drawn apart).
std::string loadingStatusText(const std::string& status);
// Number of animated dots t seconds after the first frame: 0..3, one more every third of a second.
int loadingDots(double t);
// Tip `index` (0..5) with the display name of the action's key.
std::string loadingTip(int index, const Settings& s);
// "%d%%" of the shown progress, halves away from zero.
std::string loadingPercent(float shown);
