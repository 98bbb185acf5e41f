// The DXIL containers carried in the program: the container digest algorithm against the compiler's published
// values, the structure checker on a hand-made container, and the real containers against the HLSL they were
// compiled from.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/crypto.h"
#include "render/dxr_container.h"
#include "render/dxr_shaders.h"

using namespace dxr;

namespace {

// Returns the 16 digest bytes as four words in host byte order, so they compare directly with
// constants written as 32-bit words.
std::vector<uint32_t> digestOf(const std::string& s) {
  uint8_t d[16];
  containerHash(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size()), d);
  std::vector<uint32_t> w(4);
  std::memcpy(w.data(), d, 16);
  return w;
}

// Writes in host byte order with no bounds check, so b must already hold at + 4 bytes.
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// DXBC with RTS0, PSV0 (runtime info 2 with a thread-group size) and a DXIL program header.
std::vector<uint8_t> makeContainer(uint32_t version, uint32_t tx, uint32_t ty, uint32_t tz, bool withRoot = true) {
  std::vector<std::vector<uint8_t>> parts;
  // Each part is a four-character code, the body size without this 8-byte header, then the body.
  auto part = [&](const char* cc, std::vector<uint8_t> body) {
    std::vector<uint8_t> p(8);
    std::memcpy(p.data(), cc, 4);
    put32(p, 4, uint32_t(body.size()));
    p.insert(p.end(), body.begin(), body.end());
    parts.push_back(p);
  };
  if (withRoot) part("RTS0", std::vector<uint8_t>(24, 0));
  // A 4-byte size field precedes the 48 bytes of runtime info, so the thread counts at 36, 40 and
  // 44 are offsets into the info and the last one ends exactly at the buffer's end.
  std::vector<uint8_t> psv(4 + 48, 0);
  put32(psv, 0, 48);
  put32(psv, 4 + 36, tx), put32(psv, 4 + 40, ty), put32(psv, 4 + 44, tz);
  part("PSV0", psv);
  std::vector<uint8_t> dxil(24, 0);
  put32(dxil, 0, version);
  std::memcpy(dxil.data() + 8, "DXIL", 4);
  part("DXIL", dxil);
  // A 32-byte header, then one 4-byte offset per part. With three parts the first begins at 44,
  // the others at 76 and 136, and the whole is 168 bytes.
  std::vector<uint8_t> c(32 + 4 * parts.size(), 0);
  std::memcpy(c.data(), "DXBC", 4);
  c[20] = 1;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The size before the insert is where this part will start.
    put32(c, 32 + 4 * i, uint32_t(c.size()));
    c.insert(c.end(), parts[i].begin(), parts[i].end());
  }
  put32(c, 24, uint32_t(c.size()));
  put32(c, 28, uint32_t(parts.size()));
  // Must come last: the digest covers everything from byte 20, including the size and part count
  // just written, and is stored in bytes 4 to 19, outside its own input.
  containerHash(c.data() + 20, uint32_t(c.size() - 20), c.data() + 4);
  return c;
}

// Binary mode keeps line endings as they are on disk, since the hash depends on them. A file that
// cannot be opened reads as an empty string.
std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string sha256Hex(const std::string& text) {
  uint8_t d[32];
  if (!sha256(reinterpret_cast<const uint8_t*>(text.data()), text.size(), d)) return {};
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (uint8_t b : d) s += hex[b >> 4], s += hex[b & 15];
  return s;
}

}  // namespace

TEST(DxrContainer, DigestMatchesTheCompilersPublishedValues) {
  const std::string az = "abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(digestOf(""), (std::vector<uint32_t>{0xf6600d14, 0xbae275b7, 0xd4be4a4e, 0xa1e9b201}));
  // Five runs of 26 + 6 letters make 160 characters, the same length as the three inputs below.
  EXPECT_EQ(digestOf(az + "abcdef" + az + "ghijkl" + az + "mnopqr" + az + "stuvwx" + az + "yzabcd"),
            (std::vector<uint32_t>{0x00830fe6, 0xd8d8a035, 0xe6d62794, 0x016629df}));
  EXPECT_EQ(digestOf(std::string(160, 'a')), (std::vector<uint32_t>{0xa5e5a0bb, 0xd96dd9f8, 0x0b4b7191, 0xd63aa54a}));
  EXPECT_EQ(digestOf(std::string(160, 'z')), (std::vector<uint32_t>{0x58ed1b7a, 0x90ede58b, 0xf9ad857c, 0x5440e613}));
  std::string ab;
  for (int i = 0; i < 80; ++i) ab += "ab";
  EXPECT_EQ(digestOf(ab), (std::vector<uint32_t>{0xf4fc06fc, 0x0bbd9ef7, 0x765ae0f7, 0x52a55925}));
}

