// Whole frames on Mesa llvmpipe (run under xvfb-run): a small scene of registered meshes, an instance group, lamps,
// the generated day sky with its light and the cloud-noise volume, rendered by Gfx::render and captured to BMP.
// One picture per feature is kept in the working folder (frame_*.bmp) for a person to look at; the checks are
// loose on purpose: lit and shadowed ground, sky above, clouds over it, nothing blank or upside down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "assetgen/assetgen.h"
#include "render/cloudnoise.h"
#include "render/gfx.h"
#include "render/gfx_render.h"
#include "render/gpu.h"
#include "render/gpu_gl.h"
#include "render/hdr.h"
#include "tests/render/gl_fixture.h"


namespace {

constexpr int kW = 320, kH = 180;
void* window = nullptr;
bool started = false;
std::string startError;

struct Image {
  int w = 0, h = 0;
  std::vector<float> rgb;  // 0..1, rows top-down
  const float* at(int x, int y) const { return &rgb[(size_t(y) * w + x) * 3]; }
  float luma(int x, int y) const {
    const float* p = at(x, y);
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
  }
  // Mean luminance of a square around (x, y).
  float area(int x, int y, int r = 3) const {
    float s = 0;
    int n = 0;
    for (int j = y - r; j <= y + r; ++j)
      for (int i = x - r; i <= x + r; ++i)
        if (i >= 0 && j >= 0 && i < w && j < h) {
          s += luma(i, j);
          ++n;
        }
    return n ? s / float(n) : 0;
  }
};

Image readBmp(const std::filesystem::path& p) {
  BmpPixels px = readBmpPixels(p);
  Image img;
  img.w = px.w;
  img.h = px.h;
  img.rgb.resize(px.rgb.size());
  for (size_t i = 0; i < px.rgb.size(); ++i) img.rgb[i] = px.rgb[i] / 255.0f;
  return img;
}

void addQuad(std::vector<Vertex>& v, std::vector<uint32_t>& idx, Vec3 o, Vec3 a, Vec3 b, float uvScale) {
  Vec3 n = normalize(cross(a, b));
  uint32_t base = uint32_t(v.size());
  const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
  for (int i = 0; i < 4; ++i) {
    Vec3 p = o + a * us[i] + b * vs[i];
    Vertex x;
    x.position[0] = p.x;
    x.position[1] = p.y;
    x.position[2] = p.z;
    x.normal[0] = n.x;
    x.normal[1] = n.y;
    x.normal[2] = n.z;
    x.uv[0] = us[i] * uvScale;
    x.uv[1] = vs[i] * uvScale;
    v.push_back(x);
  }
  for (uint32_t k : {0u, 1u, 2u, 0u, 2u, 3u}) idx.push_back(base + k);
}

// Axis-aligned box standing on y = 0, counter-clockwise faces seen from outside.
int addBox(float sx, float sy, float sz) {
  std::vector<Vertex> v;
  std::vector<uint32_t> idx;
  float x = sx / 2, z = sz / 2;
  addQuad(v, idx, {-x, 0, z}, {sx, 0, 0}, {0, sy, 0}, 1);     // +z
  addQuad(v, idx, {x, 0, -z}, {-sx, 0, 0}, {0, sy, 0}, 1);    // -z
  addQuad(v, idx, {x, 0, z}, {0, 0, -sz}, {0, sy, 0}, 1);     // +x
  addQuad(v, idx, {-x, 0, -z}, {0, 0, sz}, {0, sy, 0}, 1);    // -x
  addQuad(v, idx, {-x, sy, z}, {sx, 0, 0}, {0, 0, -sz}, 1);   // top
  addQuad(v, idx, {-x, 0, -z}, {sx, 0, 0}, {0, 0, sz}, 1);    // bottom
  return gfx.addMesh(v, idx);
}

int addGround(float half) {
  std::vector<Vertex> v;
  std::vector<uint32_t> idx;
  addQuad(v, idx, {-half, 0, half}, {2 * half, 0, 0}, {0, 0, -2 * half}, 2 * half);
  return gfx.addMesh(v, idx);
}

Mat4 translate(Vec3 t) {
  Mat4 m;
  m.m[12] = t.x;
  m.m[13] = t.y;
  m.m[14] = t.z;
  return m;
}

DrawItem item(int mesh, Vec3 at, Material m, float radius) {
  DrawItem d;
  d.mesh = mesh;
  d.world = translate(at);
  d.material = m;
  d.centre = at;
  d.radius = radius;
  return d;
}

Material mat(float r, float g, float b, float rough = 0.7f, float metal = 0) {
  Material m;
  m.base[0] = r;
  m.base[1] = g;
  m.base[2] = b;
  m.rough = rough;
  m.metal = metal;
  m.twoSided = false;
  return m;
}

// Loads a generated sky through the game's own loader, replacing the current one, and takes its light.
bool loadSky(ag::SkyKind kind, std::string& error) {
  std::vector<uint8_t> hdr = ag::makeSky(kind, 1024);
  std::filesystem::path skyPath = std::filesystem::temp_directory_path() / "qb_frame_sky.hdr";
  {
    std::ofstream f(skyPath, std::ios::binary);
    f.write(reinterpret_cast<const char*>(hdr.data()), std::streamsize(hdr.size()));
  }
  return gfx.loadSky(skyPath, error);
}

struct Scene {
  Vec3 sun;
  Vec3 eye, target{0, 1.5f, 0};
  float towerHeight = 6;
};

class FrameScene : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    if (!startProbeGfx(gfx, window, kW, kH, startError)) return;

