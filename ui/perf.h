// The performance overlay's frame-time ring and the colour rules it draws with, shared with its tests.
#pragma once

#include <cstdint>

constexpr int kFrameRingSize = 96;
extern float frameTimeRing[kFrameRingSize];  // frame times in ms, 0 = slot not filled yet
extern int frameTimeIndex;                   // the slot the next frame time goes to
// Smoothed online round trip in ms, -1 before the first measurement and while not connected. The online layer
// is not built yet; until it is, nothing measures and it stays -1.
extern double rttMs;

struct PingLook {
  uint32_t colour;
  int bars;  // lit signal bars of four
};
// Colour of the frame-rate number and the panel's top line.
uint32_t fpsColour(float fps);
// Colour and lit bars of a round trip in whole milliseconds.
PingLook pingLook(int ms);
// Colour of one frame's bar in the graph.
uint32_t frameBarColour(float ms);
