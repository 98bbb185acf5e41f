// The hardware ray tracer's scene bookkeeping with no device: GPU record layouts, buffer offsets, the static-part
// plan (what is merged, what is instanced), the skinned list, the texture mip chain, descriptor slots, dispatch
// sizes and the status texts. The Direct3D 12 backend (dxr_d3d12.cpp) turns these plans into resources; tests run
// them on any platform. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/gfx.h"

namespace dxr {

// One traced geometry, read by CSTrace (sixteen 32-bit words).
struct GeometryRecord {
  float base[4] = {1, 1, 1, 1};  // base colour times the instance colour
  float emissive[3] = {0, 0, 0};
  float uvScale = 0;
  float metal = 0, rough = 0;
  uint32_t texture = 0;      // position among the registered textures; 0 when none
  uint32_t flags = 0;        // material flags, F_TEX added when the texture is valid
  uint32_t firstVertex = 0;  // in the skinned buffer when skinned, else in the shared vertex buffer
  uint32_t firstIndex = 0;
  uint32_t skinned = 0;
  uint32_t pad = 0;
};
static_assert(sizeof(GeometryRecord) == 64 && offsetof(GeometryRecord, emissive) == 16 &&
              offsetof(GeometryRecord, uvScale) == 28 && offsetof(GeometryRecord, texture) == 40 &&
              offsetof(GeometryRecord, firstVertex) == 48 && offsetof(GeometryRecord, skinned) == 56);

// Root constant buffer b0 of CSTrace and CSShadow (16-byte rows).
struct TraceConstants {
  float invViewProj[16];  // column-major like Mat4
  float camPos[4];        // w: the backend's frame counter
  float sunDir[4];        // w: sun intensity
  float sunColour[4];     // w: angular spread of the sun
  float sh[9][4];         // sky coefficients 0..8, w 0
  float fog[4];           // x fog density, y sky-light intensity
  float flags[4];         // x wet track, y reflection switch (1), z lamp factor
  float size[4];          // x render width, y render height
};
static_assert(sizeof(TraceConstants) == 304 && offsetof(TraceConstants, camPos) == 64 &&
              offsetof(TraceConstants, sh) == 112 && offsetof(TraceConstants, fog) == 256 &&
              offsetof(TraceConstants, flags) == 272 && offsetof(TraceConstants, size) == 288);

// Standard DXR top-level instance (64 bytes); the structure address is filled in by the backend.
struct Instance {
  float rows[3][4];
  uint32_t idAndMask = 0;          // id in the low 24 bits, mask in the high 8
  uint32_t offsetAndFlags = 0;     // hit-group offset 0, flags in the high 8
  uint64_t blasAddress = 0;
};
static_assert(sizeof(Instance) == 64);
constexpr uint32_t kInstanceCullDisable = 1;  // D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_CULL_DISABLE
Instance makeInstance(const Row3& rows, uint32_t firstRecord, uint8_t mask);

constexpr uint8_t kMaskShadowCaster = 3, kMaskNoShadow = 2;
constexpr uint32_t kMaxTextures = 1984;
constexpr uint32_t kHeapSlots = 2048, kTextureSlotBase = 64, kSlotsPerFrame = 16;
constexpr int kRebuildPeriod = 240;  // skinned structures: full rebuild every this many frames, refit otherwise
constexpr uint32_t kPlaceholderBytes = 256;

// Descriptor slots of one frame slot (0 or 1); the slot number in the shared heap is 16 s + the entry.
enum Slot : uint32_t {
  SlotStaticTlas, SlotVertices, SlotIndices, SlotSkinned, SlotStaticRecords, SlotDepth, SlotNormal, SlotFrameTlas,
  SlotFrameRecords, SlotStaticRows, SlotHalfTarget, SlotFullTarget, SlotSkinVertices, SlotBones, SlotSkinOut,
  SlotCount
};
static_assert(SlotCount == 15);
constexpr uint32_t heapSlot(int frameSlot, Slot s) { return kSlotsPerFrame * uint32_t(frameSlot) + uint32_t(s); }
constexpr uint32_t textureSlot(uint32_t k) { return kTextureSlotBase + k; }

// Every backend buffer: a multiple of 256 bytes, at least 256.
uint64_t bufferBytes(uint64_t size);

// Per-frame upload buffer: constants at 0, bone rows from 512, moving records at `records`, instances after them.
struct FrameLayout {
  uint64_t bones = 512, records = 0, instances = 0, bytes = 0;
};
FrameLayout frameLayout(size_t boneCount, size_t moving);
// Static upload buffer: records at 0, transform rows at `rows`, instances at `instances`.
struct StaticLayout {
  uint64_t rows = 0, instances = 0, bytes = 0;
};
StaticLayout staticLayout(size_t geometries, size_t instanceCount);

uint64_t staticHash(size_t groups, size_t staticItems, size_t instances, size_t meshes, int32_t generation);

// Per-mesh placement in the shared buffers, running sums in registration order.
struct MeshSpan {
  uint32_t firstVertex = 0, firstIndex = 0, vertexCount = 0, indexCount = 0;
  bool traced() const { return indexCount > 0; }  // has a bottom-level structure
};
// Checks the renderer's CPU copies before anything is uploaded: every index inside its mesh, whole triangles,
// totals that fit the 32-bit offsets and byte sizes of the shared buffers. False with the reason in `error`.
bool checkScene(const std::vector<std::vector<Vertex>>& vertices, const std::vector<std::vector<uint32_t>>& indices,
                std::vector<MeshSpan>& spans, std::string& error);

GeometryRecord materialRecord(const Material& m, const float* instanceColour, const MeshSpan& mesh, bool skinned,
                              uint32_t firstVertex, size_t textureCount);

// The static part: merged structures and top-level instances, with one record and one transform per geometry.
struct Geometry {
  int32_t mesh = -1;
  Row3 rows;  // world transform of the geometry inside its structure
  GeometryRecord record;
};
struct StaticInstance {
  int32_t merged = -1;  // index into StaticPlan::merged, or -1: the mesh's own structure
  int32_t mesh = -1;
  Row3 rows;
  uint8_t mask = kMaskShadowCaster;
  uint32_t firstRecord = 0;
};
struct StaticPlan {
  std::vector<Geometry> geometries;                 // record order: instance id + geometry index
  std::vector<std::vector<uint32_t>> merged;        // geometry numbers of each merged structure
  std::vector<StaticInstance> instances;
};
// `flags`/`sizes` of the textures are not needed: only the count decides whether a texture number is valid.
StaticPlan planStatic(const Gfx& g, const std::vector<MeshSpan>& spans);
// An instance group is merged into one structure unless it is vertex-coloured, sparse or heavy.
bool mergeGroup(const Material& m, int32_t count, uint32_t triangles);

// Skinned draws of the frame list (bone offset >= 0, traced mesh, opaque), in order.
struct SkinnedItem {
  int32_t mesh = -1, boneOffset = 0;
  uint32_t firstVertex = 0, vertexCount = 0;
};
std::vector<SkinnedItem> skinnedItems(const std::vector<DrawItem>& frame, const std::vector<MeshSpan>& spans);
// The list is rebuilt when the meshes differ in number or order.
bool sameSkinnedMeshes(const std::vector<SkinnedItem>& a, const std::vector<SkinnedItem>& b);
// Full build (not a refit) for an item never built, and on every 240th frame.
bool fullSkinBuild(bool built, uint32_t frameCounter);

// Moving instances: rigid draws use their mesh's structure, skinned ones their item's (identity transform).
struct MovingInstance {
  int32_t mesh = -1, skinnedItem = -1;
  Row3 rows;
  uint8_t mask = kMaskShadowCaster;
  GeometryRecord record;
};
std::vector<MovingInstance> planMoving(const Gfx& g, const std::vector<MeshSpan>& spans,
                                       const std::vector<SkinnedItem>& skinned);

// CPU mip chain of an RGBA8 texture: each level half the one above (at least 1), texels the rounded 2 x 2 mean.
struct MipLevel {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};
std::vector<MipLevel> mipChain(const uint8_t* pixels, int width, int height);

struct Groups {
  uint32_t x = 0, y = 0;
};
Groups shadowGroups(int width, int height);  // half resolution, 8 x 8 threads
Groups traceGroups(int width, int height);   // full resolution, 8 x 8 threads
uint32_t skinGroups(uint32_t vertices);      // 64 threads

TraceConstants makeTraceConstants(const Gfx& g, uint32_t frameCounter);

// "DXR 1.1 on <adapter>" with the adapter name cut to 128 bytes on a character boundary.
std::string readyText(const std::string& adapterUtf8);
// Per-frame status: the head of the previous text (up to " - ") with the frame's counts and times.
std::string frameText(const std::string& previous, uint32_t staticGeometries, uint32_t staticInstances,
                      uint32_t moving, size_t skinned, float buildMs, float traceMs);
// Smoothed GPU time (weight 0.1) from two timestamps; unchanged unless t0 < t2 of the same frame.
struct Timing {
  float buildMs = 0, traceMs = 0;
};
void smoothTimes(Timing& t, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t frequency);

}  // namespace dxr
