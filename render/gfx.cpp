// Gfx: start-up, targets, scene registration, the 2D overlay and present, on top of the device layer (gpu.h).
#include "render/gfx.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/textio.h"
#include "render/dxr_bridge.h"
#include "render/gfx_render.h"
#include "render/shader_layout.h"

// The start-up log of the shell (app/log.h).
void logLine(const std::string& text);

// Brings up the device and its fixed buffers, keeps the render targets matched to window size and
// settings, stores scene records behind integer ids, and batches 2D shapes until present draws
// them. Everything shares this one object. init has to succeed before targets exist, because
// createTargets returns early while deviceReady is false; the same flag guards shutdown, addImage
// and present. Registration appends to parallel tables whose index is the id, and uploadInstances
// then copies the collected instances to the GPU. Overlay calls only append vertices and batch
// marks on the CPU, and present turns them into draws, optionally captures the back buffer, and
// empties both lists.
Gfx gfx;
int32_t dynamicMeshId = -1;

namespace {

// The bound rejects a list that is too long, but a short one compiles and pads itself with value
// 0. A new program therefore has to be added here too, or init never compiles it and its programOk
// entry stays false.
constexpr gpu::Program kAllPrograms[gpu::kProgramCount] = {
    gpu::Program::VSMain, gpu::Program::VSFull, gpu::Program::VSPart, gpu::Program::VSUI,
    gpu::Program::PSMain, gpu::Program::PSShadow, gpu::Program::PSSky, gpu::Program::PSCloud,
    gpu::Program::PSFxaa, gpu::Program::PSPart, gpu::Program::PSDown, gpu::Program::PSUp,
    gpu::Program::PSTone, gpu::Program::PSUI, gpu::Program::PSUIImg, gpu::Program::PSPre,
    gpu::Program::PSRT, gpu::Program::PSRTBlur, gpu::Program::PSSSR, gpu::Program::PSCopyZ};

gpu::Texture makeTexture(gpu::Format f, int w, int h, uint32_t bind, int samples = 1, int mips = 1, int layers = 1) {
  gpu::TextureDesc d;
  d.format = f;
  d.width = w;
  d.height = h;
  d.bind = bind;
  d.samples = samples;
  d.mips = mips;
  d.layers = layers;
  // Any count other than 1 asks for generated levels. That includes 0, which the callers pass for
  // a full chain.
  d.genMips = mips != 1;
  return gpu::createLoadedTexture(d, {}, 0);  // where the backend has a loader, its storage is made there
}

GfxTarget makeTarget(gpu::Format f, int w, int h) {
  GfxTarget t;
  t.tex = makeTexture(f, w, h, gpu::BindSampled | gpu::BindTarget);
  // The size is recorded only when the texture exists, so a width of 0 marks a target that could
  // not be made.
  if (t.tex) {
    t.width = w;
    t.height = h;
  }
  return t;
}

void releaseTarget(GfxTarget& t) {
  gpu::release(t.tex);
  t.width = t.height = 0;
}

// Rounds up, so 1081 gives 541 and a size of 1 stays 1; a half-size target never gets a zero side.
// bloomSizes truncates instead.
int half(int n) { return (n + 1) / 2; }

void pushVertex(std::vector<UiVertex>& out, float x, float y, float u, float v, const UiColour& c) {
  out.push_back(UiVertex{x, y, u, v, c.r, c.g, c.b, c.a});
}

// Bytes 128..255 draw and measure as '?'.
unsigned glyphCode(char ch) {
  // The result stays below 128, the length of each glyph row. Text is read byte by byte, so a
  // two-byte UTF-8 letter shows as two question marks.
  unsigned b = static_cast<unsigned char>(ch);
  return b >= 128 ? unsigned('?') : b;
}

}  // namespace

// ---- Helpers with no device ---------------------------------------------------------------------------------------

int atlasLevel(float size) {
  // The 0.92 lets a level be enlarged by up to about 9 percent before the next larger one is
  // taken. Size 30 gives 27.6 and stays on level 3 (28 pixels), while size 31 gives 28.52 and
  // moves to level 2 (56 pixels).
  float s = 0.92f * size;
  if (s <= 28) return 3;
  if (s <= 56) return 2;
  if (s <= 120) return 1;
  return 0;
}

