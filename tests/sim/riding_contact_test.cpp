// Shoves, takedowns, rider contact, the online hit, the crash view's lifetime, the lead-change calls and
// the hint that names the bound key.
#include <cmath>
#include <limits>

#include "riding_fixture.h"

namespace {

// Puts a rival level with the player on its right, both riding side by side.
Rider* besidePlayer(Rider* v, float across) {
  Rider* p = race.player;
  v->dist = p->dist;
  v->lateral = p->lateral + across;
  v->speed = p->speed;
  v->protection = 0;
  return v;
}

}  // namespace

TEST_F(RidingTest, ShoveTargetChoice) {
  startRacing(RaceSpec());
  Rider* p = race.player;
  p->dist = 500;
  p->lateral = 0;
  // Park every rival far away, then bring a few into reach.
  for (Rider* r : race.active)
    if (r != p) r->dist = 100;
  Rider* a = rival(0);
  Rider* b = rival(1);
  Rider* c = rival(2);
  struct Case {
    float aAlong, aAcross, bAlong, bAcross, cAlong, cAcross, side;
    Rider* expected;
  };
  const Case cases[] = {
      {0, 3.2f, 1, 1, 100, 0, 0, b},       // smallest |along| + |across|/2 wins: 1.5 against 1.6
      {0, 2, 1, 1, 100, 0, 0, a},          // 1 against 1.5
      {0, 2, 1, 1, 100, 0, -1, nullptr},  // left only: nobody on the left
      {0, -2, 1, 1, 100, 0, -1, a},
      {0, 0.3f, 100, 0, 100, 0, 0, nullptr},  // closer than 0.4 m across
      {3.45f, 1, 100, 0, 100, 0, 0, nullptr},  // 3.4 m along is out of reach
      {0, 3.7f, 100, 0, 100, 0, 0, nullptr},
      {3.3f, 1, 0, -3.6f, 100, 0, 1, a},
  };
  for (const Case& k : cases) {
    a->dist = p->dist + k.aAlong;
    a->lateral = k.aAcross;
    b->dist = p->dist + k.bAlong;
    b->lateral = k.bAcross;
    c->dist = p->dist + k.cAlong;
    c->lateral = k.cAcross;
    EXPECT_EQ(race.shoveTarget(k.side), k.expected) << k.aAlong << " " << k.aAcross << " side " << k.side;
  }
  // A protected or crashed rider is never a target.
  a->dist = p->dist;
  a->lateral = 1;
  a->protection = 1;
  b->dist = c->dist = 100;
  EXPECT_EQ(race.shoveTarget(0), nullptr);
}

TEST_F(RidingTest, PlayerShovesAgainAfterTheWait) {
  startRacing(RaceSpec());
  race.autopilot = false;
  race.input = RaceInputs();
  Rider* v = rival(0);
  Rider* w = rival(1);
  const auto settle = [&] {
    for (Rider* r : race.active)
      if (r != race.player && r != v && r != w) r->dist = race.player->dist + 200;
  };
  settle();
  besidePlayer(v, 1.5f);
  race.startShove(1);
  const float firstShove = race.realClock;
  ASSERT_TRUE(race.shoving);
  EXPECT_EQ(race.shoveVictim, v);
  for (int f = 0; f < 9; ++f) {  // impact after 0.13 s of real time
    besidePlayer(v, 1.5f);
    race.update(1.0f / 60);
  }
  EXPECT_TRUE(v->crashed);
  EXPECT_EQ(race.player->takedowns, 1);
  EXPECT_EQ(race.bannerTitle, "QUACK!");
  EXPECT_EQ(race.bannerSub, v->name + "  /  +40% nitro");
  EXPECT_TRUE(v->grudge);

  // 0.5 s after the first shove the wait still runs; at 0.65 s a second shove swings and lands.
  while (race.realClock - firstShove < 0.5f) race.update(1.0f / 60);
  race.startShove(1);
  EXPECT_FALSE(race.shoving);
  while (race.shoveWait > 0) race.update(1.0f / 60);
  EXPECT_LE(race.realClock - firstShove, 0.65f + 1.5f / 60);
  settle();
  besidePlayer(w, 1.5f);
  race.startShove(1);
  ASSERT_TRUE(race.shoving);
  for (int f = 0; f < 9; ++f) {
    besidePlayer(w, 1.5f);
    race.update(1.0f / 60);
  }
  EXPECT_TRUE(w->crashed);
  EXPECT_EQ(race.player->takedowns, 2);

  // A restart forgets the wait.
  race.startShove(1);
  race.restart();
  EXPECT_FLOAT_EQ(race.shoveWait, 0);
}

