// Mesh and image kit: shape builders, the soft-drift pass, images, noise and renderer hand-over.
#include "world/mesh.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "render/glyphs.h"

// Builds triangle meshes and RGBA images in memory and hands them to the renderer as draw items,
// instance groups or textures. The shape builders fill a Mesh, which addSceneMesh uploads and
// enters in the static list; addRibbon does the same for a long strip, piece by piece. Repeated
// objects are gathered per ground cell by addCellInstance until flushCells hands them over and
// empties the map. This table is shared state: drawNamedModel copies an entry into the frame list,
// so a model must be entered here before it can be drawn.
std::map<std::string, DrawItem> namedModels;

namespace {

constexpr float kPi = 3.14159265358979f;

Vec3 pos(const Vertex& v) { return {v.position[0], v.position[1], v.position[2]}; }
void setPos(Vertex& v, const Vec3& p) {
  v.position[0] = p.x;
  v.position[1] = p.y;
  v.position[2] = p.z;
}
void setNormal(Vertex& v, const Vec3& n) {
  v.normal[0] = n.x;
  v.normal[1] = n.y;
  v.normal[2] = n.z;
}

// Axis-aligned box of the positions: centre and (diagonal + 1) / 2 as the culling sphere.
void boundingSphere(const std::vector<Vertex>& vs, Vec3& centre, float& radius) {
  // Needs at least one vertex; addSceneMesh returns early on an empty mesh for this reason.
  Vec3 lo = pos(vs[0]), hi = lo;
  for (const Vertex& v : vs) {
    const Vec3 p = pos(v);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  centre = (lo + hi) * 0.5f;
  // The added 1 gives even a flat or single-point mesh a radius of at least 0.5. A 2 x 2 x 2 box
  // has a diagonal of 3.46 and gets 2.23.
  radius = ((hi - lo).length() + 1.0f) * 0.5f;
}

uint8_t channel(float v) {
  // Clamped before the cast, because converting a float outside 0..255 to uint8_t is undefined.
  // The cast truncates, so 0.5 becomes 127.
  const float c = clampf(v * 255.0f, 0.0f, 255.0f);
  return static_cast<uint8_t>(c);
}

}  // namespace

// ---- Mesh ----------------------------------------------------------------------------------------------------------

uint32_t Mesh::addVertex(const Vec3& p, const Vec3& n, float u, float v) {
  Vertex vx;
  setPos(vx, p);
  setNormal(vx, n);
  vx.uv[0] = u;
  vx.uv[1] = v;
  vertices.push_back(vx);
  return static_cast<uint32_t>(vertices.size() - 1);
}

// The corners must follow the outline in order: the quad is split along a-c and both triangles
// keep the same winding.
void Mesh::addQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  indices.insert(indices.end(), {a, b, c, a, c, d});
}

// Replaces the normals with the average of the adjoining faces. Vertices are matched by index, not
// position, so duplicated vertices along a seam keep separate normals.
void Mesh::smoothNormals() {
  std::vector<Vec3> sum(vertices.size());
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
    if (i0 >= vertices.size() || i1 >= vertices.size() || i2 >= vertices.size()) continue;
    const Vec3 p0 = pos(vertices[i0]);
    // Left unnormalized on purpose: its length is twice the triangle's area, so large faces weigh
    // more in the sum.
    const Vec3 n = cross(pos(vertices[i1]) - p0, pos(vertices[i2]) - p0);
    sum[i0] += n;
    sum[i1] += n;
    sum[i2] += n;
  }
  for (size_t i = 0; i < vertices.size(); ++i) {
    const float len = sum[i].length();
    Vec3 n = len > 1e-12f ? sum[i] * (1.0f / len) : Vec3{0, 1, 0};
    // A huge sum can make len infinite and leave n zero or NaN; such a normal points up, like that
    // of a vertex no triangle uses.
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z) || std::fabs(n.length() - 1.0f) > 1e-3f)
      n = {0, 1, 0};
    setNormal(vertices[i], n);
  }
}

