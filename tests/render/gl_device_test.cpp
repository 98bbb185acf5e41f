// The OpenGL device on Mesa llvmpipe (run under xvfb-run): all entry points compile, and tiny renders read back
// prove each convention the renderer relies on before anything is built on it. A full overlay frame is captured
// to BMP (kept in the working folder as gl_overlay_frame.bmp for a look).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "render/gfx.h"
#include "render/glsl_translate.h"
#include "render/gpu_gl.h"
#include "render/shader_layout.h"

void* probeWindowCreate(int w, int h, std::string& err);
void probeWindowResize(void* win, int w, int h);
void probeWindowShow(void* win, bool shown);
void probeWindowDestroy(void* win);
namespace gpu {
std::string translatedGlsl(Program p, std::string& message);
std::vector<std::string> translatedGlslOnThreads();
bool readBackLevel(Texture t, int level, std::vector<uint8_t>& out);
}

namespace {

// Width and height differ on purpose of the checks below: a swapped x and y would land on another
// pixel.
constexpr int kW = 64, kH = 48;
// One window and one device serve the whole suite. A failed start leaves `started` false, and
// SetUp then fails each test with the stored message.
void* window = nullptr;
bool started = false;
std::string startError;

struct GlDevice : ::testing::Test {
  static void SetUpTestSuite() {
    // The last argument 0 keeps a value already set in the environment. The variable has to be in
    // place before the window's context is created.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
    window = probeWindowCreate(320, 240, startError);
    if (!window) return;
    gfx.window = window;
    // These settings are made before init so that the first targets are built single-sampled and
    // presents do not wait for the display.
    gfx.settings.msaa = 1;
    gfx.settings.vsync = false;
    started = gfx.init(startError);
  }
  static void TearDownTestSuite() {
    // The renderer shuts down before its window goes, since its GL objects belong to that window's
    // context.
    gfx.shutdown();
    probeWindowDestroy(window);
  }
  void SetUp() override { ASSERT_TRUE(started) << startError; }

