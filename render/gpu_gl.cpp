// OpenGL 4.5 core backend of render/gpu.h, through SDL2 (Linux; Mesa llvmpipe runs it without a GPU).
//
// Implements: the whole device layer. The HLSL program's entry points come translated to GLSL 450 (separate shader
// objects, combined image samplers from reflection; render/glsl_translate.h): the built-in program's by the build,
// any other program text at start-up, on several threads. Each (texture, sampler) pair of a stage gets
// its own texture unit; at draw time the unit takes the texture bound at the pair's t register and the sampler
// object of its s register. Programs are separable and bound through one program pipeline, like D3D's stages.
// Direct3D conventions: glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE) makes clip y up, depth 0..1, pixel and
// texture row 0 the top, read-backs top-down; counter-clockwise front faces. Frames render into an off-screen sRGB
// back buffer, which capture reads and present blits (flipped) to the window.
// On Mesa's software rasterisers it asks for the opaque scene in one shading pass (DeviceInfo::singlePassShading),
// and draws depth passes (the shadow cascades) on worker threads with contexts of their own (beginDepthLanes).
// Does not implement: a frame-latency object (waitFrameLatency returns at once), tearing, MSAA read-back.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL2/SDL.h>
#include <glslang/Public/ShaderLang.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "render/gpu.h"
#include "render/glsl_translate.h"
#include "render/gpu_gl.h"
#include "render/halfmips.h"
#include "render/shader_layout.h"

namespace gpu {

namespace {

constexpr int kSlots = 16;  // t0..t15 per stage
// Triangles per part of a pass on a software rasteriser.
constexpr uint64_t kFlushTriangles = 50000;
constexpr int kPixelUnitBase = kGlPixelUnitBase;
constexpr int kVertexUnitBase = kGlVertexUnitBase;
using Dim = GlDim;
using SamplerPair = GlSamplerPair;

struct GlBuffer {
  GLuint name = 0;
  BufferKind kind = BufferKind::Vertex;
  uint32_t bytes = 0;
  bool dynamic = false;
  std::vector<uint8_t> cpu;  // Constant buffers: the last contents, for the material bits of linked programs
  int block = -1;            // static vertex and index buffers: the shared block holding them (name is its name)
  uint32_t offset = 0;       // ... and where in it, in bytes
};

// Static vertex and index buffers share a few large GL buffers: draws of different meshes then change no
// vertex-array binding (a vertex-buffer change makes the driver set up its vertex fetch again); they reach
// their mesh through the base vertex and the index offset.
struct GlBlock {
  GLuint name = 0;
  BufferKind kind = BufferKind::Vertex;
  std::vector<std::pair<uint32_t, uint32_t>> free;  // (offset, bytes), in order of offset, none adjacent
};
// A track's static meshes need about 10 MB of vertices and 2 MB of indices. A new block costs its size in
// start-up time: the driver clears its storage.
constexpr uint32_t kBlockBytes = 16u << 20;

struct GlTexture {
  GLuint name = 0;
  GLenum target = GL_TEXTURE_2D;
  TextureDesc desc;
};

struct GlProgram {
  GLuint name = 0;
  bool ok = false;
  std::string glsl;  // kept for the linked pairs
  std::string drawBlock;  // instance name of the Draw block when the stage reads its material bits, else empty
  std::string frameBlock;  // instance name of the Frame block when the stage reads one of its switches, else empty
  std::vector<SamplerPair> pairs;
  std::vector<int> storageBindings, uniformBindings;
};

struct GlQuery {
  GLuint name = 0;
  QueryKind kind = QueryKind::Timestamp;
  bool issued = false;
};

// A second context, sharing the device's objects, on a thread of its own: textures with their contents and mips
// are made there (createLoadedTexture), so that their uploads, mip chains and the driver's first compile of its
// mip shaders for a format run beside the device's thread. Jobs run in order; each ends with glFinish.
struct Loader {
  SDL_Window* window = nullptr;  // hidden, only for making the context current
  SDL_GLContext context = nullptr;
  std::thread thread;
  std::mutex lock;
  std::condition_variable wake;
  std::deque<std::function<void()>> jobs;
  bool busy = false;  // a job is running
  bool stop = false;
};

// One draw of a depth pass recorded for the lanes, with what it binds resolved to GL names.
struct LaneDraw {
  GLuint program = 0;
  int layer = 0;
  uint32_t constants[4] = {~0u, ~0u, ~0u, ~0u};  // per uniform binding: its contents in DepthLanes::blobs
  std::vector<std::array<GLuint, 3>> units;      // texture unit, texture, sampler
  std::vector<std::pair<GLuint, GLuint>> storage;  // binding, buffer
  Layout layout = Layout::None;
  GLuint vertexBuffer = 0, indexBuffer = 0;
  GLintptr vertexOffset = 0;
  GLsizei stride = 0;
  Raster raster = Raster::Count;
  Depth depth = Depth::Count;
  Blend blend = Blend::Count;
  bool colour = false;
  float viewport[4] = {};
  bool indexed = false, instanced = false;
  GLsizei count = 0, instances = 1;
  GLint first = 0;  // base vertex of indexed draws, first vertex of the others
  size_t indexBytes = 0;
  uint64_t triangles = 0;
};

// A worker of the lanes: a thread with a context of its own (sharing the device's objects) and the objects that
// a context does not share.
struct LaneWorker {
  SDL_Window* window = nullptr;  // hidden, only for making the context current
  SDL_GLContext context = nullptr;
  std::thread thread;
  GLuint fbo = 0, vaos[3] = {}, uniforms[4] = {};
  size_t from = 0, to = 0;  // its share of the recorded draws
};

// Depth-only passes drawn on several threads (beginDepthLanes). Mesa's software rasterisers shade vertices on the
// thread that submits a draw, so the shadow cascades are bound by that one thread while the rasteriser's threads
// idle; each lane's context shades its share of the draws beside the others. The lanes draw into a depth texture
// of their own, whose drawn layers are then copied into the target: llvmpipe makes a context that binds a texture
// which another context's (even finished) work wrote wait for all of its own queued work, at every draw.
struct DepthLanes {
  std::vector<std::unique_ptr<LaneWorker>> workers;
  std::mutex lock;
  std::condition_variable wake, cleared, done;
  uint64_t generation = 0;  // jobs handed out
  int running = 0;          // workers not yet done with the current job
  bool clearsQueued = false;
  bool stop = false;

  bool recording = false;
  Texture target;
  int layer = 0;
  GLuint texture = 0;  // where the lanes draw, shaped as the target
  TextureDesc desc;
  std::vector<LaneDraw> draws;
  std::vector<int> clears;  // layers cleared to clearValue before any draw
  float clearValue = 1.0f;
  std::vector<std::vector<uint8_t>> blobs;  // constant buffer contents, each kept once while unchanged
  uint32_t lastBlob[4] = {~0u, ~0u, ~0u, ~0u};
  GLsync ready = nullptr;  // the device's work before the lanes'
};

void applyRaster(Raster r);
void applyDepth(Depth d);
void applyBlend(Blend b);

struct Device {
  SDL_Window* window = nullptr;
  bool windowShown = false;  // the window has been visible at some present
  SDL_GLContext context = nullptr;
  const char* program = nullptr;
  size_t programSize = 0;
  bool glslangReady = false;

  uint32_t nextId = 1;
  std::unordered_map<uint32_t, GlBuffer> buffers;
  std::unordered_map<uint32_t, GlTexture> textures;
  std::unordered_map<uint32_t, GlQuery> queries;
  std::vector<GlBlock> blocks;
  uint32_t backBufferId = 0;

  GlProgram programs[kProgramCount];
  GLuint pipeline = 0;
  Program vs = Program::None, ps = Program::None;
  // One ordinary program per (vertex, pixel) pair in use, pixel index kProgramCount for none. Linked as a whole,
  // the driver drops what the pixel stage never reads, which a software rasteriser otherwise computes per vertex
  // (depth-only passes need the position alone). Stages that read the Draw block's material bits are linked once
  // per value of them, with the bits as a constant: the software rasteriser runs both sides of every branch, so
  // each material then pays only for its own features. The Frame block's feature switches (kFrameSwitches) are
  // made constants the same way, so that features turned off cost nothing per pixel. Keyed by linkKey; 0: the
  // pair failed, the pipeline draws it.
  std::unordered_map<uint64_t, GLuint> linked;
  GLuint boundProgram = 0;
  bool linkedPairs = true;
  // Mesa's software rasterisers start on a scene only once it is flushed (at a change of targets, or when full):
  // a long pass flushed in parts is rasterised by their threads while this one still shades the rest's vertices.
  bool flushInParts = false;
  uint64_t trianglesSinceFlush = 0;

  GLuint samplers[int(Sampler::Count)] = {};
  GLuint vaos[3] = {};
  Layout layout = Layout::None;
  GLuint fbo = 0, scratchFbo = 0;
  bool targetsValid = false;
  Texture colourTargets[4];
  Texture depthTarget;

  uint32_t tex[2][kSlots] = {};
  uint32_t structured[kSlots] = {};
  uint32_t constants[4] = {};
  uint32_t vertexBuffer = 0, indexBuffer = 0;
  uint32_t vertexStride = 0;

  // What bindStage last bound to each unit and buffer binding, so that draws leave unchanged bindings alone (each
  // GL bind looks its object up). Forgotten whenever a texture or buffer is deleted: GL unbinds it everywhere and
  // may hand its name out again.
  struct Bound {
    bool valid = false;
    GLuint tex[64] = {}, sampler[64] = {}, storage[kSlots] = {}, uniform[4] = {};
    // The vertex array object in use, and what each one last had bound as its vertex buffer (with the stride)
    // and index buffer: a GL vertex-array change makes the driver set up its vertex fetch again.
    GLuint vao = 0;
    GLuint vaoVertex[3] = {}, vaoStride[3] = {}, vaoIndex[3] = {};
    GLintptr vaoOffset[3] = {};
  } bound;
  // The fixed-function state the setters last made, so that a draw's unchanged state costs no GL call.
  Raster raster = Raster::Count;
  Depth depth = Depth::Count;
  Blend blend = Blend::Count;
  GLuint stageName[2] = {~0u, ~0u};
  int colourMask = -1;
  float viewport[4] = {-1, -1, -1, -1};

  DepthLanes* lanes = nullptr;  // none: depth passes are drawn on this thread
  bool lanesOn = true;
  bool lanesTried = false;  // the lanes start with the first depth pass, not to slow the start-up
  // Owned, deleted by shutdown only: a process ending without it leaves the idle thread to the exit.
  Loader* loader = nullptr;
  bool loaderClosed = false;  // closed while idle (beginSceneFrame): the next loaded texture opens one again
  std::unordered_map<uint32_t, std::future<GLuint>> loading;  // texture id -> its name once the loader made it

  GLuint placeholderTex[3] = {};
  GLuint placeholderShadow = 0;
  GLuint placeholderBuffer = 0;

