// The recording device (gpu_record.cpp): no GPU, every call is appended to a list and ids are handed out fresh.
// Tests and benchmarks link it in place of a real backend to check what Gfx asks of the device, and steer it
// (window size, supported sample counts, failing creations, present results) through `gpu::record::state()`.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "render/gpu.h"

namespace gpu::record {

enum class Op : uint8_t {
  Init, Shutdown, Compile, Resize, Present, Flush,
  CreateBuffer, UpdateBuffer, ReleaseBuffer, CreateTexture, ReleaseTexture, GenerateMips, CopyTexture, Resolve,
  ReadBack, CreateQuery, ReleaseQuery, BeginQuery, EndQuery,
  SetTargets, ClearColour, ClearDepth, Viewport, Raster, Depth, Blend, Layout, Program, Constants, Texture,
  Structured, VertexBuffer, IndexBuffer, Draw, DrawIndexed, DrawInstanced, DrawIndexedInstanced
};

// One call; the meaning of a..d depends on the op (ids, counts, enum values, slots).
struct Call {
  Op op;
  uint32_t a = 0, b = 0, c = 0, d = 0;
};

struct BufferInfo {
  BufferKind kind = BufferKind::Vertex;
  uint32_t bytes = 0, stride = 0;
  bool dynamic = false;
  std::vector<uint8_t> data;  // the last contents written (initial data or update)
};

struct State {
  bool record = true;  // false: keep counters and resources but not the call list (benchmarks)
  std::vector<Call> calls;
  // Steering.
  int windowWidth = 800, windowHeight = 600;
  int maxSamples = 8;              // largest supported sample count (a power of two)
  bool failInit = false;           // init fails with "Direct3D 11 device could not be created"
  std::set<Program> failCompile;   // entry points that fail with "compile failed"
  int maxTextureSize = 16384;      // textures wider or taller fail to create
  bool failAllTextures = false;
  bool presentOccluded = false, presentDeviceLost = false, resizeLost = false;
  std::vector<uint8_t> backBufferPixels;  // what readBack of the back buffer returns (RGBA8, rows top-down)
  bool failReadBack = false;
  // Observed.
  std::map<uint32_t, BufferInfo> buffers;
  std::map<uint32_t, TextureDesc> textures;
  uint32_t nextId = 2;  // 1 is the back buffer
  int presents = 0;
  int lastSyncInterval = -1;
  bool lastTearing = false;
};

State& state();
// Forgets every resource and call and restores the default steering.
void reset();
// Number of recorded calls of one kind.
int count(Op op);

}  // namespace gpu::record
