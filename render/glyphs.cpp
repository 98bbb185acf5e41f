// Portable half of the text rasterisers: packs the platform's glyph strips into the overlay atlas and blends
// sign text into RGBA images.
#include "render/glyphs.h"

#include <algorithm>
#include <cstring>

namespace {

bool stripValid(const GlyphStrip& s) {
  if (s.cellHeight <= 0 || s.width <= 0 || s.pad < 0) return false;
  if (s.alpha.size() != size_t(s.width) * size_t(s.cellHeight)) return false;
  for (const GlyphCell& c : s.cells)
    if (c.x < 0 || c.width < 0 || c.advance < 0 || c.x + c.width > s.width) return false;
  return true;
}

// Copies columns [sx, sx + w) of the strip to (dx, dy) of the atlas, keeping the larger coverage where
// neighbouring cells' overhangs meet; anything past the atlas edge is dropped.
void blitCell(std::vector<uint8_t>& atlas, const GlyphStrip& s, int sx, int w, int dx, int dy) {
  for (int row = 0; row < s.cellHeight; ++row) {
    int ay = dy + row;
    if (ay < 0 || ay >= kGlyphAtlasHeight) continue;
    const uint8_t* src = &s.alpha[size_t(row) * s.width];
    uint8_t* dst = &atlas[size_t(ay) * kGlyphAtlasWidth];
    for (int col = 0; col < w; ++col) {
      int ax = dx + col, px = sx + col;
      if (ax < 0 || ax >= kGlyphAtlasWidth || px < 0 || px >= s.width) continue;
      dst[ax] = std::max(dst[ax], src[px]);
    }
  }
}

}  // namespace

namespace {
std::future<RasterisedGlyphAtlas> atlasAhead;
}  // namespace

void useGlyphAtlasAhead(std::future<RasterisedGlyphAtlas> ahead) { atlasAhead = std::move(ahead); }

bool buildGlyphAtlas(GlyphAtlas& out, std::string& err) {
  if (!atlasAhead.valid()) return rasteriseGlyphAtlas(out, err);
  RasterisedGlyphAtlas r = atlasAhead.get();
  out = std::move(r.atlas);
  err = std::move(r.err);
  return r.ok;
}

bool rasteriseGlyphAtlas(GlyphAtlas& out, std::string& err) {
  out.pixels.assign(size_t(kGlyphAtlasWidth) * kGlyphAtlasHeight, 0);
  for (auto& level : out.glyphs)
    for (Glyph& g : level) g = Glyph{};
  for (int y = 0; y < kGlyphWhiteBlock; ++y)
    std::memset(&out.pixels[size_t(y) * kGlyphAtlasWidth], 255, kGlyphWhiteBlock);

  int x = 16, y = 0;  // right of the white block
  for (int level = 0; level < kGlyphAtlasLevels; ++level) {
    GlyphStrip strip;
    if (!rasteriseGlyphStrip(kGlyphAtlasSizes[level], strip, err)) return false;
    if (!stripValid(strip)) {
      err = "glyph strip of size " + std::to_string(kGlyphAtlasSizes[level]) + " is malformed";
      return false;
    }
    const int ch = strip.cellHeight;
    for (int i = 0; i < kGlyphCount; ++i) {
      const GlyphCell& cell = strip.cells[i];
      const int cw = cell.width;
      if (x + cw >= kGlyphAtlasWidth) {
        x = 0;
        y += ch;
      }
      // The 2-pixel gap after each cell travels with it: it holds the stroke overhang the platform drew there.
      blitCell(out.pixels, strip, cell.x, cw + 2, x, y);
      Glyph& g = out.glyphs[level][kGlyphFirst + i];
      // The cell starts at the drawing origin (left pad dropped) and keeps the right-hand pad.
      g.left = float(x + strip.pad) / kGlyphAtlasWidth;
      g.top = float(y) / kGlyphAtlasHeight;
      g.right = float(x + cw) / kGlyphAtlasWidth;
      g.bottom = float(y + ch) / kGlyphAtlasHeight;
      g.width = float(cw - strip.pad);
      g.height = float(ch);
      g.advance = float(cell.advance);
      x += cw + 2;
    }
    x = 0;
    y += ch + 4;
  }
  // The white block must survive whatever a wide glyph drew over it.
  for (int row = 0; row < kGlyphWhiteBlock; ++row)
    std::memset(&out.pixels[size_t(row) * kGlyphAtlasWidth], 255, kGlyphWhiteBlock);
  return true;
}

bool drawSignText(uint8_t* rgba, int width, int height, std::u16string_view text, int size, float r, float g,
                  float b, int x0, int x1) {
  if (!rgba) return false;
  std::vector<uint8_t> cov;
  std::string err;
  if (!rasteriseSignText(text, size, width, height, x0, x1, cov, err)) return false;
  const float target[3] = {255.0f * r, 255.0f * g, 255.0f * b};
  const int c0 = std::max(x0, 0), c1 = std::min(x1, width);
  for (int y = 0; y < height; ++y) {
    for (int x = c0; x < c1; ++x) {
      const uint8_t a = cov[size_t(y) * width + x];
      if (a == 0) continue;
      const float c = a / 255.0f;
      uint8_t* p = rgba + (size_t(y) * width + x) * 4;
      for (int k = 0; k < 3; ++k) {
        float v = p[k] + c * (target[k] - p[k]);
        p[k] = uint8_t(std::clamp(v, 0.0f, 255.0f));
      }
      p[3] = 255;
    }
  }
  return true;
}