  // Per-probe state: one RGBA8 target with a reversed depth buffer, the common constant buffers bound.
  gpu::Texture colour, depth;
  // Buffers a test makes are kept in these fields so that TearDown can release them even when an
  // assertion ends the test early.
  gpu::Buffer vb, ib, bones, insts;
  // Sets up every piece of state a simple mesh draw needs, so a test changes only what it is
  // about. Depth testing starts off and both faces are drawn, which keeps a probe of one rule from
  // failing on another.
  void target(gpu::Format f = gpu::Format::RGBA8) {
    gpu::TextureDesc d;
    d.format = f;
    d.width = kW;
    d.height = kH;
    d.bind = gpu::BindTarget | gpu::BindSampled;
    colour = gpu::createTexture(d, nullptr);
    d.format = gpu::Format::D32F_Sampled;
    d.bind = gpu::BindDepth | gpu::BindSampled;
    depth = gpu::createTexture(d, nullptr);
    ASSERT_TRUE(colour && depth);
    gpu::clearColour(colour, 0, 0, 0, 0);
    // With reversed depth, 0 is infinitely far, so the first surface drawn with the depth test on
    // passes.
    gpu::clearDepth(depth, 0);
    gpu::setTargets(&colour, 1, depth);
    gpu::setViewport(0, 0, kW, kH);
    gpu::setRaster(gpu::Raster::TwoSided);
    gpu::setDepth(gpu::Depth::Off);
    gpu::setBlend(gpu::Blend::Opaque);
    gpu::setLayout(gpu::Layout::Mesh);
    gpu::setProgram(gpu::Stage::Vertex, gpu::Program::VSMain);
    gpu::setProgram(gpu::Stage::Pixel, gpu::Program::PSMain);
    FrameCB frame;
    frame.dyn = {1, 1, 1.0f / kW, 1.0f / kH};
    frame.screen = {float(kW), float(kH), 1.0f / kW, 1.0f / kH};  // full-screen passes clamp loads to it
    gpu::updateBuffer(gfx.cbFrame, &frame, sizeof frame);
    gpu::setConstants(kCbFrame, gfx.cbFrame);
    gpu::setConstants(kCbDraw, gfx.cbDraw);
    gpu::setConstants(kCbPass, gfx.cbPass);
    // The default matrix is the identity, so until a test sets another, vertex positions are read
    // directly as clip space.
    setPass(Mat4{});
  }
  // Targets are unbound before they are released, and the first 16 slots are emptied so that the
  // next test cannot sample something left bound by this one.
  void TearDown() override {
    gpu::setTargets(nullptr, 0, {});
    for (gpu::Texture* t : {&colour, &depth}) gpu::release(*t);
    for (gpu::Buffer* b : {&vb, &ib, &bones, &insts}) gpu::release(*b);
    for (int s = 0; s < 16; ++s) {
      gpu::setTexture(gpu::Stage::Pixel, s, {});
      gpu::setTexture(gpu::Stage::Vertex, s, {});
      gpu::setStructured(gpu::Stage::Vertex, s, {});
    }
  }
  void setPass(const Mat4& vp) {
    PassCB p;
    std::memcpy(p.passVP.m, vp.m, 64);
    gpu::updateBuffer(gfx.cbPass, &p, sizeof p);
  }
  // F_UNLIT is added to every draw, so the output is the base colour with no lighting and can be
  // compared as exact bytes. The next two numbers offset into the bone and instance buffers.
  void setDraw(float r, float g, float b, uint32_t flags, uint32_t firstBone = 0, uint32_t firstInst = 0) {
    DrawCB d;
    d.base = {r, g, b, 1};
    d.flags = {flags | F_UNLIT, firstBone, firstInst, 0};
    gpu::updateBuffer(gfx.cbDraw, &d, sizeof d);
  }
  // A quad of half-size h around (x, y, z), wound counter-clockwise as seen from +z (or clockwise).
  void quad(float x, float y, float z, float h, bool ccw = true, uint8_t joint = 0) {
    std::vector<Vertex> v(4);
    const float cx[4] = {-h, h, h, -h}, cy[4] = {-h, -h, h, h};
    for (int i = 0; i < 4; ++i) {
      v[i].position[0] = x + cx[i];
      v[i].position[1] = y + cy[i];
      v[i].position[2] = z;
      // One joint with full weight leaves the position unscaled when skinning is on.
      v[i].joints[0] = joint;
      v[i].weights[0] = 1;
    }
    // The second list swaps two corners of each triangle, which reverses the winding without
    // moving a vertex.
    std::vector<uint32_t> idx = ccw ? std::vector<uint32_t>{0, 1, 2, 0, 2, 3} : std::vector<uint32_t>{0, 2, 1, 0, 3, 2};
    // The previous quad's buffers are released here, even if a draw with them was just issued; a
    // test that needs several quads alive must take the buffers out of the fields first.
    gpu::release(vb);
    gpu::release(ib);
    vb = gpu::createBuffer(gpu::BufferKind::Vertex, uint32_t(v.size() * sizeof(Vertex)), sizeof(Vertex), v.data(), false);
    ib = gpu::createBuffer(gpu::BufferKind::Index, 24, 4, idx.data(), false);
    gpu::setVertexBuffer(vb, sizeof(Vertex));
    gpu::setIndexBuffer(ib);
  }
  // Targets are unbound before the read, so a test that wants to draw again afterwards has to call
  // setTargets first.
  std::vector<uint8_t> pixels(gpu::Texture t) {
    gpu::setTargets(nullptr, 0, {});
    std::vector<uint8_t> out;
    EXPECT_TRUE(gpu::readBack(t, out));
    return out;
  }
  // Row 0 is the top of the picture. The row length is fixed to kW, so it fits only images of that
  // width; 4 bytes per pixel suits both RGBA8 and 32-bit depth.
  static const uint8_t* at(const std::vector<uint8_t>& px, int x, int y, int bpp = 4) {
    return px.data() + (size_t(y) * kW + x) * bpp;
  }
};

// Reversed-depth projection with an infinite far plane: clip z = near, clip w = distance in front.
Mat4 reversedProjection(float f, float aspect, float nearPlane) {
  Mat4 p;
  // The default matrix is the identity, so its diagonal has to be cleared first. Element 11 makes
  // w = -z and element 14 makes z = near: at distance 4 with near 0.5 the depth is 0.5 / 4 =
  // 0.125.
  std::memset(p.m, 0, sizeof p.m);
  p.m[0] = f / aspect;
  p.m[5] = f;
  p.m[11] = -1;
  p.m[14] = nearPlane;
  return p;
}

TEST_F(GlDevice, AllEntryPointsCompileAndLink) {
  for (int p = 0; p < gpu::kProgramCount; ++p) EXPECT_TRUE(gfx.programOk[p]) << gpu::programName(gpu::Program(p));
  std::string err;
  // Init has compiled this program already; compiling it a second time must succeed as well.
  EXPECT_TRUE(gpu::compile(gpu::Program::PSTone, err)) << err;
}

// The HLSL front end once folded a cast of 0 to a matrix from uninitialised memory: on some runs the skinning
// sum started as NaN and every skinned vertex vanished. With the heap dirtied first, each program must translate
// to the same text every time, with no NaN constant in it, also when all of them are translated on several
// threads at once, and the build's translations that start-up compiles must be those texts with the same
// reflection.
TEST_F(GlDevice, ProgramsTranslateTheSameEveryTimeWithoutNanConstants) {
  const std::vector<std::string> threaded = gpu::translatedGlslOnThreads();
  ASSERT_EQ(threaded.size(), size_t(gpu::kProgramCount));
  for (int p = 0; p < gpu::kProgramCount; ++p) {
    const char* name = gpu::programName(gpu::Program(p));
    std::string first;
    // Four rounds give the translator differently filled heap memory each time; a result that
    // depends on uninitialised bytes is then likely to change or show a NaN.
    for (int round = 0; round < 4; ++round) {
      {
        // 64 blocks of 64 KiB are filled with 0xff and freed at the end of the inner scope, before
        // translating. Memory reused from them reads as NaN when taken as floats.
        std::vector<std::unique_ptr<uint8_t[]>> junk;
        for (int i = 0; i < 64; ++i) {
          junk.emplace_back(new uint8_t[1 << 16]);
          std::memset(junk.back().get(), 0xff, 1 << 16);
        }
      }
      std::string message;
      std::string glsl = gpu::translatedGlsl(gpu::Program(p), message);
      ASSERT_FALSE(glsl.empty()) << name << ": " << message;
      size_t nan = glsl.find("/* nan */");
      // The failure quotes the whole line of GLSL around the marker, then leaves the rounds so
      // that one program reports once.
      if (nan != std::string::npos) {
        size_t from = glsl.rfind('\n', nan) + 1;
        ADD_FAILURE() << name << " round " << round << ": " << glsl.substr(from, glsl.find('\n', nan) - from);
        break;
      }
      // The first round is the reference: the threaded text and the build's stored translation are
      // compared with it once, and later rounds only need to equal it.
      if (round == 0) {
        first = glsl;
        EXPECT_EQ(threaded[size_t(p)], glsl) << name << " translated differently on several threads";
        gpu::GlTranslation built, fresh = gpu::translateToGlsl(shaderProgramText(), shaderProgramSize(), gpu::Program(p));
        ASSERT_TRUE(gpu::builtTranslation(shaderProgramText(), shaderProgramSize(), gpu::Program(p), built)) << name;
        EXPECT_EQ(built.glsl, glsl) << name << ": the build's text differs from a fresh translation";
        EXPECT_EQ(built.message, fresh.message) << name;
        EXPECT_EQ(built.storage, fresh.storage) << name;
        EXPECT_EQ(built.uniforms, fresh.uniforms) << name;
        // Equal counts are asserted first because the loop indexes both lists by the same number.
        ASSERT_EQ(built.pairs.size(), fresh.pairs.size()) << name;
        for (size_t i = 0; i < built.pairs.size(); ++i) {
          const gpu::GlSamplerPair &a = built.pairs[i], &b = fresh.pairs[i];
          EXPECT_TRUE(a.unit == b.unit && a.t == b.t && a.s == b.s && a.dim == b.dim && a.shadow == b.shadow)
              << name << " pair " << i;
        }
      }
      if (glsl != first) {
        ADD_FAILURE() << name << " translated differently on round " << round;
        break;
      }
    }
  }
}

// Textures with their mips made on the loader's context hold every level bit for bit as made on the device's
// thread (sRGB colour and half floats, odd sizes, a row pitch wider than the image); their ids come in order. The
// loader, closed at the start of a frame once idle, opens again for the next one.
TEST_F(GlDevice, LoadedTexturesMatchTheDeviceThreadsOnes) {
  struct Case {
    gpu::Format format;
    int w, h, pitchTexels;
  };
  // Between them the cases cover an sRGB format, odd sizes, and rows padded to 48 and 70 texels;
  // reading such rows as if tightly packed would shear the image.
  for (const Case c : {Case{gpu::Format::RGBA8_SRGB, 67, 30, 67}, Case{gpu::Format::RGBA16F, 40, 21, 48},
                       Case{gpu::Format::RGBA16F, 64, 16, 70}}) {
    const int bpp = gpu::formatBytes(c.format);
    std::vector<uint8_t> pixels(size_t(c.pitchTexels) * c.h * bpp);
    // A fixed starting value makes the pseudo-random bytes the same on every run, so a mismatch
    // can be reproduced.
    uint32_t h = 12345;
    for (size_t i = 0; i < pixels.size(); ++i) {
      h = h * 1664525u + 1013904223u;
      pixels[i] = uint8_t(h >> 24);
    }
    if (c.format == gpu::Format::RGBA16F)  // finite halves in 0..2
      for (size_t i = 1; i < pixels.size(); i += 2) pixels[i] &= 0x3f;
    gpu::TextureDesc d;
    d.format = c.format;
    d.width = c.w;
    d.height = c.h;
    // Zero asks for the full chain down to 1 x 1.
    d.mips = 0;
    d.bind = gpu::BindSampled | gpu::BindTarget;
    d.genMips = true;
    gpu::TextureData data{pixels.data(), c.pitchTexels * bpp};
    gpu::Texture here = gpu::createTexture(d, &data);
    // The device-side texture needs this explicit call, while the loaded one is given no such call
    // and must come with its levels made.
    gpu::generateMips(here);
    gpu::Texture loaded = gpu::createLoadedTexture(d, pixels, c.pitchTexels * bpp);
    gpu::Texture after = gpu::createTexture(d, nullptr);
    ASSERT_TRUE(here && loaded && after);
    // The ids run on in the order of the three create calls, so handing the upload to the loader
    // does not change which id a texture gets.
    EXPECT_EQ(loaded.id, here.id + 1);
    EXPECT_EQ(after.id, loaded.id + 1);
    gpu::TextureDesc hd, ld;
    ASSERT_TRUE(gpu::describe(here, hd) && gpu::describe(loaded, ld));
    EXPECT_EQ(ld.mips, hd.mips);
    // The shortest chain here is the 40 x 21 one: 40, 20, 10, 5, 2, 1 makes six levels.
    EXPECT_GE(ld.mips, 6);
    for (int level = 0; level < ld.mips; ++level) {
      std::vector<uint8_t> a, b;
      ASSERT_TRUE(gpu::readBackLevel(here, level, a) && gpu::readBackLevel(loaded, level, b)) << level;
      EXPECT_TRUE(a == b) << "format " << int(c.format) << " level " << level;
    }
    gpu::release(here);
    gpu::release(loaded);
    gpu::release(after);
    // Starting a frame between cases gives the loader the chance to close, so the next case also
    // covers opening it again.
    gpu::beginSceneFrame();
  }
}

TEST_F(GlDevice, PointLandsWhereTheDirect3DMathsSays) {
  target();
  Mat4 view;  // camera at z = 3 looking down -z
  // Element 14 is the z translation: moving the world by -3 is the same as standing at z = 3.
  view.m[14] = -3;
  Mat4 vp = reversedProjection(1.0f, float(kW) / kH, 0.5f) * view;
  setPass(vp);
  setDraw(0, 1, 0, 0);
  // World (1, 0.5, -1) is 4 m in front: ndc (0.1875, 0.125, 0.125) -> pixel (38, 21), depth 0.5 / 4.
  quad(1, 0.5f, -1, 0.25f);
  gpu::setDepth(gpu::Depth::Write);
  gpu::drawIndexed(6);
  auto px = pixels(colour);
  EXPECT_EQ(at(px, 38, 21)[1], 255);
  EXPECT_EQ(at(px, 38, kH - 1 - 21)[1], 0) << "y is flipped";
  // The quad's right edge at x = 1.25 projects to about pixel 39.5, so pixel 44 lies outside it.
  EXPECT_EQ(at(px, 44, 21)[1], 0);
  auto dz = pixels(depth);
  float d;
  std::memcpy(&d, at(dz, 38, 21), 4);
  EXPECT_NEAR(d, 0.125f, 1e-5f) << "depth range 0..1 with depth = near / distance";
  std::memcpy(&d, at(dz, 2, 2), 4);
  EXPECT_EQ(d, 0.0f) << "cleared to 0: infinitely far";
}

TEST_F(GlDevice, ReversedDepthKeepsTheNearest) {
  target();
  Mat4 vp = reversedProjection(1.0f, float(kW) / kH, 0.5f);
  setPass(vp);
  gpu::setDepth(gpu::Depth::Write);
  // Near green is drawn between two far quads. Its depth 0.5 / 4 = 0.125 beats 0.5 / 8 = 0.0625,
  // so it must cover the red and then reject the blue, whatever the draw order.
  const struct { float z, r, g, b; } draws[] = {{-8, 1, 0, 0}, {-4, 0, 1, 0}, {-8, 0, 0, 1}};
  for (auto& d : draws) {
    setDraw(d.r, d.g, d.b, 0);
    quad(0, 0, d.z, 3);
    gpu::drawIndexed(6);
  }
  auto px = pixels(colour);
  EXPECT_EQ(at(px, 32, 24)[0], 0);
  EXPECT_EQ(at(px, 32, 24)[1], 255);
  EXPECT_EQ(at(px, 32, 24)[2], 0);
}

TEST_F(GlDevice, CounterClockwiseFacesTheFront) {
  target();
  gpu::setRaster(gpu::Raster::CullBack);
  setDraw(1, 0, 0, 0);
  // The two quads differ in winding and side only, with centres at clip x -0.5 and 0.5, which are
  // pixels 16 and 48.
  quad(-0.5f, 0, 0.5f, 0.3f, true);  // passVP identity: positions are clip space
  gpu::drawIndexed(6);
  setDraw(0, 0, 1, 0);
  quad(0.5f, 0, 0.5f, 0.3f, false);
  gpu::drawIndexed(6);
  auto px = pixels(colour);
  EXPECT_EQ(at(px, 16, 24)[0], 255) << "counter-clockwise drawn";
  EXPECT_EQ(at(px, 48, 24)[2], 0) << "clockwise culled";
}

// Several draws of one mesh in one pass, told apart only by the Draw constants written between them (the
// buffer is written while earlier draws still wait to be rasterised), one written twice with the same values.
TEST_F(GlDevice, EachDrawKeepsTheConstantsWrittenBeforeIt) {
  target();
  quad(0, 0, 0.5f, 0.1f);  // passVP identity: clip space
  const struct { float x, y, r, g, b; } draws[] = {
      {-0.6f, -0.5f, 1, 0, 0}, {0.6f, -0.5f, 0, 1, 0}, {-0.6f, 0.5f, 0, 0, 1}, {0.6f, 0.5f, 1, 1, 0}};
  for (auto& c : draws) {
    DrawCB d;
    // Elements 12 and 13 are the x and y translation, the only things besides colour that separate
    // the four draws.
    d.world.m[12] = c.x;
    d.world.m[13] = c.y;
    d.base = {c.r, c.g, c.b, 1};
    d.flags = {F_UNLIT, 0, 0, 0};
    // The last entry is uploaded twice with equal contents, so a device that skips unchanged
    // writes must still give the draw the right constants.
    for (int again = 0; again < (&c == &draws[3] ? 2 : 1); ++again) gpu::updateBuffer(gfx.cbDraw, &d, sizeof d);
    gpu::drawIndexed(6);
  }
  auto px = pixels(colour);
  for (auto& c : draws) {
    // Clip y up is the top of the picture.
    const int x = int((c.x * 0.5f + 0.5f) * kW), y = int((0.5f - c.y * 0.5f) * kH);
    EXPECT_EQ(at(px, x, y)[0], c.r * 255) << c.x << " " << c.y;
    EXPECT_EQ(at(px, x, y)[1], c.g * 255) << c.x << " " << c.y;
    EXPECT_EQ(at(px, x, y)[2], c.b * 255) << c.x << " " << c.y;
  }
  // Alpha is the channel to test: the target was cleared to 0 and each draw writes 1, so black and
  // untouched pixels can be told apart.
  EXPECT_EQ(at(px, kW / 2, kH / 2)[3], 0) << "nothing drawn where the mesh stands untranslated";
}

// Meshes made and released in any order draw their own vertices and indices, also from an index offset and a
// base vertex.
TEST_F(GlDevice, MeshesMadeAndReleasedDrawTheirOwnVertices) {
  target();
  struct Mesh {
    gpu::Buffer vb, ib;
  };
  // A mesh of `quads` squares of half-size 0.1 in a row from (x, y), indexed last square first; 0 quads: a lone
  // triangle (3 indices).
  auto make = [](float x, float y, int quads) {
    std::vector<Vertex> v;
    std::vector<uint32_t> idx;
    for (int q = 0; q < std::max(quads, 1); ++q) {
      const uint32_t b = uint32_t(v.size());
      const float cx[4] = {-0.1f, 0.1f, 0.1f, -0.1f}, cy[4] = {-0.1f, -0.1f, 0.1f, 0.1f};
      for (int i = 0; i < 4; ++i) {
        Vertex p;
        p.position[0] = x + 0.3f * q + cx[i];
        p.position[1] = y + cy[i];
        p.position[2] = 0.5f;
        p.weights[0] = 1;
        v.push_back(p);
      }
      // Each square's indices go in front of the earlier ones, so index order and vertex order
      // differ; a draw that ignored its index offset would show the wrong square.
      idx.insert(idx.begin(), {b, b + 1, b + 2, b + 2, b + 3, b});
    }
    // The lone triangle keeps all four vertices but only the first three indices, which cover the
    // lower right half of the square.
    if (quads == 0) idx.resize(3);
    Mesh m;
    m.vb = gpu::createBuffer(gpu::BufferKind::Vertex, uint32_t(v.size() * sizeof(Vertex)), sizeof(Vertex), v.data(),
                             false);
    m.ib = gpu::createBuffer(gpu::BufferKind::Index, uint32_t(idx.size() * 4), 4, idx.data(), false);
    return m;
  };
  // The five-square mesh sits between the others only to be released, leaving a gap that the
  // smaller two-square mesh made next can fill.
  Mesh a = make(-0.7f, -0.6f, 3), hole = make(0, 0, 5), tri = make(0.7f, 0.6f, 0), b = make(-0.7f, 0.6f, 1);
  gpu::release(hole.vb);
  gpu::release(hole.ib);
  Mesh c = make(0.1f, -0.6f, 2);  // may take the released room
  // Mesh c has indices 4, 5, 6, 6, 7, 4, 0, 1, 2, 2, 3, 0. Starting at 6 picks 0, 1, 2, 2, 3, 0,
  // and base vertex 4 turns them into 4 to 7, the square at x = 0.1 + 0.3 = 0.4.
  const struct { Mesh* m; uint32_t count, first; int32_t base; float r, g, b; } draws[] = {
      {&a, 18, 0, 0, 1, 0, 0}, {&tri, 3, 0, 0, 0, 1, 0}, {&b, 6, 0, 0, 0, 0, 1},
      {&c, 6, 6, 4, 1, 1, 0}};  // c's first square's indices, shifted on to its second square's vertices
  for (auto& d : draws) {
    setDraw(d.r, d.g, d.b, 0);
    gpu::setVertexBuffer(d.m->vb, sizeof(Vertex));
    gpu::setIndexBuffer(d.m->ib);
    gpu::drawIndexed(d.count, d.first, d.base);
  }
  auto px = pixels(colour);
  auto pixel = [&](float x, float y) { return at(px, int((x * 0.5f + 0.5f) * kW), int((0.5f - y * 0.5f) * kH)); };
  // The points at (0.1, -0.6) and (0.65, 0.65) must stay black: the first would light up if base
  // vertex or index offset were dropped, the second if the triangle drew a fourth vertex.
  const struct { float x, y; int r, g, b; } expect[] = {
      {-0.7f, -0.6f, 255, 0, 0}, {-0.1f, -0.6f, 255, 0, 0}, {-0.7f, 0.6f, 0, 0, 255}, {0.4f, -0.6f, 255, 255, 0},
      {0.1f, -0.6f, 0, 0, 0}, {0.75f, 0.55f, 0, 255, 0}, {0.65f, 0.65f, 0, 0, 0}};
  for (auto& e : expect) {
    EXPECT_EQ(pixel(e.x, e.y)[0], e.r) << e.x << " " << e.y;
    EXPECT_EQ(pixel(e.x, e.y)[1], e.g) << e.x << " " << e.y;
    EXPECT_EQ(pixel(e.x, e.y)[2], e.b) << e.x << " " << e.y;
  }
  for (Mesh* m : {&a, &tri, &b, &c}) {
    gpu::release(m->vb);
    gpu::release(m->ib);
  }
}

TEST_F(GlDevice, ShadowRasterBiasesAndDoesNotClipDepth) {
  target();
  // Shadow passes use depth the usual way round, with 1 as far, so the 0 that target() left has to
  // be replaced.
  gpu::clearDepth(depth, 1);
  gpu::setTargets(&colour, 1, depth);
  gpu::setDepth(gpu::Depth::Shadow);
  setDraw(1, 0, 0, 0);
  gpu::setRaster(gpu::Raster::CullBack);
  // Both side quads lie at depth 1.5 and differ only in raster preset, so one vanishing and the
  // other staying is due to the clip setting.
  quad(-0.5f, 0, 1.5f, 0.3f);  // beyond the far plane: clipped with depth clip on
  gpu::drawIndexed(6);
  gpu::setRaster(gpu::Raster::Shadow);
  quad(0.5f, 0, 1.5f, 0.3f);  // kept and clamped with depth clip off
  gpu::drawIndexed(6);
  quad(0, 0.6f, 0.5f, 0.2f);  // flat at depth 0.5: pushed away by the constant bias
  gpu::drawIndexed(6);
  auto px = pixels(colour);
  EXPECT_EQ(at(px, 16, 24)[0], 0);
  EXPECT_EQ(at(px, 48, 24)[0], 255);
  auto dz = pixels(depth);
  float d;
  // Clip y 0.6 is row (0.5 - 0.3) x 48 = 9.6, so row 10 is inside the third quad. The bias must
  // move its depth away from 0.5, but by less than a thousandth.
  std::memcpy(&d, at(dz, 32, 10), 4);
  EXPECT_GT(d, 0.5f + 1e-5f);
  EXPECT_LT(d, 0.5f + 1e-3f);
}

TEST_F(GlDevice, BlendPresets) {
  target();
  // The target holds 0.2 and the source is (0.6, 0.4, 0) with alpha 0.5. For Alpha, red is 0.6 x
  // 0.5 + 0.2 x 0.5 = 0.4, or 102; Premultiplied gives 0.6 + 0.1 = 0.7; Additive gives 0.8.
  const struct { gpu::Blend blend; int r, g, b; } cases[] = {
      {gpu::Blend::Opaque, 153, 102, 0},
      {gpu::Blend::Alpha, 102, 77, 26},          // src a + dst (1 - a)
      {gpu::Blend::Premultiplied, 179, 128, 26},  // src + dst (1 - a)
      {gpu::Blend::Additive, 204, 153, 51}};
  for (auto c : cases) {
    gpu::clearColour(colour, 0.2f, 0.2f, 0.2f, 1);
    // pixels() unbound the target at the end of the round before, so it is bound again for each
    // case.
    gpu::setTargets(&colour, 1, {});
    gpu::setBlend(c.blend);
    DrawCB d;
    d.base = {0.6f, 0.4f, 0, 0.5f};
    d.flags = {F_UNLIT, 0, 0, 0};
    gpu::updateBuffer(gfx.cbDraw, &d, sizeof d);
    quad(0, 0, 0.5f, 0.5f);
    gpu::drawIndexed(6);
    auto px = pixels(colour);
    // Several results fall halfway between two bytes, such as 0.3 x 255 = 76.5, so a difference of
    // one is accepted.
    EXPECT_NEAR(at(px, 32, 24)[0], c.r, 1) << int(c.blend);
    EXPECT_NEAR(at(px, 32, 24)[1], c.g, 1) << int(c.blend);
    EXPECT_NEAR(at(px, 32, 24)[2], c.b, 1) << int(c.blend);
  }
}

TEST_F(GlDevice, SrgbTargetsEncodeLinearOutput) {
  target(gpu::Format::RGBA8_SRGB);
  gpu::clearColour(colour, 0.5f, 0.5f, 0.5f, 1);
  gpu::setTargets(&colour, 1, depth);
  // Outputs are linear and the target encodes them on write, so 0.5 is stored as 188 and not 128;
  // 0.2140 is the linear value that comes out near the middle.
  setDraw(0.5f, 0.2140f, 0, 0);
  quad(0, 0, 0.5f, 0.5f);
  gpu::drawIndexed(6);
  auto px = pixels(colour);
  EXPECT_NEAR(at(px, 32, 24)[0], 188, 1);  // linear 0.5
  EXPECT_NEAR(at(px, 32, 24)[1], 128, 1);  // linear 0.214
  EXPECT_NEAR(at(px, 1, 1)[0], 188, 1);    // the clear is encoded too
}

TEST_F(GlDevice, IntegerBlendIndicesPickBonesFromAStructuredBuffer) {
  target();
  Row3 rows[4] = {};
  for (Row3& r : rows) {
    // The three row diagonals set to 1 make each bone an identity; the fourth column is the
    // translation.
    r.r0[0] = r.r1[1] = r.r2[2] = 1;
  }
  rows[3].r0[3] = 0.5f;  // bone 3 moves right by 0.5
  bones = gpu::createBuffer(gpu::BufferKind::Structured, sizeof rows, sizeof(Row3), rows, false);
  gpu::setStructured(gpu::Stage::Vertex, 0, bones);
  // Bone index = first bone + joint. An offset that was ignored would pick bone 2, an identity,
  // and leave the quad at the centre, which the last check rules out.
  setDraw(1, 1, 1, F_SKIN, 1);  // first bone 1: joint 2 is bone 3
  quad(0, 0, 0.5f, 0.1f, true, 2);
  gpu::drawIndexed(6);
  auto px = pixels(colour);
  EXPECT_EQ(at(px, 48, 24)[0], 255);  // ndc x 0.5
  EXPECT_EQ(at(px, 32, 24)[0], 0);
}

TEST_F(GlDevice, SkinWeightsAreNotRenormalisedAndPigmentTints) {
  target();
  Row3 identity = {};
  identity.r0[0] = identity.r1[1] = identity.r2[2] = 1;
  bones = gpu::createBuffer(gpu::BufferKind::Structured, sizeof identity, sizeof(Row3), &identity, false);
  gpu::setStructured(gpu::Stage::Vertex, 0, bones);
  // Weights (0.5, 0, 0, 0) double as the pigment colour (0.5, 0, 0): the quad at x 0.6 lands at x 0.3.
  std::vector<Vertex> v(4);
  const float cx[4] = {-0.1f, 0.1f, 0.1f, -0.1f}, cy[4] = {-0.1f, -0.1f, 0.1f, 0.1f};
  for (int i = 0; i < 4; ++i) {
    v[i].position[0] = 0.6f + cx[i];
    v[i].position[1] = cy[i];
    v[i].position[2] = 0.5f;
    v[i].weights[0] = 0.5f;
  }
  const uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
  vb = gpu::createBuffer(gpu::BufferKind::Vertex, sizeof(Vertex) * 4, sizeof(Vertex), v.data(), false);
  ib = gpu::createBuffer(gpu::BufferKind::Index, sizeof idx, 4, idx, false);
  gpu::setVertexBuffer(vb, sizeof(Vertex));
  gpu::setIndexBuffer(ib);
  setDraw(1, 1, 1, F_SKIN | F_PIGMENT);
  gpu::drawIndexed(6);
  auto px = pixels(colour);
  // Half the weight halves the position: 0.6 becomes 0.3, and (0.3 x 0.5 + 0.5) x 64 = 41.6 is
  // pixel 41. With weights scaled up to 1 the quad would stay at pixel 51.
  EXPECT_EQ(at(px, 41, 24)[0], 128);  // ndc x 0.3, red 0.5
  EXPECT_EQ(at(px, 41, 24)[1], 0);
  EXPECT_EQ(at(px, 51, 24)[0], 0);  // not at x 0.6
}

TEST_F(GlDevice, InstancesComeFromTheStructuredBufferAtTheDrawsOffset) {
  target();
  Inst list[3] = {};
  for (Inst& in : list) {
    in.r0[0] = in.r1[1] = in.r2[2] = 1;
    in.color[0] = in.color[1] = in.color[2] = in.color[3] = 1;
  }
  // Instances 1 and 2 move to opposite sides and each loses one colour channel, so position and
  // colour together show which entry was read. Instance 0 keeps the centre.
  list[1].r0[3] = -0.5f;
  list[1].color[0] = 0;
  list[2].r0[3] = 0.5f;
  list[2].color[2] = 0;
  insts = gpu::createBuffer(gpu::BufferKind::Structured, sizeof list, sizeof(Inst), list, false);
  gpu::setStructured(gpu::Stage::Vertex, 1, insts);
  // The first instance travels in the draw constants, not in the draw call, so the shader has to
  // add it: two instances from offset 1 are entries 1 and 2.
  setDraw(1, 1, 1, F_INST, 0, 1);
  quad(0, 0, 0.5f, 0.1f);
  gpu::drawIndexedInstanced(6, 2);
  auto px = pixels(colour);
  EXPECT_EQ(at(px, 16, 24)[0], 0);   // instance 1: colour (0, 1, 1)
  EXPECT_EQ(at(px, 16, 24)[1], 255);
  EXPECT_EQ(at(px, 48, 24)[2], 0);   // instance 2: colour (1, 1, 0)
  EXPECT_EQ(at(px, 48, 24)[0], 255);
  EXPECT_EQ(at(px, 32, 24)[1], 0);   // instance 0 is not drawn
}

// Depth passes drawn on worker threads: each layer holds, bit for bit, what the device's thread draws, with the
// draws shared out over the workers, the instance buffer replaced between passes (a worker binding the buffer it
// had bound must see the new contents) and a layer drawn over without a clear.
TEST_F(GlDevice, DepthLanesDrawWhatTheDeviceThreadDraws) {
  target();
  gpu::TextureDesc d;
  d.format = gpu::Format::D32F_Sampled;
  d.width = kW;
  d.height = kH;
  d.layers = 2;
  d.mips = 1;
  d.bind = gpu::BindDepth | gpu::BindSampled;
  gpu::Texture layers = gpu::createTexture(d, nullptr);
  ASSERT_TRUE(layers);
  insts = gpu::createBuffer(gpu::BufferKind::Structured, 64 * sizeof(Inst), sizeof(Inst), nullptr, true);
  // The recorded draws read their buffers when the workers draw them: every quad keeps its own.
  std::vector<std::pair<gpu::Buffer, gpu::Buffer>> quads;
  for (int k = 0; k < 16; ++k) {
    quad(0.02f * float(k % 5), -0.03f * float(k % 3), 0.2f + 0.01f * float(k), 0.05f + 0.01f * float(k % 4));
    quads.emplace_back(vb, ib);
    // Emptying the fields hands the buffers over to the list; otherwise the next quad() would
    // release them while recorded draws still need them.
    vb = ib = {};
  }
  // Runs the same two-layer pass on the worker lanes or on the device's thread and returns the
  // pixels. The frame number moves the instances, so a lane still reading the previous buffer
  // contents would give another image.
  auto pass = [&](bool lanes, int frame, bool clear) {
    gpu::setDepthLanes(lanes);
    Inst list[64] = {};
    for (int i = 0; i < 64; ++i) {
      Inst& in = list[i];
      in.r0[0] = in.r1[1] = in.r2[2] = in.color[3] = 1;
      in.r0[3] = -0.9f + 0.03f * float((i * 7 + frame * 5) % 61);
      in.r1[3] = -0.8f + 0.025f * float((i * 11 + frame * 3) % 64);
      in.r2[3] = 0.1f * float((i + frame) % 7);
    }
    gpu::updateBuffer(insts, list, sizeof list);
    gpu::setStructured(gpu::Stage::Vertex, 1, insts);
    gpu::setProgram(gpu::Stage::Pixel, gpu::Program::None);
    // The return value says whether lanes are in use, so a silent fall back to the device's thread
    // fails here and cannot pass as a match.
    EXPECT_EQ(gpu::beginDepthLanes(layers), lanes);
    for (int layer = 0; layer < 2; ++layer) {
      if (clear) gpu::clearDepth(layers, 1.0f, layer);
      gpu::setTargets(nullptr, 0, layers, layer);
      gpu::setViewport(0, 0, kW, kH);
      gpu::setDepth(gpu::Depth::Shadow);
      gpu::setRaster(gpu::Raster::Shadow);
      for (int k = 0; k < 16; ++k) {
        // The first instance is at most 59, so four instances end at entry 63, the last of the 64.
        setDraw(1, 1, 1, F_INST, 0, uint32_t((k * 4 + layer * 3) % 60));
        gpu::setVertexBuffer(quads[size_t(k)].first, sizeof(Vertex));
        gpu::setIndexBuffer(quads[size_t(k)].second);
        gpu::drawIndexedInstanced(6, 4);
      }
      // More than a lane's share: drawn as runs of its instances, each from its own first instance.
      setDraw(1, 1, 1, F_INST, 0, uint32_t(20 + layer));
      gpu::setVertexBuffer(quads[0].first, sizeof(Vertex));
      gpu::setIndexBuffer(quads[0].second);
      gpu::drawIndexedInstanced(6, 40);
    }
    // The lanes are ended before reading, because the recorded draws must have reached the texture
    // by then.
    if (lanes) gpu::endDepthLanes();
    std::vector<uint8_t> px = pixels(layers);  // layer 0
    return px;
  };
  EXPECT_EQ(pass(true, 0, true), pass(false, 0, true));
  EXPECT_EQ(pass(true, 1, true), pass(false, 1, true));
  // The comma runs a cleared device pass for its effect only, then returns the second pass, drawn
  // on top without a clear. Both variants start from the same earlier contents, so only the second
  // pass differs in who draws it.
  const std::vector<uint8_t> lanesOver = (pass(false, 2, true), pass(true, 3, false));
  const std::vector<uint8_t> deviceOver = (pass(false, 2, true), pass(false, 3, false));
  EXPECT_EQ(lanesOver, deviceOver);
  const std::vector<uint8_t> cleared(lanesOver.size(), 0);
  EXPECT_NE(lanesOver, cleared);
  // The comparison passes switched lanes off on the shared device; they are switched on again for
  // the tests that follow.
  gpu::setDepthLanes(true);
  gpu::release(layers);
  for (auto& [v, i] : quads) {
    gpu::release(v);
    gpu::release(i);
  }
}

TEST_F(GlDevice, FullscreenUvStartsAtTheTopLeftPixel) {
  target();
  std::vector<uint8_t> src(size_t(kW) * kH * 4);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t* p = &src[(size_t(y) * kW + x) * 4];
      // Red carries the column and green the row, so one pixel tells where it was sampled. The
      // steps of 4 and 5 keep the largest values, 252 and 235, within a byte.
      p[0] = uint8_t(x * 4);
      p[1] = uint8_t(y * 5);
      p[2] = 7;
      p[3] = 255;
    }
  gpu::TextureDesc d;
  d.width = kW;
  d.height = kH;
  gpu::TextureData data{src.data(), kW * 4};
  gpu::Texture tex = gpu::createTexture(d, &data);
  gpu::setTexture(gpu::Stage::Pixel, kTSceneMip, tex);
  // No vertex input is bound: the full-screen vertex program makes its triangle from the three
  // vertex numbers.
  gpu::setLayout(gpu::Layout::None);
  gpu::setProgram(gpu::Stage::Vertex, gpu::Program::VSFull);
  gpu::setProgram(gpu::Stage::Pixel, gpu::Program::PSSSR);  // samples SceneMip at the pass uv
  gpu::draw(3);
  auto px = pixels(colour);
  // Corners would expose a flipped or shifted uv at the borders, and the inner point a wrong
  // scale.
  for (auto [x, y] : {std::pair{0, 0}, {kW - 1, 0}, {0, kH - 1}, {17, 29}}) {
    EXPECT_NEAR(at(px, x, y)[0], x * 4, 1) << x << "," << y;
    EXPECT_NEAR(at(px, x, y)[1], y * 5, 1) << x << "," << y;
  }
  gpu::release(tex);
}