std::vector<std::pair<int, int>> bloomSizes(int renderWidth, int renderHeight) {
  std::vector<std::pair<int, int>> out;
  int w = renderWidth / 2, h = renderHeight / 2;
  // 1920x1080 starts at 960x540 and stops at the level cap with 30x16. A 20x20 render gives 10x10
  // and 5x5, then ends because 2x2 is too small. A render side below 8 gives no levels at all.
  while (w >= 4 && h >= 4 && int(out.size()) < kBloomMaxLevels) {
    out.emplace_back(w, h);
    w /= 2;
    h /= 2;
  }
  return out;
}

std::vector<uint8_t> encodeBmp(const uint8_t* rgba, int width, int height) {
  if (width <= 0 || height <= 0 || !rgba) return {};
  // Rounds the row length up to a multiple of 4: 5 pixels take 15 bytes and get a stride of 16.
  const uint32_t stride = (uint32_t(width) * 3 + 3) & ~3u;
  const uint32_t imageSize = stride * uint32_t(height);
  // The zero fill matters: row padding and the header fields not written below rely on it.
  std::vector<uint8_t> out(54 + size_t(imageSize), 0);
  // Both writers store the low byte first, whatever the byte order of the machine.
  auto put16 = [&](size_t at, uint32_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
  };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, 54 + imageSize);
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(width));
  put32(22, uint32_t(height));
  put16(26, 1);
  put16(28, 24);
  put32(34, imageSize);
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = rgba + size_t(y) * width * 4;
    // Source row 0 lands in the last stored row, because a BMP with a positive height is stored
    // bottom-up. The channels are swapped below from RGBA to blue, green, red.
    uint8_t* dst = out.data() + 54 + size_t(height - 1 - y) * stride;
    for (int x = 0; x < width; ++x) {
      dst[x * 3 + 0] = src[x * 4 + 2];
      dst[x * 3 + 1] = src[x * 4 + 1];
      dst[x * 3 + 2] = src[x * 4 + 0];
    }
  }
  return out;
}

// ---- Start-up and shutdown ----------------------------------------------------------------------------------------

bool Gfx::init(std::string& error) {
  gpu::DeviceInfo info;
  if (!gpu::init(window, shaderProgramText(), shaderProgramSize(), info, error)) return false;
  allowTearing = info.allowTearing;
  frameLatencyObject = info.frameLatencyObject;
  // One device capability, singlePassShading, switches five of these frame options together; only
  // sliceCasters has its own.
  frameRender.singlePassShading = info.singlePassShading;
  frameRender.sliceCasters = info.sliceShadowCasters;
  frameRender.viewLamps = info.singlePassShading;
  frameRender.cloudsFirst = info.singlePassShading;
  frameRender.mergeGroups = info.singlePassShading;
  frameRender.preSkin = info.singlePassShading;
  // At least 1 each, since present divides by both.
  width = std::max(1, info.width);
  height = std::max(1, info.height);
  if (!info.description.empty()) logLine("gfx device: " + info.description);

  // Every entry point is tried so that the error text lists all failures.
  for (gpu::Program p : kAllPrograms) programOk[int(p)] = gpu::compile(p, error);
  // The text itself is the failure signal here, so the caller must pass an empty string; leftover
  // text would make init fail even when every program compiled.
  if (!error.empty()) return false;

  cbFrame = gpu::createBuffer(gpu::BufferKind::Constant, sizeof(FrameCB), 0, nullptr, true);
  cbDraw = gpu::createBuffer(gpu::BufferKind::Constant, sizeof(DrawCB), 0, nullptr, true);
  cbPass = gpu::createBuffer(gpu::BufferKind::Constant, sizeof(PassCB), 0, nullptr, true);
  cbPost = gpu::createBuffer(gpu::BufferKind::Constant, sizeof(PostCB), 0, nullptr, true);
  // Has a fixed size and is rewritten by present, which cuts the overlay to this capacity.
  overlayVB = gpu::createBuffer(gpu::BufferKind::Vertex, kOverlayMaxVertices * sizeof(UiVertex),
                                sizeof(UiVertex), nullptr, true);

  // A separate string keeps a font failure out of `error`, because a missing font does not stop
  // start-up: buildFontAtlas has by then installed a fallback atlas for solid shapes.
  std::string atlasError;
  if (!buildFontAtlas(atlasError)) logLine("glyph atlas: " + atlasError + " (text will not show)");
  // Must be set before createTargets, which does nothing while the flag is false. Settings applied
  // before init are already stored and take effect in this call.
  deviceReady = true;
  createTargets();
  return true;
}

