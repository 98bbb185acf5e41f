// The race object: one global `race` that owns the riders, the set-up, the clocks and phase (which
// doubles as the application mode), the HUD messages, effects, items, poles, ghost and replay, and
// embeds the live Settings record.
//
// Phase: 0 nothing built, 1 front end, 2 countdown, 3 racing, 4 finished.
// Mode: 0 Race, 1 Last Rider Standing, 2 Elimination, 3 Time Attack, 4 Stunt Arena.
// Riders live in a deque so their addresses never move; `active` points into it.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/input.h"
#include "app/settings.h"
#include "core/maths.h"
#include "render/gfx.h"
#include "world/rig.h"
#include "sim/track.h"
#include "sound/audio.h"

// ---- identifiers and tables ----

enum RacePhase : uint32_t { PhaseNone = 0, PhaseFrontEnd = 1, PhaseCountdown = 2, PhaseRacing = 3, PhaseFinished = 4 };
enum RaceMode : int32_t { ModeRace = 0, ModeLastRider = 1, ModeElimination = 2, ModeTimeAttack = 3, ModeStunt = 4 };
enum ItemKind : int32_t {
  ItemNone = 0, ItemOilSlick, ItemShockwave, ItemEmp, ItemGoldenDuck, ItemDuckBlock, ItemMegaSlick, ItemDecoyBox
};

struct RaceSpec {
  int32_t mode = 0;
  int32_t track = 0;
  int32_t timeOfDay = 0;
  bool snow = false;
  int32_t laps = 3;
  int32_t rivals = 7;
  bool items = true;
};

struct BikeSpec {
  char kind = 'S';
  const char* name = "";
  const char* bikeClass = "";  // the table's "class" column
  float topSpeed = 0;          // m/s
  float accel = 0;
  float handling = 0;
  float trickRate = 0;
  const char* description = "";
};

struct CareerEvent {
  const char* name;
  const char* description;
  int32_t mode, track, timeOfDay;
  bool snow;
  int32_t laps, rivals, prize, goal;
};

constexpr int kRivalCount = 7;
constexpr int kCareerEvents = 8;
constexpr float kUpgradeTopSpeed = 2.5f, kUpgradeAccel = 2.0f, kUpgradeHandling = 0.06f;

extern const BikeSpec bikeTable[5];
extern const CareerEvent careerTable[kCareerEvents];
extern const char* const rivalNames[kRivalCount];
extern const uint32_t rivalColours[kRivalCount];
extern const char* const modeNames[5];
extern const char* const modeDescriptions[5];
extern const char* const timeOfDayNames[3];
extern const char* const cameraModeNames[4];
extern const char* const itemNames[8];  // index 0 is empty
extern const char* const upgradeNames[3];

// ---- records held by the race ----

struct FeedEntry {
  std::string lead, name, tail;
  float time = 0;  // realClock when pushed
};

struct Particle {
  Vec3 pos, vel;
  float life = 0, totalLife = 0;
  float size = 0, growth = 0;
  float gravity = 0, drag = 0;
  float alpha = 1;
  Vec3 colour;
  bool additive = false;
  float rotation = 0;
  int32_t kind = 0;  // 0 sprite, 1 fire, 2 smoke, 3 nitro flame, 4 frost mist, 5 ice glint, 6 spark
  float floor = 0.05f;
  int32_t burst = 0;  // sparks: 0 none, 1 will burst, 2 has burst
};

struct DebrisChunk {
  Vec3 pos, vel, angVel;
  Quat orientation;
  float life = 0;
  Vec3 colour;
};

struct Rider;

struct OilSlick {
  float s = 0, lateral = 0, life = 0, age = 0;
  Rider* dropper = nullptr;
  float radius = 1.0f;
};

struct GoldenDuck {
  Vec3 pos, vel;
  Rider* owner = nullptr;
  Rider* target = nullptr;
  float age = 0;
};

struct DuckBlock {
  float s = 0, lateral = 0, life = 0, age = 0, bounce = 0;
  Rider* owner = nullptr;
};

