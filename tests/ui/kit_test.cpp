// Layout unit, keys, animation store, shown times, interface sounds and the standard widgets.
#include <cmath>

#include "ui_fixture.h"

TEST(UiKitMaths, ColoursEasingAndFormats) {
  Colour c = hexColour(0xCDFF32, 0.5f);
  EXPECT_FLOAT_EQ(c.r, 205 / 255.0f);
  EXPECT_FLOAT_EQ(c.g, 1.0f);
  EXPECT_FLOAT_EQ(c.b, 50 / 255.0f);
  EXPECT_FLOAT_EQ(c.a, 0.5f);
  Colour m = mixColour(0x000000, 0xFF0000, 1.5f, 1);  // t is not clamped
  EXPECT_FLOAT_EQ(m.r, 1.5f);
  EXPECT_FLOAT_EQ(easeOut(-1), 0);
  EXPECT_FLOAT_EQ(easeOut(0.5f), 0.875f);
  EXPECT_FLOAT_EQ(easeOut(3), 1);

  struct { float s; const char* text; } times[] = {
      {0, "0:00.00"}, {59.999f, "0:59.99"}, {83.456f, "1:23.45"}, {1e8f, "-"}, {3600, "60:00.00"}, {5e7f, "833333:20.00"}, {0.29f, "0:00.29"}, {NAN, "-"},
      {-1.5f, "-0:01.50"}, {-83.456f, "-1:23.45"}, {-0.001f, "0:00.00"}, {-1e8f, "-"}, {-1e30f, "-"}, {INFINITY, "-"},
      {-INFINITY, "-"}};
  for (auto& t : times) EXPECT_EQ(formatTime(t.s), t.text) << t.s;
  struct { int64_t n; const char* text; } money[] = {
      {0, "$0"}, {999, "$999"}, {1000, "$1,000"}, {1234, "$1,234"}, {123456, "$123,456"}, {1234567, "$1,234,567"},
      {-1500, "$-1,500"}, {-150, "$-150"}};
  for (auto& m2 : money) EXPECT_EQ(formatMoney(m2.n), m2.text) << m2.n;
}

TEST(UiKitMaths, WidgetKeysRoundAndWrap) {
  EXPECT_EQ(widgetKey(10.5f, 2.5f, 7919), (uint64_t(11) << 32) | uint64_t(3 * 31 + 7919));
  EXPECT_EQ(widgetKey(10.49f, 2.4f, 7919), (uint64_t(10) << 32) | uint64_t(2 * 31 + 7919));
  // Negative x wraps through 32 bits; negative y wraps in the low word.
  EXPECT_EQ(widgetKey(-1, 0, 0), uint64_t(0xFFFFFFFFu) << 32);
  EXPECT_EQ(widgetKey(-2.5f, -1, 7919), (uint64_t(uint32_t(-3)) << 32) | uint32_t(-31 + 7919));
  EXPECT_NE(widgetKey(5, 5, kSaltButtonHover), widgetKey(5, 5, kSaltButtonPress));
}

TEST_F(UiKit, AnimationIsFrameRateIndependentAndKeyedByPosition) {
  uint64_t k = widgetKey(100, 100, kSaltButtonHover);
  frameDt = 1.0f / 16.0f;
  EXPECT_NEAR(uiAnim(k, 1, 16), 1 - std::exp(-1.0f), 1e-5f);  // about 63 % in 1/rate seconds
  uint64_t a = widgetKey(0, 0, 1), b = widgetKey(0, 0, 2);
  frameDt = 1.0f / 30.0f;
  float one = uiAnim(a, 1, 16);
  frameDt = 1.0f / 60.0f;
  uiAnim(b, 1, 16);
  EXPECT_NEAR(uiAnim(b, 1, 16), one, 1e-5f);
  // Eases back toward 0 and never overshoots.
  float v = 1;
  for (int i = 0; i < 200; ++i) v = uiAnim(a, 0, 16);
  EXPECT_GE(v, 0);
  EXPECT_LT(v, 1e-3f);

  // A hovered button's animation is stored under its position: after a resize it moves and restarts from 0.
  moveTo(110 * u(), 110 * u());
  for (int i = 0; i < 30; ++i) {
    button(100 * u(), 100 * u(), 200 * u(), 50 * u(), "GO");
    nextFrame();
  }
  EXPECT_GT(uiAnims[widgetKey(100, 100, kSaltButtonHover)], 0.99f);
  window(960, 540);
  moveTo(110 * u(), 110 * u());
  button(100 * u(), 100 * u(), 200 * u(), 50 * u(), "GO");
  EXPECT_NEAR(uiAnims[widgetKey(50, 50, kSaltButtonHover)], 1 - std::exp(-16.0f / 60.0f), 1e-5f);
  // instantUi does not make hover animations jump.
  instantUi = true;
  EXPECT_LT(uiAnim(widgetKey(1, 1, 1), 1, 16), 0.5f);
}

