// The online screens' own kit on top of the front-end kit: a greyed box, string and word-wrap helpers, small
// coloured tags, local-time formats and day arithmetic for the calendar, gradients, the ray burst and the art
// tile of a tournament, and the sign-in prompt that stands in for an online screen while signed out.
// The online screens lay out on a 1920-unit canvas centred in the window. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/screens.h"  // textField

struct Kit;
struct TourneyEvent;

// Colours of the online screens (0xRRGGBB).
constexpr uint32_t kOnLime = 0xCDFF32;
constexpr uint32_t kOnPaper = 0xF3F6F8;
constexpr uint32_t kOnInk = 0x0A111A;
constexpr uint32_t kOnGrey = 0x9CAABA;     // secondary text, placeholders, column heads
constexpr uint32_t kOnGold = 0xFFC653;     // counts, prizes, pending states
constexpr uint32_t kOnRed = 0xFF4E38;      // LIVE, errors, today
constexpr uint32_t kOnEnded = 0x26323E;    // ENDED tag, idle status bar
constexpr uint32_t kOnTagFill = 0x1A2633;  // tags and greyed boxes
constexpr uint32_t kOnCard = 0x111B27;     // cards and tabs
constexpr uint32_t kOnSelected = 0x1D2B38; // selected tab or day
constexpr uint32_t kOnPanel = 0x0B141E;
constexpr uint32_t kOnMuted = 0x56636F;    // offline dot, empty day

// The 1920-unit canvas: its left edge in window pixels, and a canvas x in window pixels.
float canvasLeft();
float toPixelsX(float x);

// A button-sized box for an action that is not available: no hover, no sound, no result.
void disabledBox(float x, float y, float w, float h, const std::string& label);

// Every byte through toupper (as unsigned char, so bytes above 127 pass through unharmed).
std::string upperCase(const std::string& text);
// Greedy word wrap at the overlay font's widths; a word wider than maxWidth stands alone on its line.
std::vector<std::string> wrapLines(const std::string& text, float size, float maxWidth);
// A small filled tag; returns its width in pixels.
float colourTag(float x, float y, const std::string& text, uint32_t background, uint32_t foreground);

// Local-time formats (times in ms since 1970). A time the C library cannot convert (far outside the calendar)
// formats as "" rather than as garbage.
std::string formatClock(double ms);      // "1:05 PM"
std::string formatDate(double ms);       // "TUESDAY, MAR 5"
double dayStart(double ms);              // the local midnight that begins that day
double addDays(double ms, int n);        // the start of the local day n days after the day of ms
int localWeekday(double ms);             // 0 Sunday .. 6 Saturday; 0 when it cannot convert
int localMonth(double ms);               // 0 January .. 11; 0 when it cannot convert
int localMonthDay(double ms);            // 1..31; 0 when it cannot convert
std::string formatCountdown(double ms);  // "2D 5H", "3H 20M", "7M"; never less than 1M

// Drawing.
void vGradient(float x, float y, float w, float h, uint32_t rgb, float alphaTop, float alphaBottom, int bands);
void fadeStrip(float x, float w, float h);
void rayBurst(float cx, float cy, float radius, uint32_t rgb, float alpha, float phase);
void eventArtTile(const TourneyEvent& event, float x, float y, float w, float h);
void limeDivider(float x, float y, float w);
void kitSwatches(float x, float y, const Kit& kit, float size);

// Drawn by an online screen in its place while no account is signed in.
void signInPrompt(const std::string& title);