    if (!loadSky(ag::SkyKind::Day, startError)) return;
    gfx.makeCloudNoise();
    started = gfx.skyTexture && gfx.cloudNoise;
    if (!started) startError = "sky or cloud texture could not be created";
    buildScene();
  }
  static void TearDownTestSuite() {
    gfx.shutdown();
    probeWindowDestroy(window);
  }
  void SetUp() override { ASSERT_TRUE(started) << startError; }

  static Scene scene;

  static void buildScene() {
    Scene& sc = scene;
    sc.sun = normalize(gfx.sunDir);
    Vec3 sunH = normalize(Vec3(sc.sun.x, 0, sc.sun.z));
    Vec3 side(-sunH.z, 0, sunH.x);
    // Looking across the sun's direction: the tower's shadow falls to one side, sunlit ground on the other.
    sc.eye = side * 16.0f + Vec3(0, 5, 0) - sunH * 3.0f;

    int ground = addGround(400);
    int tower = addBox(1.5f, sc.towerHeight, 1.5f);
    int crate = addBox(1, 1, 1);
    Material g = mat(0.32f, 0.36f, 0.3f, 0.95f);
    gfx.staticList.push_back(item(ground, {0, 0, 0}, g, 600));
    gfx.staticList.push_back(item(tower, {0, 0, 0}, mat(0.7f, 0.25f, 0.2f, 0.6f), 4));
    gfx.staticList.push_back(item(crate, side * 4.0f + sunH * 6.0f, mat(0.8f, 0.8f, 0.85f, 0.15f, 1.0f), 1.5f));
    Material glass = mat(0.3f, 0.6f, 0.9f, 0.1f);
    glass.base[3] = 0.45f;
    glass.transparent = true;
    gfx.staticList.push_back(item(crate, side * 5.0f - sunH * 7.0f, glass, 1.5f));

    // A row of crates as one instance group, each with its own colour.
    std::vector<Inst> insts;
    for (int i = 0; i < 5; ++i) {
      Inst in{};
      Vec3 p = sunH * (6.0f + 2.0f * float(i)) - side * 2.0f;
      in.r0[0] = in.r1[1] = in.r2[2] = 0.8f;
      in.r0[3] = p.x;
      in.r1[3] = p.y;
      in.r2[3] = p.z;
      in.color[0] = 0.3f + 0.15f * float(i);
      in.color[1] = 0.8f - 0.1f * float(i);
      in.color[2] = 0.3f;
      in.color[3] = 1;
      insts.push_back(in);
    }
    gfx.addInstanceGroup(crate, mat(1, 1, 1, 0.5f), insts, true);
    gfx.uploadInstances();

    Lamp l;
    l.pos = side * 4.0f + Vec3(0, 1.2f, 0);
    l.reach = 8;
    l.colour = Vec3(30, 18, 6);
    l.alwaysOn = true;
    gfx.persistentLamps.push_back(l);
  }

  static void camera() {
    gfx.camPos = scene.eye;
    gfx.view = lookAt(scene.eye, scene.target, Vec3(0, 1, 0));
    gfx.fovY = 1.0f;
    gfx.aspect = float(kW) / float(kH);
    gfx.nearPlane = 0.05f;
    gfx.proj = reversedInfinite(gfx.fovY, gfx.aspect, gfx.nearPlane);
  }

  static bool pixelOf(Vec3 p, int& x, int& y) {
    Mat4 vp = gfx.proj * gfx.view;
    float cx = vp.m[0] * p.x + vp.m[4] * p.y + vp.m[8] * p.z + vp.m[12];
    float cy = vp.m[1] * p.x + vp.m[5] * p.y + vp.m[9] * p.z + vp.m[13];
    float cw = vp.m[3] * p.x + vp.m[7] * p.y + vp.m[11] * p.z + vp.m[15];
    if (cw <= 0.05f) return false;
    x = int((cx / cw * 0.5f + 0.5f) * kW);
    y = int((0.5f - 0.5f * cy / cw) * kH);
    return x >= 0 && y >= 0 && x < kW && y < kH;
  }

  // Renders `frames` frames (the cascades settle on their schedule) and captures the last one.
  static Image renderTo(const char* name, int frames = 2) {
    camera();
    std::filesystem::path out = std::filesystem::current_path() / name;
    for (int i = 0; i < frames; ++i) {
      gfx.time = 10.0f + float(i) / 60.0f;
      gfx.render();
      bool last = i == frames - 1;
      bool wrote = gfx.present(last ? out : std::filesystem::path{});
      if (last) EXPECT_TRUE(wrote) << name;
    }
    return readBmp(out);
  }
};

