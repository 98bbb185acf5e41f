// Audio: the one audio engine (global `audio`) and the request side that game code talks to.
//
// Game code never touches samples. From the main thread it queues bank sounds (playSfx), tones and
// noise sweeps, sets the three engine voices and stores ambience and ride levels. The audio thread
// takes the queues once per 512-sample block under the same locks; the locks are held only for a
// copy or a move, so a request never waits for rendering. Requests made while the engine is not
// running simply wait in the capped queues.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Sound ids: one per sound of the bank. Callers pass these constants.
enum SfxId : int32_t {
    SfxNitroOrb = 0,
    SfxItemBox,
    SfxNitroFire,
    SfxBoostPad,
    SfxShoveSwing,
    SfxShoveHit,
    SfxTakedown,
    SfxCrash,
    SfxQuack,
    SfxWhackSwing,
    SfxBonk,
    SfxPoleGrab,
    SfxPoleSnap,
    SfxIceRing,
    SfxFireRing,
    SfxTrick,
    SfxLap,
    SfxCount,         // countdown beep
    SfxGo,
    SfxTick,
    SfxOil,
    SfxMegaSlick,
    SfxShockwave,
    SfxEmp,
    SfxGduckLaunch,
    SfxGduckHit,
    SfxDuckInflate,
    SfxDuckBoing,
    SfxDecoyDrop,
    SfxDecoyBoom,
    SfxBackfire,
    SfxLand,
    SfxUiHover,
    SfxUiClick,
    SfxFinish,
    SfxWin,
};
constexpr int kSfxIds = 36;

extern const char* const sfxNames[kSfxIds];  // names for the sound log and exported files
extern const float sfxGains[kSfxIds];        // playback gain applied by Audio::playSfx

constexpr int kMaxPendingSfx = 48;
constexpr int kMaxPendingTones = 64;
constexpr int kEngineSlots = 3;
constexpr int kAudioRate = 44100;

// One pending or playing sample voice.
struct SfxRequest {
    int32_t id = 0;
    float pos = 0.0f;   // read position in samples
    float rate = 1.0f;  // samples per output sample, always positive
    float gain = 0.0f;
};

// One pending or playing synthesised tone or noise sweep.
struct ToneEvent {
    uint8_t kind = 1;       // 0 noise sweep, 1 tone
    float elapsed = 0.0f;   // seconds
    float duration = 0.0f;  // seconds
    float startHz = 0.0f;
    float endHz = 0.0f;
    float amplitude = 0.0f;
    int32_t mode = 0;       // tone: 0 sine, 1 triangle, 2 square; sweep: 1 band-pass, 0 low-pass
    float phase = 0.0f;     // oscillator phase 0..1
    float z1 = 0.0f, z2 = 0.0f;  // sweep filter state
};

// One engine voice's inputs.
struct EngineParams {
    float rpm = 0.0f;
    float throttle = 0.0f;   // 0..1
    float volume = 0.0f;
    float pitch = 1.0f;      // pitch factor (Doppler)
    float redline = 14000.0f;
    int32_t layout = 0;      // firing pattern 0..3
    uint8_t cut = 0;         // ignition cut during an upward gear change
    float muffle = 0.0f;     // 0..1 distance damping
};

struct AudioDevice;  // the platform output voice, defined by the device backend

struct Audio {
    std::filesystem::path capturePath;         // set before start to record the mix as WAV
    std::atomic<int32_t> samplesRendered{0};   // samples written to the capture so far
    std::atomic<float> masterVolume{0.8f};
    std::atomic<float> sfxVolume{1.0f};        // bank sounds, tones and sweeps
    std::atomic<float> engineVolume{1.0f};     // engine voices and riding noise
    std::atomic<uint8_t> muted{0};
    std::atomic<uint8_t> paused{0};

    std::vector<ToneEvent> tones;              // pending, guarded by queueMutex
    std::mutex queueMutex;
    std::vector<SfxRequest> requests;          // pending, guarded by queueMutex
    uint32_t pitchState = 12345;               // pitch-randomisation LCG, guarded by queueMutex
    std::FILE* sfxLog = nullptr;               // request log beside the capture, guarded by queueMutex
    bool sfxLogOpened = false;                 // the log is opened at most once

    std::mutex engineMutex;
    EngineParams engines[kEngineSlots];        // guarded by engineMutex

    std::atomic<float> windLevel{0.0f};
    std::atomic<float> hissLevel{0.0f};        // second wind band; the game keeps it at 0
    std::atomic<float> rainLevel{0.0f};
    std::atomic<float> crowdLevel{0.0f};

    std::atomic<float> rideSpeed{0.0f};        // m/s
    std::atomic<float> rideBrake{0.0f};        // 0..1
    std::atomic<float> rideLean{0.0f};         // bank angle magnitude, radians
    std::atomic<float> rideOffRoad{0.0f};      // 0..1
    std::atomic<float> rideSnow{0.0f};         // 1 while riding off the road in the snow

    std::atomic<float> gearChange{0.0f};       // pending clunk: + up, - down, magnitude = loudness
    std::atomic<uint8_t> running{0};
    std::thread thread;
    AudioDevice* device = nullptr;             // null until started
    std::unique_ptr<float[]> ring;             // the thread's four output buffers; outlive the device

    Audio() = default;
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // Opens the output and starts the audio thread; false leaves the game silent.
    bool start();
    // Stops and joins the audio thread and closes the output; returns at once when not started.
    void stop();
    // The audio thread.
    void run();

    // Queues bank sound `id` (0..35; others are ignored). Volume <= 0.001 is ignored. The playback
    // rate is pitch scaled by a random factor in [1 - rnd, 1 + rnd), kept positive.
    void playSfx(int32_t id, float volume, float pitch = 1.0f, float rnd = 0.0f);
    // Queues a tone; wave 0 sine, 1 triangle, 2 square. Dropped when 64 events are pending.
    void tone(float startHz, float endHz, float duration, float amplitude, int32_t wave);
    // Queues a filtered-noise sweep; mode 1 band-pass, 0 low-pass. Note: duration comes first.
    void noiseSweep(float duration, float startHz, float endHz, float amplitude, int32_t mode);
    // Queues one tone or sweep request; dropped when the queue is full.
    void pushTone(const ToneEvent& ev);
    // Copies params into engine slot 0..2; other slots are ignored.
    void setEngine(int32_t slot, const EngineParams& params);
    // Sets the volume of all three engine slots to 0.
    void silenceEngines();
    void setWind(float level);
    void setRain(float level);
    void setCrowd(float level);
    // Riding-noise inputs: speed m/s, brake 0..1, |bank| radians, verge 0..1, snowRide 0 or 1.
    void setRide(float speed, float brake, float lean, float offRoad, float snow);
};

extern Audio audio;

// Offline renders for --enginetest and --sfxtest: WAV files into `folder`.
void engineTest(const std::filesystem::path& folder);
void exportSfx(const std::filesystem::path& folder);
