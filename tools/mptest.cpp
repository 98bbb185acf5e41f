/*
 * Steps two scripted online runs, each a small state machine that moves at most one step per call.
 * A call first charges the frame's time to its Script and ends the run once the total limit is
 * passed, then runs the case of the current step, which waits on the online or race globals and
 * goes on through next(). The scripts steer the program by writing the screen globals, sending
 * messages through net, asking for screenshots and clearing running to end the run. Only finish()
 * sets completed, so a time-out or a give-up leaves it false.
 */
#include "tools/mptest.h"

#include <cstdio>

#include "app/log.h"
#include "app/profiles.h"
#include "app/shell.h"
#include "online/art.h"
#include "online/net.h"
#include "online/netrace.h"
#include "online/protocol.h"
#include "online/screens.h"
#include "online/session.h"
#include "online/tourney.h"
#include "sim/race.h"
#include "sim/track.h"
#include "ui/screens.h"

std::string testShotName;
bool testShotRequested = false;

namespace {

// Whole-run limits in seconds, checked against Script::total. They end a run whose step waits for
// something that never comes; only the two race-start steps give up earlier on their own, after 60
// s and 30 s.
constexpr float kMatchLimit = 300;
constexpr float kGarageLimit = 420;

// The progress of one script. The default values are the start state, which mpTestReset() relies
// on when it assigns a fresh Script.
struct Script {
    int step = 0;
    // stepTimer counts from the start of the current step and is zeroed by next(); total runs on
    // across the steps.
    float stepTimer = 0, total = 0;
    // The event picked from the front of on::events, kept so that later steps still mean the same
    // one if the list changes.
    std::string eventId;
    bool firstShot = false, secondShot = false, thirdShot = false;
    std::string lastAccountMessage;  // garage script
    float statusTimer = 0;           // garage script
    bool started = false;            // the first frame of the current step has run
};

Script match, garage;
bool completed = false;

// Server text on its way into the log: cut, and no control bytes that could break or forge a line.
std::string clean(const std::string& text, size_t max = 32) {
    std::string s = text.substr(0, max);
    // The cast matters where char is signed: bytes of 128 and up would be negative there, and the
    // bytes of a non-English letter would all turn into '?'.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return s;
}

// There is one pending request, so a second call before the main loop has served the first
// replaces its name. This is why the steps that change the screen after a shot wait at least half
// a second.
void shot(const char* name) {
    testShotName = std::string(name).substr(0, 31);
    testShotRequested = true;
}

// Ends the current step. The new step's case first runs on the following frame, with its waits
// counted from zero.
void next(Script& s, const char* text) {
    s.step += 1;
    s.stepTimer = 0;
    s.started = false;
    // The once-only shot flags belong to one step: the main menu's shot must not stand for the race's.
    s.firstShot = s.secondShot = s.thirdShot = false;
    mpLog(text);
}

void stop(const char* text) {
    mpLog(text);
    running = false;
}

void finish() {
    mpLog("done");
    completed = true;
    running = false;
}

// Steps 1-2 of every frame; false when the run is over.
bool frameStart(Script& s, float dt, float limit) {
    s.stepTimer += dt;
    s.total += dt;
    // Tested before any step runs, so the frame that times out does no script work. The total is
    // not reset here, so later calls end at this point too.
    if (s.total > limit) {
        mpLog("timed out at step " + std::to_string(s.step));
        running = false;
        return false;
    }
    return true;
}

// All three must hold: an online race can be active while it still waits for the go.
bool raceRunning() { return on::netRace.active && !on::netRace.waitingForGo && race.phase == PhaseRacing; }
bool resultsIn() { return on::netRace.resultsIn && race.resultsShown; }

// The size is tested first, so index 1 exists when it is read. The ready flag of member 0 is not
// looked at.
bool garageReady() {
    return on::garageMembers.size() == 2 && on::garageMembers[1].ready;
}

// Some event's wide picture is on the overlay.
bool eventArtLoaded() {
    // A negative image index counts as not loaded, and events without art are passed over.
    for (const TourneyEvent& e : on::events)
        if (e.art && on::eventImage(e, "art") >= 0) return true;
    return false;
}

// The scripts use view 1 for an event's details and view 2 for its leaderboard; the board is
// requested for both.
void showEvent(const std::string& id, int view) {
    screen = ScreenTournaments;
    selectedEventId = id;
    tourneyView = view;
    on::requestBoard(id);
}

// The prefix must be an object left open right after a colon. With {"type":"accept","name": and
// the value zz_bot1, the message sent is {"type":"accept","name":"zz_bot1"}.
void sendNamed(const char* prefix, const std::string& value) { net.send(prefix + jsonQuote(value) + "}"); }

}  // namespace

void mpLog(const std::string& text) { logLine("mptest " + text); }

bool mpTestCompleted() { return completed; }

// Also drops a screenshot request that is still pending, so the next run cannot inherit it. The
// running flag is left as it is.
void mpTestReset() {
    match = Script{};
    garage = Script{};
    completed = false;
    testShotName.clear();
    testShotRequested = false;
}