Scene FrameScene::scene;

TEST_F(FrameScene, DayFrameIsLitShadowedWithSkyAndClouds) {
  gfx.settings.rt = false;
  gfx.settings.clouds = true;
  Image img = renderTo("frame_day.bmp", 3);
  ASSERT_EQ(img.w, kW);
  ASSERT_EQ(img.h, kH);

  // Not blank.
  float mean = 0, var = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) mean += img.luma(x, y);
  mean /= float(kW * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) var += (img.luma(x, y) - mean) * (img.luma(x, y) - mean);
  var /= float(kW * kH);
  EXPECT_GT(mean, 0.08f);
  EXPECT_LT(mean, 0.95f);
  EXPECT_GT(std::sqrt(var), 0.03f);

  // The tower's shadow on the ground against sunlit ground the same distance away on the sun's side.
  Vec3 sunH = normalize(Vec3(scene.sun.x, 0, scene.sun.z));
  float el = std::clamp(scene.sun.y, 0.1f, 1.0f);
  float length = scene.towerHeight * std::sqrt(1 - el * el) / el;  // of the shadow on the ground
  float d = 0.5f * std::min(length, 10.0f) + 0.75f;
  Vec3 inShadow = sunH * -d;
  Vec3 inSun = sunH * d;
  int sx, sy, lx, ly;
  ASSERT_TRUE(pixelOf(inShadow, sx, sy));
  ASSERT_TRUE(pixelOf(inSun, lx, ly));
  float shadowed = img.area(sx, sy, 2), lit = img.area(lx, ly, 2);
  EXPECT_GT(lit, shadowed * 1.25f) << "lit " << lit << " shadowed " << shadowed;

  // Soft shadows keep the shadow where it was.
  gfx.settings.soft = true;
  Image soft = renderTo("frame_day_soft.bmp", 1);
  gfx.settings.soft = false;
  ASSERT_EQ(soft.w, kW);
  EXPECT_GT(soft.area(lx, ly, 2), soft.area(sx, sy, 2) * 1.25f);
  EXPECT_NEAR(soft.area(sx, sy, 2), shadowed, 0.08f);

  // Sky on top, brighter than the shadowed ground: the picture is not upside down.
  float skyTop = 0;
  for (int x = 0; x < kW; x += 8) skyTop += img.area(x, 4, 2);
  skyTop /= float(kW / 8);
  EXPECT_GT(skyTop, shadowed);
  float bottom = 0;
  for (int x = 0; x < kW; x += 8) bottom += img.area(x, kH - 5, 2);
  bottom /= float(kW / 8);
  EXPECT_GT(skyTop, bottom);

  // Clouds change the sky: the same frame without them differs above the horizon.
  gfx.settings.clouds = false;
  Image clear = renderTo("frame_day_noclouds.bmp", 1);
  gfx.settings.clouds = true;
  ASSERT_EQ(clear.w, kW);
  float diff = 0;
  for (int y = 0; y < kH / 4; ++y)
    for (int x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) diff += std::fabs(img.at(x, y)[c] - clear.at(x, y)[c]);
  diff /= float(kW * (kH / 4) * 3);
  EXPECT_GT(diff, 0.004f) << "clouds leave the sky unchanged";
}