TEST_F(UiKit, ShownTimeRestartsWhenAFrameIsSkipped) {
  EXPECT_EQ(uiShownTime(1), 0);  // the first frame always sees 0
  nextFrame();
  EXPECT_FLOAT_EQ(uiShownTime(1), 1.0f / 60.0f);
  nextFrame();
  EXPECT_FLOAT_EQ(uiShownTime(1), 2.0f / 60.0f);
  EXPECT_EQ(uiShownTime(2), 0);  // ids are separate
  nextFrame();
  nextFrame();  // screen 1 skipped for one frame
  EXPECT_EQ(uiShownTime(1), 0);
  nextFrame();
  EXPECT_FLOAT_EQ(uiShownTime(1), 1.0f / 60.0f);
  // A new id at frame 1 (its default entry would look like "drawn at frame 0") still starts at 0.
  frameCount = 1;
  EXPECT_EQ(uiShownTime(3), 0);
  instantUi = true;
  EXPECT_EQ(uiShownTime(7), 10);
}

TEST_F(UiKit, HoverSoundPlaysOncePerVisitAndClickEveryTime) {
  const float x = 100 * u(), y = 200 * u();
  moveTo(x + 5, y + 5);
  button(x, y, 150 * u(), 50 * u(), "A");
  EXPECT_EQ(sounds(), std::vector<int>{SfxUiHover});
  nextFrame();
  button(x, y, 150 * u(), 50 * u(), "A");
  EXPECT_TRUE(sounds().empty());
  for (int i = 0; i < 2; ++i) {
    nextFrame();
    mouseClicked = true;
    EXPECT_TRUE(button(x, y, 150 * u(), 50 * u(), "A"));
    EXPECT_EQ(sounds(), std::vector<int>{SfxUiClick});
  }
  nextFrame();
  moveTo(0, 0);
  EXPECT_FALSE(button(x, y, 150 * u(), 50 * u(), "A"));
  nextFrame();
  moveTo(x + 5, y + 5);
  button(x, y, 150 * u(), 50 * u(), "A");
  EXPECT_EQ(sounds(), std::vector<int>{SfxUiHover});
}

TEST_F(UiKit, NeighbouringButtonsShareTheHoverSoundOnlyWithinTheirRow) {
  for (int h : {720, 1080, 1440}) {
    SCOPED_TRACE(h);
    window(h * 16 / 9, h);
    const float U = u(), y = 300 * U, bw = 38 * U;
    // Two small buttons 40u apart on a row count as one widget for the hover sound, whichever is drawn first
    // and however long the mouse rests on either.
    auto row = [&](float mx) {
      moveTo(mx, y + 2 * U);
      button(100 * U, y, bw, 30 * U, "<");
      button(140 * U, y, bw, 30 * U, ">");
      nextFrame();
    };
    row(101 * U);
    EXPECT_EQ(sounds(), std::vector<int>{SfxUiHover});
    for (float mx : {141 * U, 141 * U, 141 * U, 101 * U, 101 * U, 141 * U}) row(mx);
    EXPECT_TRUE(sounds().empty());
    row(0);  // left the pair: the next visit sounds again
    row(141 * U);
    EXPECT_EQ(sounds(), std::vector<int>{SfxUiHover});
    row(0);
    row(0);
    // Stacked 6u apart, each plays it.
    auto column = [&](float my) {
      moveTo(501 * U, my);
      button(500 * U, y, 100 * U, 6 * U, "a");
      button(500 * U, y + 6 * U, 100 * U, 6 * U, "b");
      nextFrame();
    };
    column(y + 1);
    column(y + 6 * U + 1);
    EXPECT_EQ(sounds(), (std::vector<int>{SfxUiHover, SfxUiHover}));
    column(0);
    column(0);
  }
}