// The ray tracing bridge is closed first, while the device still exists, then pending work is
// flushed and the device goes last. Clearing deviceReady makes a second call return at once.
void Gfx::shutdown() {
  if (!deviceReady) return;
  dxr::shutdownBridge(frameRender.bridge, frameRender.rtOps ? *frameRender.rtOps : dxr::platformOps());
  gpu::flush();
  gpu::shutdown();
  deviceReady = false;
}

// ---- Targets and settings -----------------------------------------------------------------------------------------

void Gfx::applySettings(const GfxSettings& s) {
  // settings.msaa holds the count createTargets settled on, so the comparison is with that and not
  // with the last request. A change of vsync alone rebuilds nothing, as present reads it each
  // frame.
  bool changed = s.msaa != settings.msaa || s.scale != settings.scale || s.shadowRes != settings.shadowRes;
  settings = s;
  if (changed) createTargets();
}

void Gfx::releaseTargets() {
  gpu::release(sceneColour);
  gpu::release(msaaColour);
  gpu::release(sceneDepth);
  for (GfxTarget* t : {&gNorm, &gSpec, &rtHalf, &toneImage, &cloudTarget, &rtFull, &reflections}) releaseTarget(*t);
  gpu::release(gDepth);
  gpu::release(sceneMip);
  gpu::release(dxrRefl);
  // Cleared with the texture so that the stored size never describes a mip chain that is gone.
  sceneMipWidth = sceneMipHeight = 0;
  for (GfxTarget& t : bloom) releaseTarget(t);
  bloom.clear();
  gpu::release(shadowMap);
}

void Gfx::createTargets() {
  if (!deviceReady) return;
  // The old targets are unbound before they are released, so the pipeline does not keep pointing
  // at them.
  gpu::setTargets(nullptr, 0, {});
  releaseTargets();
  // Fetched again on each rebuild, because resizing the swap chain can replace its buffer.
  backBuffer = gpu::backBuffer();

  // The scale is clamped only against nonsense (NaN, negative, absurd) that would make sizes overflow.
  float scale = std::isfinite(settings.scale) ? std::clamp(settings.scale, 0.0f, 4.0f) : 1.0f;
  // Truncates, then keeps at least one pixel: 1366 at scale 0.75 gives 1024, and a scale of 0
  // gives 1.
  renderWidth = std::max(1, int(float(width) * scale));
  renderHeight = std::max(1, int(float(height) * scale));
  const int rw = renderWidth, rh = renderHeight;

  // The supported count is written back into the settings, so readers see what is really in use
  // and not what was asked for.
  int samples = gpu::supportedSamples(gpu::Format::RGBA16F, std::max(1, settings.msaa));
  settings.msaa = samples;

  using gpu::Format;
  const uint32_t rt = gpu::BindSampled | gpu::BindTarget;
  sceneColour = makeTexture(Format::RGBA16F, rw, rh, rt);
  // Made only for multisampling and never sampled directly. sceneDepth below takes the same sample
  // count, since a depth buffer and the colour target bound with it must agree.
  if (samples > 1) msaaColour = makeTexture(Format::RGBA16F, rw, rh, gpu::BindTarget, samples);
  sceneDepth = makeTexture(Format::D32F, rw, rh, gpu::BindDepth, samples);

  gNorm = makeTarget(Format::RGBA16F, rw, rh);
  gSpec = makeTarget(Format::R11G11B10F, rw, rh);
  rtHalf = makeTarget(Format::RG8, half(rw), half(rh));
  // Uses the window size, while the other targets here follow the scaled render size.
  toneImage = makeTarget(Format::RGBA8_SRGB, width, height);
  cloudTarget = makeTarget(Format::RGBA16F, half(rw), half(rh));
  rtFull = makeTarget(Format::RG8, rw, rh);
  reflections = makeTarget(Format::RGBA16F, rw, rh);

  gDepth = makeTexture(Format::D32F_Sampled, rw, rh, gpu::BindDepth | gpu::BindSampled);
  sceneMip = makeTexture(Format::RGBA16F, rw, rh, rt, 1, 0);
  if (sceneMip) {
    sceneMipWidth = rw;
    sceneMipHeight = rh;
  }
  dxrRefl = makeTexture(Format::RGBA16F, rw, rh, rt, 1, 0);

  for (auto [w, h] : bloomSizes(rw, rh)) bloom.push_back(makeTarget(Format::R11G11B10F, w, h));

  shadowSize = settings.shadowRes;
  if (settings.shadowRes > 0)
    shadowMap = makeTexture(Format::D32F_Sampled, settings.shadowRes, settings.shadowRes,
                            gpu::BindDepth | gpu::BindSampled, 1, 1, 4);
  if (!sceneColour || !sceneDepth || !shadowMap)
    logLine("gfx: a render target could not be created (msaa " + std::to_string(samples) + ", shadow map " +
            std::to_string(settings.shadowRes) + "); its passes draw nothing");
}

