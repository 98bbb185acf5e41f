// The race HUD's round track map.
#include "ui/minimap.h"

void drawMinimap(float, float, float) {}
