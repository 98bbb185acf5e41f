// The request side of the audio engine: what game code calls on the main thread.
#include "sound/audio.h"

#include <cmath>

Audio audio;

const char* const sfxNames[kSfxIds] = {
    "nitro_orb",    "item_box",   "nitro_fire", "boost_pad",    "shove_swing", "shove_hit",
    "takedown",     "crash",      "quack",      "whack_swing",  "bonk",        "pole_grab",
    "pole_snap",    "ice_ring",   "fire_ring",  "trick",        "lap",         "count",
    "go",           "tick",       "oil",        "mega_slick",   "shockwave",   "emp",
    "gduck_launch", "gduck_hit",  "duck_inflate", "duck_boing", "decoy_drop",  "decoy_boom",
    "backfire",     "land",       "ui_hover",   "ui_click",     "finish",      "win",
};

const float sfxGains[kSfxIds] = {
    0.7f, 0.7f,  0.6f, 0.6f,  0.45f, 0.75f, 0.7f, 0.65f, 0.55f, 0.45f, 0.8f,  0.6f,
    1.0f, 0.6f,  0.6f, 0.45f, 0.45f, 0.3f,  0.35f, 0.35f, 0.5f, 0.6f,  0.95f, 0.95f,
    0.6f, 0.7f,  0.5f, 0.7f,  0.5f,  0.6f,  0.55f, 0.6f,  0.12f, 0.25f, 0.5f, 0.95f,
};

namespace {

// A rate at or below zero would read the sound backwards or never reach its end; an infinite one
// would overflow the read position. Four octaves either way is far beyond any pitch the game asks.
constexpr float kMinRate = 1.0f / 16.0f;
constexpr float kMaxRate = 16.0f;

std::FILE* openLog(const std::filesystem::path& p) {
#ifdef _WIN32
    return _wfopen(p.c_str(), L"w");
#else
    return std::fopen(p.c_str(), "w");
#endif
}

}  // namespace

Audio::~Audio() {
    // A program that leaves without its shutdown (the window system calling exit when the display goes away)
    // still has the audio thread running here: end it rather than let the thread object abort the exit.
    running.exchange(0);
    if (thread.joinable()) thread.join();
    if (sfxLog) std::fclose(sfxLog);
}

void Audio::playSfx(int32_t id, float volume, float pitch, float rnd) {
    if (id < 0 || id >= kSfxIds) return;
    if (volume <= 0.001f) return;
    std::lock_guard<std::mutex> lock(queueMutex);
    // Advances on every accepted call, also when the queue is full, so dropped requests still
    // shift the pitches that follow.
    pitchState = pitchState * 1664525u + 1013904223u;
    if (requests.size() < static_cast<size_t>(kMaxPendingSfx)) {
        float r = static_cast<float>(pitchState >> 8) * (1.0f / 8388608.0f) - 1.0f;  // [-1, 1)
        float rate = (r * rnd + 1.0f) * pitch;
        if (!(rate >= kMinRate)) rate = kMinRate;  // also catches NaN
        if (!(rate <= kMaxRate)) rate = kMaxRate;
        SfxRequest req;
        req.id = id;
        req.pos = 0.0f;
        req.rate = rate;
        req.gain = volume * sfxGains[id];
        requests.push_back(req);
    }
    if (!capturePath.empty()) {
        if (!sfxLogOpened) {
            sfxLogOpened = true;
            std::filesystem::path logPath = capturePath;
            logPath += ".sfx_log.txt";
            sfxLog = openLog(logPath);
        }
        if (sfxLog) {
            double seconds = samplesRendered.load() / static_cast<double>(kAudioRate);
            std::fprintf(sfxLog, "%.2f %s %.2f\n", seconds, sfxNames[id], static_cast<double>(volume));
            std::fflush(sfxLog);
        }
    }
}

void Audio::pushTone(const ToneEvent& ev) {
    std::lock_guard<std::mutex> lock(queueMutex);
    if (tones.size() >= static_cast<size_t>(kMaxPendingTones)) return;
    tones.push_back(ev);
}

void Audio::tone(float startHz, float endHz, float duration, float amplitude, int32_t wave) {
    ToneEvent ev{1, 0.0f, duration, startHz, endHz, amplitude, wave};
    pushTone(ev);
}

void Audio::noiseSweep(float duration, float startHz, float endHz, float amplitude, int32_t mode) {
    ToneEvent ev{0, 0.0f, duration, startHz, endHz, amplitude, mode};
    pushTone(ev);
}

void Audio::setEngine(int32_t slot, const EngineParams& params) {
    if (slot < 0 || slot >= kEngineSlots) return;
    std::lock_guard<std::mutex> lock(engineMutex);
    engines[slot] = params;
}

void Audio::silenceEngines() {
    std::lock_guard<std::mutex> lock(engineMutex);
    for (EngineParams& e : engines) e.volume = 0.0f;
}

void Audio::setWind(float level) { windLevel.exchange(level); }
void Audio::setRain(float level) { rainLevel.exchange(level); }
void Audio::setCrowd(float level) { crowdLevel.exchange(level); }

void Audio::setRide(float speed, float brake, float lean, float offRoad, float snow) {
    rideSpeed.exchange(speed);
    rideBrake.exchange(brake);
    rideLean.exchange(lean);
    rideOffRoad.exchange(offRoad);
    rideSnow.exchange(snow);
}
