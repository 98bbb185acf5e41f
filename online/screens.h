// The online screens' own front-end state and the tournament views. MULTIPLAYER (screen 6) and the tournaments
// screen (screen 7) are declared with the other screens in ui/screens.h. Main thread only.
#pragma once

#include <string>

struct TourneyEvent;

// MULTIPLAYER.
extern std::string friendQuery;  // the add-friend field
extern float friendsScroll;      // pixels

// The tournaments screen: which event was picked and which view of it is shown.
extern std::string selectedEventId;
extern int tourneyView;  // 0 calendar, 1 details, anything else the leaderboard

// Calendar.
extern double selectedDay;            // local midnight of the selected day (ms); 0 = not chosen yet
extern float calendarScrollTarget;    // pixels
extern float calendarScroll;          // pixels, easing toward the target

// Details.
extern int rewardTab;

// Leaderboard. A board request resets the selection and the scroll.
extern bool friendsOnly;
extern std::string riderQuery;
extern float boardScroll;
extern int selectedBoardRow;  // rank of the selected row, -1 none
extern bool rulesPopup;

void tourneyCalendar();
void tourneyDetails(const TourneyEvent& event);
void tourneyBoard(const TourneyEvent& event);

// The search banner's status line: what is searched for, how many riders search together and for how long
// (elapsed server ms; a negative span shows 0:00).
std::string searchStatusText(double elapsedMs);