struct DecoyBox {
  float s = 0, lateral = 0, life = 0, age = 0;
  Rider* owner = nullptr;
  float x = 0, y = 0, z = 0;
};

struct PoleStand {
  float s = 0, lateral = 0, emptyTimer = 0;
  float x = 0, y = 0, z = 0;
};

struct RutSegment {
  Vec3 pos, side;
  float width = 0, along = 0, time = 0, strength = 1;
  int32_t rutId = 0;
};

struct GhostSample {
  float time = 0, distance = 0, lateral = 0, height = 0, heading = 0, flip = 0, spin = 0, wheelie = 0,
        stoppie = 0, superman = 0;
  uint8_t airborne = 0, besideLoop = 0;
};

struct ReplayRider {
  Rider* rider = nullptr;
  std::vector<Vec3> translations;
  std::vector<Quat> rotations;
  bool detached = false;
  bool active = false;
  float riderMatrix[16] = {};
  Vec3 riderPos;
  Quat riderRot;
  float brake = 0, speed = 0, lean = 0;
  int32_t gear = 1;
};

struct ReplayFrame {
  float time = 0;
  std::vector<ReplayRider> riders;
  std::vector<Part> particles;
  Vec3 focus, heading;
  float focusSpeed = 0;
};

// ---- riders ----

struct Rider {
  // identity and looks
  std::string name;
  Vec3 colourLinear;
  uint32_t colour = 0xFFFFFF;
  bool isPlayer = false;
  const BikeSpec* bike = nullptr;
  RiderRig rig;
  bool active = false;
  bool remote = false;

  // track state
  float dist = 0;  // extended distance
  float lateral = 0;
  float speed = 0;
  float headingOffset = 0;
  float lean = 0;
  float roll = 0;
  float pitch = 0;
  float brakeLevel = 0, throttleLevel = 0;
  bool nitroOn = false, slipstream = false;
  float steerRate = 0;

  // air, tricks and loops
  float height = 0, vertSpeed = 0;
  bool airborne = false;
  float airTime = 0, airTimePredicted = 0;
  float groundClimb = 0, groundSlope = 0;
  float takeoffDist = 0;
  float flipAngle = 0, spinAngle = 0, flipRate = 0, spinRate = 0;
  float supermanLevel = 0, supermanTime = 0;
  int32_t grabIndex = 0;  // 0 none, 1 seat grab, 2 no-hander, 3 can-can
  float grabLevel = 0;
  float grabTime[4] = {};  // per grab 1..3 (index 0 unused)
  bool airLatch[8] = {};   // throttle, brake, steer left, steer right, superman, three grabs
  float wheelieLevel = 0, wheelieLift = 0, wheelieTime = 0;
  float stoppieLevel = 0, stoppieTime = 0;
  bool planTrick = false;
  int32_t planFlips = 0, planSpins = 0, planSuperman = 0, planGrab = 0;
  int32_t trickPose = 0;
  float trickPoseWeight = 0;
  bool ridingLoop = false;
  bool besideLoop = false;
  float loopBlend = 1;
  float boostTimer = 0, boostCooldown = 0;

  // pose state (rig animation)
  bool placedOnLoop = false;
  bool yawValid = false;
  float prevYaw = 0, yawRate = 0;
  float wheelAngle = 0;
  float frontSpring = 0, rearSpring = 0, frontSpringVel = 0, rearSpringVel = 0;
  float prevSpeed = -1, accelSmooth = 0, loadSmooth = 0, prevClimb = 0;
  bool climbValid = false;

  // rival behaviour
  float aiSpeed = 70;
  float aiAggression = 1;
  float shoveCooldown = 0;
  float targetLateral = 0;
  float laneTimer = 0;
  bool laneHeld = false;  // a staged film shot holds the lane: no overtaking pull-out either
  int32_t personality = 0;
  bool grudge = false;
  float wheelieTimer = 0;
  float shoveTimer = 0;
  Rider* shoveTarget = nullptr;