// The faster paths (linked GL programs with the material bits, a missing clearcoat and frame switches folded in,
// instances culled one by one, lamps culled by the view, shadow casters culled by the region that reads each
// cascade, one shading pass that writes depth) draw the picture of the straightforward ones: the same frames, with
// each switch both ways (screen-space tracing, soft shadows, wet look, winter overcast), with a swaying instance
// group that reaches from behind the camera across both edges of the view, differ by at most 2/255 in any channel
// of any pixel.
TEST_F(FrameScene, FastPathsKeepThePicture) {
  std::vector<InstanceGroup> keepGroups = gfx.groups;
  std::vector<Inst> keepInsts = gfx.instances;
  Vec3 sunH = normalize(Vec3(scene.sun.x, 0, scene.sun.z));
  std::vector<Inst> grass;
  for (int i = 0; i < 12; ++i) {
    Inst in{};
    Vec3 p = sunH * (-4.0f - 0.7f * float(i)) + Vec3(-sunH.z, 0, sunH.x) * (1.5f + 0.3f * float(i % 3));
    if (i >= 9) p = scene.eye + (scene.eye - scene.target) * (0.5f * float(i - 8)) - Vec3(0, scene.eye.y, 0);
    in.r0[0] = in.r2[2] = 0.5f;
    in.r1[1] = 1.2f;
    in.r0[3] = p.x;
    in.r1[3] = p.y;
    in.r2[3] = p.z;
    in.color[0] = in.color[1] = in.color[2] = in.color[3] = 1;
    grass.push_back(in);
  }
  // A row across the view 8 m ahead: some sit across its left and right edges.
  Vec3 fwd = normalize(scene.target - scene.eye), right = normalize(cross(fwd, Vec3(0, 1, 0)));
  for (int i = -24; i <= 24; ++i) {
    Inst in{};
    Vec3 p = scene.eye + fwd * 8.0f + right * (0.45f * float(i)) - Vec3(0, 1.5f, 0);
    in.r0[0] = in.r2[2] = 3.0f;
    in.r1[1] = 1.2f;
    in.r0[3] = p.x;
    in.r1[3] = p.y;
    in.r2[3] = p.z;
    in.color[0] = in.color[1] = in.color[2] = in.color[3] = 1;
    grass.push_back(in);
  }
  Material sway = mat(0.2f, 0.5f, 0.15f, 0.8f);
  sway.flags |= F_SWAY;
  sway.twoSided = true;
  // In two cells of one model, drawn as one draw per pass where groups are merged.
  const int blade = addBox(0.2f, 1.0f, 0.2f);
  gfx.addInstanceGroup(blade, sway, std::vector<Inst>(grass.begin(), grass.begin() + 30), true);
  gfx.addInstanceGroup(blade, sway, std::vector<Inst>(grass.begin() + 30, grass.end()), true);
  gfx.uploadInstances();
  // A fir card across the view 5 m ahead: what its cut-outs show lies behind it.
  std::vector<Vertex> cardV;
  std::vector<uint32_t> cardI;
  addQuad(cardV, cardI, right * -1.5f + Vec3(0, -1.5f, 0), right * 3.0f, Vec3(0, 2.5f, 0), 1);
  for (Vertex& x : cardV) {
    x.uv[0] = 200 + 2 * x.uv[0];
    x.uv[1] = 2 * x.uv[1] - 1;
  }
  Material needle = mat(0.2f, 0.4f, 0.2f);
  needle.flags = F_NEEDLE | F_TREE;
  needle.twoSided = true;
  const size_t staticCount = gfx.staticList.size();
  gfx.staticList.push_back(item(gfx.addMesh(cardV, cardI), scene.eye + fwd * 5.0f, needle, 3));
  // A clearcoated crate beside the card (the coat's lighting is folded away only for draws without one).
  Material coat = mat(0.5f, 0.05f, 0.05f, 0.6f);
  coat.clearcoat = 1;
  coat.clearcoatRough = 0.05f;
  gfx.staticList.push_back(item(addBox(1, 1, 1), scene.eye + fwd * 4.0f + right * 2.2f - Vec3(0, 1.6f, 0), coat, 1));
  // A snow mound below it: snow never reads the sky's sharp ridge line, smooth surfaces do.
  Material snow = mat(0.9f, 0.92f, 0.95f, 0.7f);
  snow.flags |= F_SNOW;
  gfx.staticList.push_back(item(addBox(3, 0.6f, 2), scene.eye + fwd * 6.0f - right * 1.8f - Vec3(0, 2.2f, 0), snow, 2));
  // A skinned column beside the crate, its top half bent by a second bone (skinned on the CPU where the device asks
  // for it, else in the vertex stage).
  std::vector<Vertex> colV;
  std::vector<uint32_t> colI;
  for (int level = 0; level < 4; ++level)
    addQuad(colV, colI, Vec3(-0.3f, 0.5f * float(level), 0.3f), Vec3(0.6f, 0, 0), Vec3(0, 0.5f, 0), 1);
  for (Vertex& x : colV) {
    const float up = std::clamp(x.position[1] / 2.0f, 0.0f, 1.0f);
    x.joints[0] = 0;
    x.joints[1] = 1;
    x.weights[0] = 1 - up;
    x.weights[1] = up;
  }
  const size_t frameCount = gfx.frameList.size(), boneCount = gfx.bones.size();
  Mat4 bend;
  bend.m[0] = bend.m[5] = 0.8f;
  bend.m[1] = 0.6f;
  bend.m[4] = -0.6f;
  bend.m[12] = 0.3f;
  gfx.bones.push_back(Mat4{});
  gfx.bones.push_back(bend);
  DrawItem column = item(gfx.addMesh(colV, colI), scene.eye + fwd * 4.5f - right * 2.0f - Vec3(0, 1.6f, 0),
                         mat(0.3f, 0.3f, 0.7f, 0.4f), 3);
  column.boneOffset = int32_t(boneCount);
  column.material.twoSided = true;
  gfx.frameList.push_back(column);
  // Lamps outside the view: one behind the camera whose reach comes into it, one whose reach stays out.
  const size_t lampCount = gfx.persistentLamps.size();
  Lamp behind = gfx.persistentLamps[0];
  behind.pos = scene.eye - fwd * 2.0f - Vec3(0, 3.0f, 0);
  behind.reach = 9;
  behind.colour = Vec3(8, 30, 12);
  Lamp away = behind;
  away.pos = scene.eye - fwd * 12.0f;
  away.reach = 4;
  gfx.persistentLamps.push_back(behind);
  gfx.persistentLamps.push_back(away);
  const bool singlePass = frameRender.singlePassShading;
  const GfxSettings keepSettings = gfx.settings;
  const bool keepWet = gfx.wetLook, keepWinter = gfx.winterLook, keepOvercast = gfx.overcast;

  // The same frame numbers (the cloud march's jitter) and cascade schedule for both.
  const bool sliceCasters = frameRender.sliceCasters, viewLamps = frameRender.viewLamps;
  const bool cloudsFirst = frameRender.cloudsFirst, mergeGroups = frameRender.mergeGroups;
  const bool preSkin = frameRender.preSkin;
  auto run = [](bool fast, const char* name, bool slice = true) {
    gpu::setLinkedPairs(fast);
    frameRender.frameNumber = 0;
    frameRender.cascades = CascadeCache{};
    frameRender.cullInstances = fast;
    frameRender.viewLamps = fast;
    frameRender.cloudsFirst = fast;
    frameRender.mergeGroups = fast;
    frameRender.preSkin = fast;
    frameRender.singlePassShading = fast;
    frameRender.sliceCasters = fast && slice;
    gfx.shadowFrame = 0;
    return renderTo(name, 3);
  };
  struct Case {
    const char* name;
    bool rt, soft, wet, winter;
  };
  const Case cases[] = {{"plain", false, false, false, false},
                        {"screen-space tracing", true, false, false, false},
                        {"soft shadows", false, true, false, false},
                        {"wet winter overcast", false, false, true, true}};
  auto worst = [](const Image& a, const Image& b) {
    float w = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) w = std::max(w, std::fabs(a.rgb[i] - b.rgb[i]));
    return w * 255.0f;
  };
  auto setCase = [](const Case& c) {
    gfx.settings.rt = c.rt;
    gfx.settings.soft = c.soft;
    gfx.wetLook = c.wet;
    gfx.winterLook = gfx.overcast = c.winter;
  };
  // The plain side's pixel programs are also the program without the GL backend's own forms, as Direct3D runs it.
  auto compilePixelPrograms = [](const char* text, size_t size) {
    gpu::setProgramText(text, size);
    std::string error;
    for (int p = gpu::kVertexProgramCount; p < gpu::kProgramCount; ++p)
      EXPECT_TRUE(gpu::compile(gpu::Program(p), error)) << error;
  };
  const std::string portable = "#undef TARGET_GL\n" + std::string(shaderProgramText(), shaderProgramSize());
  compilePixelPrograms(portable.c_str(), portable.size());
  std::vector<Image> plains;
  for (const Case& c : cases) {
    setCase(c);
    plains.push_back(run(false, "frame_plain.bmp"));
  }
  compilePixelPrograms(shaderProgramText(), shaderProgramSize());
  for (const Case& c : cases) {
    setCase(c);
    const Image& plain = plains[size_t(&c - cases)];
    Image fast = run(true, "frame_fast.bmp");
    const uint64_t slicedTris = gfx.triangles[1];
    ASSERT_EQ(plain.w, kW);
    ASSERT_EQ(fast.w, kW);
    EXPECT_LE(worst(plain, fast), 2.01f) << c.name;
    // The region test really drops casters here (the row ahead of the camera throws its shadow beside the
    // cascades that would read it), and only ones that change nothing.
    Image unsliced = run(true, "frame_fast.bmp", false);
    EXPECT_LT(slicedTris, gfx.triangles[1]) << c.name;
    EXPECT_LE(worst(unsliced, fast), 2.01f) << c.name;
  }
  frameRender.sliceCasters = sliceCasters;
  frameRender.viewLamps = viewLamps;
  frameRender.cloudsFirst = cloudsFirst;
  frameRender.mergeGroups = mergeGroups;
  frameRender.preSkin = preSkin;
  gfx.settings = keepSettings;
  gfx.wetLook = keepWet;
  gfx.winterLook = keepWinter;
  gfx.overcast = keepOvercast;
  frameRender.singlePassShading = singlePass;
  gfx.staticList.resize(staticCount);
  gfx.frameList.resize(frameCount);
  gfx.bones.resize(boneCount);
  gfx.persistentLamps.resize(lampCount);
  gfx.groups = keepGroups;
  gfx.instances = keepInsts;
  gfx.uploadInstances();
}

