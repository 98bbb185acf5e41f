// Linux text rasteriser: FreeType glyphs from faces that fontconfig finds.
//
// Implements the platform half of render/glyphs.h:
//   - atlas strips in a condensed bold sans (DejaVu Sans Condensed Bold from fonts-dejavu-extra, or the nearest
//     face fontconfig offers), metrics shaped like GDI's: line height = ascent + descent, advances in whole pixels;
//   - sign text in the heavy italic of the same family (slanted by FreeType when the face has no italic).
// Not implemented: kerning and font linking (GDI's DrawTextW does neither for these texts either).
#include "render/glyphs.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

constexpr int kMaxTextSize = 1024;
constexpr int kMaxImageSide = 16384;

// FreeType's library and faces are not for two threads at once: every entry point holds this.
std::mutex freeTypeLock;

struct FaceSlot {
  bool tried = false;
  FT_Face face = nullptr;
  std::string err;
};

FT_Library ftLibrary() {
  static FT_Library lib = nullptr;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (FT_Init_FreeType(&lib) != 0) lib = nullptr;
  }
  return lib;
}

// The face fontconfig matches best to a condensed DejaVu Sans of this weight and slant; only scalable faces do.
FT_Face openFace(FaceSlot& slot, int weight, int slant) {
  if (slot.tried) return slot.face;
  slot.tried = true;
  FT_Library lib = ftLibrary();
  if (!lib) {
    slot.err = "FreeType could not start";
    return nullptr;
  }
  if (!FcInit()) {
    slot.err = "fontconfig could not start";
    return nullptr;
  }
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
  FcPatternAddInteger(pat, FC_WIDTH, FC_WIDTH_CONDENSED);
  FcPatternAddInteger(pat, FC_WEIGHT, weight);
  FcPatternAddInteger(pat, FC_SLANT, slant);
  FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult res = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &res);
  FcPatternDestroy(pat);
  FcChar8* file = nullptr;
  int index = 0;
  if (!match || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) {
    if (match) FcPatternDestroy(match);
    slot.err = "no font found for text (install fonts-dejavu-extra)";
    return nullptr;
  }
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  std::string path(reinterpret_cast<const char*>(file));
  FcPatternDestroy(match);
  FT_Face face = nullptr;
  if (FT_New_Face(lib, path.c_str(), index, &face) != 0) {
    slot.err = "cannot open font " + path;
    return nullptr;
  }
  if (!FT_IS_SCALABLE(face)) {
    FT_Done_Face(face);
    slot.err = "font " + path + " is not scalable";
    return nullptr;
  }
  slot.face = face;
  return face;
}

FT_Face atlasFace(std::string& err) {
  static FaceSlot slot;
  FT_Face f = openFace(slot, FC_WEIGHT_BOLD, FC_SLANT_ROMAN);
  if (!f) err = slot.err;
  return f;
}

FT_Face signFace(std::string& err) {
  static FaceSlot slot;
  FT_Face f = openFace(slot, FC_WEIGHT_HEAVY, FC_SLANT_ITALIC);
  if (!f) err = slot.err;
  return f;
}

struct LineMetrics {
  int ascent = 0, descent = 0;
};

// Sets the character height (the em, as GDI's negative font height) and returns ascent and descent in whole
// pixels from the Windows metrics of the OS/2 table, as GDI's text metrics do.
bool setSize(FT_Face face, int size, bool slant, LineMetrics& m) {
  if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)) != 0) return false;
  if (slant && !(face->style_flags & FT_STYLE_FLAG_ITALIC)) {
    FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees, like a synthesised italic
    FT_Set_Transform(face, &shear, nullptr);
  } else {
    FT_Set_Transform(face, nullptr, nullptr);
  }
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && face->units_per_EM > 0 && (os2->usWinAscent + os2->usWinDescent) > 0) {
    const double k = double(size) / face->units_per_EM;
    m.ascent = int(std::lround(os2->usWinAscent * k));
    m.descent = int(std::lround(os2->usWinDescent * k));
  } else {
    m.ascent = int((face->size->metrics.ascender + 63) >> 6);
    m.descent = int((-face->size->metrics.descender + 63) >> 6);
  }
  return true;
}

constexpr FT_Int32 kLoadFlags = FT_LOAD_TARGET_LIGHT;

int advanceOf(FT_Face face, FT_ULong code) {
  if (FT_Load_Char(face, code, kLoadFlags) != 0) return 0;
  return int((face->glyph->advance.x + 32) >> 6);
}

