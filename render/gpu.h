// The GPU device layer: the small, fixed graphics API that Gfx is written on.
//
// One header, three backends picked at link time (never virtual):
//   gpu_d3d11.cpp   Direct3D 11 + DXGI flip-model swap chain, D3DCompile of the embedded program (Windows)
//   gpu_gl.cpp      OpenGL 4.5 core through SDL2; the same HLSL text goes HLSL -> SPIR-V (glslang) -> GLSL 450
//                   (SPIRV-Cross); renders into an off-screen back buffer that is blitted to the window (Linux)
//   gpu_record.cpp  no device: records every call and hands out fresh ids (unit tests, benchmarks)
//
// Conventions every backend keeps (Direct3D's, so the shaders and Gfx have one set):
//   - clip space y up, depth 0..1, pixel (0, 0) and texture coordinate (0, 0) at the top-left, read-back rows
//     top-down; counter-clockwise triangles (as seen on screen) face the front;
//   - one slot space per resource kind, equal to the HLSL register numbers (b0..b3, t0..t13, s0..s2);
//   - the three samplers sit at s0 sLin, s1 sShadow, s2 sClamp in both stages from init on;
//   - a null id (0) is always accepted: binding it unbinds, drawing into / from / with it draws nothing, updating
//     or releasing it does nothing. A failed creation returns the null id, so a pass whose target, buffer or
//     program failed simply draws nothing.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gpu {

// ---- Handles ------------------------------------------------------------------------------------------------------

struct Buffer {
  uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const Buffer&) const = default;
};
struct Texture {
  uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
  bool operator==(const Texture&) const = default;
};
struct Query {
  uint32_t id = 0;
  explicit operator bool() const { return id != 0; }
};

// ---- Fixed enums --------------------------------------------------------------------------------------------------

enum class Format : uint8_t {
  RGBA8,          // R8G8B8A8_UNORM (the window's back buffer storage)
  RGBA8_SRGB,     // R8G8B8A8_UNORM_SRGB (textures from game code, tone-mapped image, overlay images)
  R8,             // R8_UNORM (glyph atlas, cloud noise)
  RG8,            // R8G8_UNORM (ray-traced lighting)
  RGBA16F,        // R16G16B16A16_FLOAT (HDR scene, sky)
  R11G11B10F,     // R11G11B10_FLOAT (bloom, reflection weight)
  R32F,           // R32_FLOAT colour
  RGBA32F,        // R32G32B32A32_FLOAT
  D32F,           // D32_FLOAT depth only (scene depth, may be multisampled)
  D32F_Sampled,   // R32_TYPELESS: depth views D32_FLOAT (one per array slice) + shader view R32_FLOAT
  Count
};
constexpr int kFormatCount = int(Format::Count);
// Bytes of one texel of level 0 (used for uploads and read-backs; rows are tightly packed).
int formatBytes(Format f);

enum class Raster : uint8_t { CullBack, TwoSided, Shadow, Flat, Count };     // rsCullBack ... rsFlat
enum class Depth : uint8_t { Write, Test, TestTransparent, Shadow, Off, Equal, Count };  // dsWrite ... dsEqual
enum class Blend : uint8_t { Opaque, Alpha, Premultiplied, Additive, Count };           // bsOpaque ... bsAdditive
enum class Sampler : uint8_t { Lin, Shadow, Clamp, Count };  // slots s0, s1, s2

// The entry points of the one shader program, in compile order.
enum class Program : uint8_t {
  VSMain, VSFull, VSPart, VSUI,
  PSMain, PSShadow, PSSky, PSCloud, PSFxaa, PSPart, PSDown, PSUp, PSTone, PSUI, PSUIImg, PSPre, PSRT, PSRTBlur,
  PSSSR, PSCopyZ,
  Count,
  None = 255
};
constexpr int kProgramCount = int(Program::Count);
constexpr int kVertexProgramCount = 4;  // VSMain..VSUI; the rest are pixel programs
const char* programName(Program p);     // "VSMain", ...; "" for None
inline bool isVertexProgram(Program p) { return uint8_t(p) < kVertexProgramCount; }

