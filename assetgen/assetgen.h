// The stand-in asset generator: each function returns the bytes of one file. Deterministic: no clocks, no
// random devices, no host-dependent formatting.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "assetgen/model.h"

namespace ag {

std::vector<uint8_t> makeBikeModel();     // devo-vezoza.glb
std::vector<uint8_t> makeSceneryModel();  // vezoza.glb
std::vector<uint8_t> makeWinterModel();   // winter.glb

enum class SkyKind { Day, Sunrise, Night };
// Radiance RGBE file, run-length encoded, equirectangular width x width/2 (width a multiple of 256).
std::vector<uint8_t> makeSky(SkyKind kind, int width);
// Linear RGB floats of the same sky (for tests and previews).
std::vector<float> skyPixels(SkyKind kind, int width);

std::vector<uint8_t> makeLogoPng();
std::vector<uint8_t> makeKeyArtJpg(bool night);

// Small deterministic hash in [0, 1).
float hash01(uint32_t a, uint32_t b = 0, uint32_t c = 0);

}  // namespace ag
