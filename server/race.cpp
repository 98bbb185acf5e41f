/*
 * Runs races on the server: a room goes from loading through racing to done, while reported rides,
 * shoves and finishes are judged by the server's clock. The room functions work on a RaceRoom and
 * queue messages in its own list; the hub functions find the room, call them and move that list to
 * the hub's. raceStart builds a room, raceMessage and raceDisconnect feed it, and raceTick moves
 * it on, stores its results and removes it. Two maps shared by these calls tie a connection to its
 * current race and to the one it last left. Tournament points and reward tiers are written in the
 * same transaction as the results.
 */
#include "server/race.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/crypto.h"
#include "core/json.h"
#include "server/events.h"
#include "server/social.h"
#include "sim/track.h"

namespace {

std::string num(int64_t v) { return std::to_string(v); }

void tell(RaceRoom& r, const RaceRider& to, const std::string& text) {
    if (!to.left) r.out.push_back({to.conn, text, false});
}

void tellAll(RaceRoom& r, const std::string& text) {
    for (const RaceRider& x : r.riders) tell(r, x, text);
}

// Either the rider's own last ride says so, or a shove landed less than kHitDownMs ago; the second
// covers a victim whose rides do not show the fall yet.
bool down(const RaceRider& x, int64_t now) { return x.pos[7] > 0.5f || now - x.hitAt < kHitDownMs; }

// Where a rider is now by its last ride, carried on at its speed for at most half a second.
float distNow(const RaceRider& x, int64_t now) {
    // At 40 m/s a ride 250 ms old adds 10 m and one 3 s old adds 20 m. The lower bound matters
    // before the start, when rideAt lies in the future and the age would be negative.
    const double age = std::clamp(double(now - x.rideAt) / 1000.0, 0.0, 0.5);
    return x.pos[0] + float(double(x.pos[7] > 0.5f ? 0.0f : x.pos[2]) * age);
}

// Points are summed in 64 bits; clamping keeps a huge total at the int limit instead of wrapping
// it to a wrong sign.
int clampInt(int64_t v) { return int(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

void buildResults(RaceRoom& r) {
    // Sorts indexes rather than the riders, because a rider's index is its identity in the grid
    // and in the frames.
    std::vector<size_t> order(r.riders.size());
    for (size_t i = 0; i < order.size(); i++) order[i] = i;
    // Finishers by time, then riders still out there by distance, then those who left by distance.
    auto rank = [&](size_t i) { return r.riders[i].finished ? 0 : r.riders[i].left ? 2 : 1; };
    // Stable, so equal times or distances keep grid order. `finished` is tested before `left` in
    // the rank, so someone who finishes and then leaves still counts as a finisher.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const RaceRider &x = r.riders[a], &y = r.riders[b];
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        if (x.finished) return x.finishMs < y.finishMs;
        return x.pos[0] > y.pos[0];
    });
    r.results.clear();
    for (size_t k = 0; k < order.size(); k++) {
        const RaceRider& x = r.riders[order[k]];
        RaceResult row;
        row.name = x.name;
        row.account = x.account;
        row.finished = x.finished;
        row.ms = x.finished ? x.finishMs : 0;
        row.hits = x.hits;
        row.place = int(k) + 1;
        row.left = x.left;
        if (r.tournament) {
            // Places score only across the line; hits score for everyone who stayed or finished.
            int64_t p = 0;
            // Finishers sort first, so k is also the finishing position. With placement 10, 6 and
            // 2 points a hit, the second across with 3 hits gets 6 + 6 = 12, an unfinished rider
            // who stayed gets 6, and one who left unfinished gets 0.
            if (x.finished && k < r.rules.placement.size()) p += r.rules.placement[k];
            if (x.finished || !x.left) p += int64_t(x.hits) * r.rules.hit;
            row.points = clampInt(p);
        }
        r.results.push_back(row);
    }
}

void endRace(RaceRoom& r) {
    r.phase = RaceDone;
    bool anyFinished = false;
    bool anyStayed = false;
    for (const RaceRider& x : r.riders) {
        anyFinished = anyFinished || x.finished;
        anyStayed = anyStayed || !x.left;
    }
    // Nobody finished and nobody is left to tell, so no message is queued; the cancelled flag
    // makes raceTick skip storing.
    if (!anyFinished && !anyStayed) {
        r.cancelled = true;
        r.results.clear();
        return;
    }
    buildResults(r);
    std::string j = "{\"type\":\"results\",\"cancelled\":false,\"rows\":[";
    for (size_t k = 0; k < r.results.size(); k++) {
        const RaceResult& row = r.results[k];
        j += k ? ",{" : "{";
        j += "\"name\":" + jsonQuote(row.name) + ",\"ms\":" + num(row.ms) + ",\"hits\":" + num(row.hits) +
             ",\"points\":" + num(row.points) + ",\"place\":" + num(row.place) +
             ",\"left\":" + (row.left ? "true" : "false") + "}";
    }
    j += "]}";
    tellAll(r, j);
}

// Entries carry no names: they follow the order of the prepare message's grid. Riders who left
// therefore keep their entry, as dropping one would shift everyone after it.
std::string frameText(const RaceRoom& r, int64_t now) {
    std::string j = "{\"type\":\"frame\",\"now\":" + num(now) + ",\"grid\":[";
    for (size_t i = 0; i < r.riders.size(); i++) {
        const RaceRider& x = r.riders[i];
        j += i ? ",{\"pos\":" : "{\"pos\":";
        j += on::ridePosJson(x.pos);
        j += std::string(",\"left\":") + (x.left ? "true" : "false") + ",\"hits\":" + num(x.hits) + "}";
    }
    j += "]}";
    return j;
}

}  // namespace

