// The tournaments screen: the week calendar of timed tournaments, one tournament's page (facts, actions,
// rewards, hero art) and its leaderboard. Everything is redrawn from the online globals every frame; clicks send
// requests and the screens change when the server answers.
#include "online/screens.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/input.h"
#include "online/art.h"
#include "online/net.h"
#include "online/protocol.h"
#include "online/session.h"
#include "online/tourney.h"
#include "online/widgets.h"
#include "sim/race.h"
#include "ui/kit.h"
#include "world/rig.h"

// The id is kept instead of a pointer because the event list can be replaced between frames;
// screenTournaments looks the event up again on each call.
std::string selectedEventId;
// 0 shows the calendar, 1 the details page, and any other value the leaderboard. It only counts
// while selectedEventId names a known event.
int tourneyView = 0;
// The day the calendar lists from. 0 means not chosen yet and is replaced by today on the first
// draw.
double selectedDay = 0;
// Where the wheel and the arrows want the tile row to be; calendarScroll glides after it.
float calendarScrollTarget = 0;
float calendarScroll = 0;
int rewardTab = 0;
bool friendsOnly = false;
std::string riderQuery;
float boardScroll = 0;
// Holds a rank, not an index into the list, so filtering the rows does not move the selection to
// another rider. -1 matches no row that has a real rank.
int selectedBoardRow = -1;
bool rulesPopup = false;

namespace {

constexpr const char* kTrackName = "Davezazur Ezizadi";

Colour rgba(uint32_t rgb, float a = 1.0f) { return hexColour(rgb, a); }

// A lime frame t thick around (x, y, w, h): left and right edges drawn twice, then top and bottom.
void limeFrame(float x, float y, float w, float h, float t) {
  for (int k = 0; k < 2; ++k) {
    gfx.rect(x, y, t, h, rgba(kOnLime));
    gfx.rect(x + w - t, y, t, h, rgba(kOnLime));
  }
  gfx.rect(x, y, w, t, rgba(kOnLime));
  gfx.rect(x, y + h - t, w, t, rgba(kOnLime));
}

std::string lapsText(int laps) { return std::to_string(laps) + (laps == 1 ? " LAP" : " LAPS"); }

std::string timeSpan(const TourneyEvent& e) { return formatClock(e.start) + " - " + formatClock(e.end); }

// "1st 10", "2nd 7", ... of the first four placement entries, joined by `sep`.
std::string placementLine(const TourneyEvent& e, const std::string& sep) {
  // Four names, hence the i < 4 bound in the loop below: a longer placement list is cut off and
  // cannot read past this table.
  static const char* const kPlaces[4] = {"1st", "2nd", "3rd", "4th"};
  std::string line;
  for (size_t i = 0; i < e.placement.size() && i < 4; ++i) {
    if (i) line += sep;
    line += std::string(kPlaces[i]) + " " + std::to_string(e.placement[i]);
  }
  return line;
}

uint32_t medalColour(int rank) {
  return rank == 1 ? 0xFFC653 : rank == 2 ? 0xC9D3DC : rank == 3 ? 0xD08A4A : kOnPaper;
}

// The board is requested as soon as the page opens, because the details page already shows the
// player's standing from it. The reward tab starts over, since it belonged to the tournament
// viewed before.
void openEvent(const std::string& id) {
  selectedEventId = id;
  tourneyView = 1;
  rewardTab = 0;
  on::requestBoard(id);
}

}  // namespace

// ---- Calendar ----

