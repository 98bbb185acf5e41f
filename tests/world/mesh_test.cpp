// Mesh and image kit: shape builders, the soft-drift pass, images, noise and the renderer hand-over.
#include <gtest/gtest.h>

#include <cmath>

#include "render/gpu_record.h"
#include "world/mesh.h"

namespace {

// Checks the mesh, image and noise helpers by their results: vertex and index counts, winding
// worked out from the triangles, exact bytes and tiling. P, N and faceNormal turn raw vertex data
// into vectors for the shape tests, and expectFacing uses them to test every triangle against a
// centre point. The last tests use a Gfx on the recording device and inspect the lists that the
// kit's calls leave in it.
Vec3 P(const Vertex& v) { return {v.position[0], v.position[1], v.position[2]}; }
Vec3 N(const Vertex& v) { return {v.normal[0], v.normal[1], v.normal[2]}; }
// t is the position of the triangle's first index, a multiple of 3, not the triangle's number. The
// result is not normalised: its length is twice the triangle's area.
Vec3 faceNormal(const Mesh& m, size_t t) {
  const Vec3 p0 = P(m.vertices[m.indices[t]]);
  return cross(P(m.vertices[m.indices[t + 1]]) - p0, P(m.vertices[m.indices[t + 2]]) - p0);
}

// Every triangle of a closed convex shape around `centre` faces away from it (or towards it when inward).
void expectFacing(const Mesh& m, const Vec3& centre, bool outward) {
  for (size_t t = 0; t < m.indices.size(); t += 3) {
    const Vec3 n = faceNormal(m, t);
    // A triangle with two corners on the same point has no area, so its side would be about 0 and
    // fail either strict comparison.
    if (n.length() < 1e-7f) continue;  // degenerate pole triangles
    const Vec3 mid = (P(m.vertices[m.indices[t]]) + P(m.vertices[m.indices[t + 1]]) + P(m.vertices[m.indices[t + 2]])) * (1.0f / 3);
    const float side = dot(n, mid - centre);
    if (outward)
      EXPECT_GT(side, 0) << "triangle " << t / 3;
    else
      EXPECT_LT(side, 0) << "triangle " << t / 3;
  }
}

TEST(MeshKit, ShapeCountsAndWinding) {
  const Mesh box = makeBox(2, 4, 6);
  // Each of the 6 faces has its own 4 corners so that it can have its own normal; 6 faces of 2
  // triangles make 36 indices.
  EXPECT_EQ(box.vertices.size(), 24u);
  EXPECT_EQ(box.indices.size(), 36u);
  expectFacing(box, {0, 0, 0}, true);
  for (const Vertex& v : box.vertices) {
    // The arguments are full sizes around the origin, so 2, 4, 6 puts the corners at 1, 2, 3.
    EXPECT_FLOAT_EQ(std::fabs(v.position[0]), 1);
    EXPECT_FLOAT_EQ(std::fabs(v.position[1]), 2);
    EXPECT_FLOAT_EQ(std::fabs(v.position[2]), 3);
  }
  const Mesh sphere = makeSphere();
  // 247 is 19 * 13, a grid of 18 by 12 cells with its end row and column included; two triangles a
  // cell give 432.
  EXPECT_EQ(sphere.vertices.size(), 247u);
  EXPECT_EQ(sphere.indices.size(), 432u * 3);
  expectFacing(sphere, {0, 0, 0}, false);  // the sphere's order faces inwards
  const Mesh torus = makeTorus();
  // 48 by 10 cells; the closing row and column repeat the first positions, hence 49 * 11.
  EXPECT_EQ(torus.vertices.size(), 49u * 11);
  EXPECT_EQ(torus.indices.size(), 48u * 10 * 6);
  std::vector<Vertex> cv;
  std::vector<uint32_t> ci;
  makeCandyCane(cv, ci);
  EXPECT_EQ(cv.size(), 7585u);
  EXPECT_EQ(ci.size(), 14720u * 3);
  EXPECT_NEAR(cv.back().position[1], 4.05f - 0.27f, 1e-4f);  // the cap closes on the pole below the tail
  for (uint32_t i : ci) ASSERT_LT(i, cv.size());
}

TEST(MeshKit, CylinderCapsAndNormals) {
  const Mesh open = makeCylinder(8, 0.5f, false);
  // Two rings of 8 + 1 vertices, the seam vertex being repeated.
  EXPECT_EQ(open.vertices.size(), 18u);
  // The cylinder stands on y = 0 and is 1 high, so its middle is at 0.5.
  expectFacing(open, {0, 0.5f, 0}, true);
  const Mesh capped = makeCylinder(8, 0.5f, true);
  EXPECT_EQ(capped.vertices.size(), 18u + 1 + 9);
  // The cap's triangles follow the side's, so the open cylinder's index count is where they start.
  // They must face up.
  for (size_t t = open.indices.size(); t < capped.indices.size(); t += 3) EXPECT_GT(faceNormal(capped, t).y, 0);
  EXPECT_EQ(makeCylinder(6, 0, true).vertices.size(), 14u);  // a cone gets no cap
  // A top radius of 1 matches the bottom, so the sides are vertical and their normals have no y
  // part.
  for (const Vertex& v : makeCylinder(6, 1, false).vertices) EXPECT_NEAR(v.normal[1], 0, 1e-6f);
}

TEST(MeshKit, StripAppendAndSmoothNormals) {
  const std::vector<Vec3> L{{0, 0, 0}, {0, 0, 1}, {0, 0, 2}}, R{{1, 0, 0}, {1, 0, 1}, {1, 0, 2}, {1, 0, 3}};
  const Mesh s = makeStrip(L, R, 0.5f);
  // R has a fourth sample that L lacks; 3 shared samples give 6 vertices and 2 quads.
  EXPECT_EQ(s.vertices.size(), 6u);
  EXPECT_EQ(s.indices.size(), 12u);
  // The last shared sample is number 2, and v is the sample number times the scale: 2 * 0.5.
  EXPECT_FLOAT_EQ(s.vertices[5].uv[1], 1.0f);
  for (const Vertex& v : s.vertices) EXPECT_NEAR(std::fabs(v.normal[1]), 1, 1e-6f);
  // A right edge shorter than the left builds only what both have, never reading past its end.
  EXPECT_EQ(makeStrip(R, L, 1).vertices.size(), 6u);
  const Mesh one = makeStrip({{0, 0, 0}}, {{1, 0, 0}}, 1);
  EXPECT_EQ(one.vertices.size(), 2u);
  EXPECT_TRUE(one.indices.empty());
  for (const Vertex& v : one.vertices) EXPECT_FLOAT_EQ(v.normal[1], 1);  // no triangle: (0,1,0)

  Mesh m = makeBox(1, 1, 1);
  Mat4 mirror;
  mirror[0] = -2;
  mirror[12] = 5;
  m.append(makeBox(1, 1, 1), mirror);
  ASSERT_EQ(m.vertices.size(), 48u);
  // Appended indices are shifted by the 24 vertices already there, so index 36, the first of the
  // second box, points at vertex 24.
  EXPECT_EQ(m.indices[36], 24u);
  // x = 0.5 * -2 + 5 = 4.
  EXPECT_FLOAT_EQ(m.vertices[24].position[0], 5 - 1.0f);  // +x face corner mirrored and moved
  // The matrix scales x by 2, so the normal has to be normalised again after the transform.
  EXPECT_NEAR(N(m.vertices[24]).length(), 1, 1e-6f);
  EXPECT_FLOAT_EQ(m.vertices[24].normal[0], -1);
}

TEST(MeshKit, SubdivideWeldSmoothKeepsFootprint) {
  // A box standing on the ground: its bottom face sits at y = 0.
  Mesh box = makeBox(2, 2, 2);
  for (Vertex& v : box.vertices) v.position[1] += 1;
  std::vector<Vertex> vs = box.vertices;
  std::vector<uint32_t> is = box.indices;
  subdivideWeldSmooth(vs, is);
  // Two rounds, each splitting a triangle into four.
  EXPECT_EQ(is.size(), box.indices.size() * 16);
  int ground = 0;
  for (size_t i = 0; i < 24; ++i)  // the original corners come first
    if (box.vertices[i].position[1] <= 0) {
      ++ground;
      EXPECT_EQ(vs[i].position[0], box.vertices[i].position[0]);
      EXPECT_EQ(vs[i].position[1], 0.0f);
      EXPECT_EQ(vs[i].position[2], box.vertices[i].position[2]);
    }
  EXPECT_EQ(ground, 12);  // the bottom face's four, and the side faces' lower corners
  // Coincident corners of different faces end with the same position and normal.
  float top = 0;
  for (size_t i = 0; i < vs.size(); ++i) {
    top = std::max(top, vs[i].position[1]);
    // Stopping j at 24 compares just the original corners, whose positions in the untouched box
    // tell which ones coincide.
    for (size_t j = i + 1; j < 24; ++j)
      if ((P(box.vertices[i]) - P(box.vertices[j])).length() < 1e-6f) {
        // Exact equality is intended: after welding, coincident corners take the same result, and
        // the smallest difference would open a crack.
        EXPECT_EQ(P(vs[i]).x, P(vs[j]).x);
        EXPECT_EQ(N(vs[i]).y, N(vs[j]).y);
      }
  }
  // The box's top was at y = 2; smoothing may move it but must neither flatten the shape nor blow
  // it up.
  EXPECT_GT(top, 1.0f);
  EXPECT_LT(top, 2.5f);
  for (size_t i = 0; i < 24; ++i)  // the top corners are rounded off
    if (box.vertices[i].position[1] > 1) EXPECT_LT(std::fabs(vs[i].position[0]), 0.95f);
}

TEST(MeshKit, SegmentMatrix) {
  const Mat4 m = segmentMatrix({1, 2, 3}, {1, 5, 3}, 0.5f);
  // The matrix carries the unit y axis onto the segment: y = 0 lands on the first point, y = 1 on
  // the second, while x and z are scaled by the radius.
  const Vec3 b = m.transformPoint({0, 1, 0});
  EXPECT_NEAR(b.x, 1, 1e-6f);
  EXPECT_NEAR(b.y, 5, 1e-6f);
  EXPECT_NEAR(m.transformDir({1, 0, 0}).length(), 0.5f, 1e-6f);
  const Mat4 flat = segmentMatrix({1, 0, 0}, {4, 0, 4}, 2);
  const Vec3 e = flat.transformPoint({0, 1, 0});
  EXPECT_NEAR(e.x, 4, 1e-5f);
  EXPECT_NEAR(e.z, 4, 1e-5f);
  // The segment runs along (3, 0, 4), and the matrix's x axis must stay at right angles to it.
  EXPECT_NEAR(dot(flat.transformDir({1, 0, 0}), Vec3{3, 0, 4}), 0, 1e-5f);
  // The ends are 0.00005 apart, too close to give a direction, so every point collapses onto the
  // start.
  const Mat4 tiny = segmentMatrix({7, 8, 9}, {7, 8, 9.00005f}, 3);
  const Vec3 c = tiny.transformPoint({3, 1, -2});
  EXPECT_EQ(c.x, 7);
  EXPECT_EQ(c.y, 8);
  EXPECT_EQ(c.z, 9);
}

TEST(ImageKit, PixelsWrapAndClamp) {
  Image img(4, 3);
  EXPECT_EQ(img.pixels.size(), 48u);
  EXPECT_EQ(img.pixels[47], 255);
  img.set(-1, -1, {1.2f, -0.5f, 0.5f}, 0.25f);
  // (-1, -1) wraps to (3, 2) in a 4 by 3 image, which is byte 44.
  const uint8_t* p = &img.pixels[(2 * 4 + 3) * 4];
  EXPECT_EQ(p[0], 255);
  EXPECT_EQ(p[1], 0);
  // Conversion truncates: 0.5 * 255 = 127.5 becomes 127, and alpha 0.25 * 255 = 63.75 becomes 63.
  EXPECT_EQ(p[2], 127);
  EXPECT_EQ(p[3], 63);
  EXPECT_FLOAT_EQ(img.get(3, 2).x, 1.0f);
  EXPECT_FLOAT_EQ(img.get(7, 5).z, 127 / 255.0f);
  Image band(8, 200);
  band.fillBand(2, 4, {0, 0, 0});
  // The band covers columns 2 and 3, the end column being excluded, and rows 0 to 127 whatever the
  // image's height.
  EXPECT_EQ(band.get(2, 127).x, 0);
  EXPECT_EQ(band.get(4, 0).x, 1);
  EXPECT_EQ(band.get(3, 128).x, 1);
  band.fillBand(-5, 100, {0, 1, 0});  // out-of-range columns are clipped, not written past the rows
  EXPECT_EQ(band.get(7, 0).y, 1);
}

TEST(ImageKit, DrawTextCoversTheBand) {
  Image img(256, 64);
  img.drawText(u"SNOW", 40, {1, 0, 0}, 64, 192);
  int covered = 0, outside = 0;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 256; ++x) {
      // The image starts white and the text is red, so a drop in green marks a touched pixel, soft
      // edges included.
      const bool hit = img.get(x, y).y < 0.99f;
      if (hit && (x < 64 || x >= 192)) ++outside;
      covered += hit;
    }
  EXPECT_GT(covered, 200);
  EXPECT_EQ(outside, 0);
}

