/*
 * Works out on the CPU the data a DXR ray tracer is fed, without touching a device: buffer
 * layouts, instance records, geometry records, mip levels, dispatch sizes and status text. Mesh
 * spans from checkScene come first, since the static, skinned and moving plans use them to decide
 * which meshes may be traced. Those plans turn the scene's draw lists into geometry records plus
 * instances that point at them. skinnedItems has to run before planMoving on the same frame list,
 * because the two are matched by position. No mutable state is kept between calls; results are
 * returned or written through reference arguments.
 */
#include "render/dxr_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "render/frame_logic.h"

namespace dxr {
namespace {

// Integer division drops the remainder, so adding to - 1 first rounds up: 257 to 256 gives 512,
// and 256 stays 256. The step must not be zero.
uint64_t roundUp(uint64_t v, uint64_t to) { return (v + to - 1) / to * to; }

Row3 identityRows() { return toRow3(Mat4{}); }

// Rows of an instance record (the transform part of Inst).
Row3 instRows(const Inst& in) {
  Row3 r;
  std::memcpy(r.r0, in.r0, sizeof r.r0);
  std::memcpy(r.r1, in.r1, sizeof r.r1);
  std::memcpy(r.r2, in.r2, sizeof r.r2);
  return r;
}

// The sign test comes before the cast, as a negative mesh number would turn into a huge size_t.
// The planners use this to drop draws whose mesh checkScene cut off or emptied.
bool tracedMesh(int32_t mesh, const std::vector<MeshSpan>& spans) {
  return mesh >= 0 && size_t(mesh) < spans.size() && spans[size_t(mesh)].traced();
}

}  // namespace

// Packs two bit fields per word: the first record sits in the low 24 bits and the mask in the top
// 8, so record 5 with mask 1 becomes 0x01000005. The record number must therefore stay below
// 16777216. The rows are copied as three runs of four floats.
Instance makeInstance(const Row3& rows, uint32_t firstRecord, uint8_t mask) {
  Instance in;
  std::memcpy(in.rows[0], rows.r0, 16);
  std::memcpy(in.rows[1], rows.r1, 16);
  std::memcpy(in.rows[2], rows.r2, 16);
  in.idAndMask = (firstRecord & 0xFFFFFFu) | (uint32_t(mask) << 24);
  in.offsetAndFlags = kInstanceCullDisable << 24;
  return in;
}

// An empty buffer still gets 256 bytes, so a size of 0 never reaches buffer creation as 0.
uint64_t bufferBytes(uint64_t size) { return std::max<uint64_t>(256, roundUp(size, 256)); }

FrameLayout frameLayout(size_t boneCount, size_t moving) {
  FrameLayout l;
  // 591 is 528 + 63: the bones take 48 bytes each, 528 more bytes are reserved, and the sum is
  // rounded up to 64. Two bones give 96 + 528 = 624, so the records start at 640.
  l.records = (48 * uint64_t(boneCount) + 591) / 64 * 64;
  // Room is left for one record more than there are moving objects, so this block is not empty
  // when nothing moves.
  l.instances = l.records + 64 * (uint64_t(moving) + 1);
  l.bytes = l.instances + 64 * uint64_t(moving);
  return l;
}

// Lays out 64-byte records, then 48-byte transforms, then 64-byte instances, with the later two
// starting on 256-byte boundaries. Five geometries and three instances put the rows at 512 (320
// rounded up), the instances at 768 (752 rounded up) and the end at 960. Counts of zero are
// treated as one, so no block is empty.
StaticLayout staticLayout(size_t geometries, size_t instanceCount) {
  const uint64_t v = std::max<uint64_t>(geometries, 1);
  StaticLayout l;
  l.rows = roundUp(v * 64, 256);
  l.instances = roundUp(l.rows + v * 48, 256);
  l.bytes = l.instances + 64 * std::max<uint64_t>(instanceCount, 1);
  return l;
}

// Only counts and the generation go in, not contents. A change that leaves the counts alone, such
// as a moved object, shows up only if the generation changes too.
uint64_t staticHash(size_t groups, size_t staticItems, size_t instances, size_t meshes, int32_t generation) {
  return (uint64_t(groups) * 7919u) ^ (uint64_t(staticItems) * 1000003u) ^ uint64_t(instances) ^
         (uint64_t(meshes) << 40) ^ (uint64_t(int64_t(generation)) * 2654435761u);
}

// Fills one span per mesh, with running offsets into the joined vertex and index buffers. A
// malformed mesh makes the result false but does not stop the loop, so the remaining spans are
// still usable; only a size overflow returns early. The error text keeps the first problem found.
bool checkScene(const std::vector<std::vector<Vertex>>& vertices, const std::vector<std::vector<uint32_t>>& indices,
                std::vector<MeshSpan>& spans, std::string& error) {
  error.clear();
  const size_t meshes = std::max(vertices.size(), indices.size());
  spans.assign(meshes, MeshSpan{});
  // Raw views count 32-bit elements in 32 bits: the vertex bytes / 4 and the index count must fit.
  constexpr uint64_t kMaxVertices = 0xFFFFFFFFull / (sizeof(Vertex) / 4);
  constexpr uint64_t kMaxIndices = 0xFFFFFFFFull;
  uint64_t totalV = 0, totalI = 0;
  bool ok = true;
  auto fail = [&](const std::string& why) {
    if (ok) error = why;
    ok = false;
  };
  for (size_t m = 0; m < meshes; ++m) {
    const uint64_t nv = m < vertices.size() ? vertices[m].size() : 0;
    const uint64_t ni = m < indices.size() ? indices[m].size() : 0;
    MeshSpan& s = spans[m];
    if (totalV + nv > kMaxVertices || totalI + ni > kMaxIndices) {
      // Drops the spans from this mesh on, so tracedMesh rejects those meshes by range.
      spans.resize(m);
      fail("scene too large for the ray tracer");
      return false;
    }
    s.firstVertex = uint32_t(totalV);
    s.firstIndex = uint32_t(totalI);
    s.vertexCount = uint32_t(nv);
    s.indexCount = uint32_t(ni);
    // The totals advance before the checks below, so a rejected mesh still takes up its space and
    // the offsets of later meshes match the joined buffers.
    totalV += nv;
    totalI += ni;
    if (ni == 0) continue;
    char buf[96];
    if (ni % 3 != 0) {
      std::snprintf(buf, sizeof buf, "mesh %zu: %llu indices are not whole triangles", m, (unsigned long long)ni);
      fail(buf);
      s.indexCount = 0;  // kept in the buffers, never traced
      continue;
    }
    const std::vector<uint32_t>& ix = indices[m];
    // Indices are relative to their own mesh, so the limit is this mesh's vertex count and not the
    // running total.
    auto bad = std::find_if(ix.begin(), ix.end(), [&](uint32_t i) { return i >= nv; });
    if (bad != ix.end()) {
      std::snprintf(buf, sizeof buf, "mesh %zu: index %u outside its %llu vertices", m, *bad, (unsigned long long)nv);
      fail(buf);
      s.indexCount = 0;
    }
  }
  return ok;
}

// instanceColour may be null, which leaves the base colour unscaled. firstVertex is used only for
// skinned geometry, which reads its vertices from the skinned output; the indices come from the
// mesh either way, because they are mesh-relative.
GeometryRecord materialRecord(const Material& m, const float* instanceColour, const MeshSpan& mesh, bool skinned,
                              uint32_t firstVertex, size_t textureCount) {
  GeometryRecord r;
  for (int i = 0; i < 4; ++i) r.base[i] = m.base[i] * (instanceColour ? instanceColour[i] : 1.0f);
  for (int i = 0; i < 3; ++i) r.emissive[i] = m.emissive[i];
  r.uvScale = m.uvScale;
  r.metal = m.metal;
  r.rough = m.rough;
  r.flags = m.flags;
  // A texture number outside the loaded range falls back to slot 0, so the record never holds an
  // index past the texture list.
  if (m.texture >= 0 && size_t(m.texture) < textureCount) {
    r.texture = uint32_t(m.texture);
    r.flags |= F_TEX;
  } else {
    r.texture = 0;
  }
  r.firstVertex = skinned ? firstVertex : mesh.firstVertex;
  r.firstIndex = mesh.firstIndex;
  r.skinned = skinned ? 1 : 0;
  return r;
}

// Merging needs at least 16 copies and at most 400000 triangles in total: 100 copies of 4000
// triangles are merged, 101 are not. The product is taken in 64 bits so that it cannot wrap.
bool mergeGroup(const Material& m, int32_t count, uint32_t triangles) {
  if (m.flags & F_PIGMENT) return false;
  if (count < 16) return false;
  return uint64_t(count) * triangles <= 400000;
}

// Record numbers are positions in p.geometries, and each instance stores the first one it owns.
// Merged geometry carries its transform in the geometry and uses an identity instance; instanced
// geometry does the reverse. Applying both would move an object twice.
StaticPlan planStatic(const Gfx& g, const std::vector<MeshSpan>& spans) {
  StaticPlan p;
  const size_t textures = g.cpuTextures.size();
  auto addMerged = [&](const std::vector<Geometry>& geoms, uint8_t mask) {
    if (geoms.empty()) return;
    StaticInstance in;
    in.merged = int32_t(p.merged.size());
    in.rows = identityRows();
    in.mask = mask;
    in.firstRecord = uint32_t(p.geometries.size());
    std::vector<uint32_t> list;
    for (const Geometry& ge : geoms) {
      // The list takes the index before the push, so a merged structure's entries are consecutive
      // from firstRecord, in the order of its geometries.
      list.push_back(uint32_t(p.geometries.size()));
      p.geometries.push_back(ge);
    }
    p.merged.push_back(std::move(list));
    p.instances.push_back(in);
  };

  // Static draw items: at most two merged structures, shadow casters and the rest.
  std::vector<Geometry> casters, others;
  for (const DrawItem& d : g.staticList) {
    if (!tracedMesh(d.mesh, spans) || d.material.transparent || d.boneOffset >= 0) continue;
    const MeshSpan& s = spans[size_t(d.mesh)];
    Geometry ge{d.mesh, toRow3(d.world), materialRecord(d.material, nullptr, s, false, 0, textures)};
    (d.castsShadow ? casters : others).push_back(ge);
  }
  addMerged(casters, kMaskShadowCaster);
  addMerged(others, kMaskNoShadow);

  // Instance groups: dense ones merged, sparse, heavy and vertex-coloured ones instanced.
  for (const InstanceGroup& gr : g.groups) {
    if (!tracedMesh(gr.mesh, spans) || gr.material.transparent) continue;
    if (!(gr.lodFar <= 0 || gr.rayTraced)) continue;
    // Skips groups whose range leaves the instance array; the negative test must come before the
    // casts to size_t.
    if (gr.first < 0 || gr.count <= 0 || size_t(gr.first) + size_t(gr.count) > g.instances.size()) continue;
    const MeshSpan& s = spans[size_t(gr.mesh)];
    const uint8_t mask = gr.castsShadow ? kMaskShadowCaster : kMaskNoShadow;
    if (mergeGroup(gr.material, gr.count, s.indexCount / 3)) {
      std::vector<Geometry> geoms;
      for (int32_t i = 0; i < gr.count; ++i) {
        const Inst& in = g.instances[size_t(gr.first + i)];
        geoms.push_back({gr.mesh, instRows(in), materialRecord(gr.material, in.color, s, false, 0, textures)});
      }
      addMerged(geoms, mask);
    } else {
      for (int32_t i = 0; i < gr.count; ++i) {
        const Inst& in = g.instances[size_t(gr.first + i)];
        StaticInstance si;
        si.mesh = gr.mesh;
        si.rows = instRows(in);
        si.mask = mask;
        si.firstRecord = uint32_t(p.geometries.size());
        // Each copy gets its own record even though the mesh is shared, because the instance
        // colour is multiplied into the record.
        p.geometries.push_back({gr.mesh, identityRows(), materialRecord(gr.material, in.color, s, false, 0, textures)});
        p.instances.push_back(si);
      }
    }
  }
  return p;
}

// Gives each skinned draw its own stretch of the output, packed end to end: items of 100 and 50
// vertices start at 0 and 100. The filter must accept the same draws as the skinned branch of
// planMoving, or records would point at another object's vertices.
std::vector<SkinnedItem> skinnedItems(const std::vector<DrawItem>& frame, const std::vector<MeshSpan>& spans) {
  std::vector<SkinnedItem> out;
  uint32_t next = 0;
  for (const DrawItem& d : frame) {
    if (d.boneOffset < 0 || !tracedMesh(d.mesh, spans) || d.material.transparent) continue;
    const MeshSpan& s = spans[size_t(d.mesh)];
    out.push_back({d.mesh, d.boneOffset, next, s.vertexCount});
    next += s.vertexCount;
  }
  return out;
}

// Compares length, order and mesh, but not bone offsets, so a change of pose source alone still
// counts as the same.
bool sameSkinnedMeshes(const std::vector<SkinnedItem>& a, const std::vector<SkinnedItem>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const SkinnedItem& x, const SkinnedItem& y) { return x.mesh == y.mesh; });
}