  void (*polygonOffsetClamp)(GLfloat, GLfloat, GLfloat) = nullptr;
};

Device dev;

void forgetBindings() { dev.bound.valid = false; }
void deleteTexture(GLuint& name) {
  glDeleteTextures(1, &name);
  forgetBindings();
}
void deleteBuffer(GLuint& name) {
  glDeleteBuffers(1, &name);
  forgetBindings();
}

// ---- Formats ----

struct GlFormat {
  GLenum internal, format, type;
};
GlFormat glFormat(Format f) {
  switch (f) {
    case Format::RGBA8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case Format::RGBA8_SRGB: return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case Format::R8: return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
    case Format::RG8: return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
    case Format::RGBA16F: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
    case Format::R11G11B10F: return {GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV};
    case Format::R32F: return {GL_R32F, GL_RED, GL_FLOAT};
    case Format::RGBA32F: return {GL_RGBA32F, GL_RGBA, GL_FLOAT};
    case Format::D32F:
    case Format::D32F_Sampled: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT};
    default: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
  }
}
bool isDepth(Format f) { return f == Format::D32F || f == Format::D32F_Sampled; }

int fullMips(int w, int h, int d) {
  int m = std::max(w, std::max(h, d)), n = 1;
  while (m > 1) {
    m >>= 1;
    ++n;
  }
  return n;
}

void clearErrors() {
  while (glGetError() != GL_NO_ERROR) {
  }
}

// A texture the loader is making gets its name here, once it is done.
void finishLoad(uint32_t id) {
  if (dev.loading.empty()) return;
  auto job = dev.loading.find(id);
  if (job == dev.loading.end()) return;
  const GLuint name = job->second.get();
  dev.loading.erase(job);
  auto it = dev.textures.find(id);
  if (it != dev.textures.end()) it->second.name = name;
}

GlTexture* findTexture(Texture t) {
  finishLoad(t.id);
  auto it = dev.textures.find(t.id);
  return it == dev.textures.end() ? nullptr : &it->second;
}
GlBuffer* findBuffer(Buffer b) {
  auto it = dev.buffers.find(b.id);
  return it == dev.buffers.end() ? nullptr : &it->second;
}

// Room for `bytes` at a multiple of `align` in a block of the kind (a new block when none has room); false when
// the buffer is better off alone.
bool placeInBlock(GlBuffer& b, uint32_t align) {
  if (b.bytes > kBlockBytes / 8) return false;
  align = std::max<uint32_t>(align, 4);
  auto fits = [&](GlBlock& k, int index) {
    for (size_t i = 0; i < k.free.size(); ++i) {
      auto [at, room] = k.free[i];
      const uint32_t start = (at + align - 1) / align * align;
      if (start - at > room || room - (start - at) < b.bytes) continue;
      const uint32_t end = start + b.bytes, roomEnd = at + room;
      k.free.erase(k.free.begin() + ptrdiff_t(i));
      if (end < roomEnd) k.free.insert(k.free.begin() + ptrdiff_t(i), {end, roomEnd - end});
      if (start > at) k.free.insert(k.free.begin() + ptrdiff_t(i), {at, start - at});
      b.block = index;
      b.offset = start;
      b.name = k.name;
      return true;
    }
    return false;
  };
  for (size_t i = 0; i < dev.blocks.size(); ++i)
    if (dev.blocks[i].kind == b.kind && fits(dev.blocks[i], int(i))) return true;
  GlBlock k;
  k.kind = b.kind;
  clearErrors();
  glCreateBuffers(1, &k.name);
  glNamedBufferStorage(k.name, GLsizeiptr(kBlockBytes), nullptr, GL_DYNAMIC_STORAGE_BIT);
  if (glGetError() != GL_NO_ERROR) {
    deleteBuffer(k.name);
    return false;
  }
  k.free.push_back({0, kBlockBytes});
  dev.blocks.push_back(std::move(k));
  return fits(dev.blocks.back(), int(dev.blocks.size() - 1));
}

void leaveBlock(const GlBuffer& b) {
  auto& free = dev.blocks[size_t(b.block)].free;
  auto it = std::lower_bound(free.begin(), free.end(), std::make_pair(b.offset, 0u));
  it = free.insert(it, {b.offset, b.bytes});
  auto next = it + 1;
  if (next != free.end() && it->first + it->second == next->first) {
    it->second += next->second;
    free.erase(next);
  }
  if (it != free.begin()) {
    auto prev = it - 1;
    if (prev->first + prev->second == it->first) {
      prev->second += it->second;
      free.erase(it);
    }
  }
}

// Whether the device's limits allow the texture, and then its target and level count as its storage will have.
bool planStorage(GlTexture& t) {
  const TextureDesc& d = t.desc;
  GLint maxSize = 0, maxLayers = 0, max3d = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
  glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &maxLayers);
  glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3d);
  if (d.width < 1 || d.height < 1 || d.depth < 1 || d.layers < 1 || d.width > maxSize || d.height > maxSize ||
      d.layers > maxLayers || (d.depth > 1 && (d.width > max3d || d.height > max3d || d.depth > max3d)))
    return false;
  t.desc.mips = d.mips == 0 ? fullMips(d.width, d.height, d.depth) : std::max(1, d.mips);
  t.target = d.samples > 1 ? GL_TEXTURE_2D_MULTISAMPLE
             : d.depth > 1  ? GL_TEXTURE_3D
             : d.layers > 1 ? GL_TEXTURE_2D_ARRAY
                            : GL_TEXTURE_2D;
  return true;
}

// The GL storage of a planned texture; false (nothing left behind) when the driver refuses it.
bool allocateStorage(GlTexture& t) {
  const TextureDesc& d = t.desc;
  GlFormat f = glFormat(d.format);
  clearErrors();
  glCreateTextures(t.target, 1, &t.name);
  if (t.target == GL_TEXTURE_2D_MULTISAMPLE)
    glTextureStorage2DMultisample(t.name, d.samples, f.internal, d.width, d.height, GL_TRUE);
  else if (t.target == GL_TEXTURE_3D)
    glTextureStorage3D(t.name, d.mips, f.internal, d.width, d.height, d.depth);
  else if (t.target == GL_TEXTURE_2D_ARRAY)
    glTextureStorage3D(t.name, d.mips, f.internal, d.width, d.height, d.layers);
  else
    glTextureStorage2D(t.name, d.mips, f.internal, d.width, d.height);
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &t.name);  // never bound anywhere, so no binding to forget (and it may be the loader's)
    t.name = 0;
    return false;
  }
  return true;
}

// Creates the GL storage of a texture; false (nothing left behind) when the driver refuses it.
bool makeStorage(GlTexture& t) { return planStorage(t) && allocateStorage(t); }

// ---- Shader compilation ----

// The instance name SPIRV-Cross gave the Draw block ("_60" of "} _60;") when the text reads flags.x of it.
std::string drawBlockReadingBits(const std::string& glsl) {
  size_t at = glsl.find("uniform Draw\n");
  if (at == std::string::npos) return {};
  size_t close = glsl.find("} ", at), end = close == std::string::npos ? close : glsl.find(';', close);
  if (end == std::string::npos) return {};
  std::string name = glsl.substr(close + 2, end - close - 2);
  return glsl.find(name + ".flags.x") == std::string::npos ? std::string() : name;
}

// Frame constants that only switch features on and off (or pick a mode) for the whole frame. A stage linked for
// their values has the branches of the others folded away.
struct FrameSwitch {
  const char* member;  // as SPIRV-Cross spells the read after the block's instance name
  size_t offset;
};
const FrameSwitch kFrameSwitches[] = {
    {".misc.y", offsetof(FrameCB, misc) + 4},     // shadows
    {".misc.z", offsetof(FrameCB, misc) + 8},     // winter mode
    {".cloud2.w", offsetof(FrameCB, cloud2) + 12},  // clouds
    {".rtOpt.x", offsetof(FrameCB, rtOpt)},       // traced lighting (none, screen-space, hardware)
    {".rtOpt.y", offsetof(FrameCB, rtOpt) + 4},   // wet look
    {".rtOpt.z", offsetof(FrameCB, rtOpt) + 8},   // soft shadows
};
constexpr int kSwitchValues = 3;  // a switch is folded only at 0, 1 or 2 exactly

// The Draw block's clearcoat strength: at 0 (most materials) the coat's lighting and second sky read fold away.
constexpr const char* kCoatRead = ".pbr.z";
constexpr size_t kCoatOffset = offsetof(DrawCB, pbr) + 8;
constexpr uint32_t kNoCoat = 1u << 15;  // beside the switches' 2 bits each, within linkKey's 16
static_assert(2 * std::size(kFrameSwitches) < 15);

// Where `read` occurs in `text` as a whole member read (not the start of a longer swizzle or name).
size_t findRead(const std::string& text, const std::string& read, size_t from) {
  for (size_t at = text.find(read, from); at != std::string::npos; at = text.find(read, at + 1)) {
    char next = at + read.size() < text.size() ? text[at + read.size()] : ' ';
    if (!std::isalnum(static_cast<unsigned char>(next)) && next != '_') return at;
  }
  return std::string::npos;
}

std::string replaceReads(std::string text, const std::string& read, const std::string& value) {
  for (size_t at = findRead(text, read, 0); at != std::string::npos; at = findRead(text, read, at + value.size()))
    text.replace(at, read.size(), value);
  return text;
}

// The instance name of the Frame block when the text reads one of its switches.
std::string frameBlockReadingSwitches(const std::string& glsl) {
  size_t at = glsl.find("uniform Frame\n");
  if (at == std::string::npos) return {};
  size_t close = glsl.find("} ", at), end = close == std::string::npos ? close : glsl.find(';', close);
  if (end == std::string::npos) return {};
  std::string name = glsl.substr(close + 2, end - close - 2);
  for (const FrameSwitch& f : kFrameSwitches)
    if (findRead(glsl, name + f.member, 0) != std::string::npos) return name;
  return {};
}

using Translation = GlTranslation;

// Every program of a text other than the built-in one translated on several threads at once (the HLSL front end
// and SPIRV-Cross keep their state per program), started with the device so that the translations run beside its
// start-up; compile takes each result once, in its own order, and translates itself what is not here.
struct Prefetch {
  std::vector<std::thread> workers;
  std::promise<Translation> promised[kProgramCount];
  std::future<Translation> results[kProgramCount];
  bool pending[kProgramCount] = {};
  std::atomic<int> next{0};
};
std::unique_ptr<Prefetch> prefetch;

std::unique_ptr<Prefetch> startTranslations() {
  auto pf = std::make_unique<Prefetch>();
  for (int k = 0; k < kProgramCount; ++k) {
    pf->results[k] = pf->promised[k].get_future();
    pf->pending[k] = true;
  }
  const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, std::min(8, kProgramCount));
  for (int i = 0; i < threads; ++i)
    pf->workers.emplace_back([p = pf.get()] {
      for (int k; (k = p->next++) < kProgramCount;) {
        p->promised[k].set_value(translateToGlsl(dev.program, dev.programSize, Program(k)));
      }
    });
  return pf;
}

void joinTranslations(std::unique_ptr<Prefetch>& pf) {
  if (!pf) return;
  for (std::thread& w : pf->workers) w.join();
  pf.reset();
}

// The HLSL front end, started only when something is translated at run time.
bool startGlslang() {
  if (!dev.glslangReady) dev.glslangReady = glslang::InitializeProcess();
  return dev.glslangReady;
}

// ---- Draw-time binding ----

GLuint placeholderFor(const SamplerPair& sp) {
  if (sp.shadow || sp.dim == Dim::Tex2DArray) return sp.shadow ? dev.placeholderShadow : dev.placeholderTex[1];
  return dev.placeholderTex[sp.dim == Dim::Tex3D ? 2 : 0];
}