TEST_F(GlDevice, ViewportCoversTheTopLeftPart) {
  target();
  gpu::setViewport(0, 0, kW / 2, kH / 2);  // dynamic resolution renders into the top-left part of a target
  setDraw(1, 0, 0, 0);
  quad(0, 0, 0.5f, 1);  // covers the whole viewport
  gpu::drawIndexed(6);
  auto px = pixels(colour);
  EXPECT_EQ(at(px, 0, 0)[0], 255);
  // Pixel (31, 23) is the last one inside the half-size viewport; column 32 and row 24 are the
  // first ones outside.
  EXPECT_EQ(at(px, kW / 2 - 1, kH / 2 - 1)[0], 255);
  EXPECT_EQ(at(px, kW / 2, 0)[0], 0);
  EXPECT_EQ(at(px, 0, kH / 2)[0], 0);
}

TEST_F(GlDevice, PixelPositionCountsFromTheTopLeft) {
  target();  // the depth travels as its four bytes, least significant in r
  std::vector<float> z(size_t(kW) * kH);
  // Each pixel gets its own depth, from 0 to 0.3071, so a read from any other place gives a
  // different value.
  for (size_t i = 0; i < z.size(); ++i) z[i] = float(i) / 10000.0f;
  gpu::TextureDesc d;
  d.format = gpu::Format::D32F_Sampled;
  d.width = kW;
  d.height = kH;
  d.bind = gpu::BindDepth | gpu::BindSampled;
  gpu::TextureData data{z.data(), kW * 4};
  gpu::Texture src = gpu::createTexture(d, &data);
  // The depth buffer is left out of the targets, as the pass writes colour only and reads its
  // depth from the other texture.
  gpu::setTargets(&colour, 1, {});
  gpu::setTexture(gpu::Stage::Pixel, kTGDepth, src);
  gpu::setLayout(gpu::Layout::None);
  gpu::setProgram(gpu::Stage::Vertex, gpu::Program::VSFull);
  gpu::setProgram(gpu::Stage::Pixel, gpu::Program::PSCopyZ);  // Load(SV_Position.xy)
  gpu::draw(3);
  auto px = pixels(colour);
  for (auto [x, y] : {std::pair{0, 0}, {kW - 1, 0}, {3, kH - 1}}) {
    float v;
    // The four colour bytes are put back together into the float they came from, which needs a
    // target that stores bytes unchanged.
    std::memcpy(&v, at(px, x, y), 4);
    EXPECT_FLOAT_EQ(v, z[size_t(y) * kW + x]) << x << "," << y;
  }
  gpu::release(src);
}

