// The Direct3D 11 device layer on a real device: under wine this is wined3d, which needs a display, so the checks
// are skipped where no device starts. The program here is a small stand-in that wine's compiler accepts.
#include "render/gpu.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>

namespace {

// Checks the gpu layer with real pixels: a fixture test starts a device on a window that is never
// shown, clears or draws into small textures and reads the bytes back. The layer's state is
// global, so init in SetUp and shutdown in TearDown bracket each fixture test, and the test is
// skipped when init fails. The last test uses no fixture and calls the layer with no device at
// all. The program text holds just VSFull and PSUI, so other entry points serve as compile
// failures.
const char kProgram[] =
    "float4 VSFull(uint id : SV_VertexID) : SV_Position {\n"
    "  float2 p = float2((id << 1) & 2, id & 2);\n"
    "  return float4(p * float2(2, -2) + float2(-1, 1), 0.5, 1);\n"
    "}\n"
    "float4 PSUI() : SV_Target { return float4(1, 0, 0, 1); }\n";

struct D3DFixture : ::testing::Test {
  HWND hwnd = nullptr;
  gpu::DeviceInfo info;

  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillbrandGpuTest";
    // The result is ignored: registering the same class name again in one process fails, but
    // CreateWindowW still finds the class from the first time.
    RegisterClassW(&wc);
    hwnd = CreateWindowW(wc.lpszClassName, L"gpu test", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                         wc.hInstance, nullptr);
    std::string err;
    // The length leaves out the string's terminating zero. A skip here bypasses the test body, but
    // TearDown still runs.
    if (!gpu::init(hwnd, kProgram, sizeof kProgram - 1, info, err)) GTEST_SKIP() << "no Direct3D 11 device: " << err;
  }
  void TearDown() override {
    // The device goes before the window its back buffer belongs to.
    gpu::shutdown();
    if (hwnd) DestroyWindow(hwnd);
  }

  // Created without contents, so a test must clear or draw into it before the bytes mean anything.
  static gpu::Texture target(int w, int h, gpu::Format f = gpu::Format::RGBA8) {
    gpu::TextureDesc d;
    d.format = f;
    d.width = w;
    d.height = h;
    d.bind = gpu::BindTarget | gpu::BindSampled;
    return gpu::createTexture(d, nullptr);
  }
  // Sets what a draw needs except the pixel program, which the caller selects first.
  static void fullscreen(gpu::Texture t, int w, int h) {
    gpu::setTargets(&t, 1, {});
    gpu::setViewport(0, 0, float(w), float(h));
    gpu::setLayout(gpu::Layout::None);
    gpu::setRaster(gpu::Raster::Flat);
    gpu::setDepth(gpu::Depth::Off);
    gpu::setBlend(gpu::Blend::Opaque);
    gpu::setProgram(gpu::Stage::Vertex, gpu::Program::VSFull);
    // No vertex buffer is needed: ids 0, 1 and 2 become (-1, 1), (3, 1) and (-1, -3), a single
    // triangle that covers the whole viewport.
    gpu::draw(3);
  }
};

TEST_F(D3DFixture, CompileErrorsAreOneLinePerEntryInOrder) {
  std::string err;
  EXPECT_TRUE(gpu::compile(gpu::Program::VSFull, err));
  EXPECT_TRUE(gpu::compile(gpu::Program::PSUI, err));
  EXPECT_TRUE(err.empty()) << err;
  EXPECT_FALSE(gpu::compile(gpu::Program::PSTone, err));
  // err still holds the PSTone text, so compile has to append to it rather than overwrite.
  EXPECT_FALSE(gpu::compile(gpu::Program::PSFxaa, err));
  ASSERT_EQ(err.rfind("PSTone: ", 0), 0u) << err;
  const size_t second = err.find("\nPSFxaa: ");
  ASSERT_NE(second, std::string::npos) << err;
  EXPECT_EQ(err.back(), '\n');
  // Each entry ends with exactly one newline, so a message that brings its own must not produce a
  // blank line.
  EXPECT_EQ(err.find("\n\n"), std::string::npos) << err;
}