void bindStage(Stage s, const GlProgram& prog) {
  Device::Bound& bound = dev.bound;
  if (!bound.valid) bound = Device::Bound{true};  // zeros never match: every binding below is made once more
  for (const SamplerPair& sp : prog.pairs) {
    GLuint name = 0;
    if (sp.t >= 0 && sp.t < kSlots) {
      finishLoad(dev.tex[int(s)][sp.t]);
      auto it = dev.textures.find(dev.tex[int(s)][sp.t]);
      if (it != dev.textures.end() && it->second.target != GL_TEXTURE_2D_MULTISAMPLE) name = it->second.name;
    }
    if (!name && sp.shadow) name = dev.placeholderShadow;
    if (!name) name = placeholderFor(sp);
    const GLuint sampler = sp.s >= 0 && sp.s < int(Sampler::Count) ? dev.samplers[sp.s] : 0;
    const bool known = sp.unit >= 0 && sp.unit < 64;
    if (!known || bound.tex[sp.unit] != name) glBindTextureUnit(GLuint(sp.unit), name);
    if (!known || bound.sampler[sp.unit] != sampler + 1) glBindSampler(GLuint(sp.unit), sampler);
    if (known) {
      bound.tex[sp.unit] = name;
      bound.sampler[sp.unit] = sampler + 1;  // + 1: sampler 0 is a real binding too
    }
  }
  for (int b : prog.storageBindings) {
    GlBuffer* buf = (b >= 0 && b < kSlots) ? findBuffer(Buffer{dev.structured[b]}) : nullptr;
    const GLuint name = buf ? buf->name : dev.placeholderBuffer;
    const bool known = b >= 0 && b < kSlots;
    if (!known || bound.storage[b] != name) glBindBufferBase(GL_SHADER_STORAGE_BUFFER, GLuint(b), name);
    if (known) bound.storage[b] = name;
  }
  for (int b : prog.uniformBindings) {
    GlBuffer* buf = (b >= 0 && b < 4) ? findBuffer(Buffer{dev.constants[b]}) : nullptr;
    const GLuint name = buf ? buf->name : dev.placeholderBuffer;
    const bool known = b >= 0 && b < 4;
    if (!known || bound.uniform[b] != name) glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(b), name);
    if (known) bound.uniform[b] = name;
  }
}

GLuint compileStage(GLenum type, const std::string& glsl) {
  GLuint sh = glCreateShader(type);
  const char* src = glsl.c_str();
  glShaderSource(sh, 1, &src, nullptr);
  glCompileShader(sh);
  GLint ok = GL_FALSE;
  glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return sh;
  glDeleteShader(sh);
  return 0;
}

// The stage's text with its reads of the material bits and of the frame switches replaced by their values
// (switches: 2 bits each, 0 = left as a read, else value + 1; kNoCoat: the clearcoat read as 0).
std::string specialised(const GlProgram& prog, uint32_t bits, uint32_t switches) {
  std::string out = prog.glsl;
  if (!prog.drawBlock.empty()) {
    out = replaceReads(std::move(out), prog.drawBlock + ".flags.x", std::to_string(bits) + "u");
    if (switches & kNoCoat) out = replaceReads(std::move(out), prog.drawBlock + kCoatRead, "0.0");
  }
  if (!prog.frameBlock.empty())
    for (size_t k = 0; k < std::size(kFrameSwitches); ++k) {
      uint32_t v = (switches >> (2 * k)) & 3u;
      if (v) out = replaceReads(std::move(out), prog.frameBlock + kFrameSwitches[k].member, std::to_string(v - 1) + ".0");
    }
  return out;
}

GLuint linkPair(Program vs, Program ps, uint32_t bits, uint32_t switches) {
  GLuint v = compileStage(GL_VERTEX_SHADER, specialised(dev.programs[int(vs)], bits, switches));
  // A depth-only pair gets an empty pixel stage: only with a consumer does the linker drop every output but the
  // position, which the vertex stage otherwise computes and the rasteriser sets up for each triangle.
  GLuint f = ps == Program::None ? compileStage(GL_FRAGMENT_SHADER, "#version 450\nvoid main() {}\n")
                                 : compileStage(GL_FRAGMENT_SHADER, specialised(dev.programs[int(ps)], bits, switches));
  GLuint prog = 0;
  if (v && f) {
    prog = glCreateProgram();
    glAttachShader(prog, v);
    glAttachShader(prog, f);
    glLinkProgram(prog);
    GLint linked = GL_FALSE;
    glGetProgramiv(prog, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
      glDeleteProgram(prog);
      prog = 0;
    }
  }
  if (v) glDeleteShader(v);
  if (f) glDeleteShader(f);
  return prog;
}

// The material bits of the draw: flags.x of the Draw constant buffer bound now.
uint32_t materialBits() {
  GlBuffer* b = findBuffer(Buffer{dev.constants[kCbDraw]});
  constexpr size_t at = offsetof(DrawCB, flags);
  if (!b || b->cpu.size() < at + 4) return 0;
  uint32_t bits = 0;
  std::memcpy(&bits, b->cpu.data() + at, 4);
  return bits;
}

// No clearcoat on the draw: the Draw constant buffer bound now holds 0 there (see specialised).
bool drawWithoutCoat() {
  GlBuffer* b = findBuffer(Buffer{dev.constants[kCbDraw]});
  if (!b || b->cpu.size() < kCoatOffset + 4) return false;
  float v = 1;
  std::memcpy(&v, b->cpu.data() + kCoatOffset, 4);
  return v == 0.0f;
}

// The frame switches of the Frame constant buffer bound now, 2 bits each (see specialised).
uint32_t frameSwitches() {
  GlBuffer* b = findBuffer(Buffer{dev.constants[kCbFrame]});
  if (!b || b->cpu.size() < sizeof(FrameCB)) return 0;
  uint32_t out = 0;
  for (size_t k = 0; k < std::size(kFrameSwitches); ++k) {
    float v = 0;
    std::memcpy(&v, b->cpu.data() + kFrameSwitches[k].offset, 4);
    for (int c = 0; c < kSwitchValues; ++c)
      if (v == float(c)) out |= uint32_t(c + 1) << (2 * k);
  }
  return out;
}

uint64_t linkKey(Program vs, Program ps, uint32_t bits, uint32_t switches) {
  return uint64_t(uint8_t(vs)) | uint64_t(uint8_t(ps)) << 8 | uint64_t(bits) << 16 | uint64_t(switches) << 48;
}

void useProgramFor(Program vs, Program ps) {
  GLuint use = 0;  // an ordinary program in use overrides the bound pipeline; 0 hands drawing back to it
  if (dev.linkedPairs) {
    const GlProgram& v = dev.programs[int(vs)];
    const GlProgram* p = ps != Program::None ? &dev.programs[int(ps)] : nullptr;
    const bool bitsRead = !v.drawBlock.empty() || (p && !p->drawBlock.empty());
    const bool switchesRead = !v.frameBlock.empty() || (p && !p->frameBlock.empty());
    const uint32_t bits = bitsRead ? materialBits() : 0;
    const uint32_t switches = (switchesRead ? frameSwitches() : 0) | (bitsRead && drawWithoutCoat() ? kNoCoat : 0);
    auto [it, fresh] = dev.linked.try_emplace(linkKey(vs, ps, bits, switches), 0);
    if (fresh) it->second = linkPair(vs, ps, bits, switches);
    use = it->second;
  }
  if (use != dev.boundProgram) {
    glUseProgram(use);
    dev.boundProgram = use;
  }
}

// A recompiled stage invalidates every pair it is part of.
void forgetLinked(Program p) {
  for (auto it = dev.linked.begin(); it != dev.linked.end();) {
    if (uint8_t(it->first) != uint8_t(p) && uint8_t(it->first >> 8) != uint8_t(p)) {
      ++it;
      continue;
    }
    if (it->second) {
      if (dev.boundProgram == it->second) {
        glUseProgram(0);
        dev.boundProgram = 0;
      }
      glDeleteProgram(it->second);
    }
    it = dev.linked.erase(it);
  }
}

// Everything a draw needs; false when the draw must be skipped (no target, no vertex program, ...). baseVertex
// and indexBytes: where the bound vertex and index buffers start in theirs (see GlBlock).
bool prepareDraw(bool indexed, GLint& baseVertex, size_t& indexBytes) {
  baseVertex = 0;
  indexBytes = 0;
  if (!dev.targetsValid || dev.vs == Program::None || !dev.programs[int(dev.vs)].ok) return false;
  if (dev.ps != Program::None && !dev.programs[int(dev.ps)].ok) return false;
  useProgramFor(dev.vs, dev.ps);
  bindStage(Stage::Vertex, dev.programs[int(dev.vs)]);
  if (dev.ps != Program::None) bindStage(Stage::Pixel, dev.programs[int(dev.ps)]);
  Device::Bound& bound = dev.bound;  // made valid by bindStage above
  const int l = int(dev.layout);
  GLuint vao = dev.vaos[l];
  if (bound.vao != vao) {
    glBindVertexArray(vao);
    bound.vao = vao;
  }
  if (dev.layout != Layout::None) {
    GlBuffer* vb = findBuffer(Buffer{dev.vertexBuffer});
    if (!vb) return false;
    // A start off the stride is bound as the buffer's offset instead.
    const bool asBase = dev.vertexStride && vb->offset % dev.vertexStride == 0;
    const GLintptr offset = asBase ? 0 : GLintptr(vb->offset);
    if (asBase) baseVertex = GLint(vb->offset / dev.vertexStride);
    if (bound.vaoVertex[l] != vb->name || bound.vaoStride[l] != dev.vertexStride || bound.vaoOffset[l] != offset) {
      glVertexArrayVertexBuffer(vao, 0, vb->name, offset, GLsizei(dev.vertexStride));
      bound.vaoVertex[l] = vb->name;
      bound.vaoStride[l] = dev.vertexStride;
      bound.vaoOffset[l] = offset;
    }
  }
  if (indexed) {
    GlBuffer* ib = findBuffer(Buffer{dev.indexBuffer});
    if (!ib) return false;
    if (bound.vaoIndex[l] != ib->name) {
      glVertexArrayElementBuffer(vao, ib->name);
      bound.vaoIndex[l] = ib->name;
    }
    indexBytes = ib->offset;
  }
  return true;
}