void Gfx::resize(int newWidth, int newHeight) {
  // A minimised window reports zero size; keeping the old size and targets avoids rebuilding them
  // at nothing.
  if (newWidth <= 0 || newHeight <= 0 || (newWidth == width && newHeight == height)) return;
  width = newWidth;
  height = newHeight;
  if (!deviceReady) return;
  gpu::setTargets(nullptr, 0, {});
  // The resize runs in every case; the flag only limits the message to one, and present shares it.
  // The targets are rebuilt even after a failure.
  if (!gpu::resize(width, height) && !deviceLostLogged) {
    logLine("gfx: device lost while resizing the swap chain");
    deviceLostLogged = true;
  }
  createTargets();
}

// ---- Scene registration -------------------------------------------------------------------------------------------

int Gfx::addMesh(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices) {
  // The CPU copies grow in step with `meshes`, even for empty input, so one id indexes all three
  // tables.
  cpuVertices.push_back(vertices);
  cpuIndices.push_back(indices);
  GpuMesh m;
  if (!vertices.empty() && !indices.empty()) {
    m.vb = gpu::createBuffer(gpu::BufferKind::Vertex, uint32_t(vertices.size() * sizeof(Vertex)), sizeof(Vertex),
                             vertices.data(), false);
    m.ib = gpu::createBuffer(gpu::BufferKind::Index, uint32_t(indices.size() * 4), 4, indices.data(), false);
    m.indexCount = uint32_t(indices.size());
    // The bounding sphere is taken from the axis-aligned box: its centre, and half its diagonal. A
    // box of 2 by 4 by 4 has a diagonal of 6 and so a radius of 3.
    Vec3 lo{vertices[0].position[0], vertices[0].position[1], vertices[0].position[2]}, hi = lo;
    for (const Vertex& v : vertices) {
      lo = {std::min(lo.x, v.position[0]), std::min(lo.y, v.position[1]), std::min(lo.z, v.position[2])};
      hi = {std::max(hi.x, v.position[0]), std::max(hi.y, v.position[1]), std::max(hi.z, v.position[2])};
    }
    m.centre = (lo + hi) * 0.5f;
    m.radius = (hi - lo).length() * 0.5f;
  }
  meshes.push_back(m);
  return int(meshes.size()) - 1;
}

int Gfx::addDynamicMesh() {
  // Empty placeholders keep the CPU tables aligned with the mesh ids; updateDynamicMesh does not
  // fill them.
  cpuVertices.emplace_back();
  cpuIndices.emplace_back();
  GpuMesh m;
  m.vb = gpu::createBuffer(gpu::BufferKind::Vertex, kDynamicMeshVertices * sizeof(Vertex), sizeof(Vertex), nullptr,
                           true);
  m.ib = gpu::createBuffer(gpu::BufferKind::Index, kDynamicMeshIndices * 4, 4, nullptr, true);
  // The contents change without the bounds being recomputed, so the sphere is simply made huge.
  // indexCount stays 0 until the first update that fits.
  m.radius = 1000000.0f;
  meshes.push_back(m);
  int id = int(meshes.size()) - 1;
  dynamicCaps.push_back({id, kDynamicMeshVertices, kDynamicMeshIndices});
  return id;
}

