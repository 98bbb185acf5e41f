// The online layer's screens and overlays. The online layer is not built yet: they draw nothing and the
// online pause never opens.
#include "ui/screens.h"

bool onlinePauseOpen = false;
void screenMultiplayer() { screen = ScreenMain; }
void screenTournaments() { screen = ScreenMain; }
void inviteOverlay() {}
void matchBanner() {}
void onlineResults() {}
void onlinePause() {}
