// The ray tracer's device-free bookkeeping: layouts, the static plan, the skinned list, mips, slots and texts.
#include <gtest/gtest.h>

#include <cstring>

#include "render/dxr_scene.h"

using namespace dxr;

namespace {

std::vector<Vertex> verts(size_t n) { return std::vector<Vertex>(n); }
std::vector<uint32_t> tris(size_t n) {  // n triangles over vertices 0..2
  std::vector<uint32_t> v;
  for (size_t i = 0; i < n; ++i) v.insert(v.end(), {0, 1, 2});
  return v;
}

// Mesh 0: 3 vertices, 1 triangle; mesh 1: 4 vertices, 2 triangles; mesh 2: no indices (never traced).
struct Scene {
  Gfx g;
  std::vector<MeshSpan> spans;
  Scene() {
    g.cpuVertices = {verts(3), verts(4), verts(5)};
    g.cpuIndices = {tris(1), tris(2), {}};
    g.cpuTextures.resize(2);
    std::string err;
    EXPECT_TRUE(checkScene(g.cpuVertices, g.cpuIndices, spans, err)) << err;
  }
};

DrawItem item(int mesh, bool shadow = true) {
  DrawItem d;
  d.mesh = mesh;
  d.castsShadow = shadow;
  return d;
}

}  // namespace

TEST(DxrLayout, FrameAndStaticBuffers) {
  // Records at (48 b + 591) rounded down to 64, instances after M + 1 records.
  struct Case { size_t bones, moving; uint64_t records, instances, bytes; };
  for (Case c : {Case{0, 0, 576, 640, 640}, Case{1, 3, 576, 832, 1024}, Case{10, 1, 1024, 1152, 1216},
                 Case{2, 0, 640, 704, 704}}) {
    FrameLayout l = frameLayout(c.bones, c.moving);
    EXPECT_EQ(l.records, c.records) << c.bones;
    EXPECT_EQ(l.instances, c.instances) << c.bones;
    EXPECT_EQ(l.bytes, c.bytes) << c.bones;
    EXPECT_GE(l.records, 512 + 48 * c.bones);  // never overlaps the bone rows
  }
  StaticLayout s0 = staticLayout(0, 0);  // V = 1
  EXPECT_EQ(s0.rows, 256u);
  EXPECT_EQ(s0.instances, 512u);
  EXPECT_EQ(s0.bytes, 576u);
  StaticLayout s5 = staticLayout(5, 2);
  EXPECT_EQ(s5.rows, 512u);        // 320 -> 512
  EXPECT_EQ(s5.instances, 768u);   // 512 + 240 -> 768
  EXPECT_EQ(s5.bytes, 768u + 128);
  EXPECT_EQ(bufferBytes(0), 256u);
  EXPECT_EQ(bufferBytes(257), 512u);
  EXPECT_EQ(bufferBytes(512), 512u);
}