// The cloud march this backend runs (one density read per pass, see PSCloud) lights the clouds as the plain march
// does, which Direct3D runs: frames ahead and looking up, under a clear and an overcast sky, with the cloud program
// translated both ways, differ by at most 2/255 in any channel of any pixel.
TEST_F(FrameScene, CloudMarchKeepsThePicture) {
  const GfxSettings keepSettings = gfx.settings;
  const bool keepWinter = gfx.winterLook, keepOvercast = gfx.overcast;
  const Vec3 keepTarget = scene.target;
  const std::string plainText = "#undef TARGET_GL\n" + std::string(shaderProgramText(), shaderProgramSize());
  auto cloudProgram = [](const char* text, size_t size) {
    gpu::setProgramText(text, size);
    std::string error;
    EXPECT_TRUE(gpu::compile(gpu::Program::PSCloud, error)) << error;
  };
  auto worst = [](const Image& a, const Image& b) {
    float w = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i) w = std::max(w, std::fabs(a.rgb[i] - b.rgb[i]));
    return w * 255.0f;
  };
  auto run = [](const char* name) {
    frameRender.frameNumber = 0;  // the same jitter of the march
    return renderTo(name);
  };
  gfx.settings.rt = false;
  // Ahead, the ridge (where no cloud is drawn) lies across the view.
  const Vec3 up = scene.eye + (keepTarget - scene.eye) * 0.3f + Vec3(0, 6, 0);
  for (int c = 0; c < 4; ++c) {
    const bool overcast = c & 1;
    scene.target = c & 2 ? up : keepTarget;
    gfx.winterLook = gfx.overcast = overcast;
    gfx.settings.clouds = false;
    Image clear = run("frame_clouds_none.bmp");
    gfx.settings.clouds = true;
    Image gl = run("frame_clouds_gl.bmp");
    cloudProgram(plainText.data(), plainText.size());
    Image plain = run("frame_clouds_plain.bmp");
    cloudProgram(shaderProgramText(), shaderProgramSize());
    ASSERT_EQ(gl.w, kW);
    ASSERT_EQ(plain.w, kW);
    ASSERT_EQ(clear.w, kW);
    // Clouds over a good part of the view: the comparison covers the march, not only clear sky.
    int cloudy = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) cloudy += std::fabs(gl.luma(x, y) - clear.luma(x, y)) > 0.03f;
    EXPECT_GT(cloudy, kW * kH / (c & 2 ? 20 : 100)) << "case " << c;
    EXPECT_LE(worst(plain, gl), 2.01f) << "case " << c;
  }
  scene.target = keepTarget;
  gfx.settings = keepSettings;
  gfx.winterLook = keepWinter;
  gfx.overcast = keepOvercast;
}

