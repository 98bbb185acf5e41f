// Landing judge and trick scoring, kept apart from the race so the tables can be checked directly.
#pragma once

#include <cstdint>
#include <string>

struct TrickLanding {
  float flipAngle = 0, spinAngle = 0;  // accumulated air rotations, radians
  float supermanLevel = 0, supermanTime = 0;
  float grabLevel = 0;
  float grabTime[4] = {};  // seconds held per grab 1..3
  float airTime = 0;
  bool assist = true;  // "Trick landing assist" widens the tolerance
};

struct TrickScore {
  bool clean = false;
  bool grabBail = false;  // a bail caused by a grab still held (selects the banner line)
  int32_t tricks = 0;     // named tricks, "Perfect" not counted
  bool perfect = false;
  int32_t points = 0;     // before any combo
  std::string text;       // names joined by " + ", or "Big air"
};

// Judges a landing and, when clean, names and scores the tricks flown.
TrickScore judgeLanding(const TrickLanding& l);

// Applies the combo to a clean landing with at least one trick: the combo timer restarts at 4 s; a
// landing while it still runs raises the count and multiplies the points by 1 + 0.2·(count − 1),
// prefixing the text with "Combo x<count>". Integer arithmetic so 1.4 and 1.6 never truncate low.
void applyCombo(TrickScore& score, int32_t& comboCount, float& comboTimer);

// Flip name for n whole flips (n >= 1): "Backflip"/"Frontflip" with "Double ", "Triple ", "Quad ".
std::string flipName(int n, bool back);