// True until something has been built, then once every kRebuildPeriod frames.
bool fullSkinBuild(bool built, uint32_t frameCounter) { return !built || frameCounter % kRebuildPeriod == 0; }

std::vector<MovingInstance> planMoving(const Gfx& g, const std::vector<MeshSpan>& spans,
                                       const std::vector<SkinnedItem>& skinned) {
  std::vector<MovingInstance> out;
  size_t nextSkinned = 0;
  for (const DrawItem& d : g.frameList) {
    if (!tracedMesh(d.mesh, spans) || d.material.transparent) continue;
    const MeshSpan& s = spans[size_t(d.mesh)];
    MovingInstance m;
    m.mesh = d.mesh;
    m.mask = d.castsShadow ? kMaskShadowCaster : kMaskNoShadow;
    if (d.boneOffset < 0) {
      m.rows = toRow3(d.world);
      m.record = materialRecord(d.material, nullptr, s, false, 0, g.cpuTextures.size());
    } else {
      // Skinned draws take the next entry of the list in order.
      if (nextSkinned >= skinned.size()) continue;  // list out of step with the frame: skip rather than misread
      m.skinnedItem = int32_t(nextSkinned);
      // Identity, so the draw's world matrix is not applied to skinned vertices.
      m.rows = identityRows();
      m.record = materialRecord(d.material, nullptr, s, true, skinned[nextSkinned].firstVertex, g.cpuTextures.size());
      ++nextSkinned;
    }
    out.push_back(m);
  }
  return out;
}

