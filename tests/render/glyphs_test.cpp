// Glyph atlas and sign text on the platform's own rasteriser.
#include "render/glyphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

// Builds the atlas on first use and shares it between tests, so callers get it as const. The
// lambda initialising the second static runs once per process. EXPECT is used because ASSERT needs
// a function returning void.
const GlyphAtlas& atlas() {
  static GlyphAtlas a;
  static bool built = [] {
    std::string err;
    bool ok = buildGlyphAtlas(a, err);
    EXPECT_TRUE(ok) << err;
    return ok;
  }();
  // Repeated on each call, so after a failed build every test that asks for the atlas fails, not
  // just the first one.
  EXPECT_TRUE(built);
  return a;
}

// Sum of coverage inside a glyph's cell.
long cellInk(const GlyphAtlas& a, const Glyph& g) {
  // Glyph edges are fractions of the atlas. Adding 0.5 before the cast rounds to the nearest
  // pixel, so an edge that comes out as 12.9999 gives 13 and not 12. The right and bottom edges
  // are exclusive.
  int x0 = int(g.left * kGlyphAtlasWidth + 0.5f), x1 = int(g.right * kGlyphAtlasWidth + 0.5f);
  int y0 = int(g.top * kGlyphAtlasHeight + 0.5f), y1 = int(g.bottom * kGlyphAtlasHeight + 0.5f);
  long sum = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) sum += a.pixels[size_t(y) * kGlyphAtlasWidth + x];
  return sum;
}

TEST(GlyphAtlas, WhiteBlockAndEmptyControlCodes) {
  const GlyphAtlas& a = atlas();
  // Asserted first because the loop below indexes the pixels without further checks.
  ASSERT_EQ(a.pixels.size(), size_t(kGlyphAtlasWidth) * kGlyphAtlasHeight);
  for (int y = 0; y < kGlyphWhiteBlock; ++y)
    for (int x = 0; x < kGlyphWhiteBlock; ++x) EXPECT_EQ(a.pixels[size_t(y) * kGlyphAtlasWidth + x], 255);
  EXPECT_FLOAT_EQ(kGlyphWhiteU, 1.0f / 512);
  EXPECT_FLOAT_EQ(kGlyphWhiteV, 1.0f / 1024);
  for (int level = 0; level < kGlyphAtlasLevels; ++level)
    for (int c = 0; c < 32; ++c) {
      const Glyph& g = a.glyphs[level][c];
      EXPECT_EQ(g.width + g.height + g.advance + g.left + g.top + g.right + g.bottom, 0.0f);
    }
}

TEST(GlyphAtlas, MetricsAreSaneForEveryLevel) {
  const GlyphAtlas& a = atlas();
  for (int level = 0; level < kGlyphAtlasLevels; ++level) {
    const int S = kGlyphAtlasSizes[level];
    // Repeats the builder's padding rule with integer division: a size of 40 gives 40 / 10 + 2 = 6
    // pixels. If the builder's rule changes, this line and the padding in the overlap test must
    // follow.
    const int pad = S / 10 + 2;
    SCOPED_TRACE(S);
    for (int c = 32; c < 128; ++c) {
      const Glyph& g = a.glyphs[level][c];
      SCOPED_TRACE(c);
      EXPECT_GT(g.advance, 0.0f);
      EXPECT_LT(g.advance, 1.5f * S);
      EXPECT_EQ(g.width, g.advance + pad);  // origin-based cell keeps the right-hand pad
      EXPECT_GE(g.height, S);               // line height holds ascent and descent
      EXPECT_LT(g.height, 1.6f * S);
      EXPECT_NEAR((g.right - g.left) * kGlyphAtlasWidth, g.width, 1e-2);
      EXPECT_NEAR((g.bottom - g.top) * kGlyphAtlasHeight, g.height, 1e-2);
      EXPECT_GE(g.left, 0.0f);
      EXPECT_LE(g.right, 1.0f);
      EXPECT_LE(g.bottom, 1.0f);  // every level fits the atlas
      // Nothing is drawn over the white block.
      EXPECT_TRUE(g.left * kGlyphAtlasWidth >= kGlyphWhiteBlock || g.top * kGlyphAtlasHeight >= kGlyphWhiteBlock);
    }
    // A larger level has wider letters; a condensed face keeps digits narrower than the character height.
    if (level > 0) {
      // Implies that the levels are ordered from the largest size to the smallest.
      EXPECT_GT(a.glyphs[level - 1]['M'].advance, a.glyphs[level]['M'].advance);
    }
    EXPECT_LT(a.glyphs[level]['0'].advance, 0.75f * S);
    EXPECT_EQ(a.glyphs[level]['1'].advance, a.glyphs[level]['8'].advance);  // tabular digits keep timers steady
  }
}

