// The engine model of the riders and the choice of the three voiced engines, on hand-placed riders.
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>

#include "sim/race.h"

void loadTrack(int id) { buildTrack(id); }
void applySky(const RaceSpec&) {}

namespace {

struct EngineModelTest : ::testing::Test {
    std::unique_ptr<Race> r = std::make_unique<Race>();
    Audio sink;
    std::deque<Rider> riders;
    BikeSpec sport;

    void SetUp() override {
        buildTrack(0);
        sport.kind = 'S';
        sport.topSpeed = 77.0f;
        r->audio = &sink;
        r->gfx = nullptr;
        r->phase = PhaseRacing;
        r->camEye = {0, 0, 0};
    }
    Rider* add(bool player, float x) {
        Rider& d = riders.emplace_back();
        d.isPlayer = player;
        d.bike = &sport;
        d.active = true;
        d.rig.rootPos = {x, 0, 0};
        r->active.push_back(&d);
        if (player) r->player = &d;
        return &d;
    }
    EngineParams slot(int k) {
        std::lock_guard<std::mutex> lock(sink.engineMutex);
        return sink.engines[k];
    }
};

}  // namespace

TEST_F(EngineModelTest, BikeKindsPickRedlineAndLayout) {
    struct Case {
        char kind;
        float redline;
        int layout;
    } cases[] = {{'C', 9800, 3}, {'G', 12500, 0}, {'M', 10500, 2}, {'N', 10200, 1}, {'S', 11200, 1}, {'X', 14500, 0}};
    Rider* p = add(true, 0);
    for (const Case& c : cases) {
        BikeSpec b;
        b.kind = c.kind;
        b.topSpeed = 77;
        p->bike = &b;
        EngineParams out;
        r->engineFor(p, 0.016f, true, out);
        EXPECT_EQ(out.redline, c.redline) << c.kind;
        EXPECT_EQ(out.layout, c.layout) << c.kind;
    }
    p->bike = nullptr;  // no bike row counts as 'S'
    EngineParams out;
    r->engineFor(p, 0.016f, true, out);
    EXPECT_EQ(out.redline, 11200.0f);
}

TEST_F(EngineModelTest, GearboxShiftsWithItsCutAndClunk) {
    Rider* p = add(true, 0);
    p->throttleLevel = 1.0f;
    // 40 m/s in third: 6850 rpm, below 0.95 x 11200: stays in third.
    p->speed = 40.0f;
    p->gear = 3;
    EngineParams out;
    r->engineFor(p, 0.016f, false, out);
    EXPECT_EQ(p->gear, 3);
    EXPECT_EQ(out.cut, 0);
    // 65 m/s in third is past the change point: up to fourth with the ignition cut and a clunk.
    p->speed = 65.0f;
    r->engineFor(p, 0.016f, false, out);
    EXPECT_EQ(p->gear, 4);
    EXPECT_EQ(out.cut, 1);
    EXPECT_FLOAT_EQ(sink.gearChange.load(), 0.55f);
    EXPECT_GT(p->gearTimer, 0.0f);
    // Helmet camera: louder clunk; a slow rider in sixth changes down with a throttle blip.
    sink.gearChange.store(0);
    r->cameraMode = 2;
    p->gearTimer = 0;
    p->gear = 6;
    p->speed = 20.0f;
    p->throttleLevel = 0;
    r->engineFor(p, 0.016f, false, out);
    EXPECT_EQ(p->gear, 5);
    EXPECT_FLOAT_EQ(sink.gearChange.load(), -0.8f);
    EXPECT_EQ(out.throttle, 0.75f);
    // A rival's gear change makes no clunk.
    sink.gearChange.store(0);
    Rider* other = add(false, 10);
    other->speed = 65.0f;
    other->gear = 3;
    other->throttleLevel = 1;
    r->engineFor(other, 0.016f, false, out);
    EXPECT_EQ(other->gear, 4);
    EXPECT_EQ(sink.gearChange.load(), 0.0f);
}

TEST_F(EngineModelTest, FreeRevFollowsTheThrottleAndACrashedEngineWindsDown) {
    Rider* p = add(true, 0);
    p->throttleLevel = 1.0f;
    p->gear = 4;
    EngineParams out;
    for (int i = 0; i < 200; i++) r->engineFor(p, 1.0f / 60, true, out);
    EXPECT_EQ(p->gear, 1);
    EXPECT_NEAR(out.rpm, 0.72f * 11200 + 1300, 5.0f);
    EXPECT_EQ(out.throttle, 1.0f);
    p->crashed = true;
    for (int i = 0; i < 200; i++) r->engineFor(p, 1.0f / 60, false, out);
    EXPECT_LT(out.rpm, 100.0f);
    EXPECT_EQ(out.throttle, 0.0f);
}