void Gfx::updateDynamicMesh(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices) {
  int id = dynamicMeshId;
  if (id < 0 || id >= int(meshes.size())) return;
  // A mesh with no capacity record keeps 0 here, so any non-empty update aimed at a static mesh is
  // refused and sets its index count to 0.
  int maxV = 0, maxI = 0;
  for (const DynamicCapacity& c : dynamicCaps)
    if (c.mesh == id) {
      maxV = c.maxVertices;
      maxI = c.maxIndices;
      break;
    }
  GpuMesh& m = meshes[id];
  // Both buffers must exist: drawing new indices over stale vertices would be worse than drawing nothing.
  if (m.vb && m.ib && vertices.size() <= size_t(maxV) && indices.size() <= size_t(maxI)) {
    if (!vertices.empty()) gpu::updateBuffer(m.vb, vertices.data(), uint32_t(vertices.size() * sizeof(Vertex)));
    if (!indices.empty()) gpu::updateBuffer(m.ib, indices.data(), uint32_t(indices.size() * 4));
    // Only this count limits what is drawn. After 900 indices an update with 300 leaves the old
    // tail in the buffer, but it is not read.
    m.indexCount = uint32_t(indices.size());
  } else {
    m.indexCount = 0;
  }
}

int Gfx::addTexture(const uint8_t* pixels, int w, int h) {
  CpuTexture cpu;
  GpuTexture t;
  // Unusable input still takes an id, with an empty texture behind it, so later ids do not shift.
  if (pixels && w > 0 && h > 0) {
    cpu.pixels.assign(pixels, pixels + size_t(w) * h * 4);
    cpu.width = w;
    cpu.height = h;
    gpu::TextureDesc d;
    d.format = gpu::Format::RGBA8_SRGB;
    d.width = w;
    d.height = h;
    d.mips = 0;
    d.bind = gpu::BindSampled | gpu::BindTarget;
    d.genMips = true;
    // Reads cpu.pixels, so it has to come before the move into cpuTextures below.
    t.tex = gpu::createLoadedTexture(d, cpu.pixels, w * 4);
  }
  cpuTextures.push_back(std::move(cpu));
  textures.push_back(t);
  return int(textures.size()) - 1;
}

int Gfx::addInstanceGroup(int mesh, const Material& material, const std::vector<Inst>& list, bool castsShadow) {
  if (list.empty()) return -1;
  InstanceGroup g;
  g.mesh = mesh;
  g.material = material;
  // Must be read before the insert below, as it is the index where this group's run begins.
  g.first = int32_t(instances.size());
  g.count = int32_t(list.size());
  g.castsShadow = castsShadow;
  instances.insert(instances.end(), list.begin(), list.end());

  // An unknown mesh id counts as radius 0, so the group's sphere then covers only the instance
  // origins.
  float meshRadius = (mesh >= 0 && mesh < int(meshes.size())) ? meshes[mesh].radius : 0.0f;
  float extent = meshRadius * 1.2f;
  Vec3 lo{list[0].r0[3], list[0].r1[3], list[0].r2[3]}, hi = lo;
  for (const Inst& in : list) {
    Vec3 p{in.r0[3], in.r1[3], in.r2[3]};
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    float s = 0;
    // The largest absolute row sum stands in for the instance's scale. For a rotation with uniform
    // scale it is never below the true scale: a 45 degree turn about one axis gives about 1.41
    // instead of 1, which errs towards a larger sphere.
    for (const float* r : {in.r0, in.r1, in.r2}) s = std::max(s, std::fabs(r[0]) + std::fabs(r[1]) + std::fabs(r[2]));
    extent = std::max(extent, meshRadius * s);
  }
  g.centre = (lo + hi) * 0.5f;
  // Half the diagonal of the box around the origins, plus the reach of the largest instance. Mesh
  // radius 5 with unscaled instances at x = 0 and x = 20 gives 10 + 6 = 16, the 6 coming from the
  // 1.2 margin; at scale 2 the reach is 10 and the radius 20.
  g.radius = (hi - lo).length() * 0.5f + extent;
  groups.push_back(g);
  return int(groups.size()) - 1;
}

void Gfx::uploadInstances() {
  // The buffer is rebuilt whole, so groups added after this call are not in it until it is called
  // again.
  gpu::release(instanceBuffer);
  if (instances.empty()) return;
  instanceBuffer = gpu::createBuffer(gpu::BufferKind::Structured, uint32_t(instances.size() * sizeof(Inst)),
                                     sizeof(Inst), instances.data(), false);
}

