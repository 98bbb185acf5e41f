// Not drawn yet: this screen is being built.
#include "ui/screens.h"

int settingsTab = 0;
int captureAction = -1;
int captureColumn = 0;
void screenSettings() {}
