// The world's painted textures: asphalt, snow, kerbs, ramp stripes, chequer, concrete, sponsor banner, start
// banner and warning signs. Each image is uploaded and dropped; only the ids remain.
#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

#include "world/build_state.h"

namespace {

// t is not clamped; the painters clamp it first or pass a constant between 0 and 1.
Vec3 mix(const Vec3& a, const Vec3& b, float t) { return a + (b - a) * t; }

// Paints grainy asphalt first, then blends the lines over it in a second pass that reads the
// finished pixels back, so some grain shows through the paint.
Image paintRoad() {
  Image img(512, 1024);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 512; ++x) {
      const float u = float(x) / 512.0f;
      const float m = valueNoise(2 * u, 4 * float(y) / 1024.0f, 8, 4, 3);
      const float o = latticeHash(uint32_t(x), uint32_t(y), 7);
      const bool stone = o > 0.93f;
      // Base brightness is 0.41 for a stone, 0.31 for plain asphalt and 0.26 for a dark speck.
      float base = stone ? 0.41f : 0.31f;
      if (!stone && o < 0.05f) base -= 0.05f;
      const float g = 0.1f * m + base;
      const float d = (u - 0.5f) * 6.25f;
      // Darkens a soft band down the middle: 0.045 at the centre, about 0.017 at d = 1 and
      // practically nothing at the edges.
      const float c = 0.045f * std::exp(-(d * d));
      // The clamp matters for stones, where 0.8 + 0.3 * m passes 1 once m exceeds two thirds.
      img.set(x, y, {g - c, g - c, 1.03f * g - c}, std::clamp((stone ? 0.8f : 0.65f) + 0.3f * m, 0.0f, 1.0f));
    }
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 512; ++x) {
      const float u = (float(x) + 0.5f) / 512.0f;
      // On the road's width of 18 the line starts 0.81 from the edge, just inside the kerb, which
      // covers the outer 0.75. Moving either one can hide the line.
      if ((u > 0.045f && u < 0.058f) || (u > 0.942f && u < 0.955f))
        img.set(x, y, mix(img.get(x, y), {0.88f, 0.87f, 0.84f}, 0.92f), 0.5f);
      // Two dashes per image. As buildRoad repeats the image every 28, each dash is 7 long with a
      // gap of 7.
      if (u > 0.494f && u < 0.506f && y % 512 < 256) img.set(x, y, mix(img.get(x, y), {0.9f, 0.88f, 0.82f}, 0.85f), 0.55f);
    }
  return img;
}

Image paintSnowGround() {
  Image img(1024, 1024);
  const Vec3 lo = hexToRgb(0xC9D6E8), hi = hexToRgb(0xF6F9FD);
  for (int y = 0; y < 1024; ++y)
    for (int x = 0; x < 1024; ++x) {
      const float u = float(x) / 1024.0f, v = float(y) / 1024.0f;
      const float t = valueNoise(u, v, 4, 5, 61);
      const float w = valueNoise(u, 6 * v, 8, 3, 67);
      const float h = latticeHash(uint32_t(x), uint32_t(y), 71);
      // Stretches the contrast: noise up to 0.04 gives the darker colour and from 0.84 the lighter
      // one.
      const float k = std::clamp(1.25f * t - 0.05f, 0.0f, 1.0f);
      img.set(x, y, mix(lo, hi, k) * (0.95f + 0.08f * w + 0.03f * h), 1);
    }
  return img;
}

