// The platform's audio output: one mono 44100 Hz float stream fed in 512-sample buffers.
//
// One backend is linked per build: XAudio2 on Windows (device_xaudio2.cpp), the SDL2 audio queue on
// Linux (device_sdl.cpp), and a recording sink for tests (device_null.cpp, see device_null.h).
// All calls except open come from the audio thread.
#pragma once

struct AudioDevice;

// Opens the output and starts it playing (silence until the first buffer). Null when there is none;
// `why` then says what failed.
AudioDevice* audioDeviceOpen(const char** why);
// Buffers submitted and not yet played.
int audioDeviceQueued(AudioDevice* d);
// Queues `count` samples. The samples must stay untouched until they have played (the caller keeps a
// ring of four buffers and never has more than three queued).
void audioDeviceSubmit(AudioDevice* d, const float* samples, int count);
// Stops and frees the output; a null device is ignored.
void audioDeviceClose(AudioDevice* d);
