// Mode rules shared with the HUD and the front end: lap-distance differences and the career prize.
#pragma once

#include <cstdint>

// A distance difference wrapped into [−L/2, L/2) with L the built track's lap length.
float trackDelta(float d);

// Prize money of a finished career race (before it is added to the purse): the event's prize scaled by
// the result (modes 0–2 by place: 1st 100 %, 2nd 65 %, 3rd 45 %, else 15 %; modes 3 and 4: 100 % when
// the goal was met, else 20 %), plus points / 20 and 120 per takedown, rounded down to a multiple of 10.
int32_t careerPrize(int32_t prize, int32_t mode, bool goalMet, int32_t place, int32_t points, int32_t takedowns);