TEST_F(FrameScene, ScreenSpaceTracingKeepsTheFrame) {
  gfx.settings.rt = true;
  gfx.settings.clouds = true;
  Image rt = renderTo("frame_rt.bmp", 2);
  gfx.settings.rt = false;
  Image plain = renderTo("frame_day.bmp", 1);
  ASSERT_EQ(rt.w, kW);
  ASSERT_EQ(plain.w, kW);
  // Occlusion, contact shadows and reflections adjust the frame; they do not replace it.
  float diff = 0, changed = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      float d = std::fabs(rt.luma(x, y) - plain.luma(x, y));
      diff += d;
      if (d > 0.02f) changed += 1;
    }
  diff /= float(kW * kH);
  EXPECT_LT(diff, 0.08f);
  EXPECT_GT(changed, 20.0f) << "ray-traced lighting changed nothing";
}

TEST_F(FrameScene, ParticlesAddLightAndSmoke) {
  gfx.settings.rt = false;
  Image before = renderTo("frame_day.bmp", 1);
  Vec3 sunH = normalize(Vec3(scene.sun.x, 0, scene.sun.z));
  Vec3 side(-sunH.z, 0, sunH.x);
  Vec3 base = side * 6.0f + Vec3(0, 1.0f, 0);
  auto part = [&](Vec3 p, float size, float r, float g, float b, float a, float kind, float age) {
    Part q{};
    q.posSize[0] = p.x;
    q.posSize[1] = p.y;
    q.posSize[2] = p.z;
    q.posSize[3] = size;
    q.col[0] = r;
    q.col[1] = g;
    q.col[2] = b;
    q.col[3] = a;
    q.extra[1] = 0.7f;
    q.extra[2] = 1.0f;
    q.extra[3] = kind + age;
    return q;
  };
  gfx.particles.clear();
  for (int i = 0; i < 6; ++i) gfx.particles.push_back(part(base + side * (0.4f * float(i)) + Vec3(0, 0.3f * float(i), 0), 0.6f, 0.3f, 0.3f, 0.32f, 0.8f, 2, 0.3f));
  gfx.particles.push_back(part(base - side * 1.5f, 0.7f, 1.0f, 0, 0, 1.0f, 1, 0.2f));
  Part spark = part(base + Vec3(0, 1.5f, 0), 0.02f, 0.5f, 0.3f, 0.0f, 1.0f, 6, 0.1f);
  gfx.particles.push_back(spark);
  Image after = renderTo("frame_particles.bmp", 1);
  gfx.particles.clear();
  int px, py;
  ASSERT_TRUE(pixelOf(base - side * 1.5f + Vec3(0, 0.2f, 0), px, py));
  EXPECT_GT(after.area(px, py, 2), before.area(px, py, 2) + 0.05f) << "the flame adds light";
  float diff = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) diff += std::fabs(after.luma(x, y) - before.luma(x, y));
  EXPECT_GT(diff, 20.0f);
}