void setupLayouts(GLuint (&vaos)[3]) {
  glCreateVertexArrays(3, vaos);
  GLuint mesh = vaos[int(Layout::Mesh)];
  for (GLuint i = 0; i < 5; ++i) {
    glEnableVertexArrayAttrib(mesh, i);
    glVertexArrayAttribBinding(mesh, i, 0);
  }
  glVertexArrayAttribFormat(mesh, 0, 3, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribFormat(mesh, 1, 3, GL_FLOAT, GL_FALSE, 12);
  glVertexArrayAttribFormat(mesh, 2, 2, GL_FLOAT, GL_FALSE, 24);
  glVertexArrayAttribIFormat(mesh, 3, 4, GL_UNSIGNED_BYTE, 32);
  glVertexArrayAttribFormat(mesh, 4, 4, GL_FLOAT, GL_FALSE, 36);
  GLuint ui = vaos[int(Layout::Overlay)];
  for (GLuint i = 0; i < 3; ++i) {
    glEnableVertexArrayAttrib(ui, i);
    glVertexArrayAttribBinding(ui, i, 0);
  }
  glVertexArrayAttribFormat(ui, 0, 2, GL_FLOAT, GL_FALSE, 0);
  glVertexArrayAttribFormat(ui, 1, 2, GL_FLOAT, GL_FALSE, 8);
  glVertexArrayAttribFormat(ui, 2, 4, GL_FLOAT, GL_FALSE, 16);
}

void setupSamplers() {
  glCreateSamplers(int(Sampler::Count), dev.samplers);
  GLuint lin = dev.samplers[int(Sampler::Lin)];
  glSamplerParameteri(lin, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glSamplerParameteri(lin, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  for (GLenum w : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R}) glSamplerParameteri(lin, w, GL_REPEAT);
  // Mesa's software rasteriser (llvmpipe) filters anisotropically in software, even for explicit-level reads:
  // a frame of clouds then takes minutes instead of milliseconds. Trilinear there.
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  if (!renderer || !std::strstr(renderer, "llvmpipe")) glSamplerParameterf(lin, GL_TEXTURE_MAX_ANISOTROPY, 8.0f);
  GLuint sh = dev.samplers[int(Sampler::Shadow)];
  glSamplerParameteri(sh, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
  glSamplerParameteri(sh, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  for (GLenum w : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
    glSamplerParameteri(sh, w, GL_CLAMP_TO_BORDER);
  const float border[4] = {1, 0, 0, 0};
  glSamplerParameterfv(sh, GL_TEXTURE_BORDER_COLOR, border);
  glSamplerParameteri(sh, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
  glSamplerParameteri(sh, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
  GLuint cl = dev.samplers[int(Sampler::Clamp)];
  glSamplerParameteri(cl, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glSamplerParameteri(cl, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  for (GLenum w : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T, GL_TEXTURE_WRAP_R})
    glSamplerParameteri(cl, w, GL_CLAMP_TO_EDGE);
}

// Unbound slots read zeros on D3D; GL leaves them undefined, so every unbound slot gets one of these.
void setupPlaceholders() {
  const uint8_t zero[16] = {};
  glCreateTextures(GL_TEXTURE_2D, 1, &dev.placeholderTex[0]);
  glTextureStorage2D(dev.placeholderTex[0], 1, GL_RGBA8, 1, 1);
  glTextureSubImage2D(dev.placeholderTex[0], 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zero);
  glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &dev.placeholderTex[1]);
  glTextureStorage3D(dev.placeholderTex[1], 1, GL_RGBA8, 1, 1, 1);
  glTextureSubImage3D(dev.placeholderTex[1], 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zero);
  glCreateTextures(GL_TEXTURE_3D, 1, &dev.placeholderTex[2]);
  glTextureStorage3D(dev.placeholderTex[2], 1, GL_RGBA8, 1, 1, 1);
  glTextureSubImage3D(dev.placeholderTex[2], 0, 0, 0, 0, 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zero);
  glCreateTextures(GL_TEXTURE_2D_ARRAY, 1, &dev.placeholderShadow);
  glTextureStorage3D(dev.placeholderShadow, 1, GL_DEPTH_COMPONENT32F, 1, 1, 1);
  const float one = 1.0f;
  glTextureSubImage3D(dev.placeholderShadow, 0, 0, 0, 0, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &one);
  std::vector<uint8_t> zeros(4096, 0);
  glCreateBuffers(1, &dev.placeholderBuffer);
  glNamedBufferStorage(dev.placeholderBuffer, GLsizeiptr(zeros.size()), zeros.data(), 0);
}

bool createBackBuffer(int w, int h) {
  GlTexture t;
  t.desc.format = Format::RGBA8_SRGB;
  t.desc.width = std::max(1, w);
  t.desc.height = std::max(1, h);
  t.desc.bind = BindTarget | BindSampled;
  if (!makeStorage(t)) return false;
  auto it = dev.textures.find(dev.backBufferId);
  if (it != dev.textures.end() && it->second.name) deleteTexture(it->second.name);
  dev.textures[dev.backBufferId] = t;
  return true;
}

void attachTargets() {
  for (int i = 0; i < 4; ++i) glNamedFramebufferTexture(dev.fbo, GL_COLOR_ATTACHMENT0 + i, 0, 0);
  glNamedFramebufferTexture(dev.fbo, GL_DEPTH_ATTACHMENT, 0, 0);
}

void loaderMain(Loader* l, std::promise<bool>* started) {
  const bool current = SDL_GL_MakeCurrent(l->window, l->context) == 0;
  started->set_value(current);
  if (!current) return;
  // The device context's state that uploads and mip chains depend on.
  glEnable(GL_FRAMEBUFFER_SRGB);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> hold(l->lock);
      l->wake.wait(hold, [l] { return l->stop || !l->jobs.empty(); });
      if (l->jobs.empty()) break;
      job = std::move(l->jobs.front());
      l->jobs.pop_front();
      l->busy = true;
    }
    job();
    {
      std::lock_guard<std::mutex> hold(l->lock);
      l->busy = false;
    }
  }
  SDL_GL_MakeCurrent(l->window, nullptr);
}

// A context sharing the device's objects, with a hidden window to make it current on another thread; false (nothing
// left behind) when either cannot be made.
bool openSharedContext(SDL_Window*& window, SDL_GLContext& context) {
  window = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) return false;
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  context = SDL_GL_CreateContext(window);  // current on this thread until the device's is made so again
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
  SDL_GL_MakeCurrent(dev.window, dev.context);
  if (context) return true;
  SDL_DestroyWindow(window);
  window = nullptr;
  return false;
}

// The loader's context and thread; none (textures are then made on the device's thread) when either fails.
Loader* startLoader() {
  auto l = std::make_unique<Loader>();
  if (!openSharedContext(l->window, l->context)) return nullptr;
  std::promise<bool> started;
  l->thread = std::thread(loaderMain, l.get(), &started);
  if (!started.get_future().get()) {
    l->thread.join();
    SDL_GL_DeleteContext(l->context);
    SDL_DestroyWindow(l->window);
    return nullptr;
  }
  return l.release();
}

void stopLoader() {
  while (!dev.loading.empty()) finishLoad(dev.loading.begin()->first);
  if (!dev.loader) return;
  {
    std::lock_guard<std::mutex> hold(dev.loader->lock);
    dev.loader->stop = true;
  }
  dev.loader->wake.notify_all();
  dev.loader->thread.join();
  SDL_GL_DeleteContext(dev.loader->context);
  SDL_DestroyWindow(dev.loader->window);
  delete dev.loader;
  dev.loader = nullptr;
}

// ---- Depth lanes ----

// A worker's share of the recorded draws. Lane 0 clears first; the others start drawing once its clears are
// queued, so that the rasteriser (which takes every context's work in the order queued) clears before drawing.
void drawLaneShare(DepthLanes& L, LaneWorker& w, bool first) {
  glWaitSync(L.ready, 0, GL_TIMEOUT_IGNORED);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, w.fbo);
  if (first) {
    glDepthMask(GL_TRUE);
    glDisable(GL_SCISSOR_TEST);
    for (int c : L.clears) {
      glNamedFramebufferTextureLayer(w.fbo, GL_DEPTH_ATTACHMENT, L.texture, 0, c);
      glClearNamedFramebufferfv(w.fbo, GL_DEPTH, 0, &L.clearValue);
    }
    glFlush();
    {
      std::lock_guard<std::mutex> hold(L.lock);
      L.clearsQueued = true;
    }
    L.cleared.notify_all();
  } else {
    std::unique_lock<std::mutex> hold(L.lock);
    L.cleared.wait(hold, [&L] { return L.clearsQueued; });
  }
  // What another context changed shows here only once bound again, and the driver skips binding again what is
  // bound (keeping the storage that buffer had before the device replaced it): every buffer binding is undone
  // first, and made afresh for each job.
  GLuint program = ~0u, unitTex[64], unitSampler[64], storage[kSlots], vao = ~0u, vertex = ~0u, index = ~0u;
  std::fill(std::begin(unitTex), std::end(unitTex), ~0u);
  std::fill(std::begin(unitSampler), std::end(unitSampler), ~0u);
  std::fill(std::begin(storage), std::end(storage), ~0u);
  uint32_t blob[4] = {~0u, ~0u, ~0u, ~0u};
  GLsizeiptr capacity[4] = {};
  GLintptr vertexOffset = -1;
  GLsizei stride = -1;
  int layer = -1, colour = -1;
  Raster raster = Raster::Count;
  Depth depth = Depth::Count;
  Blend blend = Blend::Count;
  float viewport[4] = {-1, -1, -1, -1};
  for (GLuint b = 0; b < GLuint(kSlots); ++b) glBindBufferBase(GL_SHADER_STORAGE_BUFFER, b, 0);
  for (GLuint v : w.vaos) {
    glVertexArrayVertexBuffer(v, 0, 0, 0, 16);
    glVertexArrayElementBuffer(v, 0);
  }
  uint64_t sinceFlush = 0;
  for (size_t i = w.from; i < w.to; ++i) {
    const LaneDraw& d = L.draws[i];
    if (d.layer != layer) {
      glNamedFramebufferTextureLayer(w.fbo, GL_DEPTH_ATTACHMENT, L.texture, 0, d.layer);
      layer = d.layer;
    }
    if (d.program != program) glUseProgram(d.program);
    program = d.program;
    for (int b = 0; b < 4; ++b) {
      if (d.constants[b] == ~0u || d.constants[b] == blob[b]) continue;
      const std::vector<uint8_t>& bytes = L.blobs[d.constants[b]];
      if (GLsizeiptr(bytes.size()) > capacity[b]) {
        capacity[b] = GLsizeiptr(bytes.size());
        glNamedBufferData(w.uniforms[b], capacity[b], nullptr, GL_DYNAMIC_DRAW);
        blob[b] = ~0u;
      }
      if (blob[b] == ~0u) glBindBufferBase(GL_UNIFORM_BUFFER, GLuint(b), w.uniforms[b]);
      glNamedBufferSubData(w.uniforms[b], 0, GLsizeiptr(bytes.size()), bytes.data());
      blob[b] = d.constants[b];
    }
    for (const std::array<GLuint, 3>& u : d.units) {
      if (unitTex[u[0]] != u[1]) glBindTextureUnit(u[0], u[1]);
      if (unitSampler[u[0]] != u[2]) glBindSampler(u[0], u[2]);
      unitTex[u[0]] = u[1];
      unitSampler[u[0]] = u[2];
    }
    for (const auto& [b, name] : d.storage) {
      if (storage[b] != name) glBindBufferBase(GL_SHADER_STORAGE_BUFFER, b, name);
      storage[b] = name;
    }
    const GLuint v = w.vaos[int(d.layout)];
    if (v != vao) {
      glBindVertexArray(v);
      vao = v;
      vertex = index = ~0u;
    }
    if (d.layout != Layout::None &&
        (d.vertexBuffer != vertex || d.vertexOffset != vertexOffset || d.stride != stride)) {
      glVertexArrayVertexBuffer(v, 0, d.vertexBuffer, d.vertexOffset, d.stride);
      vertex = d.vertexBuffer;
      vertexOffset = d.vertexOffset;
      stride = d.stride;
    }
    if (d.indexed && d.indexBuffer != index) {
      glVertexArrayElementBuffer(v, d.indexBuffer);
      index = d.indexBuffer;
    }
    if (d.raster != raster) applyRaster(d.raster);
    if (d.depth != depth) applyDepth(d.depth);
    if (d.blend != blend) applyBlend(d.blend);
    raster = d.raster;
    depth = d.depth;
    blend = d.blend;
    if (int(d.colour) != colour) {
      const GLboolean on = d.colour ? GL_TRUE : GL_FALSE;
      glColorMask(on, on, on, on);
      colour = int(d.colour);
    }
    if (std::memcmp(d.viewport, viewport, sizeof viewport) != 0) {
      std::memcpy(viewport, d.viewport, sizeof viewport);
      glViewportIndexedf(0, viewport[0], viewport[1], viewport[2], viewport[3]);
      glDepthRangeIndexed(0, 0.0, 1.0);
    }
    const void* at = reinterpret_cast<const void*>(d.indexBytes);
    if (d.indexed && d.instanced)
      glDrawElementsInstancedBaseVertex(GL_TRIANGLES, d.count, GL_UNSIGNED_INT, at, d.instances, d.first);
    else if (d.indexed)
      glDrawElementsBaseVertex(GL_TRIANGLES, d.count, GL_UNSIGNED_INT, at, d.first);
    else if (d.instanced)
      glDrawArraysInstanced(GL_TRIANGLES, d.first, d.count, d.instances);
    else
      glDrawArrays(GL_TRIANGLES, d.first, d.count);
    sinceFlush += d.triangles;
    if (sinceFlush >= kFlushTriangles) {
      glFlush();
      sinceFlush = 0;
    }
  }
  // The device copies the drawn layers once every lane is done: with the CPU, after the rasteriser's work.
  glFinish();
}

void laneMain(DepthLanes* L, LaneWorker* w, bool first, std::promise<bool>* started) {
  const bool current = SDL_GL_MakeCurrent(w->window, w->context) == 0;
  if (current) {
    // The device context's state that depth draws depend on.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glFrontFace(GL_CCW);
    glCreateFramebuffers(1, &w->fbo);
    glNamedFramebufferDrawBuffer(w->fbo, GL_NONE);
    glNamedFramebufferReadBuffer(w->fbo, GL_NONE);
    setupLayouts(w->vaos);
    glCreateBuffers(4, w->uniforms);
  }
  started->set_value(current);
  if (!current) return;
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(L->lock);
      L->wake.wait(hold, [L, seen] { return L->stop || L->generation != seen; });
      if (L->stop) break;
      seen = L->generation;
    }
    drawLaneShare(*L, *w, first);
    {
      std::lock_guard<std::mutex> hold(L->lock);
      --L->running;
    }
    L->done.notify_all();
  }
  glDeleteBuffers(4, w->uniforms);
  glDeleteVertexArrays(3, w->vaos);
  glDeleteFramebuffers(1, &w->fbo);
  SDL_GL_MakeCurrent(w->window, nullptr);
}

void stopLanes() {
  DepthLanes* L = dev.lanes;
  if (!L) return;
  {
    std::lock_guard<std::mutex> hold(L->lock);
    L->stop = true;
  }
  L->wake.notify_all();
  for (std::unique_ptr<LaneWorker>& w : L->workers) {
    w->thread.join();
    SDL_GL_DeleteContext(w->context);
    SDL_DestroyWindow(w->window);
  }
  if (L->texture) glDeleteTextures(1, &L->texture);
  delete L;
  dev.lanes = nullptr;
}

// Lanes for a software rasteriser with cores to spare beside its own threads (or `count` of them); none with fewer
// than two workers.
void startLanes(int count = 0) {
  const int cores = int(std::thread::hardware_concurrency());
  if (!count && (!dev.flushInParts || cores < 4)) return;
  dev.lanes = new DepthLanes;
  for (int i = 0; i < (count ? count : std::min(4, cores / 2)); ++i) {
    auto w = std::make_unique<LaneWorker>();
    if (!openSharedContext(w->window, w->context)) break;
    std::promise<bool> started;
    w->thread = std::thread(laneMain, dev.lanes, w.get(), i == 0, &started);
    if (!started.get_future().get()) {
      w->thread.join();
      SDL_GL_DeleteContext(w->context);
      SDL_DestroyWindow(w->window);
      break;
    }
    dev.lanes->workers.push_back(std::move(w));
  }
  if (dev.lanes->workers.size() < 2) stopLanes();
}

// The contents of constant buffer binding b for a recorded draw, kept once while unchanged.
uint32_t laneConstants(DepthLanes& L, int b) {
  const GlBuffer* buf = findBuffer(Buffer{dev.constants[b]});
  static const std::vector<uint8_t> none;
  const std::vector<uint8_t>& cpu = buf ? buf->cpu : none;
  const size_t size = std::max<size_t>(buf ? buf->bytes : 16, cpu.size());
  // Compared in place: this runs for every recorded draw, on the thread the lanes relieve.
  if (L.lastBlob[b] != ~0u) {
    const std::vector<uint8_t>& last = L.blobs[L.lastBlob[b]];
    if (last.size() == size && std::equal(cpu.begin(), cpu.end(), last.begin()) &&
        std::all_of(last.begin() + std::ptrdiff_t(cpu.size()), last.end(), [](uint8_t v) { return v == 0; }))
      return L.lastBlob[b];
  }
  std::vector<uint8_t> bytes(cpu);
  bytes.resize(size, 0);
  L.blobs.push_back(std::move(bytes));
  L.lastBlob[b] = uint32_t(L.blobs.size() - 1);
  return L.lastBlob[b];
}

// Whether depth lanes record the draws now (beginDepthLanes).
bool laneRecording() { return dev.lanes && dev.lanes->recording; }

// Records the draw prepareDraw has just bound, instead of drawing it.
void recordLaneDraw(bool indexed, bool instanced, GLsizei count, GLsizei instances, GLint first, size_t indexBytes) {
  DepthLanes& L = *dev.lanes;
  LaneDraw d;
  d.program = dev.boundProgram;
  d.layer = L.layer;
  for (const GlProgram* p : {&dev.programs[int(dev.vs)], dev.ps != Program::None ? &dev.programs[int(dev.ps)] : nullptr}) {
    if (!p) continue;
    for (const SamplerPair& sp : p->pairs)
      if (sp.unit >= 0 && sp.unit < 64)
        d.units.push_back({GLuint(sp.unit), dev.bound.tex[sp.unit], dev.bound.sampler[sp.unit] - 1});
    for (int b : p->storageBindings)
      if (b >= 0 && b < kSlots) d.storage.emplace_back(GLuint(b), dev.bound.storage[b]);
    for (int b : p->uniformBindings)
      if (b >= 0 && b < 4 && d.constants[b] == ~0u) d.constants[b] = laneConstants(L, b);
  }
  d.layout = dev.layout;
  const int l = int(dev.layout);
  d.vertexBuffer = dev.bound.vaoVertex[l];
  d.vertexOffset = dev.bound.vaoOffset[l];
  d.stride = GLsizei(dev.bound.vaoStride[l]);
  d.indexBuffer = dev.bound.vaoIndex[l];
  d.raster = dev.raster;
  d.depth = dev.depth;
  d.blend = dev.blend;
  d.colour = dev.colourMask == 1;
  std::memcpy(d.viewport, dev.viewport, sizeof d.viewport);
  d.indexed = indexed;
  d.instanced = instanced;
  d.count = count;
  d.instances = instances;
  d.first = first;
  d.indexBytes = indexBytes;
  d.triangles = uint64_t(count / 3) * uint64_t(std::max(1, instances));
  L.draws.push_back(std::move(d));
}

// An instanced draw larger than a lane's fair share (the candy canes of a cascade are 40 % of its triangles) is
// cut into runs of its instances, each with a copy of its Draw constants whose first instance (flags.z, where
// the vertex stage reads Insts[flags.z + instance]) starts the run. Depth alone is written, and the nearest depth
// wins whatever the order, so the target gets the same bits.
void splitLargeInstancedDraws(DepthLanes& L, size_t lanes, uint64_t total) {
  const uint64_t piece = std::max<uint64_t>(1, total / (2 * lanes));
  constexpr size_t kFirstInstance = offsetof(DrawCB, flags) + 8;
  std::vector<LaneDraw> out;
  out.reserve(L.draws.size());
  for (LaneDraw& d : L.draws) {
    const uint32_t blob = d.constants[kCbDraw];
    if (!d.instanced || d.instances < 2 || d.triangles <= piece || d.colour || blob == ~0u ||
        L.blobs[blob].size() < sizeof(DrawCB)) {
      out.push_back(std::move(d));
      continue;
    }
    const uint64_t each = d.triangles / uint64_t(d.instances);
    const GLsizei runs = GLsizei(std::min<uint64_t>(uint64_t(d.instances), (d.triangles + piece - 1) / piece));
    uint32_t first;
    std::memcpy(&first, L.blobs[blob].data() + kFirstInstance, 4);
    for (GLsizei r = 0; r < runs; ++r) {
      const GLsizei from = d.instances * r / runs, to = d.instances * (r + 1) / runs;
      LaneDraw run = d;
      run.instances = to - from;
      run.triangles = each * uint64_t(run.instances);
      if (from > 0) {
        std::vector<uint8_t> bytes = L.blobs[blob];
        const uint32_t moved = first + uint32_t(from);
        std::memcpy(bytes.data() + kFirstInstance, &moved, 4);
        run.constants[kCbDraw] = uint32_t(L.blobs.size());
        L.blobs.push_back(std::move(bytes));
      }
      out.push_back(std::move(run));
    }
  }
  L.draws.swap(out);
}

// Level 0 of a new texture from `pixels`.
void uploadLevel0(const GlTexture& t, const void* pixels, int rowPitch) {
  const TextureDesc& desc = t.desc;
  GlFormat f = glFormat(desc.format);
  int bpp = formatBytes(desc.format);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch > 0 ? rowPitch / bpp : 0);
  if (t.target == GL_TEXTURE_2D)
    glTextureSubImage2D(t.name, 0, 0, 0, desc.width, desc.height, f.format, f.type, pixels);
  else
    glTextureSubImage3D(t.name, 0, 0, 0, 0, desc.width, desc.height, std::max(desc.depth, desc.layers), f.format,
                        f.type, pixels);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// The mips of a half-float 2D texture whose levels halve exactly, made on the CPU (halfMipChain) and uploaded
// level by level. llvmpipe's float blits for glGenerateTextureMipmap took some 160 ms for the 2048x1024 sky, and
// the device's thread waited for the texture while the track loaded; the CPU makes the chain in some 15 ms.
void uploadHalfMips(const GlTexture& t, const uint8_t* pixels, int rowPitch) {
  std::vector<std::vector<uint16_t>> chain = halfMipChain(pixels, rowPitch, t.desc.width, t.desc.height, t.desc.mips);
  int w = t.desc.width, h = t.desc.height;
  for (size_t l = 1; l < chain.size(); ++l) {
    w = std::max(1, w / 2);
    h = std::max(1, h / 2);
    glTextureSubImage2D(t.name, GLint(l), 0, 0, w, h, GL_RGBA, GL_HALF_FLOAT, chain[l].data());
  }
}

}  // namespace

