// The bridge to the hardware ray tracer on a fake backend: start, shared textures, fence values, giving up.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "render/dxr_bridge.h"
#include "render/gfx.h"
#include "render/gfx_render.h"
#include "render/gpu_record.h"

using namespace dxr;

namespace {

// A scripted backend. The first fields set what each bridge op answers, and the counters and
// vectors record what the bridge asked for. failTexture is the index of the shared texture whose
// creation fails, with -1 for none. viewResult holds the target view's result, then the resource
// view's, with 0 for success.
struct Fake {
  bool startOk = true;
  std::string startError;
  bool running = true;
  std::string status = "DXR 1.1 on Fake";
  int failTexture = -1;
  long viewResult[2] = {0, 0};
  bool targetsOk = true;
  bool traceOk = true;
  int starts = 0, shutdowns = 0, releases = 0, closes = 0;
  std::vector<std::string> created;  // "index:wxh"
  std::vector<uint64_t> signals, waits, gpuWaits;
  int targetsW = 0, targetsH = 0;
};

// Fills the op table with captureless lambdas that find their state through ctx. The table keeps a
// plain pointer to f, so the Fake must outlive it. The texture op is not set here; HardwareFrame
// adds it for the tests that render.
BridgeOps opsFor(Fake& f) {
  BridgeOps o;
  o.ctx = &f;
  o.start = [](void* c, bool, std::string& e) {
    Fake& f = *static_cast<Fake*>(c);
    ++f.starts;
    e = f.startError;
    return f.startOk;
  };
  o.running = [](void* c) { return static_cast<Fake*>(c)->running; };
  o.status = [](void* c) { return static_cast<Fake*>(c)->status; };
  o.createShared = [](void* c, int i, int w, int h) -> long {
    Fake& f = *static_cast<Fake*>(c);
    f.created.push_back(std::to_string(i) + ":" + std::to_string(w) + "x" + std::to_string(h));
    // The cast to int32_t comes first so that the code turns negative, as a failed HRESULT is,
    // even where long has 64 bits. The request is recorded before this result, so a failed texture
    // still counts in created.
    return i == f.failTexture ? long(int32_t(0x8007000E)) : 0;
  };
  o.createTargetView = [](void* c) { return static_cast<Fake*>(c)->viewResult[0]; };
  o.createResourceView = [](void* c) { return static_cast<Fake*>(c)->viewResult[1]; };
  o.setTargets = [](void* c, int w, int h, std::string& e) {
    Fake& f = *static_cast<Fake*>(c);
    f.targetsW = w, f.targetsH = h;
    if (!f.targetsOk) e = "open shared texture 2";
    return f.targetsOk;
  };
  o.closeHandles = [](void* c) { ++static_cast<Fake*>(c)->closes; };
  o.releaseShared = [](void* c) { ++static_cast<Fake*>(c)->releases; };
  o.signal = [](void* c, uint64_t v) { static_cast<Fake*>(c)->signals.push_back(v); };
  o.trace = [](void* c, uint64_t w, uint64_t s) {
    Fake& f = *static_cast<Fake*>(c);
    // Each trace adds a pair to waits: the value it waits for, then the value it is to signal. A
    // failing trace records its pair too.
    f.waits.push_back(w);
    f.waits.push_back(s);
    return f.traceOk;
  };
  o.gpuWait = [](void* c, uint64_t v) { static_cast<Fake*>(c)->gpuWaits.push_back(v); };
  o.shutdown = [](void* c) { ++static_cast<Fake*>(c)->shutdowns; };
  return o;
}

}  // namespace

TEST(DxrBridge, UnavailableBackendGivesUpOnceAndNeverRetries) {
  struct Case { std::string error, text; };
  // The second case leaves the error empty, and the status then names the shared fence as the
  // reason.
  for (Case c : {Case{"GPU or driver lacks DXR 1.1", "Hardware ray tracing unavailable: GPU or driver lacks DXR 1.1"},
                 Case{"", "Hardware ray tracing unavailable: shared fence"}}) {
    Fake f;
    f.startOk = false;
    f.startError = c.error;
    BridgeOps ops = opsFor(f);
    Bridge b;
    EXPECT_FALSE(ensureHardwareRT(b, ops, 64, 32, false));
    EXPECT_EQ(b.status, c.text);
    EXPECT_TRUE(b.givenUp);
    EXPECT_EQ(f.shutdowns, 1);  // the failed backend is destroyed at once
    f.startOk = true;           // even a later success is never tried
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ensureHardwareRT(b, ops, 64, 32, false));
    EXPECT_EQ(f.starts, 1);
    EXPECT_EQ(b.status, c.text);
  }
}