// Every procedural material on its own ground tile under winter overcast: each one shades to a finite colour that
// is neither black nor blown out, and the overcast deck covers the sky.
TEST_F(FrameScene, MaterialsAndWinterOvercast) {
  std::vector<DrawItem> keep = gfx.staticList;
  std::vector<InstanceGroup> keepGroups = gfx.groups;
  gfx.staticList.clear();
  gfx.groups.clear();
  gfx.winterLook = true;
  gfx.overcast = true;
  gfx.settings.rt = false;

  // A 2 x 2 m tile with uv 0..1 (or u in metres along a fir card), facing up.
  auto tile = [](float u0, float u1, float v0, float v1, Vec3 n) {
    std::vector<Vertex> v(4);
    const float xs[4] = {-1, 1, 1, -1}, zs[4] = {1, 1, -1, -1};
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    Vec3 nn = normalize(n);
    for (int i = 0; i < 4; ++i) {
      v[size_t(i)].position[0] = xs[i];
      v[size_t(i)].position[2] = zs[i];
      v[size_t(i)].normal[0] = nn.x;
      v[size_t(i)].normal[1] = nn.y;
      v[size_t(i)].normal[2] = nn.z;
      v[size_t(i)].uv[0] = us[i];
      v[size_t(i)].uv[1] = vs[i];
    }
    return gfx.addMesh(v, {0, 1, 2, 0, 2, 3});
  };
  std::vector<uint8_t> grey(64 * 64 * 4, 140);
  int tex = gfx.addTexture(grey.data(), 64, 64);
  int plain = tile(0, 1, 0, 1, {0, 1, 0});
  int card = tile(200, 202, -1, 1, {0, 1, 0});  // fir card, snow level 2
  int rut = tile(0, 1, 0, 3, {0.8f, 1, 0});     // a fresh rut: its fade travels in the normal

  struct Mat {
    const char* name;
    int mesh;
    uint32_t flags;
    float r, g, b;
  } mats[] = {
      {"snow", plain, F_SNOW, 0.9f, 0.92f, 0.95f},   {"ice", plain, F_ICE, 0.5f, 0.7f, 0.9f},
      {"road", plain, F_ROAD | F_TEX, 1, 1, 1},       {"grass", plain, F_GRASS | F_TEX, 0.6f, 0.8f, 0.5f},
      {"leather", plain, F_LEATHER, 0.3f, 0.2f, 0.1f}, {"candy", plain, F_CANDY, 1, 1, 1},
      {"oil", plain, F_OIL, 1, 1, 1},                 {"needle", card, F_NEEDLE | F_TREE, 0.2f, 0.4f, 0.2f},
      {"rut", rut, F_TRACK, 1, 1, 1},                 {"pulse", plain, F_PULSE, 0.2f, 0.2f, 0.2f},
  };
  const int n = int(sizeof mats / sizeof mats[0]);
  std::vector<Vec3> centres;
  for (int i = 0; i < n; ++i) {
    Vec3 c(float(i % 5) * 2.4f - 4.8f, 0.01f, float(i / 5) * -2.4f);
    Material m = mat(mats[i].r, mats[i].g, mats[i].b, 0.5f);
    m.flags = mats[i].flags;
    m.twoSided = true;
    if (m.flags & F_TEX) m.texture = tex;
    if (m.flags & F_PULSE) m.emissive[0] = m.emissive[1] = 2.0f;
    DrawItem d = item(mats[i].mesh, c, m, 2);
    if (m.flags & F_OIL) d.material.transparent = true;
    if (m.flags & F_TRACK) d.material.transparent = true;
    gfx.staticList.push_back(d);
    centres.push_back(c);
  }
  Scene saved = scene;
  scene.eye = Vec3(0, 6.5f, 6);
  scene.target = Vec3(0, 0, -1.2f);
  Image img = renderTo("frame_materials_winter.bmp", 2);
  scene = saved;
  gfx.staticList = keep;
  gfx.groups = keepGroups;
  gfx.winterLook = false;
  gfx.overcast = false;
  ASSERT_EQ(img.w, kW);
  for (int i = 0; i < n; ++i) {
    int x, y;
    ASSERT_TRUE(pixelOf(centres[size_t(i)], x, y)) << mats[i].name;
    float l = img.area(x, y, 2);
    EXPECT_GT(l, 0.02f) << mats[i].name;
    EXPECT_LT(l, 0.99f) << mats[i].name;
  }
  // The deck over the sky is grey-white: little colour left in the upper rows.
  float sat = 0;
  for (int x = 0; x < kW; x += 8) {
    const float* p = img.at(x, 2);
    sat += std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]});
  }
  EXPECT_LT(sat / float(kW / 8), 0.25f);
}

