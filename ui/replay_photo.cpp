// Not drawn yet: this screen is being built.
#include "ui/screens.h"

void replayHud() {}
void photoHud() {}
void enterPhotoMode() {}
std::filesystem::path photoPath() { return std::filesystem::path("photos") / "photo.bmp"; }
