// The engine model of every rider (gearbox, rpm with inertia, ignition cut) and the choice of which
// three engines the audio engine voices: the player's and the two nearest other riders'.
#include <algorithm>
#include <cmath>

#include "sim/race.h"
#include "sim/riding_util.h"

namespace {

// The figures engineFor works from: the rpm range of the bike's engine and the layout index by
// which the engine voice picks its firing pattern.
struct EngineSpec {
    float redline, idle;
    int32_t layout;
};

EngineSpec engineSpec(const Rider* r) {
    char kind = r->bike ? r->bike->kind : 'S';
    switch (kind) {
        case 'C': return {9800.0f, 1200.0f, 3};
        case 'G': return {12500.0f, 1300.0f, 0};
        case 'M': return {10500.0f, 1600.0f, 2};
        case 'N': return {10200.0f, 1250.0f, 1};
        case 'S': return {11200.0f, 1300.0f, 1};
        default: return {14500.0f, 1400.0f, 0};
    }
}

// Share of (top speed + 32) at which a gear reaches the redline: with a top speed of 77, first
// gets there at 109 * 0.33 = 36 and sixth at 109. wheelRpm indexes this with a one-based gear, so
// callers must pass 1 to 6.
constexpr float kRatios[6] = {0.33f, 0.47f, 0.6f, 0.72f, 0.84f, 1.0f};

float wheelRpm(float v, float topSpeed, int gear, float redline) {
    return v / ((topSpeed + 32.0f) * kRatios[gear - 1]) * redline;
}

// A silent engine: volume 0 lets an unused voice fade out, and the redline must not be zero
// because rpm is divided by it.
EngineParams defaultParams() {
    EngineParams p;
    p.rpm = 0.0f;
    p.throttle = 0.0f;
    p.volume = 0.0f;
    p.pitch = 1.0f;
    p.redline = 14000.0f;
    p.layout = 0;
    p.cut = 0;
    p.muffle = 0.0f;
    return p;
}

}  // namespace

// Advances the rider's gear, shift timer and rpm, and fills out except for volume, pitch and
// muffle, which the caller sets. With dt = 0 the rpm and the timer's countdown stand still, so a
// rider can be read again in the same frame.
void Race::engineFor(Rider* r, float dt, bool neutral, EngineParams& out) {
    if (!r) return;
    const EngineSpec spec = engineSpec(r);
    const float R = spec.redline;
    out.redline = R;
    out.layout = spec.layout;
    out.cut = 0;
    const float thrIn = std::clamp(r->throttleLevel, 0.0f, 1.0f);
    const float brake = r->brakeLevel;
    float T = (1.0f - std::clamp(brake, 0.0f, 1.0f)) * thrIn;

    // The engine dies away without touching gear or timer; the cap keeps a long frame from taking
    // the rpm below zero.
    if (r->crashed) {
        r->rpm -= std::min(1.5f * dt, 1.0f) * r->rpm;
        out.throttle = 0.0f;
        out.rpm = r->rpm;
        return;
    }

    const float v = r->speed;
    const float top = r->bike ? r->bike->topSpeed : 77.0f;
    float target, rate;
    if (!neutral && v >= 1.5f) {
        int g = std::clamp(r->gear, 1, 6);
        // No new shift until the last one's timer is back at exactly zero, which the clamps below
        // ensure. With a top speed of 77 and full throttle, first gives way to second above 0.95 *
        // 36 = 34.
        if (r->gearTimer == 0.0f && !r->airborne) {
            int change = 0;
            if (g < 6 && wheelRpm(v, top, g, R) > R * (T > 0.5f ? 0.95f : 0.7f)) {
                // The sign tells the shifts apart: positive is 65 ms of ignition cut going up,
                // negative 140 ms of throttle blip going down.
                r->gearTimer = 0.065f;
                g++;
                change = 1;
            } else if (g > 1 && wheelRpm(v, top, g - 1, R) < R * (brake > 0.3f ? 0.8f : 0.55f)) {
                r->gearTimer = -0.14f;
                g--;
                change = -1;
            }
            if (change != 0 && r == player && dt > 0.0f && audio) {
                float loud = cameraMode <= 1 ? 0.55f : 0.8f;
                audio->gearChange.exchange(change > 0 ? loud : -loud);
            }
        }
        r->gear = g;
        // Lifts the rpm while pulling away with slow wheels: at speed 2 and full throttle it adds
        // 0.8 * 3000 = 2400 to idle, from speed 10 nothing.
        const float launch = g == 1 ? (1.0f - std::clamp(0.1f * v, 0.0f, 1.0f)) * T * 3000.0f : 0.0f;
        const float cap = 0.96f * R;
        const float W = wheelRpm(v, top, g, R);
        if (!r->airborne) {
            target = std::min(std::max(launch + spec.idle, W), cap);
            rate = 14.0f;
        } else {
            target = std::min(W, cap);
            if (T > 0.3f || r != player) {
                target = std::min(1.12f * target, 1.02f * R);
                if (r != player) T = std::max(T, 0.6f);
            } else {
                target *= 0.8f;
            }
            rate = 1.5f;
        }
        if (r->ridingLoop) T = std::max(T, 0.8f);
    } else {
        r->gear = 1;
        target = thrIn * 0.72f * R + spec.idle;
        rate = thrIn > 0.05f ? 7.0f : 3.5f;
    }

    if (r->gearTimer > 0.0f) {
        out.cut = 1;
        r->gearTimer = std::max(r->gearTimer - dt, 0.0f);
    } else if (r->gearTimer < 0.0f) {
        T = std::max(T, 0.75f);  // throttle blip on the way down
        r->gearTimer = std::min(r->gearTimer + dt, 0.0f);
    }
    if (r->nitroOn || r->boostTimer > 0.0f) T = 1.0f;

    // At rate 14 and 60 frames a second this covers 23% of the gap per frame; the cap at 1
    // prevents overshoot on long frames.
    r->rpm += std::min(rate * dt, 1.0f) * (target - r->rpm);
    out.rpm = r->rpm;
    out.throttle = T;
}

