// Recording GPU backend: implements render/gpu.h without a device, for unit tests and benchmarks.
// Every call is appended to gpu::record::state().calls (unless recording is off); creations hand out fresh ids
// and can be made to fail; the back buffer is id 1 and reads back whatever the test put in backBufferPixels.
#include "render/gpu_record.h"

#include <algorithm>
#include <cstring>

namespace gpu::record {

namespace {
// All functions below share this one instance and take no lock, so calls must come from one thread
// at a time.
State g;
constexpr uint32_t kBackBuffer = 1;

// Only the call list depends on g.record: callers update resources and counters themselves, so
// those stay right with recording off.
void add(Op op, uint32_t a = 0, uint32_t b = 0, uint32_t c = 0, uint32_t d = 0) {
  if (g.record) g.calls.push_back(Call{op, a, b, c, d});
}
}  // namespace

State& state() { return g; }

// Ids start over too, so a handle kept from before the reset may name a different resource
// afterwards.
void reset() {
  g = State{};
  g.nextId = 2;
}

// Calls made while recording was off were not stored and are not counted.
int count(Op op) {
  return int(std::count_if(g.calls.begin(), g.calls.end(), [&](const Call& c) { return c.op == op; }));
}

}  // namespace gpu::record

namespace gpu {

using namespace record;

bool init(void*, const char*, size_t, DeviceInfo& info, std::string& error) {
  add(Op::Init);
  // Init is recorded before this check, so a failed attempt still shows in the call list, but no
  // back buffer entry is made.
  if (g.failInit) {
    error = "Direct3D 11 device could not be created";
    return false;
  }
  // Id 0 marks an empty handle and 1 the back buffer, so fresh ids must start at 2 even if a test
  // lowered the counter.
  if (g.nextId < 2) g.nextId = 2;
  info.width = std::max(1, g.windowWidth);
  info.height = std::max(1, g.windowHeight);
  info.allowTearing = true;
  info.frameLatencyObject = false;
  TextureDesc bb;
  bb.format = Format::RGBA8_SRGB;
  bb.width = info.width;
  bb.height = info.height;
  bb.bind = BindTarget;
  // Entered like any other texture, so that describe() and readBack() find it by id. A second init
  // replaces only this entry.
  g.textures[kBackBuffer] = bb;
  return true;
}

// The maps are left alone, so whatever was not released can still be seen in state() afterwards.
void shutdown() { add(Op::Shutdown); }

bool compile(Program p, std::string& error) {
  add(Op::Compile, uint32_t(p));
  if (g.failCompile.count(p)) {
    // Appended, not assigned, so the failures of several programs collect one line each in the
    // same string.
    error += std::string(programName(p)) + ": compile failed\n";
    return false;
  }
  return true;
}

// Halves the wish until it is a power of two within maxSamples. With a limit of 8, 16 gives 8, but
// 6 goes to 3 and then 1, not to 4. Zero or less gives 1.
int supportedSamples(Format, int wanted) {
  int n = std::max(1, wanted);
  while (n > 1 && (n > g.maxSamples || (n & (n - 1)) != 0)) n /= 2;
  return n;
}

Texture backBuffer() { return Texture{kBackBuffer}; }

// The list keeps the size as passed while the stored one is at least 1x1. The new size is stored
// even when resizeLost makes the call report failure.
bool resize(int width, int height) {
  add(Op::Resize, uint32_t(width), uint32_t(height));
  g.textures[kBackBuffer].width = std::max(1, width);
  g.textures[kBackBuffer].height = std::max(1, height);
  return !g.resizeLost;
}

PresentResult present(int syncInterval, bool tearing) {
  add(Op::Present, uint32_t(syncInterval), tearing ? 1u : 0u);
  ++g.presents;
  g.lastSyncInterval = syncInterval;
  g.lastTearing = tearing;
  return PresentResult{g.presentOccluded, g.presentDeviceLost};
}

// These four leave no trace in the call list, so count() cannot tell whether they were called.
void waitFrameLatency() {}
void beginSceneFrame() {}
bool beginDepthLanes(Texture) { return false; }
void endDepthLanes() {}
void flush() { add(Op::Flush); }

Buffer createBuffer(BufferKind kind, uint32_t bytes, uint32_t stride, const void* init, bool dynamic) {
  // A buffer that is neither dynamic nor constant cannot be filled later, so it must come with
  // data. A refused request uses up no id and records nothing.
  if (bytes == 0 || (!init && !dynamic && kind != BufferKind::Constant)) return {};
  uint32_t id = g.nextId++;
  // Constant buffers count as dynamic whatever the caller passed, or updateBuffer would ignore
  // them.
  BufferInfo info{kind, bytes, stride, dynamic || kind == BufferKind::Constant, {}};
  if (init) info.data.assign(static_cast<const uint8_t*>(init), static_cast<const uint8_t*>(init) + bytes);
  g.buffers[id] = std::move(info);
  add(Op::CreateBuffer, id, uint32_t(kind), bytes, stride);
  return Buffer{id};
}

void updateBuffer(Buffer b, const void* data, uint32_t bytes) {
  auto it = g.buffers.find(b.id);
  // A rejected update is silent: the only sign is the missing UpdateBuffer call.
  if (it == g.buffers.end() || !it->second.dynamic || bytes > it->second.bytes) return;
  // The contents are replaced, not patched: a 64-byte buffer updated with 16 bytes then holds 16
  // in data. With recording off the older contents stay.
  if (g.record) it->second.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
  add(Op::UpdateBuffer, b.id, bytes);
}

// Clears the caller's handle, so releasing it twice records one call. A copy of the handle keeps
// the id and would record another.
void release(Buffer& b) {
  if (b.id) {
    g.buffers.erase(b.id);
    add(Op::ReleaseBuffer, b.id);
  }
  b = {};
}

// The pixels are ignored. Sample counts above maxSamples are refused, so a wish should go through
// supportedSamples first.
Texture createTexture(const TextureDesc& desc, const TextureData*) {
  if (g.failAllTextures || desc.width <= 0 || desc.height <= 0 || desc.width > g.maxTextureSize ||
      desc.height > g.maxTextureSize || desc.samples > g.maxSamples)
    return {};
  uint32_t id = g.nextId++;
  g.textures[id] = desc;
  add(Op::CreateTexture, id, uint32_t(desc.format), uint32_t(desc.width), uint32_t(desc.height));
  return Texture{id};
}

void release(Texture& t) {
  // The back buffer outlives its handles: releasing one clears the handle but keeps the entry and
  // records nothing.
  if (t.id && t.id != kBackBuffer) {
    g.textures.erase(t.id);
    add(Op::ReleaseTexture, t.id);
  }
  t = {};
}

bool describe(Texture t, TextureDesc& out) {
  auto it = g.textures.find(t.id);
  if (it == g.textures.end()) return false;
  out = it->second;
  return true;
}

void generateMips(Texture t) {
  if (t) add(Op::GenerateMips, t.id);
}
// Shows in the list as CreateTexture and, with pixels and genMips, GenerateMips. If creation
// fails, the empty handle keeps the second call out.
Texture createLoadedTexture(const TextureDesc& desc, std::vector<uint8_t> pixels, int rowPitch) {
  TextureData data{pixels.data(), rowPitch};
  Texture t = createTexture(desc, pixels.empty() ? nullptr : &data);
  if (!pixels.empty() && desc.genMips) generateMips(t);
  return t;
}

void copyTexture(Texture dst, Texture src) {
  if (dst && src) add(Op::CopyTexture, dst.id, src.id);
}
void resolve(Texture dst, Texture src) {
  if (dst && src) add(Op::Resolve, dst.id, src.id);
}

bool readBack(Texture t, std::vector<uint8_t>& out) {
  add(Op::ReadBack, t.id);
  auto it = g.textures.find(t.id);
  if (it == g.textures.end() || g.failReadBack) return false;
  size_t bytes = size_t(it->second.width) * it->second.height * formatBytes(it->second.format);
  // The test's pixels count only if they fit the current size exactly, 800 * 600 * 4 = 1920000
  // bytes by default. Otherwise, as after a resize, the result is zeros.
  if (t.id == kBackBuffer && g.backBufferPixels.size() == bytes) {
    out = g.backBufferPixels;
  } else {
    out.assign(bytes, 0);
  }
  return true;
}

// Queries draw from the same counter as buffers and textures, so their ids do not collide.
Query createQuery(QueryKind kind) {
  uint32_t id = g.nextId++;
  add(Op::CreateQuery, id, uint32_t(kind));
  return Query{id};
}
void release(Query& q) {
  if (q.id) add(Op::ReleaseQuery, q.id);
  q = {};
}
void begin(Query q) {
  if (q) add(Op::BeginQuery, q.id);
}
void end(Query q) {
  if (q) add(Op::EndQuery, q.id);
}
// No query ever becomes ready, and the outputs are left untouched.
bool result(Query, uint64_t&, bool*) { return false; }

// Only the first colour target's id is kept, next to the count; 0 stands for none.
void setTargets(const Texture* colour, int count, Texture depth, int depthSlice) {
  uint32_t c0 = (colour && count > 0) ? colour[0].id : 0;
  add(Op::SetTargets, c0, uint32_t(count), depth.id, uint32_t(depthSlice));
}
void clearColour(Texture t, float, float, float, float) {
  if (t) add(Op::ClearColour, t.id);
}
void clearDepth(Texture t, float depth, int slice) {
  uint32_t bits;
  // The depth is logged as its float bits, so 1.0 appears as 0x3f800000.
  std::memcpy(&bits, &depth, 4);
  if (t) add(Op::ClearDepth, t.id, bits, uint32_t(slice));
}
void setViewport(float, float, float w, float h) { add(Op::Viewport, uint32_t(w), uint32_t(h)); }
// State and draw calls are logged without comparing them with the current state, so redundant ones
// count too. An empty handle is logged as id 0.
void setRaster(Raster r) { add(Op::Raster, uint32_t(r)); }
void setDepth(Depth d) { add(Op::Depth, uint32_t(d)); }
void setBlend(Blend b) { add(Op::Blend, uint32_t(b)); }
void setLayout(Layout l) { add(Op::Layout, uint32_t(l)); }
void setProgram(Stage s, Program p) { add(Op::Program, uint32_t(s), uint32_t(p)); }
void setConstants(int slot, Buffer b) { add(Op::Constants, uint32_t(slot), b.id); }
void setTexture(Stage s, int slot, Texture t) { add(Op::Texture, uint32_t(s), uint32_t(slot), t.id); }
void setStructured(Stage s, int slot, Buffer b) { add(Op::Structured, uint32_t(s), uint32_t(slot), b.id); }
void setVertexBuffer(Buffer b, uint32_t stride) { add(Op::VertexBuffer, b.id, stride); }
void setIndexBuffer(Buffer b) { add(Op::IndexBuffer, b.id); }
void draw(uint32_t vertexCount, uint32_t firstVertex) { add(Op::Draw, vertexCount, firstVertex); }
void drawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) {
  // A negative baseVertex wraps, -1 to 0xffffffff; casting back to int32_t restores it.
  add(Op::DrawIndexed, indexCount, firstIndex, uint32_t(baseVertex));
}
void drawInstanced(uint32_t vertexCount, uint32_t instanceCount) {
  add(Op::DrawInstanced, vertexCount, instanceCount);
}
void drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount) {
  add(Op::DrawIndexedInstanced, indexCount, instanceCount);
}

}  // namespace gpu
