// The online test driver behind "--mptest": a scripted visit to the real game server that signs in, drives the
// online globals and sends the messages the screens would, lets the rider AI race, takes reference screenshots
// of the online screens and logs every step ("mptest ..." lines of startup.log). Two scripts: the match script
// (QB_TEST_MATCH set) races whoever the server pairs the player with; the garage script plays against a second
// client whose name begins with "zz_bot" (quillbrand-bot). Main thread only, once a frame before the race update.
#pragma once

#include <string>

// One frame of each script; dt in seconds.
void mpTestMatch(float dt);
void mpTestGarage(float dt);
// Whether the script that ran got to its last step; false after a time-out or a give-up (the run then fails).
bool mpTestCompleted();

// "mptest " + text as one line of the start-up log.
void mpLog(const std::string& text);

// A screenshot asked for by the scripts: at most 31 characters; the main loop saves "build/<name>.bmp" with the
// next present and clears the flag.
extern std::string testShotName;
extern bool testShotRequested;

// The first friend whose name is at least 6 bytes and begins with "zz_bot", and its status; "" when none.
std::string botFriendName();
std::string botFriendStatus();
// The results of the online race, row by row: "NAME place P pts N; ", with " hits H" after the points when
// asked. Names are cut and cleaned before they reach the log.
std::string mpResultsLine(bool withHits);
// The garage script's race status line (race clock, the player, the last remote rider, the track length).
std::string mpRaceStatusLine();

// Back to the first frame of a run (tests).
void mpTestReset();
