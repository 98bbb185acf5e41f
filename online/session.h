// The online session: signing in or registering from the account form, resuming the remembered session at
// start-up, reconnecting with back-off, the server clock, ping and round trip, saving progress when it changed,
// rewards at sign-in, and signing out. Main thread only; the connection is the global `net`.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>

struct JVal;

namespace on {

extern bool signedIn;              // an "auth" arrived and no sign-out since
extern bool resuming;              // the remembered session is being resumed
extern bool playOffline;           // the player chose the local profile form
extern std::string accountName;    // from the last "auth"
extern std::string sessionToken;   // from the last "auth"; wiped on sign-out
extern std::string pendingMessage; // a login, register or resume message waiting for "hello"
extern std::string resumeMessage;  // kept for the retries of a resume
extern int retryCount;             // failures in the current series of attempts
extern double nextRetryMs;         // monotonic ms of the next resume or reconnect attempt
extern double serverOffsetMs;      // server clock minus epochMs()
extern double lastPingMs;          // the "sent" value of the last ping (wall clock, whole ms)
extern double lastPingAtMs;        // monotonic ms when that ping went out
extern double nextPingMs;          // monotonic ms when the next ping is due
extern double nextSaveMs;          // monotonic ms when the next save check is due
extern std::string savedProgress;  // the progress text last sent
extern std::set<std::string> claimedEvents;  // rewards paid out in this run, by event id

// Time sources: the wall clock (ms since 1970, UTC) for what goes on the wire and the server's clock, and a
// monotonic clock (ms) for every interval. Tests replace them.
extern std::function<double()> wallClock;
extern std::function<double()> monoClock;
double epochMs();
double serverNow();

// The game-server host ("name" or "name:port"; port 443 when none) from the setting or the QB_SERVER override,
// and the extra certificate authority from QB_SERVER_CA; empty host = online play unavailable.
void configure(const std::string& hostSetting);
bool available();

std::filesystem::path onlineDatPath();
std::string lowerCase(const std::string& text);

// Sends `message` now when the connection is open, else keeps it and connects (it goes out on "hello").
void request(const std::string& message);
// The account form's online submit.
void signIn();
// Start-up: resumes the remembered session when there is one.
void resume();
// The resume page's USE ANOTHER ACCOUNT: stops resuming, closes the connection, forgets the session.
void useAnotherAccount();
// The main menu's SIGN OUT.
void signOut();
// Once a frame while online play is enabled.
void tick(float dt);
// One received message (main thread, in arrival order). Messages that are not complete JSON are dropped.
void handle(const std::string& text);
// At exit: the last save when signed in and connected, then a short wait so it can go out.
void saveOnExit();

// Reactions, called by handle.
void onHello(const JVal& m);
void onAuth(const JVal& m);
void onAuthError(const JVal& m);
void onRevoked(const JVal& m);
void onPong(const JVal& m);

// Back to the start state of a run (tests).
void resetSession();

}  // namespace on
