// The online test driver's own rules, on the game's globals without a server: which friend is the bot, the
// results and status lines, the time-outs, and the match found before the searching shot.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/log.h"
#include "app/shell.h"
#include "online/netrace.h"
#include "online/session.h"
#include "online/tourney.h"
#include "sim/race.h"
#include "tools/mptest.h"

namespace {

struct MpTest : ::testing::Test {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qb_mptest_" + std::to_string(::getpid()));
    void SetUp() override {
        std::filesystem::create_directories(dir);
        setLogDir(dir);
        closeLog();
        mpTestReset();
        on::friends.clear();
        on::events.clear();
        on::netRace = NetRace{};
        on::signedIn = false;
        on::searching = false;
        running = true;
    }
    void TearDown() override {
        closeLog();
        setLogDir({});
        std::filesystem::remove_all(dir);
        on::netRace = NetRace{};
        on::friends.clear();
        on::events.clear();
        on::signedIn = false;
        running = true;
    }
    std::string log() {
        closeLog();
        std::ifstream in(dir / "startup.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(MpTest, TheBotIsTheFirstFriendNamedLikeIt) {
    on::friends = {{"zz_bo", "request"}, {"ann", "online"}, {"zz_bot7", "online"}, {"zz_bot1", "request"}};
    EXPECT_EQ(botFriendName(), "zz_bot7");
    EXPECT_EQ(botFriendStatus(), "online");
    on::friends = {{"zz_bo", "request"}};  // shorter than 6 bytes: never the bot
    EXPECT_EQ(botFriendName(), "");
    EXPECT_EQ(botFriendStatus(), "");
}

TEST_F(MpTest, ResultsAndStatusLinesKeepServerNamesBoundedAndClean) {
    on::netRace.results = {{"rider1", 61000, 2, 10, 1, false}, {std::string("zz\nbot") + std::string(300, 'x'), 0, 0, 7, 2, true}};
    EXPECT_EQ(mpResultsLine(false).substr(0, 26), "rider1 place 1 pts 10; zz?");
    const std::string withHits = mpResultsLine(true);
    EXPECT_EQ(withHits.substr(0, 31), "rider1 place 1 pts 10 hits 2; z");
    EXPECT_LT(withHits.size(), 120u);
    EXPECT_NE(withHits.find(" place 2 pts 7 hits 0; "), std::string::npos);
    EXPECT_EQ(withHits.find('\n'), std::string::npos);

    // No remote rider: "-" and zeros for the other rider.
    race.active.clear();
    const std::string s = mpRaceStatusLine();
    EXPECT_NE(s.find("| - d 0 x 0.0 crashed 0 | LT "), std::string::npos) << s;
}

TEST_F(MpTest, ATimedOutScriptStopsTheRunAndDoesNotCountAsDone) {
    for (int i = 0; i < 301 && running; ++i) mpTestMatch(1.0f);
    EXPECT_FALSE(running);
    EXPECT_FALSE(mpTestCompleted());
    EXPECT_NE(log().find("mptest timed out at step 0\n"), std::string::npos);

    mpTestReset();
    running = true;
    for (int i = 0; i < 421 && running; ++i) mpTestGarage(1.0f);
    EXPECT_FALSE(running);
    EXPECT_FALSE(mpTestCompleted());
    EXPECT_NE(log().find("mptest timed out at step 0\n"), std::string::npos);
}

TEST_F(MpTest, AMatchFoundBeforeTheSearchingShotSkipsTheShot) {
    on::signedIn = true;
    TourneyEvent e;
    e.id = "cup";
    on::events = {e};
    auto frames = [](float seconds) {
        for (float t = 0; t < seconds; t += 0.1f) mpTestMatch(0.1f);
    };
    frames(1.2f);  // signed in
    frames(1.2f);  // details
    frames(2.7f);  // details shot
    EXPECT_TRUE(testShotRequested);
    EXPECT_EQ(testShotName, "mq1_details");
    testShotRequested = false;
    frames(0.7f);  // find match pressed
    on::netRace.active = true;
    frames(0.2f);
    EXPECT_FALSE(testShotRequested);
    const std::string l = log();
    EXPECT_NE(l.find("mptest find match pressed\nmptest matched before the shot\n"), std::string::npos) << l;
    // Without a running race the script gives up after a minute without a match.
    frames(61);
    EXPECT_NE(log().find("mptest no match\n"), std::string::npos);
    EXPECT_FALSE(running);
    EXPECT_FALSE(mpTestCompleted());
}

TEST_F(MpTest, TheGarageScriptTakesEveryShotOnceIncludingBothRaceShots) {
    on::signedIn = true;
    on::friends = {{"zz_bot1", "request"}};
    std::vector<std::string> shots;
    auto frames = [&](float seconds) {
        for (float t = 0; t < seconds && running; t += 0.1f) {
            mpTestGarage(0.1f);
            if (testShotRequested) shots.push_back(testShotName);
            testShotRequested = false;
        }
    };
    frames(3.5f);  // signed in, main menu shot, multiplayer with the request: shot
    frames(0.7f);  // accepted
    on::friends = {{"zz_bot1", "online"}};
    frames(0.2f);  // invited
    on::garageMembers.resize(2);
    on::garageMembers[1].ready = true;
    TourneyEvent e;
    e.id = "cup";
    on::events = {e};
    frames(1.2f);   // garage shot
    frames(0.7f);   // tournaments
    frames(1.7f);   // calendar not empty
    frames(12.2f);  // calendar shot without art
    frames(0.7f);   // details
    frames(2.2f);   // details shot
    on::garageEventId = "cup";
    frames(0.7f);  // entered
    frames(1.2f);  // garage-with-event shot
    frames(0.7f);  // start sent
    on::netRace.active = true;
    race.phase = PhaseRacing;
    race.raceClock = 0;
    frames(0.2f);  // racing
    race.raceClock = 7;
    frames(0.2f);
    race.raceClock = 16;
    frames(0.2f);
    race.phase = PhaseNone;
    on::garageMembers.clear();
    on::garageEventId.clear();
    const std::vector<std::string> want = {"mp0_account", "mp0_main", "mp1_request", "mp2_garage", "mp4_calendar",
                                           "mp5_details", "mp6_garage_event", "mp7_race", "mp8_race"};
    EXPECT_EQ(shots, want) << log();
}

}  // namespace
