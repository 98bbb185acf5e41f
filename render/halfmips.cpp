/*
 * Shrinks a half-float image level by level in memory. halfMipChain widens the parent's halves to
 * float through a table, blends them there and stores the result through halfTowardZero, so
 * precision is lost once per level. Each level reads the already rounded one before it, so they
 * must be built in order. Callers ask halfMipsExact first.
 */
#include "render/halfmips.h"

#include <algorithm>
#include <cstring>

#include "render/hdr.h"

uint16_t halfTowardZero(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, 4);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
  const uint32_t a = bits & 0x7fffffffu;
  if (a > 0x7f800000u) return uint16_t(sign | 0x7e00u);  // NaN
  if (a == 0x7f800000u) return uint16_t(sign | 0x7c00u);
  if (a >= 0x47800000u) return uint16_t(sign | 0x7bffu);  // 65536 and above: the largest finite half
  if (a < 0x33800000u) return sign;                     // under the smallest subnormal, 2^-24
  const int e = int(a >> 23) - 127;
  // Cutting the low 13 mantissa bits is the rounding toward zero. 1.0 has e = 0 and gives 15 << 10
  // = 0x3c00.
  if (e >= -14) return uint16_t(sign | uint32_t(e + 15) << 10 | ((a >> 13) & 0x3ffu));
  // The hidden leading bit is made explicit before the shift: 2^-24 has e = -24, and 0x800000 >>
  // 23 leaves 1.
  return uint16_t(sign | (((a & 0x7fffffu) | 0x800000u) >> (-e - 1)));  // subnormal: whole 2^-24 steps
}

bool halfMipsExact(int w, int h, int mips) {
  if (w < 1 || h < 1) return false;
  // A 6x4 image passes with 2 levels but not with 3, as its 3x2 level cannot be halved evenly.
  for (int level = 1; level < mips; ++level, w = std::max(1, w / 2), h = std::max(1, h / 2))
    if ((w % 2 && w != 1) || (h % 2 && h != 1)) return false;
  return true;
}

std::vector<std::vector<uint16_t>> halfMipChain(const uint8_t* pixels, int rowPitch, int w, int h, int mips) {
  // Every half as a float, looked up: the chain reads each texel of the image once.
  static const std::vector<float> floats = [] {
    std::vector<float> t(65536);
    for (uint32_t i = 0; i < 65536; ++i) t[i] = floatFromHalf(uint16_t(i));
    return t;
  }();
  auto half = [](float a, float b) { return a + 0.5f * (b - a); };
  std::vector<std::vector<uint16_t>> chain(size_t(std::max(mips, 1)));
  std::vector<uint16_t> row0(size_t(w) * 4), row1(size_t(w) * 4);
  for (size_t l = 1; l < chain.size(); ++l) {
    const int cw = std::max(1, w / 2), ch = std::max(1, h / 2);
    std::vector<uint16_t>& level = chain[l];
    level.resize(size_t(cw) * ch * 4);
    // The parent's rows: the image's (rowPitch apart, copied out as halves may sit unaligned) or the last level's.
    auto parentRow = [&](int y, std::vector<uint16_t>& scratch) -> const uint16_t* {
      if (l > 1) return &chain[l - 1][size_t(y) * w * 4];
      std::memcpy(scratch.data(), pixels + size_t(y) * size_t(rowPitch > 0 ? rowPitch : w * 8), size_t(w) * 8);
      return scratch.data();
    };
    for (int y = 0; y < ch; ++y) {
      // The clamp matters once an axis is down to 1: the same row is read twice and the blend
      // leaves it unchanged.
      const uint16_t* r0 = parentRow(std::min(2 * y, h - 1), row0);
      const uint16_t* r1 = parentRow(std::min(2 * y + 1, h - 1), row1);
      for (int x = 0; x < cw; ++x) {
        const int x0 = std::min(2 * x, w - 1) * 4, x1 = std::min(2 * x + 1, w - 1) * 4;
        for (int c = 0; c < 4; ++c) {
          const float top = half(floats[r0[x0 + c]], floats[r0[x1 + c]]);
          const float bottom = half(floats[r1[x0 + c]], floats[r1[x1 + c]]);
          level[(size_t(y) * cw + x) * 4 + size_t(c)] = halfTowardZero(half(top, bottom));
        }
      }
    }
    // parentRow sees w by reference as the parent's width, so it may change only after the level
    // is finished.
    w = cw;
    h = ch;
  }
  return chain;
}
