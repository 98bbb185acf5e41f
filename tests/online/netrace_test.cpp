// The online race on the client: set-up from "prepare", the countdown held until "go", remote riders shown from
// the server's snapshots, "ride" and "shove" going out, hits, results, leaving, and numbers from the server that
// do not make sense.
#include <gtest/gtest.h>

#include <cmath>

#include "online_race_fixture.h"

namespace {

using NetRaceTest = OnlineRace;

// A slot counts as restored when its name, colour, bike and remote flag are back together. The
// bike index follows from the slot: k = 0, 1, 2, 3, 4 gives bikes 1, 4, 2, 0, 3, and then the
// pattern repeats.
bool isRival(const Rider& r, int k) {
    return r.name == rivalNames[k] && r.colour == rivalColours[k] && !r.remote && r.bike == &bikeTable[(3 * k + 1) % 5];
}

void expectRivalsRestored() {
    int k = 0;
    for (const Rider& r : race.riders) {
        // The player holds a place in race.riders but no rival slot, so k must not advance for it,
        // or the riders after it would be compared with the wrong table rows.
        if (r.isPlayer) continue;
        EXPECT_TRUE(isRival(r, k)) << "slot " << k << " is " << r.name;
        ++k;
    }
}

}  // namespace

TEST_F(NetRaceTest, PrepareHoldsTheCountdownUntilGoAndThenTheRaceRuns) {
    says("{\"type\":\"go\",\"at\":9000,\"now\":1000}");  // nothing prepared: nothing happens
    frame();
    EXPECT_FALSE(on::netRace.active);
    EXPECT_EQ(race.phase, uint32_t(PhaseFrontEnd));

    prepared();
    const NetRace& n = on::netRace;
    ASSERT_TRUE(n.active);
    EXPECT_TRUE(n.waitingForGo);
    EXPECT_EQ(n.raceId, "r1");
    // The fixture's grid is Vega, Nova, Lux, so the player is entry 1. The remotes list keeps an
    // entry for the player too, which makes its indices the same as the server's grid indices.
    EXPECT_EQ(n.ownIndex, 1);
    ASSERT_EQ(n.remotes.size(), 3u);
    EXPECT_EQ(n.remotes[1].rider, race.player);
    EXPECT_TRUE(race.onlineRace);
    EXPECT_EQ(race.careerEvent, -1);
    // Three grid entries less the player.
    EXPECT_EQ(race.spec.rivals, 2);
    EXPECT_FALSE(race.spec.items);
    EXPECT_EQ(race.spec.laps, 1);
    EXPECT_EQ(screen, uint32_t(ScreenRace));
    EXPECT_EQ(race.phase, uint32_t(PhaseCountdown));
    EXPECT_EQ(race.bannerTitle, "GET READY");
    EXPECT_EQ(race.bannerSub, "Waiting for every rider to load");

    // The peers ride the first rival slots in the race's order, dressed in their kits, on their grid spots.
    Rider* vega = n.remotes[0].rider;
    Rider* lux = n.remotes[2].rider;
    ASSERT_TRUE(vega && lux);
    EXPECT_TRUE(vega->remote && lux->remote);
    EXPECT_EQ(vega->name, "Vega");
    EXPECT_EQ(vega->bike, &bikeTable[2]);
    EXPECT_EQ(lux->bike, &bikeTable[4]);
    // The kit colour arrives as the string "102030" and is read as hexadecimal digits, not as a
    // decimal number.
    EXPECT_EQ(vega->colour, 0x102030u);
    EXPECT_FLOAT_EQ(lux->dist, -15);
    EXPECT_FLOAT_EQ(lux->lateral, 3.2f);
    EXPECT_FLOAT_EQ(race.player->lateral, -3.2f);
    // The player and the two peers. Rival slots without a grid entry must stay out of the active
    // list.
    EXPECT_EQ(race.active.size(), 3u);

    // sentOfType empties the whole outgoing queue and drops messages of other types, so a later
    // call sees just what was sent after this one.
    std::vector<std::string> loaded = sentOfType("loaded");
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0], "{\"type\":\"loaded\",\"race\":\"r1\"}");

    // However long "go" takes, the countdown stays at 3.9 s less one frame at most.
    for (int i = 0; i < 600; ++i) {
        frame();
        // 600 frames are 10 s, far longer than the countdown, so one that was not held would have
        // run out here. The lower bound is 3.9 - 0.0167 - 0.0001, about 3.883 s.
        ASSERT_GE(race.countdown, 3.9f - 1.0f / 60 - 1e-4f);
        ASSERT_EQ(race.phase, uint32_t(PhaseCountdown));
    }
    EXPECT_TRUE(sentOfType("ride").empty()) << "no ride before the race runs";

    says("{\"type\":\"go\",\"at\":11000,\"now\":1000}");  // 10 s away: clamped to 5
    // A frame of 0 ms handles the queued message without moving the clocks, so the countdown can
    // be compared before any of it is used up.
    frame(0);
    EXPECT_FALSE(n.waitingForGo);
    EXPECT_FLOAT_EQ(race.countdown, 5);
    EXPECT_EQ(race.bannerTitle, "");
    says("{\"type\":\"go\",\"at\":1000,\"now\":1000}");  // a second "go" changes nothing
    frame(0);
    EXPECT_FLOAT_EQ(race.countdown, 5);

    int frames = 0;
    // The limit of 400 frames ends the loop if the race fails to start. 5 s at 60 frames a second
    // should take 300, with 2 allowed either way for rounding.
    while (race.phase == PhaseCountdown && frames < 400) {
        frame();
        ++frames;
    }
    EXPECT_EQ(race.phase, uint32_t(PhaseRacing));
    EXPECT_NEAR(frames, 300, 2);

    // "ride" at most every 50 ms: a second of 60 frames sends 20.
    takeSent();
    for (int i = 0; i < 60; ++i) frame();
    std::vector<std::string> rides = sentOfType("ride");
    // 50 ms is three frames of 16.7 ms, so 60 frames give 20 messages, one more or less depending
    // on where in the interval the count began.
    EXPECT_NEAR(double(rides.size()), 20, 1);
    JVal last = parseJson(rides.back());
    EXPECT_EQ(last.get("race").string, "r1");
    ASSERT_EQ(last.get("pos").array.size(), 13u);
    // The last "ride" may be a few frames old while the player has moved on, so the two distances
    // agree only roughly.
    EXPECT_NEAR(last.get("pos").at(0).number, race.player->dist, 0.5);
}

