// The immediate-mode interface kit: every screen is a plain function that lays out, hit-tests and draws in one
// pass through the renderer's 2D overlay. Widgets have no objects and no ids; the little memory they keep between
// frames (hover and press animations) lives in uiAnims under a key made from their rounded position.
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/maths.h"
#include "render/gfx.h"

using Colour = UiColour;

// Recurring colours (0xRRGGBB).
constexpr uint32_t kLime = 0xCDFF32;   // accent
constexpr uint32_t kPaper = 0xF3F6F8;  // light text
constexpr uint32_t kInk = 0x0A111A;    // dark text on lime

// Salts of the animated parts (multiples of 7919) so that two parts of one widget keep separate values.
enum : uint32_t {
  kSaltButtonHover = 7919 * 1,
  kSaltButtonPress = 7919 * 2,
  kSaltRowHover = 7919 * 3,
  kSaltToggleKnob = 7919 * 4,
  kSaltSegmentHover = 7919 * 5,
  kSaltCardHover = 7919 * 6,
  kSaltAccentHover = 7919 * 7,
  kSaltSliderFill = 7919 * 8,
  kSaltSliderHover = 7919 * 9,
  kSaltSegmentSelected = 7919 * 10,
  kSaltPlayPress = 7919 * 11,
  kSaltBikePanelHover = 7919 * 12,
  kSaltQualityHover = 7919 * 13,
  kSaltQualitySelected = 7919 * 14,
};

struct UiShownEntry {
  int lastFrame = 0;
  float seconds = 0;
};

// ---- Kit globals ----
extern std::unordered_map<uint64_t, float> uiAnims;     // animated value per widget key; never shrinks
extern std::unordered_map<int, UiShownEntry> uiShown;   // shown time per screen visibility id
extern float uiAlpha;                                   // alpha multiplier of the standard widgets
extern float hoverX, hoverY;                            // widget that last played the hover sound; -1 none
extern uint64_t sliderDrag;                             // key of the option slider being dragged; 0 none
extern const char* hoveredOption;                       // label of the last option row under the mouse
extern int logoImage;                                   // overlay image of the logo; -2 not tried, -1 failed
// The toast message and the race clock when it was set (-10 at start); defined by the shell for now.
extern std::string toastText;
extern float toastTime;

// ---- Layout, colours, animation ----

// The layout unit: window client height / 1080, recomputed on every call.
float uiUnit();
// Half-open hover rectangle: x <= mouseX < x + w and y <= mouseY < y + h.
bool mouseIn(float x, float y, float w, float h);
Colour hexColour(uint32_t rgb, float alpha = 1.0f);
// Each channel A + (B - A) * t, t unclamped.
Colour mixColour(uint32_t rgbA, uint32_t rgbB, float t, float alpha = 1.0f);
Colour fadeColour(Colour c);
float easeOut(float x);
// (uint32(round(x)) << 32) | uint32(round(y) * 31 + salt), wrapping 32-bit arithmetic.
uint64_t widgetKey(float x, float y, uint32_t salt);
// Moves the key's value toward target at `rate` (frame-rate independent) and returns it.
float uiAnim(uint64_t key, float target, float rate);
// Seconds the screen `id` has been drawn in consecutive frames (10 with instantUi).
float uiShownTime(int id);
// Hover and click sounds of a clickable widget whose top-left corner is (x, y).
void hoverSound(float x, float y, bool hovered);

// ---- Shape primitives ----
void cutPanel(float x, float y, float w, float h, float cut, Colour c);
void gradientBar(float x, float y, float w, float h, Colour a, Colour b);
void slashStripes(float x, float y, float h, float t, float step, Colour c);
void chevron(float x, float y, float h, float t, Colour c);
void ringArc(float cx, float cy, float r0, float r1, float a0, float a1, Colour c, int n);

// ---- Standard widgets (each returns true on the frame the left button goes down over it) ----
bool button(float x, float y, float w, float h, const std::string& label, bool primary = false, bool selected = false);
// number 0: no number; subtitle or badge null: none.
bool menuCard(float x, float y, float w, float h, int number, const std::string& title, const char* subtitle,
              const char* badge, uint32_t colour, bool selected);
bool accentButton(float x, float y, float w, float h, const std::string& label, uint32_t colour);
void panel(float x, float y, float w, float h, float alpha);
float keyCap(float x, float y, float h, const std::string& text, float alpha, int align);
// Greedy word wrap; returns the height used.
float wrapText(float x, float y, float maxWidth, float size, const std::string& text, Colour c, float lineFactor);
// Draws the pending line (if any) at (x, y), advances y and empties the line.
void wrapTextFlush(float x, float& y, float size, std::string& line, Colour c, float lineFactor);

std::string formatTime(float seconds);
std::string formatMoney(int64_t n);

void drawLogo(float x, float y, float s);
void menuBackground(float u);

void showToast(const std::string& text);
// Draws the toast (the main loop calls it once a frame after the interface).
void drawToast();

// Projects a world point with the renderer's current matrices; false when behind or too close to the camera.
bool worldToScreen(const Vec3& p, float& sx, float& sy);

// ---- Option list ----

// One row of a settings-style list, rebuilt every frame; the control's look follows from the choices alone.
struct OptionRow {
  const char* label = "";
  std::vector<std::string> choices;
  int value = 0;
  std::function<void(int)> onChange;
  bool enabled = true;
};

enum class OptionStyle { Disabled, Toggle, Slider, Arrows, Segments };
// The style a row is drawn in by a list of that pitch at the current window size.
OptionStyle optionStyle(const OptionRow& row, float pitch);

// Draws the rows from y at pitch (1/1080-of-height units) in x .. x + width; true when any onChange ran.
bool optionList(const std::vector<OptionRow>& rows, float x, float y, float width, float pitch);
