// The XAudio2 backend's engine-creation entry points (Windows only).
#pragma once

#include <windows.h>
#include <xaudio2.h>

using CreateWithVersionFn = HRESULT(WINAPI*)(IXAudio2**, UINT32, UINT32, DWORD);
using CreateFn = HRESULT(WINAPI*)(IXAudio2**, UINT32, UINT32);

// Replaces the entry points taken from xaudio2_9.dll (tests hand in their own); two nulls make the next
// open look them up in the library again.
void xaudio2UseEntryPoints(CreateWithVersionFn withVersion, CreateFn plain);
