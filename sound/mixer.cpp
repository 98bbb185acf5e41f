// One block of the live mix, the capture to WAV, and the WAV writer shared with the offline renders.
#include "sound/mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "sound/synth.h"

namespace {

constexpr float kTwoPi = 6.28318530717958647692f;

// "wb" empties an existing file, "r+b" keeps its contents. The b stops Windows from turning
// newline bytes into two.
std::FILE* openBinary(const std::filesystem::path& p, bool update) {
#ifdef _WIN32
    return _wfopen(p.c_str(), update ? L"r+b" : L"wb");
#else
    return std::fopen(p.c_str(), update ? "r+b" : "wb");
#endif
}

// Writes the low byte first, as WAV requires, whatever the byte order of the machine.
void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Appends one block of the capture and rewrites the header, so the file is a complete WAV after
// every block, also when the game is killed.
void captureBlock(Audio& a, Mixer& m) {
    if (!m.captureFile) {
        m.captureFile = openBinary(a.capturePath, false);
        if (!m.captureFile) return;  // tried again next block
        // Reserves the header's 44 bytes, so that the samples start in their final place.
        uint8_t zeros[44] = {};
        std::fwrite(zeros, 1, sizeof zeros, m.captureFile);
        m.captured = 0;
    }
    uint8_t bytes[kBlock * 2];
    for (int j = 0; j < kBlock; j++) put16(bytes + 2 * j, static_cast<uint16_t>(toPcm16(m.captureBuf[j])));
    std::fwrite(bytes, 1, sizeof bytes, m.captureFile);
    m.captured += kBlock;
    a.samplesRendered.exchange(m.captured);
    // The position after the samples is kept because rewriting the header moves to the start;
    // without the seek back, the next block would overwrite this one.
    long at = std::ftell(m.captureFile);
    uint8_t header[44];
    wavHeader(header, static_cast<uint32_t>(m.captured));
    std::fseek(m.captureFile, 0, SEEK_SET);
    std::fwrite(header, 1, sizeof header, m.captureFile);
    std::fseek(m.captureFile, at, SEEK_SET);
    std::fflush(m.captureFile);
}

void mixTones(Mixer& m, float* buf, float sfxVol) {
    for (ToneEvent& ev : m.tones) {
        // The filter lives for one block, with its memory carried over in the event. Its
        // coefficients are not saved: the noise branch sets them at j = 0, before the first
        // process call.
        Biquad bq;
        bq.z1 = ev.z1;
        bq.z2 = ev.z2;
        for (int j = 0; j < kBlock && ev.elapsed < ev.duration; j++) {
            float u = ev.elapsed / ev.duration;
            // The pitch moves by equal ratios: from 200 to 800 Hz it passes 400 Hz halfway.
            float f = ev.startHz * std::pow(ev.endHz / ev.startHz, u);
            if (!std::isfinite(f)) f = 0.0f;
            // Decays exponentially to 0.001 at the end: an amplitude of 0.5 is down to 0.022
            // halfway. The floor of 0.0011 avoids a division by zero and keeps a tone quieter than
            // 0.001 from growing.
            float amp = ev.amplitude * std::pow(0.001f / std::max(ev.amplitude, 0.0011f), u);
            float value;
            if (ev.kind == 1) {
                ev.phase += f / 44100.0f;
                ev.phase -= std::floor(ev.phase);
                if (ev.mode == 2) {
                    value = ev.phase >= 0.5f ? -0.5f : 0.5f;
                } else if (ev.mode == 1) {
                    value = 1.0f - 4.0f * std::fabs(ev.phase - 0.5f);
                } else {
                    value = std::sin(kTwoPi * ev.phase);
                }
            } else {
                if ((j & 31) == 0) bq.set(std::clamp(f, 20.0f, 19845.0f), ev.mode != 0 ? 1.2f : 0.8f, ev.mode != 0);
                value = bq.process(noiseDraw());
                if (ev.mode != 0) value *= 2.2f;
            }
            buf[j] += value * amp * sfxVol;
            ev.elapsed += 1.0f / 44100.0f;
        }
        ev.z1 = bq.z1;
        ev.z2 = bq.z2;
    }
    // Written as a negation so that a NaN time is removed too.
    std::erase_if(m.tones, [](const ToneEvent& ev) { return !(ev.elapsed < ev.duration); });
}

void mixSamples(Mixer& m, float* buf, float sfxVol) {
    for (SfxRequest& r : m.playing) {
        const std::vector<float>& s = m.bank[r.id];
        const int32_t n = static_cast<int32_t>(s.size());
        const float g = sfxVol * r.gain;
        for (int j = 0; j < kBlock; j++) {
            int32_t i = static_cast<int32_t>(r.pos);
            // Interpolation needs the sample after i, so playback ends one short of the end.
            // Moving pos to n lets the cleanup below drop the sound; an empty sound leaves the
            // same way.
            if (i + 1 >= n) {
                r.pos = static_cast<float>(n);
                break;
            }
            // pos is fractional to allow other playback speeds: 10.5 mixes samples 10 and 11
            // equally.
            buf[j] += (s[i] + (s[i + 1] - s[i]) * (r.pos - static_cast<float>(i))) * g;
            r.pos += r.rate;
        }
    }
    std::erase_if(m.playing, [&m](const SfxRequest& r) {
        return r.pos + 1.0f >= static_cast<float>(m.bank[r.id].size());
    });
}

}  // namespace

