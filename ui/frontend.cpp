// The interface of one frame, by mode (the main loop's interface step).
#include "app/input.h"
#include "app/photocam.h"
#include "sim/race.h"
#include "ui/screens.h"

void drawFrontEnd(bool signInActive, bool loopCheck, bool photoThisFrame) {
  if (signInActive) {
    screenAccount();
    return;
  }
  if (loopCheck) return;
  if (race.phase == PhaseFrontEnd) {
    // The search banner lies over the screen: what is under it does not see the mouse there, so a click on the
    // banner cannot press a button hidden beneath it.
    const float mx = mouseX, my = mouseY;
    if (matchBannerHit()) mouseX = mouseY = -1e6f;
    switch (screen) {
      case ScreenMain: screenMain(); break;
      case ScreenGarage: screenGarage(); break;
      case ScreenSettings: screenSettings(); break;
      case ScreenQuick: screenQuick(); break;
      case ScreenCareer: screenCareer(); break;
      case ScreenEditor: screenEditor(); break;
      case ScreenMultiplayer: screenMultiplayer(); break;
      case ScreenTournaments: screenTournaments(); break;
      default: screen = ScreenMain; break;
    }
    inviteOverlay();
    mouseX = mx;
    mouseY = my;
    matchBanner();
    return;
  }
  if (race.replayViewing) {
    replayHud();
    return;
  }
  if (!race.photoMode) {
    if (!race.paused && race.celebration < 0) {
      drawHud();
      drawFlash();
    }
    if (race.paused) {
      if (screen == ScreenSettings)
        screenSettings();
      else
        screenPause();
    }
    if (race.onlineRace) {
      if (race.resultsShown)
        onlineResults();
      else if (onlinePauseOpen())
        onlinePause();
    } else if (race.resultsShown) {
      screenResults();
    } else if (race.celebration >= 0) {
      screenCelebration();
      const bool skip = keysPressed[VkReturn] || keysPressed[VkSpace] || mouseClicked || padPressed(PadA);
      if (race.celebration > 0.9f && skip) race.resultsDelay = 0.001f;  // the summary comes up at once
    }
    return;
  }
  if (!photoHudHidden && !photoThisFrame) photoHud();
}