void Gfx::resetScene() {
  // Submitted work may still use the buffers and textures released below.
  gpu::flush();
  // Clamped to the table size, so the resize calls below can only shrink. With the base counts
  // still at 0, everything is dropped.
  size_t baseM = std::min<size_t>(baseMeshCount, meshes.size());
  size_t baseT = std::min<size_t>(baseTextureCount, textures.size());
  for (size_t i = baseM; i < meshes.size(); ++i) {
    gpu::release(meshes[i].vb);
    gpu::release(meshes[i].ib);
  }
  for (size_t i = baseT; i < textures.size(); ++i) gpu::release(textures[i].tex);
  // Ids are reused after a reset. A record left behind would give its capacity to whichever mesh
  // receives that id next.
  dynamicCaps.erase(std::remove_if(dynamicCaps.begin(), dynamicCaps.end(),
                                   [&](const DynamicCapacity& c) { return size_t(c.mesh) >= baseM; }),
                    dynamicCaps.end());
  meshes.resize(baseM);
  cpuVertices.resize(std::min(cpuVertices.size(), baseM));
  cpuIndices.resize(std::min(cpuIndices.size(), baseM));
  textures.resize(baseT);
  cpuTextures.resize(std::min(cpuTextures.size(), baseT));
  staticList.clear();
  groups.clear();
  instances.clear();
  persistentLamps.clear();
  gpu::release(instanceBuffer);
  // A changed number tells a holder of old ids that they may now name other records.
  ++sceneGeneration;
}

// ---- 2D overlay ---------------------------------------------------------------------------------------------------

void Gfx::quad(UiPoint p0, UiPoint p1, UiPoint p2, UiPoint p3, UiColour c) {
  // Splits along the p0 to p2 diagonal, so the corners must be given in order around the edge.
  // Every vertex samples the atlas's white block, which lets solid shapes share a batch with text.
  for (const UiPoint& p : {p0, p1, p2, p0, p2, p3}) pushVertex(uiVertices, p.x, p.y, whiteU, whiteV, c);
}

void Gfx::triangle(UiPoint p0, UiPoint p1, UiPoint p2, UiColour c) {
  for (const UiPoint& p : {p0, p1, p2}) pushVertex(uiVertices, p.x, p.y, whiteU, whiteV, c);
}

void Gfx::rect(float x, float y, float w, float h, UiColour c) {
  quad({x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}, c);
}

int Gfx::addImage(const uint8_t* pixels, int w, int h) {
  // Unlike addTexture, a failure registers nothing and returns -1. resetScene leaves these images
  // alone, so their ids survive a change of scene.
  if (!pixels || w <= 0 || h <= 0 || !deviceReady) return -1;
  gpu::TextureDesc d;
  d.format = gpu::Format::RGBA8_SRGB;
  d.width = w;
  d.height = h;
  gpu::TextureData data{pixels, w * 4};
  gpu::Texture t = gpu::createTexture(d, &data);
  if (!t) return -1;
  overlayImages.push_back({t, w, h});
  return int(overlayImages.size()) - 1;
}

void Gfx::image(int id, float x, float y, float w, float h, float alpha, bool cover) {
  // Written as !(w > 0) so that NaN is rejected along with zero and negative sizes.
  if (id < 0 || id >= int(overlayImages.size()) || !(w > 0) || !(h > 0)) return;
  const OverlayImage& img = overlayImages[id];
  // `a` is the image's aspect ratio and `g` the rectangle's. For a 200x100 image in a 100x100
  // rectangle, a = 2 and g = 1: fitting draws it 50 high with 25 free above and below, while
  // covering keeps the full rectangle and samples u from 0.25 to 0.75.
  float a = float(img.width) / float(img.height), g = w / h;
  float x0 = x, y0 = y, x1 = x + w, y1 = y + h, u0 = 0, v0 = 0, u1 = 1, v1 = 1;
  if (!cover) {
    if (g < a) {
      float dh = w / a;
      y0 = y + (h - dh) * 0.5f;
      y1 = y0 + dh;
    } else {
      float dw = h * a;
      x0 = x + (w - dw) * 0.5f;
      x1 = x0 + dw;
    }
  } else if (g < a) {
    u0 = (1 - g / a) * 0.5f;
    u1 = 1 - u0;
  } else {
    v0 = (1 - a / g) * 0.5f;
    v1 = 1 - v0;
  }
  // This mark must precede the vertices, as it says where the image's run starts. The one after
  // them returns to the atlas, which later text and shapes depend on.
  batchMarks.push_back({int(uiVertices.size()), id});
  UiColour c{1, 1, 1, alpha};
  const float cx[4] = {x0, x1, x1, x0}, cy[4] = {y0, y0, y1, y1};
  const float cu[4] = {u0, u1, u1, u0}, cv[4] = {v0, v0, v1, v1};
  for (int k : {0, 1, 2, 0, 2, 3}) pushVertex(uiVertices, cx[k], cy[k], cu[k], cv[k], c);
  batchMarks.push_back({int(uiVertices.size()), -1});
}