TEST(DxrLayout, RecordsInstancesAndConstants) {
  Material m;
  m.base[0] = 0.5f;
  m.texture = 1;
  m.flags = F_ROAD;
  MeshSpan span{100, 300, 4, 6};
  const float colour[4] = {2, 1, 1, 0.5f};
  GeometryRecord r = materialRecord(m, colour, span, false, 77, 2);
  EXPECT_FLOAT_EQ(r.base[0], 1.0f);
  EXPECT_FLOAT_EQ(r.base[3], 0.5f);
  EXPECT_EQ(r.texture, 1u);
  EXPECT_EQ(r.flags, uint32_t(F_ROAD | F_TEX));
  EXPECT_EQ(r.firstVertex, 100u);  // rigid: the mesh's first vertex, not the argument
  EXPECT_EQ(r.firstIndex, 300u);
  EXPECT_EQ(r.skinned, 0u);
  // A texture number past the registered ones is no texture.
  m.texture = 2;
  r = materialRecord(m, nullptr, span, true, 77, 2);
  EXPECT_EQ(r.texture, 0u);
  EXPECT_EQ(r.flags, uint32_t(F_ROAD));
  EXPECT_EQ(r.firstVertex, 77u);
  EXPECT_EQ(r.skinned, 1u);

  Row3 rows{};
  rows.r0[3] = 5;
  Instance in = makeInstance(rows, 0x1234567, kMaskNoShadow);
  uint8_t raw[64];
  std::memcpy(raw, &in, 64);
  uint32_t word12;
  std::memcpy(&word12, raw + 48, 4);
  EXPECT_EQ(word12 & 0xFFFFFFu, 0x234567u);  // 24-bit id
  EXPECT_EQ(word12 >> 24, 2u);
  EXPECT_EQ(raw[55], kInstanceCullDisable);  // flags in the top byte of word 13
  float f;
  std::memcpy(&f, raw + 12, 4);
  EXPECT_EQ(f, 5.0f);

  Gfx g;
  g.sunDir = {0, 2, 0};
  g.renderWidth = 640;
  g.renderHeight = 360;
  g.lampFactor = 0.25f;
  g.settings.soft = true;
  g.wetLook = true;
  TraceConstants c = makeTraceConstants(g, 9);
  EXPECT_FLOAT_EQ(c.sunDir[1], 1.0f);
  EXPECT_FLOAT_EQ(c.camPos[3], 9.0f);
  EXPECT_FLOAT_EQ(c.sunColour[3], 0.02f);
  EXPECT_FLOAT_EQ(c.flags[0], 1.0f);
  EXPECT_FLOAT_EQ(c.flags[1], 1.0f);
  EXPECT_FLOAT_EQ(c.flags[2], 0.25f);
  EXPECT_FLOAT_EQ(c.size[0], 640.0f);
  g.settings.soft = false;
  EXPECT_FLOAT_EQ(makeTraceConstants(g, 0).sunColour[3], 0.006f);
}

TEST(DxrScene, CheckSceneRejectsBadModelData) {
  std::vector<MeshSpan> spans;
  std::string err;
  // Running sums of first vertex and first index.
  ASSERT_TRUE(checkScene({verts(3), verts(4)}, {tris(1), tris(2)}, spans, err));
  EXPECT_EQ(spans[1].firstVertex, 3u);
  EXPECT_EQ(spans[1].firstIndex, 3u);
  // An index past its mesh, or a broken triangle: that mesh is left untraced, the rest keep their places.
  EXPECT_FALSE(checkScene({verts(3), verts(3), verts(3)}, {{0, 1, 3}, {0, 1}, tris(1)}, spans, err));
  EXPECT_EQ(err, "mesh 0: index 3 outside its 3 vertices");
  EXPECT_FALSE(spans[0].traced());
  EXPECT_FALSE(spans[1].traced());
  EXPECT_TRUE(spans[2].traced());
  EXPECT_EQ(spans[2].firstIndex, 5u);
  // More index lists than vertex lists: the extra mesh has no vertices, so any index is outside.
  EXPECT_FALSE(checkScene({verts(3)}, {tris(1), tris(1)}, spans, err));
  EXPECT_FALSE(spans[1].traced());
}

TEST(DxrScene, StaticHashFollowsEveryCount) {
  const uint64_t h = staticHash(2, 10, 40, 7, 3);
  EXPECT_EQ(h, (2u * 7919u) ^ (10u * 1000003u) ^ 40u ^ (uint64_t(7) << 40) ^ (3u * 2654435761ull));
  EXPECT_NE(h, staticHash(2, 10, 40, 8, 3));
  EXPECT_NE(h, staticHash(2, 10, 40, 7, 4));
  EXPECT_NE(h, staticHash(3, 10, 40, 7, 3));
}

TEST(DxrScene, StaticItemsMergeIntoCastersAndOthers) {
  Scene s;
  s.g.staticList = {item(0), item(1, false), item(0), item(2) /* no indices */, item(-1), item(7)};
  DrawItem clear = item(0);
  clear.material.transparent = true;
  DrawItem skinned = item(0);
  skinned.boneOffset = 0;
  s.g.staticList.push_back(clear);
  s.g.staticList.push_back(skinned);
  StaticPlan p = planStatic(s.g, s.spans);
  ASSERT_EQ(p.merged.size(), 2u);
  ASSERT_EQ(p.instances.size(), 2u);
  EXPECT_EQ(p.merged[0].size(), 2u);
  EXPECT_EQ(p.instances[0].mask, kMaskShadowCaster);
  EXPECT_EQ(p.instances[1].mask, kMaskNoShadow);
  EXPECT_EQ(p.instances[1].firstRecord, 2u);
  EXPECT_EQ(p.geometries[2].record.firstVertex, 3u);  // mesh 1
}

