// Race rooms: the start, rides the server believes or not, shoves it judges, silence, its own finish line, the
// scoring, a race called off, and results kept in the database through the hub.
#include <sqlite3.h>

#include <cmath>
#include <cstdio>

#include "core/textio.h"
#include "fixture.h"
#include "server/race.h"
#include "sim/track.h"

namespace {

constexpr int64_t kT0 = 1'760'000'000'000;

std::string rideText(double dist, double lat = -3.2, double speed = 60, bool crashed = false) {
    char b[256];
    std::snprintf(b, sizeof b, "[%.3f,%.3f,%.3f,0,0,0,0,%d,0,0,0,4,0]", dist, lat, crashed ? 0.0 : speed,
                  crashed ? 1 : 0);
    return b;
}

// Messages of one type the room produced, with their receivers.
std::vector<std::pair<uint64_t, JVal>> sent(RaceRoom& r, const std::string& type) {
    std::vector<std::pair<uint64_t, JVal>> v;
    for (const HubOut& o : r.out) {
        JVal m = parseJson(o.text);
        if (m.get("type").string == type) v.push_back({o.conn, m});
    }
    return v;
}

// A room of `n` riders (conn = index + 1) that has started: everyone loaded and the countdown run down.
struct Room {
    RaceRoom r;
    int64_t now = kT0;
    explicit Room(int n, int laps = 1) {
        r.id = "r1";
        r.laps = laps;
        r.lapLength = builtInLapLength();
        static const char* names[] = {"Ann", "Bo", "Cy", "Di", "Ed", "Fay", "Gus", "Hal"};
        for (int i = 0; i < n; i++) {
            RaceRider x;
            x.name = names[i];
            x.account = i + 1;
            x.conn = uint64_t(i + 1);
            x.kit = on::kitArray(Kit{});
            r.riders.push_back(x);
        }
        roomPrepare(r, now);
        for (int i = 0; i < n; i++) roomLoaded(r, i, now);
        roomTick(r, now);
        now = r.at;
        r.out.clear();
    }
    bool ride(int i, const std::string& pos) { return roomRide(r, i, parseJson(pos), now); }
    // Rides every rider at `speed` for `ms`, one ride per 50 ms, ticking the room.
    void cruise(int64_t ms, float speed = 60) {
        for (int64_t t = 0; t < ms; t += 50) {
            now += 50;
            for (size_t i = 0; i < r.riders.size(); i++)
                if (!r.riders[i].left)
                    ride(int(i), rideText(r.riders[i].pos[0] + speed * 0.05f, r.riders[i].pos[1], speed));
            roomTick(r, now);
        }
    }
};

}  // namespace

