// The renderer's public interface: everything game code, the shell and the front end use to draw.
//
// Shape of a run: gfx is constructed statically; the shell sets gfx.window and calls init once; start-up
// registration (addMesh / addTexture / addDynamicMesh, then baseMeshCount / baseTextureCount are fixed);
// applySettings; then per track resetScene + registration; per frame: refill the per-frame lists, render, the
// overlay calls, present. shutdown at exit. Game code never touches the GPU device; it hands over plain records
// and gets small integer ids back. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/settings.h"
#include "core/maths.h"
#include "render/glyphs.h"
#include "render/gpu.h"
#include "render/vertex.h"

// ---- Records handed to the renderer -------------------------------------------------------------------------------

// Material flag bits; shared with the Draw constant buffer and the shaders.
enum : uint32_t {
  F_SKIN = 1, F_INST = 2, F_TEX = 4, F_WORLDUV = 8, F_GRASS = 16, F_UNLIT = 32, F_ROAD = 64, F_EMTEX = 128,
  F_PIGMENT = 256, F_SWAY = 512, F_FAN = 1024, F_PULSE = 2048, F_TREE = 4096, F_LEATHER = 8192,
  F_LEAF = 16384,  // culling only: leaves
  F_OIL = 32768, F_SNOW = 65536, F_ICE = 131072, F_TWINKLE = 262144, F_NEEDLE = 524288, F_BOUGH = 1048576,
  F_TRACK = 2097152, F_CANDY = 4194304, F_PIT = 8388608
};

static_assert(sizeof(Vertex) == gpu::kMeshStride);

// Surface of one draw; the first twelve floats go to the Draw constant buffer unchanged.
struct Material {
  float base[4] = {1, 1, 1, 1};  // linear rgba; a is opacity for transparent draws
  float metal = 0, rough = 0.8f, clearcoat = 0, clearcoatRough = 0;
  float emissive[3] = {0, 0, 0};
  float uvScale = 0;  // 0 means 1
  int32_t texture = -1;
  uint32_t flags = 0;
  bool transparent = false;  // drawn sorted and blended in the transparent pass
  bool twoSided = true;
};

struct DrawItem {
  int32_t mesh = -1;  // negative or a mesh without indices: skipped
  Mat4 world;
  Material material;
  int32_t boneOffset = -1;  // first matrix in gfx.bones; -1 not skinned
  int32_t group = -1;       // index in gfx.groups when the draw stands for an instance group
  bool castsShadow = true;
  Vec3 centre;          // bounding sphere, world space
  float radius = 1e9f;  // the default is never culled
};

struct Lamp {
  Vec3 pos;
  float reach = 0;  // metres
  Vec3 colour;      // colour times intensity
  bool alwaysOn = false;  // not dimmed by gfx.lampFactor
};

// GPU records (tight 16-byte rows).
struct Row3 {
  float r0[4], r1[4], r2[4];  // three rows of a 3x4 matrix, translation in w
};
struct Inst {
  float r0[4], r1[4], r2[4];  // instance transform (applied before the draw's world)
  float color[4];             // multiplies the base colour
};
struct Part {
  float posSize[4];  // xyz centre, w half size in metres
  float col[4];
  float extra[4];  // x additive, y rotation / seed, z aspect, w kind plus age
};
static_assert(sizeof(Row3) == 48 && offsetof(Row3, r1) == 16 && offsetof(Row3, r2) == 32);
static_assert(sizeof(Inst) == 64 && offsetof(Inst, r1) == 16 && offsetof(Inst, r2) == 32 && offsetof(Inst, color) == 48);
static_assert(sizeof(Part) == 48 && offsetof(Part, col) == 16 && offsetof(Part, extra) == 32);

struct InstanceGroup {
  int32_t mesh = -1;
  Material material;
  int32_t first = 0, count = 0;  // run of gfx.instances
  Vec3 centre;
  float radius = 0;
  bool castsShadow = true;
  float lodNear = 0, lodFar = 0;  // detail band before detailFactor; lodFar <= 0: always drawn
  Vec3 lodRef;
  bool rayTraced = false;
};