// ---- Device ----

bool init(void* window, const char* programText, size_t programSize, DeviceInfo& info, std::string& error) {
  dev = Device{};
  dev.window = static_cast<SDL_Window*>(window);
  dev.program = programText;
  dev.programSize = programSize;
  if (!dev.window) {
    error = "OpenGL device could not be created: no window";
    return false;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  dev.context = SDL_GL_CreateContext(dev.window);
  if (!dev.context) {
    error = std::string("OpenGL 4.5 device could not be created: ") + SDL_GetError();
    return false;
  }
  SDL_GL_MakeCurrent(dev.window, dev.context);
  int w = 1, h = 1;
  SDL_GL_GetDrawableSize(dev.window, &w, &h);
  info.width = std::max(1, w);
  info.height = std::max(1, h);
  info.allowTearing = false;
  info.frameLatencyObject = false;
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  info.description = std::string("OpenGL ") + (version ? version : "?") + " on " + (renderer ? renderer : "?");
  // Mesa's software rasterisers run the vertex stage on this thread: a second pass over the scene costs more
  // than the overdraw of shading it once.
  info.singlePassShading = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
  info.sliceShadowCasters = info.singlePassShading;
  dev.flushInParts = info.singlePassShading;
  dev.trianglesSinceFlush = 0;

  glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
  glFrontFace(GL_CCW);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  dev.polygonOffsetClamp =
      reinterpret_cast<void (*)(GLfloat, GLfloat, GLfloat)>(SDL_GL_GetProcAddress("glPolygonOffsetClamp"));
  if (!dev.polygonOffsetClamp)
    dev.polygonOffsetClamp =
        reinterpret_cast<void (*)(GLfloat, GLfloat, GLfloat)>(SDL_GL_GetProcAddress("glPolygonOffsetClampEXT"));

  glCreateProgramPipelines(1, &dev.pipeline);
  glBindProgramPipeline(dev.pipeline);
  glCreateFramebuffers(1, &dev.fbo);
  glCreateFramebuffers(1, &dev.scratchFbo);
  setupLayouts(dev.vaos);
  setupSamplers();
  setupPlaceholders();

  dev.backBufferId = dev.nextId++;
  if (!createBackBuffer(info.width, info.height)) {
    error = "swap chain failed";
    return false;
  }
  if (!builtProgramText(programText, programSize)) {
    if (!startGlslang()) {
      error = "shader compiler could not start";
      return false;
    }
    prefetch = startTranslations();
  }
  dev.loader = startLoader();
  setRaster(Raster::CullBack);
  setDepth(Depth::Off);
  setBlend(Blend::Opaque);
  return true;
}

void shutdown() {
  if (!dev.context) return;
  stopLanes();
  stopLoader();
  for (auto& [id, b] : dev.buffers)
    if (b.block < 0) glDeleteBuffers(1, &b.name);
  for (GlBlock& k : dev.blocks) glDeleteBuffers(1, &k.name);
  for (auto& [id, t] : dev.textures) glDeleteTextures(1, &t.name);
  for (auto& [id, q] : dev.queries) glDeleteQueries(1, &q.name);
  for (GlProgram& p : dev.programs)
    if (p.name) glDeleteProgram(p.name);
  glUseProgram(0);
  for (auto& [key, name] : dev.linked)
    if (name) glDeleteProgram(name);
  joinTranslations(prefetch);
  if (dev.glslangReady) glslang::FinalizeProcess();
  SDL_GL_DeleteContext(dev.context);
  dev = Device{};
}

// The GLSL of the device's program freshly translated, for the backend's tests.
std::string translatedGlsl(Program p, std::string& message) {
  if (!startGlslang()) return {};
  GlTranslation t = translateToGlsl(dev.program, dev.programSize, p);
  message = t.message;
  return t.glsl;
}

// Every program's GLSL as the start-up threads translate them, all at once, for the backend's tests.
std::vector<std::string> translatedGlslOnThreads() {
  if (!startGlslang()) return {};
  std::unique_ptr<Prefetch> pf = startTranslations();
  std::vector<std::string> out;
  for (std::future<Translation>& r : pf->results) out.push_back(r.get().glsl);
  joinTranslations(pf);
  return out;
}

bool compile(Program p, std::string& error) {
  if (!isVertexProgram(p) && uint8_t(p) >= kProgramCount) return false;
  GlProgram& prog = dev.programs[int(p)];
  if (prog.name) glDeleteProgram(prog.name);
  prog = GlProgram{};
  forgetLinked(p);
  dev.stageName[0] = dev.stageName[1] = ~0u;  // a new program may get the old one's name
  Translation t;
  if (builtTranslation(dev.program, dev.programSize, p, t)) {
    // made by the build
  } else if (prefetch && prefetch->pending[int(p)]) {
    prefetch->pending[int(p)] = false;
    t = prefetch->results[int(p)].get();
    if (std::none_of(std::begin(prefetch->pending), std::end(prefetch->pending), [](bool b) { return b; }))
      joinTranslations(prefetch);
  } else if (startGlslang()) {
    t = translateToGlsl(dev.program, dev.programSize, p);
  }
  std::string message = std::move(t.message);
  std::string glsl = std::move(t.glsl);
  prog.pairs = std::move(t.pairs);
  prog.storageBindings = std::move(t.storage);
  prog.uniformBindings = std::move(t.uniforms);
  // Pixel units sit below the vertex units; more pairs would make the stages share units.
  if (!glsl.empty() && !isVertexProgram(p) && prog.pairs.size() > size_t(kVertexUnitBase - kPixelUnitBase)) {
    message = "more texture and sampler pairs than the pixel stage's texture units";
    glsl.clear();
  }
  if (!glsl.empty()) {
    const char* src = glsl.c_str();
    prog.name = glCreateShaderProgramv(isVertexProgram(p) ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER, 1, &src);
    GLint linked = GL_FALSE;
    if (prog.name) glGetProgramiv(prog.name, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) {
      prog.ok = true;
      prog.glsl = std::move(glsl);
      prog.drawBlock = drawBlockReadingBits(prog.glsl);
      prog.frameBlock = frameBlockReadingSwitches(prog.glsl);
      return true;
    }
    GLint len = 0;
    if (prog.name) glGetProgramiv(prog.name, GL_INFO_LOG_LENGTH, &len);
    std::string log(size_t(std::max(len, 1)), '\0');
    if (prog.name) glGetProgramInfoLog(prog.name, len, nullptr, log.data());
    message = log.c_str();
    if (prog.name) glDeleteProgram(prog.name);
    prog.name = 0;
  }
  while (!message.empty() && (message.back() == '\n' || message.back() == '\0')) message.pop_back();
  error += std::string(programName(p)) + ": " + (message.empty() ? "compile failed" : message) + "\n";
  return false;
}

int supportedSamples(Format f, int wanted) {
  GLint count = 0;
  glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, glFormat(f).internal, GL_NUM_SAMPLE_COUNTS, 1, &count);
  std::vector<GLint> counts(size_t(std::max(count, 0)));
  if (count > 0)
    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, glFormat(f).internal, GL_SAMPLES, count, counts.data());
  int n = std::max(1, wanted);
  while (n > 1 && std::find(counts.begin(), counts.end(), n) == counts.end()) n /= 2;
  return n;
}

