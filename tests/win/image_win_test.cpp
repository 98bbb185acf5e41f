// The imaging component's decoder under wine: the same fixtures as the Linux decoder test.
#include <gtest/gtest.h>

#include "online/image.h"
#include "tests/online/png_fixtures.h"

TEST(WinImage, DecodesRgbaAndRefusesOversizedPictures) {
  std::vector<uint8_t> px;
  int w = 0, h = 0;
  ASSERT_TRUE(decodeImage(kPngTwoByOne, px, w, h));
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(px, (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));
  EXPECT_TRUE(decodeImage(kPng4096x1, px, w, h));
  EXPECT_EQ(w, 4096);
  w = -1;
  EXPECT_FALSE(decodeImage(kPng4097x1, px, w, h));
  EXPECT_FALSE(decodeImage("not an image", px, w, h));
  EXPECT_EQ(w, -1);
}