TEST_F(D3DFixture, DrawsClearsAndReadsBackAndAFailedProgramDrawsNothing) {
  std::string err;
  ASSERT_TRUE(gpu::compile(gpu::Program::VSFull, err) && gpu::compile(gpu::Program::PSUI, err)) << err;
  gpu::compile(gpu::Program::PSTone, err);  // not in the program: stays unusable

  gpu::Texture t = target(64, 32);
  ASSERT_TRUE(t);
  // Green is the marker: byte 1 of a pixel stays 255 until something draws over it, and PSUI's red
  // turns it to 0.
  gpu::clearColour(t, 0, 1, 0, 1);
  std::vector<uint8_t> px;
  ASSERT_TRUE(gpu::readBack(t, px));
  // Rows come back tightly packed, 64 * 32 pixels of 4 bytes = 8192, with no row padding.
  ASSERT_EQ(px.size(), 64u * 32 * 4);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[1], 255);

  gpu::setProgram(gpu::Stage::Pixel, gpu::Program::PSTone);
  fullscreen(t, 64, 32);
  ASSERT_TRUE(gpu::readBack(t, px));
  EXPECT_EQ(px[1], 255) << "a program that failed to compile must not draw";

  gpu::setProgram(gpu::Stage::Pixel, gpu::Program::PSUI);
  fullscreen(t, 64, 32);
  ASSERT_TRUE(gpu::readBack(t, px));
  // Byte 8188, the red of the bottom-right pixel; with pixel 0 it shows that the triangle reached
  // both opposite corners.
  const size_t last = px.size() - 4;
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[last], 255);
  gpu::release(t);
  // release also clears the caller's id, so it tests as null afterwards.
  EXPECT_FALSE(t);
}

TEST_F(D3DFixture, CopiesAndResolvesLevelZero) {
  gpu::Texture src = target(64, 32), same = target(64, 32), small = target(32, 16);
  gpu::clearColour(src, 0, 0, 1, 1);
  // White first, so a pixel the copy missed would still have red at 255.
  gpu::clearColour(small, 1, 1, 1, 1);
  gpu::copyTexture(same, src);
  gpu::copyTexture(small, src);  // the common top-left part
  std::vector<uint8_t> px;
  ASSERT_TRUE(gpu::readBack(same, px));
  EXPECT_EQ(px[2], 255);
  EXPECT_EQ(px[0], 0);
  ASSERT_TRUE(gpu::readBack(small, px));
  ASSERT_EQ(px.size(), 32u * 16 * 4);
  // The last pixel of the small texture: red 0 and blue 255 show that the copy filled it to its
  // far corner.
  EXPECT_EQ(px[px.size() - 4], 0);
  EXPECT_EQ(px[px.size() - 2], 255);

  // The device may support fewer than the 4 samples asked for; at 1 there is nothing to resolve
  // and this part is left out.
  const int samples = gpu::supportedSamples(gpu::Format::RGBA16F, 4);
  if (samples > 1) {
    gpu::TextureDesc ms;
    ms.format = gpu::Format::RGBA16F;
    ms.width = 16;
    ms.height = 8;
    ms.samples = samples;
    ms.bind = gpu::BindTarget;
    gpu::Texture msTex = gpu::createTexture(ms, nullptr);
    gpu::Texture resolved = target(16, 8, gpu::Format::RGBA16F);
    ASSERT_TRUE(msTex && resolved);
    gpu::clearColour(msTex, 0.5f, 0.25f, 1.0f, 1.0f);
    EXPECT_FALSE(gpu::readBack(msTex, px));  // multisampled: resolve first
    gpu::resolve(resolved, msTex);
    ASSERT_TRUE(gpu::readBack(resolved, px));
    // Four half floats make 8 bytes a pixel, so 16 * 8 * 8 = 1024.
    ASSERT_EQ(px.size(), 16u * 8 * 8);
    // Low byte first. 0x3800 has exponent field 14 and no fraction bits, which is 2^(14-15).
    EXPECT_EQ(px[0] | px[1] << 8, 0x3800);  // 0.5 as a half float
  }
}

TEST_F(D3DFixture, FailedCreationsGiveNullIdsThatEveryCallAccepts) {
  std::string err;
  gpu::compile(gpu::Program::VSFull, err);
  gpu::compile(gpu::Program::PSUI, err);
  // 100000 is beyond Direct3D 11's limit of 16384 texels a side.
  gpu::Texture huge = target(100000, 4, gpu::Format::RGBA16F);
  EXPECT_FALSE(huge);
  gpu::TextureDesc odd;
  odd.format = gpu::Format::D32F;
  odd.bind = gpu::BindDepth | gpu::BindSampled;  // plain D32F cannot be sampled
  EXPECT_FALSE(gpu::createTexture(odd, nullptr));
  EXPECT_FALSE(gpu::createBuffer(gpu::BufferKind::Vertex, 0, 0, nullptr, true));
  EXPECT_FALSE(gpu::createBuffer(gpu::BufferKind::Index, 64, 4, nullptr, false));  // immutable without contents
  // 100 bytes hold two elements of 48 with 4 left over, and a structured buffer must be a whole
  // number of elements.
  EXPECT_FALSE(gpu::createBuffer(gpu::BufferKind::Structured, 100, 48, nullptr, true));

  // A default-constructed id is null. The calls below return nothing to check; the test passes if
  // they come back without crashing.
  gpu::Buffer noBuffer;
  gpu::updateBuffer(noBuffer, "x", 1);
  gpu::setVertexBuffer(noBuffer, 52);
  gpu::setIndexBuffer(noBuffer);
  gpu::setLayout(gpu::Layout::Mesh);
  gpu::drawIndexed(36);
  fullscreen(huge, 16, 16);
  gpu::clearColour(huge, 1, 1, 1, 1);
  gpu::clearDepth(huge, 0);
  gpu::generateMips(huge);
  gpu::copyTexture(huge, huge);
  gpu::resolve(huge, huge);
  std::vector<uint8_t> px;
  EXPECT_FALSE(gpu::readBack(huge, px));
  gpu::TextureDesc d;
  EXPECT_FALSE(gpu::describe(huge, d));
}

