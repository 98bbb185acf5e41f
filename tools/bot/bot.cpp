/*
 * Turns the game server's JSON messages into bot state, and that state into replies. botHandle
 * parses one message and dispatches on its "type", while botTick does the work that depends on the
 * clock; both append to b.out, which the caller sends and empties. The order is botConnected, then
 * "hello", which sends the credentials, then "auth", which sets signedIn and opens the rest of
 * botTick. A race runs through "prepare", "go", repeated rides and "results", with its state in
 * b.race, which is replaced whole at each end.
 */
#include "tools/bot/bot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/json.h"
#include "online/secret.h"

namespace {

constexpr double kRideEveryMs = 50;
// The log line in onHit spells this out as "1.5 s", so change both together.
constexpr double kDownMs = 1500;
constexpr double kPingEveryMs = 2000;
constexpr double kRetryMs = 2000;   // friend request, join, find
constexpr double kReadyWaitMs = 3000;  // "ready" toggles: wait this long for the lobby to show it before again
constexpr float kAccel = 20;        // m/s^2 up to the cruising speed, about a racing bike's pull
constexpr float kLaneRate = 1.5f;   // m/s sideways toward the chosen lane

void say(Bot& b, const std::string& line) {
    if (b.log) b.log(line);
}

// Folds only the ASCII letters, without any locale: "Rider7" matches "rIDER7", while bytes from
// 128 up must be identical.
bool sameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// NaN and infinity print as 0, and snprintf cuts whatever does not fit in the 48 bytes.
std::string num(double v, const char* fmt = "%.0f") {
    char b[48];
    std::snprintf(b, sizeof b, fmt, std::isfinite(v) ? v : 0.0);
    return b;
}

// Only the name is quoted and escaped; type is pasted in as it stands, so pass plain literals.
std::string nameMsg(const char* type, const std::string& name) {
    return std::string("{\"type\":\"") + type + "\",\"name\":" + jsonQuote(name) + "}";
}

// Registers at most until the first refusal. botHandle sets triedLogin before calling this again,
// and nothing resets it, so later connections go straight to login.
void signInNow(Bot& b) {
    std::string m = b.opt.registerFirst && !b.triedLogin
                        ? on::registerMsg(b.opt.name, b.opt.password, b.opt.password)
                        : on::loginMsg(b.opt.name, b.opt.password);
    say(b, std::string(b.opt.registerFirst && !b.triedLogin ? "register " : "login ") + botPrintable(b.opt.name));
    b.out.push_back(m);
    // push_back copied the string, so the password is now in two places. This handles the local
    // one; main does the same for the queued one after sending it.
    wipeText(m);
}

bool inGarage(const Bot& b) {
    for (const std::string& m : b.members)
        if (sameName(m, b.account)) return true;
    return false;
}

// memberReady runs parallel to members; onLobby fills both in the same loop, so one index serves
// both.
bool myReady(const Bot& b) {
    for (size_t i = 0; i < b.members.size(); ++i)
        if (sameName(b.members[i], b.account)) return b.memberReady[i];
    return false;
}

// "ready" toggles, so it goes out again only when the lobby still shows us not ready a while later.
void readyUp(Bot& b, double now) {
    // A host never readies up in its own garage. Both onLobby and botTick call this, so the
    // pending time is what stops a second toggle: sent at 10000, it blocks every call before
    // 13000.
    if (!b.opt.acceptInvites || !inGarage(b) || myReady(b) || sameName(b.host, b.account) || b.race.active ||
        now < b.readyPendingUntilMs)
        return;
    b.readyPendingUntilMs = now + kReadyWaitMs;
    say(b, "ready in the garage of " + botPrintable(b.host));
    b.out.push_back("{\"type\":\"ready\"}");
}

// Each lobby message replaces the whole picture instead of being merged into it, so the lists are
// emptied before they are refilled. The replies at the end rely on the new state and must stay
// after it.
void onLobby(Bot& b, const JVal& m, double now) {
    b.friends.clear();
    for (const JVal& f : m.get("friends").array) b.friends.push_back({jsonStr(f.get("name")), jsonStr(f.get("status"))});
    b.invites.clear();
    for (const JVal& i : m.get("invites").array)
        if (i.type == 3) b.invites.push_back(i.string);
    b.host = jsonStr(m.get("host"));
    b.members.clear();
    b.memberReady.clear();
    for (const JVal& x : m.get("members").array) {
        b.members.push_back(jsonStr(x.get("name")));
        b.memberReady.push_back(x.get("ready").type == 1 && x.get("ready").boolean);
    }
    b.garageEvent = jsonStr(m.get("event"));
    b.busy = m.get("busy").type == 1 && m.get("busy").boolean;
    const JVal& q = m.get("queue");
    b.queued = q.type == 5;

    std::string line = "lobby friends";
    for (const BotFriend& f : b.friends) line += " " + botPrintable(f.name) + "(" + botPrintable(f.status, 12) + ")";
    line += " | invites";
    for (const std::string& i : b.invites) line += " " + botPrintable(i);
    line += " | garage";
    for (size_t i = 0; i < b.members.size(); ++i)
        line += " " + botPrintable(b.members[i]) + (b.memberReady[i] ? "(ready)" : "");
    if (!b.garageEvent.empty()) line += " | event " + botPrintable(b.garageEvent, 64);
    if (b.busy) line += " | busy";
    if (b.queued) line += " | queued " + botPrintable(jsonStr(q.get("event")), 64);
    // The line doubles as a fingerprint of the lobby, so repeated messages with the same content
    // log nothing. botConnected clears it, which makes the first lobby after a reconnect show
    // again.
    if (line != b.lastLobbyLine) {
        b.lastLobbyLine = line;
        say(b, line);
    }
    if (b.opt.acceptFriends) {
        for (const BotFriend& f : b.friends) {
            // A request may still be listed in the next lobby messages after it was answered; the
            // set keeps the bot from answering the same name twice in a run.
            if (f.status != "request" || b.accepted.count(f.name)) continue;
            b.accepted.insert(f.name);
            say(b, "accept friend " + botPrintable(f.name));
            b.out.push_back(nameMsg("accept", f.name));
        }
    }
    // Once the lobby shows us ready the wait has served its purpose. Clearing it lets the bot
    // ready up at once when a later lobby shows it not ready again.
    if (myReady(b)) b.readyPendingUntilMs = 0;
    readyUp(b, now);
}

// Looks for our own slot in the grid, takes the start position from it and answers "loaded". A
// grid without us leaves the current race state untouched.
void onPrepare(Bot& b, const JVal& m, double now) {
    const JVal& grid = m.get("grid");
    int me = -1;
    std::string names;
    for (size_t i = 0; i < grid.array.size(); ++i) {
        const std::string& n = jsonStr(grid.array[i].get("name"));
        if (me < 0 && sameName(n, b.account)) me = int(i);
        names += (i ? ", " : "") + botPrintable(n);
    }
    const std::string id = jsonStr(m.get("race"));
    if (me < 0) {
        say(b, "prepare of race " + botPrintable(id, 64) + " without us (grid " + names + "): ignored");
        return;
    }
    // Starting from a fresh BotRace drops the speed, the down time and the distance of the race
    // before.
    b.race = BotRace{};
    b.race.active = true;
    b.race.waitingForGo = true;
    b.race.id = id;
    b.race.me = me;
    // The lap count is only logged. ride never compares it with the distance; the bot keeps riding
    // until "results" arrives.
    b.race.laps = int(jsonInt(m.get("laps"), 1, 99, 1));
    float start[kRidePosCount];
    on::readRidePos(grid.array[size_t(me)].get("pos"), start);
    // Only distance and lateral position are taken over; the other values stay 0, so the bot pulls
    // away from a standstill.
    b.race.pos[0] = start[0];
    b.race.pos[1] = start[1];
    b.race.nextStatusMs = now;
    say(b, "prepare race " + botPrintable(id, 64) + " laps " + std::to_string(b.race.laps) + " event " +
               botPrintable(jsonStr(m.get("event")), 64) + " grid " + names + "; start d " + num(start[0], "%.1f") +
               " x " + num(start[1], "%.1f"));
    b.out.push_back("{\"type\":\"loaded\",\"race\":" + jsonQuote(id) + "}");
}

void onGo(Bot& b, const JVal& m, double now) {
    // Clearing waitingForGo makes a repeated "go" a no-op, so the start cannot move once it is
    // set.
    if (!b.race.active || !b.race.waitingForGo) return;
    b.race.waitingForGo = false;
    // Only the difference between the two server times matters, so the clocks need not agree. With
    // "now" 5000, "at" 8000 and our clock at 4200, the start is 4200 + 3000 = 7200 and the offset
    // 800. Without "at" the start is immediate.
    const double serverNow = jsonFinite(m.get("now"), now + b.serverOffsetMs);
    const double at = jsonFinite(m.get("at"), serverNow);
    b.serverOffsetMs = serverNow - now;
    // The start in our clock, never more than a few seconds off whatever the server says.
    b.race.startMs = now + std::clamp(at - serverNow, 0.0, 10000.0);
    // The first ride measures its time step from the start, so it goes out 50 ms after it with a
    // step of about 0.05 s.
    b.race.lastRideMs = b.race.startMs;
    say(b, "go in " + num((b.race.startMs - now) / 1000, "%.1f") + " s");
}

void onHit(Bot& b, const JVal& m, double now) {
    if (!b.race.active) return;
    const std::string& by = jsonStr(m.get("by"));
    const std::string& name = jsonStr(m.get("name"));
    // Only a hit on ourselves changes state; hits among the others are just logged.
    if (sameName(name, b.account)) {
        b.race.downUntilMs = now + kDownMs;
        say(b, "shoved by " + botPrintable(by) + ": down for 1.5 s at d " + num(b.race.pos[0], "%.1f"));
    } else {
        say(b, botPrintable(by) + " shoved " + botPrintable(name));
    }
}

void onResults(Bot& b, const JVal& m) {
    // The race is reset below, so a second "results" for it stops here and is not counted twice.
    if (!b.race.active) return;
    const bool cancelled = m.get("cancelled").type == 1 && m.get("cancelled").boolean;
    std::string line = cancelled ? "results: race called off" : "results:";
    for (const JVal& r : m.get("rows").array) {
        line += " " + botPrintable(jsonStr(r.get("name"))) + " place " +
                std::to_string(jsonInt(r.get("place"), -1, 99, 0)) + " pts " +
                std::to_string(jsonInt(r.get("points"), -1000000, 1000000, 0)) + " hits " +
                std::to_string(jsonInt(r.get("hits"), 0, 1000000, 0)) + " ms " +
                num(std::clamp(jsonFinite(r.get("ms"), 0), 0.0, 1e9)) +
                (r.get("left").type == 1 && r.get("left").boolean ? " left" : "") + ";";
    }
    say(b, line);
    b.race = BotRace{};
    b.out.push_back("{\"type\":\"leave\"}");
    say(b, "left the race");
    // A race that was called off counts toward the limit too.
    ++b.racesDone;
    if (b.opt.races > 0 && b.racesDone >= b.opt.races) {
        say(b, "done after " + std::to_string(b.racesDone) + (b.racesDone == 1 ? " race" : " races"));
        b.done = true;
    }
}

// Advances the bot by the time that really passed since the last ride and sends the new position.
// It also sends while down, with the position held and the down flag set.
void ride(Bot& b, double now) {
    BotRace& r = b.race;
    if (!r.active || r.waitingForGo || now < r.startMs || now < r.lastRideMs + kRideEveryMs) return;
    // The cap keeps a stall from becoming a leap: after 2 s without a tick at 30 m/s the bot moves
    // 7.5 m, not 60.
    const float dt = float(std::clamp((now - r.lastRideMs) / 1000, 0.0, 0.25));
    r.lastRideMs = now;
    const bool down = now < r.downUntilMs;
    if (down) {
        // Speed drops to 0, so after getting up the bot has to accelerate from rest.
        r.pos[2] = 0;
    } else {
        // At a 0.05 s step this adds 1 m/s per ride, so 30 m/s takes 30 rides or about 1.5 s.
        r.pos[2] = std::min(b.opt.speed, r.pos[2] + kAccel * dt);
        r.pos[0] += r.pos[2] * dt;
        // The clamp limits the sideways step to 0.075 m per 0.05 s and lands exactly on the offset
        // without overshooting; 3 m takes about 2 s.
        if (b.opt.lane) r.pos[1] += std::clamp(b.opt.laneOffset - r.pos[1], -kLaneRate * dt, kLaneRate * dt);
    }
    r.pos[7] = down ? 1.0f : 0.0f;
    r.pos[11] = down ? 0.0f : 4.0f;  // throttle bit
    b.out.push_back("{\"type\":\"ride\",\"race\":" + jsonQuote(r.id) + ",\"pos\":" + on::ridePosJson(r.pos) + "}");
    if (now >= r.nextStatusMs) {
        r.nextStatusMs = now + 2000;
        say(b, "riding d " + num(r.pos[0], "%.1f") + " (server " + num(r.serverDist, "%.1f") + ") speed " +
                   num(r.pos[2], "%.1f") + (down ? " down" : ""));
    }
}

}  // namespace

