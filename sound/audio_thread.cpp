// Start and stop of the audio engine, the audio thread, and the offline renders of the test tools.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "sound/device.h"
#include "sound/mixer.h"

namespace {
// kMaxQueued must stay below kRing: with at most three buffers queued, the one being filled is
// never one the output still holds.
constexpr int kRing = 4;
constexpr int kMaxQueued = 3;
}  // namespace

bool Audio::start() {
    if (running.load() || thread.joinable()) return false;
    const char* why = nullptr;
    AudioDevice* d = audioDeviceOpen(&why);
    if (!d) return false;
    device = d;
    ring.reset(new float[kRing * kBlock]());
    // The device, the ring and this flag must be set before the thread starts, because run() uses
    // all three and would leave its loop at once on a zero flag.
    running.exchange(1);
    thread = std::thread([this] { run(); });
    return true;
}

void Audio::stop() {
    // Clearing the flag ends the loop in run(), and the join makes sure nothing is submitted to
    // the output while it closes. The flag is first tested after the bank is built, so a stop
    // right after a start waits for that build.
    running.exchange(0);
    if (thread.joinable()) thread.join();
    // The output may still hold buffers of the ring: close it before the ring goes.
    audioDeviceClose(device);
    device = nullptr;
    ring.reset();
}

void Audio::run() {
    // The bank is rebuilt on every start; requests made meanwhile wait in the queues.
    std::unique_ptr<Mixer> mixer = std::make_unique<Mixer>(buildSfxBank());
    int index = 0;
    while (running.load()) {
        // Enough is queued, so poll again shortly; the flag is tested on each pass, which keeps a
        // stop quick.
        if (audioDeviceQueued(device) >= kMaxQueued) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        float* buf = ring.get() + index * kBlock;
        mixBlock(*this, *mixer, buf);
        audioDeviceSubmit(device, buf, kBlock);
        index = (index + 1) % kRing;
    }
}