// Draws the glyph with its origin at (penX, baseline) into an alpha buffer, clipped to columns [clipX0, clipX1)
// and to the buffer's rows; overlapping coverage keeps the larger value. Returns the glyph's advance.
int drawGlyph(FT_Face face, FT_ULong code, int penX, int baseline, uint8_t* buf, int bw, int bh, int clipX0,
              int clipX1) {
  if (FT_Load_Char(face, code, kLoadFlags | FT_LOAD_RENDER) != 0) return 0;
  const int advance = int((face->glyph->advance.x + 32) >> 6);
  const FT_Bitmap& bm = face->glyph->bitmap;
  if (!bm.buffer || bm.rows == 0 || bm.width == 0) return advance;
  const bool mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
  if (!mono && bm.pixel_mode != FT_PIXEL_MODE_GRAY) return advance;
  const int left = penX + face->glyph->bitmap_left, top = baseline - face->glyph->bitmap_top;
  const int pitch = bm.pitch;
  const unsigned char* row0 = pitch >= 0 ? bm.buffer : bm.buffer + size_t(bm.rows - 1) * size_t(-pitch);
  for (int r = 0; r < int(bm.rows); ++r) {
    const int y = top + r;
    if (y < 0 || y >= bh) continue;
    const unsigned char* src = row0 + ptrdiff_t(r) * pitch;
    for (int c = 0; c < int(bm.width); ++c) {
      const int x = left + c;
      if (x < clipX0 || x >= clipX1) continue;
      uint8_t v = mono ? ((src[c >> 3] >> (7 - (c & 7))) & 1 ? 255 : 0)
                       : (bm.num_grays == 256 ? src[c] : uint8_t(src[c] * 255 / std::max(1, bm.num_grays - 1)));
      uint8_t& d = buf[size_t(y) * bw + x];
      d = std::max(d, v);
    }
  }
  return advance;
}

// UTF-16 to code points; an unpaired surrogate becomes U+FFFD.
std::u32string decodeUtf16(std::u16string_view t) {
  std::u32string out;
  out.reserve(t.size());
  for (size_t i = 0; i < t.size(); ++i) {
    char32_t c = t[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < t.size() && t[i + 1] >= 0xDC00 && t[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (t[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

bool rasteriseGlyphStrip(int size, GlyphStrip& out, std::string& err) {
  if (size <= 0 || size > kMaxTextSize) {
    err = "glyph size " + std::to_string(size) + " out of range";
    return false;
  }
  std::lock_guard<std::mutex> hold(freeTypeLock);
  FT_Face face = atlasFace(err);
  if (!face) return false;
  LineMetrics lm;
  if (!setSize(face, size, false, lm)) {
    err = "font cannot be set to size " + std::to_string(size);
    return false;
  }
  out.size = size;
  out.cellHeight = lm.ascent + lm.descent + 2;
  out.pad = size / 10 + 2;
  int x = 0;
  for (int i = 0; i < kGlyphCount; ++i) {
    const FT_ULong code = i + kGlyphFirst == 127 ? 0xB7 : FT_ULong(i + kGlyphFirst);
    GlyphCell& cell = out.cells[i];
    cell.advance = advanceOf(face, code);
    cell.width = cell.advance + 2 * out.pad;
    cell.x = x;
    x += cell.width + 2;
  }
  out.width = x;
  out.alpha.assign(size_t(out.width) * out.cellHeight, 0);
  for (int i = 0; i < kGlyphCount; ++i) {
    const FT_ULong code = i + kGlyphFirst == 127 ? 0xB7 : FT_ULong(i + kGlyphFirst);
    drawGlyph(face, code, out.cells[i].x + out.pad, lm.ascent, out.alpha.data(), out.width, out.cellHeight, 0,
              out.width);
  }
  return true;
}

int signTextWidth(std::u16string_view text, int size) {
  if (size <= 0 || size > kMaxTextSize) return 0;
  std::lock_guard<std::mutex> hold(freeTypeLock);
  std::string err;
  FT_Face face = signFace(err);
  LineMetrics lm;
  if (!face || !setSize(face, size, true, lm)) return 0;
  int w = 0;
  for (char32_t c : decodeUtf16(text)) w += advanceOf(face, c);
  return w;
}

bool rasteriseSignText(std::u16string_view text, int size, int width, int height, int x0, int x1,
                       std::vector<uint8_t>& coverage, std::string& err) {
  if (size <= 0 || size > kMaxTextSize || width <= 0 || height <= 0 || width > kMaxImageSide ||
      height > kMaxImageSide) {
    err = "sign text size or image size out of range";
    return false;
  }
  std::lock_guard<std::mutex> hold(freeTypeLock);
  FT_Face face = signFace(err);
  if (!face) return false;
  LineMetrics lm;
  if (!setSize(face, size, true, lm)) {
    err = "font cannot be set to size " + std::to_string(size);
    return false;
  }
  coverage.assign(size_t(width) * height, 0);
  const int c0 = std::max(x0, 0), c1 = std::min(x1, width);
  if (c0 >= c1) return true;
  const std::u32string cps = decodeUtf16(text);
  int textW = 0;
  for (char32_t c : cps) textW += advanceOf(face, c);
  // Centred in the band and in the image's height, like a single-line DrawTextW; clipped to the band.
  int pen = x0 + ((x1 - x0) - textW) / 2;
  const int top = (height - (lm.ascent + lm.descent)) / 2;
  for (char32_t c : cps) pen += drawGlyph(face, c, pen, top + lm.ascent, coverage.data(), width, height, c0, c1);
  return true;
}