int16_t toPcm16(float x) {
    // Clamping comes before the cast because converting an out-of-range float to an integer is
    // undefined. The cast cuts towards zero, so 0.5 gives 16383.
    float v = std::clamp(32767.0f * x, -32767.0f, 32767.0f);
    if (!(v == v)) v = 0.0f;  // NaN never reaches a file
    return static_cast<int16_t>(v);
}

void wavHeader(uint8_t out[44], uint32_t samples) {
    const uint32_t data = samples * 2u;
    std::memcpy(out, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 on top of the data: one
    // second has 88200 data bytes and stores 88236.
    put32(out + 4, data + 36u);
    std::memcpy(out + 8, "WAVEfmt ", 8);
    put32(out + 16, 16);
    put16(out + 20, 1);
    put16(out + 22, 1);
    put32(out + 24, 44100);
    put32(out + 28, 88200);
    put16(out + 32, 2);
    put16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    put32(out + 40, data);
}

bool writeWav(const std::filesystem::path& folder, const std::string& name, const std::vector<int16_t>& samples) {
    std::FILE* f = openBinary(folder / name, false);
    if (!f) return false;
    uint8_t header[44];
    wavHeader(header, static_cast<uint32_t>(samples.size()));
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    std::vector<uint8_t> bytes(samples.size() * 2);
    for (size_t i = 0; i < samples.size(); i++) put16(bytes.data() + 2 * i, static_cast<uint16_t>(samples[i]));
    if (!bytes.empty()) ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && ok;
    // Closing flushes what is still buffered and can fail itself, so its result counts. It stands
    // before ok so that the file is closed even after a failed write.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

// Each sound has its own seeded generator, so the sounds build on several threads to the same samples.
SoundBank buildSfxBank() {
    // Sized before the threads start: they write to separate elements, and the vector must not
    // reallocate meanwhile.
    SoundBank bank(kSfxIds);
    std::atomic<int> next{0};
    auto work = [&] {
        // The atomic counter hands each id to one thread, and a thread that gets a short sound
        // simply takes more.
        for (int id = next++; id < kSfxIds; id = next++) bank[id] = buildSfx(id);
    };
    // hardware_concurrency may return 0, which the clamp turns into 1: this thread alone.
    unsigned n = std::clamp(std::thread::hardware_concurrency(), 1u, 6u);
    std::vector<std::thread> helpers;
    for (unsigned i = 1; i < n; i++) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads: the ones running (and this one) build the rest
        }
    }
    work();
    // The helpers use bank and next by reference, so they must finish before the function returns.
    for (std::thread& t : helpers) t.join();
    return bank;
}

Mixer::Mixer(SoundBank b) : bank(std::move(b)) {
    // A shorter bank is filled up with empty sounds, so that any id below kSfxIds can be looked
    // up.
    bank.resize(kSfxIds);
    wind.set(700.0f, 0.6f, true);
    hiss.set(2600.0f, 2.0f, true);
    rainHigh.set(5200.0f, 0.5f, true);
    rainLow.set(900.0f, 0.7f, false);
    crowd.set(850.0f, 0.9f, true);
}

Mixer::~Mixer() {
    if (captureFile) std::fclose(captureFile);
}

