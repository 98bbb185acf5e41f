/*
 * Validates a compiled shader container and reports what it holds. checkContainer proves the
 * header, part table and part bounds before reading through them, collects facts from the parts it
 * knows, and then compares the stored digest with the one containerHash computes over the
 * contents.
 */
#include "render/dxr_container.h"

#include <cstring>

namespace dxr {
namespace {

// Assembles little-endian words byte by byte, so the data needs no alignment.
uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// s must be 1..31, since a shift by 32 is undefined; the table below uses 4..23.
uint32_t rotl(uint32_t v, int s) { return (v << s) | (v >> (32 - s)); }
constexpr uint32_t fourcc(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

void md5Block(uint32_t st[4], const uint32_t x[16]) {
  static const uint32_t K[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501, 0x698098d8,
      0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
      0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8, 0x21e1cde6, 0xc33707d6, 0xf4d50d87,
      0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
      0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039,
      0xe6db99e5, 0x1fa27cf8, 0xc4ac5665, 0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
      0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb,
      0xeb86d391};
  static const int S[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
  uint32_t a = st[0], b = st[1], c = st[2], d = st[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) f = (b & c) | (~b & d), g = i;
    else if (i < 32) f = (b & d) | (c & ~d), g = (5 * i + 1) % 16;
    else if (i < 48) f = b ^ c ^ d, g = (3 * i + 5) % 16;
    else f = c ^ (b | ~d), g = (7 * i) % 16;
    const uint32_t t = d;
    d = c;
    c = b;
    // Each group of 16 steps cycles through its own four rotations: step 21 uses S[5], which is 9.
    b = b + rotl(a + f + x[g] + K[i], S[(i / 16) * 4 + i % 4]);
    a = t;
  }
  st[0] += a, st[1] += b, st[2] += c, st[3] += d;
}

}  // namespace

// MD5 rounds with the container's own padding: the bit length opens the last block and 1 | 2n closes it.
void containerHash(const uint8_t* data, uint32_t n, uint8_t out[16]) {
  uint32_t st[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  uint32_t x[16];
  const uint32_t full = n / 64 * 64;
  for (uint32_t off = 0; off < full; off += 64) {
    for (int i = 0; i < 16; ++i) x[i] = rd32(data + off + 4 * i);
    md5Block(st, x);
  }
  const uint32_t left = n - full;
  uint8_t block[64];
  // The last block needs 4 bytes for the length in front, the 0x80 marker and 4 closing bytes.
  // With 55 bytes left the marker sits at 59, just before word 15; with 56 it would be
  // overwritten, so the data gets a block of its own and the lengths go into an extra one.
  if (left < 56) {
    std::memset(block, 0, 64);
    std::memcpy(block + 4, data + full, left);
    block[4 + left] = 0x80;
  } else {
    std::memset(block, 0, 64);
    std::memcpy(block, data + full, left);
    block[left] = 0x80;
    for (int i = 0; i < 16; ++i) x[i] = rd32(block + 4 * i);
    md5Block(st, x);
    std::memset(block, 0, 64);
  }
  for (int i = 0; i < 16; ++i) x[i] = rd32(block + 4 * i);
  // Set after the words are loaded, as they replace the zeroed first and last four bytes. For n =
  // 100 they are 800 and 201.
  x[0] = n << 3;
  x[15] = 1 | (n << 1);
  md5Block(st, x);
  std::memcpy(out, st, 16);
}

bool checkContainer(const uint8_t* data, size_t size, ContainerInfo& info, std::string& error) {
  info = {};
  if (!data || size < 32 || rd32(data) != fourcc('D', 'X', 'B', 'C')) return error = "not a DXIL container", false;
  const uint32_t total = rd32(data + 24), parts = rd32(data + 28);
  if (total != size) return error = "container size does not match its data", false;
  // Divides instead of multiplying the count, so a huge count cannot overflow past the check.
  if (parts > (size - 32) / 4) return error = "part table outside the container", false;
  for (uint32_t i = 0; i < parts; ++i) {
    const uint32_t off = rd32(data + 32 + 4 * i);
    // size is at least 32 here, so size - 8 cannot wrap, and the first test must pass before the
    // length at off + 4 is read.
    if (off > size - 8 || rd32(data + off + 4) > size - off - 8) return error = "part outside the container", false;
    const uint32_t kind = rd32(data + off), len = rd32(data + off + 4);
    const uint8_t* p = data + off + 8;
    if (kind == fourcc('R', 'T', 'S', '0')) {
      info.rootSignature = len >= 4;
    } else if (kind == fourcc('D', 'X', 'I', 'L')) {
      if (len < 24 || rd32(p + 8) != fourcc('D', 'X', 'I', 'L')) return error = "DXIL part without a program", false;
      // The high half is the shader kind, the low byte the version: 0x00050060 gives kind 5,
      // version 6.0.
      const uint32_t version = rd32(p);
      info.program = true;
      info.shaderKind = int(version >> 16);
      info.major = int((version >> 4) & 0xF);
      info.minor = int(version & 0xF);
    } else if (kind == fourcc('P', 'S', 'V', '0')) {
      if (len < 4) return error = "empty pipeline-state part", false;
      const uint32_t infoSize = rd32(p);
      info.pipelineState = true;
      // The thread counts occupy bytes 36..47 after the size word, so both the declared size and
      // the real part length must cover them; otherwise info.threads keeps its reset value.
      if (infoSize >= 48 && len >= 4 + 48)
        for (int k = 0; k < 3; ++k) info.threads[k] = rd32(p + 4 + 36 + 4 * k);
    }
  }
  uint8_t digest[16];
  // Hashing starts at byte 20, past the tag and the stored digest. The cast loses nothing, as size
  // equals a 32-bit total.
  containerHash(data + 20, uint32_t(size - 20), digest);
  info.hashMatches = std::memcmp(digest, data + 4, 16) == 0;
  // Checked after the loop because parts may come in any order; info is already filled in when one
  // of these fails.
  if (!info.rootSignature) return error = "no root signature part", false;
  if (!info.pipelineState) return error = "no pipeline-state part", false;
  if (!info.program) return error = "no DXIL part", false;
  if (!info.hashMatches) return error = "the digest does not match the contents", false;
  return true;
}

}  // namespace dxr
