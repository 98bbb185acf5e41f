/*
 * Drives a Bot without a network or real waiting. Server messages go in through botHandle as JSON
 * text with a local time in milliseconds, botTick moves the clock on, and what the bot would send
 * piles up in b.out. The helpers drain that list and filter it by message type, so a check sees
 * just what was sent since the last drain. Times passed to one bot must not run backwards, as the
 * resend limits and the race clock depend on them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "tools/bot/bot.h"

namespace {

// Swapping leaves b.out empty, so each call returns only the messages added since the previous
// one.
std::vector<std::string> take(Bot& b) {
    std::vector<std::string> o;
    o.swap(b.out);
    return o;
}

// The messages of one kind among those sent, pings left out.
std::vector<JVal> sentOf(const std::vector<std::string>& out, const std::string& type) {
    std::vector<JVal> r;
    for (const std::string& m : out) {
        JVal v = parseJson(m);
        if (v.get("type").string == type) r.push_back(v);
    }
    return r;
}

// The server's now equals the local time, so the clock offset starts at zero. Name and password in
// opt are overwritten, and the sign-in traffic is dropped so that tests begin with an empty list.
// The server spells the name with other capitals than the option does.
Bot signedInBot(BotOptions opt) {
    Bot b;
    opt.name = "zz_bot1";
    opt.password = "secret99";
    b.opt = opt;
    botHandle(b, R"({"type":"hello","now":1000})", 1000);
    botHandle(b, R"({"type":"auth","name":"ZZ_bot1","token":"t"})", 1000);
    take(b);
    return b;
}

TEST(Bot, RegistersThenFallsBackToLoginThenGivesUp) {
    Bot b;
    b.opt.name = "zz_bot1";
    b.opt.password = "secret99";
    b.opt.registerFirst = true;
    botHandle(b, R"({"type":"hello","now":5000})", 1000);
    auto out = take(b);
    ASSERT_EQ(sentOf(out, "register").size(), 1u);
    EXPECT_EQ(sentOf(out, "register")[0].get("confirm").string, "secret99");
    // Server time minus local time: 5000 - 1000.
    EXPECT_DOUBLE_EQ(b.serverOffsetMs, 4000);
    botHandle(b, R"({"type":"authError","message":"That name is taken."})", 1000);
    out = take(b);
    ASSERT_EQ(sentOf(out, "login").size(), 1u);
    EXPECT_FALSE(b.done);
    botHandle(b, R"({"type":"authError","message":"Wrong name or password."})", 1000);
    EXPECT_TRUE(b.done);
    EXPECT_EQ(b.exitCode, 1);
}

TEST(Bot, AnswersFriendsAndInvitesAndReadiesOnlyWhenNotReady) {
    BotOptions o;
    o.acceptFriends = true;
    o.acceptInvites = true;
    o.addFriend = "Rider1";
    Bot b = signedInBot(o);
    // The friend request goes out until the server lists the rider, at most every 2 s.
    botTick(b, 1000);
    botTick(b, 1500);
    EXPECT_EQ(sentOf(take(b), "add").size(), 1u);
    botTick(b, 3100);
    EXPECT_EQ(sentOf(take(b), "add").size(), 1u);
    // The server's "rider1" must match the option "Rider1" despite the capital. Once listed, even
    // as "sent", the request must stop going out.
    const char* lobbyReq = R"({"type":"lobby","friends":[{"name":"rider1","status":"sent"},{"name":"ann","status":"request"}]})";
    botHandle(b, lobbyReq, 3200);
    botHandle(b, lobbyReq, 3300);
    auto out = take(b);
    // The same lobby message arrived twice, yet the request from ann may be accepted only once.
    ASSERT_EQ(sentOf(out, "accept").size(), 1u);
    EXPECT_EQ(sentOf(out, "accept")[0].get("name").string, "ann");
    // 2900 ms after the last request, so the 2 s limit no longer holds it back; silence here comes
    // from the friends list.
    botTick(b, 6000);
    EXPECT_TRUE(sentOf(take(b), "add").empty());

    botHandle(b, R"({"type":"lobby","invites":["ann"]})", 6000);
    botTick(b, 6000);
    out = take(b);
    ASSERT_EQ(sentOf(out, "join").size(), 1u);
    EXPECT_EQ(sentOf(out, "join")[0].get("name").string, "ann");
    // In the garage, not ready: one "ready" (it toggles), again only if still not ready 3 s later.
    const char* notReady =
        R"({"type":"lobby","host":"ann","members":[{"name":"ann","ready":false},{"name":"zz_bot1","ready":false}]})";
    // Both messages and the tick must produce a single "ready" between them, since a second one
    // would switch it off again.
    botHandle(b, notReady, 7000);
    botHandle(b, notReady, 7100);
    botTick(b, 7200);
    EXPECT_EQ(sentOf(take(b), "ready").size(), 1u);
    botTick(b, 10100);
    EXPECT_EQ(sentOf(take(b), "ready").size(), 1u);
    botHandle(b, R"({"type":"lobby","host":"ann","members":[{"name":"ann"},{"name":"zz_bot1","ready":true}]})", 10200);
    botTick(b, 20000);
    out = take(b);
    EXPECT_TRUE(sentOf(out, "ready").empty());
    EXPECT_TRUE(sentOf(out, "join").empty());
}

TEST(Bot, QueuesThroughItsOwnGarage) {
    BotOptions o;
    o.find = true;
    o.findEvent = "cup";
    Bot b = signedInBot(o);
    botTick(b, 2000);
    auto out = take(b);
    // The order matters: the bot opens its own garage with "create" before it asks for a race with
    // "find", both within one tick.
    ASSERT_EQ(out.size(), 3u);  // ping, create, find
    EXPECT_EQ(parseJson(out[1]).get("type").string, "create");
    EXPECT_EQ(parseJson(out[2]).get("event").string, "cup");
    botHandle(b, R"({"type":"lobby","host":"zz_bot1","members":[{"name":"zz_bot1"}],"queue":{"event":"cup"}})", 2100);
    botTick(b, 9000);
    EXPECT_TRUE(sentOf(take(b), "find").empty());
}

TEST(Bot, RidesAStraightRaceGoesDownAfterAHitAndLeavesWithTheResults) {
    BotOptions o;
    o.races = 1;
    o.speed = 20;
    Bot b = signedInBot(o);
    // This grid lacks the bot's name, so the message must neither start a race nor be answered
    // with "loaded".
    botHandle(b, R"({"type":"prepare","race":"r1","grid":[{"name":"ann","pos":[0,2]}]})", 2000);
    EXPECT_FALSE(b.race.active);
    EXPECT_TRUE(take(b).empty());
    botHandle(b, R"({"type":"prepare","race":"r1","laps":2,"grid":[{"name":"ann","pos":[10,2]},{"name":"zz_bot1","pos":[5,-2]}]})", 2000);
    auto out = take(b);
    ASSERT_EQ(sentOf(out, "loaded").size(), 1u);
    EXPECT_EQ(sentOf(out, "loaded")[0].get("race").string, "r1");
    botTick(b, 2500);
    EXPECT_TRUE(sentOf(take(b), "ride").empty());  // no "go" yet
    // Server clock 1000 ms ahead: "go" at server 4500 = our 3500.
    botHandle(b, R"({"type":"go","now":3000,"at":4500})", 2000);
    botTick(b, 3400);
    EXPECT_TRUE(sentOf(take(b), "ride").empty());
    std::vector<JVal> rides;
    // 10 s in 10 ms steps. At one ride per 50 ms that allows 10000 / 50 + 1 = 201 messages. The
    // times are whole numbers, which doubles hold exactly, so t == 8000 is hit once.
    for (double t = 3500; t <= 13500; t += 10) {
        botTick(b, t);
        if (t == 8000) botHandle(b, R"({"type":"hit","by":"ann","name":"zz_bot1","side":1})", t);
        for (JVal& r : sentOf(take(b), "ride")) rides.push_back(r);
    }
    ASSERT_GT(rides.size(), 150u);
    EXPECT_LE(rides.size(), 201u);  // at most one every 50 ms
    double lastD = 5;
    int down = 0;
    for (const JVal& r : rides) {
        // The checks read distance at index 0, sideways position at 1, speed at 2 and the down
        // flag at 7. While down, the bot must report no speed and stay at its last distance.
        const JVal& p = r.get("pos");
        EXPECT_EQ(r.get("race").string, "r1");
        ASSERT_EQ(p.array.size(), 13u);
        EXPECT_EQ(p.at(1).number, -2);
        EXPECT_GE(p.at(0).number, lastD);
        EXPECT_LE(p.at(2).number, 20.0);
        if (p.at(7).number == 1) {
            ++down;
            EXPECT_EQ(p.at(2).number, 0);
            EXPECT_EQ(p.at(0).number, lastD);
        }
        lastD = p.at(0).number;
    }
    // Each ride stands for 50 ms, so 1500 ms down is about 30 messages; 28 to 32 pass.
    EXPECT_NEAR(down * 50, 1500, 100);
    EXPECT_EQ(rides.back().get("pos").at(2).number, 20.0);
    // Comes to 5 + 20 * 7.5 = 155 m, give or take 5.
    EXPECT_NEAR(lastD, 5 + 20 * (10.0 - 1.5 - 2 * 0.5), 5);  // cruising 20 m/s, 0.5 s lost per acceleration from stop
    botHandle(b, R"({"type":"results","rows":[{"name":"ann","place":1,"points":10},{"name":"zz_bot1","place":2}]})",
              14000);
    out = take(b);
    EXPECT_EQ(sentOf(out, "leave").size(), 1u);
    // With races set to 1, the first results end the run: the bot leaves, and finishes with exit
    // code 0.
    EXPECT_FALSE(b.race.active);
    EXPECT_TRUE(b.done);
    EXPECT_EQ(b.exitCode, 0);
}

TEST(Bot, DriftsToItsLaneAtAWalkingPace) {
    BotOptions o;
    o.speed = 20;
    o.lane = true;
    o.laneOffset = 1;
    Bot b = signedInBot(o);
    botHandle(b, R"({"type":"prepare","race":"r1","grid":[{"name":"zz_bot1","pos":[5,-2]}]})", 0);
    botHandle(b, R"({"type":"go","now":0,"at":0})", 0);
    std::vector<float> lateral;
    // Ticks match the 50 ms ride interval, so index 20 is about 1 s in. From -2 to 1 is 3 m, which
    // takes 2 s at 1.5 m/s and leaves a second to show that it stops exactly on the lane.
    for (double t = 0; t <= 3000; t += 50) {
        botTick(b, t);
        for (JVal& r : sentOf(take(b), "ride")) lateral.push_back(float(r.get("pos").at(1).number));
    }
    ASSERT_GT(lateral.size(), 40u);
    for (size_t i = 1; i < lateral.size(); ++i) EXPECT_LE(lateral[i] - lateral[i - 1], 1.5f * 0.05f + 1e-4f);
    EXPECT_NEAR(lateral[20], -2 + 1.5f * 1.0f, 0.1f);
    EXPECT_FLOAT_EQ(lateral.back(), 1);
}

TEST(Bot, PrintsServerTextOnlyBoundedAndWithoutControlBytes) {
    // The escape byte and the newline each become "?", while the harmless rest of the terminal
    // sequence stays readable.
    EXPECT_EQ(botPrintable("a\x1b[2Jb\n"), "a?[2Jb?");
    // The limit counts the kept text; the dots come on top, giving 13 characters here.
    EXPECT_EQ(botPrintable(std::string(100, 'x'), 10), std::string(10, 'x') + "...");
    // Bytes above 0x7f pass through, so UTF-8 letters stay whole.
    EXPECT_EQ(botPrintable("caf\xc3\xa9"), "caf\xc3\xa9");
}

}  // namespace