float Gfx::textWidth(float size, const std::string& s) const {
  int level = atlasLevel(size);
  float scale = size / float(kGlyphAtlasSizes[level]);
  float w = 0;
  // Adds the same scaled advances that text() moves its pen by, so alignment agrees with what is
  // drawn.
  for (char ch : s) w += scale * glyphs[level][glyphCode(ch)].advance;
  return w;
}

float Gfx::text(float x, float y, float size, UiColour c, const std::string& s, int align, float skew) {
  float w = textWidth(size, s);
  if (align == 1) x -= w * 0.5f;
  if (align == 2) x -= w;
  int level = atlasLevel(size);
  float scale = size / float(kGlyphAtlasSizes[level]);
  float pen = x;
  for (char ch : s) {
    unsigned code = glyphCode(ch);
    const Glyph& gl = glyphs[level][code];
    // A space moves the pen but adds no vertices.
    if (code != ' ') {
      // Only the two top corners move by `sk`: a cell 20 pixels high with skew 0.2 leans 4 pixels
      // right. The returned width leaves this out.
      float h = scale * gl.height, sk = h * skew, gw = scale * gl.width;
      pushVertex(uiVertices, pen + sk, y, gl.left, gl.top, c);
      pushVertex(uiVertices, pen + gw + sk, y, gl.right, gl.top, c);
      pushVertex(uiVertices, pen + gw, y + h, gl.right, gl.bottom, c);
      pushVertex(uiVertices, pen + sk, y, gl.left, gl.top, c);
      pushVertex(uiVertices, pen + gw, y + h, gl.right, gl.bottom, c);
      pushVertex(uiVertices, pen, y + h, gl.left, gl.bottom, c);
    }
    pen += scale * gl.advance;
  }
  return w;
}

void Gfx::setFontAtlas(const GlyphAtlas& a) {
  // The metrics are taken even when the pixels are refused below, so text can still be measured
  // with no atlas texture.
  std::memcpy(glyphs, a.glyphs, sizeof(glyphs));
  gpu::release(atlas);
  if (a.pixels.size() != size_t(kGlyphAtlasWidth) * kGlyphAtlasHeight) return;
  gpu::TextureDesc d;
  d.format = gpu::Format::R8;
  d.width = kGlyphAtlasWidth;
  d.height = kGlyphAtlasHeight;
  gpu::TextureData data{a.pixels.data(), kGlyphAtlasWidth};
  atlas = gpu::createTexture(d, &data);
}

bool Gfx::buildFontAtlas(std::string& error) {
  GlyphAtlas a;
  if (!buildGlyphAtlas(a, error)) {
    // Without a font the overlay still needs its white block for solid shapes.
    a = GlyphAtlas{};
    // Needs the full atlas size, because setFontAtlas makes no texture from any other.
    a.pixels.assign(size_t(kGlyphAtlasWidth) * kGlyphAtlasHeight, 0);
    for (int y = 0; y < kGlyphWhiteBlock; ++y)
      std::memset(a.pixels.data() + size_t(y) * kGlyphAtlasWidth, 255, kGlyphWhiteBlock);
    setFontAtlas(a);
    return false;
  }
  setFontAtlas(a);
  return true;
}

// ---- Present and capture ------------------------------------------------------------------------------------------

