// The online screens' kit: see widgets.h.
#include "online/widgets.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "app/input.h"
#include "app/profiles.h"
#include "app/settings.h"
#include "online/art.h"
#include "online/protocol.h"
#include "online/tourney.h"
#include "sim/race.h"
#include "ui/kit.h"
#include "ui/menus.h"

namespace {

// Times further out than this (about 270,000 years either way) are not converted at all: time_t and the
// C library's calendar give out long before, and some libraries misbehave rather than fail.
constexpr double kMaxMs = 8.64e15;

// The local broken-down time of ms (seconds truncated toward zero); false when it cannot be converted.
bool localTime(double ms, std::tm& out) {
  // The finite check is needed on its own: every comparison with NaN is false, so NaN would pass
  // the range test.
  if (!std::isfinite(ms) || std::fabs(ms) > kMaxMs) return false;
  const std::time_t t = static_cast<std::time_t>(std::trunc(ms * 0.001));
#ifdef _WIN32
  // The two functions take their arguments in opposite order and report differently: 0 means
  // success here, a null pointer means failure below.
  return localtime_s(&out, &t) == 0;
#else
  return localtime_r(&t, &out) != nullptr;
#endif
}

// mktime of a broken-down local time in ms; false when it cannot be represented.
bool fromLocal(std::tm& tm, double& ms) {
  // mktime also normalises tm in place, carrying a day such as 32 into the next month; addDays
  // relies on that.
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) {
    // -1 is also one second before 1970 UTC; only a normalised result that reads back the same is real.
    std::tm check{};
    if (!localTime(-1000.0, check) || check.tm_year != tm.tm_year || check.tm_yday != tm.tm_yday ||
        check.tm_hour != tm.tm_hour || check.tm_min != tm.tm_min || check.tm_sec != tm.tm_sec)
      return false;
  }
  ms = double(t) * 1000.0;
  return true;
}

Colour rgba(uint32_t rgb, float a = 1.0f) { return hexColour(rgb, a); }

}  // namespace

// The layout is 1920 units wide and centred. With a unit of 1 and a window 2560 pixels wide the
// left edge is at 320; it is negative when the window is narrower than the layout.
float canvasLeft() {
  const float u = uiUnit();
  return (float(gfx.width) - 1920 * u) / 2;
}

float toPixelsX(float x) { return canvasLeft() + x * uiUnit(); }

void disabledBox(float x, float y, float w, float h, const std::string& label) {
  const float u = uiUnit();
  gfx.rect(x, y, w, h, rgba(kOnTagFill, 0.6f));
  const float s0 = std::min(0.58f * h, 28 * u);
  const float tw = gfx.textWidth(s0, label);
  // Text width is taken to grow in step with size, so a label too wide is scaled by room over
  // width: size 28, 300 pixels wide with room for 150, becomes 14. The lower bound of 1 avoids
  // dividing by zero for an empty label.
  const float s = std::min(s0, (w - 9 * u) * s0 / std::max(tw, 1.0f));
  gfx.text(x + w / 2, y + (h - s) / 2 - 2 * u, s, rgba(kOnPaper, 0.35f), label, 1, -0.08f);
}