// The countdown is (at - now) / 1000 seconds, held between 0.5 and 5: 4250 less 1000 gives 3.25,
// while 1000 less 3000 is negative and gives 0.5. Missing fields or text in place of a number end
// at 0.5 as well. 1e308 less -1e308 is too large for a double and must still come out as 5.
TEST_F(NetRaceTest, GoCountdownIsClampedBothWays) {
    struct Case {
        const char* go;
        float countdown;
    } cases[] = {
        {"{\"type\":\"go\",\"at\":10000,\"now\":0}", 5},
        {"{\"type\":\"go\",\"at\":1000,\"now\":3000}", 0.5f},
        {"{\"type\":\"go\",\"at\":4250,\"now\":1000}", 3.25f},
        {"{\"type\":\"go\"}", 0.5f},
        {"{\"type\":\"go\",\"at\":1e308,\"now\":-1e308}", 5},
        {"{\"type\":\"go\",\"at\":\"soon\",\"now\":1000}", 0.5f},
    };
    for (const Case& c : cases) {
        // A race that has had its "go" ignores another, so each case needs a fresh "prepare" to be
        // waiting again.
        prepared();
        says(c.go);
        frame(0);
        EXPECT_FLOAT_EQ(race.countdown, c.countdown) << c.go;
    }

    // Read 1.5 s after the server sent it (by the clock estimate): 1.5 s less to count. A delay the estimate puts
    // beyond 5 s or before the sending is not believed.
    const double now = on::serverNow();
    struct Late {
        double sentAgo;
        float countdown;
    } late[] = {{1500, 2.5f}, {0, 4}, {3900, 0.5f}, {6000, 4}, {-2000, 4}};
    for (const Late& c : late) {
        prepared();
        // "go" is set 4 s after the sending. Sent 1500 ms ago leaves 2.5 s, and 3900 ms ago leaves
        // 0.1 s, which is raised to 0.5. Ages of 6000 and -2000 ms are not believed, so the full 4
        // s is counted.
        const double sent = now - c.sentAgo;
        says("{\"type\":\"go\",\"at\":" + std::to_string(sent + 4000) + ",\"now\":" + std::to_string(sent) + "}");
        frame(0);
        // prepared() moves the clocks on by a frame while `now` stays fixed, so the real age grows
        // by 16.7 ms a case. The second case, for example, counts about 3.967 s instead of 4,
        // which the tolerance has to cover.
        EXPECT_NEAR(race.countdown, c.countdown, 0.05f) << c.sentAgo;
    }
}

