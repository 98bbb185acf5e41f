// Gfx bookkeeping on the recording device: targets, registration, overlay batching, present and capture.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "render/gfx.h"
#include "render/gpu_record.h"

using gpu::record::Op;

namespace {

// A fresh renderer on the recording device with a synthetic glyph table (no font needed).
struct RecordedGfx : ::testing::Test {
  // The recorder and the renderer are globals shared by the tests in a process, so both are put
  // back to their starting state here; otherwise call counts and failure flags from one test would
  // reach the next.
  void SetUp() override {
    gpu::record::reset();
    gfx = Gfx{};
    dynamicMeshId = -1;
  }
  // The window size goes into the recorder's state before init, which is where the renderer takes
  // it from. The ASSERT leaves only this helper when init fails, so the calling test would still
  // run on.
  void start(int w = 800, int h = 600) {
    gpu::record::state().windowWidth = w;
    gpu::record::state().windowHeight = h;
    std::string err;
    ASSERT_TRUE(gfx.init(err)) << err;
    GlyphAtlas a;
    a.pixels.assign(size_t(kGlyphAtlasWidth) * kGlyphAtlasHeight, 0);
    // Metrics grow in step with the level's pixel size, so widths can be worked out by hand: at
    // size 28 an 'A' advances 16.8, every other character 14, and a glyph is 33.6 high.
    for (int level = 0; level < kGlyphAtlasLevels; ++level)
      for (int c = 32; c < 128; ++c) {
        Glyph& g = a.glyphs[level][c];
        g.width = float(kGlyphAtlasSizes[level]) * 0.5f;
        g.height = float(kGlyphAtlasSizes[level]) * 1.2f;
        g.advance = float(kGlyphAtlasSizes[level]) * (c == 'A' ? 0.6f : 0.5f);
        g.right = 0.1f;
        g.bottom = 0.1f;
      }
    gfx.setFontAtlas(a);
  }
  // A function that returns a value cannot use ASSERT, so a failed lookup is recorded with EXPECT
  // and the default description is handed back.
  gpu::TextureDesc desc(gpu::Texture t) {
    gpu::TextureDesc d;
    EXPECT_TRUE(gpu::describe(t, d));
    return d;
  }
};

TEST_F(RecordedGfx, InitCompilesAllEntryPointsInOrderAndReportsEveryFailure) {
  // The list names PSSky first, yet VSPart comes first in the expected text: the message follows
  // the compile order. The count shows that init goes on through all programs after a failure.
  gpu::record::state().failCompile = {gpu::Program::PSSky, gpu::Program::VSPart};
  std::string err;
  EXPECT_FALSE(gfx.init(err));
  EXPECT_EQ(err, "VSPart: compile failed\nPSSky: compile failed\n");
  EXPECT_EQ(gpu::record::count(Op::Compile), gpu::kProgramCount);
}

TEST_F(RecordedGfx, InitFailureOfTheDeviceIsReported) {
  gpu::record::state().failInit = true;
  std::string err;
  EXPECT_FALSE(gfx.init(err));
  EXPECT_EQ(err, "Direct3D 11 device could not be created");
}

TEST_F(RecordedGfx, TargetsFollowScaleAndWindow) {
  start(1920, 1080);
  GfxSettings s = gfx.settings;
  // Scene colour follows the scaled size (1920 x 0.5 = 960), the tone image stays at window size,
  // and the cloud target is half the render size again, 480.
  s.scale = 0.5f;
  gfx.applySettings(s);
  EXPECT_EQ(gfx.renderWidth, 960);
  EXPECT_EQ(gfx.renderHeight, 540);
  EXPECT_EQ(desc(gfx.sceneColour).width, 960);
  EXPECT_EQ(desc(gfx.toneImage.tex).width, 1920);
  EXPECT_EQ(desc(gfx.cloudTarget.tex).width, 480);
  // Each level is half the one above, rounded down, starting from half the render size: 540 gives
  // 270, 135, then 67 (not 67.5), 33, 16 and 8.
  const int expect[6][2] = {{480, 270}, {240, 135}, {120, 67}, {60, 33}, {30, 16}, {15, 8}};
  ASSERT_EQ(gfx.bloom.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(gfx.bloom[i].width, expect[i][0]);
    EXPECT_EQ(gfx.bloom[i].height, expect[i][1]);
  }
  // The scale of 0.5 set above stays in force over a resize: 1366 becomes 683, while the back
  // buffer takes the full width.
  gfx.resize(1366, 768);
  EXPECT_EQ(gfx.renderWidth, 683);
  EXPECT_EQ(desc(gfx.backBuffer).width, 1366);
}

TEST_F(RecordedGfx, TinyWindowsAndOddSizes) {
  // Half of 7 is 3, too small for a level, while half of 9 is 4, which still counts as one.
  EXPECT_TRUE(bloomSizes(7, 7).empty());
  EXPECT_EQ(bloomSizes(9, 9).size(), 1u);
  start(1, 1);
  EXPECT_EQ(gfx.renderWidth, 1);
  EXPECT_TRUE(gfx.bloom.empty());
  // Half of a 1-pixel target would round down to 0, so the size has to be held at 1.
  EXPECT_EQ(desc(gfx.rtHalf.tex).width, 1);
  GfxSettings s = gfx.settings;
  s.scale = 0.3f;
  gfx.applySettings(s);
  EXPECT_EQ(gfx.renderWidth, 1);  // never 0
}

TEST_F(RecordedGfx, MsaaFallsBackToWhatTheDeviceSupports) {
  gpu::record::state().maxSamples = 4;
  start();
  // Against a device limit of 4, a request for 8 comes back as 4, and the stored setting is
  // rewritten to the count in use. The separate multisampled colour target exists only above one
  // sample.
  for (auto [asked, got] : {std::pair{1, 1}, {2, 2}, {4, 4}, {8, 4}}) {
    GfxSettings s = gfx.settings;
    s.msaa = asked;
    gfx.applySettings(s);
    EXPECT_EQ(gfx.settings.msaa, got);
    EXPECT_EQ(bool(gfx.msaaColour), got > 1);
    EXPECT_EQ(desc(gfx.sceneDepth).samples, got);
  }
}

TEST_F(RecordedGfx, SettingsRebuildTargetsOnlyWhenSizesChange) {
  start();
  // Starting up creates textures too, so the checks below compare against the count taken here,
  // not against zero.
  int before = gpu::record::count(Op::CreateTexture);
  GfxSettings s = gfx.settings;
  s.bloom = !s.bloom;
  s.fxaa = !s.fxaa;
  s.clouds = !s.clouds;
  gfx.applySettings(s);
  EXPECT_EQ(gpu::record::count(Op::CreateTexture), before);
  gfx.resize(0, 0);  // minimised
  gfx.resize(800, 600);  // same size
  EXPECT_EQ(gpu::record::count(Op::CreateTexture), before);
  s.shadowRes = 1024;
  gfx.applySettings(s);
  // A changed shadow size must create at least one texture; how many are rebuilt along with it is
  // left open.
  EXPECT_GT(gpu::record::count(Op::CreateTexture), before);
  EXPECT_EQ(desc(gfx.shadowMap).width, 1024);
  EXPECT_EQ(desc(gfx.shadowMap).layers, 4);
}

TEST_F(RecordedGfx, FailedTargetsLeaveNullIdsAndAreLogged) {
  gpu::record::state().maxTextureSize = 4096;
  start();
  GfxSettings s = gfx.settings;
  // 8192 is over the device limit of 4096, so creation fails and leaves a null map while the other
  // targets survive. A resolution of 0 further down also ends in a null map.
  s.shadowRes = 8192;
  gfx.applySettings(s);
  EXPECT_FALSE(gfx.shadowMap);
  EXPECT_TRUE(gfx.sceneColour);
  s.shadowRes = 0;
  gfx.applySettings(s);
  EXPECT_FALSE(gfx.shadowMap);
}

// The corners are (-r, 0), (r, 0) and (0, r), so the bounding box is 2r wide and r high with its
// centre at y = r / 2; r = 2 gives the centre height 1 expected below.
std::vector<Vertex> triangleVerts(float r) {
  std::vector<Vertex> v(3);
  v[0].position[0] = -r;
  v[1].position[0] = r;
  v[2].position[1] = r;
  return v;
}

TEST_F(RecordedGfx, MeshRegistrationAndReset) {
  start();
  // An empty mesh still takes an id, with a null vertex buffer and no indices, so ids stay equal
  // to positions in the mesh list.
  int empty = gfx.addMesh({}, {});
  EXPECT_EQ(empty, 0);
  EXPECT_FALSE(gfx.meshes[0].vb);
  EXPECT_EQ(gfx.meshes[0].indexCount, 0u);
  int tri = gfx.addMesh(triangleVerts(2), {0, 1, 2});
  EXPECT_EQ(gfx.meshes[tri].indexCount, 3u);
  EXPECT_FLOAT_EQ(gfx.meshes[tri].centre.y, 1.0f);
  dynamicMeshId = gfx.addDynamicMesh();
  EXPECT_FLOAT_EQ(gfx.meshes[dynamicMeshId].radius, 1e6f);
  // The base counts mark what resetScene keeps. They have to be taken after the lasting meshes and
  // textures are added and before the scene's own.
  gfx.baseMeshCount = gfx.meshes.size();
  uint8_t px[16] = {};
  gfx.addTexture(px, 2, 2);
  gfx.baseTextureCount = gfx.textures.size();

  // The id is remembered because the reset cuts the list back to the base count, so the next mesh
  // added must be given this same id again.
  int later = gfx.addMesh(triangleVerts(1), {0, 1, 2});
  gfx.addTexture(px, 2, 2);
  gfx.staticList.emplace_back();
  int gen = gfx.sceneGeneration;
  gfx.resetScene();
  EXPECT_EQ(gfx.meshes.size(), gfx.baseMeshCount);
  EXPECT_EQ(gfx.textures.size(), gfx.baseTextureCount);
  EXPECT_EQ(gfx.cpuVertices.size(), gfx.baseMeshCount);
  EXPECT_TRUE(gfx.staticList.empty());
  EXPECT_EQ(gfx.sceneGeneration, gen + 1);
  EXPECT_EQ(gfx.addMesh(triangleVerts(1), {0, 1, 2}), later);
  // The dynamic mesh lies below the base count, so its capacity entry has to survive the reset
  // with its id unchanged.
  ASSERT_EQ(gfx.dynamicCaps.size(), 1u);
  EXPECT_EQ(gfx.dynamicCaps[0].mesh, dynamicMeshId);
}

TEST_F(RecordedGfx, DynamicMeshCapacity) {
  start();
  dynamicMeshId = gfx.addDynamicMesh();
  // Both lists are filled exactly to capacity, which must still be accepted. One element more in
  // either list, tried separately below, sets the index count to 0 instead of drawing part of the
  // mesh.
  std::vector<Vertex> v(kDynamicMeshVertices);
  std::vector<uint32_t> i(kDynamicMeshIndices);
  gfx.updateDynamicMesh(v, i);
  EXPECT_EQ(gfx.meshes[dynamicMeshId].indexCount, 31200u);
  v.emplace_back();
  gfx.updateDynamicMesh(v, i);
  EXPECT_EQ(gfx.meshes[dynamicMeshId].indexCount, 0u);
  v.pop_back();
  i.push_back(0);
  gfx.updateDynamicMesh(v, i);
  EXPECT_EQ(gfx.meshes[dynamicMeshId].indexCount, 0u);
  i.pop_back();
  gfx.updateDynamicMesh(v, i);  // fits again
  EXPECT_EQ(gfx.meshes[dynamicMeshId].indexCount, 31200u);
  dynamicMeshId = 99;  // out of range: ignored
  gfx.updateDynamicMesh(v, i);
}

TEST_F(RecordedGfx, InstanceGroupBounds) {
  start();
  std::vector<Vertex> v = triangleVerts(2);  // box x -2..2, y 0..2: radius sqrt(16 + 4) / 2
  int mesh = gfx.addMesh(v, {0, 1, 2});
  float r = gfx.meshes[mesh].radius;
  // The fourth number of each row is the translation, so the instance stands at (5, 6, 7); the
  // last four numbers are its colour.
  Inst one{{1, 0, 0, 5}, {0, 1, 0, 6}, {0, 0, 1, 7}, {1, 1, 1, 1}};
  int g = gfx.addInstanceGroup(mesh, Material{}, {one}, true);
  ASSERT_EQ(g, 0);
  EXPECT_FLOAT_EQ(gfx.groups[0].centre.x, 5);
  EXPECT_FLOAT_EQ(gfx.groups[0].centre.z, 7);
  EXPECT_FLOAT_EQ(gfx.groups[0].radius, 1.2f * r);
  Inst big{{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}, {1, 1, 1, 1}};
  EXPECT_EQ(gfx.addInstanceGroup(mesh, Material{}, {big}, true), 1);
  // At scale 1 the radius is 1.2 times the mesh's, at scale 3 it is 3 times and not 3.6: the 1.2
  // is a lower bound on the factor, not a margin multiplied onto the scale.
  EXPECT_FLOAT_EQ(gfx.groups[1].radius, 3 * r);
  // Groups share one instance list, so the second starts after the first group's single instance.
  // An empty list is refused with -1 and adds no group.
  EXPECT_EQ(gfx.groups[1].first, 1);
  EXPECT_EQ(gfx.addInstanceGroup(mesh, Material{}, {}, true), -1);
  EXPECT_EQ(gfx.groups.size(), 2u);
  gfx.uploadInstances();
  EXPECT_TRUE(gfx.instanceBuffer);
}

TEST_F(RecordedGfx, TextWidthLevelsAndBytes) {
  start();
  // Level 3 holds 28-pixel glyphs and serves sizes up to 30; 31 moves to the 56-pixel level 2, and
  // sizes beyond the largest level use level 0.
  EXPECT_EQ(atlasLevel(28), 3);
  EXPECT_EQ(atlasLevel(30), 3);
  EXPECT_EQ(atlasLevel(31), 2);
  EXPECT_EQ(atlasLevel(300), 0);
  EXPECT_FLOAT_EQ(gfx.textWidth(28, ""), 0);
  EXPECT_FLOAT_EQ(gfx.textWidth(28, "A"), 28 * 0.6f);
  EXPECT_FLOAT_EQ(gfx.textWidth(30, "A"), 28 * 0.6f * 30 / 28);
  EXPECT_FLOAT_EQ(gfx.textWidth(31, "A"), 56 * 0.6f * 31 / 56);
  // Bytes outside the table's range from 32 to 127 measure as a question mark, while control
  // characters take no width.
  EXPECT_FLOAT_EQ(gfx.textWidth(28, "\xE9"), gfx.textWidth(28, "?"));
  EXPECT_FLOAT_EQ(gfx.textWidth(28, "\x01"), 0);
  // Alignment 2 puts the right end at x = 100, so the first vertex lies one text width to the
  // left. Two visible glyphs at six vertices each make 12.
  float w = gfx.text(100, 10, 28, {}, "A B", 2, 0);
  EXPECT_EQ(gfx.uiVertices.size(), 12u);  // the space only advances
  EXPECT_FLOAT_EQ(gfx.uiVertices[0].x, 100 - w);
  gfx.uiVertices.clear();
  gfx.text(0, 0, 28, {}, "A", 0, 0.5f);  // skew leans the top right
  EXPECT_FLOAT_EQ(gfx.uiVertices[0].x, 0.5f * 28 * 1.2f);
  EXPECT_FLOAT_EQ(gfx.uiVertices[5].x, 0);
}

TEST_F(RecordedGfx, ImageFitAndCover) {
  start();
  std::vector<uint8_t> px(4 * 2 * 4, 255);
  int id = gfx.addImage(px.data(), 4, 2);
  ASSERT_EQ(id, 0);
  // A 4 x 2 image fitted into a 100 x 100 box becomes 100 x 50 and is centred, so it spans y 25 to
  // 75.
  gfx.image(id, 0, 0, 100, 100, 1, false);
  ASSERT_EQ(gfx.uiVertices.size(), 6u);
  EXPECT_FLOAT_EQ(gfx.uiVertices[0].y, 25);
  EXPECT_FLOAT_EQ(gfx.uiVertices[2].y, 75);
  EXPECT_FLOAT_EQ(gfx.uiVertices[1].x, 100);
  gfx.uiVertices.clear();
  // To cover the box the image would be 200 x 100; half of its width shows, so u runs from 0.25 to
  // 0.75 while the quad fills the box.
  gfx.image(id, 0, 0, 100, 100, 1, true);
  EXPECT_FLOAT_EQ(gfx.uiVertices[0].u, 0.25f);
  EXPECT_FLOAT_EQ(gfx.uiVertices[1].u, 0.75f);
  EXPECT_FLOAT_EQ(gfx.uiVertices[2].y, 100);
  size_t n = gfx.uiVertices.size();
  // An unknown image id and a zero-width box must both add no vertices.
  gfx.image(7, 0, 0, 10, 10, 1, false);
  gfx.image(id, 0, 0, 0, 10, 1, false);
  EXPECT_EQ(gfx.uiVertices.size(), n);
  EXPECT_EQ(gfx.addImage(nullptr, 4, 4), -1);
  gpu::record::state().failAllTextures = true;
  EXPECT_EQ(gfx.addImage(px.data(), 4, 2), -1);
}

TEST_F(RecordedGfx, OverlayBatchesSplitAtImages) {
  start();
  std::vector<uint8_t> px(16, 255);
  int id = gfx.addImage(px.data(), 2, 2);
  gfx.text(0, 0, 28, {}, "AB");
  gfx.image(id, 0, 0, 10, 10, 1, false);
  gfx.text(0, 40, 28, {}, "C");
  // Start-up and image upload were recorded as well; clearing the list leaves only what present
  // itself issues.
  gpu::record::state().calls.clear();
  gfx.present();
  std::vector<std::pair<uint32_t, uint32_t>> draws;
  std::vector<uint32_t> programs;
  // A Draw call records its vertex count and first vertex; a Program call records the stage and
  // the program. "AB" takes 12 vertices from 0, the image 6 from 12, "C" 6 from 18.
  for (auto& c : gpu::record::state().calls) {
    if (c.op == Op::Draw) draws.push_back({c.a, c.b});
    if (c.op == Op::Program && c.a == uint32_t(gpu::Stage::Pixel)) programs.push_back(c.b);
  }
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0], std::make_pair(12u, 0u));
  EXPECT_EQ(draws[1], std::make_pair(6u, 12u));
  EXPECT_EQ(draws[2], std::make_pair(6u, 18u));
  EXPECT_EQ(programs.back(), uint32_t(gpu::Program::PSUI));
  EXPECT_TRUE(gfx.uiVertices.empty());
  EXPECT_TRUE(gfx.batchMarks.empty());
}