TEST(DxrScene, GroupsMergeOrInstance) {
  // The rule alone: pigment, fewer than 16 instances or more than 400,000 triangles in all are instanced.
  Material plain, pigment;
  pigment.flags = F_PIGMENT;
  EXPECT_TRUE(mergeGroup(plain, 16, 25000));
  EXPECT_FALSE(mergeGroup(plain, 15, 1));
  EXPECT_FALSE(mergeGroup(plain, 16, 25001));
  EXPECT_FALSE(mergeGroup(pigment, 100, 1));

  Scene s;
  s.g.instances.resize(40);
  for (size_t i = 0; i < s.g.instances.size(); ++i) {
    s.g.instances[i] = Inst{{1, 0, 0, float(i)}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.5f, 1, 1, 1}};
  }
  auto group = [](int mesh, int first, int count) {
    InstanceGroup gr;
    gr.mesh = mesh;
    gr.first = first;
    gr.count = count;
    return gr;
  };
  InstanceGroup dense = group(0, 0, 20), sparse = group(1, 20, 3), far = group(0, 23, 16), farRt = group(0, 23, 16);
  far.lodFar = 100;
  farRt.lodFar = 100;
  farRt.rayTraced = true;
  farRt.castsShadow = false;
  InstanceGroup broken = group(0, 30, 20);  // runs past the instance list
  s.g.groups = {dense, sparse, far, farRt, broken};
  StaticPlan p = planStatic(s.g, s.spans);
  // dense: one merged structure of 20; sparse: 3 own instances; far: skipped; farRt: merged, mask 2.
  ASSERT_EQ(p.merged.size(), 2u);
  EXPECT_EQ(p.merged[0].size(), 20u);
  ASSERT_EQ(p.instances.size(), 1u + 3u + 1u);
  EXPECT_EQ(p.instances[1].merged, -1);
  EXPECT_EQ(p.instances[1].mesh, 1);
  EXPECT_FLOAT_EQ(p.instances[2].rows.r0[3], 21.0f);
  EXPECT_EQ(p.instances[2].firstRecord, 21u);  // record of instance = id + geometry index
  EXPECT_FLOAT_EQ(p.geometries[21].record.base[0], 0.5f);  // base times instance colour
  EXPECT_FLOAT_EQ(p.geometries[5].rows.r0[3], 5.0f);       // merged geometries carry their instance rows
  EXPECT_EQ(p.instances[4].mask, kMaskNoShadow);
  EXPECT_EQ(p.geometries.size(), 20u + 3u + 16u);
}

TEST(DxrScene, SkinnedListAndMovingInstances) {
  Scene s;
  DrawItem a = item(1), b = item(0, false), rigid = item(0), clear = item(1);
  a.boneOffset = 0;
  b.boneOffset = 4;
  clear.boneOffset = 2;
  clear.material.transparent = true;
  rigid.world.m[12] = 9;
  s.g.frameList = {a, rigid, clear, b, item(2)};
  std::vector<SkinnedItem> items = skinnedItems(s.g.frameList, s.spans);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].firstVertex, 4u);  // running sum of vertex counts
  EXPECT_EQ(items[1].boneOffset, 4);

  std::vector<MovingInstance> moving = planMoving(s.g, s.spans, items);
  ASSERT_EQ(moving.size(), 3u);
  EXPECT_EQ(moving[0].skinnedItem, 0);
  EXPECT_EQ(moving[0].record.skinned, 1u);
  EXPECT_FLOAT_EQ(moving[0].rows.r0[3], 0.0f);  // identity: the skinned structure is in world space
  EXPECT_EQ(moving[1].skinnedItem, -1);
  EXPECT_FLOAT_EQ(moving[1].rows.r0[3], 9.0f);
  EXPECT_EQ(moving[2].record.firstVertex, 4u);
  EXPECT_EQ(moving[2].mask, kMaskNoShadow);

  // Same meshes in the same order keep the list; bone offsets may change freely.
  std::vector<SkinnedItem> next = items;
  next[0].boneOffset = 40;
  EXPECT_TRUE(sameSkinnedMeshes(items, next));
  std::swap(next[0], next[1]);
  EXPECT_FALSE(sameSkinnedMeshes(items, next));
  next.pop_back();
  EXPECT_FALSE(sameSkinnedMeshes(items, next));

  EXPECT_TRUE(fullSkinBuild(false, 7));
  EXPECT_FALSE(fullSkinBuild(true, 239));
  EXPECT_TRUE(fullSkinBuild(true, 240));
  EXPECT_TRUE(fullSkinBuild(true, 480));
  EXPECT_FALSE(fullSkinBuild(true, 481));
}