TEST_F(GlDevice, NullTargetsAndBuffersDrawNothing) {
  target();
  gpu::Texture none;
  // Three draws follow, each missing one thing: the colour target, the vertex buffer, then the
  // vertex program. None may crash or leave a mark on the real target.
  gpu::setTargets(&none, 1, {});
  setDraw(1, 1, 1, 0);
  quad(0, 0, 0.5f, 1);
  gpu::drawIndexed(6);
  gpu::setTargets(&colour, 1, {});
  gpu::setVertexBuffer({}, sizeof(Vertex));
  gpu::drawIndexed(6);
  gpu::setProgram(gpu::Stage::Vertex, gpu::Program::None);
  gpu::draw(3);
  auto px = pixels(colour);
  EXPECT_EQ(at(px, 32, 24)[0], 0);
  // Updating and releasing a null buffer must simply return.
  gpu::Buffer b;
  gpu::updateBuffer(b, px.data(), 4);
  gpu::release(b);
}

TEST_F(GlDevice, MultisampledTargetsResolveAndCopiesKeepLevelZero) {
  target();
  // The device may offer fewer than 4 samples, so the count it reports is used for both colour and
  // depth, which have to agree within one set of targets.
  const int samples = gpu::supportedSamples(gpu::Format::RGBA16F, 4);
  gpu::TextureDesc d;
  d.format = gpu::Format::RGBA16F;
  d.width = kW;
  d.height = kH;
  d.samples = samples;
  d.bind = gpu::BindTarget;
  gpu::Texture ms = gpu::createTexture(d, nullptr);
  d.format = gpu::Format::D32F;
  d.bind = gpu::BindDepth;
  gpu::Texture msDepth = gpu::createTexture(d, nullptr);
  d.format = gpu::Format::RGBA16F;
  d.samples = 1;
  d.bind = gpu::BindTarget | gpu::BindSampled;
  gpu::Texture single = gpu::createTexture(d, nullptr);
  d.mips = 0;
  d.genMips = true;
  gpu::Texture mipped = gpu::createTexture(d, nullptr);
  ASSERT_TRUE(ms && msDepth && single && mipped);
  gpu::clearColour(ms, 0, 0, 0, 1);
  gpu::clearDepth(msDepth, 0);
  gpu::setTargets(&ms, 1, msDepth);
  gpu::setDepth(gpu::Depth::Write);
  setDraw(0.5f, 1, 0, 0);
  quad(0, 0, 0.5f, 0.5f);
  gpu::drawIndexed(6);
  // The multisampled target is unbound before it becomes the source of the resolve.
  gpu::setTargets(nullptr, 0, {});
  gpu::resolve(single, ms);
  // The copy fills level 0 only; the mip generation after it must build the smaller levels without
  // changing that one, which the loop below reads back.
  gpu::copyTexture(mipped, single);
  gpu::generateMips(mipped);
  std::vector<uint8_t> unused;
  EXPECT_FALSE(gpu::readBack(ms, unused)) << "multisampled textures are not read back";
  for (gpu::Texture t : {single, mipped}) {
    auto px = pixels(t);
    uint16_t h[4];
    // A pixel of four half floats takes 8 bytes, hence the factor of 8 in the offset.
    std::memcpy(h, &px[(size_t(24) * kW + 32) * 8], 8);
    EXPECT_EQ(h[0], 0x3800);  // 0.5
    EXPECT_EQ(h[1], 0x3c00);  // 1.0
    // The corner lies outside the quad, so its green must still be the cleared 0.
    std::memcpy(h, &px[0], 8);
    EXPECT_EQ(h[1], 0);
  }
  for (gpu::Texture* t : {&ms, &msDepth, &single, &mipped}) gpu::release(*t);
}