TEST(RaceRoom, PrepareOnTheOfflineGridThenGoAndFrames) {
    RaceRoom r;
    r.id = "r\"x";
    r.laps = 3;
    r.lapLength = builtInLapLength();
    for (int i = 0; i < 3; i++) {
        RaceRider x;
        x.name = "p" + std::to_string(i);
        x.conn = uint64_t(10 + i);
        x.kit = on::kitArray(Kit{});
        r.riders.push_back(x);
    }
    roomPrepare(r, kT0);
    auto prep = sent(r, "prepare");
    ASSERT_EQ(prep.size(), 3u);
    const JVal& m = prep[0].second;
    EXPECT_EQ(m.get("race").string, "r\"x");
    EXPECT_EQ(m.get("laps").number, 3);
    ASSERT_EQ(m.get("grid").array.size(), 3u);
    // Two abreast, 8 m between rows, left slot first: the offline grid.
    const double want[3][2] = {{-7, -3.2}, {-7, 3.2}, {-15, -3.2}};
    for (int i = 0; i < 3; i++) {
        const JVal& g = m.get("grid").array[size_t(i)];
        EXPECT_EQ(g.get("name").string, "p" + std::to_string(i));
        ASSERT_EQ(g.get("pos").array.size(), 13u);
        EXPECT_NEAR(g.get("pos").array[0].number, want[i][0], 1e-3);
        EXPECT_NEAR(g.get("pos").array[1].number, want[i][1], 1e-3);
        EXPECT_EQ(g.get("kit").array.size(), 7u);
    }
    r.out.clear();

    // Two of three load; "go" waits for the third until the loading time runs out.
    roomLoaded(r, 0, kT0 + 100);
    roomLoaded(r, 1, kT0 + 200);
    roomTick(r, kT0 + 300);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(roomRide(r, 0, parseJson(rideText(-7)), kT0 + 300));  // no rides before "go"
    const int64_t late = kT0 + kRaceLoadWaitMs;
    roomTick(r, late);
    auto cancelled = sent(r, "results");
    ASSERT_EQ(cancelled.size(), 1u);  // the rider that never loaded is let go
    EXPECT_EQ(cancelled[0].first, 12u);
    EXPECT_TRUE(cancelled[0].second.get("cancelled").boolean);
    auto dep = sent(r, "departed");
    ASSERT_EQ(dep.size(), 2u);
    EXPECT_EQ(dep[0].second.get("name").string, "p2");
    auto go = sent(r, "go");
    ASSERT_EQ(go.size(), 2u);
    EXPECT_EQ(go[0].second.get("now").number, double(late));
    EXPECT_EQ(go[0].second.get("at").number, double(late + kRaceCountdownMs));
    r.out.clear();

    // Frames at the fixed rate to the riders still in, every grid entry in grid order.
    for (int64_t t = late; t <= late + 1000; t += 10) roomTick(r, t);
    auto frames = sent(r, "frame");
    EXPECT_EQ(frames.size(), 2u * (1000 / kRaceFrameMs));
    const JVal& f = frames.back().second;
    ASSERT_EQ(f.get("grid").array.size(), 3u);
    EXPECT_TRUE(f.get("grid").array[2].get("left").boolean);
    EXPECT_FALSE(f.get("grid").array[0].get("left").boolean);
    EXPECT_NEAR(f.get("grid").array[1].get("pos").array[1].number, 3.2, 1e-3);
}