TEST(DxrScene, MipChainRoundedMeansDownToOne) {
  // 3 x 2: levels 3x2, 1x1; the odd column is clamped.
  std::vector<uint8_t> px(3 * 2 * 4);
  const uint8_t red[6] = {0, 1, 10, 3, 4, 255};
  for (int i = 0; i < 6; ++i) px[size_t(i) * 4] = red[i];
  std::vector<MipLevel> m = mipChain(px.data(), 3, 2);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].width, 1);
  EXPECT_EQ(m[1].pixels[0], (0 + 1 + 3 + 4 + 2) / 4);
  EXPECT_EQ(mipChain(px.data(), 8, 1).size(), 4u);  // 8, 4, 2, 1 wide, 1 high throughout
  EXPECT_EQ(mipChain(px.data(), 1, 1).size(), 1u);
  EXPECT_TRUE(mipChain(nullptr, 4, 4).empty());
}

TEST(DxrScene, SlotsAndDispatch) {
  EXPECT_EQ(heapSlot(0, SlotStaticTlas), 0u);
  EXPECT_EQ(heapSlot(1, SlotSkinOut), 30u);
  EXPECT_LT(heapSlot(1, SlotSkinOut), kTextureSlotBase);
  EXPECT_EQ(textureSlot(kMaxTextures - 1), kHeapSlots - 1);
  struct Case { int w, h; uint32_t sx, sy, tx, ty; };
  for (Case c : {Case{1, 1, 1, 1, 1, 1}, Case{16, 16, 1, 1, 2, 2}, Case{17, 33, 2, 3, 3, 5},
                 Case{1920, 1080, 120, 68, 240, 135}}) {
    EXPECT_EQ(shadowGroups(c.w, c.h).x, c.sx) << c.w;
    EXPECT_EQ(shadowGroups(c.w, c.h).y, c.sy) << c.h;
    EXPECT_EQ(traceGroups(c.w, c.h).x, c.tx) << c.w;
    EXPECT_EQ(traceGroups(c.w, c.h).y, c.ty) << c.h;
  }
  EXPECT_EQ(skinGroups(0), 0u);
  EXPECT_EQ(skinGroups(64), 1u);
  EXPECT_EQ(skinGroups(65), 2u);
}

TEST(DxrScene, StatusTextsAndTiming) {
  EXPECT_EQ(readyText("Test GPU"), "DXR 1.1 on Test GPU");
  // 127 ASCII bytes then a two-byte character: the cut stays before it.
  std::string name(127, 'a');
  name += "\xC3\xA9xyz";
  EXPECT_EQ(readyText(name).size(), 11u + 127u);
  const std::string t = frameText("DXR 1.1 on X - 1 static (1 instances) + 0 moving objects, 0 skinned, build 0.00 ms, trace 0.00 ms",
                                  4, 2, 3, 1, 0.5f, 1.25f);
  EXPECT_EQ(t, "DXR 1.1 on X - 4 static (2 instances) + 3 moving objects, 1 skinned, build 0.50 ms, trace 1.25 ms");
  EXPECT_EQ(frameText("DXR 1.1 on X", 0, 0, 0, 0, 0, 0).rfind("DXR 1.1 on X - 0 static", 0), 0u);

  Timing tm;
  smoothTimes(tm, 1000, 3000, 4000, 1000000);  // 2 ms build, 1 ms trace
  EXPECT_FLOAT_EQ(tm.buildMs, 0.2f);
  EXPECT_FLOAT_EQ(tm.traceMs, 0.1f);
  smoothTimes(tm, 4000, 4000, 4000, 1000000);  // t0 == t2: not a measured frame
  EXPECT_FLOAT_EQ(tm.buildMs, 0.2f);
  smoothTimes(tm, 0, 0, 10, 0);  // no frequency
  EXPECT_FLOAT_EQ(tm.traceMs, 0.1f);
}
