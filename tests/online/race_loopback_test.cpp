// A whole online race on loopback: the game server in this process, the headless bot as the other rider, and
// the game's own session and race client on verified TLS, matched by a tournament search and ridden on autopilot
// to the server's results (about a minute of wall time, nearly all of it waiting).
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "online_race_fixture.h"
#include "server/hub.h"
#include "server/listener.h"
#include "server/events.h"
#include "server/tlscert.h"
#include "tools/bot/bot.h"

namespace {

namespace fs = std::filesystem;

// Wall time in milliseconds since the epoch, used for the server's event calendar, the bot and the
// game's wall clock, so that all three agree on the time.
double realMs() {
    using namespace std::chrono;
    return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Owns the hub, the listener and the thread that runs it. The thread works on this object through
// its address, so the object must stay in place until the destructor has joined it.
struct GameServer {
    Hub hub;
    Listener listener;
    std::thread thread;
    std::string cert;
    uint16_t port = 0;

    // Gives up at the first step that fails. Nothing is undone here, because the destructor copes
    // with a server that was only partly started.
    bool start(const fs::path& dir) {
        std::string key, err;
        if (!makeSelfSigned(cert, key, &err)) return false;
        hub.iterations = 1000;
        hub.social.matchWaitMs = 300;
        // One lap of a tournament, so the race ends within a minute.
        const fs::path events = dir / "events.json";
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before loadEvents() reads it.
        std::ofstream(events, std::ios::binary)
            << "[{\"id\":\"cup\",\"name\":\"Cup\",\"start\":\"-1h\",\"end\":\"+1d\",\"laps\":1,\"hit\":10,"
               "\"placement\":[25,18]}]";
        // The event's start and end are written relative to the present, and the current time is
        // passed in to place them, so the cup is open whenever the test runs.
        if (!loadEvents(events, dir, int64_t(realMs()), hub.events, &err)) return false;
        if (!hubOpen(hub, (dir / "qb.db").string(), &err)) return false;
        ListenerConfig cfg;
        cfg.certPem = cert;
        cfg.keyPem = key;
        if (!listenerStart(listener, hub, cfg, &err)) return false;
        // The port is read back from the running listener, since both clients need the one
        // actually in use.
        port = listenerPort(listener);
        thread = std::thread([this] { listenerRun(listener, false); });
        return port != 0;
    }
    ~GameServer() {
        // The order matters: stopping makes listenerRun() return, the join waits for that, and
        // only then are the listener and the hub it uses taken down. The two checks cover a start
        // that failed before the listener or the thread existed.
        if (listener.impl) listenerStop(listener);
        if (thread.joinable()) thread.join();
        listener.impl.reset();
        hubClose(hub);
    }
};

struct RaceLoopback : OnlineRace {
    void SetUp() override {
        OnlineRace::SetUp();
        // Puts the real network function in and starts closed and signed out, so the test has to
        // go through connecting and signing in.
        net.state = NetClosed;
        net.run = netRun;
        on::signedIn = false;
        on::accountName.clear();
        on::wallClock = realMs;
        // Durations come from the steady clock, which doesn't jump when the system time is
        // changed.
        on::monoClock = [] {
            using namespace std::chrono;
            return double(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
        };
    }
    void TearDown() override {
        // The connection is closed before the base fixture takes down what it works on. Clearing
        // the host and certificate file keeps later tests from pointing at this server.
        net.close();
        net.host.clear();
        net.caFile.clear();
        race.autopilot = false;
        OnlineRace::TearDown();
    }
};

}  // namespace

TEST_F(RaceLoopback, ARaceAgainstTheBotWithAShoveRunsToTheServersResults) {
    // Declared before the bot's connection, so it is destroyed after it.
    GameServer server;
    ASSERT_TRUE(server.start(dir));
    const std::string ca = (dir / "ca.pem").string();
    // The server's certificate is self-signed, so it serves as its own authority. Giving it to
    // both clients lets them verify the connection.
    std::ofstream(ca, std::ios::binary) << server.cert;
    net.host = "localhost";
    net.port = server.port;
    net.caFile = ca;

    NetClient botNet;
    botNet.host = "localhost";
    botNet.port = server.port;
    botNet.caFile = ca;
    Bot bot;
    bot.opt.name = "zz_bot_1";
    bot.opt.password = "botsecret";
    bot.opt.registerFirst = true;
    bot.opt.find = true;
    bot.opt.findEvent = "cup";
    bot.opt.races = 1;
    // The bot creeps off the grid to the centre line, so the player, standing on the grid, can shove it; once
    // it has gone down both ride the lap out.
    bot.opt.speed = 1;
    bot.opt.lane = true;
    bot.opt.laneOffset = 0;
    bot.log = [](const std::string&) {};
    botNet.connect();

    // The player creates an account, as the bot does through registerFirst, because the test's
    // server has no accounts to sign in to.
    signInForm.createMode = true;
    signInForm.name = "Nova";
    signInForm.password = signInForm.confirm = "secret1";
    on::signIn();

    bool botOpen = false, searched = false, sawGo = false, botWentDown = false;
    float botFurthest = -1e9f;
    Rider* botRider = nullptr;
    auto last = std::chrono::steady_clock::now();
    // A limit for a race that never ends. When it runs out, the loop stops and the first check
    // after it prints how far the race got.
    const auto end = last + std::chrono::seconds(150);
    while (std::chrono::steady_clock::now() < end && !on::netRace.resultsIn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
        const auto now = std::chrono::steady_clock::now();
        // Capped at 0.05 s, so a stalled test machine advances the race in small steps and not in
        // one large jump.
        const float dt = std::min(std::chrono::duration<float>(now - last).count(), 0.05f);
        last = now;

        // The bot is told only once that its connection is open. Until then it has nothing to send
        // its sign-in on.
        if (!botOpen && botNet.state == NetOpen) {
            botConnected(bot);
            botOpen = true;
        }
        std::string text;
        while (botNet.pop(text)) botHandle(bot, text, realMs());
        // The bot first handles what has arrived and then takes its own step. Both may add to its
        // outgoing list, which is emptied after sending so that nothing goes out twice.
        botTick(bot, realMs());
        for (const std::string& m : bot.out) botNet.send(m);
        bot.out.clear();

        // The session handles the received messages before the race moves, so the riders move on
        // the newest data.
        on::tick(dt);
        race.update(dt);
        // A search makes sense only once signed in, and the flag keeps it from being sent again on
        // each pass.
        if (on::signedIn && !searched) {
            on::findMatch("cup");
            searched = true;
        }
        if (on::netRace.active && !on::netRace.waitingForGo) sawGo = true;
        // The remote rider appears only after the match is made, so it is looked up on each pass.
        // The pointer is kept, because the checks after the loop still read that rider.
        if (RemoteRider* r = on::findRemote("zz_bot_1"); r && r->rider) {
            botRider = r->rider;
            botFurthest = std::max(botFurthest, botRider->dist);
            if (botRider->crashed && !botWentDown) {
                botWentDown = true;
                bot.opt.speed = 100;
            }
        }
        // Until the bot is down the player stays on the grid and shoves as soon as a target is
        // within reach. Only then does the autopilot ride, otherwise the player would leave before
        // the bot came alongside.
        if (on::netRace.active && race.phase == PhaseRacing) {
            if (botWentDown)
                race.autopilot = true;
            else if (race.shoveTarget(0))
                race.startShove(0);
        }
    }
    ASSERT_TRUE(on::netRace.resultsIn) << "signed in " << on::signedIn << ", race " << on::netRace.active << ", go "
                                       << sawGo << ", phase " << race.phase;
    EXPECT_FALSE(on::netRace.cancelled);
    ASSERT_NE(botRider, nullptr);
    EXPECT_TRUE(botRider->remote);
    EXPECT_GT(botFurthest, 200) << "the bot's rides reached this client";
    EXPECT_TRUE(botWentDown) << "the server's hit knocked the bot down here";
    ASSERT_EQ(on::netRace.results.size(), 2u);
    int places = 0;
    for (const ResultRow& r : on::netRace.results) {
        EXPECT_TRUE(r.name == "Nova" || r.name == "zz_bot_1") << r.name;
        EXPECT_GE(r.place, 1);
        places += r.place;
    }
    // With each place at least 1, a sum of 3 for two riders means one came first and the other
    // second.
    EXPECT_EQ(places, 3);
    // The order of the rows isn't assumed, so the player's row is found by name.
    const ResultRow& mine = on::netRace.results[0].name == "Nova" ? on::netRace.results[0] : on::netRace.results[1];
    EXPECT_GT(mine.ms, 0) << "the server saw the player cross the line from the rides";
    // One hit makes the player's total 25 + 10 = 35 for a win or 18 + 10 = 28 for second place.
    EXPECT_EQ(mine.hits, 1);
    // Placement points plus the event's 10 a hit.
    for (const ResultRow& r : on::netRace.results) EXPECT_EQ(r.points, (r.place == 1 ? 25 : 18) + 10 * r.hits) << r.name;
    EXPECT_EQ(on::netRace.eventId, "cup");
    EXPECT_EQ(race.spec.laps, 1);
    EXPECT_EQ(race.phase, uint32_t(PhaseFinished));

    on::leaveRace();
    // The rider belongs to the race and is used again, so leaving must give it back its local name
    // and clear the remote mark.
    EXPECT_EQ(botRider->name, rivalNames[0]);
    EXPECT_FALSE(botRider->remote);
    botNet.close();
}