TEST_F(NetRaceTest, RemoteRidersAreInterpolatedBetweenTheTwoOldestSnapshots) {
    racing();
    RemoteRider& v = remote("Vega");
    Rider* r = v.rider;
    // Two snapshots 50 ms apart, away from the loops. Flags: throttle, then nitro and airborne.
    const char* a = "[100,1,20,0.1,0.5,0.2,0.1,0,0,0,0,4,0]";
    const char* b = "[110,3,30,0.3,1.5,0.6,0.3,0,0,1,0.5,9,-1]";
    LoopHit hit;
    ASSERT_FALSE(findLoop(100, hit));
    ASSERT_FALSE(findLoop(110, hit));
    // Entries of a "frame" carry no names and are matched by their place in the grid: Vega, the
    // player, Lux.
    auto frameMsg = [](double now, const char* vega, const char* lux) {
        return "{\"type\":\"frame\",\"now\":" + std::to_string(now) + ",\"grid\":[{\"pos\":" + vega +
               "},{\"pos\":[0,0,0,0,0,0,0,0,0,0,0,0,0]},{\"pos\":" + lux + "}]}";
    };
    on::handle(frameMsg(1000, a, a));
    on::handle(frameMsg(1050, b, b));
    on::handle(frameMsg(1050, a, a));  // not newer than the newest: ignored
    ASSERT_EQ(v.samples.size(), 3u);  // the grid spot, then the two snapshots
    EXPECT_EQ(v.samples.back().pos[0], 110);
    EXPECT_EQ(on::netRace.remotes[1].samples.size(), 1u) << "the player's own entry takes no snapshots";

    struct Case {
        // 1025 is half way from 1000 to 1050, so the distance is 100 + 0.5 * 10 = 105; 1020 is 0.4
        // of the way and gives 104. 1100 lies past the newest snapshot, and the rider is held
        // there at 110 instead of being carried on.
        double render;
        float dist, lateral, speed, heading, height, flip, roll, wheelie, superman, arm, armSide;
        // Flags cannot be blended, so they come from the nearer snapshot: the older at 1020, the
        // newer from the half-way point on. The arm is blended with its sign and then split: 0.4
        // of the way from 0 to -1 is -0.4, so arm 0.4 on side -1.
        bool nitro, airborne;
        float throttle;
    } cases[] = {
        {1025, 105, 2, 25, 0.2f, 1.0f, 0.4f, 0.2f, 0.5f, 0.25f, 0.5f, -1, true, true, 0},
        {1020, 104, 1.8f, 24, 0.18f, 0.9f, 0.36f, 0.18f, 0.4f, 0.2f, 0.4f, -1, false, false, 1},
        {1100, 110, 3, 30, 0.3f, 1.5f, 0.6f, 0.3f, 1, 0.5f, 1, -1, true, true, 0},
    };
    for (const Case& c : cases) {
        // The render time is 110 ms behind the estimated server clock.
        on::serverOffsetMs = c.render + kRemoteDelayMs - on::epochMs();
        on::updateRemotes(1.0f / 60);
        EXPECT_NEAR(r->dist, c.dist, 1e-3) << c.render;
        EXPECT_NEAR(r->lateral, c.lateral, 1e-4) << c.render;
        EXPECT_NEAR(r->speed, c.speed, 1e-4) << c.render;
        EXPECT_NEAR(r->headingOffset, c.heading, 1e-5) << c.render;
        EXPECT_NEAR(r->height, c.height, 1e-5) << c.render;
        EXPECT_NEAR(r->flipAngle, c.flip, 1e-5) << c.render;
        EXPECT_NEAR(r->roll, c.roll, 1e-5) << c.render;
        EXPECT_NEAR(r->wheelieLevel, c.wheelie, 1e-5) << c.render;
        EXPECT_NEAR(r->supermanLevel, c.superman, 1e-5) << c.render;
        EXPECT_NEAR(r->shoveArm, c.arm, 1e-5) << c.render;
        EXPECT_EQ(r->shoveArmSide, c.armSide) << c.render;
        EXPECT_EQ(r->nitroOn, c.nitro) << c.render;
        EXPECT_EQ(r->airborne, c.airborne) << c.render;
        EXPECT_EQ(r->throttleLevel, c.throttle) << c.render;
        EXPECT_FALSE(r->crashed);
        // The vertical speed is the slope between the two snapshots, not the change since the last
        // frame, so it is the same 20 in the three cases, even past the newest snapshot.
        EXPECT_NEAR(r->vertSpeed, 20, 1e-3) << "1 m of height in 50 ms";
    }
    // Both remaining snapshots are older than the last render time, yet they stay, because
    // interpolation needs a pair.
    EXPECT_EQ(v.samples.size(), 2u) << "the grid spot was passed and dropped";

    // At most 40 snapshots are held.
    for (int i = 0; i < 60; ++i) on::handle(frameMsg(2000 + 50 * i, a, a));
    EXPECT_EQ(v.samples.size(), kRemoteSamplesMax);
    // When the list is full the oldest snapshots make room, so the newest, at 4950 ms, must still
    // be there.
    EXPECT_EQ(v.samples.back().time, 2000 + 50 * 59);
}