Image paintSnowVerge() {
  Image img(512, 512);
  const Vec3 a = hexToRgb(0xB9C2CF), b = hexToRgb(0xEEF2F8), grit = hexToRgb(0x8E96A1);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) {
      const float u = float(x) / 512.0f, v = float(y) / 512.0f;
      const float p = valueNoise(u, v, 8, 4, 73);
      // u is sped up and v slowed down, which draws the grit out into streaks along y.
      const float q = valueNoise(3 * u, 0.5f * v, 4, 3, 79);
      Vec3 c = mix(a, b, std::clamp(1.3f * p - 0.1f, 0.0f, 1.0f));
      // Grit appears only where q exceeds 0.62 and never covers more than 60% of the snow colour.
      c = mix(c, grit, 0.6f * std::clamp(3 * (q - 0.62f), 0.0f, 1.0f));
      c = c * (0.96f + 0.05f * latticeHash(uint32_t(x), uint32_t(y), 83));
      img.set(x, y, c, 1);
    }
  return img;
}

Image paintKerb() {
  Image img(64, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 64; ++x) {
      // Bit 64 flips every 64 rows, giving four bands that start with red. With one image per 6 of
      // kerb, each band is 1.5 long.
      Vec3 base = hexToRgb((y & 64) ? 0xEEEAE2 : 0xC8281E);
      if (y % 8 < 2) base = base * 0.8f;
      img.set(x, y, base * (0.92f + 0.08f * latticeHash(uint32_t(x), uint32_t(y), 3)), 1);
    }
  return img;
}

Image paintChevron() {
  Image img(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x) {
      const int d = std::abs(x - 128);
      // The shift grows with distance from the middle column, 40 rows at d = 64, which bends
      // straight bands into a V.
      const int m = y + (40 * d) / 64;
      img.set(x, y, hexToRgb(m % 48 >= 22 ? 0xFF6A1A : 0x1A1418), 1);
    }
  return img;
}

Image paintHazard() {
  Image img(256, 64);
  // x + y is constant along a diagonal, so this gives slanted stripes, 24 pixels of each colour
  // along a row.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) img.set(x, y, hexToRgb((x + y) % 48 >= 24 ? 0x16121A : 0xFFC21A), 1);
  return img;
}

Image paintBanner() {
  Image img(2048, 128);
  struct Panel {
    int bg;
    const char16_t* text;
    int fg;
  };
  // buildBoards picks a quarter of this image by number, so it relies on four panels of equal
  // width.
  const Panel panels[4] = {{0xD8102A, u"QUILLBRAND", 0xFFFFFF},
                           {0x111111, u"NITRO X", 0x5FF4FF},
                           {0xFFB21F, u"FROSTBITE", 0x1A1418},
                           {0xF2EFE9, u"SEASON 1", 0xD8102A}};
  for (int i = 0; i < 4; ++i) {
    img.fillBand(512 * i, 512 * (i + 1), hexToRgb(panels[i].bg));
    img.drawText(panels[i].text, 84, hexToRgb(panels[i].fg), 512 * i, 512 * (i + 1));
  }
  return img;
}

Image paintChecker() {
  Image img(128, 128);
  // Each cell is 16 pixels, and the XOR of column and row alternates them. Eight cells each way is
  // an even count, so the pattern continues across repeats.
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) img.set(x, y, hexToRgb((((x >> 4) ^ (y >> 4)) & 1) ? 0x111111 : 0xF4F4F4), 1);
  return img;
}

Image paintConcrete() {
  Image img(256, 256);
  for (int y = 0; y < 256; ++y)
    for (int x = 0; x < 256; ++x)
      img.set(x, y, Vec3{0.55f, 0.54f, 0.52f} * (0.85f + 0.3f * valueNoise(float(x) / 256.0f, float(y) / 256.0f, 8, 4, 41)),
              1);
  return img;
}

Image paintFinish() {
  Image img(1024, 128);
  img.fillBand(0, 1024, hexToRgb(0x111111));
  // Two rows of squares, each 9 high, run along the top and are mirrored at the bottom by 127 - j.
  // That leaves 92 rows between them for the text.
  for (int x = 0; x < 1024; ++x)
    for (int j = 0; j < 18; ++j) {
      const Vec3 c = hexToRgb((((x / 18) ^ (j / 9)) & 1) ? 0x111111 : 0xF4F4F4);
      img.set(x, j, c, 1);
      img.set(x, 127 - j, c, 1);
    }
  img.drawText(u"QUILLBRAND", 76, hexToRgb(0xFFFFFF), 0, 1024);
  return img;
}