// Vertex input layouts, all from slot 0 with per-vertex data. Each vertex program has its one layout:
// VSMain reads Mesh, VSUI reads Overlay, VSFull and VSPart read no vertex buffer.
enum class Layout : uint8_t { None, Mesh, Overlay };
constexpr int kMeshStride = 52;     // POSITION f3 @0, NORMAL f3 @12, TEXCOORD f2 @24, BLENDINDICES u8x4 @32, BLENDWEIGHT f4 @36
constexpr int kOverlayStride = 32;  // POSITION f2 @0, TEXCOORD f2 @8, COLOR f4 @16

enum class Stage : uint8_t { Vertex, Pixel };
enum class BufferKind : uint8_t { Vertex, Index, Constant, Structured };
enum class QueryKind : uint8_t { Disjoint, Timestamp };

// Texture bindings, combinable.
enum : uint32_t {
  BindSampled = 1,  // shader resource
  BindTarget = 2,   // render target (colour formats)
  BindDepth = 4,    // depth target (D32F, D32F_Sampled)
};

struct TextureDesc {
  Format format = Format::RGBA8;
  int width = 1, height = 1;
  int depth = 1;        // > 1: a 3D texture (sampled only)
  int layers = 1;       // > 1: a 2D array (each slice a separate depth target)
  int mips = 1;         // 0: the full chain down to 1 x 1
  int samples = 1;      // > 1: multisampled (render or depth target, resolved with resolve())
  uint32_t bind = BindSampled;
  bool genMips = false; // generateMips() may fill the chain (give BindTarget too: Direct3D requires it)
};

// Initial contents of level 0 (all slices of a 3D texture), rows top-down, `rowPitch` bytes apart.
struct TextureData {
  const void* pixels = nullptr;
  int rowPitch = 0;
};

struct DeviceInfo {
  int width = 1, height = 1;         // the window's client size at init, each at least 1
  bool allowTearing = false;         // presenting without vsync may tear (flip model with tearing support)
  bool frameLatencyObject = false;   // waitFrameLatency() really waits
  // Vertices are shaded on the submitting thread (a software rasteriser): a depth pre-pass costs more than the
  // overdraw it saves, so the opaque scene is shaded in one pass that writes depth.
  bool singlePassShading = false;
  // Shadow cascades draw only the casters whose shadow can reach a pixel that reads them (costs a test per caster
  // and an extra redraw when the camera leaves a held cascade's region; pays where vertices cost most).
  bool sliceShadowCasters = false;
  std::string description;           // adapter / renderer name for the start-up log
};

struct PresentResult {
  bool occluded = false;     // the window is not visible: the main loop may idle
  bool deviceLost = false;   // the device was removed or reset; nothing more will show
};

// ---- Device -------------------------------------------------------------------------------------------------------

// Creates the device and the swap chain (or back buffer) for the native window (HWND on Windows, SDL_Window* on
// Linux; the recording backend ignores it) at the window's client size, raised to 1 x 1 (a minimised window is
// not a failure). On failure returns false with the message Gfx reports ("Direct3D 11 device could not be
// created", "swap chain failed", ...). `programText` is the HLSL program that compile() compiles; it must outlive
// the device.
bool init(void* window, const char* programText, size_t programSize, DeviceInfo& info, std::string& error);
void shutdown();

// Compiles one entry point of the program given to init. On failure appends "<entry>: <message>\n" to `error`
// (message "compile failed" when the compiler gave none) and returns false; the program then stays unusable and
// binding it draws nothing.
bool compile(Program p, std::string& error);

// Largest sample count <= wanted (halving) that `f` supports as a render target; at least 1.
int supportedSamples(Format f, int wanted);

// The swap chain's current buffer as a render target (sRGB view, the window's size). Stays valid across resize.
Texture backBuffer();
// Resizes the back buffer (targets must be unbound). Returns false when the device was lost.
bool resize(int width, int height);
// Presents the back buffer. syncInterval 0 or 1; `tearing` only with syncInterval 0 and DeviceInfo::allowTearing.
PresentResult present(int syncInterval, bool tearing);
// Blocks until the swap chain can take another frame (at most 1 s); returns at once without a latency object.
void waitFrameLatency();
// Submits queued work.
void flush();
// A frame of the scene begins. A backend may end here what it keeps only for loading: OpenGL closes its loader
// context once it is idle and opens one again for the next loaded texture (a software rasteriser makes a draw that
// samples a texture whose mips that context drew wait for all queued work, for as long as the context lives).
void beginSceneFrame();
// A depth-only pass into the layers of `target` (a depth texture array) begins: until endDepthLanes, a backend may
// record its clears and draws and draw them on several threads at once (OpenGL on a software rasteriser, which
// shades vertices on the thread that submits them). False when it draws them as they come. Recorded draws read
// their buffers and textures only then: none of them may be released or rewritten before endDepthLanes.
bool beginDepthLanes(Texture target);
// Draws what beginDepthLanes recorded; the target then holds the result.
void endDepthLanes();

