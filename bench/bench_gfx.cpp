// CPU cost of the renderer's own bookkeeping on the recording device (no GPU): one Gfx::render of a scene of a
// few thousand draw items with lamps, bones and particles, and one overlay frame of text through present.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "render/gfx.h"
#include "render/gpu_record.h"

namespace {

// The device state is reset and configured before a fresh Gfx is initialised on it, so nothing
// carries over from an earlier benchmark. A failed init aborts.
void startRenderer() {
  gpu::record::reset();
  gpu::record::state().record = false;
  gpu::record::state().windowWidth = 1920;
  gpu::record::state().windowHeight = 1080;
  gfx = Gfx{};
  std::string err;
  if (!gfx.init(err)) std::abort();
}

// Needs startRenderer() to have run, because it adds meshes to the global gfx and fills its lists.
// Those lists start empty only after that reset.
void buildScene(int items) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> pos(-600.0f, 600.0f), unit(0.0f, 1.0f);
  std::vector<Vertex> v(24);
  for (size_t i = 0; i < v.size(); ++i) {
    v[i].position[0] = float(i % 3);
    v[i].position[1] = float(i % 5);
    v[i].position[2] = float(i % 7);
  }
  std::vector<uint32_t> idx(36);
  for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint32_t(i % 24);
  for (int m = 0; m < 40; ++m) gfx.addMesh(v, idx);
  // Zero is listed three times, so three items in eight carry no flag.
  const uint32_t kinds[] = {0, 0, 0, F_TREE, F_SWAY, F_LEAF, F_ROAD, F_FAN};
  for (int i = 0; i < items; ++i) {
    DrawItem d;
    d.mesh = i % 40;
    d.centre = Vec3(pos(rng), unit(rng) * 10.0f, pos(rng));
    d.radius = 1.0f + unit(rng) * 10.0f;
    d.world.m[12] = d.centre.x;
    d.world.m[14] = d.centre.z;
    d.material.flags = kinds[i % 8];
    d.material.transparent = i % 23 == 0;
    gfx.staticList.push_back(d);
  }
  for (int i = 0; i < 80; ++i) gfx.persistentLamps.push_back(Lamp{Vec3(pos(rng), 5, pos(rng)), 20, Vec3(1, 1, 1), i % 2 == 0});
  gfx.lampFactor = 1;
  for (int i = 0; i < 8; ++i) {
    DrawItem rider;
    rider.mesh = i;
    // Eight riders with 40 bones each need the 320 matrices assigned below; changing one count
    // means changing the other.
    rider.boneOffset = i * 40;
    rider.centre = Vec3(float(i) * 3, 1, -10);
    rider.radius = 2;
    gfx.frameList.push_back(rider);
  }
  gfx.bones.assign(320, Mat4{});
  gfx.particles.resize(1500);
  for (Part& p : gfx.particles) p = Part{{pos(rng) * 0.05f, 1, pos(rng) * 0.05f, 0.3f}, {1, 1, 1, 1}, {0, 0, 1, 0}};
  gfx.camPos = Vec3(0, 2, 0);
  gfx.view = lookAt(gfx.camPos, Vec3(0, 2, -10), Vec3(0, 1, 0));
  Mat4 p;
  // Clears the matrix first, since only four entries are set afterwards and the rest have to be
  // zero. Depth is again the near distance divided by the distance from the camera.
  for (float& e : p.m) e = 0;
  float f = 1.0f / std::tan(0.5f);
  p.m[0] = f / (16.0f / 9.0f);
  p.m[5] = f;
  p.m[11] = -1;
  p.m[14] = gfx.nearPlane;
  gfx.proj = p;
}

void BM_GfxRender(benchmark::State& state) {
  startRenderer();
  buildScene(int(state.range(0)));
  for (auto _ : state) gfx.render();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_GfxRender)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

void BM_OverlayTextAndPresent(benchmark::State& state) {
  startRenderer();
  for (auto _ : state) {
    for (int line = 0; line < 60; ++line)
      gfx.text(20, 20.0f + float(line) * 16, 14, {1, 1, 1, 1}, "LAP 2/3  POS 4TH  BEST 1:02.345  +0.812", 0, 0);
    gfx.rect(0, 0, 400, 80, {0, 0, 0, 0.5f});
    // Presenting inside the loop makes each iteration one complete overlay frame.
    gfx.present();
  }
}
BENCHMARK(BM_OverlayTextAndPresent)->Unit(benchmark::kMicrosecond);

}  // namespace