TEST(Noise, HashRangeAndTiling) {
  EXPECT_EQ(latticeHash(0, 0, 0), 0.0f);
  for (uint32_t i = 0; i < 200; ++i) {
    const float h = latticeHash(i, i * 7, i * 13 + 1);
    EXPECT_GE(h, 0);
    EXPECT_LT(h, 1);
  }
  for (float x : {0.13f, 0.5f, 0.91f})
    for (float y : {0.07f, 0.66f}) {
      const float v = valueNoise(x, y, 4, 4, 9);
      EXPECT_GE(v, 0);
      EXPECT_LT(v, 1);
      // The noise repeats after 1 in x and in y, so a texture made from it tiles without a seam.
      EXPECT_NEAR(valueNoise(x + 1, y, 4, 4, 9), v, 1e-5f);
      EXPECT_NEAR(valueNoise(x, y - 1, 4, 4, 9), v, 1e-5f);
    }
  EXPECT_NE(valueNoise(0.3f, 0.3f, 4, 3, 1), valueNoise(0.3f, 0.3f, 4, 3, 2));
  const Vec3 c = hexToRgb(0xFF8000);
  EXPECT_FLOAT_EQ(c.x, 1);
  // The bytes are only divided by 255: 0x80 gives 128 / 255, with no gamma conversion.
  EXPECT_FLOAT_EQ(c.y, 128 / 255.0f);
  EXPECT_NEAR(srgbToLinear({0.5f, 0, 1}).x, std::pow(0.5f, 2.2f), 1e-6f);
}