namespace {

int16_t engineTestPcm(float x) {
    // tanh rounds off loud peaks instead of cutting them, and the scale puts the ceiling at about
    // 90% of the 16-bit range.
    float v = std::tanh(1.2f * x) * 29490.299f;
    v = std::fmax(std::fmin(v, 32767.0f), -32767.0f);
    if (!(v == v)) v = 0.0f;
    return static_cast<int16_t>(v);
}

// Rev sweep: idle, full-throttle climb to the redline, then a closed-throttle coast down.
std::vector<int16_t> engineSweep(int layout, float redline) {
    EngineVoice voice;
    EngineParams p;
    p.volume = 1.0f;
    p.pitch = 1.0f;
    p.redline = redline;
    p.layout = layout;
    // Ten seconds at 44100 samples per second.
    std::vector<int16_t> out(441000);
    for (int i = 0; i < 441000; i++) {
        float t = static_cast<float>(i) / 44100.0f;
        if (t < 1.5f) {
            p.rpm = 1300.0f;
            p.throttle = 0.05f;
        } else if (t < 6.0f) {
            p.throttle = 1.0f;
            p.rpm = 1300.0f + (redline - 1300.0f) * (t - 1.5f) / 4.5f;
        } else {
            p.throttle = 0.0f;
            // Falls to 1500 rpm over 3.5 s; the fmin then holds it there for the last half second.
            p.rpm = redline - std::fmin((t - 6.0f) / 3.5f, 1.0f) * (redline - 1500.0f);
        }
        out[i] = engineTestPcm(voice.sample(p));
    }
    return out;
}

// A scripted ride: launch through the gears, a verge excursion, a lean, a lift and a hard stop.
std::vector<int16_t> rideRun(int layout, float redline) {
    static const float ratios[6] = {0.33f, 0.47f, 0.6f, 0.72f, 0.84f, 1.0f};
    EngineVoice voice;
    RideModel ride;
    // v is the road speed and r the engine rpm; up and down are the seconds left of a gear change
    // in that direction.
    float v = 0.0f, r = 1300.0f, up = 0.0f, down = 0.0f;
    int g = 1;
    std::vector<int16_t> out(617400);
    for (int i = 0; i < 617400; i++) {
        float t = static_cast<float>(i) / 44100.0f;
        float throttle = t < 1.2f ? 0.0f : t < 8.5f ? 1.0f : t < 9.0f ? 0.4f : 0.0f;
        float brake = (t > 9.2f && t < 12.0f) ? 1.0f : 0.0f;
        float lean = (t > 7.0f && t < 8.5f) ? 0.9f : 0.0f;
        float offRoad = (t > 4.0f && t < 4.6f) ? 1.0f : 0.0f;

        // The constants are speed changes per sample: 0.0003854875 · 44100 is a gain of 17 per
        // second at full throttle. During an upshift both throttle terms drop to a fifth, while
        // braking and the constant drag stay the same.
        if (up > 0.0f) {
            v += 7.709751e-5f * throttle - 8.6258115e-7f * v * throttle - 0.0002154195f * brake - 6.802721e-6f;
        } else {
            v += 0.0003854875f * throttle - 4.3129057e-6f * v * throttle - 0.0002154195f * brake - 6.802721e-6f;
        }
        // Without this floor the constant drag would push the standing bike backwards.
        v = std::fmax(v, 0.0f);

        if (up <= 0.0f && down <= 0.0f) {
            // 109 · ratio is the speed at which a gear reaches the redline, about 36 in first, so
            // the shift to second comes at 95% of that, about 34.2.
            float gearRpm = v / (109.0f * ratios[g - 1]) * redline;
            if (g < 6 && gearRpm > 0.95f * redline) {
                g++;
                up = 0.065f;
                ride.startClunk(0.56f, 95.0f, 0.7f);
            } else if (g > 1 && v / (109.0f * ratios[g - 2]) * redline < redline * (brake > 0.0f ? 0.8f : 0.55f)) {
                g--;
                down = 0.14f;
                ride.startClunk(0.7f, 75.0f, 0.7f);
            }
        }
        // Below 1.5 the rpm follows the throttle alone, as with a slipping clutch; above that it
        // follows the road speed, never under 1300.
        float target = v >= 1.5f ? std::fmax(v / (109.0f * ratios[g - 1]) * redline, 1300.0f)
                                 : throttle * redline * 0.72f + 1300.0f;
        // Closes the gap to the target with a time constant of 1/14 s, so a gear change glides to
        // its new rpm instead of jumping.
        r += (target - r) * 14.0f / 44100.0f;

        EngineParams p;
        p.rpm = r;
        // A downshift opens the throttle to 0.75 for its 0.14 s, even while the script has it
        // closed.
        p.throttle = down > 0.0f ? 0.75f : throttle;
        p.volume = 1.0f;
        p.pitch = 1.0f;
        p.redline = redline;
        p.layout = layout;
        p.cut = up > 0.0f ? 1 : 0;
        p.muffle = 0.0f;
        // The timers run on below zero, which is harmless as they are only compared with zero and
        // set afresh at each shift.
        up -= 1.0f / 44100.0f;
        down -= 1.0f / 44100.0f;

        float rideSample = ride.sample(v, brake, lean, offRoad, 0.0f);
        float engineSample = voice.sample(p);
        out[i] = engineTestPcm(rideSample + engineSample);
    }
    return out;
}

}  // namespace

void engineTest(const std::filesystem::path& folder) {
    static const float redlines[4] = {14500.0f, 10200.0f, 10500.0f, 9800.0f};
    // The tool runs instead of the game, so the noise starts from its seed and every run is identical.
    audioNoise.seed(99);
    for (int layout = 0; layout < 4; layout++) {
        writeWav(folder, "engine_layout" + std::to_string(layout) + ".wav", engineSweep(layout, redlines[layout]));
        writeWav(folder, "ride_layout" + std::to_string(layout) + ".wav", rideRun(layout, redlines[layout]));
    }
}

void exportSfx(const std::filesystem::path& folder) {
    auto t0 = std::chrono::steady_clock::now();
    SoundBank bank = buildSfxBank();
    auto t1 = std::chrono::steady_clock::now();
    std::filesystem::path dir = folder / "sfx";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (int id = 0; id < kSfxIds; id++) {
        std::vector<int16_t> pcm(bank[id].size());
        // The gain is the one playSfx applies, so the files keep the relative loudness the sounds
        // have in the game.
        for (size_t i = 0; i < pcm.size(); i++) pcm[i] = toPcm16(bank[id][i] * sfxGains[id]);
        writeWav(dir, std::string(sfxNames[id]) + ".wav", pcm);
    }
    // Covers only the building of the bank, not the writing of the files.
    double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
#ifdef _WIN32
    std::FILE* f = _wfopen((dir / "_build_ms.txt").c_str(), L"w");
#else
    std::FILE* f = std::fopen((dir / "_build_ms.txt").c_str(), "w");
#endif
    if (f) {
        std::fprintf(f, "%.1f\n", ms);
        std::fclose(f);
    }
}