  // race result
  float finishTime = 0;
  int32_t points = 0;
  int32_t takedowns = 0;
  int32_t lives = 3;
  bool out = false;
  float outTime = 0;

  // crash and tumble
  bool crashed = false;
  float protection = 0;
  float respawnSpeed = 24;
  float tumbleTime = 0;
  float tumbleSide = 0;
  Vec3 bikeVel;
  float tumbleSpin = 0, crashYaw = 0;
  Vec3 bodyVel, bodySpin;
  Vec3 crashForward, crashSide;
  float sparkGlow = 0;
  Vec3 sparkPos;
  float sparkAccum = 0;

  // shove
  float shoveSide = 0;     // side of the rider's own swing (+1 toward larger lateral)
  float shoveArm = 0;      // arm extension 0..1, read by the pose
  float shoveArmSide = 0;

  // item and pole
  int32_t item = ItemNone;
  float empTimer = 0, wobbleTimer = 0;
  float itemUseDelay = 0;
  bool hasPole = false;
  int32_t poleHits = 0;
  float swingTime = -1;
  float poleIdleTime = 0;
  float whackCooldown = 0;
  int32_t swingSide = 1;
  Rider* whackTarget = nullptr;
  bool swingHitDone = false;
  float headSquash = -1;

  // tyre ruts, rear wheel then front
  int32_t rutId[2] = {-1, -1};
  Vec3 rutLastPoint[2];
  float rutLength[2] = {};

  // exhaust effects
  float backfireFlash = 0;  // seconds of backfire flash left
  float lastThrottle = 0;
  bool lastGearUp = false;

  // engine model
  float rpm = 1200;
  int32_t gear = 1;
  float gearTimer = 0;

  // True when the rider is inside a loop and not passing beside it.
  bool onLoop(LoopHit& hit) const;
  // Extended distance gained per metre of ground: 56/11 while beside a loop's span, else 1.
  float distanceRate() const;
};

// ---- the race ----

struct Race {
  // services
  Gfx* gfx = nullptr;
  Audio* audio = nullptr;

  // rig
  RigTemplate rigTemplate;

  // settings
  Settings settings;

  // riders
  std::deque<Rider> riders;
  std::vector<Rider*> active;
  Rider* player = nullptr;

  // phase and clocks
  uint32_t phase = PhaseNone;
  bool paused = false;
  float raceClock = 0;
  float countdown = 0;
  float bayClock = 0;
  float slowMoTimer = 0;
  float timeScale = 1;
  float cameraKick = 0;
  int32_t cameraMode = 0;
  float steer = 0;
  float nitro = 1;
  float toolTimer = 0;

  // shove
  bool shoving = false;
  float shoveSide = 0;
  float shoveTime = 0;
  bool shoveResolved = false;
  float shoveWait = 0;
  Rider* shoveVictim = nullptr;

  // laps and results
  int32_t lapsDone = -1;
  float lapStart = 0;
  float bestLap = 1e9f;
  float resultsDelay = -1;
  float celebration = -1;
  bool resultsShown = false;

  // effects
  std::vector<Particle> particles;
  std::vector<DebrisChunk> debris;
  float lastBackfireSound = -10;  // realClock of the last backfire pop, shared by all riders

  // HUD
  std::vector<FeedEntry> feedList;  // newest first, at most 4 (pushed through feed())
  std::string bannerTitle, bannerSub;
  float bannerTime = -10;
  uint8_t bannerStyle = 0;
  std::string popupText;
  int32_t popupValue = 0;
  float popupTime = -10;
  float flash = 0;
  Vec3 flashColour{1, 1, 1};
  int32_t comboCount = 0;
  float comboTimer = 0;
  float lastLandTime = -9;
  int32_t orbChain = 0;
  float orbChainTime = -10;

  // input (rebuilt every frame by the main loop)
  RaceInputs input;

  // camera
  float camFov = 62;
  Vec3 camEye, camTarget, camUp{0, 1, 0};
  bool crashCam = false;
  float skyView = 0;

