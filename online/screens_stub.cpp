// The online layer's screens that are not built yet: they draw nothing.
#include "online/netrace.h"
#include "ui/screens.h"

void screenMultiplayer() { screen = ScreenMain; }
void screenTournaments() { screen = ScreenMain; }
void matchBanner() {}

// The online race overlays.
void inviteOverlay() {}
void onlineResults() {}
void onlinePause() {}
bool onlinePauseOpen() { return on::netRace.pauseOpen; }
