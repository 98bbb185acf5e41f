// Text rasterising: the overlay's glyph atlas and single lines of text drawn into sign textures.
//
// The platform layer is three functions (glyphs_win32.cpp: GDI with the "Bahnschrift" face; glyphs_posix.cpp:
// FreeType + fontconfig with DejaVu Sans Condensed, so widths differ a little between the platforms).
// Everything else here is portable and built on them: the atlas layout and the sign-text blend.
// Any thread (the platform layers rasterise one call at a time); nothing here touches the GPU.
#pragma once

#include <cstdint>
#include <future>
#include <string>
#include <string_view>
#include <vector>

// ---- Atlas ------------------------------------------------------------------------------------------------------

constexpr int kGlyphAtlasWidth = 2048;
constexpr int kGlyphAtlasHeight = 4096;
constexpr int kGlyphAtlasLevels = 4;
// Character heights of the four levels, largest first (the order they are packed in).
constexpr int kGlyphAtlasSizes[kGlyphAtlasLevels] = {230, 120, 56, 28};
constexpr int kGlyphFirst = 32;  // codes 32..127 are rasterised; 127 shows a middle dot
constexpr int kGlyphCount = 96;
// The texels (0..7, 0..7) are 255; solid shapes sample the centre of that block.
constexpr int kGlyphWhiteBlock = 8;
constexpr float kGlyphWhiteU = 4.0f / kGlyphAtlasWidth;
constexpr float kGlyphWhiteV = 4.0f / kGlyphAtlasHeight;

// One entry of the glyph table. The cell starts at the glyph's drawing origin and keeps room on the right for
// overhanging strokes. Codes 0..31 stay all zero (a control character is a zero-sized cell with no advance).
struct Glyph {
  float left = 0, top = 0, right = 0, bottom = 0;  // atlas texture coordinates of the cell
  float width = 0, height = 0;                     // cell size in atlas pixels
  float advance = 0;                               // pen advance in atlas pixels
};

struct GlyphAtlas {
  std::vector<uint8_t> pixels;  // kGlyphAtlasWidth * kGlyphAtlasHeight coverage bytes (R8), rows top-down
  Glyph glyphs[kGlyphAtlasLevels][128];
};

// Rasterises every level and packs them into one atlas with the white block. Fails (with a reason) only when the
// platform has no usable font; a missing "Bahnschrift" falls back to whatever face the system substitutes.
bool rasteriseGlyphAtlas(GlyphAtlas& out, std::string& err);

// The atlas of rasteriseGlyphAtlas; the one handed over by useGlyphAtlasAhead when there is one (waiting for it).
bool buildGlyphAtlas(GlyphAtlas& out, std::string& err);
// An atlas rasterised ahead of the renderer's start, on another thread; the next buildGlyphAtlas takes it.
struct RasterisedGlyphAtlas {
  bool ok = false;
  GlyphAtlas atlas;
  std::string err;
};
void useGlyphAtlasAhead(std::future<RasterisedGlyphAtlas> ahead);

// ---- Platform layer ---------------------------------------------------------------------------------------------

// One level of the atlas: codes 32..127 in the bold atlas face at character height `size`, each drawn in its own
// cell of one strip, left to right, cells 2 pixels apart.
struct GlyphCell {
  int x = 0;        // left edge of the cell in the strip
  int width = 0;    // advance + 2 * pad
  int advance = 0;  // the character's own width, in pixels
};
struct GlyphStrip {
  int size = 0;
  int cellHeight = 0;  // the face's line height + 2
  int pad = 0;         // size / 10 + 2: the character is drawn at (cell x + pad, 0)
  int width = 0;       // strip width in pixels
  std::vector<uint8_t> alpha;  // width * cellHeight coverage bytes, rows top-down
  GlyphCell cells[kGlyphCount];  // code c at index c - kGlyphFirst
};
bool rasteriseGlyphStrip(int size, GlyphStrip& out, std::string& err);

// Coverage (0..255) of one line of `text` in the heavy italic sign face at character height `size`, centred
// horizontally in columns x0..x1 and vertically in the whole width x height image, clipped to that band.
// `coverage` becomes width * height bytes, rows top-down. Fails on sizes out of range or a missing font.
bool rasteriseSignText(std::u16string_view text, int size, int width, int height, int x0, int x1,
                       std::vector<uint8_t>& coverage, std::string& err);

// Width in pixels of `text` in the sign face at character height `size` (0 when it cannot be measured).
int signTextWidth(std::u16string_view text, int size);

// ---- Sign text --------------------------------------------------------------------------------------------------

// Draws `text` into an RGBA8 image (width x height, rows top-down) centred in columns x0..x1: each covered pixel
// of that band moves toward 255 * colour by its coverage and becomes opaque. Returns false and leaves the image
// as it was when the text cannot be rasterised or the arguments are out of range.
bool drawSignText(uint8_t* rgba, int width, int height, std::u16string_view text, int size, float r, float g,
                  float b, int x0, int x1);