TEST_F(RidingTest, AnEliminatedRiderCannotBeHit) {
  RaceSpec spec;
  spec.mode = ModeElimination;
  startRacing(spec);
  race.autopilot = false;
  Rider* v = rival(0);
  for (Rider* r : race.active)
    if (r != race.player && r != v) r->dist = race.player->dist + 200;
  besidePlayer(v, 1.5f);
  race.startShove(1);
  ASSERT_EQ(race.shoveVictim, v);
  race.eliminate(v, "last place");
  const int lives = v->lives;
  for (int f = 0; f < 30; ++f) race.update(1.0f / 60);
  EXPECT_FALSE(v->crashed);
  EXPECT_EQ(v->lives, lives);
  EXPECT_EQ(race.player->takedowns, 0);
  // Nor by anything else that knocks riders down.
  EXPECT_FALSE(race.crash(v, 1));
  race.onlineHit(v, 1);
  EXPECT_FALSE(v->crashed);
}

TEST_F(RidingTest, OnlineShoveGoesToTheHookAndHitsClampTheSide) {
  startRacing(RaceSpec());
  race.onlineRace = true;
  Rider* hooked = nullptr;
  int hookSide = 0;
  race.shoveHook = [&](Rider* r, int side) {
    hooked = r;
    hookSide = side;
  };
  Rider* v = rival(0);
  for (Rider* r : race.active)
    if (r != race.player && r != v) r->dist = race.player->dist + 200;
  besidePlayer(v, -1.5f);
  race.startShove(0);  // automatic: toward the rider on the left
  for (int f = 0; f < 9; ++f) {
    besidePlayer(v, -1.5f);
    race.update(1.0f / 60);
  }
  EXPECT_EQ(hooked, v);
  EXPECT_EQ(hookSide, -1);
  EXPECT_FALSE(v->crashed);  // only the server's answer knocks it down
  EXPECT_EQ(race.player->takedowns, 0);

  struct Case {
    float side, expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const Case c : {Case{1, 1}, Case{-1, -1}, Case{40, 1}, Case{-1e30f, -1}, Case{nan, -1}, Case{0, -1}}) {
    race.clearRagdoll(v);
    v->protection = 2;  // the online hit bypasses protection
    v->speed = 50;
    race.onlineHit(v, c.side);
    ASSERT_TRUE(v->crashed) << c.side;
    EXPECT_EQ(v->tumbleSide, c.expected) << c.side;
    // The sideways throw is 7 m/s whatever the side said.
    const float across = v->bikeVel.x * v->crashSide.x + v->bikeVel.z * v->crashSide.z;
    EXPECT_NEAR(across, 7 * c.expected, 1e-3f) << c.side;
  }
  race.onlineTakedown("VEX");
  EXPECT_EQ(race.player->takedowns, 1);
  EXPECT_EQ(race.feedList.front().lead, "Clean shove ");
}

