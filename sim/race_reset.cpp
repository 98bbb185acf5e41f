// Taking the race from a built track to a running countdown: pickup placement, reset, restart, start.
#include <algorithm>
#include <cmath>

#include "core/rng.h"
#include "sim/race.h"

namespace {

// Takes a race from a built track to a running countdown. placePickups turns the track coordinates
// of orbs and item boxes into world positions, then resets the race and leaves it in the front
// end. startRace loads the track, stores the spec in the race and calls Race::restart, which
// resets first and sets the countdown phase afterwards. Race::reset wipes the shared race state,
// draws new AI pace and temper for the active riders, and picks the player's bike.
constexpr float kDifficulty[3] = {0.92f, 1.0f, 1.06f};
constexpr float kAggression[3] = {0.35f, 1.0f, 1.8f};

// Everything a race leaves on a rider, back to the start of a race.
void clearRiderRace(Rider& r) {
  r.speed = 0;
  r.headingOffset = 0;
  r.lean = 0;
  r.roll = 0;
  r.pitch = 0;
  r.brakeLevel = 0;
  r.throttleLevel = 0;
  r.nitroOn = false;
  r.slipstream = false;
  r.steerRate = 0;
  r.height = 0;
  r.vertSpeed = 0;
  r.airborne = false;
  r.airTime = 0;
  r.airTimePredicted = 0;
  r.groundClimb = 0;
  r.groundSlope = 0;
  r.takeoffDist = 0;
  r.flipAngle = r.spinAngle = r.flipRate = r.spinRate = 0;
  r.supermanLevel = r.supermanTime = 0;
  r.grabIndex = 0;
  r.grabLevel = 0;
  std::fill(std::begin(r.grabTime), std::end(r.grabTime), 0.0f);
  std::fill(std::begin(r.airLatch), std::end(r.airLatch), false);
  r.wheelieLevel = r.wheelieLift = r.wheelieTime = 0;
  r.stoppieLevel = r.stoppieTime = 0;
  r.planTrick = false;
  r.planFlips = r.planSpins = r.planSuperman = r.planGrab = 0;
  r.trickPose = 0;
  r.trickPoseWeight = 0;
  r.ridingLoop = false;
  r.besideLoop = false;
  // Rests at 1, not 0: playGhost pairs 1 with a rider who is not beside a loop and 0 with one who
  // is.
  r.loopBlend = 1;
  r.boostTimer = r.boostCooldown = 0;
  r.wheelieTimer = 0;
  r.shoveTimer = 0;
  r.shoveTarget = nullptr;
  r.shoveSide = r.shoveArm = r.shoveArmSide = 0;
  r.grudge = false;
  r.laneHeld = false;
  r.protection = 0;
  r.tumbleTime = 0;
  r.tumbleSide = 0;
  r.tumbleSpin = r.crashYaw = 0;
  r.bikeVel = r.bodyVel = r.bodySpin = Vec3{};
  r.sparkGlow = r.sparkAccum = 0;
  r.finishTime = 0;
  r.takedowns = 0;
  r.points = 0;
  r.item = ItemNone;
  r.outTime = 0;
  r.empTimer = r.wobbleTimer = r.itemUseDelay = 0;
  r.hasPole = false;
  r.poleHits = 0;
  r.swingTime = -1;
  r.whackCooldown = 0;
  r.whackTarget = nullptr;
  r.swingHitDone = false;
  r.headSquash = -1;
  r.lives = 3;
  r.out = false;
  r.crashed = false;
  r.active = true;
}

float top24Range(float base, float step) { return base + static_cast<float>(gameRng()() >> 8) * step; }

}  // namespace

void placePickups() {
  for (NitroOrb& o : track.nitroOrbs) {
    const float l = loopPathLateral(o.sExt, o.lateral, 1);
    const TrackSample sm = trackSample(groundDistance(o.sExt));
    // Steps l sideways from the sampled point: at heading 0 the offset is all +x, at a quarter
    // turn all -z.
    o.x = sm.x + std::cos(sm.heading) * l;
    o.z = sm.z - std::sin(sm.heading) * l;
    // The base height is kept apart from y because the frame update bobs y around it.
    o.baseHeight = o.y = kickerHeight(o.sExt) + 1.25f;
  }
  for (ItemBox& b : track.itemBoxes) {
    const float l = loopPathLateral(b.sExt, b.lateral, 1);
    const TrackSample sm = trackSample(groundDistance(b.sExt));
    b.x = sm.x + std::cos(sm.heading) * l;
    b.z = sm.z - std::sin(sm.heading) * l;
    b.y = kickerHeight(b.sExt) + 1;
  }
  race.placePoleStands();
  race.reset();
  // Set after the reset, which leaves the phase alone.
  race.phase = PhaseFrontEnd;
}

