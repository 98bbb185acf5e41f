// In-memory glTF scene that the generator fills and writes as a GLB file, plus the shape builders.
// Every triangle is wound counter-clockwise seen from the side its normals point to.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "core/maths.h"

namespace ag {

struct Prim {
    std::vector<Vec3> pos, nrm, col;
    std::vector<float> uv;         // 2 per vertex, or empty
    std::vector<uint8_t> joints;   // 4 per vertex, or empty
    std::vector<float> weights;    // 4 per vertex, or empty
    std::vector<uint32_t> idx;
    int material = 0;
};

struct Material {
    std::string name;
    float base[4] = {1, 1, 1, 1};
    float metal = 0, rough = 0.6f;
    Vec3 emissive{0, 0, 0};  // linear, may exceed 1 (written with the emissive-strength extension)
    float clearcoat = 0, clearcoatRough = 0;
    bool blend = false;
    float transmission = 0;
};

struct Node {
    std::string name;
    int parent = -1;
    std::vector<int> children;
    Vec3 t{0, 0, 0};
    Quat r{0, 0, 0, 1};
    Vec3 s{1, 1, 1};
    int mesh = -1;
    int skin = -1;
};

struct Skin {
    std::vector<int> joints;
    std::vector<Mat4> inverseBinds;
};

struct Scene {
    std::vector<Node> nodes;
    std::vector<std::vector<Prim>> meshes;
    std::vector<Material> materials;
    std::vector<Skin> skins;
    std::vector<int> roots;

    int material(const std::string& name, Vec3 colour, float metal, float rough, Vec3 emissive = {0, 0, 0});
    int findMaterial(const std::string& name) const;
    // A node under parent (-1: a scene root) with a local transform.
    int node(const std::string& name, int parent, Vec3 t = {0, 0, 0}, Quat r = {0, 0, 0, 1}, Vec3 s = {1, 1, 1});
    // A node whose world position and rotation are given; its local transform is derived from the parent's.
    int nodeAt(const std::string& name, int parent, Vec3 worldPos, Quat worldRot = {0, 0, 0, 1});
    int find(const std::string& name) const;
    Mat4 world(int node) const;
    // Attaches a one-primitive mesh to the node (or appends a primitive to its mesh).
    void attach(int node, Prim prim);
    std::vector<uint8_t> glb() const;
};

// ---- shape builders: append to a primitive, transformed by xf ----------------------------------------------------

uint32_t addVertex(Prim& p, Vec3 pos, Vec3 normal, Vec3 col, float u, float v);
// Triangle of existing vertices, turned to face the way its vertex normals point.
void addTriangle(Prim& p, uint32_t a, uint32_t b, uint32_t c);

void addTri(Prim& p, Vec3 a, Vec3 b, Vec3 c, Vec3 col);  // flat; winding follows (b-a)x(c-a)
void addQuadFlat(Prim& p, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 col, Vec3 outward);
void addBox(Prim& p, const Mat4& xf, Vec3 size, Vec3 col);  // centred on the origin of xf
void addBoxAt(Prim& p, Vec3 centre, Vec3 size, Vec3 col, Quat r = {0, 0, 0, 1});
// Frustum from a (radius ra) to b (radius rb); caps when asked.
void addTube(Prim& p, Vec3 a, Vec3 b, float ra, float rb, int sides, Vec3 col, bool caps = true);
void addSphere(Prim& p, Vec3 centre, Vec3 radii, int seg, int rings, Vec3 col, Quat r = {0, 0, 0, 1});
// Surface of revolution about the y axis of xf: profile of (radius, height) pairs from bottom to top.
void addLathe(Prim& p, const Mat4& xf, const std::vector<float>& radius, const std::vector<float>& height, int seg,
              Vec3 col);
// Torus in the xy plane of xf around its z axis.
void addTorus(Prim& p, const Mat4& xf, float major, float minor, int seg, int sides, Vec3 col);
// Five-pointed star prism in the xy plane of xf.
void addStar(Prim& p, const Mat4& xf, float outer, float inner, float depth, Vec3 col);
// Appends another primitive transformed by xf.
void addPrim(Prim& p, const Prim& other, const Mat4& xf);

Prim prim(int material);
Vec3 hex(uint32_t rgb);  // sRGB bytes to linear colour

}  // namespace ag