TEST(DxrContainer, StructureChecks) {
  // The version word holds the shader kind from bit 16, the major version from bit 4 and the minor
  // in the low four bits: 0x50065 is kind 5, version 6.5.
  std::vector<uint8_t> c = makeContainer((5u << 16) | (6u << 4) | 5u, 8, 8, 1);
  ContainerInfo info;
  std::string err;
  ASSERT_TRUE(checkContainer(c.data(), c.size(), info, err)) << err;
  EXPECT_EQ(info.shaderKind, 5);
  EXPECT_EQ(info.major * 10 + info.minor, 65);
  EXPECT_EQ(info.threads[0], 8u);
  EXPECT_EQ(info.threads[2], 1u);

  struct Case { size_t at; uint8_t value; std::string error; };
  // The values are XORed in. Byte 24 turns the size 168 into 87, and byte 32 turns the first
  // offset 44 into 220, past the end. Both edits also spoil the digest, so these errors are only
  // reported if the structure is checked before the digest.
  for (Case k : {Case{0, 'X', "not a DXIL container"}, Case{c.size() - 1, 0xEE, "the digest does not match the contents"},
                 Case{24, 0xFF, "container size does not match its data"}, Case{32, 0xF0, "part outside the container"}}) {
    std::vector<uint8_t> bad = c;
    bad[k.at] ^= k.value;
    EXPECT_FALSE(checkContainer(bad.data(), bad.size(), info, err)) << k.at;
    EXPECT_EQ(err, k.error) << k.at;
  }
  // The digest is computed without the root part, so it still matches and the absent part is what
  // gets reported.
  std::vector<uint8_t> noRoot = makeContainer((5u << 16) | 0x60, 64, 1, 1, false);
  EXPECT_FALSE(checkContainer(noRoot.data(), noRoot.size(), info, err));
  EXPECT_EQ(err, "no root signature part");
  // Ten bytes cannot hold the 32-byte header.
  EXPECT_FALSE(checkContainer(c.data(), 10, info, err));
}

// Each container with the HLSL it came from (recorded as render/shaders/dxil/<name>.sha256 when compiled).
TEST(DxrContainer, CarriedContainersMatchTheirSource) {
  struct Want { Container c; const char* entry; int sm; uint32_t tx; };
  const Want wants[] = {{Container::Trace, "dxr_trace.hlsl", 65, 8}, {Container::Shadow, "dxr_shadow.hlsl", 65, 8},
                        {Container::Skin, "dxr_skin.hlsl", 60, 64}};
  const std::string dir = std::string(QB_SOURCE_DIR) + "/render/shaders/";
  // Names are gathered rather than failing at once, so one run lists them all.
  std::string missing, stale;
  int present = 0;
  for (const Want& w : wants) {
    const char* name = containerName(w.c);
    const Blob b = container(w.c);
    if (!b.size) {
      missing += std::string(" ") + name;
      continue;
    }
    ++present;
    ContainerInfo info;
    std::string err;
    EXPECT_TRUE(checkContainer(b.data, b.size, info, err)) << name << ": " << err;
    EXPECT_EQ(info.shaderKind, 5) << name;
    EXPECT_EQ(info.major * 10 + info.minor, w.sm) << name;
    EXPECT_EQ(info.threads[0], w.tx) << name;
    // The height follows from the width: 8 means 8 x 8 x 1 groups, 64 means 64 x 1 x 1.
    EXPECT_EQ(info.threads[1], w.tx == 8 ? 8u : 1u) << name;
    EXPECT_EQ(info.threads[2], 1u) << name;
    // The recorded hash is over the joined text, so the order counts: math, then common (not for
    // Skin), then the entry file.
    std::string source = readText(dir + "dxr_math.hlsli");
    if (w.c != Container::Skin) source += readText(dir + "dxr_common.hlsli");
    source += readText(dir + w.entry);
    std::string recorded = readText(dir + "dxil/" + name + ".sha256");
    // Keeps only the first word, dropping a file name or newline after the digest.
    recorded = recorded.substr(0, recorded.find_first_of(" \n"));
    if (recorded != sha256Hex(source)) stale += std::string(" ") + name;
  }
  // Skips only when no container is present; a partial set goes on and fails below.
  if (present == 0) GTEST_SKIP() << "no compiled containers in this tree; the backend stops at start";
  EXPECT_TRUE(missing.empty()) << "containers missing:" << missing;
  EXPECT_TRUE(stale.empty()) << "HLSL changed since compiling; rebuild:" << stale;
}