// The static initialiser builds the shared track on the first call only. The two functions below
// call this just for that side effect, before they read the track.
float builtInLapLength() {
    static const float length = [] {
        buildTrack(0);
        return track.lapLength;
    }();
    return length;
}

// Race distance counts lapLength per lap while the ground covered is track.length. With a
// lapLength of 1100 and a length of 1000, distance 2500 is floor(2.27) = 2 full laps, so 2000 m
// plus what groundDistance gives. floor also puts a distance below zero in lap -1.
double groundMetres(float dist) {
    builtInLapLength();  // the track is built
    const double laps = std::floor(double(dist) / double(track.lapLength));
    return laps * double(track.length) + double(groundDistance(dist));
}

// The furthest ahead a respawn may put a rider. The base is 0.78 * 50 = 39 m, above the 5 m
// minimum. If that spot lies on a loop's path, the rest of the path and 50 m more are added: 10 m
// into the loop, the skip becomes 39 + kLoopPath - 10 + 50.
float respawnSkip(float dist) {
    builtInLapLength();  // the track is built
    constexpr float kFastestRespawn = 50.0f;  // m/s: the game's respawn speed is at most this
    float d = dist + std::max(0.78f * kFastestRespawn, 5.0f);
    LoopHit hit;
    if (findLoop(d, hit) && hit.offset < kLoopPath) d += kLoopPath - hit.offset + 50;
    return d - dist;
}

// Sets the grid positions on the server and sends the same ones out, so the first ride in roomRide
// is measured from where the game was told to start. The kit goes in unquoted and must already be
// valid JSON.
void roomPrepare(RaceRoom& r, int64_t now) {
    r.phase = RaceLoading;
    r.created = now;
    std::string j = "{\"type\":\"prepare\",\"race\":" + jsonQuote(r.id) + ",\"laps\":" + num(r.laps) +
                    ",\"event\":" + jsonQuote(r.event) + ",\"grid\":[";
    for (size_t i = 0; i < r.riders.size(); i++) {
        RaceRider& x = r.riders[i];
        std::fill(std::begin(x.pos), std::end(x.pos), 0.0f);
        x.pos[0] = gridDistance(int(i));
        x.pos[1] = gridLateral(int(i));
        j += i ? ",{" : "{";
        j += "\"name\":" + jsonQuote(x.name) + ",\"kit\":" + x.kit + ",\"pos\":" + on::ridePosJson(x.pos) + "}";
    }
    j += "]}";
    tellAll(r, j);
}

// Compares by nameKey, so spellings with the same key are one rider. Riders who left are still
// found; callers check `left` themselves.
int roomRider(const RaceRoom& r, const std::string& name) {
    const std::string key = nameKey(name);
    for (size_t i = 0; i < r.riders.size(); i++)
        if (nameKey(r.riders[i].name) == key) return int(i);
    return -1;
}

// Only marks the rider; roomTick decides when the race starts. A late message after loading has no
// effect.
void roomLoaded(RaceRoom& r, int rider, int64_t) {
    if (rider < 0 || size_t(rider) >= r.riders.size() || r.phase != RaceLoading) return;
    r.riders[size_t(rider)].loaded = true;
}