TEST_F(RidingTest, CrashViewEndsWithTheTumbleWhateverEndsIt) {
  struct Case {
    const char* what;
    int mode;
    int ending;  // 0 respawn, 1 reset, 2 restart, 3 elimination
  };
  const Case cases[] = {{"respawn", ModeRace, 0}, {"reset", ModeRace, 1}, {"restart", ModeRace, 2},
                        {"elimination", ModeElimination, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaceSpec spec;
    spec.mode = c.mode;
    startRacing(spec);
    race.crashPlayer();
    ASSERT_TRUE(race.crashCam);
    run(10);
    ASSERT_TRUE(race.player->crashed);
    switch (c.ending) {
      case 0: run(70); break;
      case 1: race.reset(); break;
      case 2: race.restart(); break;
      case 3: race.eliminate(race.player, "last place"); break;
    }
    EXPECT_FALSE(race.player->crashed);
    EXPECT_FALSE(race.crashCam);
  }
}

TEST_F(RidingTest, RidersSideBySideArePushedApart) {
  startRacing(RaceSpec());
  Rider* a = race.active[0];
  Rider* b = race.active[1];
  for (Rider* r : race.active)
    if (r != a && r != b) r->dist = -500;
  a->dist = 100;
  b->dist = 101;  // b ahead
  a->lateral = 0;
  b->lateral = 0.5f;
  a->speed = 60;
  b->speed = 40;
  race.resolveContacts(0);
  EXPECT_NEAR(b->lateral - a->lateral, 1.05f, 1e-5f);
  EXPECT_FLOAT_EQ(a->speed, 0.97f * 40);  // the rear rider is held behind
  // Beyond 0.75 m across only the push applies.
  a->lateral = 0;
  b->lateral = 0.8f;
  a->speed = 60;
  race.resolveContacts(0);
  EXPECT_FLOAT_EQ(a->speed, 60);
  // Pushed at the barrier they stay inside it.
  a->lateral = 35.8f;
  b->lateral = 36;
  race.resolveContacts(0);
  EXPECT_LE(std::fabs(b->lateral), 36.0f);
}

TEST_F(RidingTest, LeadChangesAreCalledAtMostOncePerInterval) {
  startRacing(RaceSpec());
  race.autopilot = false;
  Rider* a = rival(0);
  Rider* b = rival(1);
  for (Rider* r : race.active)
    if (r != a && r != b) r->dist = 0;
  race.raceClock = 5;
  a->dist = 200;
  b->dist = 100;
  race.updateModeRules(0);  // the first leader is taken silently
  EXPECT_EQ(race.leader, a);
  EXPECT_EQ(sweeps(), 0);
  // Two riders trade the lead every frame for 6 s.
  for (int f = 0; f < 360; ++f) {
    race.realClock += 1.0f / 60;
    std::swap(a->dist, b->dist);
    race.updateModeRules(0);
  }
  EXPECT_LE(sweeps(), 4 * 3);  // at most one call (four swells) per 3 s
  EXPECT_GE(sweeps(), 4);
  EXPECT_NE(race.commentary.find(" takes the lead!"), std::string::npos);
}

TEST_F(RidingTest, CommentaryPriorityAndSwells) {
  startRacing(RaceSpec());
  race.announce("First line", 0.3f);
  EXPECT_EQ(race.commentary, "First line");
  race.announce("Too soon", 0.5f);
  EXPECT_EQ(race.commentary, "First line");
  race.announce("Important", 0.6f);
  EXPECT_EQ(race.commentary, "Important");
  EXPECT_EQ(sweeps(), 12);
  race.settings.comms = false;
  race.commentaryTimer = 0;
  race.announce("Muted", 1);
  EXPECT_EQ(race.commentary, "Important");
  EXPECT_EQ(sweeps(), 16);  // the crowd still swells
}

TEST_F(RidingTest, LoopOutHintNamesTheBoundBrakeKey) {
  struct Case {
    uint8_t key0, key1;
    std::string hint;
  };
  const Case cases[] = {{'S', 0, "Dab S to hold the wheelie down"},
                        {'K', 0, "Dab K to hold the wheelie down"},
                        {0, 'J', "Dab J to hold the wheelie down"}};
  for (const Case& c : cases) {
    startRacing(RaceSpec());
    race.autopilot = false;
    race.settings.key[ActBrake][0] = c.key0;
    race.settings.key[ActBrake][1] = c.key1;
    Rider* p = race.player;
    p->speed = 40;
    p->protection = 0;
    p->wheelieLevel = 0.99f;
    p->wheelieLift = 0.5f;
    race.input = RaceInputs();
    race.input.wheelie = 1;
    race.input.throttle = 1;
    race.updatePlayer(1.0f / 60);
    ASSERT_TRUE(p->crashed);
    EXPECT_EQ(race.bannerTitle, "Looped out!");
    EXPECT_EQ(race.bannerSub, c.hint);
  }
}