// Searches in the same order as botFriendStatus(), so both speak of the same friend as long as the
// list has not changed between the calls.
std::string botFriendName() {
    for (const FriendRow& f : on::friends)
        if (f.name.size() >= 6 && f.name.compare(0, 6, "zz_bot") == 0) return f.name;
    return "";
}

std::string botFriendStatus() {
    for (const FriendRow& f : on::friends)
        if (f.name.size() >= 6 && f.name.compare(0, 6, "zz_bot") == 0) return f.status;
    return "";
}

std::string mpResultsLine(bool withHits) {
    std::string line;
    for (const ResultRow& r : on::netRace.results) {
        line += clean(r.name) + " place " + std::to_string(r.place) + " pts " + std::to_string(r.points);
        if (withHits) line += " hits " + std::to_string(r.hits);
        line += "; ";
    }
    return line;
}

// Works with no player or no remote rider: the missing one's numbers print as zeros, and a missing
// opponent's name as "-".
std::string mpRaceStatusLine() {
    const Rider* me = race.player;
    const Rider* other = nullptr;
    // There is no break, so with several remote riders the last in the list is reported.
    for (const Rider* r : race.active)
        if (r && r->remote && r != me) other = r;
    char a[160], b[120], c[40];
    std::snprintf(a, sizeof a, "race t %.1f me d %.0f x %.1f crashed %d tk %d | ", double(race.raceClock),
                  me ? double(me->dist) : 0.0, me ? double(me->lateral) : 0.0, me && me->crashed ? 1 : 0,
                  me ? int(me->takedowns) : 0);
    std::snprintf(b, sizeof b, " d %.0f x %.1f crashed %d | ", other ? double(other->dist) : 0.0,
                  other ? double(other->lateral) : 0.0, other && other->crashed ? 1 : 0);
    std::snprintf(c, sizeof c, "LT %.0f", double(track.length));
    // The name is appended, never printed into a fixed buffer.
    return a + (other ? clean(other->name) : std::string("-")) + b + c;
}

void mpTestMatch(float dt) {
    Script& s = match;
    if (!frameStart(s, dt, kMatchLimit)) return;
    switch (s.step) {
        case 0:
            if (on::signedIn && s.stepTimer > 1) {
                screen = ScreenMain;
                next(s, "signed in");
            }
            break;
        case 1:
            // The list must have an entry before front() may be called on it.
            if (!on::events.empty() && s.stepTimer > 1) {
                s.eventId = on::events.front().id;
                showEvent(s.eventId, 1);
                next(s, "details");
            }
            break;
        case 2:
            if (s.stepTimer > 2.5f) {
                shot("mq1_details");
                next(s, "details shown");
            }
            break;
        case 3:
            if (s.stepTimer > 0.5f) {
                on::findMatch(s.eventId);
                next(s, "find match pressed");
            }
            break;
        case 4:
            // Both ways out lead to step 5. A search that lasts over 3 s gets its picture; a
            // quicker pairing goes straight on without one.
            if (on::searching && s.stepTimer > 3) {
                shot("mq2_searching");
                next(s, "searching shown");
            } else if (on::netRace.active) {
                next(s, "matched before the shot");
            }
            break;
        case 5:
            // The autopilot is switched on only when the race is really under way, not while it
            // waits for the go.
            if (raceRunning()) {
                race.autopilot = true;
                next(s, "racing a stranger");
            } else if (s.stepTimer > 60) {
                stop("no match");
            }
            break;
        case 6:
            if (!s.firstShot && race.raceClock > 8) {
                s.firstShot = true;
                shot("mq3_race");
            }
            if (resultsIn()) next(s, "results in");
            break;
        case 7:
            if (s.stepTimer > 1) {
                mpLog(mpResultsLine(false));
                shot("mq4_results");
                next(s, "results shown");
            }
            break;
        case 8:
            // The extra second leaves the main loop frames in which to save the last screenshot
            // before finish() clears running.
            if (s.stepTimer > 1) finish();
            break;
        default: break;
    }
}

