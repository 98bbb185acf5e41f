// Layout unit, colours, widget keys, the animation store, screen shown times and the interface sounds.
#include "ui/kit.h"

#include <cmath>

#include "app/input.h"
#include "app/pacing.h"
#include "app/shell.h"
#include "sound/audio.h"

std::unordered_map<uint64_t, float> uiAnims;
std::unordered_map<int, UiShownEntry> uiShown;
float uiAlpha = 1.0f;
float hoverX = -1.0f, hoverY = -1.0f;
uint64_t sliderDrag = 0;
const char* hoveredOption = nullptr;
int logoImage = -2;

float uiUnit() { return float(gfx.height) / 1080.0f; }

bool mouseIn(float x, float y, float w, float h) {
  return x <= mouseX && mouseX < x + w && y <= mouseY && mouseY < y + h;
}

Colour hexColour(uint32_t rgb, float alpha) {
  return {float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f, float(rgb & 255) / 255.0f, alpha};
}

Colour mixColour(uint32_t rgbA, uint32_t rgbB, float t, float alpha) {
  Colour a = hexColour(rgbA), b = hexColour(rgbB);
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, alpha};
}

Colour fadeColour(Colour c) {
  c.a *= uiAlpha;
  return c;
}

float easeOut(float x) {
  float c = clampf(x, 0.0f, 1.0f);
  float k = 1.0f - c;
  return 1.0f - k * k * k;
}

// Rounds half away from zero into 32 bits; positions far outside any window wrap instead of overflowing.
static uint32_t roundWrap(float v) {
  double r = std::round(double(v));
  if (!std::isfinite(r)) return 0;
  return uint32_t(int64_t(std::fmod(r, 4294967296.0)));
}

uint64_t widgetKey(float x, float y, uint32_t salt) {
  uint32_t lo = roundWrap(y) * 31u + salt;
  return (uint64_t(roundWrap(x)) << 32) | lo;
}

float uiAnim(uint64_t key, float target, float rate) {
  float& v = uiAnims[key];
  v += (target - v) * (1.0f - std::exp(-frameDt * rate));
  return v;
}

float uiShownTime(int id) {
  if (instantUi) return 10.0f;
  auto it = uiShown.find(id);
  if (it == uiShown.end()) {  // never drawn: the first frame sees 0 whatever the frame count
    uiShown[id] = {int(frameCount), 0.0f};
    return 0;
  }
  UiShownEntry& e = it->second;
  if (frameCount != uint32_t(e.lastFrame) + 1u) {
    e.seconds = 0;
    e.lastFrame = int(frameCount);
    return 0;
  }
  e.lastFrame = int(frameCount);
  e.seconds += frameDt;
  return e.seconds;
}

// A widget that is left asks for the hover state to be cleared, but the clear only takes effect in a later frame
// and only when no widget counted as the same one stayed hovered in the frame of the ask. Cleared at once, an
// unhovered neighbour drawn before the hovered one would reset the state every frame and replay the sound.
static bool hoverClearPending = false;
static uint32_t hoverClearFrame = 0, hoverKeptFrame = 0;

void hoverSound(float x, float y, bool hovered) {
  if (hoverClearPending && hoverClearFrame != frameCount) {
    if (hoverKeptFrame != hoverClearFrame) {
      hoverX = -1.0f;
      hoverY = -1.0f;
    }
    hoverClearPending = false;
  }
  const float H = float(gfx.height);
  bool same = std::fabs(hoverX - x) < H / 24.0f && std::fabs(hoverY - y) < H / 216.0f;
  if (hovered) {
    if (!same) {
      hoverX = x;
      hoverY = y;
      audio.playSfx(SfxUiHover, 1.0f, 1.0f, 0.02f);
    }
    hoverKeptFrame = frameCount;
    if (mouseClicked) audio.playSfx(SfxUiClick, 1.0f, 1.0f, 0.02f);
  } else if (same) {
    hoverClearPending = true;
    hoverClearFrame = frameCount;
  }
}