  // real time
  float realClock = 0;
  bool autopilot = false;

  // set-up
  RaceSpec spec;
  int32_t careerEvent = -1;
  BikeSpec bike;  // upgraded copy of the player's row in a career race
  int32_t prizeWon = 0;
  bool goalMet = false;
  float stuntTimer = 120;
  float elimTimer = 30;

  // items and poles
  std::vector<OilSlick> oilSlicks;
  std::deque<RutSegment> ruts;
  int32_t rutCounter = 0;
  std::vector<Vertex> rutVertices;
  std::vector<uint32_t> rutIndices;
  std::vector<GoldenDuck> goldenDucks;
  std::vector<DuckBlock> duckBlocks;
  std::vector<DecoyBox> decoyBoxes;
  std::vector<PoleStand> poleStands;

  // commentary and mode rules
  float takedownFlash = 0;
  std::string commentary;
  float commentaryTime = -10;
  float commentaryTimer = 0;
  int32_t outCount = 0;
  Rider* leader = nullptr;
  bool finalLapCalled = false;
  float kerbTimer = 0;

  // rumble
  float shake = 0, shakeRoll = 0;

  // ghost
  Rider ghost;
  std::vector<GhostSample> ghostLap;
  std::vector<GhostSample> ghostBest;
  float ghostBestTime = 0;
  float ghostClock = 0;
  bool timeAttack = false;
  std::filesystem::path ghostDir;

  // replay and photo mode
  std::deque<ReplayFrame> replay;
  float replayTick = 0;
  bool replayViewing = false;
  float replayTime = 0;
  float replayStart = 0;
  int32_t replayShot = -1;
  Vec3 replayAnchor;
  std::vector<Part> replayParticles;
  bool photoMode = false;
  Vec3 photoPos;
  float photoYaw = 0, photoPitch = 0, photoFov = 55;
  float photoExposure = 1;

  // engine sound
  Vec3 listenerVel, prevListenerPos;
  bool listenerValid = false;
  Rider* engineRiders[2] = {nullptr, nullptr};
  float playerRpmFrac = 0;
  int32_t playerGear = 1;

  // online
  bool saveNeeded = false;
  bool onlineRace = false;
  std::function<void(Rider*, int)> shoveHook;

  Race();
  ~Race();
  Race(const Race&) = delete;
  Race& operator=(const Race&) = delete;

  // --- field of riders ---
  void createRiders();
  void applyPlayerLooks();
  void applyRivalLooks();
  void collectActive();

  // --- reset, restart ---
  void reset();
  void restart();

  // --- per frame ---
  void update(float dt);
  void banner(const std::string& title, const std::string& sub, uint8_t style);
  void popup(const std::string& text, int32_t value);
  void feed(const std::string& lead, const std::string& name, const std::string& tail);
  void shakePad(float a, float b);  // raises the two rumble levels with max
  void finish();
  // Steps of update(): finishes by distance, ghost recording, lap counting, ghost playback.
  void updateFinishes();
  void recordGhost(float L);
  void updateLaps();
  void playGhost(float L);

  // --- standings ---
  std::vector<Rider*> standings() const;
  void standings(std::vector<Rider*>& out) const;
  void addPoints(Rider* r, int32_t points, const std::string& text);