void Mesh::append(const Mesh& other, const Mat4& m) {
  // Taken before any vertex is added, since it is the shift that makes the other mesh's indices
  // point at their copies.
  const uint32_t base = static_cast<uint32_t>(vertices.size());
  vertices.reserve(vertices.size() + other.vertices.size());
  for (Vertex v : other.vertices) {
    setPos(v, m.transformPoint(pos(v)));
    setNormal(v, normalize(m.transformDir({v.normal[0], v.normal[1], v.normal[2]})));
    vertices.push_back(v);
  }
  indices.reserve(indices.size() + other.indices.size());
  for (uint32_t i : other.indices) indices.push_back(i + base);
}

int Mesh::upload(Gfx& gfx) const { return gfx.addMesh(vertices, indices); }

// ---- Shape builders ----------------------------------------------------------------------------------------------

Mesh makeBox(float w, float h, float d) {
  Mesh m;
  const Vec3 H{w * 0.5f, h * 0.5f, d * 0.5f};
  const Vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
  const auto scaled = [&](const Vec3& v) { return Vec3{v.x * H.x, v.y * H.y, v.z * H.z}; };
  for (int f = 0; f < 6; ++f) {
    const Vec3 n = normals[f];
    // U must not be parallel to n, or the cross product would be zero and the face would collapse;
    // the top and bottom faces therefore use x.
    const Vec3 U = f == 2 || f == 3 ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 R = cross(n, U);
    // The corners n ± R ± U are those of a cube from -1 to 1, scaled to the half sizes. For a 2 x
    // 4 x 6 box the first corner of the +x face is (1, -1, 1), scaled to (1, -2, 3). Each face has
    // its own four vertices, which keeps the edges hard.
    const uint32_t c0 = m.addVertex(scaled(n + R - U), n, 0, 1);
    const uint32_t c1 = m.addVertex(scaled(n - R - U), n, 1, 1);
    const uint32_t c2 = m.addVertex(scaled(n - R + U), n, 1, 0);
    const uint32_t c3 = m.addVertex(scaled(n + R + U), n, 0, 0);
    m.addQuad(c0, c1, c2, c3);
  }
  return m;
}

Mesh makeCylinder(int n, float t, bool cap) {
  Mesh m;
  if (n < 1) return m;
  // One column more than n: the last repeats the first position with u = 1, so the texture closes
  // without running backwards across the final side.
  for (int i = 0; i <= n; ++i) {
    const float th = float(i) * 2.0f * kPi / float(n);
    const float c = std::cos(th), s = std::sin(th);
    // The radius goes from 1 at y 0 to t at y 1, and this normal is perpendicular to that slope:
    // level for t = 1, 45 degrees upward for a cone with t = 0.
    const Vec3 nrm = normalize({c, 1.0f - t, s});
    m.addVertex({c, 0, s}, nrm, float(i) / float(n), 1);
    m.addVertex({t * c, 1, t * s}, nrm, float(i) / float(n), 0);
  }
  for (uint32_t j = 0; j < uint32_t(n); ++j) {
    m.indices.insert(m.indices.end(), {2 * j, 2 * j + 1, 2 * j + 3, 2 * j, 2 * j + 3, 2 * j + 2});
  }
  // Only the top is closed, and a cone with t = 0 has no top to close. The cap needs its own
  // vertices because its normals point up.
  if (cap && t > 0) {
    const uint32_t centre = m.addVertex({0, 1, 0}, {0, 1, 0}, 0.5f, 0.5f);
    for (int i = 0; i <= n; ++i) {
      const float th = float(i) * 2.0f * kPi / float(n);
      m.addVertex({t * std::cos(th), 1, t * std::sin(th)}, {0, 1, 0}, 0, 0);
    }
    // The rim starts at centre + 1. The later rim point comes first so that the triangles face up.
    for (uint32_t k = 0; k < uint32_t(n); ++k)
      m.indices.insert(m.indices.end(), {centre, centre + 1 + k + 1, centre + 1 + k});
  }
  return m;
}

