// Rider pose animation: the race's placeRider and animateRider (declared with the race) and the steps they
// are made of, exposed for tests.
#pragma once

#include "world/rig.h"

struct Race;
struct Rider;

// One step of a suspension spring (stiffness k, damping c, step h). `peak` takes the spring speed when the
// spring hits its upper stop faster than 0.6 m/s.
void springStep(float& x, float& v, float target, float bump, float lo, float hi, float k, float c, float h,
                float& peak);
// Fork and swing-arm springs, ride height and body pitch; camera kicks and the kerb buzz for the player.
void updateSprings(Race& race, Rider* r, float dt);
// Two-bone reach of one arm towards its grip (or grab, garage, shove target).
void solveLimb(Race& race, Rider* r, const ArmChain& arm);
