/*
 * Checks that decodeImage turns compressed pictures into RGBA bytes with their width and height,
 * and that it refuses sides over 4096 as well as damaged input.
 */
#include <gtest/gtest.h>

#include "online/image.h"
#include "tests/online/png_fixtures.h"

namespace {

TEST(DecodeImage, PixelsComeOutAsRgbaRowsTopFirst) {
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(decodeImage(kPngTwoByOne, px, w, h));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  // Blue stays at 255 beside an alpha of 128, so colours are not multiplied by alpha.
  EXPECT_EQ(px, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));
}

TEST(DecodeImage, SidesUpToTheLimitDecodeAndBadInputLeavesTheOutputAlone) {
  struct Case {
    const std::string* bytes;
    bool ok;
    int w, h;
  } cases[] = {{&kPng4096x1, true, 4096, 1}, {&kPng1x4096, true, 1, 4096}, {&kPng4097x1, false, 0, 0}};
  for (const Case& c : cases) {
    // The odd starting values show whether a failed decode wrote to its outputs.
    std::vector<uint8_t> px{7};
    int w = -1, h = -1;
    EXPECT_EQ(decodeImage(*c.bytes, px, w, h), c.ok) << c.bytes->size();
    if (c.ok) {
      EXPECT_EQ(w, c.w);
      EXPECT_EQ(h, c.h);
      EXPECT_EQ(px.size(), size_t(c.w) * c.h * 4);
    } else {
      EXPECT_EQ(w, -1);
      EXPECT_EQ(px, std::vector<uint8_t>{7});
    }
  }
  // The cut at 8 bytes leaves just the PNG signature; the cut at 40 ends after the header chunk.
  const std::string bad[] = {"", "not an image", kPngTwoByOne.substr(0, 40), kPngTwoByOne.substr(0, 8)};
  for (const std::string& b : bad) {
    std::vector<uint8_t> px;
    int w = -1, h = -1;
    EXPECT_FALSE(decodeImage(b, px, w, h)) << b.size();
    EXPECT_EQ(w, -1);
  }
}

}  // namespace