Texture backBuffer() { return Texture{dev.backBufferId}; }

bool resize(int width, int height) {
  if (!dev.context) return false;
  createBackBuffer(width, height);
  return glGetGraphicsResetStatus() == GL_NO_ERROR;
}

PresentResult present(int syncInterval, bool) {
  PresentResult r;
  if (!dev.context) return r;
  GlTexture* bb = findTexture(backBuffer());
  int w = 1, h = 1;
  SDL_GL_GetDrawableSize(dev.window, &w, &h);
  if (bb) {
    glNamedFramebufferTexture(dev.scratchFbo, GL_COLOR_ATTACHMENT0, bb->name, 0);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_SCISSOR_TEST);
    // Row 0 of the back buffer is the top of the picture; the window's row 0 is its bottom.
    glBlitNamedFramebuffer(dev.scratchFbo, 0, 0, 0, bb->desc.width, bb->desc.height, 0, h, w, 0,
                           GL_COLOR_BUFFER_BIT, GL_LINEAR);
    glEnable(GL_FRAMEBUFFER_SRGB);
    glNamedFramebufferTexture(dev.scratchFbo, GL_COLOR_ATTACHMENT0, 0, 0);
  }
  SDL_GL_SetSwapInterval(syncInterval > 0 ? 1 : 0);
  SDL_GL_SwapWindow(dev.window);
  // A window hidden since its creation is the check and capture runs' own: they draw at full speed. Hidden
  // after it was seen (unmapped by the desktop) or minimised, the player cannot see it.
  uint32_t flags = SDL_GetWindowFlags(dev.window);
  if (!(flags & SDL_WINDOW_HIDDEN)) dev.windowShown = true;
  r.occluded = (flags & SDL_WINDOW_MINIMIZED) || ((flags & SDL_WINDOW_HIDDEN) && dev.windowShown);
  r.deviceLost = glGetGraphicsResetStatus() != GL_NO_ERROR;
  return r;
}

void waitFrameLatency() {}

void beginSceneFrame() {
  if (!dev.loader) return;
  {
    std::lock_guard<std::mutex> hold(dev.loader->lock);
    if (dev.loader->busy || !dev.loader->jobs.empty()) return;
  }
  // The loader's finished mip chains stay with the scenes llvmpipe keeps for that context until it reuses them;
  // while they do, binding such a texture for a draw here waits for all of this context's queued work.
  stopLoader();
  dev.loaderClosed = true;
}

bool beginDepthLanes(Texture target) {
  if (!dev.lanes && !dev.lanesTried) {
    dev.lanesTried = true;
    startLanes();
  }
  DepthLanes* L = dev.lanes;
  if (!L || L->recording || !dev.linkedPairs || !dev.lanesOn) return false;
  finishLoad(target.id);
  GlTexture* t = findTexture(target);
  if (!t || !t->name || t->target != GL_TEXTURE_2D_ARRAY || !isDepth(t->desc.format)) return false;
  const TextureDesc& d = t->desc;
  if (!L->texture || L->desc.format != d.format || L->desc.width != d.width || L->desc.height != d.height ||
      L->desc.layers != d.layers || L->desc.mips != d.mips) {
    if (L->texture) glDeleteTextures(1, &L->texture);
    L->texture = 0;
    GlTexture copy;
    copy.desc = d;
    if (!makeStorage(copy)) return false;
    L->texture = copy.name;
    L->desc = copy.desc;
  }
  L->recording = true;
  L->target = target;
  L->layer = 0;
  L->draws.clear();
  L->clears.clear();
  L->blobs.clear();
  std::fill(std::begin(L->lastBlob), std::end(L->lastBlob), ~0u);
  return true;
}

void endDepthLanes() {
  DepthLanes* L = dev.lanes;
  if (!L || !L->recording) return;
  L->recording = false;
  GlTexture* t = findTexture(L->target);
  if (!t || !t->name) return;
  std::vector<int> layers = L->clears;
  for (const LaneDraw& d : L->draws)
    if (std::find(layers.begin(), layers.end(), d.layer) == layers.end()) {
      // Drawn over what the target holds: the lanes start from that.
      glCopyImageSubData(t->name, GL_TEXTURE_2D_ARRAY, 0, 0, 0, d.layer, L->texture, GL_TEXTURE_2D_ARRAY, 0, 0, 0,
                         d.layer, t->desc.width, t->desc.height, 1);
      layers.push_back(d.layer);
    }
  if (layers.empty()) return;
  // Contiguous shares of about equal triangle counts; lane 0 also clears.
  uint64_t total = 0;
  for (const LaneDraw& d : L->draws) total += d.triangles;
  const size_t lanes = L->workers.size();
  splitLargeInstancedDraws(*L, lanes, total);
  size_t at = 0;
  uint64_t sum = 0;
  for (size_t k = 0; k < lanes; ++k) {
    L->workers[k]->from = at;
    const uint64_t until = total * (k + 1) / lanes;
    while (at < L->draws.size() && (k + 1 == lanes || sum + L->draws[at].triangles / 2 <= until))
      sum += L->draws[at++].triangles;
    L->workers[k]->to = at;
  }
  L->ready = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  glFlush();
  {
    std::lock_guard<std::mutex> hold(L->lock);
    ++L->generation;
    L->running = int(lanes);
    L->clearsQueued = false;
  }
  L->wake.notify_all();
  {
    std::unique_lock<std::mutex> hold(L->lock);
    L->done.wait(hold, [L] { return L->running == 0; });
  }
  glDeleteSync(L->ready);
  L->ready = nullptr;
  for (int layer : layers)
    glCopyImageSubData(L->texture, GL_TEXTURE_2D_ARRAY, 0, 0, 0, layer, t->name, GL_TEXTURE_2D_ARRAY, 0, 0, 0, layer,
                       t->desc.width, t->desc.height, 1);
}