// One overlay vertex: window pixels (origin top-left, y down), atlas or image uv, display-space rgba.
struct UiVertex {
  float x = 0, y = 0, u = 0, v = 0;
  float r = 1, g = 1, b = 1, a = 1;
};
static_assert(sizeof(UiVertex) == gpu::kOverlayStride && offsetof(UiVertex, u) == 8 && offsetof(UiVertex, r) == 16);

struct UiColour {
  float r = 1, g = 1, b = 1, a = 1;
};
struct UiPoint {
  float x = 0, y = 0;
};

// ---- Renderer-internal records ------------------------------------------------------------------------------------

struct GpuMesh {
  gpu::Buffer vb, ib;
  uint32_t indexCount = 0;
  Vec3 centre;
  float radius = 0;
};
struct GpuTexture {
  gpu::Texture tex;
};
struct GfxTarget {
  gpu::Texture tex;
  int width = 0, height = 0;
};
struct CpuTexture {
  std::vector<uint8_t> pixels;
  int width = 0, height = 0;
};

constexpr int kOverlayMaxVertices = 120000;
constexpr int kDynamicMeshVertices = 10400;
constexpr int kDynamicMeshIndices = 31200;
constexpr int kBloomMaxLevels = 6;
constexpr int kPassCount = 11;

struct Gfx {
  // -- Frame look switches (game code) --
  bool garageBay = false;
  float detailFactor = 1.0f, exposureFactor = 1.0f;
  bool winterLook = false, overcast = false;
  bool depthOnlyPass = false;
  gpu::Program currentPixelShader = gpu::Program::None;
  float dynamicScale = 1.0f;
  int32_t dynamicWidth = 1, dynamicHeight = 1;
  std::vector<Lamp> frameLamps;
  GfxSettings settings;       // applied settings; msaa holds the supported count after createTargets
  int32_t width = 1, height = 1;  // window client size, each >= 1
  std::vector<DrawItem> staticList;
  std::vector<InstanceGroup> groups;

  // -- Camera (race camera writes it every frame) --
  Vec3 camPos;
  Mat4 view, proj;  // proj: reversed depth, infinite far plane
  float fovY = 1.0f, aspect = 1.0f, nearPlane = 0.05f;

  // -- Per-frame lists (cleared and refilled by the scene submission before render) --
  std::vector<DrawItem> frameList;
  std::vector<Mat4> bones;
  std::vector<Part> particles;

  // -- Sun, sky, atmosphere --
  Vec3 sunDir{0, 1, 0}, sunColor{1, 1, 1};
  float sunIntensity = 3.0f, time = 0, exposure = 1.0f, envIntensity = 1.0f, skyYaw = 0;
  float cloudCoverage = 0.62f, fogDensity = 1.0f / 9000.0f;
  Vec3 skySH[9];
  std::vector<Lamp> persistentLamps;
  bool wetLook = false;
  float lampFactor = 0;
  int32_t sceneGeneration = 0;

  // -- Overlay images and batches --
  struct OverlayImage {
    gpu::Texture tex;
    int width = 0, height = 0;
  };
  struct BatchMark {
    int vertex = 0, image = -1;  // image -1: the glyph atlas
  };
  std::vector<OverlayImage> overlayImages;
  std::vector<BatchMark> batchMarks;

  float renderMs = 0;
  std::string cloudStats;

  // -- Timing --
  gpu::Query disjointQuery[8];
  gpu::Query stampQuery[8][12];
  int32_t frameCounter = 0;
  uint32_t issuedMask[8] = {};
  float gpuPassMs[kPassCount] = {};
  std::string gpuTimingText, cpuTimingText, triangleText;
  uint64_t triangles[7] = {};  // main, shadow, leaf, sway, tree, fan, other

  bool occluded = false;  // the last present found the window hidden
  bool frameLatencyObject = false;  // the swap chain paces frames: gpu::waitFrameLatency really waits