TEST(RaceRoom, RidesThatCannotHappenAreIgnored) {
    struct Case {
        const char* name;
        int64_t afterMs;
        std::string pos;  // "+N": N metres on from the last ride taken, at 60 m/s
        bool taken;
    };
    const Case cases[] = {
        {"steady", 50, "+3", true},
        {"bunched (same ms)", 0, "+3", true},
        {"late then quick", 400, "+24", true},
        {"teleport", 50, "+300", false},
        {"over top speed", 50, "[10,0,131,0,0,0,0,0,0,0,0,0,0]", false},
        {"infinite", 50, "[1e999,0,60,0,0,0,0,0,0,0,0,0,0]", false},
        {"twelve numbers", 50, "[10,0,60,0,0,0,0,0,0,0,0,0]", false},
        {"a string inside", 50, "[10,\"0\",60,0,0,0,0,0,0,0,0,0,0]", false},
        {"not an array", 50, "{\"0\":10}", false},
        {"lateral past the verge", 50, "+3 lat 45", false},
        {"far back", 50, "+-60", false},
        {"a little back", 50, "+-5", true},
    };
    Room room(2);
    for (const Case& c : cases) {
        room.now += c.afterMs;
        std::string pos = c.pos;
        if (pos[0] == '+') {
            double lat = -3.2;
            if (pos.find(" lat ") != std::string::npos) lat = std::stod(pos.substr(pos.find(" lat ") + 5));
            pos = rideText(room.r.riders[0].pos[0] + std::stod(pos.substr(1)), lat);
        }
        const float before = room.r.riders[0].pos[0];
        EXPECT_EQ(room.ride(0, pos), c.taken) << c.name;
        if (!c.taken) {
            EXPECT_EQ(room.r.riders[0].pos[0], before) << c.name;
        }
    }

    // A client that runs 10 m ahead of the top speed on every ride gains the reserve once, not every time.
    Room cheat(1);
    int taken = 0;
    for (int k = 0; k < 100; k++) {
        cheat.now += 50;
        taken += cheat.ride(0, rideText(cheat.r.riders[0].pos[0] + kRideTopSpeed * 0.05f + 10, -3.2, 130));
    }
    EXPECT_LE(groundMetres(cheat.r.riders[0].pos[0]) - groundMetres(-7), kRideTopSpeed * 5.0 + kRideReserve + 1);
    EXPECT_GT(taken, 0);

    // Down, a rider lies still; getting up, it may be put back ahead as far as the game puts riders back (clear
    // of the crash, past a loop it fell in) and no further; a rider who never went down may not skip.
    auto getUp = [](float downAt, float upAt, int64_t downMs, bool moveWhileDown = false) {
        Room up(2);
        up.r.riders[0].pos[0] = downAt;  // (as if ridden there)
        up.now += 50;
        if (!up.ride(0, rideText(downAt, -3.2, 0, true))) return false;
        for (int64_t t = 50; t <= downMs; t += 50) {
            up.now += 50;
            if (!up.ride(0, rideText(downAt + (moveWhileDown ? float(t) / 10 : 0), -3.2, 0, true))) return false;
        }
        up.now += 50;
        return up.ride(0, rideText(upAt));
    };
    const float lap = builtInLapLength();
    float plain = 300;  // no loop within reach of the respawn
    while (respawnSkip(plain) > 40) plain += 50;
    ASSERT_NEAR(respawnSkip(plain), 39.0f, 0.01f);
    // The skip, its slack, 50 ms at the top speed and the reserve: 39 + 5 + 6.5 + 40 m.
    EXPECT_TRUE(getUp(plain, plain + 88, 1000));
    EXPECT_FALSE(getUp(plain, plain + 93, 1000));
    EXPECT_FALSE(getUp(plain, plain + 88, 300));     // not down long enough to be put back
    EXPECT_FALSE(getUp(plain, plain + 5, 1000, true));  // crawling forward while down
    // Inside a loop of the second lap: out past its exit.
    ASSERT_FALSE(track.loops.empty());
    const float inLoop = lap + track.loops[0].sExt + 10;
    const float exitPlus50 = lap + track.loops[0].sExt + kLoopPath + 50;
    EXPECT_NEAR(inLoop + respawnSkip(inLoop), exitPlus50, 0.01f);
    EXPECT_TRUE(getUp(inLoop, exitPlus50 + 49, 1000));
    EXPECT_FALSE(getUp(inLoop, exitPlus50 + 54, 1000));
    // Beside a loop the distance runs on by the loop's length while little ground passes: that is no teleport.
    {
        Room beside(2);
        const float entry = lap + track.loops[0].sExt;
        beside.r.riders[0].pos[0] = entry - 10;  // (as if ridden there)
        beside.now += 300;
        EXPECT_TRUE(beside.ride(0, rideText(entry + kLoopPath + 10, -9, 80)));
        beside.now += 50;
        EXPECT_FALSE(beside.ride(0, rideText(entry + kLoopPath + 10 + 60, -9, 80)));
    }
    Room never(2);
    never.now += 1000;
    EXPECT_FALSE(never.ride(1, rideText(plain, 3.2)));
}