TEST_F(RecordedGfx, OverlayIsCutAtCapacity) {
  start();
  // Ten rectangles more than fit are queued; the single draw must stop at the capacity.
  for (int i = 0; i < kOverlayMaxVertices / 6 + 10; ++i) gfx.rect(0, 0, 1, 1, {});
  gpu::record::state().calls.clear();
  gfx.present();
  ASSERT_EQ(gpu::record::count(Op::Draw), 1);
  for (auto& c : gpu::record::state().calls)
    if (c.op == Op::Draw) EXPECT_EQ(c.a, uint32_t(kOverlayMaxVertices));
}

TEST_F(RecordedGfx, PresentFlagsAndEmptyOverlay) {
  start();
  gpu::record::state().calls.clear();
  gfx.present();
  EXPECT_EQ(gpu::record::count(Op::Program), 0);  // nothing bound without overlay
  EXPECT_EQ(gpu::record::state().lastSyncInterval, 1);
  EXPECT_FALSE(gpu::record::state().lastTearing);
  gfx.settings.vsync = false;
  gfx.present();
  // Tearing is requested only with vsync off and allowTearing set; either one alone is not enough,
  // as the next present shows.
  EXPECT_EQ(gpu::record::state().lastSyncInterval, 0);
  EXPECT_TRUE(gpu::record::state().lastTearing);
  gfx.allowTearing = false;
  gfx.present();
  EXPECT_FALSE(gpu::record::state().lastTearing);
  gpu::record::state().presentOccluded = true;
  gfx.present();
  EXPECT_TRUE(gfx.occluded);
  gpu::record::state().presentDeviceLost = true;
  gfx.present();
  EXPECT_TRUE(gfx.deviceLostLogged);
}