// Expects four bytes per pixel and halves each side, rounding down but not below 1: 5x3 goes to
// 2x1, then 1x1. Null pixels or a non-positive size give an empty list.
std::vector<MipLevel> mipChain(const uint8_t* pixels, int width, int height) {
  std::vector<MipLevel> levels;
  if (!pixels || width <= 0 || height <= 0) return levels;
  levels.push_back({width, height, std::vector<uint8_t>(pixels, pixels + size_t(width) * size_t(height) * 4)});
  while (levels.back().width > 1 || levels.back().height > 1) {
    const MipLevel& up = levels.back();
    MipLevel m{std::max(1, up.width / 2), std::max(1, up.height / 2), {}};
    m.pixels.resize(size_t(m.width) * size_t(m.height) * 4);
    auto at = [&](int x, int y, int c) {
      // The clamp matters once a side has shrunk to 1: the second sample would be at 1, so pixel 0
      // is read twice.
      x = std::min(x, up.width - 1);
      y = std::min(y, up.height - 1);
      return uint32_t(up.pixels[(size_t(y) * size_t(up.width) + size_t(x)) * 4 + size_t(c)]);
    };
    for (int y = 0; y < m.height; ++y)
      for (int x = 0; x < m.width; ++x)
        for (int c = 0; c < 4; ++c)
          m.pixels[(size_t(y) * size_t(m.width) + size_t(x)) * 4 + size_t(c)] = uint8_t(
              (at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) + at(2 * x + 1, 2 * y + 1, c) +
               2) / 4);
    // up refers into levels, and this push may reallocate it, so up must not be used afterwards.
    levels.push_back(std::move(m));
  }
  return levels;
}