std::string botPrintable(const std::string& text, size_t max) {
    std::string s = text.substr(0, max);
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    // The dots come on top of max: a 60-byte name at the default limit gives 51 bytes.
    if (text.size() > max) s += "...";
    return s;
}

// Dropping the race stops rides for a race of the lost connection. triedLogin, racesDone, the
// accepted names and the timers carry over.
void botConnected(Bot& b) {
    b.signedIn = false;
    b.race = BotRace{};
    b.lastLobbyLine.clear();
}

void botHandle(Bot& b, const std::string& text, double now) {
    // Text that is not complete JSON is dropped without a reply, and so is a type that no branch
    // below knows.
    if (!jsonComplete(text)) return;
    const JVal m = parseJson(text);
    const std::string& type = jsonStr(m.get("type"));
    if (type == "hello") {
        b.serverOffsetMs = jsonFinite(m.get("now"), now) - now;
        if (!b.signedIn) signInNow(b);
    } else if (type == "auth") {
        b.signedIn = true;
        b.account = jsonStr(m.get("name"));
        // account is what every "is this us" test compares with, so it must not stay empty.
        if (b.account.empty()) b.account = b.opt.name;
        say(b, "signed in as " + botPrintable(b.account));
    } else if (type == "authError") {
        const std::string why = botPrintable(jsonStr(m.get("message")), 120);
        if (b.opt.registerFirst && !b.triedLogin) {
            // Must be set before signInNow, which reads it to choose login over register.
            b.triedLogin = true;
            say(b, "register refused (" + why + "); trying login");
            signInNow(b);
        } else {
            say(b, "sign-in refused: " + why);
            b.done = true;
            b.exitCode = 1;
        }
    } else if (type == "revoked") {
        say(b, "signed in elsewhere: stopping");
        // Setting done ends main's loop, so no reconnect follows and the other session keeps the
        // account.
        b.done = true;
        b.exitCode = 1;
    } else if (type == "notice") {
        say(b, "notice: " + botPrintable(jsonStr(m.get("message")), 160));
    } else if (type == "refused") {
        say(b, "refused " + botPrintable(jsonStr(m.get("request")), 32) + ": " +
                   botPrintable(jsonStr(m.get("message")), 160));
    } else if (type == "lobby") {
        onLobby(b, m, now);
    } else if (type == "prepare") {
        onPrepare(b, m, now);
    } else if (type == "go") {
        onGo(b, m, now);
    } else if (type == "hit") {
        onHit(b, m, now);
    } else if (type == "frame") {
        // The server's view of our distance, for the riding line.
        if (b.race.active && b.race.me >= 0)
            b.race.serverDist = float(jsonFinite(m.get("grid").at(b.race.me).get("pos").at(0), 0));
    } else if (type == "finish") {
        if (b.race.active)
            say(b, botPrintable(jsonStr(m.get("name"))) + " finished in " +
                       num(std::clamp(jsonFinite(m.get("ms"), 0), 0.0, 1e9)) + " ms");
    } else if (type == "departed") {
        if (b.race.active) say(b, botPrintable(jsonStr(m.get("name"))) + " left the race");
    } else if (type == "results") {
        onResults(b, m);
    }
}