void tourneyCalendar() {
  static const char* const kMonths[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                          "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
  const float u = uiUnit(), W = float(gfx.width), ox = canvasLeft();
  // Read once, so the tags and the week strip drawn in this frame agree on the time.
  const double now = on::serverNow();
  if (selectedDay == 0) selectedDay = dayStart(now);

  gfx.text(ox + 80 * u, 52 * u, 23 * u, rgba(kOnLime), "TOURNAMENTS", 0, -0.08f);
  gfx.text(ox + 80 * u, 80 * u, 92 * u, rgba(kOnPaper), kMonths[localMonth(selectedDay)], 0, -0.17f);

  // Indices of the events ending after the start of the selected day: one that began earlier and
  // is still running stays listed, one that ended before is dropped. They are valid only while
  // on::events is unchanged.
  std::vector<size_t> listed;
  for (size_t i = 0; i < on::events.size(); ++i)
    if (on::events[i].end > selectedDay) listed.push_back(i);

  // A clicked tile is only noted here; it is opened at the end of the function.
  std::string clicked;
  if (listed.empty()) {
    gfx.text(W / 2, 430 * u, 84 * u, rgba(kOnPaper), "All caught up here.", 1, -0.15f);
    gfx.text(W / 2, 540 * u, 28 * u, rgba(kOnPaper, 0.6f),
             on::events.empty() ? "New tournaments will show up here." : "Nothing after this day. Pick an earlier day.",
             1, 0);
  } else {
    const float pitch = 504 * u;
    // Tile row length minus the room between the left margin and 60 units before the right edge.
    // At u = 1, W = 1920 and ox = 0, that room is 1780, so five tiles (2520) can scroll 740 and
    // three (1512) not at all.
    const float maxScroll = std::max(0.0f, float(listed.size()) * pitch - (W - (ox + 80 * u) - 60 * u));
    // One wheel step moves one tile. The clamp also corrects the arrow buttons below, which change
    // the target after this line and may overshoot until the next frame.
    calendarScrollTarget = std::clamp(calendarScrollTarget - pitch * mouseWheel, 0.0f, maxScroll);
    // Covers 19.2% of the remaining distance per frame: of 504 pixels the first frame moves about
    // 97, the second about 78. The speed follows the frame rate, not the clock.
    calendarScroll += (calendarScrollTarget - calendarScroll) * 0.192f;

    std::string lastHeading;
    bool anyDrawn = false;
    for (size_t i = 0; i < listed.size(); ++i) {
      const TourneyEvent& e = on::events[listed[i]];
      const float x = ox + 80 * u + pitch * float(i) - calendarScroll;
      // Skipped tiles do not touch lastHeading or anyDrawn, so the first tile in view gets a date
      // heading even when its day began further left.
      if (x > W || x + 470 * u < 0) continue;
      // An event that started before the selected day is filed under the selected day, not under a
      // date already past.
      const std::string heading = formatDate(std::max(e.start, selectedDay));
      if (!anyDrawn || heading != lastHeading) {
        gfx.text(x, 206 * u, 24 * u, rgba(kOnPaper), heading, 0, -0.04f);
        gfx.rect(x, 242 * u, 470 * u, 2 * u, rgba(kOnPaper, 0.18f));
      }
      lastHeading = heading;
      anyDrawn = true;

      // Tested against the resting position, not the raised one: if the hit area moved up with the
      // tile, a mouse on its lower edge would make it jump up and down.
      const bool hovered = mouseIn(x, 260 * u, 470 * u, 560 * u);
      const float top = hovered ? 254 * u : 260 * u;
      eventArtTile(e, x, top, 470 * u, 560 * u);
      // Darkens the lower part of the tile, from 235.2 to 560 units, so that the name and tags
      // stay readable on bright art.
      vGradient(x, top + 235.2f * u, 470 * u, 324.8f * u, kOnInk, 0, 0.96f, 32);
      if (e.isLive())
        colourTag(x + 18 * u, top + 18 * u, "LIVE", kOnRed, 0xFFFFFF);
      else if (now >= e.end)
        colourTag(x + 18 * u, top + 18 * u, "ENDED", kOnEnded, kOnPaper);
      else
        colourTag(x + 18 * u, top + 18 * u, "IN " + formatCountdown(e.start - now), kOnInk, kOnGold);
      const int logo = on::eventImage(e, "logo");
      if (logo >= 0) gfx.image(logo, x + 360 * u, top + 16 * u, 92 * u, 92 * u, 1, false);
      // The name sits on the tags; the times line stays just above its first line (a name of more than three
      // lines is cut short).
      std::vector<std::string> lines = wrapLines(e.name, 50 * u, 422 * u);
      if (lines.size() > 3) {
        lines.resize(3);
        lines.back() += "...";
      }
      // Lines are stacked upward from a fixed base 450 units below the tile's top: three lines
      // start at 300, one at 400. An empty name still counts as one line, which holds the times
      // line in place.
      float ly = top + 450 * u - 50 * u * float(std::max<size_t>(lines.size(), 1));
      gfx.text(x + 24 * u, ly - 36 * u, 22 * u, rgba(kOnPaper, 0.85f), timeSpan(e), 0, 0);
      for (const std::string& line : lines) {
        gfx.text(x + 24 * u, ly, 50 * u, rgba(0xFFFFFF), line, 0, -0.2f);
        ly += 50 * u;
      }
      float tx = x + 24 * u;
      // colourTag returns the width it used, which places the next tag 8 units further right.
      tx += colourTag(tx, top + 494 * u, e.format.empty() ? "SOLO" : upperCase(e.format), uint32_t(e.theme[0]),
                      0xFFFFFF) + 8 * u;
      colourTag(tx, top + 494 * u, lapsText(e.laps), kOnTagFill, kOnPaper);
      if (hovered) {
        limeFrame(x, top, 470 * u, 560 * u, 4 * u);
        if (mouseClicked) clicked = e.id;
      }
    }

    // Each arrow is drawn only when there is something left to scroll to on its side.
    if (calendarScrollTarget > 0 && button(ox + 20 * u, 500 * u, 50 * u, 80 * u, "<"))
      calendarScrollTarget -= pitch;
    if (calendarScrollTarget < maxScroll && button(W - 70 * u, 500 * u, 50 * u, 80 * u, ">"))
      calendarScrollTarget += pitch;
  }

  // Week strip: Monday to Sunday of the selected day's week.
  const double weekStart = addDays(selectedDay, -((localWeekday(selectedDay) + 6) % 7));
  if (button(ox + 80 * u, 860 * u, 52 * u, 104 * u, "<")) {
    selectedDay = addDays(selectedDay, -7);
    // A different day means a different list of tiles, so the row glides back to its start. The
    // other buttons that change the day do the same.
    calendarScrollTarget = 0;
  }
  static const char* const kDays[7] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};
  const double today = dayStart(now), selected = dayStart(selectedDay);
  for (int d = 0; d < 7; ++d) {
    const float cx = ox + 144 * u + 178 * u * float(d);
    // Counts the events that overlap the day at all. One from Tuesday 22:00 to Wednesday 02:00
    // counts on both days; one ending exactly at midnight does not count on the day that begins
    // then.
    const double day = addDays(weekStart, d), next = addDays(day, 1);
    int count = 0;
    for (const TourneyEvent& e : on::events)
      if (e.start < next && e.end > day) ++count;
    const bool isSelected = dayStart(day) == selected, isToday = dayStart(day) == today;
    gfx.rect(cx, 860 * u, 168 * u, 104 * u, rgba(isSelected ? kOnSelected : kOnCard, 0.95f));
    if (isSelected) limeFrame(cx, 860 * u, 168 * u, 104 * u, 3 * u);
    gfx.text(cx + 16 * u, 870 * u, 20 * u, rgba(isSelected ? kOnLime : kOnGrey), kDays[d], 0, 0);
    gfx.text(cx + 16 * u, 892 * u, 44 * u, rgba(kOnPaper), std::to_string(localMonthDay(day)), 0, -0.1f);
    if (count > 0)
      gfx.text(cx + 154 * u, 930 * u, 18 * u, rgba(kOnGold), std::to_string(count) + (count == 1 ? " event" : " events"),
               2, 0);
    else
      gfx.text(cx + 154 * u, 930 * u, 18 * u, rgba(kOnMuted), "-", 2, 0);
    if (isToday) gfx.rect(cx + 144 * u, 874 * u, 10 * u, 10 * u, rgba(kOnRed));
    // `selected` was fixed before the loop, so the frame round the chosen day and the tiles above
    // follow in the next frame.
    if (mouseClicked && mouseIn(cx, 860 * u, 168 * u, 104 * u)) {
      selectedDay = day;
      calendarScrollTarget = 0;
    }
  }
  if (button(ox + 1390 * u, 860 * u, 52 * u, 104 * u, ">")) {
    selectedDay = addDays(selectedDay, 7);
    calendarScrollTarget = 0;
  }

  // The button is tested first so that it is drawn whether or not Escape is pressed.
  if (button(ox + 80 * u, 1000 * u, 200 * u, 56 * u, "BACK") || (keysPressed[VkEscape] && !textFocus))
    screen = ScreenMain;
  if (button(ox + 296 * u, 1000 * u, 200 * u, 56 * u, "TODAY")) {
    selectedDay = dayStart(now);
    calendarScrollTarget = 0;
  }
  if (button(ox + 512 * u, 1000 * u, 260 * u, 56 * u, "MULTIPLAYER")) screen = ScreenMultiplayer;
  if (button(ox + 788 * u, 1000 * u, 200 * u, 56 * u, "REFRESH")) net.send("{\"type\":\"events\"}");

  // Opened last, so nothing above drew from a list the board request might change.
  if (!clicked.empty()) openEvent(clicked);
}

