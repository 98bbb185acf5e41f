// Gfx::render: one 3D frame, pass by pass, on top of the device layer (gpu.h). The decisions (culling, cascades,
// lamps, orders, dynamic resolution) live in frame_logic.cpp; this file issues the passes and keeps the timings.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "render/dxr_bridge.h"
#include "render/frame_logic.h"
#include "render/gfx.h"
#include "render/gfx_render.h"
#include "render/shader_layout.h"

FrameRenderState frameRender;

namespace {

using gpu::Program;
using gpu::Stage;
using Clock = std::chrono::steady_clock;

const char* const kPassNames[kPassCount] = {"shadow", "pre",   "rt",  "cloud", "zpre", "shade",
                                            "sky",    "trans", "ssr", "bloom", "tone"};

Clock::time_point gFrameStart;
std::vector<Inst> gVisibleInstances;  // kept between frames for its capacity

void copyMat(F44& dst, const Mat4& m) { std::memcpy(dst.m, m.m, sizeof(dst.m)); }

int halfOf(int n) { return (n + 1) / 2; }

void timestamp(Gfx& g, int k) {
  frameRender.cpuStamp[k] = std::chrono::duration<double, std::milli>(Clock::now() - gFrameStart).count();
  int s = g.frameCounter % 8;
  if (!g.stampQuery[s][k]) g.stampQuery[s][k] = gpu::createQuery(gpu::QueryKind::Timestamp);
  gpu::end(g.stampQuery[s][k]);
  g.issuedMask[s] |= 1u << k;
}

void setPass(Gfx& g, const Mat4& m, float info) {
  PassCB p;
  copyMat(p.passVP, m);
  p.passInfo.x = info;
  gpu::updateBuffer(g.cbPass, &p, sizeof(p));
}

// Every pass that binds a pixel program goes through here, so that the depth-only tracker of drawList never
// believes an older program is still bound.
void bindPixel(Gfx& g, Program p) {
  gpu::setProgram(Stage::Pixel, p);
  g.currentPixelShader = p;
}

void fullscreen(Gfx& g, Program ps, gpu::Texture target, int w, int h) {
  gpu::setViewport(0, 0, float(w), float(h));
  gpu::setTargets(&target, 1, {});
  gpu::setLayout(gpu::Layout::None);
  gpu::setProgram(Stage::Vertex, Program::VSFull);
  bindPixel(g, ps);
  gpu::draw(3);
}

void unbindTargets() { gpu::setTargets(nullptr, 0, {}); }

void clearPixelSlots(int from, int to) {
  for (int k = from; k <= to; ++k) gpu::setTexture(Stage::Pixel, k, {});
}

void restoreMeshState() {
  gpu::setLayout(gpu::Layout::Mesh);
  gpu::setProgram(Stage::Vertex, Program::VSMain);
}

// The run of visible instances a group draw uses in one pass; count 0 draws nothing.
struct InstanceRun {
  int32_t first = 0, count = 0;
};

struct ListPass {
  bool shadow = false;
  int cascade = 0;
  bool wantTransparent = false;
  const Frustum* frustum = nullptr;
  const std::vector<InstanceRun>* runs = nullptr;  // per group draw, when instances are culled one by one
  // Per entry of the list drawn, the mesh it was skinned into on the CPU (with a vertex buffer): drawn from that
  // without the skinning.
  const std::vector<GpuMesh>* skinned = nullptr;
};

CullParams cullParams(const Gfx& g, const ListPass& pass) {
  CullParams cp;
  cp.shadow = pass.shadow;
  cp.wantTransparent = pass.wantTransparent;
  cp.frustum = pass.frustum;
  cp.camPos = g.camPos;
  cp.detailFactor = g.detailFactor;
  if (pass.shadow) {
    cp.cascadeCentre = frameRender.now[pass.cascade].centre;
    cp.cascadeRadius = frameRender.now[pass.cascade].radius;
    cp.sun = normalize(g.sunDir);
    const CasterSlice& region = frameRender.casterRegion[pass.cascade];
    if (frameRender.sliceCasters && !region.all) cp.slice = &region;
  }
  return cp;
}

int drawList(Gfx& g, const std::vector<DrawItem>& list, const ListPass& pass) {
  const CullParams cp = cullParams(g, pass);
  int issued = 0;
  for (size_t index = 0; index < list.size(); ++index) {
    const DrawItem& it = list[index];
    if (it.mesh < 0 || size_t(it.mesh) >= g.meshes.size()) continue;
    const bool preSkinned = pass.skinned && index < pass.skinned->size() && bool((*pass.skinned)[index].vb);
    const GpuMesh& mesh = preSkinned ? (*pass.skinned)[index] : g.meshes[size_t(it.mesh)];
    if (mesh.indexCount == 0 || !mesh.vb || !mesh.ib) continue;
    if (it.group >= 0 && size_t(it.group) >= g.groups.size()) continue;
    if (!acceptDraw(it, cp)) continue;
    const InstanceGroup* grp = it.group >= 0 ? &g.groups[size_t(it.group)] : nullptr;
    int32_t first = grp ? grp->first : 0, count = grp ? grp->count : 0;
    if (grp && pass.runs && index < pass.runs->size()) {
      first = (*pass.runs)[index].first;
      count = (*pass.runs)[index].count;
      if (count <= 0) continue;
    }

    if (g.depthOnlyPass) {
      Program ps = depthOnlyPixelShader(it.material.flags);
      if (ps != g.currentPixelShader) {
        gpu::setProgram(Stage::Pixel, ps);
        g.currentPixelShader = ps;
      }
    }
    bool texOk = it.material.texture >= 0 && size_t(it.material.texture) < g.textures.size();
    DrawCB d = drawConstants(it, first);
    if (!texOk) d.flags.x &= ~uint32_t(F_TEX);  // an unknown texture id draws untextured
    if (preSkinned) {
      d.flags.x &= ~uint32_t(F_SKIN);
      d.flags.y = 0;
    }
    gpu::updateBuffer(g.cbDraw, &d, sizeof(d));
    gpu::setTexture(Stage::Pixel, kTBaseTex, texOk ? g.textures[size_t(it.material.texture)].tex : gpu::Texture{});
    gpu::setRaster(pass.shadow ? gpu::Raster::Shadow
                               : (it.material.twoSided ? gpu::Raster::TwoSided : gpu::Raster::CullBack));
    gpu::setVertexBuffer(mesh.vb, gpu::kMeshStride);
    gpu::setIndexBuffer(mesh.ib);
    uint64_t instances = 1;
    if (grp) {
      uint32_t n = uint32_t(std::max(0, count));
      gpu::drawIndexedInstanced(mesh.indexCount, n);
      instances = n;
    } else {
      gpu::drawIndexed(mesh.indexCount);
    }
    ++issued;
    uint64_t tris = uint64_t(mesh.indexCount / 3) * instances;
    if (pass.shadow) {
      g.triangles[1] += tris;
    } else {
      g.triangles[0] += tris;
      g.triangles[triangleCategory(it.material.flags, it.boneOffset >= 0, grp != nullptr)] += tris;
    }
  }
  return issued;
}

// A vertex skinned as the software rasteriser's vertex stage skins it, rounding included: the bone rows' weighted
// sum, then position and normal through it, each dot product summed from its last term, and with the fused
// multiply-adds the rasteriser's compiler makes where the processor has them. A bone index past the bones reads
// zeros, as a robust buffer read does.
template <bool Fused>
void skinVertex(Vertex& v, const std::vector<Row3>& rows, size_t boneOffset) {
  auto madd = [](float a, float b, float c) { return Fused ? std::fma(a, b, c) : a * b + c; };
  float S[3][4] = {};
  for (int k = 0; k < 4; ++k) {
    const size_t b = boneOffset + v.joints[k];
    if (b >= rows.size()) continue;
    const float* r[3] = {rows[b].r0, rows[b].r1, rows[b].r2};
    for (int row = 0; row < 3; ++row)
      for (int c = 0; c < 4; ++c) S[row][c] = madd(r[row][c], v.weights[k], S[row][c]);
  }
  const float p[3] = {v.position[0], v.position[1], v.position[2]};
  const float n[3] = {v.normal[0], v.normal[1], v.normal[2]};
  for (int row = 0; row < 3; ++row) {
    v.position[row] = madd(p[0], S[row][0], madd(p[1], S[row][1], madd(p[2], S[row][2], S[row][3])));
    v.normal[row] = madd(n[0], S[row][0], madd(n[1], S[row][1], n[2] * S[row][2]));
  }
}

// The frame list's opaque skinned draws skinned on the CPU into a vertex buffer each: `out` gets, per entry, the
// mesh to draw it from (no vertex buffer: drawn as it is).
void preSkin(Gfx& g, const std::vector<Row3>& rows, std::vector<GpuMesh>& out) {
  static const bool fused = __builtin_cpu_supports("fma");
  out.assign(g.frameList.size(), GpuMesh{});
  std::vector<Vertex> skinned;
  for (size_t i = 0; i < g.frameList.size(); ++i) {
    const DrawItem& it = g.frameList[i];
    if (it.boneOffset < 0 || it.material.transparent || it.mesh < 0 || size_t(it.mesh) >= g.meshes.size() ||
        size_t(it.mesh) >= g.cpuVertices.size())
      continue;
    const std::vector<Vertex>& source = g.cpuVertices[size_t(it.mesh)];
    const GpuMesh& mesh = g.meshes[size_t(it.mesh)];
    if (source.empty() || !mesh.ib || mesh.indexCount == 0) continue;
    skinned = source;
    for (Vertex& v : skinned)
      fused ? skinVertex<true>(v, rows, size_t(it.boneOffset)) : skinVertex<false>(v, rows, size_t(it.boneOffset));
    if (g.skinnedVB.size() <= i) {
      g.skinnedVB.resize(i + 1);
      g.skinnedCapacity.resize(i + 1, 0);
    }
    const uint32_t bytes = uint32_t(skinned.size() * sizeof(Vertex));
    if (g.skinnedCapacity[i] < bytes || !g.skinnedVB[i]) {
      gpu::release(g.skinnedVB[i]);
      g.skinnedVB[i] = gpu::createBuffer(gpu::BufferKind::Vertex, bytes, sizeof(Vertex), nullptr, true);
      g.skinnedCapacity[i] = g.skinnedVB[i] ? bytes : 0;
    }
    if (!g.skinnedVB[i]) continue;
    gpu::updateBuffer(g.skinnedVB[i], skinned.data(), bytes);
    out[i] = mesh;
    out[i].vb = g.skinnedVB[i];
  }
}

struct Sphere {
  Vec3 c;
  float r;
};

// Group draws that differ only in their instances (one model's cells): the same mesh, material, transform and
// shadow flag, so the same draw constants but for the first instance.
bool sameDrawKind(const DrawItem& a, const DrawItem& b) {
  const Material &x = a.material, &y = b.material;
  return a.mesh == b.mesh && a.boneOffset == b.boneOffset && a.castsShadow == b.castsShadow &&
         std::equal(std::begin(a.world.m), std::end(a.world.m), std::begin(b.world.m)) &&
         std::equal(std::begin(x.base), std::end(x.base), std::begin(y.base)) && x.metal == y.metal &&
         x.rough == y.rough && x.clearcoat == y.clearcoat && x.clearcoatRough == y.clearcoatRough &&
         std::equal(std::begin(x.emissive), std::end(x.emissive), std::begin(y.emissive)) &&
         x.uvScale == y.uvScale && x.texture == y.texture && x.flags == y.flags &&
         x.transparent == y.transparent && x.twoSided == y.twoSided;
}

// Each pass's visible instances of draws of one kind side by side, drawn by the kind's first draw with any in
// that pass; the kind's other draws get none. The same instances with the same constants are drawn, in one
// draw instead of one per cell, where only their order among themselves changes.
void mergeRuns(const std::vector<DrawItem>& draws, std::vector<Inst>& visible, std::vector<InstanceRun> (&runs)[5]) {
  std::vector<std::vector<size_t>> kinds;  // draw indices of each kind, in list order
  std::unordered_map<int32_t, std::vector<size_t>> byMesh;  // kinds by mesh, to find a draw's kind
  for (size_t k = 0; k < draws.size(); ++k) {
    std::vector<size_t>& candidates = byMesh[draws[k].mesh];
    size_t kind = kinds.size();
    for (size_t c : candidates)
      if (sameDrawKind(draws[kinds[c].front()], draws[k])) kind = c;
    if (kind == kinds.size()) {
      kinds.emplace_back();
      candidates.push_back(kind);
    }
    kinds[kind].push_back(k);
  }
  std::vector<Inst> merged;
  merged.reserve(visible.size());
  for (std::vector<InstanceRun>& pass : runs) {
    if (pass.size() != draws.size()) continue;
    for (const std::vector<size_t>& kind : kinds) {
      InstanceRun run{int32_t(merged.size()), 0};
      size_t lead = draws.size();
      for (size_t k : kind) {
        const InstanceRun r = pass[k];
        pass[k] = InstanceRun{};
        if (r.count <= 0) continue;
        if (lead == draws.size()) lead = k;
        merged.insert(merged.end(), visible.begin() + r.first, visible.begin() + r.first + r.count);
        run.count += r.count;
      }
      if (lead < draws.size()) pass[lead] = run;
    }
  }
  visible.swap(merged);
}

// A sphere around every instance of a group draw, in world space: the mesh's bounds through the instance
// transform plus the furthest the vertex stage's wind can move a vertex.
void instanceSpheres(const Gfx& g, const InstanceGroup& grp, std::vector<Sphere>& out) {
  out.clear();
  const GpuMesh& mesh = g.meshes[size_t(grp.mesh)];
  const uint32_t fl = grp.material.flags;
  float wind = 0;
  if (fl & (F_SWAY | F_TREE | F_BOUGH | F_FAN)) {
    float h = std::fabs(mesh.centre.y) + mesh.radius;
    wind = 0.15f + ((fl & F_SWAY) ? 0.0f : 0.0012f * h * h);
  }
  const int32_t end = std::min<int32_t>(grp.first + grp.count, int32_t(g.instances.size()));
  for (int32_t i = std::max(0, grp.first); i < end; ++i) {
    const Inst& in = g.instances[size_t(i)];
    const float* r[3] = {in.r0, in.r1, in.r2};
    Vec3 c;
    float frob = 0;
    float* cc[3] = {&c.x, &c.y, &c.z};
    for (int k = 0; k < 3; ++k) {
      *cc[k] = r[k][0] * mesh.centre.x + r[k][1] * mesh.centre.y + r[k][2] * mesh.centre.z + r[k][3];
      frob += r[k][0] * r[k][0] + r[k][1] * r[k][1] + r[k][2] * r[k][2];
    }
    out.push_back({c, std::sqrt(frob) * mesh.radius * 1.001f + wind + 0.01f});
  }
}

// Whether a sphere can reach the shadow map of an orthographic light projection (depth is clamped, so only the
// map's square matters).
bool inShadowSquare(const Mat4& m, const Sphere& s) {
  const float* a = m.m;
  for (int row = 0; row < 2; ++row) {
    float v = a[row] * s.c.x + a[4 + row] * s.c.y + a[8 + row] * s.c.z + a[12 + row];
    float scale = std::sqrt(a[row] * a[row] + a[4 + row] * a[4 + row] + a[8 + row] * a[8 + row]);
    if (std::fabs(v) > 1.0f + s.r * scale) return false;
  }
  return true;
}

// The draw rule of a cascade (its sphere extended towards the sun) for one instance: what lies beside that
// cylinder or beyond the sphere, away from the sun, throws no shadow into it.
bool inCasterCylinder(const CullParams& cp, const Sphere& s) {
  Vec3 v = s.c - cp.cascadeCentre;
  float l = dot(v, cp.sun);
  float perp = (v - cp.sun * l).length();
  float reach = cp.cascadeRadius + s.r;
  return perp <= reach && l >= -reach;
}

void readGpuTimings(Gfx& g, int s) {
  if (!g.disjointQuery[s] || g.issuedMask[s] == 0) return;
  uint64_t freq = 0;
  bool disjoint = true;
  if (!gpu::result(g.disjointQuery[s], freq, &disjoint) || disjoint || freq == 0) return;
  uint64_t ts[12] = {};
  for (int k = 0; k < 12; ++k)
    if ((g.issuedMask[s] >> k) & 1u)
      if (!gpu::result(g.stampQuery[s][k], ts[k])) return;
  double ms[12] = {};
  for (int k = 0; k < 12; ++k) ms[k] = double(int64_t(ts[k] - ts[0])) * 1000.0 / double(freq);
  float t[kPassCount];
  passTimes(ms, g.issuedMask[s], t);
  for (int m = 0; m < kPassCount; ++m) g.gpuPassMs[m] = 0.9f * g.gpuPassMs[m] + 0.1f * t[m];
  std::string text = "gpu";
  float sum = 0;
  char buf[96];
  for (int m = 0; m < kPassCount; ++m) {
    std::snprintf(buf, sizeof buf, " %s %.1f", kPassNames[m], double(g.gpuPassMs[m]));
    text += buf;
    sum += g.gpuPassMs[m];
  }
  std::snprintf(buf, sizeof buf, " = %.1f ms (%dx%d, dyn %.2f)", double(sum), g.dynamicWidth, g.dynamicHeight,
                double(g.dynamicScale));
  g.gpuTimingText = text + buf;
}

void fillFrame(Gfx& g, FrameCB& f, const Mat4& viewProj, int winter) {
  copyMat(f.viewProj, viewProj);
  copyMat(f.view, g.view);
  copyMat(f.invViewProj, viewProj.inverse());
  for (int c = 0; c < 4; ++c) copyMat(f.shadowVP[c], frameRender.now[c].matrix);
  f.splits = {kCascadeSplits[0], kCascadeSplits[1], kCascadeSplits[2], kCascadeSplits[3]};
  f.camPos = {g.camPos.x, g.camPos.y, g.camPos.z, g.time};
  f.sunDir = {g.sunDir.x, g.sunDir.y, g.sunDir.z, g.sunIntensity};
  const GfxSettings& s = g.settings;
  f.sunColor = {g.sunColor.x, g.sunColor.y, g.sunColor.z, s.clouds ? 0.55f : 0.0f};
  for (int k = 0; k < 9; ++k) f.sh[k] = {g.skySH[k].x, g.skySH[k].y, g.skySH[k].z, 0};
  f.fog = {g.fogDensity, g.envIntensity, g.skyYaw, float(g.skyMips - 1)};
  f.cloud = {g.cloudCoverage, 1, 9, 4};
  // Without the cloud target the sky must not composite an unbound texture: clouds count as off.
  bool cloudsOn = s.clouds && g.cloudNoise && g.cloudTarget.tex;
  f.cloud2 = {1500, 3300, float(std::max(8, s.cloudSteps)), cloudsOn ? 1.0f : 0.0f};
  f.screen = {float(g.dynamicWidth), float(g.dynamicHeight), 1.0f / float(g.width), 1.0f / float(g.height)};
  // A shadow map that could not be created reads as unshadowed rather than as an unbound texture.
  bool shadowsOn = s.shadows && !g.hwRtActive && bool(g.shadowMap);
  f.misc = {g.exposure, shadowsOn ? 1.0f : 0.0f, float(winter), frameRender.frameNumber};
  f.shadowTexel = {frameRender.now[0].texel, frameRender.now[1].texel, frameRender.now[2].texel,
                   frameRender.now[3].texel};
  f.rtOpt = {g.hwRtActive ? 2.0f : (s.rt ? 1.0f : 0.0f), (s.wet || g.wetLook) ? 1.0f : 0.0f, s.soft ? 1.0f : 0.0f,
             g.nearPlane};
  f.dyn = {float(g.dynamicWidth) / float(g.renderWidth), float(g.dynamicHeight) / float(g.renderHeight),
           1.0f / float(g.renderWidth), 1.0f / float(g.renderHeight)};
}

}  // namespace

