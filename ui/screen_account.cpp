// Not drawn yet: this screen is being built.
#include "ui/screens.h"

void screenAccount() {}
bool textField(float, float, float, float, std::string&, const char*) { return false; }