// Every refusal comes before the first write, so a refused ride leaves the rider as it was. rideAt
// stays old too, which means the time since the last accepted ride keeps adding to the distance
// allowed next time.
bool roomRide(RaceRoom& r, int rider, const JVal& pos, int64_t now) {
    if (rider < 0 || size_t(rider) >= r.riders.size() || r.phase != RaceRacing) return false;
    RaceRider& x = r.riders[size_t(rider)];
    if (x.left || pos.type != 4 || pos.array.size() != size_t(kRidePosCount)) return false;
    float p[kRidePosCount];
    for (int k = 0; k < kRidePosCount; k++) {
        const JVal& v = pos.array[size_t(k)];
        if (v.type != 2 || !std::isfinite(v.number)) return false;
        // The distance may reach a million; the other values stay within 230 either way. The test
        // runs on the double, before it is narrowed to float.
        const double lim = k == 0 ? 1e6 : 230;
        if (std::fabs(v.number) > lim) return false;
        p[k] = float(v.number);
    }
    if (p[2] < 0 || p[2] > kRideTopSpeed || std::fabs(p[1]) > kRideMaxLateral) return false;

    // Distance: what the top speed covers since the last ride taken, plus what is left of the reserve.
    const double dt = double(std::max<int64_t>(now - x.rideAt, 0)) / 1000.0;
    const double moved = double(p[0]) - double(x.pos[0]);
    if (moved < -kRideBackMax) return false;
    const bool wasDown = x.downSince >= 0;
    if (wasDown && p[7] > 0.5f && std::fabs(moved) > kRideDownDrift) return false;  // lying still
    // The respawn jump is granted only on the ride that goes from down to up, after at least
    // kRideRespawnDownMs on the ground. Accepting that ride clears downSince, so one fall pays for
    // one jump.
    const bool gettingUp = wasDown && now - x.downSince >= kRideRespawnDownMs && p[7] <= 0.5f;
    // Speed is over the ground: beside a loop the distance runs on by the loop's length in a moment.
    const double from = groundMetres(x.pos[0]);
    const double skip = gettingUp ? groundMetres(x.pos[0] + respawnSkip(x.pos[0])) - from + kRideRespawnSlack : 0.0;
    const double excess = groundMetres(p[0]) - from - kRideTopSpeed * dt - skip;
    // The reserve absorbs uneven arrival. If the top speed were 100 m/s, 0.1 s would cover 10 m; a
    // 16 m ride then has an excess of 6 and takes a reserve of 20 to 14. A 4 m ride over the next
    // 0.1 s has an excess of -6 and fills it back up, never past kRideReserve.
    if (excess > x.reserve) return false;
    x.reserve = float(std::min<double>(kRideReserve, x.reserve - excess));

    const float before = x.pos[0];
    const int64_t beforeAt = x.rideAt;
    std::copy(p, p + kRidePosCount, x.pos);
    // Keeps rideAt from falling behind the start for rides taken in the countdown; otherwise
    // countdown time would count towards distance and silence.
    x.rideAt = std::max(now, x.rideAt);
    x.rode = true;
    if (p[7] > 0.5f) {
        // Keeps the first moment of the fall, so further rides while down do not restart the
        // respawn wait.
        if (x.downSince < 0) x.downSince = now;
    } else {
        x.downSince = -1;
    }

    const float line = float(r.laps) * r.lapLength;
    if (!x.finished && p[0] >= line) {
        // The moment between the two rides at which the line was crossed.
        double cross = double(now);
        // With 990 at 5000 ms, 1010 at 5200 ms and the line at 1000, the crossing is 5000 + 10/20
        // * 200 = 5100 ms; a start at 1000 makes the time 4100 ms. The test also rules out a
        // division by zero.
        if (p[0] > before && now > beforeAt)
            cross = double(beforeAt) + double(line - before) / double(p[0] - before) * double(now - beforeAt);
        x.finished = true;
        x.finishMs = std::max<int64_t>(0, int64_t(std::llround(cross)) - r.at);
        // Uses the moment the server saw the finish, not the computed crossing; roomTick counts
        // the grace period for the others from here.
        if (r.firstFinish < 0) r.firstFinish = now;
        tellAll(r, "{\"type\":\"finish\",\"name\":" + jsonQuote(x.name) + ",\"ms\":" + num(x.finishMs) + "}");
    }
    return true;
}

// Judged entirely from the positions the server holds; the first failed check gives the reason.
// `side` plays no part in the verdict and is only passed on to the riders.
bool roomShove(RaceRoom& r, int rider, const std::string& victim, int side, int64_t now, std::string* why) {
    auto no = [why](const char* text) {
        if (why) *why = text;
        return false;
    };
    if (rider < 0 || size_t(rider) >= r.riders.size()) return no("Not in this race.");
    // The racing phase already covers the countdown, so the start time has to be checked as well.
    if (r.phase != RaceRacing || now < r.at) return no("The race is not running.");
    RaceRider& s = r.riders[size_t(rider)];
    const int vi = roomRider(r, victim);
    if (vi < 0 || vi == rider) return no("No such rider in this race.");
    RaceRider& v = r.riders[size_t(vi)];
    if (s.left || s.finished || v.left || v.finished) return no("Out of the race.");
    if (down(s, now)) return no("Down.");
    if (down(v, now)) return no("Already down.");
    // lastHitBy holds when this rider last landed a shove. It is written only on success, so a
    // refused try does not start the cooldown.
    if (now - s.lastHitBy < kShoveCooldownMs) return no("Too soon.");
    // The gap along the track compares both riders carried on to the same moment, since their last
    // rides may differ in age; the sideways gap uses the positions as last reported.
    if (std::fabs(distNow(v, now) - distNow(s, now)) > kShoveReach || std::fabs(v.pos[1] - s.pos[1]) > kShoveSideReach)
        return no("Out of reach.");
    s.hits++;
    s.lastHitBy = now;
    v.hitAt = now;
    tellAll(r, "{\"type\":\"hit\",\"by\":" + jsonQuote(s.name) + ",\"name\":" + jsonQuote(v.name) +
                   ",\"side\":" + (side < 0 ? "-1" : "1") + "}");
    return true;
}

