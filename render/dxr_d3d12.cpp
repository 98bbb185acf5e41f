// The hardware ray tracer on Windows: a Direct3D 12 device on the Direct3D 11 device's adapter that traces the
// scene with inline ray queries in three compute shaders, and the Direct3D 11 half of the bridge (shared textures
// and the shared fence). The scene bookkeeping lives in dxr_scene.cpp, the bridge's rules in dxr_bridge.cpp.
//
// Waits never hang: every CPU wait has a time-out, and a time-out stops the backend for good, keeps everything
// the GPU may still touch until the device is idle or gone, and signals the fence from the CPU so that neither
// queue stays blocked on a value that would never come.

// Mingw's own headers stop before ID3D12Device5: the Direct3D 12 headers come from directx-headers-dev (its
// folder is searched first for this file only), then Direct3D 11.4 and DXGI 1.6 from mingw, then the IIDs.
// Mingw's RPC headers come first, so that the newer headers' version check finds them already settled.
#include <windows.h>
#include <rpc.h>
#include <rpcndr.h>

#include <d3d12.h>
#include <d3d12sdklayers.h>
#include <d3d11_4.h>
#include <dxgi1_6.h>
#include <../dxguids/dxguids.h>

#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/dxr_bridge.h"
#include "render/dxr_scene.h"
#include "render/dxr_shaders.h"
#include "render/frame_logic.h"
#include "render/gfx.h"
#include "render/gpu_native_d3d11.h"

using Microsoft::WRL::ComPtr;

namespace dxr {
namespace {

// Two globals hold the state that a table of bridge functions works on: one for the Direct3D 12
// backend, one for the Direct3D 11 side. Starting builds the device, pipelines and a shared fence.
// Four shared textures are then created on the Direct3D 11 side and opened on the other by handle.
// In a frame, Direct3D 11 signals the fence, the trace refreshes changed scene data, skins, builds
// structures, dispatches and copies its results, and Direct3D 11 waits for the value signalled
// after that. Two frame slots alternate, and a slot is reused once its last fence value is
// reached. A failed step inside a trace clears the ready flag, so later traces return at once.
constexpr DWORD kFrameWaitMs = 5000, kUploadWaitMs = 20000;

// A buffer together with what its users need to address it. An empty record (null resource) is how
// creation reports failure, so callers test `resource` before using the rest.
struct BufferRecord {
  ComPtr<ID3D12Resource> resource;
  // The size after bufferBytes, not the size asked for; the raw views derive their element count
  // from it and the growth checks compare against it.
  uint64_t size = 0;
  // Set for upload and readback buffers only, and kept mapped until releaseBuffer; null for
  // buffers in GPU memory.
  uint8_t* mapped = nullptr;
  D3D12_GPU_VIRTUAL_ADDRESS address() const { return resource ? resource->GetGPUVirtualAddress() : 0; }
};

// One entry per mesh of the scene, at the mesh's own index. An entry without a `blas` resource is
// a mesh that is not traced, and later steps replace its span by an empty one.
struct MeshState {
  MeshSpan span;
  BufferRecord blas;
};

// A skinned item of the frame with its own bottom-level structure. The scratch buffer lives as
// long as the structure because the structure is built or updated again in each traced frame.
struct SkinnedState {
  SkinnedItem item;
  BufferRecord blas, scratch;
  // False until the first build has been recorded; an update needs an earlier build to start from,
  // so fullSkinBuild takes this flag into account.
  bool built = false;
};

// Everything the Direct3D 12 side owns. A default-constructed Backend is the "not started" state,
// and shutdownBackend returns to it by assignment, so a new member needs a default that fits this.
struct Backend {
  // NT handle through which the Direct3D 11 device opens the same fence; owned here and closed in
  // shutdownBackend.
  HANDLE fenceHandle = nullptr;
  bool ready = false;
  std::string status;

  ComPtr<ID3D12Device5> device;
  ComPtr<ID3D12CommandQueue> queue;
  ComPtr<ID3D12CommandAllocator> allocators[2];
  ComPtr<ID3D12GraphicsCommandList4> list;
  ComPtr<ID3D12Fence> fence;
  HANDLE event = nullptr;
  // slotValue holds the fence value that ends the last frame of each slot, with 0 for a slot not
  // used yet. lastSignalled is the newest value the queue was told to signal, and awaited the
  // highest value it was told to wait for.
  uint64_t slotValue[2] = {}, lastSignalled = 0, awaited = 0;
  // Counts trace calls that got as far as choosing a slot. Its lowest bit picks the slot, and it
  // is also passed to the trace constants and to the choice between a full skin build and an
  // update.
  uint32_t frame = 0;
  bool debug = false;
  // A wait timed out: the GPU may still use what was submitted, so nothing is released until it is idle.
  bool stuck = false;
  std::vector<ComPtr<IUnknown>> keep;  // objects held back while stuck

  ComPtr<ID3D12QueryHeap> queryHeap;
  BufferRecord readback;
  // Timestamp ticks per second of the queue, or 0 when the driver gives none.
  uint64_t frequency = 0;
  Timing timing;

  ComPtr<ID3D12RootSignature> traceRoot, skinRoot;
  ComPtr<ID3D12PipelineState> tracePso, shadowPso, skinPso;
  ComPtr<ID3D12DescriptorHeap> heap;
  UINT increment = 0;

  // Scene.
  size_t meshCount = 0, textureCount = 0;
  // The sceneGeneration of the scene last taken up; a different value in Gfx triggers a new
  // upload.
  int32_t generation = 0;
  bool uploaded = false;
  std::vector<MeshState> meshes;
  BufferRecord vertices, indices;
  std::vector<ComPtr<ID3D12Resource>> textures;
  BufferRecord skinnedVertices;
  std::vector<SkinnedState> skinned;
  BufferRecord frameTlas, frameScratch;
  // Number of instances for which frameTlas and frameScratch were sized.
  uint32_t frameCapacity = 0;
  // One per frame slot, because the CPU writes the next frame's data while the GPU may still read
  // the previous frame's.
  BufferRecord frameUpload[2];
  // staticUpload stays alive after the build: the shaders read the geometry records and rows from
  // it through views.
  BufferRecord staticTlas, staticScratch, staticUpload;
  // Bottom-level structures that each combine several placed geometries; static instances refer to
  // them by index.
  std::vector<BufferRecord> merged;
  uint32_t staticGeometries = 0, staticInstances = 0;
  uint64_t staticRowsOffset = 0, hash = 0;
  bool hashValid = false;