// Unit sphere of 13 rings with 19 vertices each, so a position is also its normal. The stride of
// 19 in the index loop must match the inner vertex loop. At the poles one triangle of each quad
// shrinks to almost nothing.
Mesh makeSphere() {
  Mesh m;
  for (int b = 0; b <= 12; ++b)
    for (int k = 0; k <= 18; ++k) {
      const float ph = float(b) * kPi / 12.0f, th = float(k) * 2.0f * kPi / 18.0f;
      const Vec3 p{std::sin(ph) * std::cos(th), std::cos(ph), std::sin(ph) * std::sin(th)};
      m.addVertex(p, p, float(k) / 18.0f, float(b) / 12.0f);
    }
  for (uint32_t b = 1; b <= 12; ++b)
    for (uint32_t k = 0; k < 18; ++k) {
      const uint32_t a = 19 * (b - 1) + k, c = 19 * b + k;
      m.indices.insert(m.indices.end(), {a, c, c + 1, a, c + 1, a + 1});
    }
  return m;
}

// Ring of radius 1 around the z axis with a tube radius of 0.065, reaching from 0.935 to 1.065.
// Each of the 49 cross-sections has 11 vertices, the stride used by the index loop.
Mesh makeTorus() {
  Mesh m;
  constexpr float r = 0.065f;
  for (int i = 0; i <= 48; ++i)
    for (int j = 0; j <= 10; ++j) {
      const float th = float(i) * 2.0f * kPi / 48.0f, ph = float(j) * 2.0f * kPi / 10.0f;
      const float ring = 1.0f + r * std::cos(ph);
      m.addVertex({std::cos(th) * ring, std::sin(th) * ring, r * std::sin(ph)},
                  {std::cos(ph) * std::cos(th), std::cos(ph) * std::sin(th), std::sin(ph)}, float(i) / 48.0f,
                  float(j) / 10.0f);
    }
  for (uint32_t i = 1; i <= 48; ++i)
    for (uint32_t j = 0; j < 10; ++j) {
      const uint32_t a = 11 * (i - 1) + j, c = 11 * i + j;
      m.indices.insert(m.indices.end(), {a, c, c + 1, a, c + 1, a + 1});
    }
  return m;
}

Mesh makeStrip(const std::vector<Vec3>& left, const std::vector<Vec3>& right, float vScale) {
  Mesh m;
  // A shorter right edge would be read past its end: only the points both edges have make the strip.
  const size_t n = std::min(left.size(), right.size());
  for (size_t i = 0; i < n; ++i) {
    // Left and right alternate, so point i owns vertices 2i and 2i + 1; addRibbon relies on this
    // when it rewrites the texture coordinates. The upward normals are placeholders until
    // smoothNormals runs.
    m.addVertex(left[i], {0, 1, 0}, 0, float(i) * vScale);
    m.addVertex(right[i], {0, 1, 0}, 1, float(i) * vScale);
  }
  // Comparing i + 1 with n, instead of i with n - 1, avoids unsigned wrap-around when there are no
  // points.
  for (uint32_t i = 0; i + 1 < uint32_t(n); ++i)
    m.indices.insert(m.indices.end(), {2 * i, 2 * i + 1, 2 * i + 3, 2 * i, 2 * i + 3, 2 * i + 2});
  m.smoothNormals();
  return m;
}

