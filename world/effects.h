// Exhaust pipe placement shared by the exhaust effects and the flame lamps of the scene submission.
#pragma once

#include "core/maths.h"

struct Rider;

// One pipe of a bike in its `_model` frame: outlet offset, tilt a about x, turn b about the vertical.
struct ExhaustPipe {
  Vec3 offset;
  float tilt = 0, turn = 0;
};

// The pipes of a bike letter ("G" has two, every other bike one); returns the count.
int exhaustPipeTable(char bikeLetter, const ExhaustPipe*& pipes);
// World position and unit direction of each pipe of the rider's bike (direction zero when degenerate);
// returns the count (1 or 2).
int exhaustPipes(const Rider& r, Vec3 pos[2], Vec3 dir[2]);
// The rotation of a pipe's outlet: turn b about the vertical after tilt a about x.
Quat pipeRotation(const ExhaustPipe& p);