TEST(RaceRoom, ShovesInReachUpAndOffCooldownOnly) {
    // Ann (0) shoves; Bo (1) and Cy (2) are the victims. Each case places the riders, then shoves.
    struct Case {
        const char* name;
        double annD, annLat, boD, boLat;
        bool annDown, boDown;
        const char* victim;
        bool hit;
    };
    const Case cases[] = {
        {"side by side", 100, -2, 100, 1.5, false, false, "Bo", true},
        {"a length ahead", 100, -2, 108, 1, false, false, "Bo", true},
        {"too far ahead", 100, -2, 114, 1, false, false, "Bo", false},
        {"too far across", 100, -4, 100, 3, false, false, "Bo", false},
        {"shover down", 100, -2, 100, 1, true, false, "Bo", false},
        {"victim down", 100, -2, 100, 1, false, true, "Bo", false},
        {"no such rider", 100, -2, 100, 1, false, false, "Zed", false},
        {"oneself", 100, -2, 100, 1, false, false, "ann", false},
    };
    for (const Case& c : cases) {
        Room room(3);
        room.now += 1000;
        ASSERT_TRUE(room.ride(0, rideText(c.annD, c.annLat, 30, c.annDown)));
        ASSERT_TRUE(room.ride(1, rideText(c.boD, c.boLat, 30, c.boDown)));
        ASSERT_TRUE(room.ride(2, rideText(c.annD + 50, 0, 30)));
        room.r.out.clear();
        std::string why;
        EXPECT_EQ(roomShove(room.r, 0, c.victim, 1, room.now + 20, &why), c.hit) << c.name;
        auto hits = sent(room.r, "hit");
        EXPECT_EQ(hits.size(), c.hit ? 3u : 0u) << c.name;
        EXPECT_EQ(room.r.riders[0].hits, c.hit ? 1 : 0) << c.name;
        if (c.hit) {
            EXPECT_EQ(hits[0].second.get("by").string, "Ann");
            EXPECT_EQ(hits[0].second.get("name").string, "Bo");
            EXPECT_EQ(hits[0].second.get("side").number, 1);
        } else {
            EXPECT_FALSE(why.empty()) << c.name;
        }
    }

    // Cool-down, and a victim that was just hit stays down even before its own rides say so.
    Room room(3);
    room.now += 1000;
    room.ride(0, rideText(100, -2));
    room.ride(1, rideText(100, 1));
    room.ride(2, rideText(102, -5));
    ASSERT_TRUE(roomShove(room.r, 0, "Bo", 1, room.now, nullptr));
    EXPECT_FALSE(roomShove(room.r, 2, "Bo", 1, room.now + 100, nullptr));  // Bo is down
    EXPECT_FALSE(roomShove(room.r, 1, "Ann", -1, room.now + 100, nullptr));  // and cannot shove back
    EXPECT_FALSE(roomShove(room.r, 0, "Cy", -1, room.now + kShoveCooldownMs - 1, nullptr));
    EXPECT_TRUE(roomShove(room.r, 0, "Cy", -1, room.now + kShoveCooldownMs, nullptr));
    EXPECT_EQ(room.r.riders[0].hits, 2);
}