TEST(DxrBridge, SharedTexturesFollowTheRenderSize) {
  Fake f;
  BridgeOps ops = opsFor(f);
  Bridge b;
  ASSERT_TRUE(ensureHardwareRT(b, ops, 101, 51, false));
  EXPECT_EQ(b.status, "DXR 1.1 on Fake");
  // Texture 2 has half the size in each direction, rounded up: 101x51 gives 51x26. The other three
  // have the full render size.
  EXPECT_EQ(f.created, (std::vector<std::string>{"0:101x51", "1:101x51", "2:51x26", "3:101x51"}));
  EXPECT_EQ(f.targetsW, 101);
  EXPECT_EQ(f.closes, 1);
  // Same size: nothing recreated. A resize: released and recreated on the next frame.
  ASSERT_TRUE(ensureHardwareRT(b, ops, 101, 51, false));
  EXPECT_EQ(f.created.size(), 4u);
  ASSERT_TRUE(ensureHardwareRT(b, ops, 40, 30, false));
  EXPECT_EQ(f.created.size(), 8u);
  // Indices 4 to 7 are the second batch, so 6 is texture 2 again, now half of 40x30. The backend
  // itself keeps running through a resize, so starts stays at 1.
  EXPECT_EQ(f.created[6], "2:20x15");
  EXPECT_EQ(f.starts, 1);
}

TEST(DxrBridge, SharedTextureFailuresGiveUpWithTheirText) {
  // created counts the createShared calls, the failing one included: a failure at texture 2 leaves
  // 3. Views and targets come after the four textures, so their failures leave 4.
  struct Case { int failTexture; long rtv, srv; bool targets; std::string text; size_t created; };
  const long oom = long(int32_t(0x8007000E));
  for (Case c : {Case{2, 0, 0, true, "Hardware ray tracing: shared textures failed (texture 2 hr 8007000e)", 3},
                 Case{-1, oom, 0, true, "Hardware ray tracing: shared textures failed (rtv hr 8007000e)", 4},
                 Case{-1, 0, oom, true, "Hardware ray tracing: shared textures failed (srv hr 8007000e)", 4},
                 Case{-1, 0, 0, false, "Hardware ray tracing: shared textures failed (open shared texture 2)", 4}}) {
    Fake f;
    f.failTexture = c.failTexture;
    f.viewResult[0] = c.rtv;
    f.viewResult[1] = c.srv;
    f.targetsOk = c.targets;
    BridgeOps ops = opsFor(f);
    Bridge b;
    EXPECT_FALSE(ensureHardwareRT(b, ops, 8, 8, false));
    EXPECT_EQ(b.status, c.text);
    EXPECT_EQ(f.created.size(), c.created);  // nothing after the first failure
    EXPECT_EQ(f.closes, 1);                  // handles closed in every case
    // A width of 0 means that no shared set is in place, so a failed set is not taken for a
    // finished one of 8x8.
    EXPECT_EQ(b.sharedWidth, 0);
    EXPECT_TRUE(b.givenUp);
    EXPECT_FALSE(ensureHardwareRT(b, ops, 8, 8, false));
  }
}

TEST(DxrBridge, StoppedBackendGivesUp) {
  Fake f;
  BridgeOps ops = opsFor(f);
  Bridge b;
  ASSERT_TRUE(ensureHardwareRT(b, ops, 8, 8, false));
  // The backend stops after a good start. The next call has to notice this although the size is
  // unchanged and no texture needs making.
  f.running = false;
  f.status = "GPU device removed (887a0005)";
  EXPECT_FALSE(ensureHardwareRT(b, ops, 8, 8, false));
  EXPECT_EQ(b.status, "Hardware ray tracing stopped: GPU device removed (887a0005)");
  EXPECT_EQ(f.shutdowns, 0);  // kept until program end
  shutdownBridge(b, ops);
  EXPECT_EQ(f.shutdowns, 1);
}