// Post passes: source and target as 32-bit float images, one fullscreen triangle.
struct PostProbe {
  // Owns a source image of one constant colour and a target in a chosen format. Blend, depth and
  // raster state are not set here, so the tests call target() first.
  gpu::Texture src, dst;
  PostProbe(float value, gpu::Format out) {
    std::vector<float> v(size_t(kW) * kH * 4, value);
    // Every fourth float is alpha and is set to 1, whatever the colour value.
    for (size_t i = 3; i < v.size(); i += 4) v[i] = 1;
    gpu::TextureDesc d;
    d.format = gpu::Format::RGBA32F;
    d.width = kW;
    d.height = kH;
    gpu::TextureData data{v.data(), kW * 16};
    src = gpu::createTexture(d, &data);
    d.format = out;
    d.bind = gpu::BindTarget | gpu::BindSampled;
    dst = gpu::createTexture(d, nullptr);
  }
  ~PostProbe() {
    // The target may still be bound when an assertion leaves a test early, so it is unbound before
    // its release.
    gpu::setTargets(nullptr, 0, {});
    gpu::release(src);
    gpu::release(dst);
  }
  void run(gpu::Program ps, F4 postA, F4 postB) {
    PostCB post;
    post.postA = postA;
    post.postB = postB;
    gpu::updateBuffer(gfx.cbPost, &post, sizeof post);
    gpu::setConstants(kCbPost, gfx.cbPost);
    gpu::setTargets(&dst, 1, {});
    gpu::setViewport(0, 0, kW, kH);
    gpu::setTexture(gpu::Stage::Pixel, kTSrc, src);
    // Passes that read a second source get the same image there, so their result still depends on
    // one value only.
    gpu::setTexture(gpu::Stage::Pixel, kTSrc2, src);
    gpu::setLayout(gpu::Layout::None);
    gpu::setProgram(gpu::Stage::Vertex, gpu::Program::VSFull);
    gpu::setProgram(gpu::Stage::Pixel, ps);
    gpu::draw(3);
    // Unbinding the target leaves it free to be read back.
    gpu::setTargets(nullptr, 0, {});
  }
};

