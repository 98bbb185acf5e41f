// An online race without a server: the player signed in as "Nova", a stand-in connection that is open but never
// sends (what the game sends stays in the outgoing queue), the server's messages handed to the session as they
// would arrive, hand-driven clocks, and the race on the built winter circuit with the recording renderer.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "app/profiles.h"
#include "app/shell.h"
#include "core/json.h"
#include "core/rng.h"
#include "online/net.h"
#include "online/netrace.h"
#include "online/protocol.h"
#include "online/session.h"
#include "online/tourney.h"
#include "sim/race.h"
#include "tests/ui/ui_fixture.h"
#include "ui/screens.h"

struct OnlineRace : UiKit {
    std::unique_ptr<Audio> sink = std::make_unique<Audio>();
    std::mt19937 savedRng = gameRng();
    double mono = 5000000, wall = 1.7e12;
    std::filesystem::path dir, savedProfileDir = profileDir;

    void SetUp() override {
        UiKit::SetUp();
        dir = std::filesystem::temp_directory_path() /
              ("qb_netrace_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        profileDir = dir;
#ifdef _WIN32
        _putenv_s("QB_NO_KEYRING", "1");
#else
        setenv("QB_NO_KEYRING", "1", 1);
#endif
        // A reconnection attempt starts a connection that never opens by itself.
        net.run = [](NetClient& c) {
            std::unique_lock<std::mutex> l(c.lock);
            c.wake.wait(l, [&] { return c.stop.load(); });
        };
        gameRng() = std::mt19937(4242);
        on::resetSession();
        on::netRace = NetRace();
        on::monoClock = [this] { return mono; };
        on::wallClock = [this] { return wall; };
        onlineEnabled = true;
        on::signedIn = true;
        on::accountName = "Nova";
        net.state = NetOpen;
        race.settings = Settings();
        race.settings.quack = false;
        race.audio = sink.get();
        race.gfx = nullptr;
        race.onlineRace = false;
        race.shoveHook = nullptr;
        race.paused = false;
        race.autopilot = false;
        race.createRiders();
        race.player->name = "Nova";
        buildTrack(0);
        placePickups();
        screen = ScreenMultiplayer;
        toastText.clear();
    }
    void TearDown() override {
        on::leaveRace();
        net.state = NetClosed;
        takeSent();
        on::resetSession();
        net.run = netRun;
        profileDir = savedProfileDir;
        std::filesystem::remove_all(dir);
        on::monoClock = [] { return 0.0; };
        on::wallClock = [] { return 0.0; };
        onlineEnabled = false;
        race.audio = nullptr;
        race.onlineRace = false;
        race.phase = PhaseFrontEnd;
        gameRng() = savedRng;
        screen = ScreenMain;
        UiKit::TearDown();
    }

    // The server says `m`; the session handles it on its next tick.
    void says(const std::string& m) { net.received(std::string(m)); }
    // One frame of the game: the online step, then the race, with both clocks moved on by `ms`.
    void frame(double ms = 1000.0 / 60) {
        mono += ms;
        wall += ms;
        on::tick(float(ms / 1000));
        race.update(float(ms / 1000));
    }
    std::vector<std::string> takeSent() {
        std::lock_guard<std::mutex> l(net.lock);
        std::vector<std::string> out(net.outgoing.begin(), net.outgoing.end());
        net.outgoing.clear();
        net.outgoingBytes = 0;
        return out;
    }
    std::vector<std::string> sentOfType(const std::string& type) {
        std::vector<std::string> out;
        for (const std::string& m : takeSent())
            if (parseJson(m).get("type").string == type) out.push_back(m);
        return out;
    }

    static std::string pos(float d, float lat, float speed = 0, float crashed = 0, float flags = 0, float arm = 0) {
        char b[200];
        std::snprintf(b, sizeof b, "[%g,%g,%g,0,0,0,0,%g,0,0,0,%g,%g]", d, lat, speed, crashed, flags, arm);
        return b;
    }
    static std::string entry(const std::string& name, const std::string& p, int bike = 0) {
        return "{\"name\":\"" + name + "\",\"kit\":[" + std::to_string(bike) +
               ",\"102030\",\"000000\",\"000000\",\"405060\",\"ffffff\",1],\"pos\":" + p + "}";
    }
    // "prepare" of race "r1" with `laps` and the grid entries given.
    static std::string prepareMsg(const std::vector<std::string>& grid, int laps = 1, const std::string& event = "") {
        std::string g;
        for (const std::string& e : grid) g += (g.empty() ? "" : ",") + e;
        return "{\"type\":\"prepare\",\"race\":\"r1\",\"laps\":" + std::to_string(laps) + ",\"event\":\"" + event +
               "\",\"grid\":[" + g + "]}";
    }
    // A race with the player between two riders, prepared and handled.
    void prepared(const std::string& event = "") {
        says(prepareMsg({entry("Vega", pos(-7, 3.2f), 2), entry("Nova", pos(-7, -3.2f)), entry("Lux", pos(-15, 3.2f), 4)},
                        1, event));
        frame();
    }
    // Prepared, started, and counted down into the racing phase.
    void racing(const std::string& event = "") {
        prepared(event);
        says("{\"type\":\"go\",\"at\":2000,\"now\":1500}");
        for (int i = 0; i < 120 && race.phase != PhaseRacing; ++i) frame();
        ASSERT_EQ(race.phase, uint32_t(PhaseRacing));
        takeSent();
    }
    RemoteRider& remote(const std::string& name) {
        RemoteRider* r = on::findRemote(name);
        EXPECT_NE(r, nullptr) << name;
        return *r;
    }
};