TEST_F(EngineModelTest, SlotsHoldThePlayerAndTheTwoNearestRivals) {
    Rider* p = add(true, 0);
    Rider* a = add(false, 20);
    Rider* b = add(false, 50);
    Rider* c = add(false, 109);
    Rider* gone = add(false, 110);
    (void)gone;
    r->updateEngineAudio(1.0f / 60);
    EXPECT_EQ(slot(0).volume, 0.24f);
    EXPECT_EQ(r->engineRiders[0], a);
    EXPECT_EQ(r->engineRiders[1], b);
    EXPECT_NEAR(slot(1).volume, 0.32f / (1 + 20 / 4.5f), 1e-4f);
    EXPECT_NEAR(slot(2).volume, 0.32f / (1 + 50 / 4.5f), 1e-4f);
    EXPECT_NEAR(slot(2).muffle, 50.0f / 90.0f, 1e-4f);

    // The two swap places in the distance order but keep their voices.
    a->rig.rootPos = {60, 0, 0};
    r->updateEngineAudio(1.0f / 60);
    EXPECT_EQ(r->engineRiders[0], a);
    EXPECT_EQ(r->engineRiders[1], b);

    // Only c is left within reach (a and b crash): it takes slot 1, slot 2 goes quiet.
    a->crashed = b->crashed = true;
    r->updateEngineAudio(1.0f / 60);
    EXPECT_EQ(r->engineRiders[0], c);
    EXPECT_EQ(r->engineRiders[1], nullptr);
    EXPECT_NEAR(slot(1).volume, 0.32f / (1 + 109 / 4.5f), 1e-4f);
    EXPECT_EQ(slot(1).muffle, 1.0f);
    EXPECT_EQ(slot(2).volume, 0.0f);
    (void)p;
}

TEST_F(EngineModelTest, RiderOnSlotTwoStaysThereWhenAlone) {
    add(true, 0);
    Rider* a = add(false, 10);
    Rider* b = add(false, 20);
    r->updateEngineAudio(1.0f / 60);
    ASSERT_EQ(r->engineRiders[1], b);
    a->out = true;
    r->updateEngineAudio(1.0f / 60);
    EXPECT_EQ(r->engineRiders[0], nullptr);
    EXPECT_EQ(r->engineRiders[1], b);
    EXPECT_EQ(slot(1).volume, 0.0f);
    EXPECT_GT(slot(2).volume, 0.0f);
}

TEST_F(EngineModelTest, DopplerRaisesAnApproachingRiderAndLowersARecedingOne) {
    add(true, 0);
    Rider* a = add(false, 0);
    const TrackSample& ts = trackSample(a->dist);
    // Place the rival 30 m ahead of the listener along its direction of travel.
    const Vec3 fwd{-std::sin(ts.heading), 0, -std::cos(ts.heading)};
    a->speed = 40.0f;
    a->rig.rootPos = fwd * -30.0f;  // behind the listener, riding toward it
    r->updateEngineAudio(1.0f / 60);
    EXPECT_GT(slot(1).pitch, 1.05f);
    a->rig.rootPos = fwd * 30.0f;  // ahead, riding away
    r->updateEngineAudio(1.0f / 60);
    EXPECT_LT(slot(1).pitch, 0.95f);
}

TEST_F(EngineModelTest, HudValuesAndPlayerVolume) {
    Rider* p = add(true, 0);
    p->throttleLevel = 0.5f;
    r->phase = PhaseCountdown;
    for (int i = 0; i < 120; i++) r->updateEngineAudio(1.0f / 60);
    EXPECT_EQ(r->playerGear, 1);
    EXPECT_NEAR(r->playerRpmFrac, (0.5f * 0.72f * 11200 + 1300) / 11200, 0.02f);
    r->cameraMode = 3;
    r->updateEngineAudio(1.0f / 60);
    EXPECT_EQ(slot(0).volume, 0.3f);
    p->out = true;
    r->updateEngineAudio(1.0f / 60);
    EXPECT_EQ(slot(0).volume, 0.0f);
}

#include "sound/mixer.h"

// A raced start heard through the mixer: the countdown revs, the launch changes up through the gears
// with clunks, and rivals take the other voices. The mix is kept as a WAV in the test folder.
TEST(EngineModelRace, ARaceStartDrivesTheVoicesThroughTheMixer) {
    std::unique_ptr<Audio> sink = std::make_unique<Audio>();
    sink->capturePath = std::filesystem::path(::testing::TempDir()) / "audio_race_start.wav";
    race.settings = Settings();
    race.autopilot = true;
    race.paused = false;
    race.audio = sink.get();
    race.gfx = nullptr;
    race.createRiders();
    buildTrack(0);
    placePickups();
    RaceSpec spec;
    spec.rivals = 3;
    startRace(spec, -1);

    audioNoise.seed(99);
    Mixer m(SoundBank{});
    float out[kBlock];
    double owed = 0;
    int maxGear = 1, rivalsVoiced = 0;
    float loudest = 0;
    for (int frame = 0; frame < 60 * 12; frame++) {
        race.update(1.0f / 60);
        maxGear = std::max(maxGear, race.playerGear);
        if (race.engineRiders[0]) rivalsVoiced++;
        for (owed += 44100.0 / 60; owed >= kBlock; owed -= kBlock) {
            mixBlock(*sink, m, out);
            for (float x : out) loudest = std::max(loudest, std::fabs(x));
        }
    }
    race.audio = nullptr;
    race.autopilot = false;
    EXPECT_EQ(race.phase, PhaseRacing);
    EXPECT_GE(maxGear, 3);
    EXPECT_GT(rivalsVoiced, 0);
    EXPECT_GT(loudest, 0.05f);
    EXPECT_LT(loudest, 0.9f);
    EXPECT_GT(sink->samplesRendered.load(), 44100 * 11);
}