// Sweeps a circle of radius 0.27 along a path: a shaft up to 4.6, a half circle of radius 0.85,
// and a drop of 0.55 closed by a rounded end. The former contents of both outputs are replaced.
void makeCandyCane(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices) {
  std::vector<Vec3> pts, dirs;
  for (int i = 0; i <= 92; ++i) {
    pts.push_back({0, 0.05f * float(i), 0});
    dirs.push_back({0, 1, 0});
  }
  // Starts at 1 because angle pi gives (0, 4.6), the shaft's last point. Step 36 reaches the top
  // at (0.85, 5.45) and step 72 ends at (1.7, 4.6).
  for (int j = 1; j <= 72; ++j) {
    const float a = kPi - float(j) * kPi / 72.0f;
    pts.push_back({(std::cos(a) + 1.0f) * 0.85f, 4.6f + 0.85f * std::sin(a), 0});
    dirs.push_back({std::sin(a), -std::cos(a), 0});
  }
  for (int j = 1; j <= 12; ++j) {
    pts.push_back({1.7f, 4.6f - float(j) * 0.55f / 12.0f, 0});
    dirs.push_back({0, -1, 0});
  }
  Mesh m;
  const auto joinRing = [&](uint32_t prev, uint32_t cur) {
    for (uint32_t q = 0; q < 40; ++q)
      m.indices.insert(m.indices.end(), {prev + q, cur + q, cur + q + 1, prev + q, cur + q + 1, prev + q + 1});
  };
  float s = 0;
  for (size_t k = 0; k < pts.size(); ++k) {
    // s is the length covered so far and becomes v, so a texture keeps an even scale through shaft
    // and bend despite their different point spacing.
    if (k > 0) s += (pts[k] - pts[k - 1]).length();
    const Vec3 d = dirs[k];
    for (int mm = 0; mm <= 40; ++mm) {
      const float th = float(mm) * kPi / 20.0f;
      // The path stays in the plane z = 0, so z and (d.y, -d.x, 0) are always perpendicular to it.
      // This frame cannot twist from ring to ring.
      const Vec3 o = Vec3{d.y, -d.x, 0} * std::sin(th) + Vec3{0, 0, 1} * std::cos(th);
      m.addVertex(pts[k] + o * 0.27f, o, float(mm) / 40.0f, s);
    }
    if (k > 0) joinRing(uint32_t(41 * (k - 1)), uint32_t(41 * k));
  }
  const Vec3 P = pts.back();
  uint32_t prev = uint32_t(41 * (pts.size() - 1));
  // Eight rings close the end as a half sphere. At ph = 0 the formula below would repeat the last
  // tube ring, so the columns line up; at l = 8 the ring shrinks to the tip, 0.27 below P.
  for (int l = 1; l <= 8; ++l) {
    const float ph = float(l) * kPi / 16.0f;
    const uint32_t cur = uint32_t(m.vertices.size());
    for (int mm = 0; mm <= 40; ++mm) {
      const float th = float(mm) * kPi / 20.0f;
      const Vec3 o{-std::sin(th) * std::cos(ph), -std::sin(ph), std::cos(th) * std::cos(ph)};
      m.addVertex(P + o * 0.27f, normalize(o), float(mm) / 40.0f, s + 0.27f * std::sin(ph));
    }
    joinRing(prev, cur);
    prev = cur;
  }
  vertices = std::move(m.vertices);
  indices = std::move(m.indices);
}