// ---- Details ----

void tourneyDetails(const TourneyEvent& event) {
  const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height), ox = canvasLeft();
  const double now = on::serverNow();
  // Decided once for the tag, the buttons and the hint. When neither holds, the tournament has not
  // started yet.
  const bool live = event.isLive(), ended = now >= event.end;
  const uint32_t themeA = uint32_t(event.theme[0]), themeB = uint32_t(event.theme[1]), themeC = uint32_t(event.theme[2]);
  const std::string id = event.id;  // the event may be replaced by what a click leads to; keep what we send

  // Hero.
  const float hx = ox + 900 * u, hw = W - hx;
  // The hero is painted before the left panel, which then covers whatever of the rays or the big
  // letter reaches past hx.
  vGradient(hx, 0, hw, H, themeC, 1, 1, 2);
  vGradient(hx, 0, hw, H, themeA, 0.55f, 0.10f, 32);
  rayBurst(ox + 1420 * u, 0.46f * H, 1200 * u, themeB, 0.07f, race.realClock * 0.02f);
  const int art = on::eventImage(event, "art");
  // Without art the hero falls back to a huge faint initial; an event with an empty name gets just
  // the gradients and rays.
  if (art >= 0)
    gfx.image(art, hx, 0, hw, H, 1, true);
  else if (!event.name.empty())
    gfx.text(ox + 1420 * u, 0.3f * H, 420 * u, rgba(themeB, 0.25f), event.name.substr(0, 1), 1, -0.2f);
  fadeStrip(hx - 2, 420 * u, H);
  vGradient(hx, 0.7f * H, hw, 0.3f * H, kOnInk, 0, 0.7f, 32);
  const int logo = on::eventImage(event, "logo");
  if (logo >= 0) gfx.image(logo, W - 260 * u, 40 * u, 220 * u, 220 * u, 1, false);

  gfx.rect(0, 0, hx, H, rgba(kOnInk, 0.97f));
  const float x0 = ox + 80 * u;
  gfx.text(x0, 70 * u, 24 * u, rgba(kOnPaper, 0.85f), formatDate(event.start) + "     " + timeSpan(event), 0, 0);
  // The column runs from the name down to the scoring line and must end above BACK (1000u): a long name is set
  // smaller until it does, and as a last resort the details text is cut short.
  std::vector<std::string> detailLines = wrapLines(
      event.details.empty() ? "Race the Alpine Circuit with friends in your garage. Every finished race scores."
                            : event.details,
      24 * u, 760 * u);
  const float below = (66 + 160 + 40 + (event.rewards.empty() ? 60 : 62 + 36 + 210) + 38 + 22 + 38 + 24) * u;
  const float limit = 990 * u;
  float nameSize = 96 * u;
  std::vector<std::string> nameLines;
  // Tries the largest size first and stops at the first that fits; if none does, 64 stays. At u =
  // 1 with rewards and two detail lines, a one-line name at 96 ends at 110 + 92 + 24 + 696 + 64 =
  // 986, within 990.
  for (float s : {96.0f, 84.0f, 72.0f, 64.0f}) {
    nameSize = s * u;
    nameLines = wrapLines(event.name, nameSize, 780 * u);
    const float bottom = 110 * u + nameSize * 92 / 96 * float(nameLines.size()) + 24 * u + below +
                         32 * u * float(detailLines.size());
    if (bottom <= limit) break;
  }
  const float namePitch = nameSize * 92 / 96;
  // Lines the name may take if the details got none, as the name has priority; 134 is the 110
  // above it plus the 24 below. At u = 1, size 64 with rewards leaves (990 - 696 - 134) / 61.3 =
  // 2.6, so two lines. At least one is kept.
  const float nameRoom = (limit - below - 134 * u) / namePitch;
  const size_t maxName = nameRoom < 1 ? 1 : size_t(nameRoom);
  if (nameLines.size() > maxName) {
    nameLines.resize(maxName);
    nameLines.back() += "...";
  }
  for (size_t i = 0; i < nameLines.size(); ++i)
    gfx.text(x0, 110 * u + namePitch * float(i), nameSize, rgba(0xFFFFFF), nameLines[i], 0, -0.2f);
  // The rest of the column hangs from T, the top of the tag row, so a taller name moves all of it
  // down.
  const float T = 110 * u + namePitch * float(nameLines.size()) + 24 * u;
  const float room = (limit - (T + below)) / (32 * u);
  // A negative room must be caught before the cast, because converting a negative float to size_t
  // is undefined. Example at u = 1: 68 left over / 32 = 2.1, so two lines stay.
  const size_t maxDetail = room <= 0 ? 0 : size_t(room);
  if (detailLines.size() > maxDetail) {
    detailLines.resize(maxDetail);
    // With no room at all the list is now empty, and back() on an empty vector is undefined.
    if (!detailLines.empty()) detailLines.back() += "...";
  }

  // The cursor moves right by each tag's width plus 8, so the tags close up whatever their texts
  // are.
  float tx = x0;
  if (live)
    tx += colourTag(tx, T, "LIVE", kOnRed, 0xFFFFFF) + 8 * u;
  else if (ended)
    tx += colourTag(tx, T, "ENDED", kOnEnded, kOnPaper) + 8 * u;
  else
    tx += colourTag(tx, T, "STARTS IN " + formatCountdown(event.start - now), kOnInk, kOnGold) + 8 * u;
  tx += colourTag(tx, T, event.format.empty() ? "SOLO" : upperCase(event.format), themeA, 0xFFFFFF) + 8 * u;
  tx += colourTag(tx, T, lapsText(event.laps), kOnTagFill, kOnPaper) + 8 * u;
  tx += colourTag(tx, T, upperCase(kTrackName), kOnTagFill, kOnPaper) + 8 * u;
  if (!event.region.empty()) colourTag(tx, T, upperCase(event.region), kOnTagFill, kOnPaper);

  // Actions.
  const float A = T + 66 * u;
  bool findMatch = false, withFriends = false, leaderboard = false;
  if (live) {
    // Only a search for this tournament blocks the button; while a search for another one runs, it
    // can still be pressed.
    if (on::searching && on::searchEventId == id)
      disabledBox(x0, A, 260 * u, 66 * u, "SEARCHING...");
    else
      findMatch = button(x0, A, 260 * u, 66 * u, "FIND MATCH  >", true, false);
    withFriends = button(x0 + 272 * u, A, 240 * u, 66 * u, "WITH FRIENDS");
  } else {
    // 512 is the width of the two buttons it replaces with their gap (260 + 12 + 240), so
    // LEADERBOARD keeps its place.
    disabledBox(x0, A, 512 * u, 66 * u, ended ? "ENDED" : "NOT LIVE YET");
  }
  leaderboard = button(x0 + 524 * u, A, 240 * u, 66 * u, "LEADERBOARD");
  if (live)
    gfx.text(x0, A + 78 * u, 20 * u, rgba(kOnPaper, 0.6f),
             "Find match races real riders from anywhere. Your garage comes along together.", 0, 0);

  // The board globals hold one tournament's board at a time; without the id test, the standing
  // from the one viewed before would show here until the new board arrives.
  if (on::hasMyBoardRow && on::boardId == id) {
    gfx.text(x0, A + 108 * u, 20 * u, rgba(kOnGrey), "YOUR STANDING", 0, 0);
    gfx.text(x0 + 170 * u, A + 102 * u, 30 * u, rgba(kOnLime),
             "#" + std::to_string(on::myBoardRow.rank) + "   " + std::to_string(on::myBoardRow.points) + " PTS", 0, 0);
  }

  // Rewards.
  float R = A + 160 * u;
  gfx.text(x0, R, 24 * u, rgba(kOnPaper), "REWARDS", 0, 0);
  R += 40 * u;
  if (event.rewards.empty()) {
    gfx.text(x0, R, 24 * u, rgba(kOnPaper, 0.6f), "Bragging rights only.", 0, 0);
    R += 60 * u;
  } else {
    const int n = int(event.rewards.size());
    // The list is not empty in this branch, so the range is valid. The clamp is needed because a
    // refreshed event may have fewer rewards than the tab picked earlier.
    rewardTab = std::clamp(rewardTab, 0, n - 1);
    float x = x0;
    // A click is kept aside until the block is drawn, so the highlighted tab and the cards below
    // belong to the same reward for the whole frame.
    int pickedTab = rewardTab;
    for (int i = 0; i < n; ++i) {
      const Reward& r = event.rewards[size_t(i)];
      // Any kind other than "points" and "top" is treated as a reward for all who finish a race;
      // the goal text below uses the same split.
      const std::string label = r.kind == "points" ? std::to_string(r.value) + " POINTS"
                                : r.kind == "top"  ? "TOP " + std::to_string(r.value)
                                                   : "ALL";
      const float tw = gfx.textWidth(22 * u, label) + 36 * u;
      const bool sel = i == rewardTab;
      gfx.rect(x, R, tw, 46 * u, rgba(sel ? kOnSelected : kOnCard));
      gfx.text(x + tw / 2, R + 10 * u, 22 * u, rgba(sel ? kOnLime : kOnPaper), label, 1, 0);
      if (sel) gfx.rect(x, R + 42 * u, tw, 4 * u, rgba(kOnLime));
      if (mouseClicked && mouseIn(x, R, tw, 46 * u)) pickedTab = i;
      x += tw + 6 * u;
    }
    R += 62 * u;
    const Reward& r = event.rewards[size_t(rewardTab)];
    const std::string goal = r.kind == "points" ? "Score " + std::to_string(r.value) + " points"
                             : r.kind == "top"  ? "Finish in the top " + std::to_string(r.value)
                                                : "Finish one race";
    gfx.text(x0, R, 22 * u, rgba(kOnPaper, 0.7f), goal, 0, 0);
    R += 36 * u;
    float cx = x0;
    const float cy = R;
    // Draws one card and moves cx on by 244 units, its width plus a gap. cx is captured by
    // reference, so cards that are left out leave no hole in the row.
    auto statCard = [&cx, cy, u](const std::string& value, const char* caption, uint32_t colour) {
      gfx.rect(cx, cy, 230 * u, 170 * u, rgba(kOnCard));
      gfx.rect(cx, cy, 230 * u, 6 * u, rgba(colour));
      vGradient(cx, cy + 6 * u, 230 * u, 164 * u, colour, 0.14f, 0, 32);
      gfx.text(cx + 115 * u, cy + 44 * u, 44 * u, rgba(0xFFFFFF), value, 1, -0.12f);
      gfx.text(cx + 115 * u, cy + 116 * u, 20 * u, rgba(kOnPaper, 0.75f), caption, 1, 0);
      cx += 230 * u + 14 * u;
    };
    // Cash and finish can appear side by side; a reward with neither gets one card with its label,
    // or GLORY if that is empty. The range test on r.finish also guards the index into
    // finishTable.
    if (r.money != 0) statCard(formatMoney(r.money), "CAREER CASH", 0xFFC653);
    if (r.finish >= 0 && r.finish < 5) statCard(finishTable[r.finish].name, "BIKE FINISH", 0xC9CCD2);
    if (r.money == 0 && r.finish < 0) statCard(r.label.empty() ? "GLORY" : r.label, "REWARD", kOnLime);
    R += 210 * u;
    // Takes effect from the next frame on.
    rewardTab = pickedTab;
  }

  gfx.text(x0, R, 24 * u, rgba(kOnPaper), "DETAILS", 0, 0);
  R += 38 * u;
  for (const std::string& line : detailLines) {
    gfx.text(x0, R, 24 * u, rgba(kOnPaper, 0.8f), line, 0, 0);
    R += 32 * u;
  }
  R += 22 * u;
  gfx.text(x0, R, 24 * u, rgba(kOnPaper), "SCORING", 0, 0);
  R += 38 * u;
  std::string scoring = placementLine(event, "   \x7f   ");
  // Shove points are mentioned only when the event gives some; the placement part comes from the
  // event as well.
  if (event.hitPoints != 0) scoring += "   \x7f   Shove hits +" + std::to_string(event.hitPoints);
  gfx.text(x0, R, 24 * u, rgba(kOnGold), scoring, 0, 0);

  const bool back = button(x0, 1000 * u, 200 * u, 56 * u, "BACK") || (keysPressed[VkEscape] && !textFocus);

  // Clicks act after drawing, so the event is not read after a request.
  if (findMatch) on::findMatch(id);
  if (withFriends) {
    const bool inGarage = !on::garageMembers.empty();
    // Entering a tournament is the host's choice, so a guest gets a message and stays on this
    // page.
    if (inGarage && on::garageHost != on::accountName) {
      showToast("Leave your friend's garage to host a tournament race");
    } else {
      // Without a garage one is created first, as the "enter" that follows applies to the player's
      // garage.
      if (!inGarage) net.send("{\"type\":\"create\"}");
      net.send("{\"type\":\"enter\",\"id\":" + jsonQuote(id) + "}");
      screen = ScreenMultiplayer;
    }
  }
  if (leaderboard) {
    // Switches at once; the board page can show what is already there, or its loading text, until
    // the answer comes.
    tourneyView = 2;
    on::requestBoard(id);
  }
  // Handled last, so Escape pressed in the same frame as a click on LEADERBOARD wins.
  if (back) tourneyView = 0;
}