void flush() {
  if (dev.context) glFlush();
}

// ---- Resources ----

Buffer createBuffer(BufferKind kind, uint32_t bytes, uint32_t stride, const void* init, bool dynamic) {
  if (!dev.context || bytes == 0) return {};
  if (kind == BufferKind::Constant) dynamic = true;
  if (!dynamic && !init) return {};
  GlBuffer b;
  b.kind = kind;
  b.bytes = bytes;
  b.dynamic = dynamic;
  const bool shared = !dynamic && (kind == BufferKind::Vertex || kind == BufferKind::Index) &&
                      placeInBlock(b, kind == BufferKind::Vertex ? stride : 4);
  clearErrors();
  if (shared) {
    glNamedBufferSubData(b.name, GLintptr(b.offset), GLsizeiptr(bytes), init);
  } else {
    glCreateBuffers(1, &b.name);
    glNamedBufferData(b.name, GLsizeiptr(bytes), init, dynamic ? GL_DYNAMIC_DRAW : GL_STATIC_DRAW);
  }
  if (glGetError() != GL_NO_ERROR) {
    if (shared)
      leaveBlock(b);
    else
      deleteBuffer(b.name);
    return {};
  }
  if (kind == BufferKind::Constant && init)
    b.cpu.assign(static_cast<const uint8_t*>(init), static_cast<const uint8_t*>(init) + bytes);
  uint32_t id = dev.nextId++;
  dev.buffers[id] = b;
  return Buffer{id};
}

void updateBuffer(Buffer b, const void* data, uint32_t bytes) {
  GlBuffer* buf = findBuffer(b);
  if (!buf || !buf->dynamic || !data || bytes == 0 || bytes > buf->bytes) return;
  if (buf->kind == BufferKind::Constant) {
    const uint8_t* from = static_cast<const uint8_t*>(data);
    if (buf->cpu.size() == bytes && std::memcmp(buf->cpu.data(), from, bytes) == 0) return;
    buf->cpu.assign(from, from + bytes);
    // Written in place: new storage would make the driver bind every stage's constants again. Draws already
    // made keep their values (GL orders the write after them).
    glNamedBufferSubData(buf->name, 0, GLsizeiptr(bytes), data);
    return;
  }
  // Orphan the old storage, as a discard map does.
  glNamedBufferData(buf->name, GLsizeiptr(buf->bytes), nullptr, GL_DYNAMIC_DRAW);
  glNamedBufferSubData(buf->name, 0, GLsizeiptr(bytes), data);
}

void release(Buffer& b) {
  auto it = dev.buffers.find(b.id);
  if (it != dev.buffers.end()) {
    if (it->second.block >= 0)
      leaveBlock(it->second);
    else
      deleteBuffer(it->second.name);
    dev.buffers.erase(it);
  }
  b = {};
}

Texture createTexture(const TextureDesc& desc, const TextureData* init) {
  if (!dev.context || desc.format >= Format::Count) return {};
  GlTexture t;
  t.desc = desc;
  if (!makeStorage(t)) return {};
  if (init && init->pixels && desc.samples <= 1) uploadLevel0(t, init->pixels, init->rowPitch);
  uint32_t id = dev.nextId++;
  dev.textures[id] = t;
  return Texture{id};
}

Texture createLoadedTexture(const TextureDesc& desc, std::vector<uint8_t> pixels, int rowPitch) {
  const bool contents = !pixels.empty();
  if (!dev.loader && dev.loaderClosed) {
    dev.loader = startLoader();
    dev.loaderClosed = false;  // a loader that cannot be opened again leaves the textures to the device's thread
  }
  if (!dev.loader || (contents && (desc.samples > 1 || desc.depth > 1 || desc.layers > 1))) {
    TextureData data{pixels.data(), rowPitch};
    Texture t = createTexture(desc, contents ? &data : nullptr);
    if (contents && desc.genMips) generateMips(t);
    return t;
  }
  // Known now, as makeStorage leaves it: the description with its level count, and the target.
  GlTexture t;
  t.desc = desc;
  if (desc.format >= Format::Count || !planStorage(t)) return {};
  auto done = std::make_shared<std::promise<GLuint>>();
  const uint32_t id = dev.nextId++;
  dev.textures[id] = t;
  dev.loading[id] = done->get_future();
  {
    std::lock_guard<std::mutex> hold(dev.loader->lock);
    dev.loader->jobs.push_back([t, done, pixels = std::move(pixels), rowPitch]() mutable {
      if (allocateStorage(t) && !pixels.empty()) {
        uploadLevel0(t, pixels.data(), rowPitch);
        if (t.desc.genMips && t.desc.mips > 1) {
          if (t.target == GL_TEXTURE_2D && t.desc.format == Format::RGBA16F &&
              halfMipsExact(t.desc.width, t.desc.height, t.desc.mips))
            uploadHalfMips(t, pixels.data(), rowPitch);
          else
            glGenerateTextureMipmap(t.name);
        }
      }
      glFinish();
      done->set_value(t.name);
    });
  }
  dev.loader->wake.notify_one();
  return Texture{id};
}

void release(Texture& t) {
  finishLoad(t.id);
  auto it = dev.textures.find(t.id);
  if (it != dev.textures.end() && t.id != dev.backBufferId) {
    for (auto& stage : dev.tex)
      for (uint32_t& slot : stage)
        if (slot == t.id) slot = 0;
    deleteTexture(it->second.name);
    dev.textures.erase(it);
  }
  t = {};
}

bool describe(Texture t, TextureDesc& out) {
  GlTexture* tex = findTexture(t);
  if (!tex) return false;
  out = tex->desc;
  return true;
}

void generateMips(Texture t) {
  GlTexture* tex = findTexture(t);
  if (tex && tex->desc.mips > 1) glGenerateTextureMipmap(tex->name);
}

void copyTexture(Texture dst, Texture src) {
  GlTexture* d = findTexture(dst);
  GlTexture* s = findTexture(src);
  if (!d || !s) return;
  int w = std::min(d->desc.width, s->desc.width), h = std::min(d->desc.height, s->desc.height);
  glCopyImageSubData(s->name, s->target, 0, 0, 0, 0, d->name, d->target, 0, 0, 0, 0, w, h, 1);
}

void resolve(Texture dst, Texture src) {
  GlTexture* d = findTexture(dst);
  GlTexture* s = findTexture(src);
  if (!d || !s) return;
  glNamedFramebufferTexture(dev.scratchFbo, GL_COLOR_ATTACHMENT0, s->name, 0);
  GLuint dstFbo = 0;
  glCreateFramebuffers(1, &dstFbo);
  glNamedFramebufferTexture(dstFbo, GL_COLOR_ATTACHMENT0, d->name, 0);
  glDisable(GL_SCISSOR_TEST);
  glBlitNamedFramebuffer(dev.scratchFbo, dstFbo, 0, 0, s->desc.width, s->desc.height, 0, 0, d->desc.width,
                         d->desc.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glDeleteFramebuffers(1, &dstFbo);
  glNamedFramebufferTexture(dev.scratchFbo, GL_COLOR_ATTACHMENT0, 0, 0);
}

bool readBack(Texture t, std::vector<uint8_t>& out) {
  GlTexture* tex = findTexture(t);
  if (!tex || tex->target == GL_TEXTURE_2D_MULTISAMPLE || tex->target == GL_TEXTURE_3D) return false;
  GlFormat f = glFormat(tex->desc.format);
  size_t rowBytes = size_t(tex->desc.width) * formatBytes(tex->desc.format);
  size_t slice = rowBytes * tex->desc.height;
  size_t total = slice * (tex->target == GL_TEXTURE_2D_ARRAY ? tex->desc.layers : 1);
  std::vector<uint8_t> all(total);
  clearErrors();
  glGetTextureImage(tex->name, 0, f.format, f.type, GLsizei(total), all.data());
  if (glGetError() != GL_NO_ERROR) return false;
  all.resize(slice);
  out = std::move(all);
  return true;
}

// Level `level` of a 2D texture, tightly packed, for the backend's tests.
bool readBackLevel(Texture t, int level, std::vector<uint8_t>& out) {
  GlTexture* tex = findTexture(t);
  if (!tex || tex->target != GL_TEXTURE_2D || level < 0 || level >= tex->desc.mips) return false;
  GlFormat f = glFormat(tex->desc.format);
  const int w = std::max(1, tex->desc.width >> level), h = std::max(1, tex->desc.height >> level);
  out.assign(size_t(w) * h * formatBytes(tex->desc.format), 0);
  clearErrors();
  glGetTextureImage(tex->name, level, f.format, f.type, GLsizei(out.size()), out.data());
  return glGetError() == GL_NO_ERROR;
}

Query createQuery(QueryKind kind) {
  if (!dev.context) return {};
  GlQuery q;
  q.kind = kind;
  if (kind == QueryKind::Timestamp) glCreateQueries(GL_TIMESTAMP, 1, &q.name);
  uint32_t id = dev.nextId++;
  dev.queries[id] = q;
  return Query{id};
}

void release(Query& q) {
  auto it = dev.queries.find(q.id);
  if (it != dev.queries.end()) {
    if (it->second.name) glDeleteQueries(1, &it->second.name);
    dev.queries.erase(it);
  }
  q = {};
}

void begin(Query q) {
  auto it = dev.queries.find(q.id);
  if (it != dev.queries.end()) it->second.issued = false;
}

void end(Query q) {
  auto it = dev.queries.find(q.id);
  if (it == dev.queries.end()) return;
  if (it->second.name) glQueryCounter(it->second.name, GL_TIMESTAMP);
  it->second.issued = true;
}

bool result(Query q, uint64_t& value, bool* disjoint) {
  auto it = dev.queries.find(q.id);
  if (it == dev.queries.end() || !it->second.issued) return false;
  if (it->second.kind == QueryKind::Disjoint) {
    // GL timestamps are nanoseconds and never disjoint.
    value = 1000000000ull;
    if (disjoint) *disjoint = false;
    return true;
  }
  GLint available = 0;
  glGetQueryObjectiv(it->second.name, GL_QUERY_RESULT_AVAILABLE, &available);
  if (!available) return false;
  GLuint64 v = 0;
  glGetQueryObjectui64v(it->second.name, GL_QUERY_RESULT, &v);
  value = v;
  return true;
}

// ---- State and binding ----

void setTargets(const Texture* colour, int count, Texture depth, int depthSlice) {
  attachTargets();
  for (Texture& t : dev.colourTargets) t = {};
  dev.depthTarget = {};
  GLenum drawBuffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
  bool any = false;
  count = std::clamp(count, 0, 4);
  for (int i = 0; i < count; ++i) {
    GlTexture* t = colour ? findTexture(colour[i]) : nullptr;
    if (!t) continue;
    glNamedFramebufferTexture(dev.fbo, GL_COLOR_ATTACHMENT0 + i, t->name, 0);
    drawBuffers[i] = GL_COLOR_ATTACHMENT0 + i;
    dev.colourTargets[i] = colour[i];
    any = true;
  }
  glNamedFramebufferDrawBuffers(dev.fbo, 4, drawBuffers);
  if (GlTexture* d = findTexture(depth)) {
    if (d->target == GL_TEXTURE_2D_ARRAY)
      glNamedFramebufferTextureLayer(dev.fbo, GL_DEPTH_ATTACHMENT, d->name, 0, std::max(0, depthSlice));
    else
      glNamedFramebufferTexture(dev.fbo, GL_DEPTH_ATTACHMENT, d->name, 0);
    dev.depthTarget = depth;
    any = true;
  }
  // A texture may not be sampled while it is written.
  for (auto& stage : dev.tex)
    for (uint32_t& slot : stage)
      for (int i = 0; i < 4; ++i)
        if (slot && (slot == dev.colourTargets[i].id || slot == dev.depthTarget.id)) slot = 0;
  dev.targetsValid = any && glCheckNamedFramebufferStatus(dev.fbo, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, dev.fbo);
  if (laneRecording()) {
    // The lanes draw depth only, into their copy of the target.
    dev.lanes->layer = std::max(0, depthSlice);
    if (depth.id != dev.lanes->target.id || dev.colourTargets[0]) dev.targetsValid = false;
  }
}

void clearColour(Texture t, float r, float g, float b, float a) {
  GlTexture* tex = findTexture(t);
  if (!tex || isDepth(tex->desc.format)) return;
  glNamedFramebufferTexture(dev.scratchFbo, GL_COLOR_ATTACHMENT0, tex->name, 0);
  glNamedFramebufferDrawBuffer(dev.scratchFbo, GL_COLOR_ATTACHMENT0);
  const float c[4] = {r, g, b, a};
  GLboolean mask[4];
  glGetBooleani_v(GL_COLOR_WRITEMASK, 0, mask);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_SCISSOR_TEST);
  glClearNamedFramebufferfv(dev.scratchFbo, GL_COLOR, 0, c);
  glColorMaski(0, mask[0], mask[1], mask[2], mask[3]);
  glNamedFramebufferTexture(dev.scratchFbo, GL_COLOR_ATTACHMENT0, 0, 0);
}

