// Culling of a frame's draw lists: 10,000 items against the camera frustum and a shadow cascade.
#include <benchmark/benchmark.h>

#include <random>

#include "render/frame_logic.h"

namespace {

// The fixed seed gives the same items on each run. Heights are scaled to within 30 of zero, so the
// items form a wide, flat field.
std::vector<DrawItem> scatter(int n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> pos(-1500.0f, 1500.0f), rad(0.5f, 20.0f);
  const uint32_t kinds[] = {0, F_TREE, F_SWAY, F_LEAF, F_FAN, F_ROAD};
  std::vector<DrawItem> items(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    DrawItem& it = items[size_t(i)];
    it.mesh = i;
    it.centre = Vec3(pos(rng), pos(rng) * 0.02f, pos(rng));
    it.radius = rad(rng);
    it.material.flags = kinds[i % 6];
    // 17 shares no factor with the 6 kinds, so transparent items turn up among all of them.
    it.material.transparent = i % 17 == 0;
  }
  return items;
}

// Depth comes out as 0.05 divided by distance: 1 at the near plane, falling towards 0 far away,
// with no far plane. The field of view is 1 radian, matching the values given to fitCascades
// below.
Mat4 viewProj() {
  Mat4 p;
  float f = 1.0f / std::tan(0.5f);
  p.m[0] = f / 1.78f;
  p.m[5] = f;
  p.m[10] = 0;
  p.m[11] = -1;
  p.m[14] = 0.05f;
  p.m[15] = 0;
  return p * lookAt(Vec3(0, 2, 0), Vec3(30, 1, -100), Vec3(0, 1, 0));
}

void BM_CullMain10k(benchmark::State& state) {
  std::vector<DrawItem> items = scatter(10000);
  Frustum fr = frustumPlanes(viewProj());
  CullParams p;
  // p keeps a pointer to fr, so fr must outlive the loop.
  p.frustum = &fr;
  p.camPos = Vec3(0, 2, 0);
  for (auto _ : state) {
    int kept = 0;
    for (const DrawItem& it : items) kept += acceptDraw(it, p);
    benchmark::DoNotOptimize(kept);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(items.size()));
}
BENCHMARK(BM_CullMain10k);

void BM_CullShadowCascades10k(benchmark::State& state) {
  std::vector<DrawItem> items = scatter(10000);
  Cascade cs[4];
  fitCascades(lookAt(Vec3(0, 2, 0), Vec3(30, 1, -100), Vec3(0, 1, 0)), 1.0f, 1.78f, 0.05f, Vec3(0, 2, 0),
              normalize(Vec3(0.3f, 0.7f, 0.2f)), 2048, cs);
  for (auto _ : state) {
    int kept = 0;
    for (int c = 0; c < 4; ++c) {
      CullParams p;
      p.shadow = true;
      p.cascadeCentre = cs[c].centre;
      p.cascadeRadius = cs[c].radius;
      p.sun = normalize(Vec3(0.3f, 0.7f, 0.2f));
      p.camPos = Vec3(0, 2, 0);
      for (const DrawItem& it : items) kept += acceptDraw(it, p);
    }
    benchmark::DoNotOptimize(kept);
  }
  // Each item is tested against four cascades, so one iteration counts as 40,000 tests.
  state.SetItemsProcessed(state.iterations() * int64_t(items.size()) * 4);
}
BENCHMARK(BM_CullShadowCascades10k);

}  // namespace
