// Shared pieces of the tests that draw on Mesa llvmpipe under Xvfb: the hidden probe window (gl_window.cpp), a
// device started with small test settings, the reversed-depth projection and a reader for captured 24-bit BMPs.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/maths.h"
#include "render/gfx.h"

void* probeWindowCreate(int w, int h, std::string& err);
void probeWindowDestroy(void* win);

// Reversed-depth projection with an infinite far plane: clip z = near, clip w = distance in front.
inline Mat4 reversedInfinite(float fovY, float aspect, float nearPlane) {
  Mat4 p;
  float f = 1.0f / std::tan(fovY * 0.5f);
  p.m[0] = f / aspect;
  p.m[5] = f;
  p.m[10] = 0;
  p.m[11] = -1;
  p.m[14] = nearPlane;
  p.m[15] = 0;
  return p;
}

// Opens a hidden w x h window on software OpenGL and starts `g` on it with small settings (no MSAA, no vsync,
// 24 cloud steps, 1024 shadow maps). False with `err` when the window or the device cannot start.
inline bool startProbeGfx(Gfx& g, void*& window, int w, int h, std::string& err) {
  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
  window = probeWindowCreate(w, h, err);
  if (!window) return false;
  g.window = window;
  GfxSettings s;
  s.msaa = 1;
  s.vsync = false;
  s.cloudSteps = 24;
  s.shadowRes = 1024;
  g.settings = s;
  return g.init(err);
}

// The pixels of a captured 24-bit BMP as RGB bytes, rows top-down; empty when the file is not one.
struct BmpPixels {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  const uint8_t* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
};

inline BmpPixels readBmpPixels(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::vector<uint8_t> b((std::istreambuf_iterator<char>(f)), {});
  BmpPixels img;
  if (b.size() < 54) return img;
  std::memcpy(&img.w, &b[18], 4);
  std::memcpy(&img.h, &b[22], 4);
  size_t stride = (size_t(img.w) * 3 + 3) & ~size_t(3);
  if (img.w <= 0 || img.h <= 0 || b.size() < 54 + stride * size_t(img.h)) return BmpPixels{};
  img.rgb.resize(size_t(img.w) * img.h * 3);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      const uint8_t* s = &b[54 + stride * size_t(img.h - 1 - y) + size_t(x) * 3];
      uint8_t* d = &img.rgb[(size_t(y) * img.w + x) * 3];
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  return img;
}
