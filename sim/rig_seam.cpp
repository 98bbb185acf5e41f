// Minimal rig behaviour for a headless race; the world layer's rig replaces it.
#include <cmath>

#include "sim/rig_seam.h"

void RiderRig::init(const RigTemplate&, const Vec3&) {}

void RiderRig::setBike(char letter) { bikeLetter = letter; }

void RiderRig::applyLook(const RiderLook& l) { look = l; }

Vec3 hexToLinear(uint32_t rgb) {
  const auto ch = [](uint32_t v) { return std::pow(static_cast<float>(v & 0xFF) / 255.0f, 2.2f); };
  return {ch(rgb >> 16), ch(rgb >> 8), ch(rgb)};
}