// Covers a half-size image in 8x8 groups, rounding up both times: 1920x1080 becomes 960x540, then
// 120x68 groups. Negative sizes count as zero.
Groups shadowGroups(int width, int height) {
  const uint32_t hw = (uint32_t(std::max(width, 0)) + 1) / 2, hh = (uint32_t(std::max(height, 0)) + 1) / 2;
  return {(hw + 7) / 8, (hh + 7) / 8};
}
Groups traceGroups(int width, int height) {
  return {(uint32_t(std::max(width, 0)) + 7) / 8, (uint32_t(std::max(height, 0)) + 7) / 8};
}
uint32_t skinGroups(uint32_t vertices) { return (vertices + 63) / 64; }

TraceConstants makeTraceConstants(const Gfx& g, uint32_t frameCounter) {
  TraceConstants c{};
  const Mat4 inv = (g.proj * g.view).inverse();
  std::memcpy(c.invViewProj, inv.m, sizeof c.invViewProj);
  c.camPos[0] = g.camPos.x, c.camPos[1] = g.camPos.y, c.camPos[2] = g.camPos.z, c.camPos[3] = float(frameCounter);
  Vec3 sun = g.sunDir;
  const float len = std::sqrt(sun.x * sun.x + sun.y * sun.y + sun.z * sun.z);
  // A zero sun direction is left as it is, which avoids dividing by zero.
  if (len > 0) sun = Vec3{sun.x / len, sun.y / len, sun.z / len};
  c.sunDir[0] = sun.x, c.sunDir[1] = sun.y, c.sunDir[2] = sun.z, c.sunDir[3] = g.sunIntensity;
  c.sunColour[0] = g.sunColor.x, c.sunColour[1] = g.sunColor.y, c.sunColour[2] = g.sunColor.z;
  c.sunColour[3] = g.settings.soft ? 0.02f : 0.006f;
  for (int i = 0; i < 9; ++i) c.sh[i][0] = g.skySH[i].x, c.sh[i][1] = g.skySH[i].y, c.sh[i][2] = g.skySH[i].z;
  c.fog[0] = g.fogDensity;
  c.fog[1] = g.envIntensity;
  c.flags[0] = (g.settings.wet || g.wetLook) ? 1.0f : 0.0f;
  c.flags[1] = 1.0f;
  c.flags[2] = g.lampFactor;
  c.size[0] = float(g.renderWidth);
  c.size[1] = float(g.renderHeight);
  return c;
}