TEST(GlyphAtlas, CellsHoldTheirCharactersAndDoNotOverlap) {
  const GlyphAtlas& a = atlas();
  for (int level = 0; level < kGlyphAtlasLevels; ++level) {
    SCOPED_TRACE(kGlyphAtlasSizes[level]);
    EXPECT_EQ(cellInk(a, a.glyphs[level][' ']), 0);
    // Code 127 has no printable character in ASCII; its slot holds the middle dot, which is why
    // the loops over glyphs run up to and including it.
    for (int c : {int('A'), int('g'), int('W'), int('0'), int('?'), int('|'), int('_'), 127}) EXPECT_GT(cellInk(a, a.glyphs[level][c]), 0) << c;
    // The middle dot is small and centred, unlike a full-height bar.
    EXPECT_LT(cellInk(a, a.glyphs[level][127]) * 3, cellInk(a, a.glyphs[level]['|']));
  }
  // Cells (with their left pad) never share atlas pixels, across all levels.
  struct R { float x0, y0, x1, y1; };
  std::vector<R> rects;
  for (int level = 0; level < kGlyphAtlasLevels; ++level) {
    // The left edge of a glyph excludes its left padding, so the padding is converted to atlas
    // fractions and subtracted to get the full area the cell occupies.
    const float pad = float(kGlyphAtlasSizes[level] / 10 + 2) / kGlyphAtlasWidth;
    for (int c = 32; c < 128; ++c) {
      const Glyph& g = a.glyphs[level][c];
      rects.push_back({g.left - pad, g.top, g.right, g.bottom});
    }
  }
  for (size_t i = 0; i < rects.size(); ++i)
    for (size_t j = i + 1; j < rects.size(); ++j) {
      const R &p = rects[i], &q = rects[j];
      const float eps = 1e-6f;
      // Two rectangles overlap only if they do so on both axes. The small margin lets neighbouring
      // cells share an edge despite float rounding.
      bool overlap = p.x0 < q.x1 - eps && q.x0 < p.x1 - eps && p.y0 < q.y1 - eps && q.y0 < p.y1 - eps;
      // The indices identify the cells: each level adds 96 glyphs, so i / 96 is the level and 32 +
      // i % 96 the code. For example, 100 is code 36 of level 1.
      ASSERT_FALSE(overlap) << i << " " << j;
    }
}

TEST(GlyphAtlas, BuildIsDeterministic) {
  GlyphAtlas b;
  std::string err;
  ASSERT_TRUE(buildGlyphAtlas(b, err)) << err;
  const GlyphAtlas& a = atlas();
  EXPECT_TRUE(a.pixels == b.pixels);
  // Compares the metrics byte for byte, with no tolerance, so even a last-bit difference in a
  // float fails.
  EXPECT_EQ(0, std::memcmp(a.glyphs, b.glyphs, sizeof a.glyphs));
}

TEST(GlyphStrip, RejectsSizesOutOfRange) {
  for (int size : {0, -5, 100000}) {
    GlyphStrip s;
    std::string err;
    EXPECT_FALSE(rasteriseGlyphStrip(size, s, err)) << size;
    EXPECT_FALSE(err.empty());
  }
}

// ---- Sign text ----

struct Rgba {
  int w, h;
  std::vector<uint8_t> px;
  // Fills the whole image with one colour, four bytes per pixel and no padding between rows, which
  // is the layout drawSignText is given below.
  Rgba(int w_, int h_, uint8_t r, uint8_t g, uint8_t b, uint8_t a) : w(w_), h(h_), px(size_t(w_) * h_ * 4) {
    for (size_t i = 0; i < px.size(); i += 4) {
      px[i] = r;
      px[i + 1] = g;
      px[i + 2] = b;
      px[i + 3] = a;
    }
  }
  const uint8_t* at(int x, int y) const { return &px[(size_t(y) * w + x) * 4]; }
};