  // --- filled by the riding, effects, items, modes, camera, replay and ghost code ---
  void updatePlayer(float dt);
  void updateAi(Rider* r, float dt);
  void tumble(Rider* r, float dt);
  void resolveContacts(float dt);
  void updateFeatures(Rider* r, float dt);
  void placeRider(Rider* r, float dt);
  // The player's bike on its stand in the garage bay (front end).
  void placeInGarageBay(Rider* r);
  void animateRider(Rider* r, float dt, bool fullBody);
  void recordRuts(Rider* r);
  void updateItems(float dt);
  void updatePoles(float dt);
  void placePoleStands();
  void updateModeRules(float dt);
  void snowSpray(float dt);
  void emitEffects(float dt);
  // Particle spawners: spawnParticle drops the oldest 200 when 3200 are live, spawnSpark adds nothing then,
  // spawnParticleAt never checks (the next capped spawn trims the list).
  void spawnParticle(const Vec3& pos, const Vec3& vel, float life, float size, const Vec3& colour, float gravity,
                     float growth, float drag, bool additive, float alpha);
  void spawnParticleAt(int32_t kind, const Vec3& pos, const Vec3& vel, float life, float size, float growth,
                       const Vec3& colour, float lift, float drag, float alpha);
  void spawnSpark(const Vec3& pos, const Vec3& vel, float life, float size, float burstChance);
  // Sparks, debris and smoke of a crash at p (speed v, rider colour, unit forward f).
  void crashBurst(const Vec3& p, float v, const Vec3& colour, const Vec3& f);
  // Appends one renderer particle per live particle, oldest first, at most limit.
  void particleInstances(std::vector<Part>& out, size_t limit) const;
  // Scene submission: refills the renderer's per-frame lists from the race (once per frame, before render).
  void submit();
  void submitItems();
  void buildRutMesh();
  void shoveImpact();
  void recordReplay(float dt);
  void updateReplay(float dt);
  void updateCamera(float dt);
  void updateEngineAudio(float dt);
  void engineFor(Rider* r, float dt, bool neutral, EngineParams& out);
  void careerResult();
  void announce(const std::string& text, float weight);
  void clearRagdoll(Rider* r);
  void loadGhost();
  void saveGhost();
  // The player's gap in seconds to the ghost at the player's distance into the lap (0 without a ghost).
  float ghostGap() const;
  // Starts the replay viewer when at least 30 frames are kept; leaveReplay restores the present.
  void enterReplay();
  void leaveReplay();
  // Uses the rider's held item and clears it; nothing without one.
  void useItem(Rider* r);
  // The pole whack action.
  void startWhack(Rider* r);
  // The rig root of a rider (its bike's world position).
  Vec3 riderRoot(const Rider* r) const;

  // --- riding, tricks, crashes, shoves, camera and mode rules ---
  void takeoff(Rider* r);
  void land(Rider* r);
  // Knocks a rider down to side ±1; false (nothing changes) when it is already down, protected or out.
  bool crash(Rider* r, float side);
  void respawn(Rider* r);
  // The player's crash reason with its hint, shown after the crash's own banner.
  void crashBanner(const std::string& title, const std::string& sub);
  void crashPlayer();                     // the command line's crash test
  void onlineHit(Rider* r, float side);   // an online peer's hit; bypasses protection
  Rider* shoveTarget(float side);         // who the player's shove would hit (side −1, 0 auto, +1)
  void startShove(float side);
  void onlineTakedown(const std::string& victim);
  void eliminate(Rider* r, const std::string& reason);
  void wantRevenge(Rider* r);
  int ridersLeft() const;
  void cycleCamera();
  // The name of the key bound to an action, for hint texts that must follow rebinding.
  std::string boundKeyName(int action) const;
  float leadCallTime = -10;  // realClock of the last lead-change call
};

extern Race race;

// Gives the freshly built track's orbs and boxes their world positions, resets the race and parks
// the game in the front end.
void placePickups();
// Starts a race from the caller's set-up (modes 3 and 4 force 0 rivals, written back into `spec`),
// careerIndex −1 for a quick race.
void startRace(RaceSpec& spec, int careerIndex);
// The quick race as the settings hold it, with the quick race's own laps and rivals.
RaceSpec quickRaceSpec(const Settings& s);
// "m:ss.cc" of a time in seconds.
std::string raceTimeText(float seconds);

// Services of the world layer and the front end that the race start calls. Until their owners define
// them, sim/world_seam.cpp and sim/frontend_seam.cpp hold stand-ins that do nothing.
void loadTrack(int id);
void applySky(const RaceSpec& spec);
extern uint32_t screen;