// Caps the name at 128 bytes. The byte just past the cut is tested: if it continues a character,
// the cut moves back to that character's start.
std::string readyText(const std::string& adapterUtf8) {
  size_t n = std::min<size_t>(adapterUtf8.size(), 128);
  // Never end inside a multi-byte character.
  while (n > 0 && n < adapterUtf8.size() && (uint8_t(adapterUtf8[n]) & 0xC0) == 0x80) --n;
  return "DXR 1.1 on " + adapterUtf8.substr(0, n);
}

std::string frameText(const std::string& previous, uint32_t staticGeometries, uint32_t staticInstances,
                      uint32_t moving, size_t skinned, float buildMs, float traceMs) {
  // Keeps only the text before the first " - ", so feeding the last result back in replaces the
  // statistics instead of appending more. Without a separator the whole text is kept.
  const std::string head = previous.substr(0, previous.find(" - "));
  char buf[160];
  std::snprintf(buf, sizeof buf, " - %u static (%u instances) + %u moving objects, %zu skinned, build %.2f ms, trace %.2f ms",
                staticGeometries, staticInstances, moving, skinned, double(buildMs), double(traceMs));
  return head + buf;
}

// Blends in a tenth of the new reading: a stored 2.0 ms and a new 3.0 ms give 2.1 ms. Timestamps
// that do not advance, or a zero frequency, leave the old values in place.
void smoothTimes(Timing& t, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t frequency) {
  if (!(t0 < t2) || frequency == 0) return;
  const double toMs = 1000.0 / double(frequency);
  t.buildMs = float(0.9 * t.buildMs + 0.1 * (double(int64_t(t1 - t0)) * toMs));
  t.traceMs = float(0.9 * t.traceMs + 0.1 * (double(int64_t(t2 - t1)) * toMs));
}

}  // namespace dxr