TEST_F(NetRaceTest, ARemoteRiderGoesDownOnceAndGetsUpOnlyAfterPointFourSeconds) {
    racing();
    Rider* r = remote("Vega").rider;
    std::deque<RemoteSample>& s = remote("Vega").samples;
    // Index 0 is the distance, 2 the speed and 7 the crashed mark, the layout that "ride" and
    // "frame" share.
    auto sample = [](double t, bool down) {
        RemoteSample x;
        x.time = t;
        x.pos[0] = 200;
        x.pos[2] = down ? 0 : 30;
        x.pos[7] = down ? 1 : 0;
        return x;
    };
    auto at = [](double render) {
        // Sets the render time through the clock offset and runs the online update alone, so
        // tumbleTime changes only where the test or that update writes it.
        on::serverOffsetMs = render + kRemoteDelayMs - on::epochMs();
        on::updateRemotes(1.0f / 60);
    };
    // Both snapshots of the pair must be down before the rider falls. 1040 is nearer to the one
    // that is down, and that still does not count.
    s.assign({sample(1000, false), sample(1050, true)});
    at(1040);
    EXPECT_FALSE(r->crashed) << "one sample down is not enough";
    s.assign({sample(1000, true), sample(1050, true)});
    r->protection = 2;  // a remote rider is knocked down whatever its protection
    at(1025);
    ASSERT_TRUE(r->crashed);
    // A marker value: a second knock-down would start the tumble afresh and overwrite it.
    r->tumbleTime = 0.2f;
    at(1030);
    EXPECT_FLOAT_EQ(r->tumbleTime, 0.2f) << "knocked down once, not again";
    // One snapshot of the pair being up is enough to ask for getting up, but tumbleTime is still
    // 0.2, so the rider has to stay down.
    s.assign({sample(1000, true), sample(1050, false)});
    at(1040);
    EXPECT_TRUE(r->crashed) << "down for 0.4 s or less stays down";
    r->tumbleTime = 0.41f;
    at(1040);
    EXPECT_FALSE(r->crashed);
    EXPECT_FLOAT_EQ(r->protection, 3.25f);

    // The race never gets a remote rider up by itself.
    s.assign({sample(5000, true), sample(5050, true)});
    at(5025);
    ASSERT_TRUE(r->crashed);
    s.assign({sample(1e12, true)});
    // 240 frames are 4 s, well beyond the 0.4 s limit, and the one snapshot held still says down.
    for (int i = 0; i < 240; ++i) frame();
    EXPECT_TRUE(r->crashed);
}

