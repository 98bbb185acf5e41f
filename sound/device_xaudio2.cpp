// Windows audio output through XAudio2 2.9.
//
// Implements: xaudio2_9.dll loaded at run time from the system folder only (so a stray copy beside the
// executable is never picked up), the engine with one mastering voice and one mono IEEE-float 44100 Hz
// source voice, the queued-buffer count and buffer submission. COM is started for the multithreaded
// apartment on the opening thread.
// Does not implement: device change or loss, effects, callbacks (the audio thread polls the queue).
#include <windows.h>
#include <objbase.h>
#include <xaudio2.h>

#include "sound/device.h"
#include "sound/device_xaudio2.h"

struct AudioDevice {
    IXAudio2* engine = nullptr;
    IXAudio2MasteringVoice* master = nullptr;
    IXAudio2SourceVoice* source = nullptr;
};

namespace {

// The module and its entry points stay loaded for later starts.
HMODULE module = nullptr;
CreateWithVersionFn createWithVersion = nullptr;
CreateFn create = nullptr;

// XAudio2 2.9's XAUDIO2_USE_DEFAULT_PROCESSOR (the toolchain's header predates it; its 0x40000000 is
// Processor31, which would pin the audio thread to one core).
constexpr UINT32 kDefaultProcessor = 0;
// NTDDI_WIN10_RS5, the version XAudio2CreateWithVersionInfo is told the program was built for.
constexpr DWORD kNtddiVersion = 0x0A000010;

bool loadLibrary() {
    if (createWithVersion || create) return true;
    if (!module) module = LoadLibraryExW(L"xaudio2_9.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module) return false;
    createWithVersion =
        reinterpret_cast<CreateWithVersionFn>(reinterpret_cast<void*>(GetProcAddress(module, "XAudio2CreateWithVersionInfo")));
    create = reinterpret_cast<CreateFn>(reinterpret_cast<void*>(GetProcAddress(module, "XAudio2Create")));
    return createWithVersion || create;
}

}  // namespace

void xaudio2UseEntryPoints(CreateWithVersionFn withVersion, CreateFn plain) {
    createWithVersion = withVersion;
    create = plain;
}

AudioDevice* audioDeviceOpen(const char** why) {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // an already initialised apartment is fine
    if (!loadLibrary()) {
        if (why) *why = "xaudio2_9.dll or its entry point is missing";
        return nullptr;
    }
    IXAudio2* engine = nullptr;
    HRESULT hr = createWithVersion ? createWithVersion(&engine, 0, kDefaultProcessor, kNtddiVersion)
                                   : create(&engine, 0, kDefaultProcessor);
    if (FAILED(hr) || !engine) {
        if (why) *why = "XAudio2 could not be created";
        return nullptr;
    }
    IXAudio2MasteringVoice* master = nullptr;
    hr = engine->CreateMasteringVoice(&master, XAUDIO2_DEFAULT_CHANNELS, XAUDIO2_DEFAULT_SAMPLERATE, 0, nullptr,
                                      nullptr, AudioCategory_GameEffects);
    if (FAILED(hr) || !master) {
        engine->Release();
        if (why) *why = "no mastering voice";
        return nullptr;
    }
    WAVEFORMATEX fmt{};
    fmt.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
    fmt.nChannels = 1;
    fmt.nSamplesPerSec = 44100;
    fmt.nAvgBytesPerSec = 176400;
    fmt.nBlockAlign = 4;
    fmt.wBitsPerSample = 32;
    fmt.cbSize = 0;
    IXAudio2SourceVoice* source = nullptr;
    hr = engine->CreateSourceVoice(&source, &fmt, 0, 2.0f, nullptr, nullptr, nullptr);
    if (FAILED(hr) || !source) {
        master->DestroyVoice();
        engine->Release();
        if (why) *why = "no source voice";
        return nullptr;
    }
    source->Start(0, XAUDIO2_COMMIT_NOW);
    AudioDevice* d = new AudioDevice();
    d->engine = engine;
    d->master = master;
    d->source = source;
    return d;
}

int audioDeviceQueued(AudioDevice* d) {
    XAUDIO2_VOICE_STATE state{};
    d->source->GetState(&state, XAUDIO2_VOICE_NOSAMPLESPLAYED);
    return static_cast<int>(state.BuffersQueued);
}

void audioDeviceSubmit(AudioDevice* d, const float* samples, int count) {
    XAUDIO2_BUFFER buf{};
    buf.Flags = 0;
    buf.AudioBytes = static_cast<UINT32>(count) * 4u;
    buf.pAudioData = reinterpret_cast<const BYTE*>(samples);
    buf.LoopCount = 0;
    buf.pContext = nullptr;
    d->source->SubmitSourceBuffer(&buf, nullptr);
}

void audioDeviceClose(AudioDevice* d) {
    if (!d) return;
    if (d->source) d->source->DestroyVoice();
    if (d->master) d->master->DestroyVoice();
    if (d->engine) d->engine->Release();
    delete d;
}