TEST_F(GlDevice, ToneMappingKeepsBlackAndTheCentre) {
  target();
  {
    // The inner scope releases this probe's textures before the next one is made.
    PostProbe black(0, gpu::Format::RGBA8);
    black.run(gpu::Program::PSTone, {}, {1, 0.51f, 17, 0});
    std::vector<uint8_t> px;
    ASSERT_TRUE(gpu::readBack(black.dst, px));
    // Taking the largest channel over the whole image catches a single pixel that dither lifts off
    // black.
    int worst = 0;
    for (size_t i = 0; i < px.size(); i += 4) worst = std::max({worst, int(px[i]), int(px[i + 1]), int(px[i + 2])});
    EXPECT_EQ(worst, 0) << "dither stays within half a step of black";
  }
  PostProbe grey(0.3f, gpu::Format::RGBA8);
  std::vector<uint8_t> plain, vignetted;
  // The two runs differ only in the second number of postB, the vignette strength, so a change at
  // the corners comes from that and the centre has to agree within one step.
  grey.run(gpu::Program::PSTone, {}, {1, 0, 0, 0});
  ASSERT_TRUE(gpu::readBack(grey.dst, plain));
  grey.run(gpu::Program::PSTone, {}, {1, 0.86f, 0, 0});
  ASSERT_TRUE(gpu::readBack(grey.dst, vignetted));
  const size_t centre = (size_t(kH / 2) * kW + kW / 2) * 4;
  EXPECT_NEAR(plain[centre], vignetted[centre], 1);
  EXPECT_GT(plain[centre], 30);  // linear output, about 0.2 for 0.3 in
  EXPECT_LT(vignetted[0] + 10, plain[0]) << "corners darken";
}

