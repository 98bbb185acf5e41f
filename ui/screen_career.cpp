// Not drawn yet: this screen is being built.
#include "ui/screens.h"

void screenCareer() {}
std::string careerGoalText(int) { return std::string(); }