struct KitOnRecorder : ::testing::Test {
  Gfx gfx;
  void SetUp() override { gpu::record::reset(); }
};

TEST_F(KitOnRecorder, RibbonChunksShareSamplesAndContinueV) {
  std::vector<Vec3> L, R;
  for (int i = 0; i < 10; ++i) {
    L.push_back({0, 0, float(i)});
    R.push_back({1, 0, float(i)});
  }
  addRibbon(gfx, L, R, 0.25f, makeMaterial({1, 1, 1}, 0.5f, 0, -1, 1, 0), true, 4);
  ASSERT_EQ(gfx.staticList.size(), 3u);
  // Chunks of 4 segments over 10 samples: 0 to 4, 4 to 8 and the remainder 8 to 9. Neighbours
  // repeat the shared sample, so no gap opens between them.
  const size_t counts[3] = {5, 5, 2};
  for (int c = 0; c < 3; ++c) {
    const auto& vs = gfx.cpuVertices[size_t(gfx.staticList[c].mesh)];
    ASSERT_EQ(vs.size(), counts[c] * 2);
    EXPECT_FLOAT_EQ(vs[0].position[2], float(4 * c));
    EXPECT_FLOAT_EQ(vs[0].uv[1], float(4 * c) * 0.25f);  // sample 4c has the same v in both chunks
    EXPECT_FLOAT_EQ(vs.back().uv[1], float(4 * c + counts[c] - 1) * 0.25f);
  }
  addRibbon(gfx, {{0, 0, 0}}, {{1, 0, 0}}, 1, Material{}, true, 4);
  addRibbon(gfx, L, R, 1, Material{}, true, 0);  // a chunk below 1 acts as 1
  // The single-sample ribbon adds nothing; the other one has 9 segments and gets one item for
  // each.
  EXPECT_EQ(gfx.staticList.size(), 3u + 9);
  const DrawItem& d = gfx.staticList[0];
  EXPECT_FLOAT_EQ(d.centre.z, 2);
  // Half the diagonal of a 1 by 4 chunk, sqrt(17) / 2, plus 0.5: about 2.56.
  EXPECT_FLOAT_EQ(d.radius, (std::sqrt(17.0f) + 1) / 2);
}