TEST_F(RecordedGfx, DeviceLostWhileResizingIsNoted) {
  start();
  gpu::record::state().resizeLost = true;
  gfx.resize(640, 480);
  EXPECT_TRUE(gfx.deviceLostLogged);
  EXPECT_EQ(gfx.width, 640);
  EXPECT_TRUE(gfx.sceneColour);  // targets still follow the size
}

TEST(Bmp, SmallFixturesByteForByte) {
  // 2 x 2: top row red, green; bottom row blue, white. Rows of 6 bytes padded to 8, bottom row first.
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  std::vector<uint8_t> bmp = encodeBmp(rgba, 2, 2);
  // File size 70 is 54 header bytes plus two 8-byte rows; pixels are stored blue, green, red.
  const uint8_t expect[] = {
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
      40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      255, 0, 0, 255, 255, 255, 0, 0,  // bottom row: blue, white
      0, 0, 255, 0, 255, 0, 0, 0};     // top row: red, green
  ASSERT_EQ(bmp.size(), sizeof(expect));
  EXPECT_EQ(0, memcmp(bmp.data(), expect, sizeof(expect)));
  EXPECT_EQ(encodeBmp(rgba, 800, 0).size(), 0u);
  std::vector<uint8_t> big(size_t(1366) * 768 * 4);
  // A row of 1366 pixels takes 4098 bytes, padded to 4100; 4100 x 768 + 54 = 3148854. At 800 wide,
  // 2400 bytes need no padding.
  EXPECT_EQ(encodeBmp(big.data(), 1366, 768).size(), 3148854u);
  std::vector<uint8_t> svga(size_t(800) * 600 * 4);
  EXPECT_EQ(encodeBmp(svga.data(), 800, 600).size(), 1440054u);
}

TEST_F(RecordedGfx, CaptureReportsWhetherTheFileWasWritten) {
  // Three pixels make a 9-byte row padded to 12, so the file has 54 + 12 bytes.
  start(3, 1);
  gpu::record::state().backBufferPixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255};
  auto dir = std::filesystem::temp_directory_path() / "qb_capture_test";
  std::filesystem::create_directories(dir);
  auto path = dir / "shot.bmp";
  std::filesystem::remove(path);
  EXPECT_TRUE(gfx.present(path));
  std::ifstream f(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  ASSERT_EQ(bytes.size(), 54u + 12u);
  EXPECT_EQ(bytes[54], 0);
  EXPECT_EQ(bytes[56], 255);  // red stored as 0, 0, 255
  // A capture into a folder that does not exist fails and must not create the folder.
  EXPECT_FALSE(gfx.present(dir / "missing_folder" / "shot.bmp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing_folder"));
  gpu::record::state().failReadBack = true;
  // The file from the successful capture is removed first; otherwise its presence would hide
  // whether the failed read-back wrote one.
  std::filesystem::remove(path);
  EXPECT_FALSE(gfx.present(path));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(gfx.present());
  std::filesystem::remove_all(dir);
}

}  // namespace