void Race::updateEngineAudio(float dt) {
    const Vec3 pos = gfx ? gfx->camPos : camEye;
    if (dt > 0.0001f) {
        const float k = std::min(8.0f * dt, 1.0f);
        const Vec3 d = (pos - prevListenerPos) * (1.0f / dt);
        listenerVel += (d - listenerVel) * k;
    }
    prevListenerPos = pos;
    const bool free = phase == PhaseCountdown;

    if (player) {
        EngineParams p = defaultParams();
        engineFor(player, dt, free, p);
        if (player->out) {
            p.volume = 0.0f;
        } else {
            p.volume = cameraMode <= 1 ? 0.24f : 0.3f;
            if (player->crashed) p.volume *= std::clamp(p.rpm * 0.00125f, 0.0f, 1.0f);
        }
        if (audio) audio->setEngine(0, p);
        playerGear = player->gear;
        playerRpmFrac = std::clamp(p.rpm / p.redline, 0.0f, 1.0f);
    }

    struct Candidate {
        float d;
        Rider* r;
    };
    std::vector<Candidate> near;
    for (Rider* r : active) {
        if (r == player || r->out) continue;
        EngineParams scratch = defaultParams();
        engineFor(r, dt, free, scratch);  // every engine runs, heard or not
        if (r->crashed) continue;
        const float d = (riderRoot(r) - pos).length();
        if (d >= 110.0f) continue;
        near.push_back({d, r});
    }
    std::sort(near.begin(), near.end(), [](const Candidate& a, const Candidate& b) { return a.d < b.d; });
    // Slots X, Y with Y now nearest give A = Y, B = X, and the swap below restores X, Y. A lone
    // rider from the second slot goes back there and leaves the first empty.
    Rider* A = near.size() > 0 ? near[0].r : nullptr;
    Rider* B = near.size() > 1 ? near[1].r : nullptr;
    // A rider keeps its voice while the two stay nearest.
    if ((A && A == engineRiders[1]) || (B && B == engineRiders[0])) std::swap(A, B);

    Rider* slots[2] = {A, B};
    for (int k = 0; k < 2; k++) {
        Rider* r = slots[k];
        engineRiders[k] = r;
        EngineParams p = defaultParams();
        if (r) {
            // The loop above has already advanced this rider, hence dt = 0.
            engineFor(r, 0.0f, free, p);
            const float theta = riding::headingAt(r->dist) + r->headingOffset;
            // Points against the direction of travel (-sin, -cos), hence the minus in the Doppler
            // divisor: an approaching rider sounds higher.
            const Vec3 vel{std::sin(theta) * r->speed, 0.0f, std::cos(theta) * r->speed};
            const Vec3 to = riderRoot(r) - pos;
            const float d = to.length();
            const Vec3 n = to * (1.0f / std::max(d, 0.01f));
            // A rider coming straight at a still listener at speed 50 gives 343 / 293 = 1.17.
            p.pitch = std::clamp((343.0f + dot(listenerVel, n)) / (343.0f - dot(vel, n)), 0.6f, 1.6f);
            p.volume = 0.32f / (1.0f + d / 4.5f);
            p.muffle = std::clamp(d / 90.0f, 0.0f, 1.0f);
        }
        // An empty slot is sent too, so that its voice fades to silence.
        if (audio) audio->setEngine(k + 1, p);
    }
}