TEST(DxrBridge, FenceValuesAdvanceOnlyPastSuccessfulTraces) {
  Fake f;
  BridgeOps ops = opsFor(f);
  Bridge b;
  ASSERT_TRUE(ensureHardwareRT(b, ops, 8, 8, false));
  EXPECT_TRUE(handOver(b, ops));  // signal 1, trace waits 1 signals 2, D3D11 waits 2
  EXPECT_EQ(b.fenceValue, 2u);
  f.traceOk = false;
  EXPECT_FALSE(handOver(b, ops));  // signal 3; no wait for 4
  EXPECT_EQ(b.fenceValue, 3u);
  f.traceOk = true;
  // The failed trace left the fence at 3, so this hand-over signals 4, the value that trace should
  // have reached, and the trace goes from 4 to 5. Had the bridge waited for 4 after the failure,
  // no trace would have signalled it.
  EXPECT_TRUE(handOver(b, ops));
  EXPECT_EQ(f.signals, (std::vector<uint64_t>{1, 3, 4}));
  EXPECT_EQ(f.waits, (std::vector<uint64_t>{1, 2, 3, 4, 4, 5}));
  EXPECT_EQ(f.gpuWaits, (std::vector<uint64_t>{2, 5}));
  EXPECT_EQ(b.fenceValue, 5u);
}

TEST(DxrBridge, RendererOnThisPlatformFallsBackWithTheUnavailableText) {
  // Gfx::render asks only when rt and hwrt are on and not in the garage bay; the platform start fails here.
  Bridge b;
  EXPECT_FALSE(ensureHardwareRT(b, platformOps(), 8, 8, false));
  // Compares just the start of the text, since the reason after it comes from the platform's own
  // start.
  EXPECT_EQ(b.status.rfind("Hardware ray tracing unavailable: ", 0), 0u);
  EXPECT_TRUE(b.givenUp);
}

// Gfx::render with the bridge on the recording device: the hand-over passes, and the fallback when a trace fails.
namespace {

// Adds the textures of the recording device to the fake, so that a test can compare their ids with
// those in the recorded calls.
struct FrameFake {
  Fake fake;
  gpu::Texture tex[4];
};
// The ops' ctx points to the Fake alone, so the captureless lambdas in SetUp reach the textures
// through this pointer.
FrameFake* gFrame = nullptr;

// Runs whole frames of Gfx::render on the recording device with the fake backend plugged in
// through frameRender.rtOps. The helpers then search the recorded calls for program binds, texture
// copies and targets.
struct HardwareFrame : ::testing::Test {
  FrameFake ff;
  BridgeOps ops;
  void SetUp() override {
    gpu::record::reset();
    gfx = Gfx{};
    frameRender = FrameRenderState{};
    // The window size decides the shared sizes: 64x36 makes texture 2 32x18.
    gpu::record::state().windowWidth = 64;
    gpu::record::state().windowHeight = 36;
    GfxSettings s;
    s.msaa = 1;
    s.rt = true;
    s.hwrt = true;
    // A frame rate target asks for dynamic resolution, so the check that the scale stays 1 while
    // tracing has something to hold back.
    s.dynfps = 60;
    gfx.settings = s;
    std::string err;
    ASSERT_TRUE(gfx.init(err)) << err;
    gFrame = &ff;
    ops = opsFor(ff.fake);
    // Replaces the op from opsFor, which creates nothing, with one that makes a texture on the
    // recording device. It still records the request and still obeys failTexture.
    ops.createShared = [](void* c, int i, int w, int h) -> long {
      gpu::TextureDesc d;
      d.width = w, d.height = h, d.bind = gpu::BindSampled | gpu::BindTarget;
      gFrame->tex[i] = gpu::createTexture(d, nullptr);
      static_cast<Fake*>(c)->created.push_back(std::to_string(i) + ":" + std::to_string(w) + "x" + std::to_string(h));
      return static_cast<Fake*>(c)->failTexture == i ? -1 : 0;
    };
    ops.texture = [](void*, int i) { return gFrame->tex[i]; };
    frameRender.rtOps = &ops;
  }
  void TearDown() override {
    // The renderer shuts down while the ops and gFrame are still set. Both globals point into this
    // fixture, which is destroyed after the test, so they are cleared before the next one.
    gfx.shutdown();
    frameRender.rtOps = nullptr;
    gFrame = nullptr;
  }
  bool bound(gpu::Program p) {
    for (const gpu::record::Call& c : gpu::record::state().calls)
      if (c.op == gpu::record::Op::Program && c.b == uint32_t(p)) return true;
    return false;
  }
  bool copied(gpu::Texture dst, gpu::Texture src) {
    for (const gpu::record::Call& c : gpu::record::state().calls)
      if (c.op == gpu::record::Op::CopyTexture && c.a == dst.id && c.b == src.id) return true;
    return false;
  }
  // Follows the calls in order and remembers the target in force at each bind of p, so a target
  // set after the bind does not count. Returns 0 when p was never bound.
  uint32_t targetOf(gpu::Program p) {  // colour target bound when `p` was last bound
    uint32_t target = 0, last = 0;
    for (const gpu::record::Call& c : gpu::record::state().calls) {
      if (c.op == gpu::record::Op::SetTargets) target = c.a;
      if (c.op == gpu::record::Op::Program && c.b == uint32_t(p)) last = target;
    }
    return last;
  }
  void frame() {
    // Clears the call list so that the helpers see this frame alone. The fake's own records and
    // the bridge's fence value carry on from frame to frame.
    gpu::record::state().calls.clear();
    gfx.render();
  }
};

}  // namespace