TEST_F(NetRaceTest, HitsFromTheServer) {
    struct Case {
        const char* by;
        const char* name;
        const char* side;
        bool alreadyDown;
        const char* downRider;  // who is down afterwards
        // The server's side is reduced to its sign: 3 becomes 1 and -2 becomes -1.
        float tumbleSide;
        const char* banner;
        int takedowns;
        // The feed tells of shoves between others and of the player's own. When the player is the
        // one hit, the banner says so and the feed stays empty.
        const char* feedLead;  // newest feed line, "" none
    } cases[] = {
        {"Vega", "Lux", "-1", false, "Lux", -1, "", 0, "Vega shoved "},
        {"Vega", "Lux", "3", true, "Lux", 1, "", 0, "Vega shoved "},
        {"Nova", "Vega", "1", false, "Vega", 1, "Takedown", 1, "Clean shove "},
        {"Lux", "Nova", "-2", false, "Nova", -1, "Shoved!", 0, ""},
        {"Lux", "Nova", "1", true, "Nova", 1, "Shoved!", 0, ""},
        {"Lux", "Ghost", "1", false, "", 0, "", 0, "Lux shoved "},
    };
    for (const Case& c : cases) {
        racing();
        race.bannerTitle.clear();
        race.feedList.clear();
        // The player is reached through race.player, not by name among the remotes. "Ghost" is not
        // in the race, so that case has no target: nobody falls, but the feed line still appears.
        Rider* target = std::string(c.downRider) == "Nova" ? race.player
                        : *c.downRider                      ? remote(c.downRider).rider
                                                            : nullptr;
        if (target && c.alreadyDown) {
            target->protection = 0;
            race.crash(target, 1);
            // 0.3 marks the fall already under way. It is also below the 0.4 s after which a
            // remote rider may get up, so the target is still down when the hit arrives.
            target->tumbleTime = 0.3f;
        }
        if (target) target->protection = 3;  // a hit from the server goes through protection
        says(std::string("{\"type\":\"hit\",\"by\":\"") + c.by + "\",\"name\":\"" + c.name + "\",\"side\":" + c.side + "}");
        frame(0);
        for (const Rider& r : race.riders) {
            if (!r.active) continue;
            // Checks the bystanders too: nobody but the target may be down, the rider who shoved
            // included.
            EXPECT_EQ(r.crashed, &r == target) << c.by << " hit " << c.name << ": " << r.name;
        }
        if (target) {
            EXPECT_EQ(target->tumbleSide, c.tumbleSide) << c.name;
            if (c.alreadyDown) {
                EXPECT_FLOAT_EQ(target->tumbleTime, 0.3f) << "not knocked down again";
            }
        }
        EXPECT_EQ(race.bannerTitle, c.banner) << c.by << " hit " << c.name;
        if (std::string(c.banner) == "Shoved!") {
            EXPECT_EQ(race.bannerSub, std::string("by ") + c.by);
        }
        EXPECT_EQ(race.player->takedowns, c.takedowns);
        if (*c.feedLead) {
            ASSERT_FALSE(race.feedList.empty());
            EXPECT_EQ(race.feedList.front().lead, c.feedLead);
            EXPECT_EQ(race.feedList.front().name, c.name);
        } else {
            EXPECT_TRUE(race.feedList.empty());
        }
        on::leaveRace();
    }
}

TEST_F(NetRaceTest, ThePlayersShoveGoesToTheServerInsteadOfKnockingTheRiderDown) {
    racing();
    Rider* v = remote("Vega").rider;
    race.player->dist = v->dist = 300;
    race.player->lateral = 0;
    v->lateral = 2;
    v->protection = 0;
    race.player->protection = 0;
    race.startShove(1);
    // Keep Vega beside the player while the swing lands (its snapshots would move it).
    remote("Vega").samples.clear();
    for (int i = 0; i < 20; ++i) {
        // The race step moves both riders, so they are put back side by side before every frame,
        // with Vega 2 to the positive side, where the shove is aimed.
        race.player->dist = v->dist = 300;
        race.player->lateral = 0;
        v->lateral = 2;
        frame();
    }
    EXPECT_FALSE(v->crashed);
    EXPECT_EQ(race.player->takedowns, 0);
    std::vector<std::string> shoves = sentOfType("shove");
    // The swing lasts several frames but must be reported once.
    ASSERT_EQ(shoves.size(), 1u);
    EXPECT_EQ(shoves[0], "{\"type\":\"shove\",\"race\":\"r1\",\"name\":\"Vega\",\"side\":1}");

    // On autopilot the rider AI's shove for the player is reported the same way.
    race.autopilot = true;
    // Moves the player to the other side of Vega, which makes -1 the side towards the target.
    race.player->lateral = 4;
    // Less than one frame of 16.7 ms, so the shove falls due in the next frame.
    race.player->shoveTimer = 0.01f;
    race.player->shoveTarget = v;
    race.player->shoveSide = -1;
    frame();
    EXPECT_FALSE(v->crashed);
    EXPECT_EQ(race.player->takedowns, 0);
    shoves = sentOfType("shove");
    ASSERT_EQ(shoves.size(), 1u);
    EXPECT_EQ(parseJson(shoves[0]).get("side").number, -1);
}

