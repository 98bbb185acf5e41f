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
  if (e >= -14) return uint16_t(sign | uint32_t(e + 15) << 10 | ((a >> 13) & 0x3ffu));
  return uint16_t(sign | (((a & 0x7fffffu) | 0x800000u) >> (-e - 1)));  // subnormal: whole 2^-24 steps
}

bool halfMipsExact(int w, int h, int mips) {
  if (w < 1 || h < 1) return false;
  for (int level = 1; level < mips; ++level, w = std::max(1, w / 2), h = std::max(1, h / 2))
    if ((w % 2 && w != 1) || (h % 2 && h != 1)) return false;
  return true;
}

std::vector<std::vector<uint16_t>> halfMipChain(const uint8_t* pixels, int rowPitch, int w, int h, int mips) {
  std::vector<std::vector<uint16_t>> chain(size_t(std::max(mips, 1)));
  std::vector<float> parent(size_t(w) * h * 4), child;
  const size_t pitch = rowPitch > 0 ? size_t(rowPitch) : size_t(w) * 8;
  for (int y = 0; y < h; ++y)
    for (int i = 0; i < w * 4; ++i) {
      uint16_t v;
      std::memcpy(&v, pixels + size_t(y) * pitch + size_t(i) * 2, 2);
      parent[size_t(y) * w * 4 + size_t(i)] = floatFromHalf(v);
    }
  auto half = [](float a, float b) { return a + 0.5f * (b - a); };
  for (size_t l = 1; l < chain.size(); ++l) {
    const int cw = std::max(1, w / 2), ch = std::max(1, h / 2);
    std::vector<uint16_t>& level = chain[l];
    level.resize(size_t(cw) * ch * 4);
    child.resize(level.size());
    for (int y = 0; y < ch; ++y) {
      const float* r0 = &parent[size_t(std::min(2 * y, h - 1)) * w * 4];
      const float* r1 = &parent[size_t(std::min(2 * y + 1, h - 1)) * w * 4];
      for (int x = 0; x < cw; ++x) {
        const int x0 = std::min(2 * x, w - 1) * 4, x1 = std::min(2 * x + 1, w - 1) * 4;
        for (int c = 0; c < 4; ++c) {
          const size_t o = (size_t(y) * cw + x) * 4 + size_t(c);
          level[o] = halfTowardZero(half(half(r0[x0 + c], r0[x1 + c]), half(r1[x0 + c], r1[x1 + c])));
          child[o] = floatFromHalf(level[o]);  // the next level is made from the stored halves
        }
      }
    }
    parent.swap(child);
    w = cw;
    h = ch;
  }
  return chain;
}