TEST(RaceRoom, SilentRiderIsDroppedAndTheFinishIsTheServers) {
    // Bo stops sending; Ann rides on. Before its first ride a game may still be counting down on a slow PC, so Bo
    // gets the longer allowance from the start; after one ride, the silence time-out from that ride.
    struct Case {
        const char* name;
        bool rodeOnce;
        int64_t allowed;
    } cases[] = {
        {"never rode", false, kRaceFirstRideMs},
        {"rode once", true, kRaceSilentMs},
    };
    for (const Case& c : cases) {
        Room room(2);
        const float line = room.r.lapLength;
        ASSERT_GT(line, 1000);
        if (c.rodeOnce) {
            room.now += 50;
            ASSERT_TRUE(room.ride(1, rideText(1))) << c.name;
        }
        const int64_t quiet = room.now;
        while (room.now < quiet + c.allowed) {
            room.now += 50;
            room.ride(0, rideText(room.r.riders[0].pos[0] + 0.5f));
            roomTick(room.r, room.now);
        }
        EXPECT_TRUE(sent(room.r, "departed").empty()) << c.name;
        room.now += 50;
        room.ride(0, rideText(room.r.riders[0].pos[0] + 0.5f));
        roomTick(room.r, room.now);
        auto dep = sent(room.r, "departed");
        ASSERT_EQ(dep.size(), 1u) << c.name;  // told to Ann only
        EXPECT_EQ(dep[0].first, 1u);
        EXPECT_EQ(dep[0].second.get("name").string, "Bo");
        EXPECT_EQ(room.r.phase, RaceRacing) << c.name;
        room.r.out.clear();

        // A ride that claims the line from far away is ignored; no finish follows from it.
        room.now += 50;
        EXPECT_FALSE(room.ride(0, rideText(line + 1)));
        EXPECT_TRUE(sent(room.r, "finish").empty());

        // Riding up to the line: the finish time falls between the two rides around it.
        room.r.riders[0].pos[0] = line - 20;  // (as if ridden there)
        const int64_t before = room.r.riders[0].rideAt;
        room.now = before + 500;
        ASSERT_TRUE(room.ride(0, rideText(line + 10, -3.2, 60)));
        auto fin = sent(room.r, "finish");
        ASSERT_EQ(fin.size(), 1u);
        EXPECT_EQ(fin[0].second.get("name").string, "Ann");
        const double crossMs = double(before - room.r.at) + 500.0 * 20 / 30;
        EXPECT_NEAR(fin[0].second.get("ms").number, crossMs, 1.0) << c.name;
        room.now += 50;
        ASSERT_TRUE(room.ride(0, rideText(line + 13)));
        EXPECT_EQ(sent(room.r, "finish").size(), 1u);  // once

        roomTick(room.r, room.now);
        EXPECT_EQ(room.r.phase, RaceDone);
        auto res = sent(room.r, "results");
        ASSERT_EQ(res.size(), 1u);
        EXPECT_EQ(res[0].first, 1u);
        const JVal& rows = res[0].second.get("rows");
        ASSERT_EQ(rows.array.size(), 2u);
        EXPECT_EQ(rows.array[0].get("name").string, "Ann");
        EXPECT_EQ(rows.array[0].get("place").number, 1);
        EXPECT_NEAR(rows.array[0].get("ms").number, crossMs, 1.0) << c.name;
        EXPECT_EQ(rows.array[1].get("name").string, "Bo");
        EXPECT_TRUE(rows.array[1].get("left").boolean);
        EXPECT_EQ(rows.array[1].get("ms").number, 0) << c.name;
    }
}

TEST(RaceRoom, LateFirstRideStaysInAndTheLimitStillBringsResults) {
    // A game that only rides 50 s after the start rides on slowly; the race's own limit calls it with a result.
    Room room(1);
    room.now += 50'000;
    ASSERT_TRUE(room.ride(0, rideText(1)));
    const int64_t limit = room.r.at + 60'000 + int64_t(double(room.r.lapLength) / kRaceMinPace * 1000.0);
    while (room.r.phase != RaceDone && room.now < limit + 1000) room.cruise(50, 1);
    EXPECT_EQ(room.r.phase, RaceDone);
    EXPECT_NEAR(double(room.now), double(limit), 50.0);
    EXPECT_TRUE(sent(room.r, "departed").empty());
    auto res = sent(room.r, "results");
    ASSERT_EQ(res.size(), 1u);
    EXPECT_EQ(res[0].first, 1u);
    const JVal& rows = res[0].second.get("rows");
    ASSERT_EQ(rows.array.size(), 1u);
    EXPECT_FALSE(rows.array[0].get("left").boolean);
    EXPECT_EQ(rows.array[0].get("ms").number, 0);  // not finished
}