TEST_F(NetRaceTest, FinishDepartedAndResults) {
    racing("cup");
    says("{\"type\":\"finish\",\"name\":\"Vega\",\"ms\":61234}");
    says("{\"type\":\"departed\",\"name\":\"Lux\"}");
    frame();
    EXPECT_EQ(remote("Vega").finishMs, 61234);
    EXPECT_TRUE(remote("Lux").left);
    EXPECT_TRUE(remote("Lux").rider->out);
    EXPECT_FALSE(remote("Lux").rider->rig.visible);
    ASSERT_GE(race.feedList.size(), 2u);
    // The newest line comes first, so Lux's leaving stands before Vega's finish although it was
    // sent second.
    EXPECT_EQ(race.feedList[0].tail, " left the race");
    EXPECT_EQ(race.feedList[1].name, "Vega");
    EXPECT_EQ(race.feedList[1].tail, " finished");

    // Lux's row has no time, hits or points. Such a row must still be kept.
    says("{\"type\":\"results\",\"cancelled\":false,\"rows\":[{\"name\":\"Vega\",\"ms\":61234,\"hits\":1,\"points\":"
         "25,\"place\":1},{\"name\":\"Nova\",\"ms\":0,\"hits\":2,\"points\":18,\"place\":2},{\"name\":\"Lux\","
         "\"place\":3,\"left\":true}]}");
    frame(0);
    EXPECT_TRUE(on::netRace.resultsIn);
    EXPECT_EQ(race.phase, uint32_t(PhaseFinished));
    EXPECT_TRUE(race.resultsShown) << "the online results show at once";
    ASSERT_EQ(on::netRace.results.size(), 3u);
    EXPECT_EQ(on::netRace.results[1].points, 18);
    EXPECT_TRUE(on::netRace.results[2].left);
    // Still in the race until the player leaves the results.
    EXPECT_TRUE(on::netRace.active);
    EXPECT_EQ(screen, uint32_t(ScreenRace));
}

TEST_F(NetRaceTest, LeavingRestoresTheRivalsSoTheNextOfflineRaceHasWorkingRivals) {
    struct Way {
        const char* what;
        std::function<void(OnlineRace&)> leave;
        const char* toast;
    } ways[] = {
        {"leave during the countdown", [](OnlineRace&) { on::leaveRace(); }, ""},
        {"called off",
         [](OnlineRace& t) {
             t.says("{\"type\":\"results\",\"cancelled\":true,\"rows\":[]}");
             t.frame(0);
         },
         "The race was called off"},
        {"connection lost",
         [](OnlineRace& t) {
             // Setting the state by hand stands for a lost connection; the session notices it on
             // its next tick.
             net.state = NetFailed;
             t.frame(0);
         },
         "Connection lost"},
        {"revoked",
         [](OnlineRace& t) {
             t.says("{\"type\":\"revoked\"}");
             t.frame(0);
         },
         ""},
        {"signed out by the server",
         [](OnlineRace& t) {
             t.says("{\"type\":\"authError\",\"message\":\"Please sign in again\"}");
             t.frame(0);
         },
         "Signed out: please sign in again"},
    };
    for (const Way& w : ways) {
        SCOPED_TRACE(w.what);
        // The ways before may have signed the player out or failed the connection, so both are put
        // right before the next "prepare".
        on::signedIn = true;
        net.state = NetOpen;
        toastText.clear();
        prepared();
        ASSERT_TRUE(on::netRace.active);
        // A wrong name planted here shows that leaving writes the account name back.
        race.player->name = "someone";
        w.leave(*this);
        EXPECT_FALSE(on::netRace.active);
        EXPECT_TRUE(on::netRace.remotes.empty());
        EXPECT_FALSE(race.onlineRace);
        // A hook left behind would keep taking the player's shoves in offline races.
        EXPECT_FALSE(race.shoveHook);
        EXPECT_EQ(race.phase, uint32_t(PhaseFrontEnd));
        EXPECT_EQ(screen, uint32_t(ScreenMultiplayer));
        EXPECT_EQ(race.player->name, "Nova");
        EXPECT_EQ(toastText, w.toast);
        expectRivalsRestored();
    }

    // An offline race afterwards: the rivals ride by themselves.
    RaceSpec quick;
    quick.rivals = 7;
    startRace(quick, -1);
    race.phase = PhaseRacing;
    std::vector<float> start;
    for (Rider* r : race.active) start.push_back(r->dist);
    // The race is stepped without the online tick. In 2 s each rival must gain more than 5 of
    // distance, which a slot still marked remote would not do by itself.
    for (int i = 0; i < 120; ++i) race.update(1.0f / 60);
    for (size_t i = 0; i < race.active.size(); ++i) {
        if (race.active[i] != race.player) {
            EXPECT_GT(race.active[i]->dist, start[i] + 5) << race.active[i]->name;
        }
    }
}

