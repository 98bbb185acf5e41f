// The track editor (adding, moving and deleting points, checking, saving and racing), the race HUD's minimap
// (clipping, rivals, lap progress, start line) and the performance overlay (colours, ping, frame graph).
#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "app/shell.h"
#include "ui/editor.h"
#include "ui/menus.h"
#include "ui/minimap.h"
#include "ui/perf.h"
#include "ui/screens.h"
#include "ui_fixture.h"
#include "world/world.h"

namespace {

constexpr float kGlyphU = 1000.0f;  // glyph uvs are moved here so drawn text can be read back

struct Shape {
  float x0, y0, x1, y1;  // bounding box
  Colour c;
  float area = 0;
};

// The recording renderer with glyphs that can be read back: each glyph's u is 1000 + its code.
struct Drawn : UiKit {
  void SetUp() override {
    UiKit::SetUp();
    for (int level = 0; level < kGlyphAtlasLevels; ++level)
      for (int c = 32; c < 128; ++c) gfx.glyphs[level][c].left = gfx.glyphs[level][c].right = kGlyphU + float(c);
  }
  // Every glyph drawn this frame in order, spaces left out (they draw nothing).
  std::string glyphs() const {
    std::string s;
    const auto& v = gfx.uiVertices;
    for (size_t i = 0; i < v.size();) {
      if (v[i].u >= kGlyphU) {
        s += char(int(std::lround(v[i].u - kGlyphU)));
        i += 6;
      } else {
        ++i;
      }
    }
    return s;
  }
  bool drew(const std::string& text) const {
    std::string t;
    for (char c : text)
      if (c != ' ') t += c;
    return glyphs().find(t) != std::string::npos;
  }
  int count(const std::string& text) const {
    std::string s = glyphs();
    int n = 0;
    for (size_t k = s.find(text); k != std::string::npos; k = s.find(text, k + 1)) ++n;
    return n;
  }
  // Colour of the first glyph of the first drawing of `text`.
  Colour textColour(const std::string& text) const {
    std::string t;
    for (char c : text)
      if (c != ' ') t += c;
    const auto& v = gfx.uiVertices;
    std::string s;
    std::vector<size_t> at;
    for (size_t i = 0; i < v.size();) {
      if (v[i].u >= kGlyphU) {
        s += char(int(std::lround(v[i].u - kGlyphU)));
        at.push_back(i);
        i += 6;
      } else {
        ++i;
      }
    }
    size_t k = s.find(t);
    if (k == std::string::npos) return {0, 0, 0, 0};
    return {v[at[k]].r, v[at[k]].g, v[at[k]].b, v[at[k]].a};
  }
  // The untextured quads drawn this frame (every one is six vertices).
  std::vector<Shape> quads() const {
    std::vector<Shape> out;
    const auto& v = gfx.uiVertices;
    for (size_t i = 0; i + 6 <= v.size();) {
      if (v[i].u >= kGlyphU) {
        i += 6;
        continue;
      }
      Shape s{v[i].x, v[i].y, v[i].x, v[i].y, {v[i].r, v[i].g, v[i].b, v[i].a}};
      for (size_t j = i; j < i + 6; ++j) {
        s.x0 = std::min(s.x0, v[j].x);
        s.x1 = std::max(s.x1, v[j].x);
        s.y0 = std::min(s.y0, v[j].y);
        s.y1 = std::max(s.y1, v[j].y);
      }
      // Corners 0, 1, 2 and 5 of the two triangles.
      const UiVertex* q[4] = {&v[i], &v[i + 1], &v[i + 2], &v[i + 5]};
      for (int k = 0; k < 4; ++k) s.area += 0.5f * (q[k]->x * q[(k + 1) % 4]->y - q[(k + 1) % 4]->x * q[k]->y);
      s.area = std::fabs(s.area);
      out.push_back(s);
      i += 6;
    }
    return out;
  }
  static bool sameColour(Colour a, uint32_t rgb, float alpha) {
    Colour b = hexColour(rgb, alpha);
    return std::fabs(a.r - b.r) < 1e-4f && std::fabs(a.g - b.g) < 1e-4f && std::fabs(a.b - b.b) < 1e-4f &&
           std::fabs(a.a - b.a) < 1e-4f;
  }
};

// ---- Track editor ----

// 1920 x 1080: the map square is (40, 40) to (1040, 1040), so one pixel is 3.2 m and the plane's origin is at
// (540, 540). The side panel's buttons start at x = 1100.
struct Editor : Drawn {
  std::vector<CtrlPoint> savedPoints;
  int32_t savedBuilt = -1;
  std::filesystem::path savedDir, dir;
  Settings savedSettings;