void clearDepth(Texture t, float depth, int slice) {
  GlTexture* tex = findTexture(t);
  if (!tex || !isDepth(tex->desc.format)) return;
  if (laneRecording() && t.id == dev.lanes->target.id) {
    DepthLanes& L = *dev.lanes;
    for (int s = slice < 0 ? 0 : slice; s < (slice < 0 ? tex->desc.layers : std::min(slice + 1, tex->desc.layers)); ++s)
      L.clears.push_back(s);
    L.clearValue = depth;
    return;
  }
  GLboolean mask = GL_TRUE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
  glDepthMask(GL_TRUE);
  glDisable(GL_SCISSOR_TEST);
  glNamedFramebufferDrawBuffer(dev.scratchFbo, GL_NONE);
  int first = 0, last = 1;
  if (tex->target == GL_TEXTURE_2D_ARRAY) {
    first = slice < 0 ? 0 : slice;
    last = slice < 0 ? tex->desc.layers : std::min(slice + 1, tex->desc.layers);
  }
  for (int s = first; s < last; ++s) {
    if (tex->target == GL_TEXTURE_2D_ARRAY)
      glNamedFramebufferTextureLayer(dev.scratchFbo, GL_DEPTH_ATTACHMENT, tex->name, 0, s);
    else
      glNamedFramebufferTexture(dev.scratchFbo, GL_DEPTH_ATTACHMENT, tex->name, 0);
    glClearNamedFramebufferfv(dev.scratchFbo, GL_DEPTH, 0, &depth);
  }
  glNamedFramebufferTexture(dev.scratchFbo, GL_DEPTH_ATTACHMENT, 0, 0);
  glDepthMask(mask);
}

void setViewport(float x, float y, float w, float h) {
  const float v[4] = {x, y, w, h};
  if (std::memcmp(v, dev.viewport, sizeof v) == 0) return;
  std::memcpy(dev.viewport, v, sizeof v);
  glViewportIndexedf(0, x, y, w, h);
  glDepthRangeIndexed(0, 0.0, 1.0);
}

namespace {

// The GL state of each fixed-function setting, for whichever context is current.
void applyRaster(Raster r) {
  switch (r) {
    case Raster::CullBack:
      glEnable(GL_CULL_FACE);
      glCullFace(GL_BACK);
      break;
    default: glDisable(GL_CULL_FACE); break;
  }
  if (r == Raster::Shadow) {
    glEnable(GL_DEPTH_CLAMP);
    glEnable(GL_POLYGON_OFFSET_FILL);
    // D32F: one unit is 2^(exponent of the largest depth - 23), as in Direct3D's depth bias.
    if (dev.polygonOffsetClamp)
      dev.polygonOffsetClamp(2.2f, 600.0f, 0.01f);
    else
      glPolygonOffset(2.2f, 600.0f);
  } else {
    glDisable(GL_DEPTH_CLAMP);
    glDisable(GL_POLYGON_OFFSET_FILL);
  }
}

void applyDepth(Depth d) {
  switch (d) {
    case Depth::Write: glEnable(GL_DEPTH_TEST); glDepthMask(GL_TRUE); glDepthFunc(GL_GEQUAL); break;
    case Depth::Test:
    case Depth::TestTransparent: glEnable(GL_DEPTH_TEST); glDepthMask(GL_FALSE); glDepthFunc(GL_GEQUAL); break;
    case Depth::Shadow: glEnable(GL_DEPTH_TEST); glDepthMask(GL_TRUE); glDepthFunc(GL_LEQUAL); break;
    case Depth::Equal: glEnable(GL_DEPTH_TEST); glDepthMask(GL_FALSE); glDepthFunc(GL_EQUAL); break;
    default: glDisable(GL_DEPTH_TEST); glDepthMask(GL_FALSE); break;
  }
}

void applyBlend(Blend b) {
  switch (b) {
    case Blend::Alpha:
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case Blend::Premultiplied:
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
      break;
    case Blend::Additive:
      glEnable(GL_BLEND);
      glBlendFuncSeparate(GL_ONE, GL_ONE, GL_ONE, GL_ONE);
      break;
    default: glDisable(GL_BLEND); break;
  }
  glBlendEquation(GL_FUNC_ADD);
}

}  // namespace

void setRaster(Raster r) {
  if (r == dev.raster) return;
  dev.raster = r;
  applyRaster(r);
}

void setDepth(Depth d) {
  if (d == dev.depth) return;
  dev.depth = d;
  applyDepth(d);
}

void setBlend(Blend b) {
  if (b == dev.blend) return;
  dev.blend = b;
  applyBlend(b);
}

void setLayout(Layout l) { dev.layout = l; }

void setProgram(Stage s, Program p) {
  if (p != Program::None && uint8_t(p) >= kProgramCount) p = Program::None;
  if (s == Stage::Vertex) {
    dev.vs = (p != Program::None && isVertexProgram(p)) ? p : Program::None;
    const GLuint name = dev.vs != Program::None ? dev.programs[int(dev.vs)].name : 0;
    if (name != dev.stageName[0]) glUseProgramStages(dev.pipeline, GL_VERTEX_SHADER_BIT, name);
    dev.stageName[0] = name;
  } else {
    dev.ps = (p != Program::None && !isVertexProgram(p)) ? p : Program::None;
    const GLuint name = dev.ps != Program::None ? dev.programs[int(dev.ps)].name : 0;
    if (name != dev.stageName[1]) glUseProgramStages(dev.pipeline, GL_FRAGMENT_SHADER_BIT, name);
    dev.stageName[1] = name;
    // Without a pixel program Direct3D writes no colour; GL would write undefined values.
    GLboolean on = dev.ps != Program::None ? GL_TRUE : GL_FALSE;
    if (int(on) != dev.colourMask) glColorMask(on, on, on, on);
    dev.colourMask = int(on);
  }
}

void setConstants(int slot, Buffer b) {
  if (slot >= 0 && slot < 4) dev.constants[slot] = b.id;
}
void setTexture(Stage s, int slot, Texture t) {
  if (slot >= 0 && slot < kSlots) dev.tex[int(s)][slot] = t.id;
}
void setStructured(Stage, int slot, Buffer b) {
  if (slot >= 0 && slot < kSlots) dev.structured[slot] = b.id;
}
void setVertexBuffer(Buffer b, uint32_t stride) {
  dev.vertexBuffer = b.id;
  dev.vertexStride = stride;
}
void setIndexBuffer(Buffer b) { dev.indexBuffer = b.id; }

namespace {

void drawn(uint64_t indices) {
  if (!dev.flushInParts) return;
  dev.trianglesSinceFlush += indices / 3;
  if (dev.trianglesSinceFlush < kFlushTriangles) return;
  glFlush();
  dev.trianglesSinceFlush = 0;
}

}  // namespace

void draw(uint32_t vertexCount, uint32_t firstVertex) {
  GLint base = 0;
  size_t indexBytes = 0;
  if (!vertexCount || !prepareDraw(false, base, indexBytes)) return;
  if (laneRecording())
    recordLaneDraw(false, false, GLsizei(vertexCount), 1, base + GLint(firstVertex), 0);
  else
    glDrawArrays(GL_TRIANGLES, base + GLint(firstVertex), GLsizei(vertexCount));
}
void drawIndexed(uint32_t indexCount, uint32_t firstIndex, int32_t baseVertex) {
  GLint base = 0;
  size_t indexBytes = 0;
  if (!indexCount || !prepareDraw(true, base, indexBytes)) return;
  if (laneRecording()) {
    recordLaneDraw(true, false, GLsizei(indexCount), 1, base + baseVertex, indexBytes + size_t(firstIndex) * 4);
    return;
  }
  glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(indexBytes + size_t(firstIndex) * 4), base + baseVertex);
  drawn(indexCount);
}
void drawInstanced(uint32_t vertexCount, uint32_t instanceCount) {
  GLint base = 0;
  size_t indexBytes = 0;
  if (!vertexCount || !instanceCount || !prepareDraw(false, base, indexBytes)) return;
  if (laneRecording())
    recordLaneDraw(false, true, GLsizei(vertexCount), GLsizei(instanceCount), base, 0);
  else
    glDrawArraysInstanced(GL_TRIANGLES, base, GLsizei(vertexCount), GLsizei(instanceCount));
}
void drawIndexedInstanced(uint32_t indexCount, uint32_t instanceCount) {
  GLint base = 0;
  size_t indexBytes = 0;
  if (!indexCount || !instanceCount || !prepareDraw(true, base, indexBytes)) return;
  if (laneRecording()) {
    recordLaneDraw(true, true, GLsizei(indexCount), GLsizei(instanceCount), base, indexBytes);
    return;
  }
  glDrawElementsInstancedBaseVertex(GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_INT,
                                    reinterpret_cast<const void*>(indexBytes), GLsizei(instanceCount), base);
  drawn(uint64_t(indexCount) * instanceCount);
}

void setLinkedPairs(bool on) { dev.linkedPairs = on; }

void setDepthLanes(bool on) {
  if (on && !dev.lanes && dev.context) startLanes(2);
  dev.lanesOn = on;
}

void setProgramText(const char* text, size_t size) {
  dev.program = text;
  dev.programSize = size;
}

}  // namespace gpu