TEST_F(NetRaceTest, APrepareThatCannotStartARaceLeavesEverythingAsItWas) {
    // Without the player's name in the grid: no slot is marked, nothing is sent, nothing changes.
    says(prepareMsg({entry("Vega", pos(-7, 3.2f)), entry("Lux", pos(-7, -3.2f))}));
    frame();
    EXPECT_FALSE(on::netRace.active);
    EXPECT_EQ(race.phase, uint32_t(PhaseFrontEnd));
    EXPECT_EQ(screen, uint32_t(ScreenMultiplayer));
    EXPECT_TRUE(sentOfType("loaded").empty());
    expectRivalsRestored();

    // Not signed in: an entry with an empty name is not the player.
    on::signedIn = false;
    on::accountName.clear();
    says(prepareMsg({entry("Vega", pos(-7, 3.2f)), entry("", pos(-7, -3.2f))}));
    frame();
    EXPECT_FALSE(on::netRace.active);
    expectRivalsRestored();
    on::signedIn = true;
    on::accountName = "Nova";

    // During an offline race the race is left alone.
    RaceSpec quick;
    startRace(quick, -1);
    race.phase = PhaseRacing;
    const float before = race.player->dist;
    says(prepareMsg({entry("Vega", pos(-7, 3.2f)), entry("Nova", pos(-7, -3.2f))}));
    frame();
    EXPECT_FALSE(on::netRace.active);
    EXPECT_FALSE(race.onlineRace);
    EXPECT_EQ(race.phase, uint32_t(PhaseRacing));
    EXPECT_EQ(screen, uint32_t(ScreenRace));
    // The refused grid has two entries and would have set one rival.
    EXPECT_EQ(race.spec.rivals, quick.rivals);
    EXPECT_GE(race.player->dist, before);
    EXPECT_TRUE(sentOfType("loaded").empty());
    expectRivalsRestored();
    // A "prepare" is refused while an offline race runs, so the game must be back in the front end
    // before the next part.
    race.reset();
    race.phase = PhaseFrontEnd;

    // A new "prepare" during an online race replaces it.
    prepared();
    says(prepareMsg({entry("Nova", pos(-7, 3.2f)), entry("Orla", pos(-7, -3.2f))}));
    frame();
    ASSERT_TRUE(on::netRace.active);
    EXPECT_EQ(on::netRace.ownIndex, 0);
    EXPECT_EQ(race.spec.rivals, 1);
    EXPECT_EQ(on::netRace.remotes[1].rider->name, "Orla");
    // The first race marked two slots as remote and the new one needs one, so a count of 2 would
    // mean that a slot was not given back.
    int remotes = 0;
    for (const Rider& r : race.riders) remotes += r.remote ? 1 : 0;
    EXPECT_EQ(remotes, 1);
}