bool Gfx::present(const std::filesystem::path& capturePath) {
  if (!deviceReady) {
    // Emptied here as well, or overlay calls made without a device would pile up frame after
    // frame.
    uiVertices.clear();
    batchMarks.clear();
    return false;
  }
  if (!uiVertices.empty()) {
    gpu::setViewport(0, 0, float(width), float(height));
    gpu::setTargets(&backBuffer, 1, {});
    gpu::setBlend(gpu::Blend::Premultiplied);
    gpu::setDepth(gpu::Depth::Off);
    gpu::setRaster(gpu::Raster::Flat);
    gpu::setLayout(gpu::Layout::Overlay);
    gpu::setProgram(gpu::Stage::Vertex, gpu::Program::VSUI);
    gpu::setProgram(gpu::Stage::Pixel, gpu::Program::PSUI);
    PostCB post;
    post.postA = {1.0f / float(width), 1.0f / float(height), 0, 0};
    gpu::updateBuffer(cbPost, &post, sizeof(post));
    gpu::setConstants(kCbPost, cbPost);
    gpu::setTexture(gpu::Stage::Pixel, kTUITex, atlas);

    // Vertices past the buffer's capacity are dropped. 120000 is a multiple of 3, so the cut never
    // splits a triangle.
    const int n = std::min<int>(int(uiVertices.size()), kOverlayMaxVertices);
    gpu::updateBuffer(overlayVB, uiVertices.data(), uint32_t(n * sizeof(UiVertex)));
    gpu::setVertexBuffer(overlayVB, sizeof(UiVertex));

    int current = -1;  // the atlas
    auto drawBatch = [&](int from, int to) {
      if (current >= 0 && current < int(overlayImages.size())) {
        gpu::setProgram(gpu::Stage::Pixel, gpu::Program::PSUIImg);
        gpu::setTexture(gpu::Stage::Pixel, kTUITex, overlayImages[current].tex);
      } else {
        gpu::setProgram(gpu::Stage::Pixel, gpu::Program::PSUI);
        gpu::setTexture(gpu::Stage::Pixel, kTUITex, atlas);
      }
      gpu::draw(uint32_t(to - from), uint32_t(from));
    };
    int start = 0;
    // Each mark ends the run before it and names the texture of the next. With 12 shape vertices,
    // image 3 and 6 text vertices, the marks are {12, 3} and {18, -1}, and the draws are 0 to 12
    // atlas, 12 to 18 image 3, and 18 to 24 atlas. Empty runs are skipped, and the minimum with n
    // keeps marks beyond the cut from drawing too far.
    for (const BatchMark& m : batchMarks) {
      int end = std::min(m.vertex, n);
      if (end > start) {
        drawBatch(start, end);
        start = end;
      }
      current = m.image;
    }
    if (n > start) drawBatch(start, n);
    gpu::setTexture(gpu::Stage::Pixel, kTUITex, {});
  }
  uiVertices.clear();
  batchMarks.clear();

  bool wrote = false;
  // Captured after the overlay is drawn, so it is in the picture, and before the present, after
  // which the back buffer's contents may no longer be kept.
  if (!capturePath.empty()) {
    std::vector<uint8_t> pixels;
    gpu::TextureDesc d;
    // The size check matters because encodeBmp trusts the width and height it is given and would
    // read past a shorter buffer.
    if (gpu::describe(backBuffer, d) && gpu::readBack(backBuffer, pixels) &&
        pixels.size() == size_t(d.width) * d.height * 4) {
      std::vector<uint8_t> bmp = encodeBmp(pixels.data(), d.width, d.height);
      std::string err;
      wrote = writeFileAtomic(capturePath, std::string(bmp.begin(), bmp.end()), err);
      if (!wrote) logLine("capture failed: " + err);
    } else {
      logLine("capture failed: the back buffer could not be read");
    }
  }

  // Tearing is asked for only with vsync off, since it is valid only with a sync interval of 0.
  bool tearing = !settings.vsync && allowTearing;
  gpu::PresentResult r = gpu::present(settings.vsync ? 1 : 0, tearing);
  occluded = r.occluded;
  if (r.deviceLost && !deviceLostLogged) {
    logLine("gfx: the GPU device was lost; frames will no longer show");
    deviceLostLogged = true;
  }
  return wrote;
}