  // -- CPU copies for the ray tracer --
  std::vector<std::vector<Vertex>> cpuVertices;
  std::vector<std::vector<uint32_t>> cpuIndices;
  std::vector<CpuTexture> cpuTextures;

  bool hwRtActive = false, dxrDebug = false;
  std::string rtStatusText;

  // -- Registration tables --
  struct DynamicCapacity {
    int32_t mesh = -1, maxVertices = 0, maxIndices = 0;
  };
  std::vector<DynamicCapacity> dynamicCaps;
  std::vector<GpuMesh> meshes;
  std::vector<GpuTexture> textures;
  uint64_t baseMeshCount = 0, baseTextureCount = 0;

  // -- Device and swap chain --
  void* window = nullptr;  // native window handle; set by the shell before init
  bool deviceReady = false;
  bool allowTearing = true;
  bool deviceLostLogged = false;
  gpu::Texture backBuffer;

  // -- Size-dependent targets (createTargets) --
  int32_t renderWidth = 1, renderHeight = 1;
  gpu::Texture sceneColour, msaaColour, sceneDepth;
  GfxTarget gNorm, gSpec, rtHalf, toneImage, cloudTarget, rtFull, reflections;
  gpu::Texture gDepth, sceneMip, dxrRefl;
  int sceneMipWidth = 0, sceneMipHeight = 0;
  std::vector<GfxTarget> bloom;
  gpu::Texture shadowMap;
  int32_t shadowSize = 0;

  // -- Shadow cascades (split distances and the cache live with the frame code) --
  int32_t shadowFrame = 0;

  // -- Sky and clouds --
  gpu::Texture skyTexture, cloudNoise;
  int32_t skyMips = 1;

  // -- Constant, bone, instance and particle buffers --
  gpu::Buffer cbFrame, cbDraw, cbPass, cbPost, overlayVB;
  gpu::Buffer boneBuffer, instanceBuffer, particleBuffer;
  uint32_t boneCapacity = 0, particleCapacity = 0;
  gpu::Buffer visibleInstanceBuffer;  // this frame's instances of the group draws that reach a pass
  uint32_t visibleInstanceCapacity = 0;
  // The frame list's skinned draws, skinned once a frame on the CPU where the device asks for it: a vertex
  // buffer per frame-list entry, kept from frame to frame.
  std::vector<gpu::Buffer> skinnedVB;
  std::vector<uint32_t> skinnedCapacity;
  std::vector<Inst> instances;
  bool programOk[gpu::kProgramCount] = {};

  // -- Overlay --
  gpu::Texture atlas;
  std::vector<UiVertex> uiVertices;
  Glyph glyphs[kGlyphAtlasLevels][128] = {};
  float whiteU = kGlyphWhiteU, whiteV = kGlyphWhiteV;

  // ---- Start-up and shutdown ----

  // Creates the device for `window`, compiles the 20 entry points, the fixed objects, the glyph atlas and the
  // targets. False with a message in `error` (one line per failed entry point when compiling fails); after a
  // failure nothing else of the renderer may be called.
  bool init(std::string& error);
  // Called once at exit, after the last frame; releases the device. Safe when init failed or never ran.
  void shutdown();

  // ---- Targets and settings ----

  // Takes `s` as the applied settings; rebuilds the targets when msaa, scale or shadowRes changed.
  void applySettings(const GfxSettings& s);
  // Releases and recreates every size-dependent target at the current sizes and settings.
  void createTargets();
  void releaseTargets();
  // The window's client area changed; ignored for a zero or unchanged size (minimised, restored).
  void resize(int newWidth, int newHeight);

  // ---- Scene registration (ids stay valid until the next resetScene, those below the base counts for ever) ----