TEST(RaceRoom, PointsFromPlacesAndHits) {
    // Ann and Bo finish (Bo first), Cy leaves, Di is still riding when the others' grace runs out.
    auto race = [](bool tournament) {
        Room room(4);
        room.r.tournament = tournament;
        room.r.rules.placement = {25, 18, 15, 12};
        room.r.rules.hit = 10;
        room.r.riders[0].hits = 2;
        room.r.riders[2].hits = 1;
        room.r.riders[3].hits = 3;
        room.cruise(1000);
        roomDepart(room.r, 2, room.now);
        const float line = room.r.lapLength;
        room.r.riders[1].pos[0] = line - 1;
        room.now += 50;
        room.ride(1, rideText(line + 2, 3.2));
        room.r.riders[0].pos[0] = line - 1;
        room.now += 1000;
        room.ride(0, rideText(line + 2));
        for (int64_t t = 0; t < kRaceFinishGraceMs; t += 1000) {
            room.cruise(1000, 1);
        }
        EXPECT_EQ(room.r.phase, RaceDone);
        return room.r.results;
    };
    struct Want {
        const char* name;
        int place, points, hits;
        bool left, finished;
    };
    const Want want[] = {
        {"Bo", 1, 25, 0, false, true},
        {"Ann", 2, 18 + 20, 2, false, true},
        {"Di", 3, 30, 3, false, false},  // no place points without the finish
        {"Cy", 4, 0, 1, true, false},    // left: nothing
    };
    for (bool tournament : {true, false}) {
        std::vector<RaceResult> rows = race(tournament);
        ASSERT_EQ(rows.size(), 4u);
        for (size_t k = 0; k < 4; k++) {
            EXPECT_EQ(rows[k].name, want[k].name);
            EXPECT_EQ(rows[k].place, want[k].place);
            EXPECT_EQ(rows[k].points, tournament ? want[k].points : 0) << want[k].name;
            EXPECT_EQ(rows[k].hits, want[k].hits);
            EXPECT_EQ(rows[k].left, want[k].left);
            EXPECT_EQ(rows[k].finished, want[k].finished);
        }
    }
}

TEST(RaceRoom, EveryoneGoneCallsTheRaceOff) {
    Room room(2);
    room.cruise(500);
    roomDepart(room.r, 0, room.now);
    roomTick(room.r, room.now);
    EXPECT_EQ(room.r.phase, RaceRacing);
    roomDepart(room.r, 1, room.now);
    room.r.out.clear();
    roomTick(room.r, room.now);
    EXPECT_EQ(room.r.phase, RaceDone);
    EXPECT_TRUE(room.r.cancelled);
    EXPECT_TRUE(room.r.results.empty());
    EXPECT_TRUE(room.r.out.empty());  // nobody who left is told anything more
}

