/*
 * Turns the server's race messages into changes on the local race and reports the player's riding
 * back. prepare fills netRace and starts a race whose countdown is held, onGo releases it, onFrame
 * queues timestamped samples, and updateRemotes blends those samples into the rival riders and
 * sends the player's own state on a timer. The order of netRace.remotes must stay that of the
 * server's grid, because onFrame matches riders by index while hits, finishes and departures go by
 * name. leaveRace clears this state and hands the race object back to the front end.
 */
#include "online/netrace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/json.h"
#include "online/net.h"
#include "online/session.h"
#include "sim/race.h"
#include "ui/kit.h"
#include "ui/screens.h"

namespace on {

NetRace netRace;

namespace {

constexpr float kHeldCountdown = 3.9f;  // the countdown cannot run out before "go"
constexpr float kGetUpProtection = 3.25f;

// A time from the server (ms since 1970): a finite number in (0, 1e14], else 0 (treated as missing).
double serverTime(const JVal& v) {
    // A value that is missing or not a number reads as 0 and so fails the range test below.
    const double t = jsonFinite(v, 0);
    return t > 0 && t <= 1e14 ? t : 0;
}

// A missing name reads as "", so the checks on signedIn and accountName keep it from matching an
// account name that is still empty.
bool isMe(const std::string& name) { return signedIn && !accountName.empty() && name == accountName; }

// Whether a "prepare" may set up a race now: not while an offline race is being played (its riders and screen
// would be torn away under the player).
bool preparePermitted() {
    if (!race.player) return false;
    // A running online race may be replaced, since prepare leaves it first.
    if (race.onlineRace) return true;
    return race.phase == PhaseNone || race.phase == PhaseFrontEnd;
}

void dressRemote(Rider& r, const RemoteRider& e) {
    const Kit& k = e.kit;
    r.remote = true;
    r.name = e.name;
    // The clamp keeps the index inside the table whatever bike number the kit holds.
    r.bike = &bikeTable[std::clamp(k.bike, 0, 4)];
    r.rig.setBike(r.bike->kind);
    r.colour = k.paint & 0xFFFFFF;
    r.colourLinear = hexToLinear(r.colour);
    RiderLook l;
    l.paint = hexToLinear(k.paint);
    l.accent = hexToLinear(k.accent);
    l.wheels = hexToLinear(k.wheels);
    l.suit = hexToLinear(k.suit);
    l.helmet = hexToLinear(k.helmet);
    l.finish = std::clamp(k.finish, 0, 4);
    r.rig.applyLook(l);
}

// Moves value the fraction k of the way to target. Callers cap k at 1 so that a long frame lands
// on the target instead of passing it: 10 * dt with dt = 0.2 would be 2.
float ease(float value, float target, float k) { return value + (target - value) * k; }

// Needs a rider and at least one sample; updateRemotes checks both before calling.
void placeRemote(RemoteRider& e, double renderMs, float dt) {
    Rider* rider = e.rider;
    if (e.left) {
        rider->out = true;
        rider->rig.visible = false;
        return;
    }
    // Samples the render time has passed are dropped, but the loop stops at two so there is still
    // a pair to blend. With times 1000, 1050 and 1100 and renderMs 1060, the first goes and u
    // becomes (1060 - 1050) / 50 = 0.2.
    std::deque<RemoteSample>& s = e.samples;
    while (s.size() > 2 && renderMs >= s[1].time) s.pop_front();
    const RemoteSample& a = s[0];
    const RemoteSample& b = s.size() > 1 ? s[1] : s[0];
    // Past the newest sample u stays at 1, so the rider holds that position rather than being
    // extrapolated. The sample from prepare has time 0, so against a real server time u is almost
    // 1 at once.
    const double u = b.time > a.time ? std::clamp((renderMs - a.time) / (b.time - a.time), 0.0, 1.0) : 1.0;
    float p[kRidePosCount];
    for (int i = 0; i < kRidePosCount; ++i) p[i] = float(a.pos[i] + (b.pos[i] - a.pos[i]) * u);

    const bool aDown = a.pos[7] > 0.5f, bDown = b.pos[7] > 0.5f;
    // A crash starts when both samples say down and ends when either says up. The wait on
    // tumbleTime keeps a rider who was crashed locally from being stood up at once by delayed
    // samples that still show him upright.
    if (aDown && bDown && !rider->crashed) {
        rider->protection = 0;
        race.crash(rider, p[12] >= 0 ? 1.0f : -1.0f);
    } else if ((!aDown || !bDown) && rider->crashed && rider->tumbleTime > 0.4f) {
        race.clearRagdoll(rider);
        rider->protection = kGetUpProtection;
    }

    rider->dist = p[0];
    rider->lateral = p[1];
    rider->speed = p[2];
    rider->headingOffset = p[3];
    rider->height = p[4];
    rider->flipAngle = p[5];  // the flip rotation the rig shows in the air
    rider->roll = p[6];
    // A 0 or 1 that was blended like the other numbers, so it switches just past halfway between
    // the samples.
    rider->ridingLoop = p[8] > 0.5f;
    rider->wheelieLevel = p[9];
    rider->supermanLevel = p[10];

    // besideLoop and loopBlend are not among the numbers sent, so they are worked out here from
    // the distance, the lateral position and ridingLoop.
    LoopHit hit;
    if (!findLoop(rider->dist, hit)) {
        rider->besideLoop = false;
        rider->loopBlend = 0;
    } else if (hit.offset >= 0) {
        if (hit.inside) rider->besideLoop = !rider->ridingLoop;
    } else {
        rider->besideLoop = false;
        rider->loopBlend = ease(rider->loopBlend, rider->lateral < -1 ? 1.0f : 0.0f, std::min(2.5f * dt, 1.0f));
    }

    // Flag bits can't be blended: halfway between 1 (nitro) and 8 (airborne) is 4.5, which would
    // read as throttle. The nearer sample's value is taken whole, and a negative one counts as no
    // flags.
    const int flags = int(std::max(u >= 0.5 ? b.pos[11] : a.pos[11], 0.0f));
    rider->nitroOn = flags & 1;
    rider->brakeLevel = flags & 2 ? 1.0f : 0.0f;
    rider->throttleLevel = flags & 4 ? 1.0f : 0.0f;
    rider->airborne = flags & 8;
    // Bits 4 and 5 hold the pose: 44 is 32 + 8 + 4, so pose 2, airborne, throttle on.
    rider->trickPose = (flags >> 4) & 3;
    rider->trickPoseWeight =
        ease(rider->trickPoseWeight, rider->trickPose != 0 ? 1.0f : 0.0f, std::min(10 * dt, 1.0f));

    // One signed number carries both arm and side: the size is the arm, the sign is the side, and
    // 0 gives side 1.
    rider->shoveArm = std::fabs(p[12]);
    rider->shoveArmSide = p[12] >= 0 ? 1.0f : -1.0f;

    // The slope is the height difference between one unit ahead and one behind, divided by the
    // distance of 2. Further out than 9.25 to either side the ground counts as flat.
    rider->groundSlope = std::fabs(rider->lateral) <= 9.25f
                             ? (kickerHeight(rider->dist + 1) - kickerHeight(rider->dist - 1)) / 2
                             : 0.0f;
    // Sample times are in ms, so a rise of 0.5 over 50 ms gives 10 per second. The minimum of 1
    // avoids dividing by zero when a and b are the same sample.
    rider->vertSpeed = float((b.pos[4] - a.pos[4]) * 1000.0 / std::max(b.time - a.time, 1.0));
}

void sendRide() {
    if (!race.player) return;
    float pos[kRidePosCount];
    readOwnRider(*race.player, pos);
    net.send(rideMsg(netRace.raceId, pos));
}

}  // namespace

std::string loadedMsg(const std::string& raceId) { return "{\"type\":\"loaded\",\"race\":" + jsonQuote(raceId) + "}"; }

std::string rideMsg(const std::string& raceId, const float pos[kRidePosCount]) {
    return "{\"type\":\"ride\",\"race\":" + jsonQuote(raceId) + ",\"pos\":" + ridePosJson(pos) + "}";
}

// A negative side goes out as -1 and anything else, zero included, as 1.
std::string shoveMsg(const std::string& raceId, const std::string& victim, int side) {
    return "{\"type\":\"shove\",\"race\":" + jsonQuote(raceId) + ",\"name\":" + jsonQuote(victim) +
           ",\"side\":" + (side < 0 ? "-1" : "1") + "}";
}

// The index layout must match what placeRemote reads, since the same 13 numbers come back for the
// other riders in "frame".
void readOwnRider(const Rider& r, float pos[kRidePosCount]) {
    pos[0] = r.dist;
    pos[1] = r.lateral;
    pos[2] = r.crashed ? 0.0f : std::clamp(r.speed, 0.0f, 130.0f);
    pos[3] = r.headingOffset;
    pos[4] = r.height;
    pos[5] = r.flipAngle;
    pos[6] = r.roll;
    pos[7] = r.crashed ? 1.0f : 0.0f;
    pos[8] = r.ridingLoop ? 1.0f : 0.0f;
    pos[9] = r.wheelieLevel;
    pos[10] = r.supermanLevel;
    // Packs the pose into bits 4 and 5 above four on/off bits. The largest value is 3 * 16 + 15 =
    // 63, which a float holds exactly and which passes clampRide unchanged.
    pos[11] = float(std::clamp(r.trickPose, 0, 3) * 16 + (r.nitroOn ? 1 : 0) + (r.brakeLevel > 0.5f ? 2 : 0) +
                    (r.throttleLevel > 0.5f ? 4 : 0) + (r.airborne ? 8 : 0));
    pos[12] = r.shoveArm * r.shoveArmSide;
}

// The first match wins if a name occurs twice, and the player's own entry can be found too. The
// pointer is good until netRace is reset.
RemoteRider* findRemote(const std::string& name) {
    for (RemoteRider& e : netRace.remotes)
        if (e.name == name) return &e;
    return nullptr;
}

void prepare(const JVal& m) {
    if (!preparePermitted()) return;
    // The old race ends here even if the new grid turns out not to hold the player.
    if (netRace.active) leaveRace();
    netRace = NetRace();

    const JVal& grid = m.get("grid");
    // Type 4 is an array; anything else counts as an empty grid, and the search for the player
    // then fails.
    const size_t n = grid.type == 4 ? std::min(grid.array.size(), kNetGridMax) : 0;
    // The player must be in the grid before any rival slot is handed out: otherwise no race is set up and the
    // rivals stay as they are.
    int own = -1;
    for (size_t i = 0; i < n && own < 0; ++i)
        if (isMe(jsonStr(grid.array[i].get("name")))) own = int(i);
    if (own < 0) return;

    netRace.active = true;
    netRace.waitingForGo = true;
    netRace.raceId = jsonStr(m.get("race"));
    netRace.laps = int(jsonInt(m.get("laps"), 1, 99, 1));
    netRace.eventId = jsonStr(m.get("event"));
    netRace.ownIndex = own;

    std::vector<Rider*> freeSlots;
    for (Rider& r : race.riders)
        if (&r != race.player) freeSlots.push_back(&r);
    size_t taken = 0;
    // An entry that finds no free slot keeps a null rider but is still stored, because onFrame
    // relies on remotes having the same indexes as the grid.
    for (size_t i = 0; i < n; ++i) {
        const JVal& entry = grid.array[i];
        RemoteRider e;
        e.name = jsonStr(entry.get("name"));
        e.kit = readKit(entry.get("kit"));
        if (int(i) == own) {
            e.rider = race.player;
        } else if (taken < freeSlots.size()) {
            e.rider = freeSlots[taken++];
            dressRemote(*e.rider, e);
        }
        // Its time stays 0, so the first valid frame counts as newer. A position that can't be
        // read leaves zeros.
        RemoteSample first;
        readRidePos(entry.get("pos"), first.pos);
        e.samples.push_back(first);
        netRace.remotes.push_back(std::move(e));
    }

    RaceSpec spec;
    spec.mode = ModeRace;
    spec.track = 0;
    spec.timeOfDay = 0;
    spec.snow = false;
    spec.laps = netRace.laps;
    spec.rivals = int(taken);
    spec.items = false;
    race.onlineRace = true;
    startRace(spec, -1);  // builds the track, applies the sky, restarts into the countdown, screen 8

    // Done after startRace, whose restart would otherwise replace the grid positions. The player's
    // own rider is placed here too, and targetLateral is set so that nobody steers away from his
    // place.
    for (RemoteRider& e : netRace.remotes) {
        if (!e.rider) continue;
        e.rider->dist = e.samples.front().pos[0];
        e.rider->lateral = e.samples.front().pos[1];
        e.rider->targetLateral = e.rider->lateral;
    }

    race.banner("GET READY", "Waiting for every rider to load", 0);
    race.countdown = kHeldCountdown;
    race.shoveHook = [](Rider* victim, int side) { sendShove(victim, side); };
    // Sent last, once the race is built and the countdown is held.
    net.send(loadedMsg(netRace.raceId));
}

void onGo(const JVal& m) {
    // The second test makes a repeated "go" harmless to a countdown that is already running.
    if (!netRace.active || !netRace.waitingForGo) return;
    netRace.waitingForGo = false;
    const double at = jsonFinite(m.get("at"), 0), sent = jsonFinite(m.get("now"), 0);
    // A "go" read late (a slow frame kept it waiting) counts down only what is left until the server's start. Only
    // a plausible delay by the clock estimate counts; anything else is an estimate gone wrong.
    const double late = serverNow() - sent;
    // Both times come from the server, so their difference doesn't depend on the local clock. With
    // a start 3000 ms after sending and 400 ms of delay, 2.6 seconds are left.
    const double wait = (at - sent - (late > 0 && late < 5000 ? late : 0)) / 1000;
    race.countdown = float(std::clamp(wait, 0.5, 5.0));  // all times are finite, so wait is never NaN
    race.banner("", "", 0);
}

void onFrame(const JVal& m) {
    if (!netRace.active) return;
    const double t = serverTime(m.get("now"));
    if (t > 0) {
        // The estimate of the server clock follows a server that runs later quickly and an earlier one slowly.
        const double e = t - epochMs();
        // A message delayed on its way makes e smaller, so high readings are the better ones. From
        // an offset of 100, a reading of 200 moves it to 130, but a reading of 0 only to 98.
        serverOffsetMs += (e - serverOffsetMs) * (e > serverOffsetMs ? 0.3 : 0.02);
    }
    const JVal& grid = m.get("grid");
    if (grid.type != 4) return;
    const size_t n = std::min(grid.array.size(), netRace.remotes.size());
    for (size_t i = 0; i < n; ++i) {
        // The player's rider is driven locally, so the server's echo of it is ignored.
        if (int(i) == netRace.ownIndex) continue;
        const JVal& g = grid.array[i];
        RemoteRider& e = netRace.remotes[i];
        // Accepting only newer times keeps the samples in ascending order, which placeRemote
        // needs, and drops repeated frames.
        if (t > 0 && (e.samples.empty() || t > e.samples.back().time)) {
            RemoteSample s;
            s.time = t;
            readRidePos(g.get("pos"), s.pos);
            e.samples.push_back(s);
            // While the race waits for "go", placeRemote isn't called and removes nothing, so this
            // cap bounds the queue.
            if (e.samples.size() > kRemoteSamplesMax) e.samples.pop_front();
        }
        e.left = g.get("left").type == 1 && g.get("left").boolean;
        e.hits = int(jsonInt(g.get("hits"), 0, 999999, 0));
    }
}

void onHit(const JVal& m) {
    if (!netRace.active) return;
    const std::string& by = jsonStr(m.get("by"));
    const std::string& name = jsonStr(m.get("name"));
    const float side = jsonFinite(m.get("side"), 1) < 0 ? -1.0f : 1.0f;
    if (!isMe(name)) {
        // A rider without a slot, or one already down, is not hit again, but the feed below still
        // reports the shove.
        RemoteRider* e = findRemote(name);
        if (e && e->rider && e->rider != race.player && !e->rider->crashed) race.onlineHit(e->rider, side);
    } else {
        if (race.player && !race.player->crashed) race.onlineHit(race.player, side);
        race.banner("Shoved!", "by " + by, 1);
    }
    // The shover gets the takedown, bystanders get a feed line, and the victim has already had the
    // banner.
    if (isMe(by))
        race.onlineTakedown(name);
    else if (!isMe(name))
        race.feed(by + " shoved ", name, "");
}

void onFinish(const JVal& m) {
    if (!netRace.active) return;
    const std::string& name = jsonStr(m.get("name"));
    if (RemoteRider* e = findRemote(name)) e->finishMs = std::clamp(jsonFinite(m.get("ms"), 0), 0.0, 1e12);
    if (!isMe(name)) race.feed("", name, " finished");
}

void onDeparted(const JVal& m) {
    if (!netRace.active) return;
    const std::string& name = jsonStr(m.get("name"));
    // Only marks the entry; placeRemote hides the rider on a later update.
    if (RemoteRider* e = findRemote(name)) e->left = true;
    race.feed("", name, " left the race");
}

void onResults(const JVal& m) {
    if (!netRace.active) return;
    netRace.resultsIn = true;
    const JVal& c = m.get("cancelled");
    netRace.cancelled = c.type == 1 && c.boolean;
    netRace.results.clear();
    const JVal& rows = m.get("rows");
    if (rows.type == 4) {
        for (size_t i = 0; i < rows.array.size() && i < kNetGridMax; ++i) {
            const JVal& r = rows.array[i];
            ResultRow row;
            row.name = jsonStr(r.get("name"));
            // Finish times beyond a day read as no time; counts saturate.
            const double ms = jsonFinite(r.get("ms"), 0);
            row.ms = ms > 0 && ms < 86400000.0 ? ms : 0;
            row.hits = int(jsonInt(r.get("hits"), 0, 999999, 0));
            row.points = int(jsonInt(r.get("points"), -999999, 999999, 0));
            row.place = int(jsonInt(r.get("place"), 0, 99, 0));
            row.left = r.get("left").type == 1 && r.get("left").boolean;
            netRace.results.push_back(std::move(row));
        }
    }
    if (netRace.cancelled) {
        // leaveRace resets netRace, including the rows just read, so nothing after it may use
        // them.
        leaveRace("The race was called off");
        return;
    }
    // Results can arrive while the player is still riding; the local race is then ended here.
    if (race.phase != PhaseFinished) {
        race.phase = PhaseFinished;
        race.resultsShown = true;
    }
}

void updateRemotes(float dt) {
    if (!netRace.active) return;
    if (netRace.waitingForGo) {
        race.countdown = std::max(race.countdown, kHeldCountdown);
        return;
    }
    // The local clock plus the offset estimates the server's time. Staying behind it gives the
    // next sample time to arrive, so there are usually two to blend between.
    const double renderMs = epochMs() + serverOffsetMs - kRemoteDelayMs;
    for (RemoteRider& e : netRace.remotes)
        if (e.rider && e.rider != race.player && !e.samples.empty()) placeRemote(e, renderMs, dt);

    if (race.phase == PhaseRacing || race.phase == PhaseFinished) {
        const double now = monoClock();
        if (now >= netRace.nextRideMs) {
            // Counted from now and not from the missed due time, so a slow frame isn't followed by
            // a burst of messages.
            netRace.nextRideMs = now + kRideIntervalMs;
            sendRide();
        }
    }
}

void leaveRace(const std::string& toast) {
    if (!netRace.active) return;
    // Clearing active first makes a second call return at once.
    netRace = NetRace();
    race.onlineRace = false;
    race.shoveHook = nullptr;
    race.paused = false;
    race.reset();
    race.phase = PhaseFrontEnd;
    race.applyRivalLooks();
    race.reset();
    if (race.player) race.player->name = accountName;
    // A caller that wants another screen has to set it after this call, as onlineResults does for
    // the leaderboard.
    screen = ScreenMultiplayer;
    if (!toast.empty()) showToast(toast);
}

void sendShove(Rider* victim, int side) {
    if (!netRace.active || !victim) return;
    // For a rival, the name is the one dressRemote copied from the grid, so the server can match
    // it.
    net.send(shoveMsg(netRace.raceId, victim->name, side));
}

}  // namespace on
