// Binary glTF 2.0 (GLB) loader for the game's three models: nodes, triangle meshes converted to Vertex, plain
// material factors and skins. Textures, images, animations, cameras and morph targets are not read.
// Every index and byte range in the file is checked: what points outside its array or the data is dropped
// (an absent attribute, a -1 index, a skipped triangle), never read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/maths.h"
#include "render/vertex.h"

struct GNode {
    std::string name;            // cleaned: no . / : [ ], blanks as _
    int parent = -1;
    std::vector<int> children;   // valid node indices only; an edge that would close a loop or give a node a
                                 // second parent is dropped
    Vec3 translation{0, 0, 0};
    Quat rotation{0, 0, 0, 1};
    Vec3 scale{1, 1, 1};
    int mesh = -1;
    int skin = -1;
};

struct GPrim {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;  // triangle list, every index < vertices.size()
    int material = 0;               // valid index into GModel::materials
    bool skinned = false;
};

struct GMaterial {
    std::string name;
    float baseColor[4] = {1, 1, 1, 1};
    float metalness = 1;
    float roughness = 1;
    Vec3 emissive{0, 0, 0};  // already multiplied by the emissive strength
    float clearcoat = 0;
    float clearcoatRoughness = 0;
    bool blend = false;
    float transmission = 0;
};

struct GSkin {
    std::vector<int> joints;        // node indices, -1 for an entry that names no node
    std::vector<Mat4> inverseBinds; // one per joint, column-major as stored (identity where the file has none)
};

struct GModel {
    std::vector<GNode> nodes;
    std::vector<std::vector<GPrim>> meshes;
    std::vector<GMaterial> materials;  // never empty after a load
    std::vector<GSkin> skins;
    std::vector<int> roots;  // the scene's nodes, each once, none with a parent
};

// Reads a GLB file and appends it to model (pass an empty one). Errors: "cannot open model file",
// "not a GLB file", "GLB file is truncated" (the JSON chunk runs past the end of the file).
bool loadGlb(const std::filesystem::path& path, GModel& model, std::string& error);
// The same from bytes in memory.
bool loadGlbBytes(const uint8_t* data, size_t size, GModel& model, std::string& error);

// The parsed JSON and the binary chunk of one file, for the accessor readers.
struct GlbData {
    JVal json;
    const uint8_t* bin = nullptr;
    size_t binSize = 0;
};
// Accessor elements as floats (count x components, types converted, not normalised); empty when the accessor or
// its range is invalid.
void readAccessor(const GlbData& glb, int accessor, std::vector<float>& out, int& components);
// Index accessor elements (tightly packed u8/u16/u32); empty when invalid.
void readIndices(const GlbData& glb, int accessor, std::vector<uint32_t>& out);