// ---- Leaderboard ----

namespace {

// The rows shown by the filters, in the server's order.
std::vector<const BoardRow*> shownRows() {
  // Both sides are lowered, so the search ignores case and matches anywhere in the name: "an"
  // finds "Dana". An empty query lets all riders through.
  const std::string q = on::lowerCase(riderQuery);
  std::vector<const BoardRow*> rows;
  for (const BoardRow& r : on::boardRows) {
    if (friendsOnly && !r.friend_) continue;
    if (!q.empty() && on::lowerCase(r.name).find(q) == std::string::npos) continue;
    // Points into on::boardRows, so the result must not be used after that vector changes.
    // tourneyBoard builds it anew on each call and requests a new board only after its last use.
    rows.push_back(&r);
  }
  return rows;
}

void detailPanel(float u, float ox) {
  const float P = ox + 1320 * u;
  gfx.rect(P, 214 * u, 520 * u, 700 * u, rgba(kOnPanel, 0.96f));
  gfx.rect(P, 214 * u, 520 * u, 4 * u, rgba(kOnLime));
  // Searched in the full board rather than the filtered rows, so the panel keeps showing the
  // picked rider when a filter hides the row.
  const BoardRow* row = nullptr;
  for (const BoardRow& r : on::boardRows)
    if (r.rank == selectedBoardRow) row = &r;
  // With nothing picked, or a rank that is no longer on the board, the player's own row stands in.
  // If there is none either, the panel shows only the hint below.
  if (!row && on::hasMyBoardRow) row = &on::myBoardRow;
  if (!row) {
    const std::vector<std::string> lines =
        wrapLines("Race this tournament with friends to see your points and stats here.", 26 * u, 460 * u);
    for (size_t i = 0; i < lines.size(); ++i)
      gfx.text(P + 30 * u, 274 * u + 36 * u * float(i), 26 * u, rgba(kOnPaper, 0.65f), lines[i], 0, 0);
    return;
  }
  gfx.text(P + 30 * u, 244 * u, 22 * u, rgba(kOnGrey), row->name == on::accountName ? "YOU" : row->name, 0, 0);
  const std::string points = std::to_string(row->points);
  gfx.text(P + 30 * u, 272 * u, 110 * u, rgba(0xFFFFFF), points, 0, -0.15f);
  // Placed after the measured width of the number, so it follows both short and long scores.
  gfx.text(P + 40 * u + gfx.textWidth(110 * u, points), 334 * u, 36 * u, rgba(kOnLime), "PTS", 0, 0);
  gfx.text(P + 490 * u, 250 * u, 44 * u, rgba(medalColour(row->rank)), "#" + std::to_string(row->rank), 2, -0.1f);
  char avgHits[32], avgPlace[32];
  // A rider without matches shows 0.0 instead of dividing by zero; 7 hits in 2 matches give 3.5.
  std::snprintf(avgHits, sizeof avgHits, "%.1f", row->matches != 0 ? double(row->hits) / double(row->matches) : 0.0);
  // An average that is NaN or infinite would print as "nan" or "inf", so it is shown as 0.0.
  std::snprintf(avgPlace, sizeof avgPlace, "%.1f", std::isfinite(row->average) ? row->average : 0.0);
  // The times are divided by 1000 before formatting, so a best of 83500 goes in as 83.5. Zero or
  // less means no time yet and shows a dash.
  const std::string stats[7][2] = {
      {"Wins", std::to_string(row->wins)},
      {"Podiums", std::to_string(row->podiums)},
      {"Matches", std::to_string(row->matches)},
      {"Total hits", std::to_string(row->hits)},
      {"Avg hits", avgHits},
      {"Avg placement", avgPlace},
      {"Best time", row->best > 0 ? formatTime(float(row->best / 1000)) : "-"},
  };
  for (int k = 0; k < 7; ++k) {
    gfx.rect(P + 30 * u, 498 * u + 64 * u * float(k), 460 * u, 1 * u, rgba(kOnPaper, 0.1f));
    gfx.text(P + 30 * u, 456 * u + 64 * u * float(k), 26 * u, rgba(kOnPaper, 0.8f), stats[k][0], 0, 0);
    gfx.text(P + 490 * u, 452 * u + 64 * u * float(k), 32 * u, rgba(0xFFFFFF), stats[k][1], 2, 0);
  }
}

// A popup that ends at 984 units, just above the button row at 1000. It lies over the lower rows
// of the board, so it has to be drawn after them.
void rulesPanel(const TourneyEvent& event, float u, float ox) {
  gfx.rect(ox + 296 * u, 770 * u, 700 * u, 214 * u, rgba(kOnPanel, 0.98f));
  gfx.rect(ox + 296 * u, 770 * u, 700 * u, 4 * u, rgba(kOnGold));
  const float x = ox + 320 * u;
  gfx.text(x, 794 * u, 24 * u, rgba(kOnGold), placementLine(event, "  \x7f  "), 0, 0);
  gfx.text(x, 832 * u, 24 * u, rgba(kOnPaper, 0.85f),
           "Each successful shove: +" + std::to_string(event.hitPoints) + " points", 0, 0);
  const std::vector<std::string> lines = wrapLines(
      "Every finished race in a tournament garage scores for everyone in it. Ties go to more wins, then the fastest "
      "time.",
      22 * u, 652 * u);
  for (size_t i = 0; i < lines.size(); ++i)
    gfx.text(x, 874 * u + 30 * u * float(i), 22 * u, rgba(kOnPaper, 0.7f), lines[i], 0, 0);
}

}  // namespace