void botTick(Bot& b, double now) {
    if (b.done) return;
    // Pings run before sign-in too; nextPingMs starts at 0, so the first tick sends one.
    if (now >= b.nextPingMs) {
        b.nextPingMs = now + kPingEveryMs;
        b.out.push_back(on::pingMsg(int64_t(now)));
    }
    if (!b.signedIn) return;
    ride(b, now);
    if (!b.opt.addFriend.empty() && now >= b.nextAddMs) {
        bool listed = false;
        // Any status counts as listed, so a request that is still pending is not sent again.
        for (const BotFriend& f : b.friends) listed = listed || sameName(f.name, b.opt.addFriend);
        if (!listed) {
            b.nextAddMs = now + kRetryMs;
            say(b, "friend request to " + botPrintable(b.opt.addFriend));
            b.out.push_back(nameMsg("add", b.opt.addFriend));
        }
    }
    readyUp(b, now);
    if (b.opt.acceptInvites && !b.invites.empty() && !inGarage(b) && !b.race.active && now >= b.nextJoinMs) {
        b.nextJoinMs = now + kRetryMs;
        say(b, "join the garage of " + botPrintable(b.invites[0]));
        b.out.push_back(nameMsg("join", b.invites[0]));
    }
    // Only a rider without a garage, or the host of one, may queue. busy and queued come from the
    // last lobby message, so the 4 s wait gives the server time to report the change.
    if (b.opt.find && !b.race.active && !b.queued && !b.busy && now >= b.nextFindMs &&
        (b.members.empty() || sameName(b.host, b.account))) {
        b.nextFindMs = now + kRetryMs * 2;
        // Queued ahead of "find" so that the garage is asked for first.
        if (b.members.empty()) b.out.push_back("{\"type\":\"create\"}");
        say(b, "find a match" + (b.opt.findEvent.empty() ? std::string(" (quick race)")
                                                         : " for " + botPrintable(b.opt.findEvent, 64)));
        b.out.push_back("{\"type\":\"find\",\"event\":" + jsonQuote(b.opt.findEvent) + "}");
    }
}
