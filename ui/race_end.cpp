// Not drawn yet: this screen is being built.
#include "ui/screens.h"

void screenCelebration() {}
void screenResults() {}
