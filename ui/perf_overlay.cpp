// The performance overlay (F1): frame rate, online round trip, frame, worst-frame, render and simulation times,
// and a bar graph of the last 96 frame times, in the top-right corner over every screen.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/pacing.h"
#include "app/shell.h"
#include "ui/kit.h"
#include "ui/menus.h"
#include "ui/perf.h"
#include "ui/screens.h"

float frameTimeRing[kFrameRingSize] = {};
int frameTimeIndex = 0;
double rttMs = -1;

namespace {

constexpr uint32_t kGreen = 0x7DFF9A, kAmber = 0xFFC653, kRed = 0xFF4E38;

}  // namespace

uint32_t fpsColour(float fps) {
  if (fps >= 100) return kLime;
  if (fps >= 55) return kGreen;
  if (fps >= 40) return kAmber;
  return kRed;
}

PingLook pingLook(int ms) {
  if (ms <= 40) return {kLime, 4};
  if (ms <= 60) return {kLime, 3};
  if (ms <= 80) return {kAmber, 3};
  if (ms <= 130) return {kAmber, 2};
  if (ms <= 150) return {kRed, 2};
  return {kRed, 1};
}

uint32_t frameBarColour(float ms) {
  if (ms <= 8.4f) return kLime;
  if (ms <= 17) return kGreen;
  if (ms <= 25) return kAmber;
  return kRed;
}

void perfOverlay() {
  // Record this frame (only while shown, so the graph starts empty or stale when switched on).
  frameTimeIndex = std::clamp(frameTimeIndex, 0, kFrameRingSize - 1);
  frameTimeRing[frameTimeIndex] = frameDt * 1000.0f;
  frameTimeIndex = (frameTimeIndex + 1) % kFrameRingSize;

  const float u = uiUnit(), W = float(gfx.width);
  const float pw = 372 * u, x0 = W - pw - 18 * u;
  const uint32_t C = fpsColour(statFps);

  cutPanel(x0, 14 * u, pw, 112 * u, 14 * u, hexColour(0x060B11, 0.82f));
  gfx.rect(x0, 14 * u, pw, 3 * u, hexColour(C, 1));
  slashStripes(x0 + 320 * u, 24 * u, 14 * u, 40 * u, 7 * u, hexColour(kPaper, 0.12f));

  // Frame rate.
  char num[32];
  std::snprintf(num, sizeof num, "%.0f", double(statFps));
  gfx.text(x0 + 16 * u, 22 * u, 46 * u, hexColour(C, 1), num, 0, -0.06f);
  gfx.text(x0 + 22 * u + gfx.textWidth(46 * u, num), 44 * u, 16 * u, hexColour(kPaper, 0.6f), "FPS", 0, 0.02f);
  gfx.rect(x0 + 144 * u, 28 * u, 1 * u, 42 * u, hexColour(kPaper, 0.15f));

  // Ping: signal bars and the round trip, or why there is none.
  const float px = x0 + 158 * u;
  const char* status = nullptr;
  int lit = 0;
  uint32_t P = 0xFFFFFF;
  int ms = 0;
  if (!onlineEnabled || playOffline) status = "OFFLINE";
  else if (!signedIn) status = "NOT SIGNED IN";
  else if (!(rttMs >= 0)) status = "MEASURING";
  else {
    ms = int(std::lround(std::min(rttMs, 1e9)));
    PingLook look = pingLook(ms);
    P = look.colour;
    lit = look.bars;
  }
  for (int j = 0; j < 4; ++j) {
    const float bh = float(8 + 6 * j) * u;
    gfx.rect(px + 8 * u * float(j), 60 * u - bh, 5 * u, bh, j < lit ? hexColour(P, 1) : hexColour(0xFFFFFF, 0.15f));
  }
  if (status) {
    gfx.text(px + 40 * u, 36 * u, 22 * u, hexColour(kPaper, 0.55f), status, 0, -0.02f);
  } else {
    std::snprintf(num, sizeof num, "%d", ms);
    gfx.text(px + 40 * u, 22 * u, 46 * u, hexColour(P, 1), num, 0, -0.06f);
    gfx.text(px + 40 * u + 22 * u + gfx.textWidth(46 * u, num), 44 * u, 16 * u, hexColour(kPaper, 0.6f), "MS PING", 0,
             0.02f);
  }

  // Times line.
  char times[160];
  std::snprintf(times, sizeof times, "%.1f MS  \x7f  WORST %.0f  \x7f  GPU %.1f  \x7f  CPU %.1f%s", double(statFrameMs),
                double(statWorstMs), double(gfx.renderMs), double(statUpdateMs), gfx.hwRtActive ? "  \x7f  DXR" : "");
  gfx.text(x0 + 16 * u, 76 * u, 14 * u, hexColour(kPaper, 0.55f), times, 0, 0.02f);

  // Graph of the last 96 frames, oldest first; a full bar is 33.3 ms.
  const float base = 116 * u, gh = 18 * u, sw = (pw - 32 * u) / float(kFrameRingSize);
  for (int i = 0; i < kFrameRingSize; ++i) {
    const float v = frameTimeRing[(frameTimeIndex + i) % kFrameRingSize];
    if (!(v > 0)) continue;
    const float h = std::min(v * 0.03003f * gh, gh);
    gfx.rect(x0 + 16 * u + float(i) * sw, base - h, std::max(sw - 0.3f * u, 1.0f), h,
             hexColour(frameBarColour(v), 0.8f));
  }
  // The 60-fps mark: the height of a 16.7 ms bar.
  gfx.rect(x0 + 16 * u, base - gh * 0.5015f, 340 * u, 1 * u, hexColour(kPaper, 0.35f));
}