TEST_F(HardwareFrame, TracedFrameHandsOverThroughTheSharedTextures) {
  frame();
  ASSERT_TRUE(gfx.hwRtActive);
  EXPECT_EQ(gfx.rtStatusText, "DXR 1.1 on Fake");
  ASSERT_EQ(ff.fake.created.size(), 4u);
  EXPECT_EQ(ff.fake.created[2], "2:32x18");
  EXPECT_TRUE(bound(gpu::Program::PSCopyZ));
  // The inputs go into shared textures 0 and 1, drawn by PSCopyZ and copied from gNorm, and the
  // result comes back from texture 3 into dxrRefl.
  EXPECT_EQ(targetOf(gpu::Program::PSCopyZ), ff.tex[0].id);
  EXPECT_TRUE(copied(ff.tex[1], gfx.gNorm.tex));
  EXPECT_TRUE(copied(gfx.dxrRefl, ff.tex[3]));
  EXPECT_FALSE(bound(gpu::Program::PSRT));  // no screen-space tracing
  EXPECT_EQ(ff.fake.waits, (std::vector<uint64_t>{1, 2}));
  EXPECT_FLOAT_EQ(gfx.dynamicScale, 1.0f);  // dynamic resolution is off while traced

  // A failed trace falls back to the screen-space pass in the same frame and keeps the fence at v.
  ff.fake.traceOk = false;
  frame();
  EXPECT_FALSE(gfx.hwRtActive);
  EXPECT_TRUE(bound(gpu::Program::PSRT));
  EXPECT_FALSE(copied(gfx.dxrRefl, ff.tex[3]));
  // The first frame ended at 2. This one signalled 3, and its failed trace did not move the value
  // on to 4.
  EXPECT_EQ(frameRender.bridge.fenceValue, 3u);

  // The garage bay neither starts nor uses the tracer.
  ff.fake.traceOk = true;
  gfx.garageBay = true;
  frame();
  EXPECT_FALSE(gfx.hwRtActive);
  EXPECT_FALSE(bound(gpu::Program::PSCopyZ));
  // Two hand-overs with two values each make 4, so the garage frame added none.
  EXPECT_EQ(ff.fake.waits.size(), 4u);
}

TEST_F(HardwareFrame, NoStartInTheGarageOrWithoutTheSwitches) {
  gfx.garageBay = true;
  frame();
  gfx.garageBay = false;
  // rt stays on, so this second frame must use the screen-space pass. The last check sees this
  // frame alone, while starts covers both.
  gfx.settings.hwrt = false;
  frame();
  EXPECT_EQ(ff.fake.starts, 0);
  EXPECT_TRUE(gfx.rtStatusText.empty());
  EXPECT_TRUE(bound(gpu::Program::PSRT));
}