Image paintSign(int bg, const char16_t* text, int size, int fg) {
  Image img(1024, 128);
  img.fillBand(0, 1024, hexToRgb(bg));
  img.drawText(text, size, hexToRgb(fg), 0, 1024);
  return img;
}

}  // namespace

// Read each time a painter is launched, so set it before paintWorldTextures runs. When false, each
// painter waits and runs on the thread that calls get().
bool paintTexturesSideBySide = true;

namespace {
// Holds no result until useWorldTexturesAhead fills it. Taking the images with get() empties it
// again, so a later buildTextures paints afresh unless given a new future.
std::future<std::vector<Image>> paintedAhead;
}  // namespace

// Returns twelve images whose positions must match the enum in buildTextures. A new image has to
// be added at the same place in both.
std::vector<Image> paintWorldTextures() {
  // The painters share nothing, so they run side by side; the text painters stay on one thread together.
  auto later = [](auto painter) {
    return std::async(paintTexturesSideBySide ? std::launch::async : std::launch::deferred, painter);
  };
  std::future<Image> road = later(paintRoad), snowGround = later(paintSnowGround), snowVerge = later(paintSnowVerge);
  std::future<std::vector<Image>> small = later([] {
    return std::vector<Image>{paintKerb(), paintChevron(), paintHazard(), paintChecker(), paintConcrete()};
  });
  std::future<std::vector<Image>> text = later([] {
    return std::vector<Image>{paintBanner(), paintFinish(),
                              paintSign(0xD8102A, u"< KEEP LEFT FOR THE LOOP   \u00B7   NO WAY THROUGH", 52, 0xFFFFFF),
                              paintSign(0xFFB21F, u"JUMP  \u00B7  FLIP IT", 70, 0x16121A)};
  });
  // get() waits for each painter in turn, so the order of the result is fixed whichever finishes
  // first. An exception thrown in a painter comes out here.
  std::vector<Image> out;
  out.push_back(road.get());
  out.push_back(snowGround.get());
  out.push_back(snowVerge.get());
  // The small group must come before the text group: kerb to concrete take places 3 to 7, banner
  // to jump sign 8 to 11.
  for (std::future<std::vector<Image>>* group : {&small, &text})
    for (Image& img : group->get()) out.push_back(std::move(img));
  return out;
}

// Call it before buildTextures, with images in the order paintWorldTextures gives them, as they
// are looked up by position alone.
void useWorldTexturesAhead(std::future<std::vector<Image>> ahead) { paintedAhead = std::move(ahead); }

void buildTextures(Gfx& gfx, WorldTextures& tex) {
  // Uploads keep their order on this thread, so the ids match however the images were painted.
  const std::vector<Image> p = paintedAhead.valid() ? paintedAhead.get() : paintWorldTextures();
  enum { Road, SnowGround, SnowVerge, Kerb, Chevron, Hazard, Checker, Concrete, Banner, Finish, LoopSign, JumpSign };
  tex.road = p[Road].upload(gfx);
  // Has no painter and no place in the enum; the image is uploaded just as constructed.
  tex.white = Image(4, 4).upload(gfx);
  tex.snowGround = p[SnowGround].upload(gfx);
  tex.snowVerge = p[SnowVerge].upload(gfx);
  tex.kerb = p[Kerb].upload(gfx);
  tex.chevron = p[Chevron].upload(gfx);
  tex.hazard = p[Hazard].upload(gfx);
  tex.banner = p[Banner].upload(gfx);
  tex.checker = p[Checker].upload(gfx);
  tex.concrete = p[Concrete].upload(gfx);
  tex.finish = p[Finish].upload(gfx);
  tex.loopSign = p[LoopSign].upload(gfx);
  tex.jumpSign = p[JumpSign].upload(gfx);
}