void Gfx::render() {
  // 1-3: frame start and GPU timings of the frame 8 frames ago.
  gFrameStart = Clock::now();
  if (!deviceReady) return;
  gpu::beginSceneFrame();
  const int slot = frameCounter % 8;
  readGpuTimings(*this, slot);
  if (!disjointQuery[slot]) disjointQuery[slot] = gpu::createQuery(gpu::QueryKind::Disjoint);
  issuedMask[slot] = 0;
  gpu::begin(disjointQuery[slot]);
  timestamp(*this, 0);

  // 4: triangle counts of the previous frame.
  {
    char buf[160];
    std::snprintf(buf, sizeof buf, "tris main %.2fM shadow %.2fM | leaf %.2f sway %.2f tree %.2f fan %.2f other %.2f",
                  double(triangles[0]) / 1e6, double(triangles[1]) / 1e6, double(triangles[2]) / 1e6,
                  double(triangles[3]) / 1e6, double(triangles[4]) / 1e6, double(triangles[5]) / 1e6,
                  double(triangles[6]) / 1e6);
    triangleText = buf;
    for (uint64_t& t : triangles) t = 0;
  }

  // 5: the hardware ray tracer, tried only when this frame wants it; it gives up for good on any failure.
  const dxr::BridgeOps& rtOps = frameRender.rtOps ? *frameRender.rtOps : dxr::platformOps();
  hwRtActive = false;
  if (!garageBay && settings.rt && settings.hwrt) {
    hwRtActive = dxr::ensureHardwareRT(frameRender.bridge, rtOps, renderWidth, renderHeight, dxrDebug);
    rtStatusText = frameRender.bridge.status;
  }

  // 6: dynamic resolution.
  float gpuSum = 0;
  for (float v : gpuPassMs) gpuSum += v;
  dynamicScale = nextDynamicScale(dynamicScale, settings.dynfps, gpuSum, !hwRtActive && !garageBay);
  dynamicWidth = dynamicExtent(renderWidth, dynamicScale);
  dynamicHeight = dynamicExtent(renderHeight, dynamicScale);
  // The floor of 16 must not reach past small targets.
  dynamicWidth = std::min(dynamicWidth, std::max(1, renderWidth));
  dynamicHeight = std::min(dynamicHeight, std::max(1, renderHeight));
  const int dw = dynamicWidth, dh = dynamicHeight;

  // 7: cascades and their redraw schedule.
  const Mat4 viewProj = proj * view;
  const Frustum frustum = frustumPlanes(viewProj);
  const bool shadowPass = settings.shadows && !hwRtActive && bool(shadowMap);
  fitCascades(view, fovY, aspect, nearPlane, camPos, sunDir, shadowSize, frameRender.now);
  Cascade fitted[4];
  std::copy(frameRender.now, frameRender.now + 4, fitted);
  decideCascadeRedraw(frameRender.cascades, frameRender.now, shadowFrame, shadowSize, shadowMap.id, garageBay,
                      shadowPass);
  if (shadowPass) {
    for (int c = 0; c < 4; ++c) {
      bool& redraw = frameRender.cascades.redraw[c];
      CasterSlice& region = frameRender.casterRegion[c];
      if (!frameRender.sliceCasters) {
        if (redraw) region = CasterSlice{};
        continue;
      }
      // How far a look-up reaches beyond its pixel, in texels: normal offset 3.5; 3 x 3 taps 1.2 apart, or with
      // soft shadows a blocker search of 9 and a penumbra of 16; one more for the filter, one for rounding.
      const float texels = settings.soft ? 3.5f + 16 + 2 : 3.5f + 1.2f + 2;
      const float n = c == 0 ? 0.0f : kCascadeSplits[c - 1], f = kCascadeSplits[c];
      if (!redraw) {
        // A held slice serves this frame's pixels if they stay inside the region it was drawn for (its sun).
        const float lookup = texels * frameRender.now[c].texel;
        CasterSlice here = casterSlice(view, proj, n - lookup, f + lookup, region.all ? sunDir : region.sun, lookup);
        if (casterSliceCovers(region, here)) continue;
        redraw = true;
        frameRender.cascades.drawn[c] = fitted[c];
        frameRender.now[c] = fitted[c];
      }
      // Slices held for later frames get room for the camera to move in.
      const float room = c < 2 ? 0.0f : 0.05f * frameRender.now[c].radius;
      const float grow = texels * frameRender.now[c].texel + room;
      region = casterSlice(view, proj, n - grow, f + grow, sunDir, grow);
    }
  }

  // 8-9: frame constants and lamps.
  frameRender.frameNumber += 1.0f;
  const int winter = winterMode(winterLook, overcast, garageBay);
  {
    FrameCB f;
    fillFrame(*this, f, viewProj, winter);
    std::vector<Lamp> lamps = persistentLamps;
    lamps.insert(lamps.end(), frameLamps.begin(), frameLamps.end());
    size_t first = garageBay ? persistentLamps.size() : 0;
    std::vector<int> chosen = chooseLamps(lamps, first, lampFactor, camPos);
    // A lamp's light ends at its reach, so one whose reach lies wholly outside the view lights none of its pixels;
    // every pixel pays for each lamp sent (a software rasteriser runs the lamp loop through all of them).
    if (frameRender.viewLamps)
      std::erase_if(chosen, [&](int k) { return outsideFrustum(frustum, lamps[size_t(k)].pos, lamps[size_t(k)].reach); });
    fillLamps(f, lamps, chosen, lampFactor);
    gpu::updateBuffer(cbFrame, &f, sizeof(f));
  }

  // 10: bones.
  std::vector<GpuMesh> skinnedMeshes;
  if (!bones.empty()) {
    if (bones.size() > boneCapacity || !boneBuffer) {
      gpu::release(boneBuffer);
      boneCapacity = uint32_t(bones.size() + 256);
      boneBuffer = gpu::createBuffer(gpu::BufferKind::Structured, boneCapacity * uint32_t(sizeof(Row3)),
                                     sizeof(Row3), nullptr, true);
      if (!boneBuffer) boneCapacity = 0;
    }
    std::vector<Row3> rows(bones.size());
    for (size_t i = 0; i < bones.size(); ++i) rows[i] = toRow3(bones[i]);
    gpu::updateBuffer(boneBuffer, rows.data(), uint32_t(rows.size() * sizeof(Row3)));
    if (frameRender.preSkin) preSkin(*this, rows, skinnedMeshes);
  }

  // 11: particles, far to near.
  if (!particles.empty()) {
    sortParticles(particles, camPos);
    if (particles.size() > particleCapacity || !particleBuffer) {
      gpu::release(particleBuffer);
      particleCapacity = uint32_t(particles.size() + 1024);
      particleBuffer = gpu::createBuffer(gpu::BufferKind::Structured, particleCapacity * uint32_t(sizeof(Part)),
                                         sizeof(Part), nullptr, true);
      if (!particleBuffer) particleCapacity = 0;
    }
    gpu::updateBuffer(particleBuffer, particles.data(), uint32_t(particles.size() * sizeof(Part)));
  }

  // 12-13: the garage bay hides the track; group draws in their detail bands.
  std::vector<DrawItem> hiddenStatics;
  if (garageBay) hiddenStatics.swap(staticList);
  const std::vector<DrawItem> groupDraws = buildGroupDraws(groups, camPos, detailFactor, garageBay);

  // Instances of the group draws one by one: a group spans a whole cell of the track, most of it outside the
  // view or a cascade's square. Runs of the visible ones go into one buffer; 0 is the view, 1-4 the cascades.
  std::vector<InstanceRun> runs[5];
  bool culledInstances = false;
  if (frameRender.cullInstances && !groupDraws.empty() && instanceBuffer) {
    std::vector<Inst>& visible = gVisibleInstances;
    visible.clear();
    std::vector<Sphere> spheres;
    for (std::vector<InstanceRun>& r : runs) r.assign(groupDraws.size(), InstanceRun{});
    ListPass view;
    view.frustum = &frustum;
    const CullParams viewCull = cullParams(*this, view);
    CullParams cascadeCull[4];
    bool cascadeOn[4] = {};
    for (int c = 0; c < 4; ++c) {
      ListPass p;
      p.shadow = true;
      p.cascade = c;
      cascadeCull[c] = cullParams(*this, p);
      const Mat4& m = frameRender.now[c].matrix;
      // Only an orthographic projection maps a sphere to a square this way.
      cascadeOn[c] = shadowPass && frameRender.cascades.redraw[c] && m.m[3] == 0 && m.m[7] == 0 && m.m[11] == 0 &&
                     m.m[15] == 1;
    }
    for (size_t k = 0; k < groupDraws.size(); ++k) {
      const DrawItem& it = groupDraws[k];
      const InstanceGroup& grp = groups[size_t(it.group)];
      if (it.mesh < 0 || size_t(it.mesh) >= meshes.size()) continue;
      bool wanted[5] = {acceptDraw(it, viewCull)};
      bool any = wanted[0];
      for (int c = 0; c < 4; ++c) {
        if (!shadowPass || !frameRender.cascades.redraw[c]) continue;
        wanted[1 + c] = acceptDraw(it, cascadeCull[c]);
        any = any || wanted[1 + c];
      }
      if (!any) continue;
      instanceSpheres(*this, grp, spheres);
      for (int p = 0; p < 5; ++p) {
        if (!wanted[p]) continue;
        InstanceRun& run = runs[p][k];
        run.first = int32_t(visible.size());
        for (size_t i = 0; i < spheres.size(); ++i) {
          const Sphere& s = spheres[i];
          bool keep = true;
          if (p == 0) {
            for (int f = 0; f < frustum.count && keep; ++f) {
              const float* pl = frustum.p[f];
              keep = pl[0] * s.c.x + pl[1] * s.c.y + pl[2] * s.c.z + pl[3] >= -s.r;
            }
          } else {
            const CullParams& cc = cascadeCull[p - 1];
            keep = inCasterCylinder(cc, s) &&
                   (!cascadeOn[p - 1] || inShadowSquare(frameRender.now[p - 1].matrix, s)) &&
                   (!cc.slice || casterSliceReaches(*cc.slice, s.c, s.r));
          }
          if (keep) visible.push_back(instances[size_t(grp.first) + i]);
        }
        run.count = int32_t(visible.size()) - run.first;
      }
    }
    if (frameRender.mergeGroups) mergeRuns(groupDraws, visible, runs);
    if (!visible.empty()) {
      if (visible.size() > visibleInstanceCapacity || !visibleInstanceBuffer) {
        gpu::release(visibleInstanceBuffer);
        visibleInstanceCapacity = uint32_t(visible.size() + 4096);
        visibleInstanceBuffer = gpu::createBuffer(gpu::BufferKind::Structured,
                                                  visibleInstanceCapacity * uint32_t(sizeof(Inst)), sizeof(Inst),
                                                  nullptr, true);
        if (!visibleInstanceBuffer) visibleInstanceCapacity = 0;
      }
      if (visibleInstanceBuffer) {
        gpu::updateBuffer(visibleInstanceBuffer, visible.data(), uint32_t(visible.size() * sizeof(Inst)));
        culledInstances = true;
      }
    } else {
      culledInstances = true;  // nothing of any group reaches a pass: every run is empty
    }
  }

  // 14: common state.
  for (int b : {kCbFrame, kCbDraw, kCbPass}) {
    gpu::Buffer cb = b == kCbFrame ? cbFrame : (b == kCbDraw ? cbDraw : cbPass);
    gpu::setConstants(b, cb);
  }
  gpu::setStructured(Stage::Vertex, kTBones, boneBuffer);
  gpu::setStructured(Stage::Vertex, kTInsts,
                     culledInstances && visibleInstanceBuffer ? visibleInstanceBuffer : instanceBuffer);
  restoreMeshState();
  clearPixelSlots(0, 7);

  auto drawOpaque = [&](const ListPass& p) {
    drawList(*this, staticList, p);
    ListPass grouped = p;
    if (culledInstances) grouped.runs = &runs[p.shadow ? 1 + p.cascade : 0];
    drawList(*this, groupDraws, grouped);
    ListPass moving = p;
    moving.skinned = &skinnedMeshes;
    drawList(*this, frameList, moving);
  };
  auto bindScene = [&](bool withShadowMap) {
    gpu::setTexture(Stage::Pixel, kTHdri, skyTexture);
    gpu::setTexture(Stage::Pixel, kTShadowMap, withShadowMap ? shadowMap : gpu::Texture{});
    gpu::setTexture(Stage::Pixel, kTCloudNoise, cloudNoise);
  };
  const bool rt = settings.rt;
  const float shadowInfo = float(shadowSize);

  // Clouds at half resolution. A software rasteriser makes the first pass that samples a target still being drawn
  // wait for everything queued: drawn before the cascades (they need no scene depth without rt), the clouds are
  // rasterised while the cascades' vertices are still shaded, instead of during that wait. Their time then counts
  // with the shadow pass.
  const bool cloudsFirst = frameRender.cloudsFirst && !rt;
  auto drawClouds = [&] {
    frameRender.cloudsDrawn = false;
    if (!settings.clouds || !cloudNoise || !cloudTarget.tex) return;
    bindScene(settings.shadows && !cloudsFirst);  // the cascades are drawn next
    if (rt) gpu::setTexture(Stage::Pixel, kTGDepth, gDepth);
    gpu::setRaster(gpu::Raster::Flat);
    gpu::setDepth(gpu::Depth::Off);
    gpu::setBlend(gpu::Blend::Opaque);
    fullscreen(*this, Program::PSCloud, cloudTarget.tex, halfOf(dw), halfOf(dh));
    unbindTargets();
    gpu::setTexture(Stage::Pixel, kTGDepth, {});
    restoreMeshState();
    frameRender.cloudsDrawn = true;
  };
  if (cloudsFirst) drawClouds();

  // 15: shadow cascades on their schedule.
  if (shadowPass) {
    gpu::setViewport(0, 0, float(shadowSize), float(shadowSize));
    gpu::setBlend(gpu::Blend::Opaque);
    gpu::setDepth(gpu::Depth::Shadow);
    bindPixel(*this, Program::None);
    const bool lanes = gpu::beginDepthLanes(shadowMap);
    for (int c = 0; c < 4; ++c) {
      if (!frameRender.cascades.redraw[c]) continue;
      gpu::clearDepth(shadowMap, 1.0f, c);
      gpu::setTargets(nullptr, 0, shadowMap, c);
      setPass(*this, frameRender.now[c].matrix, shadowInfo);
      depthOnlyPass = true;
      ListPass p;
      p.shadow = true;
      p.cascade = c;
      drawOpaque(p);
      depthOnlyPass = false;
    }
    if (lanes) gpu::endDepthLanes();
    unbindTargets();
  }

  // 16: frustum.
  timestamp(*this, 1);
  ListPass opaque;
  opaque.frustum = &frustum;

  // 17-18: prepass and screen-space occlusion / contact shadows.
  if (rt) {
    gpu::clearColour(gNorm.tex, 0, 0, 0, 0);
    gpu::clearColour(gSpec.tex, 0, 0, 0, 0);
    gpu::clearDepth(gDepth, 0.0f);
    gpu::Texture pre[2] = {gNorm.tex, gSpec.tex};
    gpu::setTargets(pre, 2, gDepth);
    gpu::setViewport(0, 0, float(dw), float(dh));
    bindScene(settings.shadows);
    setPass(*this, viewProj, shadowInfo);
    gpu::setBlend(gpu::Blend::Opaque);
    gpu::setDepth(gpu::Depth::Write);
    bindPixel(*this, Program::PSPre);
    drawOpaque(opaque);
    timestamp(*this, 2);
    unbindTargets();
    gpu::setRaster(gpu::Raster::Flat);
    gpu::setDepth(gpu::Depth::Off);
    gpu::setTexture(Stage::Pixel, kTGDepth, gDepth);
    gpu::setTexture(Stage::Pixel, kTGNorm, gNorm.tex);
    gpu::setTexture(Stage::Pixel, kTGSpec, gSpec.tex);

    if (hwRtActive) {
      // Depth and normals out through shared textures 0 and 1; occlusion and reflections back in 2 and 3.
      fullscreen(*this, Program::PSCopyZ, rtOps.texture(rtOps.ctx, 0), renderWidth, renderHeight);
      unbindTargets();
      gpu::copyTexture(rtOps.texture(rtOps.ctx, 1), gNorm.tex);
      hwRtActive = dxr::handOver(frameRender.bridge, rtOps);
      if (hwRtActive) {
        rtStatusText = frameRender.bridge.status;
        gpu::setTexture(Stage::Pixel, kTRTAO, rtOps.texture(rtOps.ctx, 2));
        gpu::copyTexture(dxrRefl, rtOps.texture(rtOps.ctx, 3));
        gpu::generateMips(dxrRefl);
      }
    }
    if (!hwRtActive) {
      fullscreen(*this, Program::PSRT, rtHalf.tex, halfOf(dw), halfOf(dh));
      unbindTargets();
      gpu::setTexture(Stage::Pixel, kTRTAO, rtHalf.tex);
    }
    fullscreen(*this, Program::PSRTBlur, rtFull.tex, dw, dh);
    unbindTargets();
    clearPixelSlots(0, 10);
    restoreMeshState();
  }

  // 19: clouds at half resolution.
  if (!cloudsFirst) {
    timestamp(*this, 3);
    drawClouds();
  }

  // 20: depth prepass.
  timestamp(*this, 4);
  const bool msaa = settings.msaa > 1 && bool(msaaColour);
  gpu::Texture colour = msaa ? msaaColour : sceneColour;
  gpu::clearColour(colour, 0, 0, 0, 0);
  gpu::clearDepth(sceneDepth, 0.0f);  // reversed depth: 0 is infinitely far
  gpu::setViewport(0, 0, float(dw), float(dh));
  bindScene(shadowPass);
  if (rt) gpu::setTexture(Stage::Pixel, kTRTAO, rtFull.tex);
  setPass(*this, viewProj, shadowInfo);
  gpu::setBlend(gpu::Blend::Opaque);
  // Opaque pixel stages discard exactly where the depth-only ones do (needles), and positions are invariant, so
  // shading with a depth write keeps the nearest (last of equals) surface, as the pre-pass and equal test do.
  const bool singlePass = frameRender.singlePassShading;
  if (!singlePass) {
    gpu::setTargets(nullptr, 0, sceneDepth);
    gpu::setDepth(gpu::Depth::Write);
    bindPixel(*this, Program::None);
    depthOnlyPass = true;
    drawOpaque(opaque);
    depthOnlyPass = false;
  }

  // 21: shading, each visible pixel once (after the pre-pass).
  gpu::setTargets(&colour, 1, sceneDepth);
  timestamp(*this, 5);
  gpu::setDepth(singlePass ? gpu::Depth::Write : gpu::Depth::Equal);
  bindPixel(*this, Program::PSMain);
  drawOpaque(opaque);

  // 22: sky where nothing was drawn.
  timestamp(*this, 6);
  gpu::setDepth(gpu::Depth::Test);
  gpu::setRaster(gpu::Raster::TwoSided);
  gpu::setLayout(gpu::Layout::None);
  gpu::setProgram(Stage::Vertex, Program::VSFull);
  bindPixel(*this, Program::PSSky);
  if (frameRender.cloudsDrawn) gpu::setTexture(Stage::Pixel, kTCloudTex, cloudTarget.tex);
  gpu::draw(3);
  gpu::setTexture(Stage::Pixel, kTCloudTex, {});

  // 23: transparents, far to near.
  timestamp(*this, 7);
  {
    std::vector<DrawItem> sorted = transparentsFarToNear(staticList, frameList, camPos);
    restoreMeshState();
    bindPixel(*this, Program::PSMain);
    gpu::setBlend(gpu::Blend::Alpha);
    gpu::setDepth(gpu::Depth::TestTransparent);
    ListPass p = opaque;
    p.wantTransparent = true;
    frameRender.transparentDraws = drawList(*this, sorted, p);
  }

  // 24: particles.
  if (!particles.empty() && particleBuffer) {
    gpu::setBlend(gpu::Blend::Premultiplied);
    gpu::setDepth(gpu::Depth::TestTransparent);
    gpu::setRaster(gpu::Raster::TwoSided);
    gpu::setLayout(gpu::Layout::None);
    if (rt) gpu::setTexture(Stage::Pixel, kTGDepth, gDepth);
    gpu::setProgram(Stage::Vertex, Program::VSPart);
    bindPixel(*this, Program::PSPart);
    gpu::setStructured(Stage::Vertex, kTParts, particleBuffer);
    gpu::drawInstanced(6, uint32_t(particles.size()));
  }

  // 25: resolve.
  unbindTargets();
  clearPixelSlots(0, 8);
  if (msaa) gpu::resolve(sceneColour, msaaColour);

  // 26: reflections.
  timestamp(*this, 8);
  gpu::Texture postSource = sceneColour;
  if (rt && reflections.tex) {
    gpu::copyTexture(sceneMip, sceneColour);
    gpu::generateMips(sceneMip);
    gpu::setTexture(Stage::Pixel, kTHdri, skyTexture);
    gpu::setTexture(Stage::Pixel, kTRTAO, rtFull.tex);
    gpu::setTexture(Stage::Pixel, kTGDepth, gDepth);
    gpu::setTexture(Stage::Pixel, kTGNorm, gNorm.tex);
    gpu::setTexture(Stage::Pixel, kTGSpec, gSpec.tex);
    gpu::setTexture(Stage::Pixel, kTSceneMip, sceneMip);
    gpu::setTexture(Stage::Pixel, kTDxrRefl, hwRtActive ? dxrRefl : gpu::Texture{});
    gpu::setRaster(gpu::Raster::Flat);
    gpu::setDepth(gpu::Depth::Off);
    gpu::setBlend(gpu::Blend::Opaque);
    fullscreen(*this, Program::PSSSR, reflections.tex, dw, dh);
    unbindTargets();
    clearPixelSlots(0, 13);
    postSource = reflections.tex;
  }

  // 27: bloom.
  timestamp(*this, 9);
  gpu::setConstants(kCbPost, cbPost);
  gpu::setDepth(gpu::Depth::Off);
  gpu::setRaster(gpu::Raster::Flat);
  frameRender.bloomRan = false;
  if (settings.bloom && !bloom.empty()) {
    gpu::setBlend(gpu::Blend::Opaque);
    gpu::Texture src = postSource;
    int sw = renderWidth, sh = renderHeight;
    for (size_t l = 0; l < bloom.size(); ++l) {
      PostCB post;
      post.postA = {1.0f / float(sw), 1.0f / float(sh), l == 0 ? 1.4f : 0.0f, 1.0f};
      gpu::updateBuffer(cbPost, &post, sizeof(post));
      gpu::setTexture(Stage::Pixel, kTSrc, src);
      fullscreen(*this, Program::PSDown, bloom[l].tex, bloom[l].width, bloom[l].height);
      unbindTargets();
      src = bloom[l].tex;
      sw = std::max(1, bloom[l].width);
      sh = std::max(1, bloom[l].height);
    }
    gpu::setBlend(gpu::Blend::Additive);
    for (size_t l = bloom.size() - 1; l >= 1; --l) {
      PostCB post;
      post.postA = {1.0f / float(std::max(1, bloom[l].width)), 1.0f / float(std::max(1, bloom[l].height)), 0, 0.85f};
      gpu::updateBuffer(cbPost, &post, sizeof(post));
      gpu::setTexture(Stage::Pixel, kTSrc, bloom[l].tex);
      fullscreen(*this, Program::PSUp, bloom[l - 1].tex, bloom[l - 1].width, bloom[l - 1].height);
      unbindTargets();
    }
    gpu::setTexture(Stage::Pixel, kTSrc, {});
    frameRender.bloomRan = true;
  }

  // 28: tone mapping.
  timestamp(*this, 10);
  {
    gpu::setBlend(gpu::Blend::Opaque);
    float exp = garageBay ? 1.09f * exposureFactor : exposure * exposureFactor;
    float vignette = garageBay ? 0.86f : 0.51f;
    float bloomAmount = frameRender.bloomRan ? (garageBay ? 0.088f : 0.043f) : 0.0f;
    PostCB post;
    post.postB = {exp, vignette, time * 60.0f, bloomAmount};
    gpu::updateBuffer(cbPost, &post, sizeof(post));
    gpu::setTexture(Stage::Pixel, kTSrc, postSource);
    gpu::setTexture(Stage::Pixel, kTSrc2, frameRender.bloomRan ? bloom[0].tex : postSource);
    frameRender.fxaaRan = settings.fxaa && bool(toneImage.tex) && !garageBay;
    fullscreen(*this, Program::PSTone, frameRender.fxaaRan ? toneImage.tex : backBuffer, width, height);
    gpu::setTexture(Stage::Pixel, kTSrc, {});
    gpu::setTexture(Stage::Pixel, kTSrc2, {});
  }

  // 29: FXAA into the back buffer.
  if (frameRender.fxaaRan) {
    unbindTargets();
    PostCB post;
    post.postA = {1.0f / float(width), 1.0f / float(height), 0, 0};
    gpu::updateBuffer(cbPost, &post, sizeof(post));
    gpu::setTexture(Stage::Pixel, kTSrc, toneImage.tex);
    fullscreen(*this, Program::PSFxaa, backBuffer, width, height);
    gpu::setTexture(Stage::Pixel, kTSrc, {});
  }
  unbindTargets();

  // 30-31: end of the GPU frame; CPU pass times.
  timestamp(*this, 11);
  gpu::end(disjointQuery[slot]);
  frameCounter = frameCounter == INT32_MAX ? 0 : frameCounter + 1;
  {
    // Stamps of passes that did not run this frame (the prepass without rt) are left out, as on the GPU side.
    float t[kPassCount];
    passTimes(frameRender.cpuStamp, issuedMask[slot], t);
    std::string text = "cpu";
    char buf[48];
    for (int l = 0; l < kPassCount; ++l) {
      frameRender.cpuPassMs[l] = 0.1f * t[l] + 0.9f * frameRender.cpuPassMs[l];
      std::snprintf(buf, sizeof buf, " %s %.1f", kPassNames[l], double(frameRender.cpuPassMs[l]));
      text += buf;
    }
    cpuTimingText = text;
  }

  // 32: restore the track's statics.
  if (garageBay) staticList.swap(hiddenStatics);
  renderMs = float(std::chrono::duration<double, std::milli>(Clock::now() - gFrameStart).count());
}