// Rounds off a mesh in place, turning each valid triangle into 16. Splitting comes first to give
// the smoothing enough points, and welding next so that duplicated vertices move together instead
// of tearing open. Texture seams survive, because the vertices stay separate and share only
// position and normal.
void subdivideWeldSmooth(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices) {
  // 1. Two passes of four-way splits; midpoints shared per unordered edge.
  for (int pass = 0; pass < 2; ++pass) {
    std::unordered_map<uint64_t, uint32_t> mids;
    std::vector<uint32_t> out;
    out.reserve(indices.size() * 4);
    const auto mid = [&](uint32_t a, uint32_t b) {
      // The smaller index goes in the upper half, so edges 3-7 and 7-3 find the same midpoint and
      // neighbouring triangles stay joined.
      const uint64_t key = (uint64_t(std::min(a, b)) << 32) | std::max(a, b);
      auto it = mids.find(key);
      if (it != mids.end()) return it->second;
      // Copied, since the push_back below may move the array. The normal inherited from a is only
      // temporary; step 6 replaces it.
      Vertex v = vertices[a];
      const Vertex& w = vertices[b];
      for (int c = 0; c < 3; ++c) v.position[c] = (v.position[c] + w.position[c]) * 0.5f;
      for (int c = 0; c < 2; ++c) v.uv[c] = (v.uv[c] + w.uv[c]) * 0.5f;
      vertices.push_back(v);
      const uint32_t id = uint32_t(vertices.size() - 1);
      mids.emplace(key, id);
      return id;
    };
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
      const uint32_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
      // Triangles with an index out of range are dropped here, which is why the later steps can
      // use the indices unchecked.
      if (i0 >= vertices.size() || i1 >= vertices.size() || i2 >= vertices.size()) continue;
      const uint32_t m01 = mid(i0, i1), m12 = mid(i1, i2), m20 = mid(i2, i0);
      out.insert(out.end(), {i0, m01, m20, m01, i1, m12, m20, m12, i2, m01, m12, m20});
    }
    indices = std::move(out);
  }
  // 2. Weld on a 2 mm grid.
  struct Key {
    int64_t x, y, z;
    bool operator==(const Key& o) const { return x == o.x && y == o.y && z == o.z; }
  };
  struct KeyHash {
    size_t operator()(const Key& k) const {
      return size_t(k.x * 73856093) ^ size_t(k.y * 19349663) ^ size_t(k.z * 83492791);
    }
  };
  std::unordered_map<Key, uint32_t, KeyHash> weldIndex;
  std::vector<uint32_t> weldOf(vertices.size());
  std::vector<Vec3> points;
  for (size_t i = 0; i < vertices.size(); ++i) {
    const Vec3 p = pos(vertices[i]);
    // Rounding to 1/500 gives cells of 0.002: x = 1.0009 lands in cell 500 and 1.0011 in 501, so
    // even close points can stay apart at a cell border. The first vertex in a cell supplies its
    // position.
    const Key k{std::llround(double(p.x) * 500.0), std::llround(double(p.y) * 500.0),
                std::llround(double(p.z) * 500.0)};
    auto [it, added] = weldIndex.emplace(k, uint32_t(points.size()));
    if (added) points.push_back(p);
    weldOf[i] = it->second;
  }
  // 3. Neighbour lists, one entry per triangle edge end.
  std::vector<std::vector<uint32_t>> nbr(points.size());
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const uint32_t w[3] = {weldOf[indices[t]], weldOf[indices[t + 1]], weldOf[indices[t + 2]]};
    for (int e = 0; e < 3; ++e) {
      const uint32_t a = w[e], b = w[(e + 1) % 3];
      // An edge shared by two triangles is entered twice and an open border edge once, so inner
      // neighbours weigh double in the mean below.
      nbr[a].push_back(b);
      nbr[b].push_back(a);
    }
  }
  // 4. Taubin smoothing (shrink, then inflate); the footprint at or below y 0 stays put.
  std::vector<Vec3> before;
  for (int it = 0; it < 30; ++it)
    for (float f : {0.55f, -0.57f}) {
      // Each half step reads only the old positions; updating in place would make the result
      // depend on the order of the points.
      before = points;
      for (size_t i = 0; i < points.size(); ++i) {
        if (nbr[i].empty() || before[i].y <= 0) continue;
        Vec3 mean;
        for (uint32_t j : nbr[i]) mean += before[j];
        mean *= 1.0f / float(nbr[i].size());
        // With f = 0.55 a point moves 55% of the way to its neighbours' mean, and the following
        // -0.57 pushes it away again. The pair evens out bumps while countering the shrinkage that
        // plain averaging would build up over 30 rounds.
        points[i] = before[i] + (mean - before[i]) * f;
      }
    }
  // 5. Normals of the welded surface.
  std::vector<Vec3> sum(points.size());
  for (size_t t = 0; t + 2 < indices.size(); t += 3) {
    const uint32_t a = weldOf[indices[t]], b = weldOf[indices[t + 1]], c = weldOf[indices[t + 2]];
    const Vec3 n = cross(points[b] - points[a], points[c] - points[a]);
    sum[a] += n;
    sum[b] += n;
    sum[c] += n;
  }
  for (Vec3& n : sum) {
    n = normalize(n);
    // Faces pointing more than 30 degrees below the horizontal get an upward normal, so undersides
    // are shaded as if they faced up.
    if (n.y < -0.5f) n = {0, 1, 0};
  }
  // 6. Every vertex takes its welded point.
  for (size_t i = 0; i < vertices.size(); ++i) {
    setPos(vertices[i], points[weldOf[i]]);
    setNormal(vertices[i], sum[weldOf[i]]);
  }
}