TEST_F(GlDevice, BloomThresholdAndFirstLevel) {
  target();
  // A value exactly at the threshold must give no bloom, 1.0 below it gives none either, and 2.8,
  // twice the threshold, must.
  const struct { float value, threshold; bool lit; } cases[] = {{1.4f, 1.4f, false}, {1.0f, 1.4f, false}, {2.8f, 1.4f, true}};
  for (auto c : cases) {
    PostProbe p(c.value, gpu::Format::RGBA32F);
    p.run(gpu::Program::PSDown, {1.0f / kW, 1.0f / kH, c.threshold, 1}, {});
    std::vector<uint8_t> px;
    ASSERT_TRUE(gpu::readBack(p.dst, px));
    float r;
    // A pixel of four 32-bit floats takes 16 bytes, and red comes first.
    std::memcpy(&r, &px[(size_t(kH / 2) * kW + kW / 2) * 16], 4);
    if (c.lit)
      EXPECT_GT(r, 0.1f) << c.value;
    else
      EXPECT_EQ(r, 0.0f) << c.value;
  }
  PostProbe flat(0.5f, gpu::Format::RGBA32F);  // deeper levels: a plain 5-tap average
  flat.run(gpu::Program::PSDown, {1.0f / kW, 1.0f / kH, 0, 1}, {});
  std::vector<uint8_t> px;
  ASSERT_TRUE(gpu::readBack(flat.dst, px));
  float r;
  // On a flat image an average of any taps is the same 0.5. The corner pixel also covers taps that
  // fall outside the image, which must not pull in black.
  std::memcpy(&r, &px[0], 4);
  EXPECT_FLOAT_EQ(r, 0.5f);
}

TEST_F(GlDevice, UpsampleTentAndFxaaOnFlatImages) {
  target();
  // Last number of postA scales the upsample: 0.5 x 0.85 = 0.425, which holds only if the tent
  // weights are divided by their full sum.
  const struct { gpu::Program ps; float in; F4 postA; float out; } cases[] = {
      {gpu::Program::PSUp, 0.5f, {1.0f / kW, 1.0f / kH, 0, 0.85f}, 0.425f},  // tent weights sum to 16
      {gpu::Program::PSFxaa, 0.3f, {1.0f / kW, 1.0f / kH, 0, 0}, 0.3f},      // no contrast: unchanged
  };
  for (auto c : cases) {
    PostProbe p(c.in, gpu::Format::RGBA32F);
    p.run(c.ps, c.postA, {});
    std::vector<uint8_t> px;
    ASSERT_TRUE(gpu::readBack(p.dst, px));
    float r;
    std::memcpy(&r, &px[(size_t(kH / 2) * kW + 5) * 16], 4);
    EXPECT_NEAR(r, c.out, 1e-6f) << gpu::programName(c.ps);
  }
}

// A file that cannot be opened gives an empty result, so check the size or the capture's return
// value before indexing into it.
std::vector<uint8_t> readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), {});
}

// BMP pixel (x, y from the top) as r, g, b.
std::array<int, 3> bmpPixel(const std::vector<uint8_t>& bmp, int x, int y) {
  int w, h;
  std::memcpy(&w, &bmp[18], 4);
  std::memcpy(&h, &bmp[22], 4);
  // Rows are padded to a multiple of 4 bytes: 320 pixels take 960 bytes as they are, while 3
  // pixels take 9 and become 12. Rows are stored bottom first and pixels as blue, green, red,
  // hence the reversed row and byte order below.
  size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  const uint8_t* p = &bmp[54 + stride * size_t(h - 1 - y) + size_t(x) * 3];
  return {p[2], p[1], p[0]};
}

TEST_F(GlDevice, OverlayOriginIsTheTopLeftPixel) {
  // No scene is drawn in these overlay tests, so the back buffer is cleared directly to give known
  // pixels around the overlay.
  gpu::clearColour(gfx.backBuffer, 0, 0, 0, 1);
  gfx.rect(0, 0, 1, 1, {1, 1, 1, 1});
  auto path = std::filesystem::temp_directory_path() / "qb_gl_origin.bmp";
  ASSERT_TRUE(gfx.present(path));
  auto bmp = readFile(path);
  // One lit pixel with dark neighbours to the right and below shows both the origin and that the
  // rectangle is not shifted by half a pixel.
  EXPECT_EQ(bmpPixel(bmp, 0, 0), (std::array<int, 3>{255, 255, 255}));
  EXPECT_EQ(bmpPixel(bmp, 1, 0), (std::array<int, 3>{0, 0, 0}));
  EXPECT_EQ(bmpPixel(bmp, 0, 1), (std::array<int, 3>{0, 0, 0}));
  std::filesystem::remove(path);
}

TEST_F(GlDevice, OnlyAWindowHiddenAfterBeingSeenIsOccluded) {
  // Check and capture runs keep the window hidden from the start: they must not idle every frame.
  gfx.present();
  EXPECT_FALSE(gfx.occluded);
  // The order matters: the window has to be shown and presented once before hiding it counts as
  // occluded.
  probeWindowShow(window, true);
  gfx.present();
  EXPECT_FALSE(gfx.occluded);
  probeWindowShow(window, false);
  gfx.present();
  EXPECT_TRUE(gfx.occluded);
}

TEST_F(GlDevice, TargetsFollowSettingsAndWindow) {
  GfxSettings s = gfx.settings;
  for (int msaa : {1, 2, 4}) {
    s.msaa = msaa;
    s.scale = 0.5f;
    gfx.applySettings(s);
    gpu::TextureDesc d;
    ASSERT_TRUE(gpu::describe(gfx.sceneDepth, d));
    EXPECT_EQ(d.samples, gfx.settings.msaa);
    // The stored setting must equal what the device supports for the scene format, not what was
    // asked for.
    EXPECT_EQ(gfx.settings.msaa, gpu::supportedSamples(gpu::Format::RGBA16F, msaa));
    if (msaa == 4) EXPECT_EQ(gfx.settings.msaa, 4) << "llvmpipe supports 4 samples";
    EXPECT_EQ(d.width, 160);
    EXPECT_EQ(bool(gfx.msaaColour), gfx.settings.msaa > 1);
    EXPECT_EQ(gfx.bloom.size(), 4u);  // 80x60, 40x30, 20x15, 10x7
  }
  s.msaa = 1;
  s.scale = 1;
  gfx.applySettings(s);
  // The window itself changes size before the renderer is told, so the capture reads a back buffer
  // that really is 200 x 100. Rows of 200 pixels take 600 bytes with no padding.
  probeWindowResize(window, 200, 100);
  gfx.resize(200, 100);
  gfx.rect(0, 0, 10, 10, {1, 0, 0, 1});
  auto path = std::filesystem::temp_directory_path() / "qb_gl_resized.bmp";
  ASSERT_TRUE(gfx.present(path));
  EXPECT_EQ(readFile(path).size(), 54u + 600u * 100u);
  std::filesystem::remove(path);
  // The suite shares this window, so its first size is put back; a later capture expects 320 x
  // 240.
  probeWindowResize(window, 320, 240);
  gfx.resize(320, 240);
  EXPECT_EQ(gfx.renderWidth, 320);
}