void tourneyBoard(const TourneyEvent& event) {
  const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height), ox = canvasLeft();
  // Copied for the request at the end, which then does not depend on the event still being there.
  const std::string id = event.id;
  vGradient(0, 0, W, H, uint32_t(event.theme[2]), 0.5f, 0.95f, 32);
  gfx.text(ox + 80 * u, 52 * u, 23 * u, rgba(kOnLime), "LEADERBOARD", 0, -0.08f);
  gfx.text(ox + 80 * u, 82 * u, 72 * u, rgba(0xFFFFFF), event.name, 0, -0.18f);
  gfx.text(ox + 80 * u, 166 * u, 22 * u, rgba(kOnPaper, 0.75f), formatDate(event.start) + "     " + timeSpan(event),
           0, 0);

  // The filter is changed before the rows are collected, so it applies in this same frame. The
  // scroll goes back to the top because the old offset means nothing in a list of another length.
  if (button(ox + 860 * u, 120 * u, 170 * u, 54 * u, "FRIENDS", false, friendsOnly)) {
    friendsOnly = !friendsOnly;
    boardScroll = 0;
  }
  textField(ox + 1044 * u, 120 * u, 216 * u, 54 * u, riderQuery, "Find rider");

  const std::vector<const BoardRow*> rows = shownRows();

  gfx.rect(ox + 80 * u, 214 * u, 1180 * u, 46 * u, rgba(kOnCard, 0.95f));
  static const char* const kHeads[6] = {"RANK", "PLAYER", "POINTS", "MATCHES", "WINS", "HITS"};
  // Unscaled offsets from the table's left edge. The cells below use the same positions with the
  // 80 of the margin already added: 640 here is 720 there.
  static const float kHeadX[6] = {24, 140, 640, 820, 970, 1100};
  for (int i = 0; i < 6; ++i) gfx.text(ox + (80 + kHeadX[i]) * u, 226 * u, 20 * u, rgba(kOnGrey), kHeads[i], 0, 0);

  // The area holds twelve whole rows (12 * 58 = 696 of 700); a wheel step moves three.
  const float top = 264 * u, pitch = 58 * u, area = 700 * u;
  if (mouseIn(ox + 80 * u, top, 1180 * u, area)) boardScroll -= 3 * pitch * mouseWheel;
  boardScroll = std::clamp(boardScroll, 0.0f, std::max(0.0f, float(rows.size()) * pitch - area));

  if (rows.empty()) {
    // Loading is tested first, because the board may well be empty until the answer arrives. The
    // last text is for a board that has rows which the filters all hide.
    const char* text = on::boardLoading     ? "Loading..."
                       : on::boardRows.empty() ? "No results yet. Race this tournament to get on the board."
                                               : "No riders match.";
    gfx.text(ox + 104 * u, 294 * u, 26 * u, rgba(kOnPaper, 0.6f), text, 0, 0);
  }
  // The pick is applied after the loop; changing selectedBoardRow inside it could highlight two
  // rows in the frame of the click.
  int clickedRank = selectedBoardRow;
  for (size_t i = 0; i < rows.size(); ++i) {
    const BoardRow& r = *rows[i];
    const float y = top + pitch * float(i) - boardScroll;
    // Partly visible rows are left out, which keeps them, and clicks on them, off the table header
    // and the space below.
    if (y < top - 1 || y + pitch > top + area + 1) continue;
    const bool me = r.name == on::accountName, selected = selectedBoardRow == r.rank;
    const bool hovered = mouseIn(ox + 80 * u, y, 1180 * u, 52 * u);
    // The top three use their medal colour as fill, which takes precedence over the hover and
    // selection shading; selection still shows there through the lime lines.
    const bool medal = r.rank >= 1 && r.rank <= 3;
    const Colour fill =
        medal ? rgba(medalColour(r.rank), 0.16f) : rgba(0xFFFFFF, hovered || selected ? 0.08f : 0.035f);
    gfx.rect(ox + 80 * u, y, 1180 * u, 52 * u, fill);
    if (medal) gfx.rect(ox + 80 * u, y, 6 * u, 52 * u, rgba(medalColour(r.rank)));
    if (me || selected) {
      gfx.rect(ox + 80 * u, y, 1180 * u, 2 * u, rgba(kOnLime));
      gfx.rect(ox + 80 * u, y + 50 * u, 1180 * u, 2 * u, rgba(kOnLime));
    }
    const float ty = y + 12 * u;
    gfx.text(ox + 104 * u, ty, 28 * u, rgba(medal ? medalColour(r.rank) : kOnPaper), std::to_string(r.rank), 0, -0.1f);
    // The mark after the name stands for a friend; the player's own row is told apart by its lime
    // name instead.
    gfx.text(ox + 220 * u, ty, 28 * u, rgba(me ? kOnLime : 0xFFFFFF), r.friend_ && !me ? r.name + "  \x7f" : r.name,
             0, 0);
    gfx.text(ox + 720 * u, ty, 28 * u, rgba(0xFFFFFF), std::to_string(r.points), 0, 0);
    gfx.text(ox + 900 * u, ty, 28 * u, rgba(kOnPaper), std::to_string(r.matches), 0, 0);
    gfx.text(ox + 1050 * u, ty, 28 * u, rgba(kOnPaper), std::to_string(r.wins), 0, 0);
    gfx.text(ox + 1180 * u, ty, 28 * u, rgba(kOnPaper), std::to_string(r.hits), 0, 0);
    if (hovered && mouseClicked) clickedRank = r.rank;
  }
  // Set before detailPanel runs, so the panel shows the new rider in the same frame.
  selectedBoardRow = clickedRank;

  detailPanel(u, ox);

  // While the rules popup is open, Escape does not leave the board; the BACK button still does.
  const bool back = button(ox + 80 * u, 1000 * u, 200 * u, 56 * u, "BACK") ||
                    (keysPressed[VkEscape] && !textFocus && !rulesPopup);
  // Toggled before the popup is drawn further down, so it opens and closes without a frame's
  // delay.
  if (button(ox + 296 * u, 1000 * u, 300 * u, 56 * u, "SCORING RULES", false, rulesPopup)) rulesPopup = !rulesPopup;
  const bool refresh = button(ox + 612 * u, 1000 * u, 200 * u, 56 * u, "REFRESH");
  if (rulesPopup) rulesPanel(event, u, ox);

  if (back) tourneyView = 1;
  // Requested last, when neither the row pointers nor the event are used any more.
  if (refresh) on::requestBoard(id);
}

// ---- The screen ----

void screenTournaments() {
  if (!on::signedIn) {
    signInPrompt("Tournaments");
    return;
  }
  const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height);
  gfx.rect(0, 0, W, H, rgba(0x030911, 0.6f));
  gfx.rect(0, 0, W, H, rgba(kOnInk, 0.8f));
  gfx.rect(0, 0, W, 6 * u, rgba(kOnLime));
  // The pointer is good for this frame only. It is null when no tournament has been picked or when
  // the picked one has left the list.
  const TourneyEvent* event = on::findEvent(selectedEventId);
  if (!event) {
    // Resetting the view keeps an old details or board page from coming back by itself if the
    // event reappears later.
    tourneyView = 0;
    tourneyCalendar();
  } else if (tourneyView == 0) {
    tourneyCalendar();
  } else if (tourneyView == 1) {
    tourneyDetails(*event);
  } else {
    tourneyBoard(*event);
  }
}