// Dynamic resolution renders into the top-left part of the targets; the frame on screen stays the same picture.
TEST_F(FrameScene, DynamicResolutionKeepsThePicture) {
  gfx.settings.rt = true;
  Image full = renderTo("frame_day_rt_full.bmp", 1);
  gfx.settings.dynfps = 60;
  gfx.dynamicScale = 0.76f;
  gfx.gpuPassMs[0] = 1000;  // far too slow: the controller shrinks to its floor
  Image dyn = renderTo("frame_dynamic.bmp", 1);
  EXPECT_EQ(gfx.dynamicWidth, 240);
  EXPECT_EQ(gfx.dynamicHeight, 135);
  gfx.settings.dynfps = 0;
  gfx.settings.rt = false;
  for (float& t : gfx.gpuPassMs) t = 0;
  ASSERT_EQ(dyn.w, kW);
  ASSERT_EQ(full.w, kW);
  float diff = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) diff += std::fabs(dyn.luma(x, y) - full.luma(x, y));
  diff /= float(kW * kH);
  EXPECT_LT(diff, 0.04f);
}

// Night: the lamps that are not always on light the ground once the night lighting is switched on.
TEST_F(FrameScene, NightLampsLightTheGround) {
  std::string err;
  ASSERT_TRUE(loadSky(ag::SkyKind::Night, err)) << err;
  Vec3 sunH = normalize(Vec3(scene.sun.x, 0, scene.sun.z));
  Vec3 side(-sunH.z, 0, sunH.x);
  Lamp street;
  street.pos = side * 7.0f + sunH * 4.0f + Vec3(0, 2.0f, 0);
  street.reach = 9;
  street.colour = Vec3(40, 30, 18);
  gfx.frameLamps = {street};
  gfx.lampFactor = 0;
  Image off = renderTo("frame_night_lamps_off.bmp", 1);
  gfx.lampFactor = 1;
  Image on = renderTo("frame_night.bmp", 1);
  gfx.frameLamps.clear();
  gfx.lampFactor = 0;
  ASSERT_TRUE(loadSky(ag::SkyKind::Day, err)) << err;
  int x, y;
  ASSERT_TRUE(pixelOf(street.pos - Vec3(0, 2.0f, 0), x, y));
  EXPECT_GT(on.area(x, y, 3), off.area(x, y, 3) + 0.1f) << "the lamp does not light the ground";
  float mean = 0;
  for (int j = 0; j < kH; ++j)
    for (int i = 0; i < kW; ++i) mean += on.luma(i, j);
  mean /= float(kW * kH);
  EXPECT_GT(mean, 0.01f);  // not blank
}

// GPU pass times are read back eight frames late, never waiting, and fill the timing text.
TEST_F(FrameScene, GpuTimingsArriveWithoutStalling) {
  camera();
  for (int i = 0; i < 12; ++i) {
    gfx.render();
    gfx.present();
  }
  gpu::flush();
  for (int i = 0; i < 12 && gfx.gpuTimingText.empty(); ++i) {
    gfx.render();
    gfx.present();
  }
  EXPECT_EQ(gfx.gpuTimingText.rfind("gpu shadow ", 0), 0u) << gfx.gpuTimingText;
  EXPECT_NE(gfx.gpuTimingText.find(" ms (320x180, dyn 1.00)"), std::string::npos) << gfx.gpuTimingText;
  EXPECT_EQ(gfx.cpuTimingText.rfind("cpu shadow ", 0), 0u);
  EXPECT_GT(gfx.renderMs, 0.0f);
}

// Multisampling renders the same picture (resolved before the post passes); new targets redraw every cascade.
TEST_F(FrameScene, MultisampledFrameMatchesTheSingleSampledOne) {
  Image single = renderTo("frame_day.bmp", 1);
  GfxSettings s = gfx.settings;
  s.msaa = 4;
  gfx.applySettings(s);
  Image multi = renderTo("frame_day_msaa.bmp", 1);
  EXPECT_TRUE(frameRender.cascades.redraw[2] && frameRender.cascades.redraw[3]);
  int samples = gfx.settings.msaa;
  s.msaa = 1;
  gfx.applySettings(s);
  ASSERT_EQ(multi.w, kW);
  float diff = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) diff += std::fabs(multi.luma(x, y) - single.luma(x, y));
  diff /= float(kW * kH);
  EXPECT_LT(diff, 0.03f) << "msaa " << samples;
}

}  // namespace
