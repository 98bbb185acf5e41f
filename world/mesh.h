// Mesh and image kit: the CPU triangle mesh and RGBA8 image from which the world's procedural props and
// textures are made, the shape builders, value noise, and the helpers that hand meshes, images, materials and
// instance lists to the renderer. namedModels / drawNamedModel let the race scene draw a scenery prop by its
// node name. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/maths.h"
#include "render/gfx.h"
#include "render/vertex.h"

// A triangle list; counter-clockwise corners (face normal (p1-p0)x(p2-p0)) face the front. Built, uploaded,
// dropped: the renderer keeps its own copy.
struct Mesh {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;

  // Appends a vertex with zero joints and weights; returns its index.
  uint32_t addVertex(const Vec3& p, const Vec3& n, float u, float v);
  // Triangles (a, b, c) and (a, c, d).
  void addQuad(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
  // Area-weighted vertex normals; (0,1,0) where the sum vanishes.
  void smoothNormals();
  // Appends `other` transformed by m (normals by its 3x3 part, renormalised).
  void append(const Mesh& other, const Mat4& m);
  // Registers the mesh with the renderer; returns the mesh id.
  int upload(Gfx& gfx) const;
};

// Box centred on the origin: 24 vertices, 12 triangles.
Mesh makeBox(float w, float h, float d);
// Frustum of height 1 from radius 1 at y 0 to radius t at y 1, n segments; a top cap when cap and t > 0.
Mesh makeCylinder(int n, float t, bool cap);
// Unit UV sphere, 12 rings x 18 segments (its triangles face inwards).
Mesh makeSphere();
// Torus of radius 1, tube radius 0.065, in the xy plane.
Mesh makeTorus();
// Strip between two polylines; only as many points as both have are used. Smoothed normals.
Mesh makeStrip(const std::vector<Vec3>& left, const std::vector<Vec3>& right, float vScale);
// Fills the (empty) lists with the candy-cane tube (7,585 vertices, 14,720 triangles).
void makeCandyCane(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices);
// Subdivides twice, welds, smooths (points at or below y 0 stay put) and recomputes normals.
void subdivideWeldSmooth(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices);
// Maps the local segment (0,0,0)..(0,1,0) onto a..b, w wide; collapses to a when a and b nearly meet.
Mat4 segmentMatrix(const Vec3& a, const Vec3& b, float w);

// RGBA8 image, rows from the top. Pixel access wraps both coordinates, so any integer is valid.
struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4

  // Opaque white; a non-positive size gives an empty image.
  Image(int w, int h);
  // Channels x 255, clamped to [0, 255] and truncated.
  void set(int x, int y, const Vec3& colour, float alpha);
  // Red, green, blue / 255.
  Vec3 get(int x, int y) const;
  // Columns x0..x1-1 of rows 0..127, opaque.
  void fillBand(int x0, int x1, const Vec3& colour);
  // One line of text centred in columns x0..x1 over the full height; left unchanged when it cannot be drawn.
  void drawText(std::u16string_view text, int size, const Vec3& colour, int x0, int x1);
  // Registers the pixels as an sRGB texture; returns the texture id.
  int upload(Gfx& gfx) const;
};

// Hash of a lattice point: a float in [0, 1).
float latticeHash(uint32_t a, uint32_t b, uint32_t c);
// Octaves of smoothed value noise in [0, 1), tileable over the unit square.
float valueNoise(float x, float y, int frequency, int octaves, int seed);
// Each channel to the power 2.2.
Vec3 srgbToLinear(const Vec3& c);
// 0xRRGGBB as bytes / 255 (no gamma).
Vec3 hexToRgb(int rgb);

// Scattered props gathered per 300 m cell (key: cell x, cell z) for one instanced draw per cell.
using InstanceMap = std::map<std::pair<int32_t, int32_t>, std::vector<Inst>>;
void addCellInstance(InstanceMap& cells, const Mat4& world, const std::array<float, 4>& colour);
// One instance group per cell in key order, then empties the map.
void flushCells(InstanceMap& cells, Gfx& gfx, int mesh, const Material& material, bool castsShadow);

// Material from an sRGB colour; two-sided, opaque, no emission.
Material makeMaterial(const Vec3& srgb, float rough, float metal, int texture, float uvScale, int flags);
// Registers the mesh and appends it to the static draw list; a mesh without vertices is skipped.
void addSceneMesh(Gfx& gfx, const Mesh& mesh, const Material& material, bool castsShadow);
// The strip between two edges, added in chunks of `chunk` samples (neighbours share one) so each culls alone.
void addRibbon(Gfx& gfx, const std::vector<Vec3>& left, const std::vector<Vec3>& right, float vScale,
               const Material& material, bool castsShadow, int chunk);

// Draw templates of the scenery and props models by node name; refilled by every world build.
extern std::map<std::string, DrawItem> namedModels;
// Appends a copy of the named template at `world` with its emission scaled by `emissive`; an unknown name
// draws nothing.
void drawNamedModel(Gfx& gfx, const std::string& name, const Mat4& world, float emissive);