TEST_F(UiKit, ButtonHitTestIsHalfOpenAndScalesWithTheWindow) {
  for (int h : {480, 1080, 2160}) {
    SCOPED_TRACE(h);
    window(h * 4 / 3, h);
    const float U = u(), x = 200 * U, y = 100 * U, w = 300 * U, bh = 60 * U;
    struct { float mx, my; bool hit; } cases[] = {
        {x, y, true}, {x + w - 0.01f, y + bh - 0.01f, true}, {x + w, y + 1, false}, {x + 1, y + bh, false},
        {x - 0.01f, y + 1, false}};
    for (auto& c : cases) {
      moveTo(c.mx, c.my);
      mouseClicked = true;
      EXPECT_EQ(button(x, y, w, bh, "PLAY", true), c.hit) << c.mx << "," << c.my;
      nextFrame();
    }
    // Everything the button drew lies inside its rectangle plus the 3u x 4u shadow and the 2u sink.
    moveTo(0, 0);
    button(x, y, w, bh, "PLAY", true);
    for (const UiVertex& v : gfx.uiVertices) {
      EXPECT_GE(v.x, x - 1);
      EXPECT_LE(v.x, x + w + 3 * U + 1);
      EXPECT_GE(v.y, y - 1);
      EXPECT_LE(v.y, y + bh + 6 * U + 1);
    }
    nextFrame();
  }
}

TEST_F(UiKit, ButtonClicksOnPressAndSinksWhileHeld) {
  const float U = u(), x = 100, y = 100;
  moveTo(x + 10, y + 10);
  mouseDown = true;
  mouseClicked = true;
  EXPECT_TRUE(button(x, y, 200, 50, "OK"));
  // Held for 0.1 s: no second click, the face sinks by nearly 2u (the top highlight's y shows it).
  for (int i = 0; i < 6; ++i) {
    nextFrame();
    EXPECT_FALSE(button(x, y, 200, 50, "OK"));
  }
  float sink = uiAnims[widgetKey(x, y, kSaltButtonPress)] * 2 * U;
  EXPECT_GT(sink, 1.9f * U);
  mouseDown = false;  // release does not click
  nextFrame();
  EXPECT_FALSE(button(x, y, 200, 50, "OK"));
}

TEST_F(UiKit, StripesShowOnlyOnWideLimeButtons) {
  // Shadow, face (2 quads each), highlight, then stripes (3 quads) before the label.
  moveTo(-100, -100);
  auto quadsBeforeLabel = [&](float w, bool primary) {
    gfx.uiVertices.clear();
    button(0, 0, w * u(), 50 * u(), "", primary);
    return vertexCount() / 6;
  };
  for (int h : {720, 1080}) {
    window(h * 2, h);
    EXPECT_EQ(quadsBeforeLabel(150, true), 5u);
    EXPECT_EQ(quadsBeforeLabel(151, true), 8u);
    EXPECT_EQ(quadsBeforeLabel(300, false), 4u);  // dark face, no hover sweep, edge, top line
  }
}

TEST_F(UiKit, PrimitivesDrawTheirShapes) {
  gradientBar(0, 0, 0.5f, 10, hexColour(0), hexColour(0));
  ringArc(0, 0, 0, 10, 0, 1, hexColour(0), 0);
  EXPECT_EQ(vertexCount(), 0u);
  gradientBar(10, 0, 120, 10, hexColour(0x000000, 0), hexColour(0xFFFFFF, 1));
  ASSERT_EQ(vertexCount(), 72u);
  EXPECT_FLOAT_EQ(gfx.uiVertices[0].x, 10);
  EXPECT_NEAR(gfx.uiVertices[0].a, 0.5f / 12, 1e-6f);
  EXPECT_NEAR(gfx.uiVertices[66].a, 11.5f / 12, 1e-6f);
  gfx.uiVertices.clear();
  ringArc(50, 50, 0, 10, 0, 2 * 3.14159265f, hexColour(0), 4);  // a disc: corners on the circle
  ASSERT_EQ(vertexCount(), 24u);
  for (const UiVertex& v : gfx.uiVertices) {
    float r = std::hypot(v.x - 50, v.y - 50);
    EXPECT_TRUE(r < 1e-4f || std::fabs(r - 10) < 1e-3f);
  }
  gfx.uiVertices.clear();
  slashStripes(0, 0, 20, 3, 10, hexColour(0, 1));
  ASSERT_EQ(vertexCount(), 18u);
  EXPECT_FLOAT_EQ(gfx.uiVertices[6].a, 0.73f);
  EXPECT_FLOAT_EQ(gfx.uiVertices[12].a, 0.46f);
}

