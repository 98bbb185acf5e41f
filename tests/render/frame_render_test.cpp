// Gfx::render on the recording device: which passes run, what each binds, and the cascade and pixel-shader
// bookkeeping across passes and frames.
#include <gtest/gtest.h>

#include "render/gfx.h"
#include "render/gfx_render.h"
#include "render/gpu_record.h"

using gpu::Program;
using gpu::record::Call;
using gpu::record::Op;

namespace {

struct RecordedFrame : ::testing::Test {
  int box = -1;
  void SetUp() override {
    gpu::record::reset();
    gfx = Gfx{};
    frameRender = FrameRenderState{};
    gpu::record::state().windowWidth = 160;
    gpu::record::state().windowHeight = 90;
    GfxSettings s;
    s.msaa = 1;
    s.shadowRes = 1024;
    gfx.settings = s;
    std::string err;
    ASSERT_TRUE(gfx.init(err)) << err;
    std::vector<Vertex> v(3);
    v[1].position[0] = 1;
    v[2].position[1] = 1;
    box = gfx.addMesh(v, {0, 1, 2});
    gfx.camPos = Vec3(0, 2, 10);
    gfx.view = lookAt(gfx.camPos, Vec3(0, 1, 0), Vec3(0, 1, 0));
    gfx.proj.m[0] = 1;
    gfx.proj.m[5] = 1.7f;
    gfx.proj.m[10] = 0;
    gfx.proj.m[11] = -1;
    gfx.proj.m[14] = 0.05f;
    gfx.proj.m[15] = 0;
    gfx.sunDir = normalize(Vec3(0.3f, 0.8f, 0.2f));
  }
  DrawItem item(uint32_t flags, bool transparent = false) {
    DrawItem d;
    d.mesh = box;
    d.material.flags = flags;
    d.material.transparent = transparent;
    d.centre = Vec3(0, 1, 0);
    d.radius = 2;
    return d;
  }
  // Replays the calls of the last frame, tracking the bound pixel program and depth target per draw.
  struct Draw {
    Program pixel;
    uint32_t depth;
    int colourCount;
  };
  std::vector<Draw> meshDraws() {
    std::vector<Draw> out;
    Program pixel = Program::None;
    uint32_t depth = 0;
    int colours = 0;
    for (const Call& c : gpu::record::state().calls) {
      if (c.op == Op::Program && c.a == uint32_t(gpu::Stage::Pixel)) pixel = Program(c.b);
      if (c.op == Op::SetTargets) {
        depth = c.c;
        colours = int(c.b);
      }
      if (c.op == Op::DrawIndexed || c.op == Op::DrawIndexedInstanced) out.push_back({pixel, depth, colours});
    }
    return out;
  }
  bool programBound(Program p) {
    for (const Call& c : gpu::record::state().calls)
      if (c.op == Op::Program && c.b == uint32_t(p)) return true;
    return false;
  }
  void frame() {
    gpu::record::state().calls.clear();
    gfx.render();
  }
};

TEST_F(RecordedFrame, NeedleCutOutIsBoundInEveryDepthOnlyPass) {
  // Needles in every pass, with the prepass between the shadow and depth passes binding its own shader: each
  // depth-only draw must still find the cut-out shader bound.
  gfx.settings.rt = true;
  gfx.staticList = {item(F_NEEDLE | F_TREE), item(F_NEEDLE)};
  for (int f = 0; f < 3; ++f) {
    frame();
    std::vector<Draw> draws = meshDraws();
    ASSERT_FALSE(draws.empty());
    int shadowDraws = 0, depthOnly = 0;
    for (const Draw& d : draws) {
      EXPECT_NE(d.pixel, Program::None) << "frame " << f;
      if (d.depth == gfx.shadowMap.id) ++shadowDraws;
      if (d.colourCount == 0) {
        ++depthOnly;
        EXPECT_EQ(d.pixel, Program::PSShadow);
      }
    }
    EXPECT_GT(shadowDraws, 0);
    EXPECT_EQ(depthOnly, shadowDraws + 2);  // the shadow cascades plus the depth prepass
  }
}

TEST_F(RecordedFrame, SwitchingShadowsOnDrawsEveryCascadeBeforeUse) {
  gfx.staticList = {item(0)};
  gfx.settings.shadows = false;
  for (int f = 0; f < 3; ++f) frame();
  EXPECT_EQ(gpu::record::count(Op::ClearDepth), 1);  // only the scene depth
  gfx.settings.shadows = true;
  frame();  // frame 4: cascade 3 is not on the schedule, but its slice was never drawn
  int slices = 0;
  for (const Call& c : gpu::record::state().calls)
    if (c.op == Op::ClearDepth && c.a == gfx.shadowMap.id) slices |= 1 << c.c;
  EXPECT_EQ(slices, 0xF);
  frame();  // frame 5: back on the schedule (cascade 2 waits)
  slices = 0;
  for (const Call& c : gpu::record::state().calls)
    if (c.op == Op::ClearDepth && c.a == gfx.shadowMap.id) slices |= 1 << c.c;
  EXPECT_EQ(slices, 0xB);
}

// Held cascades were drawn with only the casters that reach the region read then: a frame whose region leaves it
// (the camera rolled on its side: the same slice spheres, so the schedule alone would keep them) redraws them.
TEST_F(RecordedFrame, HeldCascadesCulledByRegionAreRedrawnWhenTheViewLeavesIt) {
  auto slicesOfFrame3 = [&](bool sliced, bool roll) {
    SetUp();
    gfx.staticList = {item(0)};
    frameRender.sliceCasters = sliced;
    frame();
    frame();
    if (roll) gfx.view = lookAt(gfx.camPos, Vec3(0, 1, 0), Vec3(1, 0, 0));
    frame();  // frame 3: cascades 2 and 3 are not on the schedule
    int slices = 0;
    for (const Call& c : gpu::record::state().calls)
      if (c.op == Op::ClearDepth && c.a == gfx.shadowMap.id) slices |= 1 << c.c;
    return slices;
  };
  EXPECT_EQ(slicesOfFrame3(true, false), 0x3);
  EXPECT_EQ(slicesOfFrame3(true, true), 0xF);
  EXPECT_EQ(slicesOfFrame3(false, true), 0x3);
}

TEST_F(RecordedFrame, PassesFollowTheSettings) {
  gfx.staticList = {item(0), item(0, true)};
  gfx.settings.rt = false;
  frame();
  EXPECT_FALSE(programBound(Program::PSPre));
  EXPECT_FALSE(programBound(Program::PSRT));
  EXPECT_FALSE(programBound(Program::PSSSR));
  EXPECT_FALSE(programBound(Program::PSPart));  // no particles
  EXPECT_FALSE(gfx.particleBuffer);
  EXPECT_TRUE(programBound(Program::PSFxaa));
  EXPECT_TRUE(frameRender.cloudsDrawn == false);  // no cloud noise registered: the sky draws without clouds
  EXPECT_EQ(frameRender.transparentDraws, 1);
  // The transparent item is drawn only in the transparent pass: shading and prepass see only the opaque one.
  int colourDraws = 0;
  for (const Draw& d : meshDraws())
    if (d.colourCount == 1 && d.pixel == Program::PSMain) ++colourDraws;
  EXPECT_EQ(colourDraws, 2);  // opaque shading + transparent pass

  gfx.settings.rt = true;
  gfx.garageBay = true;
  Part p{};
  p.posSize[3] = 1;
  gfx.particles = {p, p};
  frame();
  EXPECT_TRUE(programBound(Program::PSPre));
  EXPECT_TRUE(programBound(Program::PSRT));
  EXPECT_TRUE(programBound(Program::PSSSR));
  EXPECT_FALSE(programBound(Program::PSFxaa));  // the garage bay tone-maps straight into the back buffer
  EXPECT_EQ(gpu::record::count(Op::DrawInstanced), 1);
  EXPECT_EQ(gfx.staticList.size(), 2u);  // restored after the frame
  EXPECT_EQ(gfx.particleCapacity, 2u + 1024u);
  EXPECT_EQ(frameRender.transparentDraws, 0);  // the track's statics are hidden in the bay
}

// One model's cells (groups of the same mesh and material) are drawn as one instanced draw per pass, with every
// visible instance of each cell; another material keeps its own draw.
TEST_F(RecordedFrame, CellsOfOneModelAreMergedIntoOneDraw) {
  auto shadingDraws = [&](bool merge) {
    SetUp();
    frameRender.mergeGroups = merge;
    Material m;
    m.flags = F_PIGMENT;
    m.twoSided = false;
    Material other = m;
    other.base[0] = 0.5f;
    auto at = [](float x, float z) {
      Inst in{};
      in.r0[0] = in.r1[1] = in.r2[2] = 1;
      in.r0[3] = x;
      in.r2[3] = z;
      in.color[0] = in.color[1] = in.color[2] = in.color[3] = 1;
      return in;
    };
    gfx.addInstanceGroup(box, m, {at(-1, 0), at(-1, -2)}, true);
    gfx.addInstanceGroup(box, other, {at(0, 0)}, true);
    gfx.addInstanceGroup(box, m, {at(1, 0), at(1, -2), at(1, -4), at(40, 0)}, true);  // the last one out of view
    gfx.uploadInstances();
    frame();
    std::vector<uint32_t> counts;  // instances of each draw in the shading pass
    Program pixel = Program::None;
    for (const Call& c : gpu::record::state().calls) {
      if (c.op == Op::Program && c.a == uint32_t(gpu::Stage::Pixel)) pixel = Program(c.b);
      if (c.op == Op::DrawIndexedInstanced && pixel == Program::PSMain) counts.push_back(c.b);
    }
    return counts;
  };
  EXPECT_EQ(shadingDraws(false), (std::vector<uint32_t>{2, 1, 3}));
  EXPECT_EQ(shadingDraws(true), (std::vector<uint32_t>{5, 1}));
}

TEST_F(RecordedFrame, UntouchedRendererDrawsAnEmptyFrame) {
  gfx.view = Mat4{};
  gfx.proj = Mat4{};
  gfx.camPos = Vec3();
  DrawItem bad = item(0);
  bad.mesh = 99;  // unknown ids are skipped
  DrawItem badGroup = item(0);
  badGroup.group = 5;
  gfx.frameList = {bad, badGroup};
  for (int f = 0; f < 10; ++f) frame();  // wraps the timing ring
  EXPECT_EQ(gpu::record::count(Op::DrawIndexed), 0);
  EXPECT_EQ(gfx.frameCounter, 10);
  EXPECT_FLOAT_EQ(frameRender.frameNumber, 10);
  EXPECT_EQ(gfx.cpuTimingText.rfind("cpu shadow ", 0), 0u);
  // Without rt the prepass never runs: its CPU time is 0 and no pass time is negative.
  EXPECT_EQ(frameRender.cpuPassMs[1], 0.0f);
  for (float ms : frameRender.cpuPassMs) EXPECT_GE(ms, 0.0f);
  EXPECT_EQ(gfx.cpuTimingText.find('-'), std::string::npos) << gfx.cpuTimingText;
  EXPECT_EQ(gfx.triangleText, "tris main 0.00M shadow 0.00M | leaf 0.00 sway 0.00 tree 0.00 fan 0.00 other 0.00");
}

}  // namespace