TEST_F(KitOnRecorder, CellsNamedModelsAndMaterials) {
  InstanceMap cells;
  Mat4 a, b, c;
  a[12] = 10, a[14] = 10;
  b[12] = -10, b[14] = 10;
  c[12] = 299, c[14] = 299.9f, c[13] = 4;
  addCellInstance(cells, a, {1, 0.5f, 0.25f, 1});
  addCellInstance(cells, b, {1, 1, 1, 1});
  addCellInstance(cells, c, {1, 1, 1, 1});
  // a and c share cell (0, 0). b, at x = -10, goes to column -1: cell numbers round down, not
  // towards zero, or both sides of the axis would fall into one cell.
  ASSERT_EQ(cells.size(), 2u);
  EXPECT_EQ(cells.begin()->first, (std::pair<int32_t, int32_t>{-1, 0}));
  // c is second in its cell, as instances keep the order they were added. r1 is the matrix's y
  // row, with the translation in its last element.
  const Inst& in = cells[{0, 0}][1];
  EXPECT_FLOAT_EQ(in.r1[3], 4);
  EXPECT_FLOAT_EQ(in.r0[0], 1);
  const int mesh = makeBox(1, 1, 1).upload(gfx);
  flushCells(cells, gfx, mesh, Material{}, false);
  EXPECT_TRUE(cells.empty());
  ASSERT_EQ(gfx.groups.size(), 2u);
  // Groups follow the order of the cell keys: (-1, 0) with b alone, then (0, 0) with a and c.
  EXPECT_EQ(gfx.groups[0].count, 1);
  EXPECT_EQ(gfx.groups[1].count, 2);

  const Material m = makeMaterial({0.5f, 1, 0}, 0.3f, 0.7f, 5, 2, F_SNOW);
  EXPECT_NEAR(m.base[0], std::pow(0.5f, 2.2f), 1e-6f);
  EXPECT_EQ(m.texture, 5);
  EXPECT_EQ(m.flags, uint32_t(F_SNOW));
  EXPECT_TRUE(m.twoSided);

  // The table is global, so it is emptied before and after to keep Lamp out of other tests.
  namedModels.clear();
  DrawItem t;
  t.mesh = mesh;
  t.radius = 3;
  t.material.emissive[0] = 2;
  namedModels["Lamp"] = t;
  Mat4 w;
  w[0] = 10;  // a scale does not grow the sphere
  w[12] = 5;
  drawNamedModel(gfx, "Lamp", w, 0.5f);
  // Names are case-sensitive, and an unknown one draws nothing.
  drawNamedModel(gfx, "lamp", w, 1);
  ASSERT_EQ(gfx.frameList.size(), 1u);
  EXPECT_FLOAT_EQ(gfx.frameList[0].radius, 3);
  EXPECT_FLOAT_EQ(gfx.frameList[0].centre.x, 5);
  // The last argument scales the glow: 2 * 0.5 = 1.
  EXPECT_FLOAT_EQ(gfx.frameList[0].material.emissive[0], 1);
  addSceneMesh(gfx, Mesh{}, Material{}, true);
  EXPECT_TRUE(gfx.staticList.empty());
  namedModels.clear();
}

}  // namespace
