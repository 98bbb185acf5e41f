// A panel of the kit's widgets drawn on Mesa llvmpipe (run under xvfb-run) over an empty 3D frame, captured to
// ui_panel.bmp in the working folder for a person to look at; a few pixel probes check that it reached the screen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/input.h"
#include "app/pacing.h"
#include "render/gfx.h"
#include "sim/race.h"
#include "tests/render/gl_fixture.h"
#include "ui/kit.h"


namespace {

constexpr int kW = 960, kH = 540;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

Rgb pixel(const BmpPixels& img, int x, int y) {
  const uint8_t* s = img.at(x, y);
  return {s[0], s[1], s[2]};
}

}  // namespace

TEST(UiPanelGl, WidgetsReachTheScreen) {
  std::string err;
  void* window = nullptr;
  ASSERT_TRUE(startProbeGfx(gfx, window, kW, kH, err)) << err;
  gfx.width = kW;
  gfx.height = kH;

  static int quick = 1, detail = 2, fov = 7, laps = 3;
  static bool names = true;
  inputReset();
  frameDt = 1.0f / 60.0f;
  const std::filesystem::path out = std::filesystem::current_path() / "ui_panel.bmp";
  // A few frames so that the hover animations settle; the mouse rests on the second button.
  for (int f = 0; f < 30; ++f) {
    ++frameCount;
    const float u = uiUnit();
    gfx.render();
    menuBackground(u);
    panel(760 * u, 150 * u, 1080 * u, 860 * u, 0.92f);
    mouseX = 830 * u;
    mouseY = 290 * u;
    button(800 * u, 190 * u, 300 * u, 64 * u, "RACE", true);
    button(800 * u, 270 * u, 300 * u, 64 * u, "GARAGE");
    button(1120 * u, 190 * u, 140 * u, 64 * u, "BACK", false, true);
    menuCard(1280 * u, 190 * u, 520 * u, 84 * u, 1, "QUICK RACE", "Any track, any time", "NEW", kLime, false);
    menuCard(1280 * u, 290 * u, 520 * u, 84 * u, 2, "CAREER", "Eight events", nullptr, kLime, true);
    accentButton(800 * u, 360 * u, 180 * u, 44 * u, "SIGN OUT", 0xFF4E38);
    float kx = 1000 * u;
    kx += keyCap(kx, 362 * u, 40 * u, "ENTER", 1, 0) + 10 * u;
    keyCap(kx, 362 * u, 40 * u, "ESC", 1, 0);
    std::vector<OptionRow> rows;
    rows.push_back({"Rider names", {"Off", "On"}, names ? 1 : 0, [](int v) { names = v != 0; }, true});
    rows.push_back({"Field of view", {"0%", "10%", "20%", "30%", "40%", "50%", "60%", "70%", "80%", "90%", "100%"},
                    fov, [](int v) { fov = v; }, true});
    rows.push_back({"Detail", {"Low", "Medium", "High"}, detail, [](int v) { detail = v; }, true});
    rows.push_back({"Laps", {"1", "2", "3", "4", "5", "6", "7"}, laps, [](int v) { laps = v; }, true});
    rows.push_back({"Race mode", {"Circuit", "Elimination"}, quick, [](int v) { quick = v; }, false});
    optionList(rows, 760 * u, 440 * u, 1080 * u, 64);
    wrapText(800 * u, 780 * u, 900 * u, 22 * u,
             "Immediate mode: every widget is laid out, hit-tested and drawn in one pass, once a frame.",
             hexColour(0x9CAABA), 1.3f);
    if (f == 0) showToast("Settings saved");
    drawToast();
    if (f < 29)
      gfx.present();
    else
      ASSERT_TRUE(gfx.present(out));
    mouseClicked = false;
  }
  gfx.shutdown();
  probeWindowDestroy(window);

  BmpPixels bmp = readBmpPixels(out);
  ASSERT_EQ(bmp.w, kW);
  ASSERT_EQ(bmp.h, kH);
  const float u = float(kH) / 1080.0f;
  Rgb rule = pixel(bmp, kW / 2, 1);  // the lime top rule
  EXPECT_GT(rule.g, 200);
  EXPECT_GT(rule.r, 150);
  EXPECT_LT(rule.b, 120);
  Rgb face = pixel(bmp, int(1050 * u), int(200 * u));  // the primary button's lime face
  EXPECT_GT(face.g, 200);
  EXPECT_LT(face.b, 120);
  Rgb dark = pixel(bmp, int(1090 * u), int(280 * u));  // the dark button stays dark
  EXPECT_LT(dark.g, 120);
}
