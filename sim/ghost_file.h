// The Time Attack ghost file's text: line 1 the best lap time and the sample count, then one sample a
// line (ten floats and a flags integer: 1 airborne, 2 beside a loop). Kept apart from the race so the
// reader can be fuzzed on its own.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/race.h"

std::string ghostText(float bestTime, const std::vector<GhostSample>& samples);
// Reads the best time and the samples read whole (at most the stated count; stops at the first damaged
// sample). Non-finite numbers count as damage. False, with both outputs cleared, when fewer than 3
// samples were read.
bool parseGhostText(std::string_view text, float& bestTime, std::vector<GhostSample>& samples);