TEST_F(NetRaceTest, NumbersFromTheServerAreCheckedAndSaturate) {
    // A grid larger than the rival slots: the surplus entries have no rider.
    std::vector<std::string> grid = {entry("Nova", pos(-7, 0))};
    for (int i = 0; i < 9; ++i) grid.push_back(entry("R" + std::to_string(i), pos(1e30f, -1e30f, 1e30f)));
    says(prepareMsg(grid, 1000000000));
    frame();
    ASSERT_TRUE(on::netRace.active);
    EXPECT_EQ(on::netRace.laps, 99);
    EXPECT_EQ(race.spec.rivals, kRivalCount);
    EXPECT_EQ(on::netRace.remotes.back().rider, nullptr);
    // Entry 0 is the player, so entry 1 is the first with the huge numbers. Distance is cut to
    // 1000000, sideways position to -230 and speed to 130.
    EXPECT_FLOAT_EQ(on::netRace.remotes[1].samples[0].pos[0], 1000000);
    EXPECT_FLOAT_EQ(on::netRace.remotes[1].samples[0].pos[1], -230);
    EXPECT_FLOAT_EQ(on::netRace.remotes[1].samples[0].pos[2], 130);
    // Zero laps are raised to one, and a grid holding just the player still makes a race.
    says(prepareMsg({entry("Nova", pos(0, 0))}, 0));
    frame();
    EXPECT_EQ(on::netRace.laps, 1);

    // A frame without a usable server time moves neither the clock estimate nor the snapshots.
    racing();
    const double offset = on::serverOffsetMs;
    const size_t held = remote("Vega").samples.size();
    // The time is missing, negative, far too large, or text.
    for (const char* now : {"", ",\"now\":-5", ",\"now\":1e300", ",\"now\":\"later\""}) {
        says(std::string("{\"type\":\"frame\"") + now + ",\"grid\":[{\"pos\":[5],\"hits\":1e12},{},{\"hits\":-4}]}");
        frame(0);
        EXPECT_EQ(on::serverOffsetMs, offset) << now;
        EXPECT_EQ(remote("Vega").samples.size(), held) << now;
        // The hit counts are taken even though the snapshot in the same message is refused: 1e12
        // is cut to 999999, and -4 becomes 0 for Lux.
        EXPECT_EQ(remote("Vega").hits, 999999);
        EXPECT_EQ(remote("Lux").hits, 0);
    }

    // Result rows: places, points, hits and times within range; too many rows are cut.
    std::string rows;
    for (int i = 0; i < 100; ++i) rows += ",{\"name\":\"x\",\"place\":3}";
    says("{\"type\":\"results\",\"rows\":[{\"name\":\"Nova\",\"place\":1e9,\"points\":1e20,\"hits\":-1,\"ms\":1e300},"
         "{\"name\":\"Vega\",\"place\":-3,\"points\":-1e20,\"hits\":1e20,\"ms\":-5,\"left\":1}" + rows + "]}");
    frame(0);
    const std::vector<ResultRow>& r = on::netRace.results;
    // 102 rows arrive. The cut keeps the first ones, so the two checked below survive.
    ASSERT_EQ(r.size(), kNetGridMax);
    EXPECT_EQ(r[0].place, 99);
    EXPECT_EQ(r[0].points, 999999);
    EXPECT_EQ(r[0].hits, 0);
    // A time out of range becomes 0 and is not cut to a maximum, unlike hits and points.
    EXPECT_EQ(r[0].ms, 0);
    EXPECT_EQ(r[1].place, 0);
    EXPECT_EQ(r[1].points, -999999);
    EXPECT_EQ(r[1].hits, 999999);
    EXPECT_EQ(r[1].ms, 0);
    EXPECT_FALSE(r[1].left) << "only the literal true";
}

TEST(NetRaceMessages, RideCarriesTheOwnRiderClamped) {
    Rider r;
    r.dist = 2000000;
    r.lateral = 500;
    r.speed = 40;
    r.crashed = true;
    r.trickPose = 7;
    r.nitroOn = true;
    r.brakeLevel = 0.6f;
    r.throttleLevel = 0.4f;
    r.airborne = true;
    r.shoveArm = 0.5f;
    r.shoveArmSide = -1;
    float p[kRidePosCount];
    on::readOwnRider(r, p);
    // Speed goes out as 0 because the rider is down, although it was 40. The flags add up to 59,
    // which lacks the 4 for throttle, since 0.4 is too little to count, while brake at 0.6 does.
    // The arm is sent with its side as the sign, and the quote in the race id is escaped.
    EXPECT_EQ(on::rideMsg("r\"1", p),
              "{\"type\":\"ride\",\"race\":\"r\\\"1\",\"pos\":[1000000.000,230.000,0.000,0.000,0.000,0.000,0.000,"
              "1.000,0.000,0.000,0.000,59.000,-0.500]}");
    r.crashed = false;
    r.speed = -5;
    on::readOwnRider(r, p);
    // With the rider up again, the speed is sent from the rider but not below 0.
    EXPECT_EQ(p[2], 0);
}