  // Opened from the Direct3D 11 textures: 0 and 1 are read by the shaders, 2 and 3 receive the
  // results. Between frames they rest in the COMMON state, as the other device uses them then.
  ComPtr<ID3D12Resource> shared[4];
  int width = 0, height = 0;
  // The shaders write to these private textures, which are then copied into shared textures 2 and
  // 3. They rest in the UNORDERED_ACCESS state between frames.
  ComPtr<ID3D12Resource> halfTarget, fullTarget;
  // Stands in for skinnedVertices when nothing is skinned, so that the descriptors for it still
  // point at a real buffer.
  BufferRecord placeholder;
};

Backend B;

// Eight hexadecimal digits without a prefix; E_FAIL, for example, gives "80004005".
std::string hex8(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08lx", (unsigned long)(uint32_t(hr)));
  return buf;
}

// Keeps the first cause: once `ready` is false and a text is present, later calls leave the text
// alone. A follow-on failure, such as a build that fails after a time-out, therefore does not hide
// the original message.
void stop(const std::string& text) {
  if (B.status.empty() || B.ready) B.status = text;
  B.ready = false;
}

// ---- Fence ----------------------------------------------------------------------------------------------------------

// A time-out stops the backend and releases any queue wait by signalling from the CPU.
bool waitFence(ID3D12Fence* f, uint64_t value, DWORD ms) {
  // A value of 0 means nothing was submitted yet, so a fresh slot passes without waiting.
  if (!f || value == 0 || f->GetCompletedValue() >= value) return true;
  if (SUCCEEDED(f->SetEventOnCompletion(value, B.event)) && WaitForSingleObject(B.event, ms) == WAIT_OBJECT_0)
    return true;
  B.stuck = true;
  stop("GPU fence wait timed out");
  // The larger of the two values is needed because the queue itself may be blocked on `awaited`.
  // With lastSignalled 6 and awaited 7, signalling 6 would leave a queue that waits for 7 blocked.
  // A private upload fence is left alone.
  if (f == B.fence.Get()) f->Signal(std::max(B.lastSignalled, B.awaited));
  return false;
}

// Waits for the value that ends the last traced frame, which covers both slots since the values
// rise. Uploads are not covered, as they wait on their own fence in submitAndWait. Call it before
// releasing or resizing something that a submitted frame may use.
bool waitIdle() {
  const bool ok = waitFence(B.fence.Get(), B.lastSignalled, kFrameWaitMs);
  if (B.stuck && B.fence && B.fence->GetCompletedValue() >= B.lastSignalled) B.stuck = false;
  return ok;
}

// Releases `r` now, or keeps it for the rest of the run when the GPU may still use it.
template <typename T>
void drop(ComPtr<T>& r) {
  // The reference goes to `keep` before the reset, so the object's count does not reach zero here.
  if (B.stuck && r) B.keep.push_back(r);
  r.Reset();
}

// ---- Resources ------------------------------------------------------------------------------------------------------

BufferRecord createBuffer(uint64_t size, D3D12_HEAP_TYPE heapType, D3D12_RESOURCE_FLAGS flags,
                          D3D12_RESOURCE_STATES state) {
  // On failure the result is an empty record. The caller chooses the first state, except for
  // upload heaps, where Direct3D 12 accepts GENERIC_READ only and the argument is replaced; this
  // is why upload callers can pass a copy-destination state.
  BufferRecord r;
  const uint64_t bytes = bufferBytes(size);
  D3D12_HEAP_PROPERTIES hp{};
  hp.Type = heapType;
  D3D12_RESOURCE_DESC d{};
  d.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  d.Width = bytes;
  d.Height = 1;
  d.DepthOrArraySize = 1;
  d.MipLevels = 1;
  d.SampleDesc.Count = 1;
  // Direct3D 12 requires this layout for buffers, along with height, depth, mip count and sample
  // count of 1 and an unknown format (the zero left by the initialiser).
  d.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  d.Flags = flags;
  if (heapType == D3D12_HEAP_TYPE_UPLOAD) state = D3D12_RESOURCE_STATE_GENERIC_READ;
  if (FAILED(B.device->CreateCommittedResource(&hp, D3D12_HEAP_FLAG_NONE, &d, state, nullptr,
                                               IID_PPV_ARGS(&r.resource))))
    return {};
  r.size = bytes;
  if (heapType == D3D12_HEAP_TYPE_UPLOAD || heapType == D3D12_HEAP_TYPE_READBACK) {
    void* p = nullptr;
    // An empty read range tells the driver that the CPU will not read the upload memory. Readback
    // passes null instead, meaning that the whole buffer may be read.
    D3D12_RANGE none{0, 0};
    if (FAILED(r.resource->Map(0, heapType == D3D12_HEAP_TYPE_READBACK ? nullptr : &none, &p))) return {};
    r.mapped = static_cast<uint8_t*>(p);
  }
  return r;
}

void releaseBuffer(BufferRecord& r) {
  // Must run before drop, which clears the resource pointer. While stuck the mapping is left in
  // place along with the resource that is kept.
  if (r.mapped && r.resource && !B.stuck) r.resource->Unmap(0, nullptr);
  drop(r.resource);
  r = {};
}

// A texture for shader writes with one mip level. It starts in UNORDERED_ACCESS, which is the
// state the end of each frame returns it to, so the first frame needs no special transition.
ComPtr<ID3D12Resource> createTarget(DXGI_FORMAT format, int w, int h) {
  D3D12_HEAP_PROPERTIES hp{};
  hp.Type = D3D12_HEAP_TYPE_DEFAULT;
  D3D12_RESOURCE_DESC d{};
  d.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  d.Width = UINT64(w);
  d.Height = UINT(h);
  d.DepthOrArraySize = 1;
  d.MipLevels = 1;
  d.Format = format;
  d.SampleDesc.Count = 1;
  d.Flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
  ComPtr<ID3D12Resource> r;
  if (FAILED(B.device->CreateCommittedResource(&hp, D3D12_HEAP_FLAG_NONE, &d, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                               nullptr, IID_PPV_ARGS(&r))))
    return nullptr;
  return r;
}

// Descriptors have a size chosen by the driver, so a slot is found by multiplying with the
// increment: with an increment of 32, slot 5 lies 160 bytes after the start. The CPU form is for
// writing a descriptor, the GPU form for binding a table.
D3D12_CPU_DESCRIPTOR_HANDLE cpuSlot(uint32_t slot) {
  D3D12_CPU_DESCRIPTOR_HANDLE h{};
  B.heap->GetCPUDescriptorHandleForHeapStart(&h);  // mingw: the out-parameter form
  h.ptr += SIZE_T(slot) * B.increment;
  return h;
}
D3D12_GPU_DESCRIPTOR_HANDLE gpuSlot(uint32_t slot) {
  D3D12_GPU_DESCRIPTOR_HANDLE h{};
  B.heap->GetGPUDescriptorHandleForHeapStart(&h);
  h.ptr += UINT64(slot) * B.increment;
  return h;
}

// View of a whole buffer as raw 32-bit words. The typeless format and the RAW flag belong
// together, and the element count is in words: 4096 bytes give 1024 elements.
void rawBufferView(uint32_t slot, const BufferRecord& b) {
  D3D12_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = DXGI_FORMAT_R32_TYPELESS;
  v.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  v.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  v.Buffer.NumElements = UINT(b.size / 4);
  v.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_RAW;
  B.device->CreateShaderResourceView(b.resource.Get(), &v, cpuSlot(slot));
}

// `offset` must be a multiple of `stride`, because the view starts at an element, not at a byte.
// The bones at byte 512 with a stride of 16 start at element 32.
void structuredView(uint32_t slot, const BufferRecord& b, uint64_t offset, UINT stride, UINT count) {
  D3D12_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = DXGI_FORMAT_UNKNOWN;
  v.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
  v.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  v.Buffer.FirstElement = offset / stride;
  v.Buffer.NumElements = count;
  v.Buffer.StructureByteStride = stride;
  B.device->CreateShaderResourceView(b.resource.Get(), &v, cpuSlot(slot));
}

// For an acceleration structure the resource argument must be null; the structure is named by its
// GPU address instead. The view therefore has to be written again when the buffer is replaced.
void tlasView(uint32_t slot, const BufferRecord& b) {
  D3D12_SHADER_RESOURCE_VIEW_DESC v{};
  v.ViewDimension = D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE;
  v.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  v.RaytracingAccelerationStructure.Location = b.address();
  B.device->CreateShaderResourceView(nullptr, &v, cpuSlot(slot));
}

void textureView(uint32_t slot, ID3D12Resource* r, DXGI_FORMAT f, UINT mips) {
  D3D12_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = f;
  v.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
  v.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
  v.Texture2D.MipLevels = mips;
  B.device->CreateShaderResourceView(r, &v, cpuSlot(slot));
}

// Records a transition of the whole resource. No state is tracked anywhere, so `from` must be the
// state that the preceding commands left behind; the frame code restores resting states for this
// reason.
void barrier(ID3D12Resource* r, D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
  D3D12_RESOURCE_BARRIER b{};
  b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  b.Transition.pResource = r;
  b.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  b.Transition.StateBefore = from;
  b.Transition.StateAfter = to;
  B.list->ResourceBarrier(1, &b);
}
void uavBarrier(ID3D12Resource* r) {
  D3D12_RESOURCE_BARRIER b{};
  b.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
  b.UAV.pResource = r;
  B.list->ResourceBarrier(1, &b);
}

void flushDebugLog() {
  if (!B.debug || !B.device) return;
  ComPtr<ID3D12InfoQueue> q;
  // The info queue exists only with the debug layer, so this fails quietly when the layer could
  // not be enabled.
  if (FAILED(B.device.As(&q))) return;
  const UINT64 n = q->GetNumStoredMessages();
  if (n == 0) return;
  if (FILE* f = std::fopen("dxr_debug.log", "a")) {
    for (UINT64 i = 0; i < n; ++i) {
      SIZE_T len = 0;
      // First call asks for the message's length, the second fills a buffer of that size, since
      // the text follows the structure in the same block.
      if (FAILED(q->GetMessage(i, nullptr, &len)) || len == 0) continue;
      std::vector<uint8_t> buf(len);
      auto* m = reinterpret_cast<D3D12_MESSAGE*>(buf.data());
      if (SUCCEEDED(q->GetMessage(i, m, &len))) std::fprintf(f, "[%d] %s\n", int(m->Severity), m->pDescription);
    }
    std::fclose(f);
  }
  // Messages are cleared after being appended, so the next flush does not write them again.
  q->ClearStoredMessages();
}

// Closes, executes and waits (bounded) for the recorded list; the static upload only.
bool submitAndWait() {
  if (FAILED(B.list->Close())) return false;
  ID3D12CommandList* lists[] = {B.list.Get()};
  B.queue->ExecuteCommandLists(1, lists);
  // A private fence keeps uploads out of the shared fence's number sequence, which both devices
  // use to pair their waits and signals.
  ComPtr<ID3D12Fence> temp;
  if (FAILED(B.device->CreateFence(0, D3D12_FENCE_FLAG_NONE, IID_PPV_ARGS(&temp)))) return false;
  B.queue->Signal(temp.Get(), 1);
  const bool ok = waitFence(temp.Get(), 1, kUploadWaitMs);
  if (!ok) B.keep.push_back(temp);  // the queue may still signal it
  return ok;
}

// The GPU must be done with this allocator, since its reset reclaims the memory of the recorded
// commands. The frame path waits for its slot first, and the static paths wait for idle before
// using allocator 0. The list must be closed, which is why error paths close it after recording
// has begun.
bool resetList(int allocator) {
  return SUCCEEDED(B.allocators[allocator]->Reset()) && SUCCEEDED(B.list->Reset(B.allocators[allocator].Get(), nullptr));
}

// ---- Acceleration structures ----------------------------------------------------------------------------------------

D3D12_RAYTRACING_GEOMETRY_DESC triangles(const MeshSpan& s, D3D12_GPU_VIRTUAL_ADDRESS vertexBase,
                                        D3D12_GPU_VIRTUAL_ADDRESS transform) {
  D3D12_RAYTRACING_GEOMETRY_DESC g{};
  g.Type = D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES;
  // Opaque triangles are accepted by a ray query without a candidate step in the shader.
  g.Flags = D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE;
  g.Triangles.Transform3x4 = transform;
  g.Triangles.IndexFormat = DXGI_FORMAT_R32_UINT;
  g.Triangles.VertexFormat = DXGI_FORMAT_R32G32B32_FLOAT;
  g.Triangles.IndexCount = s.indexCount;
  g.Triangles.VertexCount = s.vertexCount;
  // Indices are 32 bits wide, so firstIndex 300 lies 1200 bytes into the shared index buffer.
  g.Triangles.IndexBuffer = B.indices.address() + uint64_t(s.firstIndex) * 4;
  g.Triangles.VertexBuffer.StartAddress = vertexBase;
  g.Triangles.VertexBuffer.StrideInBytes = sizeof(Vertex);
  return g;
}

// Asks the driver for upper bounds on result and scratch size. Flags and counts must match the
// later build, or the sizes may not fit it.
D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO prebuild(
    const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& in) {
  D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO info{};
  B.device->GetRaytracingAccelerationStructurePrebuildInfo(&in, &info);
  return info;
}

// Structures have to be created in this state and stay in it; they are synchronised by UAV
// barriers, not by transitions.
BufferRecord asBuffer(uint64_t size) {
  return createBuffer(size, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                      D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE);
}
BufferRecord scratchBuffer(uint64_t size) {
  return createBuffer(size, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                      D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
}

// Records a build into `dest`. With `source` given, the caller must also have set PERFORM_UPDATE
// in the flags. The barrier afterwards makes the finished structure visible to whatever reads it
// next, such as a top-level build over it or the rays.
void build(const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS& in, const BufferRecord& dest,
           const BufferRecord& scratch, const BufferRecord* source = nullptr) {
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC d{};
  d.Inputs = in;
  d.DestAccelerationStructureData = dest.address();
  d.ScratchAccelerationStructureData = scratch.address();
  if (source) d.SourceAccelerationStructureData = source->address();
  B.list->BuildRaytracingAccelerationStructure(&d, 0, nullptr);
  uavBarrier(dest.resource.Get());
}

// ---- Static scene ---------------------------------------------------------------------------------------------------

void releaseScene() {
  for (MeshState& m : B.meshes) releaseBuffer(m.blas);
  B.meshes.clear();
  releaseBuffer(B.vertices);
  releaseBuffer(B.indices);
  for (auto& t : B.textures) drop(t);
  B.textures.clear();
  for (SkinnedState& s : B.skinned) releaseBuffer(s.blas), releaseBuffer(s.scratch);
  B.skinned.clear();
  releaseBuffer(B.skinnedVertices);
  releaseBuffer(B.staticTlas);
  releaseBuffer(B.staticScratch);
  releaseBuffer(B.staticUpload);
  for (BufferRecord& m : B.merged) releaseBuffer(m);
  B.merged.clear();
  B.hashValid = false;
}

// Replaces the scene's buffers, structures and textures with the CPU copies in `g`. Everything is
// recorded into one list and waited for, so the temporary upload buffers can go at the end. A
// false result makes trace turn the backend off.
bool uploadStaticScene(const Gfx& g) {
  if (!waitIdle()) return false;
  releaseScene();
  std::vector<MeshSpan> spans;
  std::string problem;
  // A failed check alone is not fatal: when there is a span for every mesh, only some meshes are
  // unusable and the rest is still traced. Fewer spans than meshes means the check gave up early.
  if (!checkScene(g.cpuVertices, g.cpuIndices, spans, problem) && spans.size() < g.cpuVertices.size()) {
    stop(problem);  // totals past what the views can address
    return false;
  }
  // A mesh with bad indices stays in the buffers but gets no structure, so no ray can read past its vertices.
  B.meshCount = g.cpuVertices.size();
  B.textureCount = g.cpuTextures.size();
  // Every mesh keeps its place in the shared buffers, bad ones included (they are simply never traced).
  uint64_t totalV = 0, totalI = 0;
  for (size_t m = 0; m < spans.size(); ++m) {
    totalV += spans[m].vertexCount;
    // The index total is the furthest end reached by a mesh, using the real index count:
    // firstIndex 300 with 60 indices needs at least 360. Indices that are copied but not traced
    // therefore still have room.
    if (m < g.cpuIndices.size()) totalI = std::max<uint64_t>(totalI, spans[m].firstIndex + g.cpuIndices[m].size());
  }

  const D3D12_RESOURCE_STATES dst = D3D12_RESOURCE_STATE_COPY_DEST;
  B.vertices = createBuffer(totalV * sizeof(Vertex), D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_FLAG_NONE, dst);
  B.indices = createBuffer(totalI * 4, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_FLAG_NONE, dst);
  // In the shared upload buffer the indices begin after the rounded vertex size; both the memcpy
  // and the GPU copy must use this same offset.
  const uint64_t vBytes = bufferBytes(totalV * sizeof(Vertex));
  BufferRecord upload = createBuffer(vBytes + totalI * 4, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_FLAG_NONE, dst);
  if (!B.vertices.resource || !B.indices.resource || !upload.resource) {
    releaseBuffer(upload);
    stop("out of video memory for the ray tracing scene");
    return false;
  }
  for (size_t m = 0; m < spans.size(); ++m) {
    if (m < g.cpuVertices.size() && !g.cpuVertices[m].empty())
      std::memcpy(upload.mapped + uint64_t(spans[m].firstVertex) * sizeof(Vertex), g.cpuVertices[m].data(),
                  g.cpuVertices[m].size() * sizeof(Vertex));
    if (m < g.cpuIndices.size() && !g.cpuIndices[m].empty())
      std::memcpy(upload.mapped + vBytes + uint64_t(spans[m].firstIndex) * 4, g.cpuIndices[m].data(),
                  g.cpuIndices[m].size() * 4);
  }
  if (!resetList(0)) {
    releaseBuffer(upload);
    stop("command list");
    return false;
  }
  if (totalV) B.list->CopyBufferRegion(B.vertices.resource.Get(), 0, upload.resource.Get(), 0, totalV * sizeof(Vertex));
  if (totalI) B.list->CopyBufferRegion(B.indices.resource.Get(), 0, upload.resource.Get(), vBytes, totalI * 4);
  // Build inputs must be in this state when the GPU reads them, so the transitions come before the
  // first build. The shaders read both buffers in the same state.
  barrier(B.vertices.resource.Get(), dst, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  barrier(B.indices.resource.Get(), dst, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);

  // One structure per mesh with indices; one scratch shared by all builds, grown when needed.
  std::vector<BufferRecord> oldScratch;
  BufferRecord scratch;
  B.meshes.resize(spans.size());
  for (size_t m = 0; m < spans.size(); ++m) {
    B.meshes[m].span = spans[m];
    // The entry stays in place without a structure, which keeps mesh indices valid for everything
    // that refers to them.
    if (!spans[m].traced()) continue;
    D3D12_RAYTRACING_GEOMETRY_DESC geo =
        triangles(spans[m], B.vertices.address() + uint64_t(spans[m].firstVertex) * sizeof(Vertex), 0);
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS in{};
    in.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
    in.Flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE;
    in.NumDescs = 1;
    in.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    in.pGeometryDescs = &geo;
    const auto info = prebuild(in);
    B.meshes[m].blas = asBuffer(info.ResultDataMaxSizeInBytes);
    // Growing by need: with requests of 64 KB, 32 KB and 256 KB, the second reuses the first
    // buffer and the third replaces it.
    if (info.ScratchDataSizeInBytes > scratch.size) {
      if (scratch.resource) oldScratch.push_back(scratch);
      scratch = scratchBuffer(info.ScratchDataSizeInBytes);
    }
    if (!B.meshes[m].blas.resource || !scratch.resource) {
      // Closing is needed even though the list is thrown away: a list that is still open cannot be
      // reset later.
      B.list->Close();
      releaseBuffer(upload);
      stop("out of video memory for acceleration structures");
      return false;
    }
    build(in, B.meshes[m].blas, scratch);
  }

  // Textures with CPU-made mip chains, through one upload buffer laid out by the copyable footprints.
  std::vector<BufferRecord> texUploads;
  for (size_t k = 0; k < g.cpuTextures.size(); ++k) {
    const CpuTexture& t = g.cpuTextures[k];
    // The pixel count must cover width times height at four bytes each. An invalid texture becomes
    // a single white pixel instead of being left out, so later textures keep their indices.
    const bool valid = t.width > 0 && t.height > 0 && t.pixels.size() >= size_t(t.width) * size_t(t.height) * 4;
    const uint8_t fallback[4] = {255, 255, 255, 255};
    std::vector<MipLevel> mips = valid ? mipChain(t.pixels.data(), t.width, t.height) : mipChain(fallback, 1, 1);
    D3D12_HEAP_PROPERTIES hp{};
    hp.Type = D3D12_HEAP_TYPE_DEFAULT;
    D3D12_RESOURCE_DESC d{};
    d.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    d.Width = UINT64(mips[0].width);
    d.Height = UINT(mips[0].height);
    d.DepthOrArraySize = 1;
    d.MipLevels = UINT16(mips.size());
    d.Format = DXGI_FORMAT_R8G8B8A8_UNORM_SRGB;
    d.SampleDesc.Count = 1;
    ComPtr<ID3D12Resource> tex;
    std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> fp(mips.size());
    std::vector<UINT> rows(mips.size());
    std::vector<UINT64> rowBytes(mips.size());
    UINT64 total = 0;
    // The driver lays out all mip levels in one buffer and returns each level's offset and row
    // pitch, and the total size to allocate.
    B.device->GetCopyableFootprints(&d, 0, UINT(mips.size()), 0, fp.data(), rows.data(), rowBytes.data(), &total);
    BufferRecord up = createBuffer(total, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_FLAG_NONE, dst);
    if (FAILED(B.device->CreateCommittedResource(&hp, D3D12_HEAP_FLAG_NONE, &d, dst, nullptr, IID_PPV_ARGS(&tex))) ||
        !up.resource) {
      B.list->Close();
      releaseBuffer(up);
      releaseBuffer(upload);
      stop("texture upload failed");
      return false;
    }
    for (size_t l = 0; l < mips.size(); ++l) {
      // Rows are copied one at a time because the pitch in an upload buffer is a multiple of 256
      // while the source is packed: a row 100 pixels wide holds 400 bytes but takes 512.
      for (int y = 0; y < mips[l].height; ++y)
        std::memcpy(up.mapped + fp[l].Offset + uint64_t(y) * fp[l].Footprint.RowPitch,
                    mips[l].pixels.data() + size_t(y) * size_t(mips[l].width) * 4, size_t(mips[l].width) * 4);
      D3D12_TEXTURE_COPY_LOCATION to{}, from{};
      to.pResource = tex.Get();
      to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
      to.SubresourceIndex = UINT(l);
      from.pResource = up.resource.Get();
      from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
      from.PlacedFootprint = fp[l];
      B.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    }
    barrier(tex.Get(), dst, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    // Written once per upload to slots that both frame slots share; this is possible because
    // uploadStaticScene began by waiting for idle.
    if (k < kMaxTextures) textureView(textureSlot(uint32_t(k)), tex.Get(), d.Format, d.MipLevels);
    B.textures.push_back(tex);
    texUploads.push_back(up);
  }

  const bool ok = submitAndWait();
  flushDebugLog();
  // The temporary buffers may go only after the wait. If it timed out, releaseBuffer moves them to
  // `keep` instead.
  releaseBuffer(upload);
  for (BufferRecord& u : texUploads) releaseBuffer(u);
  for (BufferRecord& s : oldScratch) releaseBuffer(s);
  releaseBuffer(scratch);
  if (!ok) return false;
  B.uploaded = true;
  return true;
}

// Shared by the static and the per-frame top level, and by sizing and building, so the flags agree
// between the size query and the build.
D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS tlasInputs(D3D12_GPU_VIRTUAL_ADDRESS instances, UINT count) {
  D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS in{};
  in.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL;
  in.Flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE;
  in.NumDescs = count;
  in.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
  in.InstanceDescs = instances;
  return in;
}

// Builds the merged bottom-level structures and the top level for the static part, and fills
// staticUpload with the records the shaders read. It relies on the meshes' structures from
// uploadStaticScene, so that must have succeeded first.
bool rebuildStatic(const Gfx& g) {
  if (!waitIdle()) return false;
  releaseBuffer(B.staticTlas);
  releaseBuffer(B.staticScratch);
  releaseBuffer(B.staticUpload);
  for (BufferRecord& m : B.merged) releaseBuffer(m);
  B.merged.clear();

  std::vector<MeshSpan> spans;
  // A mesh without a structure is passed as an empty span at its own index, so the plan can still
  // look meshes up by number.
  for (const MeshState& m : B.meshes) spans.push_back(m.blas.resource ? m.span : MeshSpan{});
  const StaticPlan plan = planStatic(g, spans);
  const StaticLayout layout = staticLayout(plan.geometries.size(), plan.instances.size());
  B.staticUpload = createBuffer(layout.bytes, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_FLAG_NONE,
                                D3D12_RESOURCE_STATE_GENERIC_READ);
  if (!B.staticUpload.resource) {
    stop("out of memory for the static ray tracing scene");
    return false;
  }
  for (size_t i = 0; i < plan.geometries.size(); ++i) {
    // Two arrays with the same index: records of 64 bytes from the start, rows of 48 bytes (three
    // rows of four floats) from layout.rows. Geometry 2 has its record at byte 128 and its rows at
    // layout.rows + 96.
    std::memcpy(B.staticUpload.mapped + i * 64, &plan.geometries[i].record, 64);
    std::memcpy(B.staticUpload.mapped + layout.rows + i * 48, &plan.geometries[i].rows, 48);
  }
  B.staticRowsOffset = layout.rows;
  if (!resetList(0)) {
    stop("command list");
    return false;
  }
  BufferRecord scratch;
  std::vector<BufferRecord> oldScratch;
  for (const std::vector<uint32_t>& list : plan.merged) {
    std::vector<D3D12_RAYTRACING_GEOMETRY_DESC> geos;
    for (uint32_t gi : list) {
      const Geometry& ge = plan.geometries[gi];
      const MeshSpan& s = spans[size_t(ge.mesh)];
      // The geometry's transform is read by the GPU from the rows just written, so each geometry
      // is placed during the build and one structure can hold differently placed meshes.
      geos.push_back(triangles(s, B.vertices.address() + uint64_t(s.firstVertex) * sizeof(Vertex),
                               B.staticUpload.address() + layout.rows + uint64_t(gi) * 48));
    }
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS in{};
    in.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
    in.Flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE;
    in.NumDescs = UINT(geos.size());
    in.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
    in.pGeometryDescs = geos.data();
    const auto info = prebuild(in);
    BufferRecord blas = asBuffer(info.ResultDataMaxSizeInBytes);
    if (info.ScratchDataSizeInBytes > scratch.size) {
      if (scratch.resource) oldScratch.push_back(scratch);
      scratch = scratchBuffer(info.ScratchDataSizeInBytes);
    }
    if (!blas.resource || !scratch.resource) {
      B.list->Close();
      releaseBuffer(blas);
      stop("out of memory for merged structures");
      return false;
    }
    build(in, blas, scratch);
    B.merged.push_back(blas);
  }
  for (size_t i = 0; i < plan.instances.size(); ++i) {
    const StaticInstance& si = plan.instances[i];
    // Instances are filled in after the loop above because they need the addresses of the merged
    // structures. Writing them after the builds were recorded is fine: the GPU reads this memory
    // only when the list is executed.
    Instance in = makeInstance(si.rows, si.firstRecord, si.mask);
    // A `merged` index of 0 or more selects a merged structure; a negative one means the instance
    // uses its mesh's own structure.
    in.blasAddress = si.merged >= 0 ? B.merged[size_t(si.merged)].address() : B.meshes[size_t(si.mesh)].blas.address();
    std::memcpy(B.staticUpload.mapped + layout.instances + i * 64, &in, 64);
  }
  const auto in = tlasInputs(B.staticUpload.address() + layout.instances, UINT(plan.instances.size()));
  const auto info = prebuild(in);
  B.staticTlas = asBuffer(info.ResultDataMaxSizeInBytes);
  BufferRecord tlasScratch = scratchBuffer(info.ScratchDataSizeInBytes);
  if (!B.staticTlas.resource || !tlasScratch.resource) {
    B.list->Close();
    releaseBuffer(tlasScratch);
    stop("out of memory for the static ray tracing scene");
    return false;
  }
  build(in, B.staticTlas, tlasScratch);
  const bool ok = submitAndWait();
  flushDebugLog();
  releaseBuffer(tlasScratch);
  releaseBuffer(scratch);
  for (BufferRecord& s : oldScratch) releaseBuffer(s);
  // Kept for the views, which need the number of records, and for the status text.
  B.staticGeometries = uint32_t(plan.geometries.size());
  B.staticInstances = uint32_t(plan.instances.size());
  return ok;
}

// ---- Frame ----------------------------------------------------------------------------------------------------------

bool trace(const Gfx& g, uint64_t waitValue, uint64_t signalValue) {
  // The targets exist only after a successful setTargets, so a trace before that is refused
  // without changing the status.
  if (!B.ready || !B.halfTarget || !B.fullTarget) return false;

  // 1: static change check.
  if (!B.uploaded || B.meshCount != g.cpuVertices.size() || B.textureCount != g.cpuTextures.size() ||
      B.generation != g.sceneGeneration) {
    B.generation = g.sceneGeneration;
    if (g.cpuTextures.size() > kMaxTextures) {
      stop("scene too large: " + std::to_string(g.cpuTextures.size()) + " textures, at most " +
           std::to_string(kMaxTextures));
      return false;
    }
    if (!uploadStaticScene(g)) {
      B.ready = false;
      return false;
    }
  }

  // 2: frame slot; wait for the frame two back (bounded).
  const int s = int(B.frame & 1);
  ++B.frame;
  if (!waitFence(B.fence.Get(), B.slotValue[s], kFrameWaitMs)) return false;

  // 3: timing of that frame.
  if (B.queryHeap && B.frame > 2 && B.readback.mapped) {
    uint64_t t[3];
    // Three 8-byte timestamps per slot at a spacing of 32 bytes: slot 0 at bytes 0 to 23, slot 1
    // at 32 to 55.
    std::memcpy(t, B.readback.mapped + 32 * s, 24);
    smoothTimes(B.timing, t[0], t[1], t[2], B.frequency);
  }

  // 4: static part.
  size_t staticItems = g.staticList.size();
  // The hash sees counts and the generation, not positions. Moving static content without changing
  // a count must therefore come with a new sceneGeneration, or the old top level stays in use.
  const uint64_t h = staticHash(g.groups.size(), staticItems, g.instances.size(), B.meshCount, g.sceneGeneration);
  if (!B.hashValid || h != B.hash || !B.staticTlas.resource) {
    if (!rebuildStatic(g)) {
      B.ready = false;
      return false;
    }
    B.hash = h;
    B.hashValid = true;
  }

  // 5: skinned items.
  std::vector<MeshSpan> spans;
  for (const MeshState& m : B.meshes) spans.push_back(m.blas.resource ? m.span : MeshSpan{});
  std::vector<SkinnedItem> items = skinnedItems(g.frameList, spans);
  std::vector<SkinnedItem> current;
  for (const SkinnedState& st : B.skinned) current.push_back(st.item);
  // Structures are kept while the skinned meshes stay the same. Otherwise the GPU is waited for,
  // since the previous frame may still trace the old ones, and all of them are made anew.
  if (!sameSkinnedMeshes(items, current)) {
    if (!waitIdle()) return false;
    for (SkinnedState& st : B.skinned) releaseBuffer(st.blas), releaseBuffer(st.scratch);
    B.skinned.clear();
    releaseBuffer(B.skinnedVertices);
    uint64_t total = 0;
    for (const SkinnedItem& it : items) total += it.vertexCount;
    if (!items.empty()) {
      // One buffer holds the skinned vertices of all items, each at its own firstVertex. It rests
      // in the readable state, and the skinning step switches it to writable and back.
      B.skinnedVertices = createBuffer(total * sizeof(Vertex), D3D12_HEAP_TYPE_DEFAULT,
                                       D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                                       D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
      if (!B.skinnedVertices.resource) {
        stop("out of memory for ray tracing");
        return false;
      }
    }
    for (const SkinnedItem& it : items) {
      SkinnedState st;
      st.item = it;
      D3D12_RAYTRACING_GEOMETRY_DESC geo = triangles(
          spans[size_t(it.mesh)], B.skinnedVertices.address() + uint64_t(it.firstVertex) * sizeof(Vertex), 0);
      D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS in{};
      in.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
      // ALLOW_UPDATE must be given from the first build on for later updates to be allowed, and
      // these flags must equal those used in step 9. Fast builds suit a structure that is redone
      // in each frame.
      in.Flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD |
                 D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE;
      in.NumDescs = 1;
      in.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
      in.pGeometryDescs = &geo;
      const auto info = prebuild(in);
      st.blas = asBuffer(info.ResultDataMaxSizeInBytes);
      // The same scratch serves full builds and updates, so it takes the larger of the two sizes.
      st.scratch = scratchBuffer(std::max(info.ScratchDataSizeInBytes, info.UpdateScratchDataSizeInBytes));
      if (!st.blas.resource || !st.scratch.resource) {
        stop("out of memory for ray tracing");
        return false;
      }
      B.skinned.push_back(st);
    }
  }
  // Bone offsets can change between frames without a rebuild, so they are refreshed even when the
  // structures were kept. The lists match item by item at this point.
  for (size_t i = 0; i < items.size(); ++i) B.skinned[i].item.boneOffset = items[i].boneOffset;

  // 6: moving instances.
  const std::vector<MovingInstance> moving = planMoving(g, spans, items);
  const uint32_t M = uint32_t(moving.size());

  // 7: per-frame buffers.
  const FrameLayout fl = frameLayout(g.bones.size(), M);
  // Grows with half as much again to spare: a need of 40000 bytes asks for 60000. Waiting for idle
  // comes before the release, although step 2 already covered this slot's own frame.
  if (B.frameUpload[s].size < fl.bytes) {
    if (!waitIdle()) return false;
    releaseBuffer(B.frameUpload[s]);
    B.frameUpload[s] = createBuffer(fl.bytes + fl.bytes / 2, D3D12_HEAP_TYPE_UPLOAD, D3D12_RESOURCE_FLAG_NONE,
                                    D3D12_RESOURCE_STATE_GENERIC_READ);
  }
  if (M + 1 > B.frameCapacity || !B.frameTlas.resource) {
    if (!waitIdle()) return false;
    releaseBuffer(B.frameTlas);
    releaseBuffer(B.frameScratch);
    // With 10 moving instances the capacity is 10 + 5 + 64 = 79, so the next growth happens at 79
    // instances, where 79 + 1 exceeds it. The constant keeps the buffers usable with no instances
    // at all.
    const uint32_t cap = M + M / 2 + 64;
    // The size depends on the instance count and flags, not on the instances, so no address is
    // needed yet. A build with fewer instances than this fits as well.
    const auto info = prebuild(tlasInputs(0, cap));
    B.frameTlas = asBuffer(info.ResultDataMaxSizeInBytes);
    B.frameScratch = scratchBuffer(std::max(info.ScratchDataSizeInBytes, info.UpdateScratchDataSizeInBytes));
    B.frameCapacity = cap;
  }
  BufferRecord& up = B.frameUpload[s];
  if (!up.resource || !B.frameTlas.resource || !B.frameScratch.resource) {
    stop("out of memory for ray tracing");
    return false;
  }

  // 8: upload buffer and descriptors.
  std::memset(up.mapped, 0, 512);
  const TraceConstants tc = makeTraceConstants(g, B.frame);
  std::memcpy(up.mapped, &tc, sizeof tc);
  for (size_t i = 0; i < g.bones.size(); ++i) {
    const Row3 r = toRow3(g.bones[i]);
    // Each bone is three rows of four floats, 48 bytes; bone 3 starts at 512 + 144 = 656.
    std::memcpy(up.mapped + 512 + i * 48, &r, 48);
  }
  for (uint32_t i = 0; i < M; ++i) {
    const MovingInstance& mi = moving[i];
    std::memcpy(up.mapped + fl.records + uint64_t(i) * 64, &mi.record, 64);
    // Record and instance share the index `i`, which is also given to the instance, so a hit can
    // be led back to its record.
    Instance in = makeInstance(mi.rows, i, mi.mask);
    // A skinned instance uses the structure built from this frame's skinned vertices; others use
    // the mesh's static structure.
    in.blasAddress = mi.skinnedItem >= 0 ? B.skinned[size_t(mi.skinnedItem)].blas.address()
                                         : B.meshes[size_t(mi.mesh)].blas.address();
    std::memcpy(up.mapped + fl.instances + uint64_t(i) * 64, &in, 64);
  }
  const BufferRecord& skinnedOrPlaceholder = B.skinnedVertices.resource ? B.skinnedVertices : B.placeholder;
  // The views are written again in each frame because buffers may have been replaced since. They
  // go to this slot's part of the heap, so the descriptors of the frame still running are
  // untouched.
  tlasView(heapSlot(s, SlotStaticTlas), B.staticTlas);
  rawBufferView(heapSlot(s, SlotVertices), B.vertices);
  rawBufferView(heapSlot(s, SlotIndices), B.indices);
  rawBufferView(heapSlot(s, SlotSkinned), skinnedOrPlaceholder);
  // At least one element is declared even for an empty scene, since a view of zero elements is not
  // valid.
  structuredView(heapSlot(s, SlotStaticRecords), B.staticUpload, 0, 64, std::max(B.staticGeometries, 1u));
  textureView(heapSlot(s, SlotDepth), B.shared[0].Get(), DXGI_FORMAT_R8G8B8A8_UNORM, 1);
  textureView(heapSlot(s, SlotNormal), B.shared[1].Get(), DXGI_FORMAT_R16G16B16A16_FLOAT, 1);
  tlasView(heapSlot(s, SlotFrameTlas), B.frameTlas);
  structuredView(heapSlot(s, SlotFrameRecords), up, fl.records, 64, std::max(M, 1u));
  // Rows are viewed as elements of 16 bytes, three per geometry: geometry 2 occupies elements 6 to
  // 8.
  structuredView(heapSlot(s, SlotStaticRows), B.staticUpload, B.staticRowsOffset, 16,
                 3 * std::max(B.staticGeometries, 1u));
  {
    D3D12_UNORDERED_ACCESS_VIEW_DESC u{};
    // The shaders write to the private targets rather than to the shared textures; the formats
    // here must be those given to createTarget.
    u.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
    u.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    B.device->CreateUnorderedAccessView(B.halfTarget.Get(), nullptr, &u, cpuSlot(heapSlot(s, SlotHalfTarget)));
    u.Format = DXGI_FORMAT_R16G16B16A16_FLOAT;
    B.device->CreateUnorderedAccessView(B.fullTarget.Get(), nullptr, &u, cpuSlot(heapSlot(s, SlotFullTarget)));
    D3D12_UNORDERED_ACCESS_VIEW_DESC r{};
    r.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    r.Format = DXGI_FORMAT_R32_TYPELESS;
    // The same buffer also has a read view above: the skinning shader writes it through this one,
    // and the trace shaders read the result.
    r.Buffer.NumElements = UINT(skinnedOrPlaceholder.size / 4);
    r.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
    B.device->CreateUnorderedAccessView(skinnedOrPlaceholder.resource.Get(), nullptr, &r,
                                        cpuSlot(heapSlot(s, SlotSkinOut)));
  }
  rawBufferView(heapSlot(s, SlotSkinVertices), B.vertices);
  structuredView(heapSlot(s, SlotBones), up, 512, 16, 3 * std::max<UINT>(UINT(g.bones.size()), 1u));

  // 9: skinning and the skinned structures.
  if (!resetList(s)) {
    stop("command list");
    return false;
  }
  ID3D12DescriptorHeap* heaps[] = {B.heap.Get()};
  // Resetting the list cleared its bindings, so the heap must be set again, and before a
  // descriptor table that points into it.
  B.list->SetDescriptorHeaps(1, heaps);
  // Each slot owns four queries and uses three: slot 1 writes 4 at the start, 5 after the builds
  // and 6 after the dispatches.
  if (B.queryHeap) B.list->EndQuery(B.queryHeap.Get(), D3D12_QUERY_TYPE_TIMESTAMP, UINT(4 * s));
  if (!B.skinned.empty()) {
    barrier(B.skinnedVertices.resource.Get(), D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE,
            D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    B.list->SetComputeRootSignature(B.skinRoot.Get());
    B.list->SetPipelineState(B.skinPso.Get());
    B.list->SetComputeRootDescriptorTable(1, gpuSlot(heapSlot(s, SlotSkinVertices)));
    for (const SkinnedState& st : B.skinned) {
      // In order: first vertex in the scene's buffer, first vertex in the skinned buffer, vertex
      // count and bone offset. The source and target positions differ because the skinned buffer
      // holds only skinned meshes.
      const UINT c[4] = {spans[size_t(st.item.mesh)].firstVertex, st.item.firstVertex, st.item.vertexCount,
                         UINT(st.item.boneOffset)};
      B.list->SetComputeRoot32BitConstants(0, 4, c, 0);
      B.list->Dispatch(skinGroups(st.item.vertexCount), 1, 1);
    }
    uavBarrier(B.skinnedVertices.resource.Get());
    barrier(B.skinnedVertices.resource.Get(), D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
            D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    for (SkinnedState& st : B.skinned) {
      D3D12_RAYTRACING_GEOMETRY_DESC geo = triangles(
          spans[size_t(st.item.mesh)], B.skinnedVertices.address() + uint64_t(st.item.firstVertex) * sizeof(Vertex), 0);
      D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS in{};
      in.Type = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL;
      in.Flags = D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD |
                 D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE;
      in.NumDescs = 1;
      in.DescsLayout = D3D12_ELEMENTS_LAYOUT_ARRAY;
      in.pGeometryDescs = &geo;
      // An update is cheaper than a full build but keeps the old tree's layout, which fits worse
      // as the mesh moves. The first build must be full, as there is nothing to update.
      const bool full = fullSkinBuild(st.built, B.frame);
      if (!full) in.Flags |= D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PERFORM_UPDATE;
      // For an update the structure is its own source, which the API permits, so no second buffer
      // is needed.
      build(in, st.blas, st.scratch, full ? nullptr : &st.blas);
      st.built = true;
    }
  }

  // 10: per-frame top level; shared inputs readable.
  build(tlasInputs(up.address() + fl.instances, M), B.frameTlas, B.frameScratch);
  const auto common = D3D12_RESOURCE_STATE_COMMON, srv = D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
  // Textures shared with the other device arrive in COMMON and must be handed back in it, so they
  // are readable only between this point and step 12.
  barrier(B.shared[0].Get(), common, srv);
  barrier(B.shared[1].Get(), common, srv);
  if (B.queryHeap) B.list->EndQuery(B.queryHeap.Get(), D3D12_QUERY_TYPE_TIMESTAMP, UINT(4 * s + 1));

  // 11: shadow and occlusion at half size, reflections at full size.
  B.list->SetComputeRootSignature(B.traceRoot.Get());
  // The constants lie at the start of the upload buffer, so its address is used as it is.
  B.list->SetComputeRootConstantBufferView(0, up.address());
  B.list->SetComputeRootDescriptorTable(1, gpuSlot(heapSlot(s, SlotStaticTlas)));
  // The texture table does not depend on the slot, because textures change only in an upload,
  // after the GPU was idle.
  B.list->SetComputeRootDescriptorTable(2, gpuSlot(kTextureSlotBase));
  B.list->SetPipelineState(B.shadowPso.Get());
  // Both group counts come from the full size.
  const Groups sg = shadowGroups(B.width, B.height), tg = traceGroups(B.width, B.height);
  B.list->Dispatch(sg.x, sg.y, 1);
  B.list->SetPipelineState(B.tracePso.Get());
  B.list->Dispatch(tg.x, tg.y, 1);
  if (B.queryHeap) {
    B.list->EndQuery(B.queryHeap.Get(), D3D12_QUERY_TYPE_TIMESTAMP, UINT(4 * s + 2));
    // Copies this slot's three timestamps into readback memory; the CPU picks them up two frames
    // later, when the slot comes round again.
    B.list->ResolveQueryData(B.queryHeap.Get(), D3D12_QUERY_TYPE_TIMESTAMP, UINT(4 * s), 3, B.readback.resource.Get(),
                             UINT64(32 * s));
  }

  // 12: results into shared textures 2 and 3.
  barrier(B.shared[0].Get(), srv, common);
  barrier(B.shared[1].Get(), srv, common);
  const auto uav = D3D12_RESOURCE_STATE_UNORDERED_ACCESS, src = D3D12_RESOURCE_STATE_COPY_SOURCE,
             dst = D3D12_RESOURCE_STATE_COPY_DEST;
  // Leaving the writable state also makes the copy wait for the shaders' writes.
  barrier(B.halfTarget.Get(), uav, src);
  barrier(B.fullTarget.Get(), uav, src);
  barrier(B.shared[2].Get(), common, dst);
  barrier(B.shared[3].Get(), common, dst);
  // CopyResource needs equal sizes and compatible formats: shared texture 2 must have the half
  // size, rounded up, and shared texture 3 the full size.
  B.list->CopyResource(B.shared[2].Get(), B.halfTarget.Get());
  B.list->CopyResource(B.shared[3].Get(), B.fullTarget.Get());
  barrier(B.halfTarget.Get(), src, uav);
  barrier(B.fullTarget.Get(), src, uav);
  barrier(B.shared[2].Get(), dst, common);
  barrier(B.shared[3].Get(), dst, common);

  // 13: submit between the two fence values.
  const HRESULT closed = B.list->Close();
  if (FAILED(closed)) {
    stop("command list close failed " + hex8(closed));
    return false;
  }
  // Recorded before the queue starts to wait, so that a later time-out knows which value would
  // release it.
  B.awaited = std::max(B.awaited, waitValue);
  // The wait blocks the queue, not the CPU. If Direct3D 11 signals 7 when its inputs are ready,
  // this list starts after 7 and the queue then signals 8, for which the Direct3D 11 context waits
  // before using the results.
  B.queue->Wait(B.fence.Get(), waitValue);
  ID3D12CommandList* lists[] = {B.list.Get()};
  B.queue->ExecuteCommandLists(1, lists);
  B.queue->Signal(B.fence.Get(), signalValue);
  // The next use of this slot, two frames on, waits for this value.
  B.slotValue[s] = signalValue;
  B.lastSignalled = signalValue;
  flushDebugLog();
  // Executing a list returns no error, so a lost device is noticed by asking for it here.
  const HRESULT removed = B.device->GetDeviceRemovedReason();
  if (FAILED(removed)) {
    stop("GPU device removed (" + hex8(removed) + ")");
    return false;
  }

  // 14: status.
  B.status = frameText(B.status, B.staticGeometries, B.staticInstances, M, B.skinned.size(), B.timing.buildMs,
                       B.timing.traceMs);
  return true;
}

// ---- Start, targets, shutdown ---------------------------------------------------------------------------------------

std::string utf8(const wchar_t* w) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  // The length includes the terminator, so 1 means an empty string and 0 a failed conversion. The
  // extra character is needed during the conversion and cut off afterwards.
  if (n <= 1) return {};
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  s.resize(size_t(n - 1));
  return s;
}

// Wine's Direct3D 12 runs on Vulkan and aborts the whole process when the host's Vulkan lacks the window-surface
// extensions; under wine those are asked for first. Windows itself is never asked.
bool d3d12CanStart() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and Windows' does not, so its absence ends the check at
  // once.
  if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return true;
  HMODULE vk = LoadLibraryW(L"vulkan-1.dll");
  if (!vk) return false;
  // Must match the memory layout of Vulkan's VkExtensionProperties, since the loader fills an
  // array of them.
  struct Extension {
    char name[256];
    uint32_t version;
  };
  using Enumerate = int32_t(WINAPI*)(const char*, uint32_t*, Extension*);
  auto enumerate = reinterpret_cast<Enumerate>(reinterpret_cast<void*>(GetProcAddress(vk, "vkEnumerateInstanceExtensionProperties")));
  uint32_t n = 0;
  std::vector<Extension> list;
  // The first call asks for the count, the second for the entries. A count of 4096 or more is
  // treated as nonsense, and a nonzero result, which includes "incomplete", leaves the list empty
  // and so answers no.
  if (enumerate && enumerate(nullptr, &n, nullptr) == 0 && n > 0 && n < 4096) {
    list.resize(n);
    if (enumerate(nullptr, &n, list.data()) != 0) list.clear();
    list.resize(std::min<size_t>(n, list.size()));
  }
  bool surface = false, win32 = false;
  for (Extension& e : list) {
    e.name[255] = 0;
    surface |= std::strcmp(e.name, "VK_KHR_surface") == 0;
    win32 |= std::strcmp(e.name, "VK_KHR_win32_surface") == 0;
  }
  FreeLibrary(vk);
  return surface && win32;
}

// Creates everything that does not depend on the screen size. On failure `error` names the step
// and what was made so far stays in B, from where shutdownBackend releases it.
bool init(IDXGIAdapter* adapter, std::string& error, bool debug) {
  B.debug = debug;
  if (debug) {
    ComPtr<ID3D12Debug> dbg;
    // The debug layer has to be enabled before the device is created; afterwards it would remove
    // the device.
    if (SUCCEEDED(D3D12GetDebugInterface(IID_PPV_ARGS(&dbg)))) dbg->EnableDebugLayer();
  }
  if (!adapter || !d3d12CanStart() || FAILED(D3D12CreateDevice(adapter, D3D_FEATURE_LEVEL_12_0, IID_PPV_ARGS(&B.device)))) {
    B.device.Reset();
    error = "no Direct3D 12 device";
    return false;
  }
  D3D12_FEATURE_DATA_D3D12_OPTIONS5 o5{};
  // Tier 1.1 is the first with ray queries inside compute shaders, which is how the scene is
  // traced here.
  if (FAILED(B.device->CheckFeatureSupport(D3D12_FEATURE_D3D12_OPTIONS5, &o5, sizeof o5)) ||
      o5.RaytracingTier < D3D12_RAYTRACING_TIER_1_1) {
    error = "GPU or driver lacks DXR 1.1";
    return false;
  }
  D3D12_COMMAND_QUEUE_DESC qd{};
  qd.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
  if (FAILED(B.device->CreateCommandQueue(&qd, IID_PPV_ARGS(&B.queue)))) {
    error = "queue";
    return false;
  }
  for (auto& a : B.allocators)
    if (FAILED(B.device->CreateCommandAllocator(D3D12_COMMAND_LIST_TYPE_DIRECT, IID_PPV_ARGS(&a)))) {
      error = "command list";
      return false;
    }
  if (FAILED(B.device->CreateCommandList(0, D3D12_COMMAND_LIST_TYPE_DIRECT, B.allocators[0].Get(), nullptr,
                                         IID_PPV_ARGS(&B.list))) ||
      FAILED(B.list->Close())) {
    error = "command list";
    return false;
  }
  // The SHARED flag is what allows a handle to be made for the Direct3D 11 device.
  if (FAILED(B.device->CreateFence(0, D3D12_FENCE_FLAG_SHARED, IID_PPV_ARGS(&B.fence))) ||
      FAILED(B.device->CreateSharedHandle(B.fence.Get(), nullptr, GENERIC_ALL, nullptr, &B.fenceHandle))) {
    error = "shared fence";
    return false;
  }
  // Auto-reset and initially unsignalled, so a finished wait leaves the event ready for the next
  // one.
  B.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  const Blob trace = container(Container::Trace), shadow = container(Container::Shadow),
             skin = container(Container::Skin);
  if (!trace.size || !skin.size ||
      FAILED(B.device->CreateRootSignature(0, trace.data, trace.size, IID_PPV_ARGS(&B.traceRoot))) ||
      FAILED(B.device->CreateRootSignature(0, skin.data, skin.size, IID_PPV_ARGS(&B.skinRoot)))) {
    error = "root signatures";
    return false;
  }
  auto pipeline = [](ID3D12RootSignature* root, const Blob& b, ComPtr<ID3D12PipelineState>& out) {
    D3D12_COMPUTE_PIPELINE_STATE_DESC d{};
    d.pRootSignature = root;
    d.CS.pShaderBytecode = b.data;
    d.CS.BytecodeLength = b.size;
    return b.size && SUCCEEDED(B.device->CreateComputePipelineState(&d, IID_PPV_ARGS(&out)));
  };
  if (!pipeline(B.traceRoot.Get(), trace, B.tracePso)) {
    error = "trace pipeline";
    return false;
  }
  if (!pipeline(B.traceRoot.Get(), shadow, B.shadowPso)) {
    error = "shadow pipeline";
    return false;
  }
  if (!pipeline(B.skinRoot.Get(), skin, B.skinPso)) {
    error = "skin pipeline";
    return false;
  }
  D3D12_DESCRIPTOR_HEAP_DESC hd{};
  hd.Type = D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV;
  hd.NumDescriptors = kHeapSlots;
  hd.Flags = D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE;
  if (FAILED(B.device->CreateDescriptorHeap(&hd, IID_PPV_ARGS(&B.heap)))) {
    error = "descriptor heap";
    return false;
  }
  B.increment = B.device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
  D3D12_QUERY_HEAP_DESC qh{};
  qh.Type = D3D12_QUERY_HEAP_TYPE_TIMESTAMP;
  qh.Count = 8;
  // Timing is optional: without the heap, the frame code skips its queries and the backend still
  // runs.
  if (FAILED(B.device->CreateQueryHeap(&qh, IID_PPV_ARGS(&B.queryHeap)))) B.queryHeap.Reset();
  if (FAILED(B.queue->GetTimestampFrequency(&B.frequency))) B.frequency = 0;
  // Two slots of 32 bytes would be enough; readback buffers must start as copy destinations.
  B.readback = createBuffer(256, D3D12_HEAP_TYPE_READBACK, D3D12_RESOURCE_FLAG_NONE, D3D12_RESOURCE_STATE_COPY_DEST);
  B.placeholder = createBuffer(kPlaceholderBytes, D3D12_HEAP_TYPE_DEFAULT, D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS,
                               D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
  DXGI_ADAPTER_DESC ad{};
  adapter->GetDesc(&ad);
  B.status = readyText(utf8(ad.Description));
  B.ready = true;
  return true;
}

// Called after the Direct3D 11 side has created its textures, at start and for a new size. The
// handles are only read here and stay the caller's to close; opening gives the device its own
// reference.
bool setTargets(int w, int h, HANDLE handles[4]) {
  waitIdle();
  for (auto& t : B.shared) drop(t);
  drop(B.halfTarget);
  drop(B.fullTarget);
  B.width = w;
  B.height = h;
  for (int i = 0; i < 4; ++i)
    if (FAILED(B.device->OpenSharedHandle(handles[i], IID_PPV_ARGS(&B.shared[i])))) {
      B.status = "open shared texture " + std::to_string(i);
      B.ready = false;
      return false;
    }
  // Half size rounds up, so an odd size still covers the last column and row: 1921 by 1081 becomes
  // 961 by 541.
  B.halfTarget = createTarget(DXGI_FORMAT_R8G8B8A8_UNORM, (w + 1) / 2, (h + 1) / 2);
  B.fullTarget = createTarget(DXGI_FORMAT_R16G16B16A16_FLOAT, w, h);
  if (!B.halfTarget || !B.fullTarget) {
    B.status = "trace targets";
    B.ready = false;
    return false;
  }
  return true;
}

void shutdownBackend() {
  if (!B.device) {
    B = Backend{};
    return;
  }
  // Without a queue nothing was submitted, so a start that failed early needs no wait.
  if (B.fence && B.queue) waitIdle();
  if (B.stuck) {
    // The GPU never finished: leave its objects to the end of the process rather than free them under it.
    auto* leaked = new Backend(std::move(B));
    (void)leaked;
  } else {
    B.keep.clear();
  }
  // Handles are plain values, so they are still present in B after the move above and are closed
  // in both cases.
  if (B.fenceHandle) CloseHandle(B.fenceHandle);
  if (B.event) CloseHandle(B.event);
  B = Backend{};
}

// ---- The Direct3D 11 side -------------------------------------------------------------------------------------------

struct Side11 {
  ComPtr<ID3D11Device5> device;
  ComPtr<ID3D11DeviceContext4> context;
  ComPtr<ID3D11Fence> fence;
  ComPtr<ID3D11Texture2D> tex[4];
  HANDLE handles[4] = {};
  gpu::Texture ids[4];
  bool started = false;
};
Side11 D;

// Textures 0 and 1 carry inputs, 2 and 3 results. The formats of 2 and 3 must match those of
// halfTarget and fullTarget for the copy, and the table below must name the same formats in the
// renderer's terms.
const DXGI_FORMAT kSharedFormat[4] = {DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT,
                                      DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_FORMAT_R16G16B16A16_FLOAT};
const gpu::Format kSharedGpuFormat[4] = {gpu::Format::RGBA8, gpu::Format::RGBA16F, gpu::Format::RGBA8,
                                         gpu::Format::RGBA16F};

// Builds the Direct3D 12 device on the adapter of the renderer's own device, because textures and
// fences can be shared only on the same GPU. A missing device leaves the adapter null, which init
// rejects.
bool start(void*, bool debug, std::string& error) {
  ID3D11Device* dev = gpu::nativeDevice();
  ComPtr<IDXGIDevice> dxgi;
  ComPtr<IDXGIAdapter> adapter;
  if (dev) dev->QueryInterface(IID_PPV_ARGS(&dxgi));
  if (dxgi) dxgi->GetAdapter(&adapter);
  D.started = true;
  if (!init(adapter.Get(), error, debug)) return false;
  error.clear();  // from here on a failure reads "shared fence"
  if (!dev || FAILED(dev->QueryInterface(IID_PPV_ARGS(&D.device))) ||
      FAILED(gpu::nativeContext()->QueryInterface(IID_PPV_ARGS(&D.context))) ||
      FAILED(D.device->OpenSharedFence(B.fenceHandle, IID_PPV_ARGS(&D.fence))))
    return false;
  return true;
}

bool running(void*) { return B.ready; }
std::string status(void*) { return B.status; }

// Creates shared texture `i`, its handle and its renderer id. Returns 0 or the failing HRESULT;
// the parts already made stay in D for closeHandles and releaseShared.
long createShared(void*, int i, int w, int h) {
  D3D11_TEXTURE2D_DESC d{};
  d.Width = UINT(w);
  d.Height = UINT(h);
  d.MipLevels = 1;
  d.ArraySize = 1;
  d.Format = kSharedFormat[i];
  d.SampleDesc.Count = 1;
  d.Usage = D3D11_USAGE_DEFAULT;
  d.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  // The NT form of the handle is the one that CreateSharedHandle produces and Direct3D 12 opens;
  // the flag is valid only together with a sharing flag.
  d.MiscFlags = D3D11_RESOURCE_MISC_SHARED | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
  HRESULT hr = D.device->CreateTexture2D(&d, nullptr, &D.tex[i]);
  if (FAILED(hr)) return long(hr);
  ComPtr<IDXGIResource1> res;
  hr = D.tex[i].As(&res);
  if (SUCCEEDED(hr))
    hr = res->CreateSharedHandle(nullptr, DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE, nullptr,
                                 &D.handles[i]);
  if (FAILED(hr)) return long(hr);
  gpu::TextureDesc td;
  td.format = kSharedGpuFormat[i];
  td.width = w;
  td.height = h;
  td.bind = gpu::BindSampled | gpu::BindTarget;
  // Adopted without views at first; createView replaces the id for the textures where one is made
  // explicitly.
  D.ids[i] = gpu::adoptTexture(D.tex[i].Get(), nullptr, nullptr, td);
  return 0;
}

// Makes a render-target view for texture 0 and a shader view for others, then adopts the texture
// again with it. The description is read before the old id is released, and D.tex keeps the
// texture alive in between.
long createView(int i) {
  gpu::TextureDesc td;
  gpu::describe(D.ids[i], td);
  ComPtr<ID3D11RenderTargetView> rtv;
  ComPtr<ID3D11ShaderResourceView> srv;
  const HRESULT hr = i == 0 ? D.device->CreateRenderTargetView(D.tex[i].Get(), nullptr, &rtv)
                            : D.device->CreateShaderResourceView(D.tex[i].Get(), nullptr, &srv);
  if (FAILED(hr)) return long(hr);
  gpu::release(D.ids[i]);
  D.ids[i] = gpu::adoptTexture(D.tex[i].Get(), srv.Get(), rtv.Get(), td);
  return 0;
}
long createTargetView(void*) { return createView(0); }
long createResourceView(void*) { return createView(2); }

bool setTargetsOp(void*, int w, int h, std::string& error) {
  // Goes on to open the handles that createShared stored, so all four must exist by now.
  if (setTargets(w, h, D.handles)) return true;
  error = B.status;
  return false;
}

void closeHandles(void*) {
  for (HANDLE& h : D.handles) {
    if (h) CloseHandle(h);
    // Cleared so that a second call does not close the same handle value again.
    h = nullptr;
  }
}

// Drops this side's references; the Direct3D 12 side holds its own until setTargets or the
// shutdown drops them.
void releaseShared(void*) {
  for (int i = 0; i < 4; ++i) {
    gpu::release(D.ids[i]);
    D.tex[i].Reset();
  }
}

void signal(void*, uint64_t v) {
  D.context->Signal(D.fence.Get(), v);
  // Without the flush the signal could stay in the context's command buffer while the Direct3D 12
  // queue waits for it.
  D.context->Flush();
}
bool traceOp(void*, uint64_t waitValue, uint64_t signalValue) { return trace(gfx, waitValue, signalValue); }
// The wait is queued on the GPU, so later Direct3D 11 commands see the finished results while the
// CPU goes on.
void gpuWait(void*, uint64_t v) { D.context->Wait(D.fence.Get(), v); }
gpu::Texture texture(void*, int i) { return i >= 0 && i < 4 ? D.ids[i] : gpu::Texture{}; }

// The backend goes first because it waits for the GPU, and the fence is shared with this side.
void shutdown(void*) {
  shutdownBackend();
  D.fence.Reset();
  D.context.Reset();
  D.device.Reset();
  D.started = false;
}

}  // namespace

// The table is filled once, on the first call. The functions ignore their context pointer, since
// their state is in B and D; there can be one backend per process.
const BridgeOps& platformOps() {
  static const BridgeOps ops = [] {
    BridgeOps o;
    o.start = start;
    o.running = running;
    o.status = status;
    o.createShared = createShared;
    o.createTargetView = createTargetView;
    o.createResourceView = createResourceView;
    o.setTargets = setTargetsOp;
    o.closeHandles = closeHandles;
    o.releaseShared = releaseShared;
    o.signal = signal;
    o.trace = traceOp;
    o.gpuWait = gpuWait;
    o.shutdown = shutdown;
    o.texture = texture;
    return o;
  }();
  return ops;
}

}  // namespace dxr