// Places a shape that runs from y 0 to 1, such as makeCylinder's, between a and b, with w scaling
// its cross-section.
Mat4 segmentMatrix(const Vec3& a, const Vec3& b, float w) {
  Mat4 m;
  const Vec3 e = b - a;
  const float len = e.length();
  Vec3 x, y, z;
  // A segment this short has no dependable direction, and the division by its length is skipped.
  if (len >= 1e-4f) {
    const Vec3 dir = e * (1.0f / len);
    // Near the vertical, y would be almost parallel to dir and the cross product close to zero, so
    // x takes its place.
    const Vec3 U = std::fabs(dir.y) > 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    const Vec3 S = normalize(cross(U, dir));
    x = S * w;
    y = e;
    z = cross(S, dir) * w;
  }
  // Stored column by column with the translation in elements 12 to 14, which addCellInstance and
  // drawNamedModel read directly.
  m[0] = x.x, m[1] = x.y, m[2] = x.z, m[3] = 0;
  m[4] = y.x, m[5] = y.y, m[6] = y.z, m[7] = 0;
  m[8] = z.x, m[9] = z.y, m[10] = z.z, m[11] = 0;
  m[12] = a.x, m[13] = a.y, m[14] = a.z, m[15] = 1;
  return m;
}

// ---- Image -------------------------------------------------------------------------------------------------------

Image::Image(int w, int h) {
  // A new image is opaque white. With a zero or negative size no pixels are allocated, which is
  // why the accessors check the size first.
  if (w > 0 && h > 0) {
    width = w;
    height = h;
    pixels.assign(size_t(w) * size_t(h) * 4, 255);
  }
}

void Image::set(int x, int y, const Vec3& colour, float alpha) {
  if (width <= 0 || height <= 0) return;
  // Coordinates wrap round, so patterns drawn over an edge tile. The second modulo handles
  // negatives: with width 256, x = -1 becomes 255.
  const int px = ((x % width) + width) % width, py = ((y % height) + height) % height;
  uint8_t* p = &pixels[(size_t(py) * width + px) * 4];
  p[0] = channel(colour.x);
  p[1] = channel(colour.y);
  p[2] = channel(colour.z);
  p[3] = channel(alpha);
}

Vec3 Image::get(int x, int y) const {
  if (width <= 0 || height <= 0) return {};
  const int px = ((x % width) + width) % width, py = ((y % height) + height) % height;
  const uint8_t* p = &pixels[(size_t(py) * width + px) * 4];
  return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f};
}

// Unlike set, this clips at the sides instead of wrapping. x1 is exclusive, and only the first 128
// rows are filled.
void Image::fillBand(int x0, int x1, const Vec3& colour) {
  x0 = std::max(x0, 0);
  x1 = std::min(x1, width);
  const int rows = std::min(height, 128);
  for (int y = 0; y < rows; ++y)
    for (int x = x0; x < x1; ++x) {
      uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
      p[0] = channel(colour.x);
      p[1] = channel(colour.y);
      p[2] = channel(colour.z);
      p[3] = 255;
    }
}

