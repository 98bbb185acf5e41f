// Text form of the custom layout's control points (no file access; also used by the fuzz target).
#pragma once

#include <string>
#include <vector>

#include "sim/track.h"

// One "x z\n" line per point, each number with 6 significant digits.
std::string customTrackText(const std::vector<CtrlPoint>& pts);
// Pairs of numbers read regardless of line breaks, stopping at the first token that is not a float (a lone
// last number is dropped).
std::vector<CtrlPoint> parseCustomTrack(const std::string& text);