TEST_F(D3DFixture, TargetsDepthArraysAndBackBufferFollowResize) {
  gpu::TextureDesc d;
  gpu::Texture bb = gpu::backBuffer();
  ASSERT_TRUE(gpu::describe(bb, d));
  EXPECT_EQ(d.width, info.width);
  EXPECT_EQ(d.height, info.height);
  EXPECT_TRUE(gpu::resize(200, 100));
  ASSERT_TRUE(gpu::describe(gpu::backBuffer(), d));
  // The id survives a resize while the size behind it changes, which is why bb can still be used
  // as a target further down.
  EXPECT_EQ(gpu::backBuffer(), bb);
  EXPECT_EQ(d.width, 200);
  EXPECT_EQ(d.height, 100);

  gpu::TextureDesc shadow;
  shadow.format = gpu::Format::D32F_Sampled;
  shadow.width = shadow.height = 64;
  shadow.layers = 4;
  shadow.bind = gpu::BindDepth | gpu::BindSampled;
  gpu::Texture sm = gpu::createTexture(shadow, nullptr);
  ASSERT_TRUE(sm);
  for (int slice = 0; slice < 4; ++slice) {
    gpu::setTargets(nullptr, 0, sm, slice);
    // The slices get 0.75, 0.5, 0.25 and 0, all different, so reading 0.75 back identifies slice
    // 0.
    gpu::clearDepth(sm, 0.75f - 0.25f * slice, slice);
  }
  std::vector<uint8_t> px;
  ASSERT_TRUE(gpu::readBack(sm, px));  // slice 0
  ASSERT_EQ(px.size(), 64u * 64 * 4);
  float z = 1;
  std::memcpy(&z, px.data(), 4);
  EXPECT_EQ(z, 0.75f);

  gpu::TextureDesc mipped;
  mipped.format = gpu::Format::RGBA16F;
  mipped.width = 32;
  mipped.height = 16;
  // 0 asks for the full chain: widths 32, 16, 8, 4, 2, 1 give the 6 levels checked below.
  mipped.mips = 0;
  mipped.bind = gpu::BindTarget | gpu::BindSampled;
  mipped.genMips = true;
  gpu::Texture mt = gpu::createTexture(mipped, nullptr);
  ASSERT_TRUE(gpu::describe(mt, d));
  EXPECT_EQ(d.mips, 6);  // 32x16 down to 1x1
  gpu::generateMips(mt);

  gpu::setTargets(&bb, 1, {});
  gpu::clearColour(bb, 0, 0, 1, 1);
  gpu::PresentResult r = gpu::present(0, true);
  EXPECT_FALSE(r.deviceLost);
  gpu::waitFrameLatency();
  // The answer never drops below 1, so it can be used directly as a sample count.
  EXPECT_GE(gpu::supportedSamples(gpu::Format::RGBA16F, 8), 1);
  EXPECT_EQ(gpu::supportedSamples(gpu::Format::RGBA16F, 1), 1);
}

TEST(D3DNoDevice, EveryCallIsSafeBeforeInitAndAfterShutdown) {
  // Puts the layer in its no-device state whatever ran before, and shows that shutdown accepts
  // having nothing to release.
  gpu::shutdown();
  gpu::Texture t = gpu::backBuffer();
  EXPECT_FALSE(t);
  std::string err;
  EXPECT_FALSE(gpu::compile(gpu::Program::PSMain, err));
  EXPECT_EQ(err.rfind("PSMain: ", 0), 0u);
  EXPECT_FALSE(gpu::createBuffer(gpu::BufferKind::Constant, 128, 0, nullptr, true));
  gpu::setProgram(gpu::Stage::Vertex, gpu::Program::VSMain);
  gpu::draw(3);
  // Without a device resize still reports success and present reports no lost device.
  EXPECT_TRUE(gpu::resize(10, 10));
  gpu::PresentResult r = gpu::present(1, false);
  EXPECT_FALSE(r.deviceLost);
  gpu::waitFrameLatency();
  gpu::flush();
}

}  // namespace
