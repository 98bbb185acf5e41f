// The online layer's screens that are not built yet: they draw nothing.
#include "ui/screens.h"

void screenMultiplayer() { screen = ScreenMain; }
void screenTournaments() { screen = ScreenMain; }
void matchBanner() {}
