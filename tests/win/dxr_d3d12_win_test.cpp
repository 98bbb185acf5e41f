// The hardware ray tracer's real start on this machine. Under wine there is no Direct3D 12 device with DXR 1.1,
// so start fails; the renderer's bridge then shows the unavailable text and never tries again.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "render/dxr_bridge.h"
#include "render/gpu.h"

namespace {

const char kProgram[] = "float4 PSUI() : SV_Target { return float4(1, 0, 0, 1); }\n";

int gStarts = 0;

struct DxrFixture : ::testing::Test {
  HWND hwnd = nullptr;
  bool device = false;
  void SetUp() override {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"QuillbrandDxrTest";
    RegisterClassW(&wc);
    hwnd = CreateWindowW(wc.lpszClassName, L"dxr test", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                         wc.hInstance, nullptr);
    gpu::DeviceInfo info;
    std::string err;
    device = gpu::init(hwnd, kProgram, sizeof kProgram - 1, info, err);  // the adapter the backend starts on
  }
  void TearDown() override {
    gpu::shutdown();
    if (hwnd) DestroyWindow(hwnd);
  }
};

}  // namespace

TEST_F(DxrFixture, RealStartFailsAtDeviceCreation) {
  const dxr::BridgeOps& ops = dxr::platformOps();
  std::string error;
  EXPECT_FALSE(ops.start(ops.ctx, false, error));
  EXPECT_EQ(error, "no Direct3D 12 device") << (device ? "on wine's Direct3D 11 adapter" : "without an adapter");
  ops.shutdown(ops.ctx);
  ops.shutdown(ops.ctx);  // twice is harmless
}

TEST_F(DxrFixture, BridgeShowsUnavailableAndNeverRetries) {
  dxr::BridgeOps ops = dxr::platformOps();
  static dxr::BridgeOps real;
  real = ops;
  gStarts = 0;
  ops.start = [](void* c, bool debug, std::string& e) {
    ++gStarts;
    return real.start(c, debug, e);
  };
  dxr::Bridge b;
  for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(dxr::ensureHardwareRT(b, ops, 64, 64, false));
  EXPECT_EQ(b.status, "Hardware ray tracing unavailable: no Direct3D 12 device");
  EXPECT_TRUE(b.givenUp);
  EXPECT_EQ(gStarts, 1);
  dxr::shutdownBridge(b, ops);
}
