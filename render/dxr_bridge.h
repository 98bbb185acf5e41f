// The renderer's side of the hardware ray tracer: starting the Direct3D 12 backend lazily, the four shared
// textures, the per-frame hand-over through the shared fence, and the one-way switch to the screen-space path.
// The device work goes through BridgeOps, filled by the platform (dxr_d3d12.cpp on Windows; elsewhere start
// always fails) and by fakes in tests. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "render/gpu.h"

namespace dxr {

// Device hooks; every result code is an HRESULT (0 or positive: success).
struct BridgeOps {
  void* ctx = nullptr;
  // Creates and initialises the backend on the renderer's adapter, then opens its shared fence on the Direct3D 11
  // device. False with the backend's error text in `error` (empty when only the fence side failed).
  bool (*start)(void* ctx, bool debug, std::string& error) = nullptr;
  bool (*running)(void* ctx) = nullptr;
  std::string (*status)(void* ctx) = nullptr;
  // Shared texture `index` (0..3) at w x h (texture 2 is passed its half size) with its NT handle.
  long (*createShared)(void* ctx, int index, int w, int h) = nullptr;
  long (*createTargetView)(void* ctx) = nullptr;    // render-target view of texture 0
  long (*createResourceView)(void* ctx) = nullptr;  // shader-resource view of texture 2
  bool (*setTargets)(void* ctx, int w, int h, std::string& error) = nullptr;
  void (*closeHandles)(void* ctx) = nullptr;
  void (*releaseShared)(void* ctx) = nullptr;
  // Direct3D 11 signals `value` on its GPU timeline and flushes.
  void (*signal)(void* ctx, uint64_t value) = nullptr;
  bool (*trace)(void* ctx, uint64_t waitValue, uint64_t signalValue) = nullptr;
  // Direct3D 11's GPU waits for `value` (the CPU does not block).
  void (*gpuWait)(void* ctx, uint64_t value) = nullptr;
  void (*shutdown)(void* ctx) = nullptr;
  // The renderer's handles of the shared textures (0..3) while they exist.
  gpu::Texture (*texture)(void* ctx, int index) = nullptr;
};

// The platform's hooks.
const BridgeOps& platformOps();

struct Bridge {
  bool started = false;   // the backend exists
  bool givenUp = false;   // one way: the rest of the run uses the screen-space path
  uint64_t fenceValue = 0;
  int sharedWidth = 0, sharedHeight = 0;
  std::string status;
};

// True when the backend runs and the shared textures match the render size; any failure gives up for good.
bool ensureHardwareRT(Bridge& b, const BridgeOps& ops, int renderWidth, int renderHeight, bool debug);
// The fence part of a frame's hand-over, after the renderer wrote shared textures 0 and 1: signals v, traces
// (wait v, signal v + 1) and on success makes Direct3D 11 wait for v + 1. False: screen-space fallback this
// frame, and the fence value is not advanced past v.
bool handOver(Bridge& b, const BridgeOps& ops);
// Shuts the backend down and releases the shared textures (program end).
void shutdownBridge(Bridge& b, const BridgeOps& ops);

}  // namespace dxr