void Image::drawText(std::u16string_view text, int size, const Vec3& colour, int x0, int x1) {
  if (width <= 0 || height <= 0) return;
  drawSignText(pixels.data(), width, height, text, size, colour.x, colour.y, colour.z, x0, x1);
}

int Image::upload(Gfx& gfx) const { return gfx.addTexture(pixels.empty() ? nullptr : pixels.data(), width, height); }

// ---- Noise and colour --------------------------------------------------------------------------------------------

float latticeHash(uint32_t a, uint32_t b, uint32_t c) {
  uint32_t h = a * 374761393u + b * 668265263u - c * 2048144777u;
  h ^= h >> 13;
  h *= 1274126177u;
  h ^= h >> 16;
  // The low 24 bits fit a float exactly, so the result stays below 1 and cannot round up to it.
  return float(h & 0xFFFFFFu) / 16777216.0f;
}

// Adds octaves of doubled frequency and halved weight, then divides by the total weight to stay in
// the range of the hash: three octaves weigh 0.5 + 0.25 + 0.125 = 0.875. The pattern repeats
// whenever x or y grows by 1.
float valueNoise(float x, float y, int frequency, int octaves, int seed) {
  float sum = 0, weight = 0, amp = 0.5f;
  for (int o = 0; o < octaves; ++o, amp *= 0.5f) {
    const int64_t F = int64_t(frequency) << o;
    // A frequency of zero or less would make the modulo in wrap divide by zero or misbehave.
    if (F <= 0) break;
    const float X = x * float(F), Y = y * float(F);
    const float fx0 = std::floor(X), fy0 = std::floor(Y);
    const int64_t ix = int64_t(fx0), iy = int64_t(fy0);
    const float fx = X - fx0, fy = Y - fy0;
    // This curve is level at both ends, which hides creases along the lattice lines.
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    // With F = 8, index 8 becomes 0 and -1 becomes 7, so opposite edges share their lattice
    // values.
    const auto wrap = [F](int64_t k) { return uint32_t(((k % F) + F) % F); };
    const uint32_t s = uint32_t(seed + o);
    const float h00 = latticeHash(wrap(ix), wrap(iy), s), h10 = latticeHash(wrap(ix + 1), wrap(iy), s);
    const float h01 = latticeHash(wrap(ix), wrap(iy + 1), s), h11 = latticeHash(wrap(ix + 1), wrap(iy + 1), s);
    sum += amp * lerp(lerp(h00, h10, sx), lerp(h01, h11, sx), sy);
    weight += amp;
  }
  return weight > 0 ? sum / weight : 0.0f;
}

// A plain 2.2 power rather than the piecewise sRGB curve: 0.5 becomes about 0.218. Components must
// not be negative, or pow yields NaN.
Vec3 srgbToLinear(const Vec3& c) { return {std::pow(c.x, 2.2f), std::pow(c.y, 2.2f), std::pow(c.z, 2.2f)}; }

Vec3 hexToRgb(int rgb) {
  return {float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f};
}

// ---- Renderer hand-over ------------------------------------------------------------------------------------------

void addCellInstance(InstanceMap& cells, const Mat4& m, const std::array<float, 4>& colour) {
  const float inv = 1.0f / 300.0f;
  // Cells are 300 units square on the ground plane. floor rather than a plain cast keeps x = -10
  // in cell -1, apart from x = 10 in cell 0.
  const std::pair<int32_t, int32_t> key{int32_t(std::floor(m[12] * inv)), int32_t(std::floor(m[14] * inv))};
  Inst in;
  for (int c = 0; c < 3; ++c) {
    // Turns the matrix's columns into three rows, with the translation as each row's fourth value.
    in.r0[c] = m[4 * c + 0];
    in.r1[c] = m[4 * c + 1];
    in.r2[c] = m[4 * c + 2];
  }
  in.r0[3] = m[12];
  in.r1[3] = m[13];
  in.r2[3] = m[14];
  for (int c = 0; c < 4; ++c) in.color[c] = colour[c];
  cells[key].push_back(in);
}