// ---- Resources ----------------------------------------------------------------------------------------------------

// `bytes` > 0. Vertex / Index (32-bit) / Structured (`stride` bytes per element) buffers with `dynamic` false are
// immutable and need `init`; Constant buffers are always dynamic. Returns the null id on failure.
Buffer createBuffer(BufferKind kind, uint32_t bytes, uint32_t stride, const void* init, bool dynamic);
// Replaces the whole contents of a dynamic buffer (map with discard) with `bytes` bytes (<= its size).
void updateBuffer(Buffer b, const void* data, uint32_t bytes);
void release(Buffer& b);  // sets b to null

Texture createTexture(const TextureDesc& desc, const TextureData* init);
void release(Texture& t);  // sets t to null
// Size and description of a live texture (null / unknown: false).
bool describe(Texture t, TextureDesc& out);
// Fills every level below 0 from level 0 (texture created with genMips).
void generateMips(Texture t);
// The texture of createTexture with `pixels` as level 0 followed by generateMips when desc.genMips (no pixels: no
// contents and no mips, as createTexture without init data). A backend with a loader thread (OpenGL) makes it
// there: the id comes back at once and the first use of the texture waits for it.
Texture createLoadedTexture(const TextureDesc& desc, std::vector<uint8_t> pixels, int rowPitch);
// Copies level 0 of src into level 0 of dst (same size and format family).
void copyTexture(Texture dst, Texture src);
// Resolves the multisampled src into the single-sampled dst (same size, same format).
void resolve(Texture dst, Texture src);
// Reads level 0 (slice 0) back to the CPU: rows top-down, tightly packed, formatBytes() per texel. Slow; for
// capture and tests. False when the texture cannot be read.
bool readBack(Texture t, std::vector<uint8_t>& out);

Query createQuery(QueryKind kind);
void release(Query& q);
void begin(Query q);  // Disjoint only
void end(Query q);    // Timestamp: stamps the GPU time when the GPU gets here
// Non-blocking. Timestamp: ticks; Disjoint: ticks per second and whether timestamps in it are unreliable.
// False when not yet available.
bool result(Query q, uint64_t& value, bool* disjoint = nullptr);

// ---- State and binding --------------------------------------------------------------------------------------------

// Colour targets (up to 4, null entries skipped) and an optional depth target (`depthSlice` of an array).
// setTargets(nullptr, 0, {}) unbinds everything. A target that is also bound as a texture is unbound there first.
void setTargets(const Texture* colour, int count, Texture depth, int depthSlice = 0);
void clearColour(Texture t, float r, float g, float b, float a);
// Clears one slice of a depth target, or all of them when slice < 0.
void clearDepth(Texture t, float depth, int slice = -1);
void setViewport(float x, float y, float w, float h);  // depth range 0..1

void setRaster(Raster r);
void setDepth(Depth d);
void setBlend(Blend b);
void setLayout(Layout l);
// Binds a vertex program (Program::None: none, draws nothing) or a pixel program (None: depth only).
void setProgram(Stage s, Program p);

void setConstants(int slot, Buffer b);                  // b<slot>, both stages
void setTexture(Stage s, int slot, Texture t);          // t<slot>
void setStructured(Stage s, int slot, Buffer b);        // t<slot>, a Structured buffer
void setVertexBuffer(Buffer b, uint32_t stride);        // slot 0, offset 0
void setIndexBuffer(Buffer b);                          // 32-bit indices

// Triangle lists only.
void draw(uint32_t vertexCount, uint32_t firstVertex = 0);
void drawIndexed(uint32_t indexCount, uint32_t firstIndex = 0, int32_t baseVertex = 0);
void drawInstanced(uint32_t vertexCount, uint32_t instanceCount);
void drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount);

}  // namespace gpu