  void SetUp() override {
    Drawn::SetUp();
    savedPoints = track.customPoints;
    savedBuilt = builtTrackId;
    savedDir = trackDir;
    savedSettings = race.settings;
    dir = std::filesystem::temp_directory_path() / ("qb_editor_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    trackDir = dir;
    editorDrag = -1;
    editorChecked.clear();
    editorValid = false;
    editorMessage.clear();
    screen = ScreenEditor;
    toastText.clear();
    mouseDown = false;
    rightClicked = false;
    keysPressed[0x1B] = 0;
  }
  void TearDown() override {
    track.customPoints = savedPoints;
    builtTrackId = savedBuilt;
    trackDir = savedDir;
    race.settings = savedSettings;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    mouseDown = false;
    rightClicked = false;
    keysPressed[0x1B] = 0;
    screen = ScreenMain;
    Drawn::TearDown();
  }
  static float sx(float x) { return 40 + (x + 1600) / 3200 * 1000; }
  void frame() {
    screenEditor();
    nextFrame();
    rightClicked = false;
    keysPressed[0x1B] = 0;
  }
  // A left press at a screen point (held afterwards) and a release.
  void press(float x, float y) {
    moveTo(x, y);
    mouseClicked = true;
    mouseDown = true;
    frame();
  }
  void release() {
    mouseDown = false;
    frame();
  }
  void rightClick(float x, float y) {
    moveTo(x, y);
    rightClicked = true;
    frame();
  }
  void clickButton(float y) { press(1150, y + 20), release(); }
  bool fileExists() const { return std::filesystem::exists(dir / "custom_track.txt"); }
};

const std::vector<CtrlPoint> kOval = {{-500, 0}, {-250, -260}, {250, -260}, {500, 0}, {250, 260}, {-250, 260}};

TEST_F(Editor, MouseMapsToThePlaneClampedToItsEdges) {
  moveTo(540, 540);
  EXPECT_FLOAT_EQ(editorMouseToPlane().x, 0);
  moveTo(40 + 250, 40 + 750);
  EXPECT_FLOAT_EQ(editorMouseToPlane().x, -800);
  EXPECT_FLOAT_EQ(editorMouseToPlane().z, 800);
  moveTo(-300, 5000);
  EXPECT_FLOAT_EQ(editorMouseToPlane().x, -1600);
  EXPECT_FLOAT_EQ(editorMouseToPlane().z, 1600);
  // A window too narrow for the map gives a map of no size: no click lands in it and nothing turns NaN.
  window(500, 1080);
  track.customPoints = kOval;
  press(45, 45);
  release();
  EXPECT_EQ(track.customPoints.size(), 6u);
  EXPECT_TRUE(std::isfinite(editorMouseToPlane().x));
}

TEST_F(Editor, ClickInsertsIntoTheNearSegmentOrAppendsAndCarriesOnAsADrag) {
  track.customPoints = kOval;
  frame();
  // 11 px below the segment from point 1 to point 2 (z = -260 lies at y = 458.75): goes in as point 2.
  press(540, 470);
  ASSERT_EQ(track.customPoints.size(), 7u);
  EXPECT_EQ(editorDrag, 2);
  EXPECT_NEAR(track.customPoints[2].x, 0, 0.01f);
  EXPECT_NEAR(track.customPoints[2].z, (470 - 540) * 3.2f, 0.01f);
  // Still held: the new point follows the mouse.
  moveTo(600, 480);
  frame();
  EXPECT_NEAR(track.customPoints[2].x, 60 * 3.2f, 0.01f);
  release();
  EXPECT_EQ(editorDrag, -1);

  // Far from every segment: appended after the last point.
  press(100, 100);
  release();
  ASSERT_EQ(track.customPoints.size(), 8u);
  EXPECT_NEAR(track.customPoints[7].x, -1600 + 60 * 3.2f, 0.01f);

  // With no points at all the first click makes point 0.
  track.customPoints.clear();
  press(300, 300);
  release();
  EXPECT_EQ(track.customPoints.size(), 1u);
}

TEST_F(Editor, ClickOnAPointPicksItUpAndADragPinsItToTheMapEdge) {
  track.customPoints = kOval;
  frame();
  builtTrackId = 2;
  frame();
  EXPECT_EQ(builtTrackId, 2);  // unchanged points are not checked again
  press(sx(500) + 5, sx(0) - 4);  // within 14 px of point 3
  EXPECT_EQ(track.customPoints.size(), 6u);
  EXPECT_EQ(editorDrag, 3);
  moveTo(3000, -200);  // far outside the map, button still held
  frame();
  EXPECT_FLOAT_EQ(track.customPoints[3].x, 1600);
  EXPECT_FLOAT_EQ(track.customPoints[3].z, -1600);
  EXPECT_EQ(builtTrackId, -1);  // the built custom track is marked for rebuilding
  release();
  moveTo(540, 540);
  frame();
  EXPECT_FLOAT_EQ(track.customPoints[3].x, 1600);  // released: no longer follows
}

TEST_F(Editor, RightClickDeletesOnlyAHoveredPointAndKeepsThree) {
  track.customPoints = {{-500, -500}, {500, -500}, {500, 500}, {-500, 500}};
  rightClick(540, 540);  // no point there
  EXPECT_EQ(track.customPoints.size(), 4u);
  rightClick(sx(500), sx(500));
  ASSERT_EQ(track.customPoints.size(), 3u);
  EXPECT_FLOAT_EQ(track.customPoints[2].x, -500);
  rightClick(sx(500), sx(-500));
  EXPECT_EQ(track.customPoints.size(), 3u);
  frame();  // a held right button deletes nothing more
  EXPECT_EQ(track.customPoints.size(), 3u);

  // Deleting the point being dragged ends the drag. Dragged onto an earlier point (the first of two equally
  // near is the hovered one), deleting that one keeps the drag on the same point.
  track.customPoints = kOval;
  press(sx(500), sx(0));
  ASSERT_EQ(editorDrag, 3);
  rightClick(sx(500), sx(0));
  EXPECT_EQ(editorDrag, -1);
  ASSERT_EQ(track.customPoints.size(), 5u);
  release();
  track.customPoints = kOval;
  press(sx(500), sx(0));
  moveTo(sx(-500), sx(0));
  frame();
  rightClick(sx(-500), sx(0));
  ASSERT_EQ(track.customPoints.size(), 5u);
  EXPECT_EQ(editorDrag, 2);
  EXPECT_FLOAT_EQ(track.customPoints[0].x, -250);
  moveTo(sx(0), sx(0));
  frame();
  EXPECT_FLOAT_EQ(track.customPoints[2].x, 0);
}

TEST_F(Editor, VerdictAndStatisticsFollowThePoints) {
  struct {
    std::vector<CtrlPoint> pts;
    bool valid;
    const char* line;
  } cases[] = {
      {kOval, true, "Ready to race"},
      {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}, false, "Too short: make it at least 900 m"},
      {{{0, 0}, {100, 0}, {100, 100}}, false, "Place at least 4 points"},
  };
  for (auto& c : cases) {
    track.customPoints = c.pts;
    screenEditor();
    EXPECT_EQ(editorValid, c.valid);
    EXPECT_TRUE(drew(c.line)) << c.line;
    EXPECT_TRUE(sameColour(textColour(c.line), c.valid ? 0x7DFF9A : 0xFF6070, 1)) << c.line;
    EXPECT_EQ(count("START"), 3);  // the label and two buttons
    nextFrame();
  }
  // Fewer than 3 points: no road, no start label, no length.
  track.customPoints = {{0, 0}, {300, 0}};
  screenEditor();
  EXPECT_EQ(count("START"), 2);
  EXPECT_TRUE(drew("2 points  \x7f  0.00 km"));
  nextFrame();
  track.customPoints = kOval;
  screenEditor();
  EXPECT_EQ(glyphs().find("6points\x7f" "0.00km"), std::string::npos);
}

TEST_F(Editor, SaveAndTemplates) {
  track.customPoints = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  frame();
  clickButton(516);
  EXPECT_EQ(toastText, "Saved, but it needs fixing before it can be raced");
  EXPECT_TRUE(fileExists());
  clickButton(714);  // SMALL OVAL
  ASSERT_EQ(track.customPoints.size(), 6u);
  EXPECT_FLOAT_EQ(track.customPoints[3].x, 500);
  frame();
  EXPECT_TRUE(editorValid);
  clickButton(516);
  EXPECT_EQ(toastText, "Track saved");
  clickButton(582);  // START FROM ALPINE
  std::vector<CtrlPoint> alpine = controlPoints(0);
  ASSERT_EQ(track.customPoints.size(), alpine.size());
  EXPECT_FLOAT_EQ(track.customPoints[1].z, alpine[1].z);
  clickButton(648);  // START FROM CITY
  EXPECT_EQ(track.customPoints.size(), controlPoints(1).size());

  // A write that fails says so and why; the points stay.
  trackDir = dir / "missing" / "deeper";
  clickButton(516);
  EXPECT_EQ(toastText.rfind("Could not save the track: ", 0), 0u) << toastText;
  EXPECT_EQ(track.customPoints.size(), controlPoints(1).size());
  EXPECT_EQ(screen, ScreenEditor);
}

TEST_F(Editor, BackAndEscapeSaveAndLeave) {
  track.customPoints = kOval;
  clickButton(810);
  EXPECT_EQ(screen, ScreenMain);
  EXPECT_TRUE(fileExists());
  std::filesystem::remove(dir / "custom_track.txt");
  screen = ScreenEditor;
  keysPressed[0x1B] = 1;
  frame();
  EXPECT_EQ(screen, ScreenMain);
  EXPECT_TRUE(fileExists());
}

TEST_F(Editor, RaceItOnlyWithAValidLayout) {
  track.customPoints = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  frame();
  clickButton(450);
  EXPECT_EQ(screen, ScreenEditor);
  EXPECT_FALSE(fileExists());

  track.customPoints = kOval;
  race.settings.qmode = 0;
  race.settings.qtrack = 0;
  race.settings.laps = 2;
  race.settings.rivals = 3;
  race.settings.qtod = 1;
  frame();
  ASSERT_TRUE(editorValid);
  clickButton(450);
  EXPECT_EQ(screen, ScreenRace);
  EXPECT_TRUE(fileExists());
  EXPECT_EQ(race.settings.qtrack, 2);
  EXPECT_EQ(race.spec.track, 2);
  EXPECT_EQ(race.spec.laps, 2);
  EXPECT_EQ(race.spec.rivals, 3);
  EXPECT_EQ(race.spec.timeOfDay, 1);
  EXPECT_EQ(builtTrackId, 2);
}

// ---- Minimap ----

TEST(MinimapClip, SegmentsAreCutAtTheClipCircle) {
  struct {
    UiPoint a, b;
    bool kept;
    UiPoint ka, kb;
  } cases[] = {
      {{0, 0}, {30, 40}, true, {0, 0}, {30, 40}},             // inside: whole
      {{0, 0}, {200, 0}, true, {0, 0}, {100, 0}},             // leaves the disc: cut at the radius
      {{200, 0}, {0, 0}, true, {100, 0}, {0, 0}},             // enters it
      {{-200, 60}, {200, 60}, true, {-80, 60}, {80, 60}},     // both ends outside: the chord
      {{-200, 150}, {200, 150}, false, {}, {}},               // passes outside
      {{150, 0}, {300, 0}, false, {}, {}},                    // outside, pointing away
      {{-200, 100}, {200, 100}, false, {}, {}},               // touches only
      {{150, 150}, {150, 150}, false, {}, {}},                // a point outside
  };
  for (auto& c : cases) {
    UiPoint a = c.a, b = c.b;
    ASSERT_EQ(clipToDisc(a, b, 100), c.kept) << c.a.x << "," << c.a.y;
    if (!c.kept) continue;
    EXPECT_NEAR(a.x, c.ka.x, 1e-3f);
    EXPECT_NEAR(a.y, c.ka.y, 1e-3f);
    EXPECT_NEAR(b.x, c.kb.x, 1e-3f);
    EXPECT_NEAR(b.y, c.kb.y, 1e-3f);
  }
}

// The winter circuit built, the player and three rivals of our own in the active list.
struct Minimap : Drawn {
  std::deque<Rider> riders;
  Rider* savedPlayer = nullptr;
  std::vector<Rider*> savedActive;
  RaceSpec savedSpec;
  static constexpr float cx = 180, cy = 1080 - 202, R = 140;