// The map does not record which mesh its instances belong to, so it must be flushed before
// instances of another mesh or material are added.
void flushCells(InstanceMap& cells, Gfx& gfx, int mesh, const Material& material, bool castsShadow) {
  for (const auto& [key, list] : cells) gfx.addInstanceGroup(mesh, material, list, castsShadow);
  cells.clear();
}

Material makeMaterial(const Vec3& srgb, float rough, float metal, int texture, float uvScale, int flags) {
  Material m;
  const Vec3 lin = srgbToLinear(srgb);
  m.base[0] = lin.x;
  m.base[1] = lin.y;
  m.base[2] = lin.z;
  m.base[3] = 1;
  m.metal = metal;
  m.rough = rough;
  m.clearcoat = 0;
  m.clearcoatRough = 0;
  m.uvScale = uvScale;
  m.texture = texture;
  m.flags = uint32_t(flags);
  m.transparent = false;
  m.twoSided = true;
  return m;
}

void addSceneMesh(Gfx& gfx, const Mesh& mesh, const Material& material, bool castsShadow) {
  // Also protects boundingSphere, which reads the first vertex.
  if (mesh.vertices.empty()) return;
  DrawItem d;
  d.mesh = mesh.upload(gfx);
  // The vertices are taken as world positions already, so the sphere computed from them needs no
  // transform.
  d.world = Mat4::identity();
  d.material = material;
  d.boneOffset = -1;
  d.group = -1;
  d.castsShadow = castsShadow;
  boundingSphere(mesh.vertices, d.centre, d.radius);
  gfx.staticList.push_back(d);
}

// Cuts a long ribbon into separate draw items, so each piece has its own, smaller bounding sphere.
void addRibbon(Gfx& gfx, const std::vector<Vec3>& left, const std::vector<Vec3>& right, float vScale,
               const Material& material, bool castsShadow, int chunk) {
  const size_t n = std::min(left.size(), right.size());
  if (n < 2) return;
  // A chunk below 1 would keep the loop from advancing.
  const size_t c = size_t(std::max(chunk, 1));
  for (size_t d = 0; d + 1 < n; d += c) {
    // Each piece includes the first point of the next, so no gap opens. With 10 points and chunk 4
    // the pieces cover points 0-4, 4-8 and 8-9.
    const size_t end = std::min(d + c + 1, n);
    const std::vector<Vec3> l(left.begin() + d, left.begin() + end), r(right.begin() + d, right.begin() + end);
    Mesh strip = makeStrip(l, r, vScale);
    // makeStrip starts v at 0 for every piece; counting from d instead lets the texture run on.
    // The piece starting at point 4 begins with 4 * vScale, where the one before it ended.
    for (size_t i = 0; i < strip.vertices.size(); ++i) strip.vertices[i].uv[1] = float(d + i / 2) * vScale;
    addSceneMesh(gfx, strip, material, castsShadow);
  }
}

void drawNamedModel(Gfx& gfx, const std::string& name, const Mat4& world, float emissive) {
  const auto it = namedModels.find(name);
  if (it == namedModels.end()) return;
  // A copy, so the emissive factor applies to this draw alone and does not build up in the table.
  // An unknown name draws nothing.
  DrawItem d = it->second;
  d.world = world;
  // The culling sphere moves to the matrix's translation and keeps the stored radius.
  d.centre = {world[12], world[13], world[14]};
  for (float& e : d.material.emissive) e *= emissive;
  gfx.frameList.push_back(d);
}