void mpTestGarage(float dt) {
    Script& s = garage;
    if (!frameStart(s, dt, kGarageLimit)) return;
    // Logs a sign-in message only when it differs from the last one logged, or the same text would
    // be written every frame of step 0.
    if (signInForm.active && !signInForm.message.empty() && s.stepTimer > 1 && s.step == 0 &&
        signInForm.message != s.lastAccountMessage) {
        s.lastAccountMessage = signInForm.message;
        mpLog("account: " + clean(signInForm.message, 200));
    }
    // Read before started is set, and next() clears started again, so this is true exactly once
    // per step.
    const bool firstFrame = !s.started;
    s.started = true;
    switch (s.step) {
        case 0:
            if (firstFrame) shot("mp0_account");
            if (on::signedIn && s.stepTimer > 1) {
                screen = ScreenMain;
                next(s, "signed in");
            }
            break;
        case 1:
            // Three moments share this step's timer: the main menu's picture after 1.2 s, the
            // change of screen after 1.6 s, and the friend request's picture after 2.5 s at the
            // earliest. The 0.4 s gap lets the menu be saved before it is replaced.
            if (screen == ScreenMain && s.stepTimer > 1.2f && !s.firstShot) {
                s.firstShot = true;
                shot("mp0_main");
            }
            if (screen == ScreenMain && s.firstShot && s.stepTimer > 1.6f) screen = ScreenMultiplayer;
            if (screen == ScreenMultiplayer && botFriendStatus() == "request" && s.stepTimer > 2.5f) {
                shot("mp1_request");
                next(s, "friend request shown");
            }
            break;
        case 2:
            if (s.stepTimer > 0.5f) {
                sendNamed("{\"type\":\"accept\",\"name\":", botFriendName());
                next(s, "accepted");
            }
            break;
        case 3:
            if (botFriendStatus() == "online") {
                // The garage is asked for ahead of the invitation, in the same frame and without
                // waiting for a reply, so the order of these two sends matters.
                net.send("{\"type\":\"create\"}");
                sendNamed("{\"type\":\"invite\",\"name\":", botFriendName());
                next(s, "invited");
            }
            break;
        case 4:
            if (garageReady() && s.stepTimer > 1) {
                shot("mp2_garage");
                next(s, "garage ready");
            }
            break;
        case 5:
            if (s.stepTimer > 0.5f) {
                screen = ScreenTournaments;
                tourneyView = 0;
                next(s, "tournaments");
            }
            break;
        case 6:
            if (s.stepTimer > 1.5f) {
                // A calendar that is already filled is no failure; both branches go on to step 7,
                // and only the log line and the picture differ.
                if (on::events.empty()) {
                    shot("mp3_empty");
                    next(s, "empty calendar");
                } else {
                    next(s, "calendar was not empty");
                }
            }
            break;
        case 7:
            if (!on::events.empty() && s.stepTimer > 2) {
                const bool art = eventArtLoaded();
                // Missing art delays the run but does not fail it. Art that is there after 4 s
                // gives "calendar with art" at once; without it the step goes on just after 12 s
                // and the log says so.
                if (art || s.stepTimer > 12) {
                    shot("mp4_calendar");
                    next(s, art ? "calendar with art" : "calendar, art missing");
                }
            }
            break;
        case 8:
            if (s.stepTimer > 0.5f) {
                s.eventId = on::events.front().id;
                selectedEventId = s.eventId;
                tourneyView = 1;
                on::requestBoard(s.eventId);
                next(s, "details");
            }
            break;
        case 9:
            if (s.stepTimer > 2) {
                shot("mp5_details");
                next(s, "details shown");
            }
            break;
        case 10:
            if (s.stepTimer > 0.5f) {
                sendNamed("{\"type\":\"enter\",\"id\":", s.eventId);
                screen = ScreenMultiplayer;
                next(s, "entered tournament");
            }
            break;
        case 11:
            // The event id must match as well, because garageReady() already held in step 4 and
            // could otherwise pass before the garage belongs to the tournament.
            if (garageReady() && on::garageEventId == s.eventId && s.stepTimer > 1) {
                shot("mp6_garage_event");
                next(s, "ready for tournament race");
            }
            break;
        case 12:
            if (s.stepTimer > 0.5f) {
                net.send("{\"type\":\"start\"}");
                next(s, "start sent");
            }
            break;
        case 13:
            if (raceRunning()) {
                race.autopilot = true;
                next(s, "racing");
            } else if (s.stepTimer > 30) {
                stop("race did not start");
            }
            break;
        case 14: {
            Rider* me = race.player;
            // Tried every frame, so the script shoves whenever the player is upright, the cooldown
            // has run out and a rider is in reach.
            if (race.phase == PhaseRacing && me && !me->crashed && me->shoveCooldown <= 0 && race.shoveTarget(0))
                race.startShove(0);
            if (!s.firstShot && race.raceClock > 6) {
                s.firstShot = true;
                shot("mp7_race");
            } else if (!s.secondShot && race.raceClock > 15) {
                s.secondShot = true;
                shot("mp8_race");
            }
            s.statusTimer += dt;
            if (s.statusTimer > 2) {
                s.statusTimer = 0;
                mpLog(mpRaceStatusLine());
            }
            if (resultsIn()) next(s, "results in");
            break;
        }
        case 15:
            if (s.stepTimer > 1) {
                mpLog(mpResultsLine(true));
                shot("mp9_results");
                next(s, "results shown");
            }
            break;
        case 16:
            if (s.stepTimer > 0.5f) {
                // The race is left first, since the tournament screen is drawn only in the
                // front-end phase.
                on::leaveRace();
                showEvent(s.eventId, 2);
                next(s, "leaderboard");
            }
            break;
        case 17:
            if (!on::boardLoading && s.stepTimer > 2) {
                shot("mp10_board");
                next(s, "leaderboard shown");
            }
            break;
        case 18:
            if (s.stepTimer > 1) finish();
            break;
        default: break;
    }
}