// Through the hub: routing by connection, refusals, results into the database and a reward tier reached.
TEST_F(HubFixture, RaceThroughTheHubStoresResultsAndRewards) {
    const fs::path events = dir / "events.json";
    std::string err;
    ASSERT_TRUE(writeFileAtomic(events,
                                "[{\"id\":\"cup\",\"name\":\"Cup\",\"start\":\"-1h\",\"end\":\"+1d\",\"laps\":1,\"hit\":10,"
                                "\"placement\":[25,18],\"rewards\":[{\"kind\":\"top\",\"label\":\"Podium\",\"value\":1,"
                                "\"money\":5000,\"finish\":2},{\"kind\":\"points\",\"label\":\"Fifty\",\"value\":50},"
                                "{\"kind\":\"race\",\"label\":\"Finisher\",\"money\":100}]},"
                                "{\"id\":\"old\",\"name\":\"Old\",\"start\":\"-2d\",\"end\":\"-1d\"}]",
                                err))
        << err;
    ASSERT_TRUE(loadEvents(events, dir, clock, hub.events, &err)) << err;
    signUp(1, "Ann");
    signUp(2, "Bo");
    connect(3);

    std::string id;
    EXPECT_FALSE(raceStart(hub, {"Ann", "Bo"}, "old", 3, &id, &err));
    EXPECT_FALSE(raceStart(hub, {"Ann", "Bo"}, "nope", 3, &id, &err));
    EXPECT_FALSE(raceStart(hub, {"Nobody"}, "", 3, &id, &err));
    ASSERT_TRUE(raceStart(hub, {"ann", "Bo", "Nobody"}, "cup", 3, &id, &err)) << err;
    std::vector<Reply> prep = take();
    ASSERT_EQ(prep.size(), 2u);
    EXPECT_EQ(prep[0].msg.get("laps").number, 1);  // the tournament's laps
    EXPECT_EQ(prep[0].msg.get("event").string, "cup");
    EXPECT_EQ(prep[0].msg.get("grid").array[0].get("name").string, "Ann");
    EXPECT_TRUE(raceRiding(hub, "ANN"));
    EXPECT_FALSE(raceStart(hub, {"Ann"}, "", 1, nullptr, &err));  // already racing

    const std::string race = "\"race\":\"" + id + "\"";
    EXPECT_EQ(one(1, "{\"type\":\"loaded\",\"race\":\"other\"}").type(), "refused");
    EXPECT_EQ(one(3, "{\"type\":\"loaded\"," + race + "}").type(), "refused");  // signed out
    msg(1, "{\"type\":\"loaded\"," + race + "}");
    msg(2, "{\"type\":\"loaded\"," + race + "}");
    hubTick(hub);
    std::vector<Reply> go;
    for (Reply& r : take())
        if (r.type() == "go") go.push_back(r);
    ASSERT_EQ(go.size(), 2u);
    clock = int64_t(go[0].msg.get("at").number);

    // Ann shoves Bo once, then rides over the line; Bo's connection closes before the finish.
    auto ride = [&](uint64_t c, double d, double lat) {
        return msg(c, "{\"type\":\"ride\"," + race + ",\"pos\":" + rideText(d, lat) + "}");
    };
    clock += 50;
    ride(1, 2, -1);
    ride(2, 2, 1);
    EXPECT_EQ(msg(1, "{\"type\":\"shove\"," + race + ",\"name\":\"Bo\",\"side\":1}").size(), 2u);  // "hit" to both
    hubDisconnect(hub, 2);
    const float line = builtInLapLength();
    double d = 2;
    std::vector<std::string> told;  // to Ann, all but the frames
    while (d < line + 5) {
        clock += 50;
        d += 5;
        for (Reply& r : ride(1, d, -1))
            if (r.type() != "frame") told.push_back(r.type());
        hubTick(hub);
    }
    for (Reply& r : take())
        if (r.type() != "frame") told.push_back(r.type());
    EXPECT_EQ(told, (std::vector<std::string>{"departed", "finish", "results"}));
    EXPECT_FALSE(raceRiding(hub, "Ann"));
    // A ride still on its way is let go quietly; a made-up race is refused.
    EXPECT_TRUE(ride(1, d + 3, -1).empty());
    EXPECT_EQ(one(1, "{\"type\":\"ride\",\"race\":\"made-up\",\"pos\":" + rideText(1) + "}").type(), "refused");

    sqlite3* db = hub.store.db;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name,place,points,hits,finished,left_race,event FROM race_results ORDER BY place",
                                 -1, &st, nullptr),
              SQLITE_OK);
    std::vector<std::string> rows;
    while (sqlite3_step(st) == SQLITE_ROW) {
        char b[160];
        std::snprintf(b, sizeof b, "%s %d %d %d %d %d %s", sqlite3_column_text(st, 0), sqlite3_column_int(st, 1),
                      sqlite3_column_int(st, 2), sqlite3_column_int(st, 3), sqlite3_column_int(st, 4),
                      sqlite3_column_int(st, 5), sqlite3_column_text(st, 6));
        rows.push_back(b);
    }
    sqlite3_finalize(st);
    EXPECT_EQ(rows, (std::vector<std::string>{"Ann 1 35 1 1 0 cup", "Bo 2 0 0 0 1 cup"}));
    std::vector<BoardEntry> board;
    ASSERT_TRUE(storeBoard(hub.store, "cup", board, &err)) << err;
    ASSERT_EQ(board.size(), 2u);
    EXPECT_EQ(board[0].name, "Ann");
    EXPECT_EQ(board[0].points, 35);
    EXPECT_EQ(board[0].wins, 1);
    EXPECT_EQ(board[0].hits, 1);
    EXPECT_EQ(board[1].name, "Bo");
    EXPECT_EQ(board[1].matches, 1);
    EXPECT_EQ(board[1].best, 0);

    // Ann reached the podium and finisher tiers (not 50 points). The rewards keep one per tournament until it is
    // claimed, so the podium waits for her next sign-in and the finisher for the one after its claim.
    auto rewardsAtSignIn = [&](uint64_t c) {
        connect(c);
        Reply auth = one(c, "{\"type\":\"login\",\"name\":\"Ann\",\"password\":\"secret1\"}");
        EXPECT_EQ(auth.type(), "auth");
        std::vector<std::string> got;
        for (const JVal& r : auth.msg.get("rewards").array)
            got.push_back(r.get("event").string + " " + r.get("label").string + " " +
                          std::to_string(int64_t(r.get("money").number)) + " " +
                          std::to_string(int64_t(r.get("finish").number)));
        return got;
    };
    EXPECT_EQ(rewardsAtSignIn(4), std::vector<std::string>{"cup Podium 5000 2"});
    EXPECT_EQ(rewardsAtSignIn(5), std::vector<std::string>{"cup Podium 5000 2"});  // not claimed yet
    msg(5, "{\"type\":\"claim\",\"event\":\"cup\"}");
    EXPECT_EQ(rewardsAtSignIn(6), std::vector<std::string>{"cup Finisher 100 -1"});
    msg(6, "{\"type\":\"claim\",\"event\":\"cup\"}");
    EXPECT_TRUE(rewardsAtSignIn(7).empty());
}

