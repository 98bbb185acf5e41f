// Mip chains of half-float RGBA images made on the CPU, bit for bit as Mesa's llvmpipe makes them with
// glGenerateTextureMipmap where every level is exactly half its parent: the OpenGL device uses them in place of
// that driver's slow float blits.
#pragma once
#include <cstdint>
#include <vector>

// A float as llvmpipe's blit writes it to a half-float target: rounded toward zero, with subnormals.
uint16_t halfTowardZero(float v);

// Whether every level of a chain of `mips` levels from w x h is exactly half its parent in each axis (or 1 there).
bool halfMipsExact(int w, int h, int mips);

// Levels 1..mips-1 (entry 0 stays empty) of an RGBA half-float image whose rows are rowPitch bytes apart (0: tightly
// packed), each tightly packed: each texel the bilinear blend of its 2x2 parent texels (across, then down, at
// weights of one half) in float, rounded toward zero. Only for chains where halfMipsExact holds.
std::vector<std::vector<uint16_t>> halfMipChain(const uint8_t* pixels, int rowPitch, int w, int h, int mips);