// Renders kBlock samples into buf: shared state is copied, the continuous sounds overwrite buf,
// tones and samples are added, and the sum is limited. Pausing silences engines, ride and ambience
// but lets tones and samples through; muting also zeroes the master volume.
void mixBlock(Audio& a, Mixer& m, float* buf) {
    const bool silent = a.muted.load() != 0 || a.paused.load() != 0;

    EngineParams eng[kEngineSlots];
    {
        // Copies under the lock and renders after it, so that setting an engine never waits for a
        // whole block.
        std::lock_guard<std::mutex> lock(a.engineMutex);
        for (int k = 0; k < kEngineSlots; k++) eng[k] = a.engines[k];
    }
    const float engVol = a.engineVolume.load();
    for (EngineParams& p : eng) p.volume = silent ? 0.0f : p.volume * engVol;

    const float tWind = silent ? 0.0f : a.windLevel.load();
    const float tHiss = silent ? 0.0f : a.hissLevel.load();
    const float tRain = silent ? 0.0f : a.rainLevel.load();
    const float tCrowd = silent ? 0.0f : a.crowdLevel.load();

    {
        std::vector<ToneEvent> taken;
        {
            std::lock_guard<std::mutex> lock(a.queueMutex);
            // The swap keeps the lock short; the tones are checked after it is released.
            taken.swap(a.tones);
            m.playing.insert(m.playing.end(), a.requests.begin(), a.requests.end());
            a.requests.clear();
        }
        // A tone without a finite amplitude or a positive finite duration would never end or never sound.
        for (ToneEvent& ev : taken) {
            if (!(ev.duration > 0.0f) || !std::isfinite(ev.duration) || !std::isfinite(ev.amplitude)) continue;
            ev.duration = std::min(ev.duration, kMaxToneSeconds);
            m.tones.push_back(ev);
        }
    }

    const float sfxVol = a.sfxVolume.load();
    const float master = a.muted.load() ? 0.0f : a.masterVolume.load();

    // Reading and clearing in one step plays a shift once, even if a new one arrives at that
    // moment.
    const float gear = a.gearChange.exchange(0.0f);
    if (gear > 0.0f) {
        m.ride.startClunk(0.8f * gear, 95.0f, gear);
    } else if (gear < 0.0f) {
        m.ride.startClunk(-gear, 75.0f, -gear);
    }

    const float speed = silent ? 0.0f : a.rideSpeed.load();
    const float brake = a.rideBrake.load();
    const float lean = a.rideLean.load();
    const float offRoad = a.rideOffRoad.load();
    const float snow = a.rideSnow.load();
    const float rideGain = silent ? 0.0f : engVol;

    for (int j = 0; j < kBlock; j++) {
        // Levels glide to their targets, so muting or a weather change doesn't click: 0.0003 per
        // sample takes about 76 ms for 63% of the way, 0.0002 about 113 ms.
        m.levelWind += (tWind - m.levelWind) * 0.0003f;
        m.levelHiss += (tHiss - m.levelHiss) * 0.0008f;
        m.levelRain += (tRain - m.levelRain) * 0.0002f;
        m.levelCrowd += (tCrowd - m.levelCrowd) * 0.0002f;
        m.lfo += 1.3f / 44100.0f;
        if (m.lfo > 1.0f) m.lfo -= 1.0f;

        float engines = 0.0f;
        for (int k = 0; k < kEngineSlots; k++) engines += m.voices[k].sample(eng[k]);
        float ride = m.ride.sample(speed, brake, lean, offRoad, snow) * rideGain;

        float n1 = noiseDraw();
        float n2 = noiseDraw();
        float n3 = noiseDraw();
        float wind = m.wind.process(n1);
        float hiss = m.hiss.process(n1);
        float rainHigh = m.rainHigh.process(n2);
        float rainLow = m.rainLow.process(n2);
        float crowd = m.crowd.process(n3);

        // Assigns rather than adds, which clears the old contents of buf; the tone and sample
        // mixers must therefore run afterwards. The crowd swells between half and full level 1.3
        // times a second.
        buf[j] = crowd * m.levelCrowd * (0.75f + 0.25f * std::sin(kTwoPi * m.lfo)) + wind * m.levelWind + ride +
                 (rainHigh * 0.6f + rainLow * 0.5f) * m.levelRain + hiss * m.levelHiss + engines;
    }

    mixTones(m, buf, sfxVol);
    mixSamples(m, buf, sfxVol);

    // Taken before the next line overwrites buf, so the capture doesn't depend on the master
    // volume. tanh bends loud sums instead of clipping them: 2.0 comes out as 0.86, and nothing
    // exceeds 0.9.
    for (int j = 0; j < kBlock; j++) m.captureBuf[j] = std::tanh(0.96f * buf[j]) * 0.9f;
    for (int j = 0; j < kBlock; j++) buf[j] = std::tanh(1.2f * master * buf[j]) * 0.9f;
    if (!a.capturePath.empty()) captureBlock(a, m);
}
