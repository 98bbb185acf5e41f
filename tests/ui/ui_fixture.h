// A renderer on the recording device with a synthetic glyph table, fresh kit state and input, and helpers to
// step frames and read what the kit drew and which interface sounds it asked for.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app/input.h"
#include "app/pacing.h"
#include "app/shell.h"
#include "render/gfx.h"
#include "render/gpu_record.h"
#include "sim/race.h"
#include "sound/audio.h"
#include "ui/kit.h"

struct UiKit : ::testing::Test {
  void SetUp() override {
    gpu::record::reset();
    gfx = Gfx{};
    std::string err;
    ASSERT_TRUE(gfx.init(err)) << err;
    GlyphAtlas a;
    a.pixels.assign(size_t(kGlyphAtlasWidth) * kGlyphAtlasHeight, 0);
    for (int level = 0; level < kGlyphAtlasLevels; ++level)
      for (int c = 32; c < 128; ++c) {
        Glyph& g = a.glyphs[level][c];
        g.width = float(kGlyphAtlasSizes[level]) * 0.5f;
        g.height = float(kGlyphAtlasSizes[level]) * 1.2f;
        g.advance = float(kGlyphAtlasSizes[level]) * 0.5f;  // every glyph is half the text size wide
      }
    gfx.setFontAtlas(a);
    window(1920, 1080);
    inputReset();
    uiAnims.clear();
    uiShown.clear();
    uiAlpha = 1;
    hoverX = hoverY = -1;
    sliderDrag = 0;
    hoveredOption = nullptr;
    instantUi = false;
    frameDt = 1.0f / 60.0f;
    frameCount = 100;
    race.realClock = 0;
    clearSounds();
  }
  void TearDown() override { clearSounds(); }

  void window(int w, int h) {
    gfx.width = w;
    gfx.height = h;
  }
  float u() const { return float(gfx.height) / 1080.0f; }
  // End of a frame as the main loop does it: per-frame events cleared, overlay emptied, the frame counted.
  void nextFrame() {
    mouseClicked = false;
    gfx.uiVertices.clear();
    ++frameCount;
  }
  void moveTo(float x, float y) {
    mouseX = x;
    mouseY = y;
  }
  void clearSounds() {
    std::lock_guard<std::mutex> lock(audio.queueMutex);
    audio.requests.clear();
  }
  std::vector<int> sounds() {
    std::lock_guard<std::mutex> lock(audio.queueMutex);
    std::vector<int> ids;
    for (const SfxRequest& r : audio.requests) ids.push_back(r.id);
    audio.requests.clear();
    return ids;
  }
  size_t vertexCount() const { return gfx.uiVertices.size(); }
};
