// Windows text rasteriser: GDI text drawn white on black into 32-bit top-down DIB sections.
//
// Implements the platform half of render/glyphs.h:
//   - atlas strips in "Bahnschrift" bold (weight 700), antialiased, each character drawn with TextOutW at its
//     cell's origin; coverage is the largest of a pixel's three colour bytes;
//   - sign text in "Bahnschrift" heavy italic with DrawTextW (single line, centred both ways, clipped to the band);
//     coverage is the pixel's first byte.
// When "Bahnschrift" is missing GDI substitutes another face, and the text is drawn in that.
#include "render/glyphs.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr int kMaxTextSize = 1024;
constexpr int kMaxImageSide = 16384;

// A memory DC with one font and, optionally, one DIB section selected; everything is released on scope exit.
struct GdiCanvas {
  HDC dc = nullptr;
  HFONT font = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ oldFont = nullptr, oldBitmap = nullptr;
  uint8_t* bits = nullptr;  // BGRX, rows top-down

  GdiCanvas() = default;
  GdiCanvas(const GdiCanvas&) = delete;
  GdiCanvas& operator=(const GdiCanvas&) = delete;
  ~GdiCanvas() {
    if (dc && oldBitmap) SelectObject(dc, oldBitmap);
    if (dc && oldFont) SelectObject(dc, oldFont);
    if (bitmap) DeleteObject(bitmap);
    if (font) DeleteObject(font);
    if (dc) DeleteDC(dc);
  }

  bool open(int size, int weight, bool italic) {
    dc = CreateCompatibleDC(nullptr);
    if (!dc) return false;
    font = CreateFontW(-size, 0, 0, 0, weight, italic ? TRUE : FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, L"Bahnschrift");
    if (!font) return false;
    oldFont = SelectObject(dc, font);
    return true;
  }

  // A width x height DIB cleared to black, with white text on a transparent background.
  bool surface(int width, int height) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* p = nullptr;
    bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
    if (!bitmap || !p) return false;
    bits = static_cast<uint8_t*>(p);
    std::memset(bits, 0, size_t(width) * size_t(height) * 4);
    oldBitmap = SelectObject(dc, bitmap);
    SetTextColor(dc, RGB(255, 255, 255));
    SetBkMode(dc, TRANSPARENT);
    return true;
  }
};

bool textFits(std::u16string_view text) { return text.size() <= size_t(INT_MAX); }
const wchar_t* wide(std::u16string_view text) { return reinterpret_cast<const wchar_t*>(text.data()); }

}  // namespace

bool rasteriseGlyphStrip(int size, GlyphStrip& out, std::string& err) {
  if (size <= 0 || size > kMaxTextSize) {
    err = "glyph size " + std::to_string(size) + " out of range";
    return false;
  }
  GdiCanvas cv;
  if (!cv.open(size, FW_BOLD, false)) {
    err = "GDI could not create the glyph font";
    return false;
  }
  TEXTMETRICW tm{};
  if (!GetTextMetricsW(cv.dc, &tm)) {
    err = "GDI could not measure the glyph font";
    return false;
  }
  out.size = size;
  out.cellHeight = tm.tmHeight + 2;
  out.pad = size / 10 + 2;
  wchar_t chars[kGlyphCount];
  int x = 0;
  for (int i = 0; i < kGlyphCount; ++i) {
    chars[i] = i + kGlyphFirst == 127 ? wchar_t(0x00B7) : wchar_t(i + kGlyphFirst);
    SIZE ext{};
    GetTextExtentPoint32W(cv.dc, &chars[i], 1, &ext);
    GlyphCell& cell = out.cells[i];
    cell.advance = std::max<int>(0, ext.cx);
    cell.width = cell.advance + 2 * out.pad;
    cell.x = x;
    x += cell.width + 2;
  }
  out.width = x;
  if (out.cellHeight <= 2 || !cv.surface(out.width, out.cellHeight)) {
    err = "GDI could not create the glyph bitmap";
    return false;
  }
  for (int i = 0; i < kGlyphCount; ++i) TextOutW(cv.dc, out.cells[i].x + out.pad, 0, &chars[i], 1);
  GdiFlush();
  out.alpha.resize(size_t(out.width) * out.cellHeight);
  for (size_t p = 0; p < out.alpha.size(); ++p) {
    const uint8_t* px = cv.bits + p * 4;
    out.alpha[p] = std::max({px[0], px[1], px[2]});
  }
  return true;
}

int signTextWidth(std::u16string_view text, int size) {
  if (size <= 0 || size > kMaxTextSize || text.empty() || !textFits(text)) return 0;
  GdiCanvas cv;
  if (!cv.open(size, FW_HEAVY, true)) return 0;
  SIZE ext{};
  if (!GetTextExtentPoint32W(cv.dc, wide(text), int(text.size()), &ext)) return 0;
  return std::max<int>(0, ext.cx);
}

bool rasteriseSignText(std::u16string_view text, int size, int width, int height, int x0, int x1,
                       std::vector<uint8_t>& coverage, std::string& err) {
  if (size <= 0 || size > kMaxTextSize || width <= 0 || height <= 0 || width > kMaxImageSide ||
      height > kMaxImageSide || !textFits(text)) {
    err = "sign text size or image size out of range";
    return false;
  }
  GdiCanvas cv;
  if (!cv.open(size, FW_HEAVY, true) || !cv.surface(width, height)) {
    err = "GDI could not create the sign text font or bitmap";
    return false;
  }
  coverage.assign(size_t(width) * height, 0);
  const int c0 = std::max(x0, 0), c1 = std::min(x1, width);
  if (c0 >= c1) return true;
  RECT rc{x0, 0, x1, height};
  DrawTextW(cv.dc, wide(text), int(text.size()), &rc, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  GdiFlush();
  for (int y = 0; y < height; ++y)
    for (int x = c0; x < c1; ++x) coverage[size_t(y) * width + x] = cv.bits[(size_t(y) * width + x) * 4];
  return true;
}
