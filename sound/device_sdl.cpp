// Linux audio output through the SDL2 audio queue.
//
// Implements: one mono 44100 Hz float32 device, opened with no callback and fed with SDL_QueueAudio;
// the queue length in 512-sample buffers. Set SDL_AUDIODRIVER=dummy to run without a sound card.
// Does not implement: device change or loss (the queue simply stops draining; the thread keeps
// polling).
#include <SDL2/SDL.h>

#include "sound/device.h"

struct AudioDevice {
    SDL_AudioDeviceID id = 0;
};

AudioDevice* audioDeviceOpen(const char** why) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (why) *why = SDL_GetError();
        return nullptr;
    }
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = nullptr;
    SDL_AudioSpec have{};
    SDL_AudioDeviceID id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (id == 0) {
        if (why) *why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(id, 0);
    AudioDevice* d = new AudioDevice();
    d->id = id;
    return d;
}

int audioDeviceQueued(AudioDevice* d) {
    // Rounded up: a partly played buffer still counts as queued.
    return static_cast<int>((SDL_GetQueuedAudioSize(d->id) + 2047) / 2048);
}

void audioDeviceSubmit(AudioDevice* d, const float* samples, int count) {
    SDL_QueueAudio(d->id, samples, static_cast<Uint32>(count) * sizeof(float));
}

void audioDeviceClose(AudioDevice* d) {
    if (!d) return;
    SDL_CloseAudioDevice(d->id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    delete d;
}