// Harmless to repeat and with an index of -1. The rider stays in the list, marked as left, so
// other indexes hold and the results can still rank it. Ending the race is left to roomTick.
void roomDepart(RaceRoom& r, int rider, int64_t) {
    if (rider < 0 || size_t(rider) >= r.riders.size() || r.riders[size_t(rider)].left) return;
    RaceRider& x = r.riders[size_t(rider)];
    x.left = true;
    if (r.phase != RaceDone) tellAll(r, "{\"type\":\"departed\",\"name\":" + jsonQuote(x.name) + "}");
}

// One call can do several steps: it may end loading, start the countdown and send the first frame.
// Once the race is done, further calls change nothing.
void roomTick(RaceRoom& r, int64_t now) {
    if (r.phase == RaceDone) return;
    if (r.phase == RaceLoading) {
        bool all = true;
        // Riders who left count as ready, so a departure does not hold up the rest until the load
        // wait runs out.
        for (const RaceRider& x : r.riders) all = all && (x.left || x.loaded);
        if (!all && now < r.created + kRaceLoadWaitMs) return;
        for (size_t i = 0; i < r.riders.size(); i++) {
            RaceRider& x = r.riders[i];
            if (x.left || x.loaded) continue;
            // Its game may still hold the race ready: tell it the race went on without it.
            tell(r, x, "{\"type\":\"results\",\"cancelled\":true,\"rows\":[]}");
            // Must follow the message above, because tell skips riders already marked as left.
            roomDepart(r, int(i), now);
        }
        bool anyone = false;
        for (const RaceRider& x : r.riders) anyone = anyone || !x.left;
        if (!anyone) return endRace(r);
        r.at = now + kRaceCountdownMs;
        r.nextFrame = now;
        for (RaceRider& x : r.riders) {
            // Starts every rider's clock at the start of the race with a full reserve; roomRide
            // and the silence check below both count from it.
            x.rideAt = r.at;
            x.reserve = kRideReserve;
        }
        r.phase = RaceRacing;
        // Both times are on the server's clock, so a game can take the wait from their difference
        // without sharing that clock.
        tellAll(r, "{\"type\":\"go\",\"at\":" + num(r.at) + ",\"now\":" + num(now) + "}");
    }

    for (size_t i = 0; i < r.riders.size(); i++) {
        const RaceRider& x = r.riders[i];
        // Before its first ride, rideAt is the start. The allowance stays inside the race's own limit (60 s plus
        // the laps), so a slow game that rides late still gets its results.
        const int64_t allowed = x.rode ? kRaceSilentMs : kRaceFirstRideMs;
        // Finishers are exempt: they may stop sending rides and still keep their place and get the
        // results.
        if (!x.left && !x.finished && now - x.rideAt > allowed) roomDepart(r, int(i), now);
    }
    bool over = true;
    for (const RaceRider& x : r.riders) over = over && (x.left || x.finished);
    // One minute plus the time the laps take at the slowest accepted pace. For example, 3 laps of
    // 2000 m at 10 m/s allow 600 + 60 = 660 s after the start.
    const int64_t limit = r.at + 60'000 + int64_t(double(r.laps) * r.lapLength / kRaceMinPace * 1000.0);
    // Ends when everyone has finished or left, when the grace after the first finish is over, or
    // at the limit, so a race cannot run on forever while ticks arrive.
    if (over || (r.firstFinish >= 0 && now >= r.firstFinish + kRaceFinishGraceMs) || now >= limit) return endRace(r);

    if (now >= r.nextFrame) {
        tellAll(r, frameText(r, now));
        // Adding to the schedule rather than to `now` keeps the rhythm when a tick is late. With
        // 50 ms frames due at 1000, a tick at 1020 sets 1050; a tick at 1200 skips the missed
        // frames and sets 1250.
        r.nextFrame += kRaceFrameMs;
        if (r.nextFrame <= now) r.nextFrame = now + kRaceFrameMs;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Hub wiring

namespace {

// Made on first use, so functions that only read must allow for a null h.races.
RaceRooms& rooms(Hub& h) {
    if (!h.races) h.races = std::make_shared<RaceRooms>();
    return *h.races;
}

void refuse(Hub& h, uint64_t conn, const std::string& type, const std::string& message) {
    h.out.push_back({conn, "{\"type\":\"refused\",\"request\":" + jsonQuote(type) + ",\"message\":" + jsonQuote(message) + "}",
                     false});
}

void note(Hub& h, const std::string& line) {
    if (h.log) h.log(line);
}

// A tournament's laps, live window and scoring from the events handed out. False when the id is not there.
bool findRules(const Hub& h, const std::string& id, int64_t now, int& laps, RaceRules& rules, bool& live) {
    // Placement and tiers are appended, so the caller must pass empty rules. `live` and `laps` are
    // set only when the id matches.
    const JVal list = parseJson(h.events.json);
    for (const JVal& e : list.array) {
        if (jsonStr(e.get("id")) != id) continue;
        laps = int(jsonInt(e.get("laps"), 1, 99, 1));
        rules.hit = jsonInt(e.get("hit"), 0, 1000, 0);
        for (const JVal& p : e.get("placement").array) rules.placement.push_back(jsonInt(p, 0, 100000, 0));
        for (const JVal& t : e.get("rewards").array) {
            RaceTier tier;
            tier.kind = jsonStr(t.get("kind"));
            tier.label = jsonStr(t.get("label"));
            tier.value = jsonInt(t.get("value"), 0, 1000000, 0);
            tier.money = jsonInt(t.get("money"), 0, 100000000, 0);
            tier.finish = jsonInt(t.get("finish"), -1, 4, -1);
            rules.tiers.push_back(tier);
        }
        // The window includes its start and excludes its end. A time that cannot be parsed makes
        // the event not live, though it still counts as found.
        int64_t start = 0, end = 0;
        live = parseEventTime(jsonStr(e.get("start")), now, start) && parseEventTime(jsonStr(e.get("end")), now, end) &&
               start <= now && now < end;
        return true;
    }
    return false;
}

// Skips riders who left, so a connection whose rider is out gives -1 even while the room still
// lists it.
int riderOfConn(const RaceRoom& r, uint64_t conn) {
    for (size_t i = 0; i < r.riders.size(); i++)
        if (r.riders[i].conn == conn && !r.riders[i].left) return int(i);
    return -1;
}

// The room of the connection's rider, when the connection is still signed in to that rider's account.
RaceRoom* roomOf(Hub& h, uint64_t conn) {
    // Reads h.races without a check, so rooms() must have run first. The pointer returned holds
    // only while the room stays in the map.
    auto bc = h.races->byConn.find(conn);
    if (bc == h.races->byConn.end()) return nullptr;
    auto it = h.races->rooms.find(bc->second);
    auto c = h.conns.find(conn);
    if (it == h.races->rooms.end() || c == h.conns.end()) return nullptr;
    const int i = riderOfConn(it->second, conn);
    if (i < 0 || it->second.riders[size_t(i)].account != c->second.account) return nullptr;
    return &it->second;
}

// Called after each step that may queue messages. The list must be cleared, or the next flush
// would send the moved-from entries again.
void flushRoom(Hub& h, RaceRoom& r) {
    for (HubOut& o : r.out) h.out.push_back(std::move(o));
    r.out.clear();
}

// One prepared statement, finalised on scope exit; every value is bound.
struct Sql {
    sqlite3_stmt* st = nullptr;
    int next = 1;
    // A failed prepare leaves `st` null; step() then returns SQLITE_ERROR, so callers need to
    // check only the result of the step.
    Sql(sqlite3* db, const char* text) { sqlite3_prepare_v2(db, text, -1, &st, nullptr); }
    ~Sql() { sqlite3_finalize(st); }
    Sql(const Sql&) = delete;
    Sql& operator=(const Sql&) = delete;
    // Values bind to the question marks from left to right, so the order of the chained calls must
    // match the SQL.
    Sql& i(int64_t v) {
        sqlite3_bind_int64(st, next++, v);
        return *this;
    }
    Sql& t(const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the call.
        sqlite3_bind_text(st, next++, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return st ? sqlite3_step(st) : SQLITE_ERROR; }
};

// Must come right after the failed call, since another SQLite call on this connection can replace
// the message. Returns false so that callers can return it directly.
bool sqlFail(sqlite3* db, std::string* err) {
    if (err) *err = db ? sqlite3_errmsg(db) : "no database";
    return false;
}

bool sqlExec(sqlite3* db, const char* text, std::string* err) {
    char* msg = nullptr;
    if (sqlite3_exec(db, text, nullptr, nullptr, &msg) == SQLITE_OK) return true;
    if (err) *err = msg ? msg : "database error";
    sqlite3_free(msg);
    return false;
}

// Run before every race transaction, hence IF NOT EXISTS. The keys carry the rules: one result per
// race and account, and each tier of an event at most once per account.
const char* kRaceSchema =
    "CREATE TABLE IF NOT EXISTS race_results("
    " race TEXT NOT NULL,"
    " event TEXT NOT NULL,"
    " account INTEGER NOT NULL REFERENCES accounts(id),"
    " name TEXT NOT NULL,"
    " place INTEGER NOT NULL,"
    " ms INTEGER NOT NULL,"
    " hits INTEGER NOT NULL,"
    " points INTEGER NOT NULL,"
    " finished INTEGER NOT NULL,"
    " left_race INTEGER NOT NULL,"
    " at INTEGER NOT NULL,"
    " PRIMARY KEY(race, account));"
    "CREATE INDEX IF NOT EXISTS race_results_event ON race_results(event, account);"
    "CREATE TABLE IF NOT EXISTS race_tiers("
    " account INTEGER NOT NULL REFERENCES accounts(id),"
    " event TEXT NOT NULL,"
    " tier INTEGER NOT NULL,"
    " label TEXT NOT NULL,"
    " money INTEGER NOT NULL,"
    " finish INTEGER NOT NULL,"
    " granted INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY(account, event, tier));";

// Hands the account's next reached tier of an event to the rewards that wait for sign-in. The rewards keep one
// row per account and event, so a tier waits while an earlier one is unclaimed; a claimed row is only a receipt
// and makes room for the next tier.
bool deliverTier(Hub& h, int64_t account, const std::string& event, std::string* err) {
    sqlite3* db = h.store.db;
    {
        Sql q(db, "SELECT 1 FROM rewards WHERE account=? AND event=? AND claimed=0");
        q.i(account).t(event);
        const int rc = q.step();
        // An unclaimed reward means the next tier waits, which is not an error. If one race
        // reaches tiers 0 and 1, tier 0 is handed over now and tier 1 once tier 0 is claimed and
        // this runs again.
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) return sqlFail(db, err);
    }
    RewardRow reward;
    int64_t tier = 0;
    {
        Sql q(db, "SELECT tier,label,money,finish FROM race_tiers WHERE account=? AND event=? AND granted=0"
                  " ORDER BY tier LIMIT 1");
        q.i(account).t(event);
        const int rc = q.step();
        if (rc == SQLITE_DONE) return true;
        if (rc != SQLITE_ROW) return sqlFail(db, err);
        tier = sqlite3_column_int64(q.st, 0);
        // The column's memory is gone once the statement is finalised, so the label is copied
        // here.
        const auto* label = static_cast<const char*>(sqlite3_column_blob(q.st, 1));
        reward.label = label ? std::string(label, size_t(sqlite3_column_bytes(q.st, 1))) : std::string();
        reward.money = sqlite3_column_int64(q.st, 2);
        reward.finish = sqlite3_column_int64(q.st, 3);
    }
    reward.event = event;
    {
        Sql q(db, "DELETE FROM rewards WHERE account=? AND event=? AND claimed=1");
        q.i(account).t(event);
        if (q.step() != SQLITE_DONE) return sqlFail(db, err);
    }
    if (!storeGrantReward(h.store, account, reward, err)) return false;
    // Shares the transaction with the grant above, so a tier cannot be marked without its reward
    // or granted twice after a rollback.
    Sql q(db, "UPDATE race_tiers SET granted=1 WHERE account=? AND event=? AND tier=?");
    q.i(account).t(event).i(tier);
    if (q.step() != SQLITE_DONE) return sqlFail(db, err);
    return true;
}

// Runs `body` in one transaction on the tables the races add.
template <class F>
bool inTransaction(Hub& h, F body, std::string* err) {
    sqlite3* db = h.store.db;
    if (!db) return sqlFail(db, err);
    // IMMEDIATE takes the write lock at once, so a busy database fails here before `body` has done
    // anything. SQLite does not nest BEGIN, so nothing called from `body` may open a transaction
    // of its own.
    if (!sqlExec(db, kRaceSchema, err) || !sqlExec(db, "BEGIN IMMEDIATE", err)) return false;
    if (!body()) {
        // No error target here, so the reason `body` left in `err` is kept.
        sqlExec(db, "ROLLBACK", nullptr);
        return false;
    }
    if (sqlExec(db, "COMMIT", err)) return true;
    sqlExec(db, "ROLLBACK", nullptr);
    return false;
}

// Rows go in first because the event totals below are summed from this table and must include this
// race. A casual race stops after that.
bool storeRows(Hub& h, const RaceRoom& r, std::string* err) {
    sqlite3* db = h.store.db;
    const int64_t now = h.now();
    for (const RaceResult& row : r.results) {
        Sql q(db, "INSERT OR REPLACE INTO race_results(race,event,account,name,place,ms,hits,points,finished,left_race,at)"
                  " VALUES(?,?,?,?,?,?,?,?,?,?,?)");
        q.t(r.id).t(r.event).i(row.account).t(row.name).i(row.place).i(row.ms).i(row.hits).i(row.points)
            .i(row.finished).i(row.left).i(now);
        if (q.step() != SQLITE_DONE) return sqlFail(db, err);
    }
    if (!r.tournament) return true;
    for (const RaceResult& row : r.results)
        if (!storeAddResult(h.store, r.event, row.account, row.points, row.place, row.hits, row.finished ? row.ms : 0, err))
            return false;
    for (const RaceResult& row : r.results) {
        int64_t total = 0;
        {
            // The sum spans the whole event: 40 points from earlier races and 15 from this one
            // make 55, which reaches a tier at 50.
            Sql q(db, "SELECT COALESCE(SUM(points),0) FROM race_results WHERE event=? AND account=?");
            q.t(r.event).i(row.account);
            if (q.step() != SQLITE_ROW) return sqlFail(db, err);
            total = sqlite3_column_int64(q.st, 0);
        }
        for (size_t k = 0; k < r.rules.tiers.size(); k++) {
            const RaceTier& t = r.rules.tiers[k];
            // "points" looks at the event total and "top" at the place in this race; any other
            // kind needs only a finish.
            const bool reached = t.kind == "points" ? total >= t.value
                                 : t.kind == "top" ? row.finished && row.place <= t.value
                                                   : row.finished;
            if (!reached) continue;
            // A tier reached before keeps its row and its granted mark; the ignored insert changes
            // no rows, so it is not logged again. The tier number is its index in the event's
            // reward list, so reordering that list changes which tiers count as reached.
            Sql q(db, "INSERT OR IGNORE INTO race_tiers(account,event,tier,label,money,finish) VALUES(?,?,?,?,?,?)");
            q.i(row.account).t(r.event).i(int64_t(k)).t(t.label).i(t.money).i(t.finish);
            if (q.step() != SQLITE_DONE) return sqlFail(db, err);
            if (sqlite3_changes(db) > 0) note(h, "reward reached: " + row.name + " " + r.event + " \"" + t.label + "\"");
        }
        if (!deliverTier(h, row.account, r.event, err)) return false;
    }
    return true;
}

}  // namespace

bool raceStoreResults(Hub& h, const RaceRoom& r, std::string* err) {
    return inTransaction(h, [&] { return storeRows(h, r, err); }, err);
}

bool raceDeliverRewards(Hub& h, int64_t account, std::string* err) {
    return inTransaction(
        h,
        [&] {
            std::vector<std::string> events;
            {
                // The events are gathered first and the query finalised, because deliverTier
                // updates this same table.
                Sql q(h.store.db, "SELECT DISTINCT event FROM race_tiers WHERE account=? AND granted=0");
                q.i(account);
                int rc;
                while ((rc = q.step()) == SQLITE_ROW) {
                    const auto* e = static_cast<const char*>(sqlite3_column_blob(q.st, 0));
                    events.emplace_back(e ? e : "", size_t(sqlite3_column_bytes(q.st, 0)));
                }
                if (rc != SQLITE_DONE) return sqlFail(h.store.db, err);
            }
            for (const std::string& e : events)
                if (!deliverTier(h, account, e, err)) return false;
            return true;
        },
        err);
}

bool raceStart(Hub& h, const std::vector<std::string>& grid, const std::string& eventId, int laps,
               std::string* raceId, std::string* err) {
    RaceRooms& all = rooms(h);
    const int64_t now = h.now();
    // Built as a local and put in the map at the very end, so a failed start leaves no room and no
    // connection tied to one.
    RaceRoom r;
    r.event = eventId;
    r.laps = std::clamp(laps, 1, 99);
    if (!eventId.empty()) {
        bool live = false;
        if (!findRules(h, eventId, now, r.laps, r.rules, live)) {
            if (err) *err = "That tournament is not on the calendar.";
            return false;
        }
        if (!live) {
            if (err) *err = "That tournament is not running.";
            return false;
        }
        r.tournament = true;
    }
    for (const std::string& name : grid) {
        if (r.riders.size() >= size_t(kRaceMaxRiders)) break;
        // Drops repeated names, also when they differ only in ways nameKey ignores.
        if (roomRider(r, name) >= 0) continue;
        const std::string key = nameKey(name);
        auto c = std::find_if(h.conns.begin(), h.conns.end(),
                              [&](const auto& kv) { return kv.second.account != 0 && nameKey(kv.second.name) == key; });
        // Needs a signed-in connection that is in no other race. Others are left off with a log
        // line and the race goes on without them.
        if (c == h.conns.end() || all.byConn.count(c->first)) {
            note(h, "race: " + name + " left off the grid (not signed in or racing)");
            continue;
        }
        RaceRider x;
        x.name = c->second.name;
        x.account = c->second.account;
        x.conn = c->first;
        Account a;
        std::string why;
        // A failed account read or an empty kit falls back to the default one, so neither stops
        // the race.
        x.kit = storeAccountById(h.store, x.account, a, &why) && !a.kit.empty() ? a.kit : on::kitArray(Kit{});
        r.riders.push_back(std::move(x));
    }
    if (r.riders.empty()) {
        if (err) *err = "No rider can race.";
        return false;
    }
    uint8_t rnd[8];
    if (!randomBytes(rnd, sizeof rnd)) {
        if (err) *err = "No random bytes for a race id.";
        return false;
    }
    static const char hx[] = "0123456789abcdef";
    r.id = "r";
    // Two hex digits a byte: 0xa3 adds "a3", so an id is "r" and 16 digits.
    for (uint8_t b : rnd) {
        r.id += hx[b >> 4];
        r.id += hx[b & 15];
    }
    r.lapLength = builtInLapLength();
    roomPrepare(r, now);
    flushRoom(h, r);
    std::string line = "race " + r.id + " prepared (" + (r.event.empty() ? std::string("casual") : r.event) + ", " +
                       num(r.laps) + " laps):";
    for (const RaceRider& x : r.riders) {
        all.byConn[x.conn] = r.id;
        line += " " + x.name;
    }
    note(h, line);
    // Has to be copied out before the room is moved into the map below.
    if (raceId) *raceId = r.id;
    all.rooms.emplace(r.id, std::move(r));
    return true;
}

// Goes by the connection map, so a rider counts as riding until the race lets that connection go,
// even if the room has not ended yet.
bool raceRiding(const Hub& h, const std::string& name) {
    if (!h.races) return false;
    const std::string key = nameKey(name);
    for (const auto& [conn, id] : h.races->byConn) {
        auto c = h.conns.find(conn);
        if (c != h.conns.end() && nameKey(c->second.name) == key) return true;
    }
    return false;
}

// Returns whether the message was dealt with, and a refusal counts as that. False passes it on to
// other handlers.
bool raceMessage(Hub& h, uint64_t conn, const std::string& type, const JVal& msg) {
    if (type != "loaded" && type != "ride" && type != "shove" && type != "leave") return false;
    RaceRooms& all = rooms(h);
    RaceRoom* room = roomOf(h, conn);
    const int64_t now = h.now();
    if (type == "leave") {
        // Outside a race "leave" is the garage's.
        if (!room) return false;
        // The room itself stays for raceTick to end. Remembering the race lets rides still on
        // their way be dropped below without a refusal.
        roomDepart(*room, riderOfConn(*room, conn), now);
        all.byConn.erase(conn);
        all.lastRace[conn] = room->id;
        flushRoom(h, *room);
        return true;
    }
    const std::string& id = jsonStr(msg.get("race"));
    if (!room || room->id != id) {
        // Rides still on their way from a race just left are let go quietly.
        auto lr = all.lastRace.find(conn);
        if (type == "ride" && lr != all.lastRace.end() && lr->second == id) return true;
        refuse(h, conn, type, "Not your race.");
        return true;
    }
    const int me = riderOfConn(*room, conn);
    if (type == "loaded") {
        roomLoaded(*room, me, now);
    } else if (type == "ride") {
        // A refused ride gets no answer; the next frame carries the last position the server
        // accepted.
        roomRide(*room, me, msg.get("pos"), now);
    } else {
        const JVal& nameV = msg.get("name");
        const JVal& sideV = msg.get("side");
        std::string why;
        // A missing or mistyped name or side is caught here; a side of zero counts as 1.
        if (nameV.type != 3 || sideV.type != 2 || !std::isfinite(sideV.number)) why = "Bad message.";
        else roomShove(*room, me, nameV.string, sideV.number < 0 ? -1 : 1, now, &why);
        if (!why.empty()) refuse(h, conn, type, why);
    }
    flushRoom(h, *room);
    return true;
}

// The connection is gone for good, so its last race is forgotten too. If its rider had already
// left, the index is -1 and roomDepart ignores it.
void raceDisconnect(Hub& h, uint64_t conn) {
    if (!h.races) return;
    RaceRooms& all = *h.races;
    all.lastRace.erase(conn);
    auto bc = all.byConn.find(conn);
    if (bc == all.byConn.end()) return;
    auto it = all.rooms.find(bc->second);
    all.byConn.erase(bc);
    if (it == all.rooms.end()) return;
    roomDepart(it->second, riderOfConn(it->second, conn), h.now());
    flushRoom(h, it->second);
}

void raceTick(Hub& h) {
    if (!h.races) return;
    RaceRooms& all = *h.races;
    const int64_t now = h.now();
    for (auto it = all.rooms.begin(); it != all.rooms.end();) {
        RaceRoom& r = it->second;
        roomTick(r, now);
        flushRoom(h, r);
        // Riders the room let go (never loaded, fell silent) are free for their friends and another race.
        for (const RaceRider& x : r.riders) {
            auto bc = all.byConn.find(x.conn);
            // The id check matters because a rider who left may already be in another race, and
            // that entry must stay. Finished rooms are handled further down.
            if (!x.left || r.phase == RaceDone || bc == all.byConn.end() || bc->second != r.id) continue;
            all.byConn.erase(bc);
            all.lastRace[x.conn] = r.id;
            socialLeftRace(h, x.conn);
        }
        if (r.phase != RaceDone) {
            ++it;
            continue;
        }
        std::string line = "race " + r.id + (r.cancelled ? " cancelled" : " results:");
        for (const RaceResult& row : r.results)
            line += " " + num(row.place) + "." + row.name + (row.finished ? " " + num(row.ms) + "ms" : " DNF") +
                    (row.left ? " left" : "") + " hits " + num(row.hits) + " pts " + num(row.points);
        note(h, line);
        std::string err;
        // A storage failure is only logged: the riders already have their results message and the
        // room still closes.
        if (!r.cancelled && !raceStoreResults(h, r, &err)) note(h, "race " + r.id + " results not stored: " + err);
        for (const RaceRider& x : r.riders) {
            auto bc = all.byConn.find(x.conn);
            if (bc != all.byConn.end() && bc->second == r.id) {
                all.byConn.erase(bc);
                all.lastRace[x.conn] = r.id;
            }
        }
        // Copied because erasing the room destroys r. The connections are released and the room
        // removed before raceEnded, so raceRiding no longer counts these riders by then.
        const std::string id = r.id;
        it = all.rooms.erase(it);
        raceEnded(h, id);  // the garages take requests again
    }
}