  // Uploads a mesh; empty lists give a valid id that never draws.
  int addMesh(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices);
  // The one rewritable mesh (10,400 vertices, 31,200 indices); the shell stores its id in dynamicMeshId.
  int addDynamicMesh();
  // Rewrites the dynamic mesh; an update over capacity draws nothing until one fits again.
  void updateDynamicMesh(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices);
  // sRGB RGBA8 texture with a full mip chain (pixels: width * height * 4 bytes, rows top-down).
  int addTexture(const uint8_t* pixels, int width, int height);
  // Appends the instances; returns the group index, or -1 for an empty list (nothing changes).
  int addInstanceGroup(int mesh, const Material& material, const std::vector<Inst>& list, bool castsShadow);
  // Builds the GPU instance buffer from `instances`; the last step of a world build.
  void uploadInstances();
  // Drops everything registered since the base counts were fixed; bumps sceneGeneration.
  void resetScene();

  // ---- Frame ----

  // Renders the 3D frame from the camera and the submitted scene.
  void render();
  // Draws the frame's overlay, writes the back buffer as a 24-bit BMP to `capturePath` unless it is empty, and
  // presents. Returns true only when a capture was asked for and the file was written. Empties the overlay.
  bool present(const std::filesystem::path& capturePath = {});

  // ---- Sky and clouds (gfx_sky.cpp) ----

  // Loads an equirectangular Radiance sky photo: the RGBA16F texture with its mip chain and open-sky mask, the sun
  // direction and colour, the diffuse coefficients, envIntensity 1. On failure sets `error` and keeps the previous
  // sky whole (texture, sun and coefficients).
  bool loadSky(const std::filesystem::path& path, std::string& error);
  // Grows the 128^3 cloud-noise volume on every hardware thread and uploads it as an R8 3D texture; fills
  // cloudStats. A texture that cannot be created leaves the previous one (or none: clouds count as off).
  void makeCloudNoise();
  // The same from a volume buildCloudNoise already grew (start-up grows it beside other work) and its stats line.
  void setCloudNoise(const std::vector<uint8_t>& volume, const std::string& stats);

  // ---- 2D overlay (window pixels, origin top-left; colours in display space, straight alpha) ----

  void quad(UiPoint p0, UiPoint p1, UiPoint p2, UiPoint p3, UiColour c);
  void triangle(UiPoint p0, UiPoint p1, UiPoint p2, UiColour c);
  void rect(float x, float y, float w, float h, UiColour c);
  // Registers an RGBA8 image for image(); -1 when its texture cannot be created. Images live until exit.
  int addImage(const uint8_t* pixels, int width, int height);
  // Draws image `id` fitted into (cover false, letterboxed) or covering (cover true, cropped) the rectangle;
  // nothing for an unknown id or an empty rectangle.
  void image(int id, float x, float y, float w, float h, float alpha, bool cover);
  // Width in pixels of `text` at `size`; bytes outside 32..127 count as "?".
  float textWidth(float size, const std::string& text) const;
  // One line of text, (x, y) the top of the cell; align 0 left, 1 centre, 2 right; skew leans the tops right.
  float text(float x, float y, float size, UiColour c, const std::string& text, int align = 0, float skew = 0);
  // Builds the glyph atlas texture and table (part of init).
  bool buildFontAtlas(std::string& error);
  // Takes an already rasterised atlas (buildFontAtlas and tests).
  void setFontAtlas(const GlyphAtlas& a);
};

extern Gfx gfx;
// The dynamic mesh's id, -1 until the shell stores addDynamicMesh's result.
extern int32_t dynamicMeshId;

// ---- Helpers with no device, exposed for tests ----

// The shader program text embedded at build time.
const char* shaderProgramText();
size_t shaderProgramSize();
// Atlas level (0..3, sizes 230, 120, 56, 28) used for text of `size` pixels.
int atlasLevel(float size);
// 24-bit BMP of top-down RGBA8 rows (alpha dropped): 54-byte header, bottom-up rows padded to 4 bytes.
std::vector<uint8_t> encodeBmp(const uint8_t* rgba, int width, int height);
// Bloom level sizes for a render size: halves (truncating) while both are >= 4, at most 6 levels.
std::vector<std::pair<int, int>> bloomSizes(int renderWidth, int renderHeight);