void Race::reset() {
  collectActive();
  const float diff = kDifficulty[std::clamp(settings.diff, 0, 2)];
  const float aggr = kAggression[std::clamp(settings.aggr, 0, 2)];
  for (size_t i = 0; i < active.size(); ++i) {
    Rider& r = *active[i];
    // Must come before clearRiderRace, which drops the crashed flag tested here.
    if (r.crashed) clearRagdoll(&r);
    r.dist = gridDistance(static_cast<int>(i));
    r.lateral = gridLateral(static_cast<int>(i));
    r.targetLateral = r.lateral;
    // The wipe zeroes itemUseDelay, so it has to run before the draws below fill that in.
    clearRiderRace(r);
    // Five draws per rider, in this order.
    r.shoveCooldown = randRange(4, 9);
    r.laneTimer = randRange(2, 5);
    const float top = (r.bike ? r.bike->topSpeed : bikeTable[0].topSpeed) * diff;
    r.aiSpeed = top * top24Range(0.84415585f, 6.1926904e-9f);
    r.aiAggression = aggr * top24Range(0.7f, 3.874302e-8f);
    r.itemUseDelay = randRange(1, 3);
    if (r.isPlayer) {
      r.personality = 0;
    } else {
      // The cast to unsigned keeps non-ASCII letters from making the remainder negative. A name
      // starting with 'A' (65) in slot 2 gives (65 + 14) % 4 = 3, the slightly faster and bolder
      // type.
      const int first = r.name.empty() ? 0 : static_cast<unsigned char>(r.name[0]);
      r.personality = (first + 7 * static_cast<int>(i)) % 4;
    }
    if (r.personality == 1) r.aiAggression *= 1.6f;
    if (r.personality == 2) r.aiAggression *= 0.6f;
    if (r.personality == 3) {
      r.aiSpeed *= 1.03f;
      r.aiAggression *= 1.1f;
    }
  }

  oilSlicks.clear();
  ruts.clear();
  // The rut list has just been emptied, so ids pointing into it must go as well.
  for (Rider* r : active) r->rutId[0] = r->rutId[1] = -1;
  goldenDucks.clear();
  duckBlocks.clear();
  decoyBoxes.clear();
  for (PoleStand& p : poleStands) p.emptyTimer = 0;
  commentary.clear();
  takedownFlash = 0;
  commentaryTimer = 0;
  outCount = 0;
  leader = nullptr;
  finalLapCalled = false;

  elimTimer = 30;
  stuntTimer = 120;
  prizeWon = 0;
  goalMet = false;

  replay.clear();
  replayTick = 0;
  replayViewing = false;
  photoMode = false;
  ghostLap.clear();
  ghostClock = 0;
  ghost.active = false;
  timeAttack = spec.mode == ModeTimeAttack;
  if (timeAttack) loadGhost();

  for (ItemBox& b : track.itemBoxes) b.respawnTimer = 0;

  if (player) {
    const BikeSpec* row = &bikeTable[std::clamp(settings.bike, 0, 4)];
    if (careerEvent >= 0) {
      const int b = static_cast<int>(row - bikeTable);
      // Upgrades go onto the race's own copy, taken afresh from the table at each reset. The table
      // stays stock and repeated restarts do not stack the bonuses.
      bike = *row;
      bike.topSpeed += static_cast<float>(settings.upg[b][0]) * kUpgradeTopSpeed;
      bike.accel += static_cast<float>(settings.upg[b][1]) * kUpgradeAccel;
      bike.handling += static_cast<float>(settings.upg[b][2]) * kUpgradeHandling;
      player->bike = &bike;
    } else {
      player->bike = row;
    }
  }

  raceClock = 0;
  // A rider waiting behind the line is on lap -1, so the first crossing moves this to 0 without
  // counting a lap.
  lapsDone = -1;
  lapStart = 0;
  bestLap = 1e9f;
  nitro = 1;
  shoving = false;
  shoveWait = 0;
  shoveVictim = nullptr;
  crashCam = false;
  lastLandTime = -9;
  comboCount = 0;
  comboTimer = 0;
  feedList.clear();
  resultsDelay = -1;
  celebration = -1;
  resultsShown = false;
  slowMoTimer = 0;
  timeScale = 1;

  for (NitroOrb& o : track.nitroOrbs) o.respawnTimer = 0;
  particles.clear();
  debris.clear();
}

void Race::restart() {
  if (!player) return;
  reset();
  phase = PhaseCountdown;
  countdown = 3;
  // The update announces a number only when the rounded-up countdown changes, so the opening 3 has
  // to be shown here.
  banner("3", "", 0);
  if (audio) audio->playSfx(SfxCount, 1, 1, 0);
  cameraMode = settings.cam & 3;
  paused = false;
}

RaceSpec quickRaceSpec(const Settings& s) {
  RaceSpec q;
  q.mode = s.qmode;
  q.track = s.qtrack;
  q.timeOfDay = s.qtod;
  q.snow = s.qrain;
  q.items = s.qitems;
  q.laps = s.laps;
  q.rivals = s.rivals;
  return q;
}

void startRace(RaceSpec& spec, int careerIndex) {
  const bool solo = spec.mode == ModeTimeAttack || spec.mode == ModeStunt;
  if (solo) spec.rivals = 0;
  loadTrack(spec.track);
  // The caller's spec receives the id the loaded track reports; updateLaps uses that id to index
  // the saved lap times.
  spec.track = track.trackId;
  applySky(spec);
  race.spec = spec;
  race.careerEvent = careerIndex;
  if (solo) {
    race.spec.rivals = 0;
    // Switched off in the race's copy only; the caller's spec keeps its items choice.
    race.spec.items = false;
  }
  race.restart();
  screen = 8;
}