TEST(SignText, BlendsTowardTheColourByCoverageInsideTheBandOnly) {
  const std::u16string text = u"JUMP  \u00B7  FLIP IT";
  const int W = 1024, H = 128, x0 = 512, x1 = 1024, size = 70;
  const uint8_t old[4] = {216, 16, 42, 200};
  Rgba img(W, H, old[0], old[1], old[2], old[3]);
  ASSERT_TRUE(drawSignText(img.px.data(), W, H, text, size, 0.0863f, 0.0706f, 0.1020f, x0, x1));

  std::vector<uint8_t> cov;
  std::string err;
  // Rasterises the same text with the same size and band a second time, giving the coverage that
  // each drawn pixel is then checked against.
  ASSERT_TRUE(rasteriseSignText(text, size, W, H, x0, x1, cov, err)) << err;
  const float target[3] = {255 * 0.0863f, 255 * 0.0706f, 255 * 0.1020f};
  int minX = W, maxX = -1, minY = H, maxY = -1, full = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t* p = img.at(x, y);
      const uint8_t c = cov[size_t(y) * W + x];
      if (x < x0) {
        ASSERT_EQ(c, 0);
      }
      // A pixel without coverage keeps all four old bytes, including its alpha of 200; any
      // coverage at all sets alpha to 255.
      if (c == 0) {
        ASSERT_TRUE(std::equal(p, p + 4, old)) << x << "," << y;
        continue;
      }
      minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
      ASSERT_EQ(p[3], 255);
      for (int k = 0; k < 3; ++k) {
        // The blend is truncated, not rounded. For red at coverage 128: 216 + 128 / 255 x (22.0 -
        // 216) is about 118.6, which is stored as 118.
        const float want = old[k] + c / 255.0f * (target[k] - old[k]);
        ASSERT_EQ(p[k], uint8_t(want)) << x << "," << y;
      }
      if (c == 255) ++full;
    }
  ASSERT_GT(full, 100);  // solid strokes reach the sign colour
  // Centred in the band and in the image's height (italic lean and letter shapes allow a few pixels).
  EXPECT_NEAR((minX + maxX) / 2.0, (x0 + x1) / 2.0, 12.0);
  EXPECT_NEAR((minY + maxY) / 2.0, H / 2.0, 12.0);
  // Guards against text that is centred but far too small: size 70 must span more than 35 rows.
  EXPECT_GT(maxY - minY, size / 2);
}

TEST(SignText, WidthGrowsWithSizeAndText) {
  EXPECT_EQ(signTextWidth(u"", 52), 0);
  const int a = signTextWidth(u"QUILLBRAND", 38), b = signTextWidth(u"QUILLBRAND", 76);
  EXPECT_GT(a, 0);
  // Widths are whole pixels and letter shapes need not scale exactly, so doubling the size may
  // miss double the width by a tenth.
  EXPECT_NEAR(b, 2 * a, 0.1 * b);
  EXPECT_GT(signTextWidth(u"QUILLBRANDS", 76), b);
  EXPECT_EQ(signTextWidth(u"Q", 0), 0);
}

TEST(SignText, BadArgumentsLeaveTheImageAlone) {
  Rgba img(64, 32, 1, 2, 3, 4);
  const auto before = img.px;
  struct Case { int size, w, h, x0, x1; bool ok; };
  const Case cases[] = {
      {0, 64, 32, 0, 64, false},      // no size
      {20, 0, 32, 0, 64, false},      // no image
      {20, 64, 32, 70, 90, true},     // band outside the image: nothing to draw
      {20, 64, 32, 40, 10, true},     // empty band
  };
  // The result separates bad arguments, which return false, from a valid request with nothing to
  // draw, which returns true. Both must leave the buffer untouched, and it is reused, so a stray
  // write in one case would also fail the later ones.
  for (const Case& c : cases) {
    EXPECT_EQ(drawSignText(img.px.data(), c.w, c.h, u"AB", c.size, 1, 1, 1, c.x0, c.x1), c.ok) << c.size;
    EXPECT_TRUE(img.px == before);
  }
  EXPECT_FALSE(drawSignText(nullptr, 64, 32, u"AB", 20, 1, 1, 1, 0, 64));
  // Lone surrogates and text wider than the band are drawn clipped, never past the band.
  const std::u16string odd = {u'A', char16_t(0xD800), u'B', char16_t(0xDC00), u'C'};
  EXPECT_TRUE(drawSignText(img.px.data(), 64, 32, odd + u"WWWWWWWWWWWWWWWW", 20, 1, 1, 1, 8, 40));
  // The band covers columns 8 to 39, so 7 and 40 are the nearest columns that must stay unchanged,
  // with the image's own edges checked as well.
  for (int y = 0; y < 32; ++y)
    for (int x : {0, 7, 40, 63}) EXPECT_TRUE(std::equal(img.at(x, y), img.at(x, y) + 4, &before[(y * 64 + x) * 4]));
}

}  // namespace