TEST_F(GlDevice, OverlayFrameWithShapesImageAndTextIsCaptured) {
  gpu::clearColour(gfx.backBuffer, 0.02f, 0.03f, 0.08f, 1);
  std::vector<uint8_t> img(32 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = &img[(size_t(y) * 32 + x) * 4];
      // Checks of 4 x 4 texels alternate between a red-heavy and a blue-heavy colour, with green
      // rising from left to right.
      bool on = ((x / 4) + (y / 4)) % 2;
      p[0] = on ? 255 : 30;
      p[1] = uint8_t(x * 8);
      p[2] = on ? 40 : 200;
      p[3] = 255;
    }
  int id = gfx.addImage(img.data(), 32, 16);
  ASSERT_GE(id, 0);
  gfx.rect(10, 10, 100, 40, {1, 0.5f, 0, 1});
  gfx.quad({200, 20}, {300, 30}, {290, 80}, {210, 70}, {0.2f, 0.8f, 0.3f, 0.8f});
  gfx.triangle({20, 200}, {80, 140}, {120, 220}, {0.9f, 0.9f, 1, 1});
  // The 32 x 16 image fits a 160 x 60 box at scale 3.75, giving 120 x 60 with 20 pixels left free
  // on each side.
  gfx.image(id, 140, 100, 160, 60, 1, false);
  gfx.text(10, 60, 28, {1, 1, 1, 1}, "QUILLBRAND 123");
  gfx.text(160, 170, 56, {1, 0.85f, 0.2f, 1}, "Go!", 1, 0.2f);
  auto path = std::filesystem::path("gl_overlay_frame.bmp");
  ASSERT_TRUE(gfx.present(path));
  auto bmp = readFile(path);
  ASSERT_EQ(bmp.size(), 54u + 960u * 240u);
  EXPECT_EQ(bmp[0], 'B');
  // Offset 28 of the header holds the bits per pixel.
  EXPECT_EQ(bmp[28], 24);
  auto orange = bmpPixel(bmp, 50, 30);
  EXPECT_EQ(orange[0], 255);
  EXPECT_NEAR(orange[1], 128, 2);  // display-space 0.5 survives linearising and sRGB encoding
  EXPECT_EQ(orange[2], 0);
  auto bg = bmpPixel(bmp, 315, 235);
  EXPECT_LT(bg[0], 60);
  // Glyph shapes depend on the font, so no single text pixel is tested; enough bright pixels in
  // the line's area are taken as text.
  int lit = 0;  // text pixels in the cell of the 28-pixel line
  for (int y = 60; y < 90; ++y)
    for (int x = 10; x < 200; ++x) lit += bmpPixel(bmp, x, y)[0] > 128;
  EXPECT_GT(lit, 100);
  auto imgPx = bmpPixel(bmp, 142, 131);  // image letterboxed into 120 x 60 centred at x 160..280
  EXPECT_LT(imgPx[0], 60);
  auto inImage = bmpPixel(bmp, 170, 110);
  // Either check colour is accepted, since both are far from the dark background: one through red,
  // the other through blue.
  EXPECT_TRUE(inImage[0] > 200 || inImage[2] > 150);
}

}  // namespace

namespace {

// Runs after the GlDevice suite has shut its device down: a broken program reports "entry: message" lines.
TEST(GlCompile, ErrorsNameTheEntryPoint) {
  std::string err;
  void* win = probeWindowCreate(32, 32, err);
  ASSERT_TRUE(win) << err;
  static const char kBroken[] = "float4 PSUI(float4 p : SV_Position) : SV_Target { return undefinedThing; }\n";
  gpu::DeviceInfo info;
  // The length leaves out the terminating zero. Init succeeds even though the program text is
  // broken, because errors come up only when an entry point is compiled.
  ASSERT_TRUE(gpu::init(win, kBroken, sizeof kBroken - 1, info, err)) << err;
  EXPECT_FALSE(gpu::compile(gpu::Program::PSUI, err));
  // The second failure is added to the same string, not written over the first, which is what the
  // checks below rely on.
  EXPECT_FALSE(gpu::compile(gpu::Program::VSMain, err));  // no such entry point
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.rfind("PSUI: ", 0), 0u) << err;
  EXPECT_NE(err.find("undefinedThing"), std::string::npos) << err;
  EXPECT_NE(err.find("\nVSMain: "), std::string::npos) << err;
  // Each message ends its own line, so further ones can be appended directly.
  EXPECT_EQ(err.back(), '\n');
  gpu::shutdown();
  probeWindowDestroy(win);
}

}  // namespace

namespace {

// One texture array through all three of its uses in a stage: the comparison sampler (border depth 1 outside),
// the clamp sampler and Load. A small program of its own, with the entry-point names the device knows.
TEST(GlSamplers, ShadowArrayComparesSamplesAndLoads) {
  std::string err;
  void* win = probeWindowCreate(32, 32, err);
  ASSERT_TRUE(win) << err;
  // The offset postA.y moves only the comparison lookup, postA.z is the reference depth and
  // postA.w the array layer. Each kind of read goes to its own output channel, so a mix-up of
  // samplers shows up separately.
  static const char kProgram[] = R"(
Texture2DArray<float> ShadowMap : register(t4);
SamplerState sLin : register(s0);
SamplerComparisonState sShadow : register(s1);
SamplerState sClamp : register(s2);
cbuffer Post : register(b3) { float4 postA; float4 postB; };
struct FSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
FSOut VSFull(uint id : SV_VertexID)
{
    FSOut o;
    float2 p = float2((id << 1) & 2, id & 2);
    o.uv = p;
    o.pos = float4(2.0 * p.x - 1.0, 1.0 - 2.0 * p.y, 0, 1);
    return o;
}
float4 PSTone(FSOut i) : SV_Target
{
    float lit = ShadowMap.SampleCmpLevelZero(sShadow, float3(i.uv + postA.y, postA.w), postA.z);
    float raw = ShadowMap.SampleLevel(sClamp, float3(i.uv, postA.w), 0);
    float loaded = ShadowMap.Load(int4(int2(i.pos.xy), (int)postA.w, 0));
    return float4(lit, raw, loaded, 1);
}
)";
  gpu::DeviceInfo info;
  // The device keeps one program text from init, so a probe shader needs an init of its own, using
  // entry-point names from the device's list.
  ASSERT_TRUE(gpu::init(win, kProgram, sizeof kProgram - 1, info, err)) << err;
  ASSERT_TRUE(gpu::compile(gpu::Program::VSFull, err)) << err;
  ASSERT_TRUE(gpu::compile(gpu::Program::PSTone, err)) << err;
  gpu::TextureDesc d;
  d.format = gpu::Format::D32F_Sampled;
  d.width = d.height = 16;
  d.layers = 4;
  d.bind = gpu::BindDepth | gpu::BindSampled;
  gpu::Texture shadow = gpu::createTexture(d, nullptr);
  d.format = gpu::Format::RGBA32F;
  d.layers = 1;
  d.bind = gpu::BindTarget;
  gpu::Texture out = gpu::createTexture(d, nullptr);
  gpu::Buffer post = gpu::createBuffer(gpu::BufferKind::Constant, sizeof(PostCB), 0, nullptr, true);
  ASSERT_TRUE(shadow && out && post);
  gpu::clearDepth(shadow, 1);
  // Only the layer the shader reads is set to 0.5, so a lookup in a layer still at 1 would give a
  // different raw value.
  gpu::clearDepth(shadow, 0.5f, 2);
  // Against the stored 0.5, a reference of 0.4 is lit and 0.6 is not. With offset 2 the lookup
  // falls outside the map, where the border depth of 1 lets 0.9 pass as lit.
  const struct { float offset, ref; float lit; } cases[] = {{0, 0.4f, 1}, {0, 0.6f, 0}, {2, 0.9f, 1}};
  for (auto c : cases) {
    PostCB p;
    p.postA = {1, c.offset, c.ref, 2};
    gpu::updateBuffer(post, &p, sizeof p);
    gpu::setConstants(kCbPost, post);
    gpu::setTargets(&out, 1, {});
    gpu::setViewport(0, 0, 16, 16);
    // There is no fixture here to set these states, so each draw sets all it needs itself.
    gpu::setDepth(gpu::Depth::Off);
    gpu::setBlend(gpu::Blend::Opaque);
    gpu::setRaster(gpu::Raster::TwoSided);
    gpu::setLayout(gpu::Layout::None);
    gpu::setTexture(gpu::Stage::Pixel, kTShadowMap, shadow);
    gpu::setProgram(gpu::Stage::Vertex, gpu::Program::VSFull);
    gpu::setProgram(gpu::Stage::Pixel, gpu::Program::PSTone);
    gpu::draw(3);
    gpu::setTargets(nullptr, 0, {});
    std::vector<uint8_t> px;
    ASSERT_TRUE(gpu::readBack(out, px));
    float v[4];
    // Pixel (8, 8) of the 16-wide target, at 16 bytes per pixel.
    std::memcpy(v, &px[(8 * 16 + 8) * 16], 16);
    EXPECT_FLOAT_EQ(v[0], c.lit) << c.offset << " " << c.ref;
    // The raw and loaded reads ignore offset and reference, so they must give 0.5 in all three
    // cases.
    EXPECT_FLOAT_EQ(v[1], 0.5f);
    EXPECT_FLOAT_EQ(v[2], 0.5f);
  }
  gpu::shutdown();
  probeWindowDestroy(win);
}

}  // namespace