// A rider is its account, not its connection: signing in elsewhere, or signing the connection out (and in as
// someone else), takes the rider out of the race at once.
TEST_F(HubFixture, RaceRiderIsTheAccountNotTheConnection) {
    signUp(1, "Ann");
    const std::string boToken = signUp(2, "Bo");
    std::string id, err;
    ASSERT_TRUE(raceStart(hub, {"Ann", "Bo"}, "", 1, &id, &err)) << err;
    take();
    const std::string race = "\"race\":\"" + id + "\"";
    msg(1, "{\"type\":\"loaded\"," + race + "}");
    msg(2, "{\"type\":\"loaded\"," + race + "}");
    hubTick(hub);
    take();

    connect(3);
    std::vector<Reply> r = msg(3, "{\"type\":\"login\",\"name\":\"Ann\",\"password\":\"secret1\"}");
    bool revoked = false, departed = false;
    for (const Reply& x : r) {
        revoked = revoked || (x.conn == 1 && x.type() == "revoked");
        departed = departed || (x.conn == 2 && x.type() == "departed" && x.text("name") == "Ann");
    }
    EXPECT_TRUE(revoked);
    EXPECT_TRUE(departed);
    EXPECT_FALSE(raceRiding(hub, "Ann"));
    EXPECT_EQ(one(3, "{\"type\":\"ride\"," + race + ",\"pos\":" + rideText(-6) + "}").type(), "refused");

    msg(2, "{\"type\":\"logout\",\"token\":\"" + boToken + "\"}");
    Reply cy = one(2, "{\"type\":\"register\",\"name\":\"Cy\",\"password\":\"secret1\",\"confirm\":\"secret1\"}");
    ASSERT_EQ(cy.type(), "auth");
    EXPECT_EQ(one(2, "{\"type\":\"ride\"," + race + ",\"pos\":" + rideText(-6) + "}").type(), "refused");
    EXPECT_FALSE(raceRiding(hub, "Bo"));
}

// A rider the room lets go (here: it never loaded) is free again at once, while the others race on.
TEST_F(HubFixture, RiderLetGoIsFreeForAnotherRace) {
    signUp(1, "Ann");
    signUp(2, "Bo");
    std::string id, err;
    ASSERT_TRUE(raceStart(hub, {"Ann", "Bo"}, "", 1, &id, &err)) << err;
    msg(1, "{\"type\":\"loaded\",\"race\":\"" + id + "\"}");
    clock += kRaceLoadWaitMs;
    hubTick(hub);
    take();
    EXPECT_TRUE(raceRiding(hub, "Ann"));
    EXPECT_FALSE(raceRiding(hub, "Bo"));
    EXPECT_TRUE(raceStart(hub, {"Bo"}, "", 1, nullptr, &err)) << err;
}