TEST_F(UiKit, MenuCardTitleAndNumberPlacement) {
  const float U = u();
  // Glyph quads (atlas uv, not the white block): the sixth vertex of a glyph sits at the pen position.
  menuCard(100, 100, 600, 80, 0, "TITLE", nullptr, nullptr, kLime, false);
  float minX = 1e9f;
  for (size_t i = 0; i + 5 < gfx.uiVertices.size(); i += 6) {
    const UiVertex& v = gfx.uiVertices[i + 5];
    if (v.u != gfx.whiteU || v.v != gfx.whiteV) minX = std::min(minX, v.x);
  }
  EXPECT_NEAR(minX, 100 + 24 * U, 0.01f);
  nextFrame();
  menuCard(100, 300, 600, 80, 1, "TITLE", "sub", nullptr, kLime, false);
  float numberX = 1e9f, titleX = 1e9f;
  int glyphs = 0;
  for (size_t i = 0; i + 5 < gfx.uiVertices.size(); i += 6) {
    const UiVertex& v = gfx.uiVertices[i + 5];
    if (v.u == gfx.whiteU && v.v == gfx.whiteV) continue;
    if (glyphs == 0) numberX = v.x;
    if (glyphs == 2) titleX = v.x;  // after "0" and "1"
    ++glyphs;
  }
  EXPECT_NEAR(numberX, 100 + 22 * U, 0.01f);
  EXPECT_NEAR(titleX, 100 + 66 * U, 0.01f);
}

TEST_F(UiKit, ToastFadesOverItsLastHalfSecond) {
  showToast("Saved");
  EXPECT_EQ(toastText, "Saved");
  struct { float age; float alpha; } cases[] = {{0, 1}, {2.5f, 1}, {2.75f, 0.5f}, {3, -1}, {-0.0f, 1}};
  for (auto& c : cases) {
    gfx.uiVertices.clear();
    race.realClock = toastTime + c.age;
    drawToast();
    if (c.alpha < 0) {
      EXPECT_EQ(vertexCount(), 0u) << c.age;
    } else {
      ASSERT_GT(vertexCount(), 6u);
      EXPECT_NEAR(gfx.uiVertices[0].a, 0.85f * c.alpha, 1e-4f) << c.age;
      EXPECT_NEAR(gfx.uiVertices.back().a, c.alpha, 1e-4f) << c.age;
    }
  }
  toastText.clear();
}

TEST_F(UiKit, WrapTextBreaksGreedilyAtSpaces) {
  // Every glyph is half the size wide: at size 20 a character is 10 px.
  Colour c = hexColour(kPaper);
  EXPECT_EQ(wrapText(0, 0, 100, 20, "", c, 1.5f), 0);
  EXPECT_EQ(wrapText(0, 0, 100, 20, "   ", c, 1.5f), 0);
  EXPECT_FLOAT_EQ(wrapText(0, 0, 100, 20, "aaaa bbbbb", c, 1.5f), 30);          // exactly 100 px fits
  EXPECT_FLOAT_EQ(wrapText(0, 0, 100, 20, "aaaa  bbbbbb", c, 1.5f), 60);        // 110 px breaks
  EXPECT_FLOAT_EQ(wrapText(0, 0, 100, 20, "aaaaaaaaaaaaaaa b", c, 1.5f), 60);  // a long word overflows alone
}

TEST_F(UiKit, LogoFallsBackToVectorBarsWithoutAFile) {
  logoImage = -2;
  drawLogo(0, 0, 1);
  EXPECT_EQ(logoImage, -1);
  ASSERT_GE(vertexCount(), 18u);
  EXPECT_FLOAT_EQ(gfx.uiVertices[0].a, 1);
  EXPECT_FLOAT_EQ(gfx.uiVertices[6].a, 0.77f);
  EXPECT_FLOAT_EQ(gfx.uiVertices[12].a, 0.54f);
  EXPECT_EQ(vertexCount(), 18u + 6u * 10u);  // the bars and ten glyphs of QUILL BRAND
}

TEST_F(UiKit, WorldToScreenProjectsInFrontOnly) {
  gfx.view = Mat4{};
  Mat4 p;  // clip.w = depth z
  p.m[10] = 0;
  p.m[11] = 1;
  p.m[14] = 0.05f;
  p.m[15] = 0;
  gfx.proj = p;
  float sx = -1, sy = -1;
  EXPECT_TRUE(worldToScreen({0, 0, 10}, sx, sy));
  EXPECT_FLOAT_EQ(sx, 960);
  EXPECT_FLOAT_EQ(sy, 540);
  EXPECT_TRUE(worldToScreen({10, 10, 10}, sx, sy));  // top-right corner: y up in clip space is up on screen
  EXPECT_FLOAT_EQ(sx, 1920);
  EXPECT_FLOAT_EQ(sy, 0);
  sx = sy = -7;
  EXPECT_FALSE(worldToScreen({0, 0, -10}, sx, sy));
  EXPECT_FALSE(worldToScreen({0, 0, 0.05f}, sx, sy));
  EXPECT_EQ(sx, -7);
  EXPECT_EQ(sy, -7);
}