std::string upperCase(const std::string& text) {
  std::string out = text;
  // toupper is undefined for negative values, which a plain char can hold for bytes above 127,
  // hence the cast.
  for (char& c : out) c = char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Fills each line with as many words as fit. Runs of blanks and line breaks in the text count as
// one space, and empty text gives no lines.
std::vector<std::string> wrapLines(const std::string& text, float size, float maxWidth) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string word, line;
  while (in >> word) {
    std::string candidate = line.empty() ? word : line + " " + word;
    // A single word wider than maxWidth gets a line of its own, uncut; the check for an empty line
    // keeps a blank line from being added before it.
    if (gfx.textWidth(size, candidate) > maxWidth && !line.empty()) {
      lines.push_back(line);
      line = word;
    } else {
      line = std::move(candidate);
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

float colourTag(float x, float y, const std::string& text, uint32_t background, uint32_t foreground) {
  const float u = uiUnit();
  const float w = gfx.textWidth(20 * u, text) + 26 * u;
  gfx.rect(x, y, w, 34 * u, rgba(background, 0.95f));
  gfx.text(x + 13 * u, y + 5 * u, 20 * u, rgba(foreground), text, 0, -0.06f);
  // The width includes 13 units of padding on each side, so a caller can place something directly
  // after the tag.
  return w;
}

std::string formatClock(double ms) {
  std::tm tm{};
  if (!localTime(ms, tm)) return "";
  // Hours 0 and 12 both show as 12: 00:05 is "12:05 AM" and 13:00 is "1:00 PM".
  const int h12 = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%02d %s", h12, tm.tm_min, tm.tm_hour < 12 ? "AM" : "PM");
  return buf;
}

std::string formatDate(double ms) {
  static const char* const kDays[7] = {"SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};
  static const char* const kMonths[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                          "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
  std::tm tm{};
  // The weekday and month index the tables below, so they are checked first.
  if (!localTime(ms, tm) || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11) return "";
  char buf[48];
  // "%.3s" cuts the month to three letters, as in "SATURDAY, MAR 1".
  std::snprintf(buf, sizeof buf, "%s, %.3s %d", kDays[tm.tm_wday], kMonths[tm.tm_mon], tm.tm_mday);
  return buf;
}

double dayStart(double ms) {
  std::tm tm{};
  if (!localTime(ms, tm)) return ms;
  tm.tm_sec = tm.tm_min = tm.tm_hour = 0;
  // -1 makes mktime work out daylight saving for midnight itself. The flag left from the original
  // time can differ on the day the clocks change and would move the result by an hour.
  tm.tm_isdst = -1;
  double out = 0;
  return fromLocal(tm, out) ? out : ms;
}

// The result is local midnight of the new day, not the same time of day. Counting calendar days
// rather than 24-hour steps keeps it right across clock changes.
double addDays(double ms, int n) {
  std::tm tm{};
  double out = 0;
  if (localTime(ms, tm)) {
    tm.tm_hour = 12;  // from noon, a daylight-saving hour cannot push the result onto the wrong date
    // The day may leave the month in either direction: 31 January plus 1 is day 32, which mktime
    // turns into 1 February.
    tm.tm_mday += n;
    tm.tm_isdst = -1;
    if (fromLocal(tm, out)) return dayStart(out);
  }
  // Outside what the calendar converts: whole days of plain arithmetic keep the arrows moving.
  return ms + double(n) * 86400000.0;
}

// 0 is Sunday, and also the answer for a time that cannot be converted; the clamp keeps the result
// usable as a table index.
int localWeekday(double ms) {
  std::tm tm{};
  return localTime(ms, tm) ? std::clamp(tm.tm_wday, 0, 6) : 0;
}

int localMonth(double ms) {
  std::tm tm{};
  return localTime(ms, tm) ? std::clamp(tm.tm_mon, 0, 11) : 0;
}

// Real days start at 1, so 0 marks a time that cannot be converted.
int localMonthDay(double ms) {
  std::tm tm{};
  return localTime(ms, tm) ? tm.tm_mday : 0;
}

std::string formatCountdown(double ms) {
  // Minutes as a 64-bit count; NaN counts as none and absurd spans are held inside what the count can hold.
  double minutes = std::isfinite(ms) ? std::trunc(ms / 60000.0) : (std::isnan(ms) ? 0.0 : std::copysign(1e15, ms));
  minutes = std::clamp(minutes, -1e15, 1e15);
  const long long m = static_cast<long long>(minutes);
  char buf[64];
  // From a full day on, minutes are dropped: 1500 minutes gives "1D 1H", while 90 gives "1H 30M".
  // Below an hour the least shown is "1M", also for zero and negative spans.
  if (m >= 1440)
    std::snprintf(buf, sizeof buf, "%lldD %lldH", m / 1440, m / 60 - 24 * (m / 1440));
  else if (m < 60)
    std::snprintf(buf, sizeof buf, "%lldM", std::max(m, 1LL));
  else
    std::snprintf(buf, sizeof buf, "%lldH %lldM", m / 60, m % 60);
  return buf;
}

void vGradient(float x, float y, float w, float h, uint32_t rgb, float alphaTop, float alphaBottom, int bands) {
  for (int i = 0; i < bands; ++i) {
    // Edges are rounded to whole pixels, and a band's bottom is computed just as the next band's
    // top, so translucent bands neither overlap nor leave gaps.
    const float top = std::round(y + float(i) * h / float(bands));
    const float bottom = std::round(y + float(i + 1) * h / float(bands));
    // With more bands than pixels, some round to nothing.
    if (top >= bottom) continue;
    // Each band takes the opacity at its middle: two bands from 0 to 1 get 0.25 and 0.75.
    const float a = alphaTop + (alphaBottom - alphaTop) * (float(i) + 0.5f) / float(bands);
    gfx.rect(x, top, w, bottom - top, rgba(rgb, a));
  }
}

void fadeStrip(float x, float w, float h) {
  for (int i = 0; i < 32; ++i) {
    const float left = std::round(x + float(i) * w / 32), right = std::round(x + float(i + 1) * w / 32);
    if (left >= right) continue;
    // Opacity falls from 63/64 at the left to 1/64 at the right, the middle values of 32 equal
    // steps from 1 to 0.
    gfx.rect(left, 0, right - left, h, rgba(kOnInk, 0.984375f - float(i) / 32));
  }
}

void rayBurst(float cx, float cy, float radius, uint32_t rgb, float alpha, float phase) {
  const Colour c = rgba(rgb, alpha);
  for (int i = 0; i < 18; ++i) {
    // Rays start 20 degrees apart and are 10 degrees wide, so 18 of them go once round with equal
    // gaps. Raising phase turns the burst.
    const float a = phase + float(i) * 0.34906587f, b = a + 0.17453294f;
    gfx.triangle({cx, cy}, {cx + radius * std::cos(a), cy + radius * std::sin(a)},
                 {cx + radius * std::cos(b), cy + radius * std::sin(b)}, c);
  }
}

void eventArtTile(const TourneyEvent& event, float x, float y, float w, float h) {
  // Both opacities are 1, so this is a solid base in the first theme colour; the next call shades
  // it toward the third. Both are drawn even when an image then goes on top.
  vGradient(x, y, w, h, uint32_t(event.theme[0]), 1, 1, 2);
  vGradient(x, y, w, h, uint32_t(event.theme[2]), 0.15f, 0.95f, 32);
  const int id = on::eventImage(event, "art");
  if (id >= 0) {
    gfx.image(id, x, y, w, h, 1, true);
  } else if (!event.name.empty()) {
    const float s = 0.42f * std::min(w, h);
    gfx.text(x + w / 2, y + 0.3f * h, s, rgba(uint32_t(event.theme[1]), 0.35f), event.name.substr(0, 1), 1, -0.2f);
  }
}

void limeDivider(float x, float y, float w) { gfx.rect(x, y, w, 4 * uiUnit(), rgba(kOnLime)); }

void kitSwatches(float x, float y, const Kit& kit, float size) {
  const float u = uiUnit();
  const uint32_t colours[4] = {kit.paint, kit.accent, kit.suit, kit.helmet};
  // Size is in pixels while the gap of 6 scales with the interface unit. The mask keeps just the
  // 24 colour bits.
  for (int i = 0; i < 4; ++i) gfx.rect(x + float(i) * (size + 6 * u), y, size, size, rgba(colours[i] & 0xFFFFFF));
}

void signInPrompt(const std::string& title) {
  const float u = uiUnit(), a = 68 * u;
  menuBackground(u);
  gfx.text(a, 203 * u, 23 * u, rgba(kOnLime), "ONLINE", 0, -0.08f);
  gfx.text(a, 241 * u, 53 * u, rgba(kOnPaper), title, 0, -0.06f);
  const std::vector<std::string> lines = wrapLines(
      "Sign in with an online account to race friends and enter tournaments. Your progress comes with you to any PC.",
      26 * u, 460 * u);
  for (size_t i = 0; i < lines.size(); ++i)
    gfx.text(a, 330 * u + 36 * u * float(i), 26 * u, rgba(kOnPaper, 0.8f), lines[i], 0, 0);
  // The button draws and reports its click in one call, so this page must be called on every frame
  // it is shown.
  if (button(a, 480 * u, 461 * u, 69 * u, "SIGN IN ONLINE  >", true, false)) {
    saveSettingsOrToast();  // the local profile is saved before it is left
    profileSettingsPath.clear();
    profileName.clear();
    signInForm.active = true;
    signInForm.createMode = false;
    signInForm.message.clear();
    playOffline = false;
    // Back to default settings, so the profile just left does not carry over into the sign-in
    // form. This has to come after the save above, or the defaults would be saved in its place.
    race.settings = Settings();
    if (race.player) race.player->name = "YOU";
    race.applyPlayerLooks();
  }
  if (button(a, 562 * u, 461 * u, 59 * u, "BACK", false, false) || keysPressed[VkEscape]) screen = ScreenMain;
}