  void SetUp() override {
    Drawn::SetUp();
    savedPlayer = race.player;
    savedActive = race.active;
    savedSpec = race.spec;
    if (track.x.size() != size_t(kTrackSamples) || track.trackId != 0) buildTrack(0);
    riders.resize(4);
    riders[0].isPlayer = true;
    race.player = &riders[0];
    race.active.clear();
    for (Rider& r : riders) race.active.push_back(&r);
    riders[1].colour = 0xFF0000;
    riders[2].colour = 0x00FF00;
    riders[3].colour = 0x0000FF;
    race.spec = RaceSpec();
  }
  void TearDown() override {
    race.player = savedPlayer;
    race.active = savedActive;
    race.spec = savedSpec;
    Drawn::TearDown();
  }
  std::vector<Shape> ofColour(uint32_t rgb, float alpha) const {
    std::vector<Shape> out;
    for (const Shape& s : quads())
      if (sameColour(s.c, rgb, alpha)) out.push_back(s);
    return out;
  }
  static float radiusOf(const Shape& s) {
    return std::hypot((s.x0 + s.x1) / 2 - cx, (s.y0 + s.y1) / 2 - cy);
  }
};

TEST_F(Minimap, RivalsNearShowFarStickToTheRimOutHaveNoDot) {
  // A stretch with no loop-the-loop.
  float s0 = 100;
  for (bool clear = false; !clear; s0 += 50) {
    clear = true;
    for (const TrackLoop& lp : track.loops) clear = clear && (lp.s < s0 - 50 || lp.s > s0 + 150);
  }
  const float e0 = extendedDistance(s0);
  riders[0].dist = e0;
  riders[1].dist = e0 + 60;  // a little ahead: above the centre
  riders[2].dist = e0 + track.lapLength / 2;
  riders[3].dist = e0 + 30;
  riders[3].out = true;
  drawMinimap(cx, cy, R);
  auto near = ofColour(0xFF0000, 1);
  ASSERT_FALSE(near.empty());
  const float k = R / 430;
  float nx = 0, ny = 0;
  for (const Shape& s : near) nx += (s.x0 + s.x1) / 2 / near.size(), ny += (s.y0 + s.y1) / 2 / near.size();
  const TrackLatPoint p0 = trackPointExt(e0, 0), p1 = trackPointExt(e0 + 60, 0);
  EXPECT_NEAR(std::hypot(nx - cx, ny - cy), std::hypot(p1.x - p0.x, p1.z - p0.z) * k, 0.5f);
  EXPECT_LT(ny, cy - 15);
  // The far one at 60 % on the edge, c - 4u = R - 11u from the centre.
  EXPECT_TRUE(ofColour(0x00FF00, 1).empty());
  auto far = ofColour(0x00FF00, 0.6f);
  ASSERT_FALSE(far.empty());
  float fx = 0, fy = 0;
  for (const Shape& s : far) fx += (s.x0 + s.x1) / 2 / far.size(), fy += (s.y0 + s.y1) / 2 / far.size();
  EXPECT_NEAR(std::hypot(fx - cx, fy - cy), R - 11, 1.5f);
  EXPECT_TRUE(ofColour(0x0000FF, 1).empty());
  EXPECT_TRUE(ofColour(0x0000FF, 0.6f).empty());
  // A crashed rider still has its dot.
  nextFrame();
  riders[3].out = false;
  riders[3].crashed = true;
  drawMinimap(cx, cy, R);
  EXPECT_FALSE(ofColour(0x0000FF, 1).empty());
}

TEST_F(Minimap, LapProgressStartLineAndName) {
  // At the start line: no progress; the checker is under the player.
  riders[0].dist = 0;
  drawMinimap(cx, cy, R);
  for (const Shape& s : ofColour(kLime, 1))
    if (radiusOf(s) > R - 6 && radiusOf(s) < R + 5) EXPECT_LT(s.area, 0.01f);
  auto white = ofColour(0xFFFFFF, 1);
  ASSERT_EQ(white.size(), 2u);
  EXPECT_NEAR(white[0].x0, cx - 8, 1);
  EXPECT_TRUE(drew("Davezazur Ezizadi"));
  nextFrame();

  // Half a lap on: the right half of the rim from the top round to the bottom; the start line is out of sight.
  riders[0].dist = track.lapLength / 2;
  drawMinimap(cx, cy, R);
  float minX = 1e9f, maxY = -1e9f, minY = 1e9f;
  int rim = 0;
  for (const Shape& s : ofColour(kLime, 1)) {
    if (radiusOf(s) < R - 6 || radiusOf(s) > R + 5) continue;  // the arrow, the name's strip
    ++rim;
    minX = std::min(minX, s.x0);
    minY = std::min(minY, s.y0);
    maxY = std::max(maxY, s.y1);
  }
  EXPECT_EQ(rim, 80);
  EXPECT_GT(minX, cx - 1);
  EXPECT_LT(minY, cy - R + 1);
  EXPECT_GT(maxY, cy + R - 1);
  EXPECT_TRUE(ofColour(0xFFFFFF, 1).empty());
  nextFrame();

  race.spec.track = 2;
  drawMinimap(cx, cy, R);
  EXPECT_TRUE(drew("Custom Track"));
}

TEST_F(Minimap, NoTrackOrPlayerDrawsTheFaceSafely) {
  race.player = nullptr;
  race.active = {nullptr, &riders[1]};
  drawMinimap(cx, cy, R);
  for (const UiVertex& v : gfx.uiVertices) ASSERT_TRUE(std::isfinite(v.x) && std::isfinite(v.y));
}

// ---- Performance overlay ----

struct Perf : Drawn {
  bool savedOnline = false;
  void SetUp() override {
    Drawn::SetUp();
    std::fill(std::begin(frameTimeRing), std::end(frameTimeRing), 0.0f);
    frameTimeIndex = 0;
    savedOnline = onlineEnabled;
    statFps = 60;
  }
  void TearDown() override {
    onlineEnabled = savedOnline;
    playOffline = false;
    signedIn = false;
    rttMs = -1;
    Drawn::TearDown();
  }
  // The graph's bars: quads at alpha 0.8 standing on the base line y = 116.
  std::vector<Shape> bars() const {
    std::vector<Shape> out;
    for (const Shape& s : quads())
      if (std::fabs(s.c.a - 0.8f) < 1e-4f && std::fabs(s.y1 - 116) < 1e-3f) out.push_back(s);
    return out;
  }
};

TEST(PerfColours, FrameRatePingAndBarRules) {
  struct { float fps; uint32_t c; } fps[] = {{100, kLime}, {99.9f, 0x7DFF9A}, {55, 0x7DFF9A}, {54.9f, 0xFFC653},
                                             {40, 0xFFC653}, {39.9f, 0xFF4E38}, {0, 0xFF4E38}};
  for (auto& f : fps) EXPECT_EQ(fpsColour(f.fps), f.c) << f.fps;
  struct { int ms; uint32_t c; int bars; } ping[] = {
      {0, kLime, 4},     {40, kLime, 4},     {41, kLime, 3},     {60, kLime, 3},     {61, 0xFFC653, 3},
      {80, 0xFFC653, 3}, {81, 0xFFC653, 2}, {130, 0xFFC653, 2}, {131, 0xFF4E38, 2}, {150, 0xFF4E38, 2},
      {151, 0xFF4E38, 1}, {5000, 0xFF4E38, 1}};
  for (auto& p : ping) {
    EXPECT_EQ(pingLook(p.ms).colour, p.c) << p.ms;
    EXPECT_EQ(pingLook(p.ms).bars, p.bars) << p.ms;
  }
  struct { float ms; uint32_t c; } bar[] = {{8.4f, kLime}, {8.5f, 0x7DFF9A}, {17, 0x7DFF9A}, {17.1f, 0xFFC653},
                                            {25, 0xFFC653}, {25.1f, 0xFF4E38}};
  for (auto& b : bar) EXPECT_EQ(frameBarColour(b.ms), b.c) << b.ms;
}

TEST_F(Perf, FrameRateTextRoundsButColourDoesNot) {
  statFps = 99.9f;
  perfOverlay();
  EXPECT_TRUE(drew("100FPS"));
  EXPECT_TRUE(sameColour(textColour("100FPS"), 0x7DFF9A, 1));
}

TEST_F(Perf, PingStates) {
  struct {
    bool online, offline, signedIn;
    double rtt;
    const char* text;
    int lit;
  } cases[] = {
      {false, false, true, 30, "OFFLINE", 0},
      {true, true, true, 30, "OFFLINE", 0},
      {true, false, false, 30, "NOT SIGNED IN", 0},
      {true, false, true, -1, "MEASURING", 0},
      {true, false, true, 40.4, "40MS PING", 4},
      {true, false, true, 150, "150MS PING", 2},
  };
  for (auto& c : cases) {
    onlineEnabled = c.online;
    playOffline = c.offline;
    signedIn = c.signedIn;
    rttMs = c.rtt;
    perfOverlay();
    EXPECT_TRUE(drew(c.text)) << c.text;
    // Signal bars: four 5 px wide quads standing on y = 60; the dim ones are white at 0.15.
    int lit = 0, dim = 0;
    for (const Shape& s : quads()) {
      if (std::fabs(s.y1 - 60) > 1e-3f || std::fabs(s.x1 - s.x0 - 5) > 1e-3f) continue;
      if (sameColour(s.c, 0xFFFFFF, 0.15f)) ++dim;
      else ++lit;
    }
    EXPECT_EQ(lit, c.lit) << c.text;
    EXPECT_EQ(dim, 4 - c.lit) << c.text;
    nextFrame();
  }
}

TEST_F(Perf, GraphShowsRecordedFramesOldestFirst) {
  frameDt = 0.05f;  // 50 ms: a full red bar
  perfOverlay();
  auto b = bars();
  ASSERT_EQ(b.size(), 1u);
  EXPECT_NEAR(b[0].y1 - b[0].y0, 18, 1e-3f);
  EXPECT_TRUE(sameColour(b[0].c, 0xFF4E38, 0.8f));
  // The newest frame is the rightmost slot.
  const float x0 = 1920 - 372 - 18, sw = (372.0f - 32) / 96;
  EXPECT_NEAR(b[0].x0, x0 + 16 + 95 * sw, 1e-3f);
  nextFrame();

  frameDt = 0.0167f;  // reaches the 60-fps mark
  perfOverlay();
  b = bars();
  ASSERT_EQ(b.size(), 2u);
  float mark = 116 - 18 * 0.5015f;
  EXPECT_NEAR(b[1].y0, mark, 0.05f);
  EXPECT_NEAR(b[0].x0, x0 + 16 + 94 * sw, 1e-3f);
  nextFrame();

  // Stale slots from an earlier showing stay until they are overwritten; empty ones draw nothing.
  frameTimeRing[50] = 10;
  frameDt = NAN;
  perfOverlay();
  EXPECT_EQ(bars().size(), 3u);
  EXPECT_EQ(frameTimeIndex, 3);
}

}  // namespace
