/*
 * Turns a binary glTF file held in memory into the materials, meshes, nodes, skins and roots of a
 * GModel. loadGlb reads the file and hands its bytes to loadGlbBytes, which parses the JSON chunk
 * and then appends to the model, so file-local indices are shifted by the sizes the lists had on
 * entry. Vertex, index and matrix data pass through readAccessor or readIndices, and both have
 * accessorSpan check the byte range before touching the binary chunk. The order matters: materials
 * and meshes come before the nodes that refer to them, and parents are settled before roots are
 * picked. Bad JSON references mostly become an empty array, -1 or a default instead of failing the
 * load.
 */
#include "render/glb.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace {

// A JSON number as a non-negative integer below 2^40 (larger values cannot address a real file), else false.
bool asCount(const JVal& v, double def, uint64_t& out) {
    // Anything that is not a JSON number, a missing key included, takes the default. Fractions are
    // cut off, so 3.7 gives 3, and `out` is left alone on failure.
    double d = v.type == 2 ? v.number : def;
    if (!std::isfinite(d) || d < 0.0 || d >= 1099511627776.0) return false;
    out = uint64_t(d);
    return true;
}

// A JSON number as an index into an array of `size` entries, else -1.
int asIndex(const JVal& v, size_t size) {
    // The range is tested before the cast because converting an out-of-range double to int is
    // undefined.
    if (v.type != 2 || !std::isfinite(v.number) || v.number < 0.0 || v.number >= double(size)) return -1;
    return int(v.number);
}

// Returns 0 for any other type string, which readAccessor takes as a reason to read nothing.
int componentCount(const JVal& type) {
    if (type.type != 3) return 0;
    const std::string& s = type.string;
    if (s == "SCALAR") return 1;
    if (s == "VEC2") return 2;
    if (s == "VEC3") return 3;
    if (s == "VEC4") return 4;
    if (s == "MAT4") return 16;
    return 0;
}

// Offsets and stride are in bytes, counted from the start of the binary chunk. With a count of 0,
// `start` has not been range checked and must not be turned into a pointer.
struct Span {
    uint64_t start = 0, stride = 0, count = 0;
};

// Byte range of an accessor's elements inside the binary chunk; false when any element would fall outside the
// data or outside its buffer view.
bool accessorSpan(const GlbData& glb, const JVal& acc, uint64_t elemSize, bool tight, Span& span) {
    const JVal& views = glb.json.get("bufferViews");
    uint64_t viewIndex = 0;
    if (!asCount(acc.get("bufferView"), 0, viewIndex) || viewIndex > 0x7fffffff) return false;
    // Only an accessor that names a view is rejected here; one without the key goes on with view
    // 0.
    if (acc.find("bufferView") && viewIndex >= views.array.size()) return false;  // names a view that is not there
    const JVal& view = views.at(int(viewIndex));
    uint64_t count = 0, viewOff = 0, accOff = 0;
    if (!asCount(acc.get("count"), 0, count)) return false;
    if (!asCount(view.get("byteOffset"), 0, viewOff) || !asCount(acc.get("byteOffset"), 0, accOff)) return false;
    uint64_t stride = elemSize;
    // Index data is asked for as tight, so a byteStride on its view is ignored. For the rest, a
    // stride smaller than one element is refused.
    if (!tight && view.find("byteStride")) {
        if (!asCount(view.get("byteStride"), double(elemSize), stride) || stride < elemSize) return false;
    }
    uint64_t regionEnd = glb.binSize;
    // Must come before the length test, whose subtraction would wrap around if the view began past
    // the end of the data.
    if (viewOff > regionEnd) return false;
    if (view.find("byteLength")) {
        uint64_t len = 0;
        if (!asCount(view.get("byteLength"), 0, len) || len > regionEnd - viewOff) return false;
        regionEnd = viewOff + len;
    }
    span.start = viewOff + accOff;
    span.stride = stride;
    span.count = count;
    // An empty accessor succeeds before any range test, and this also keeps `count - 1` below from
    // wrapping.
    if (count == 0) return true;
    // Elements take at least one byte each and do not overlap, so a count above the chunk size
    // cannot fit.
    if (elemSize == 0 || count > glb.binSize) return false;
    // Start of the last element. With view offset 100, accessor offset 12, stride 32, 3 elements
    // of 12 bytes: start is 112, last is 176, and the region must reach at least byte 188.
    uint64_t last = span.start + (count - 1) * stride;
    // `last` is compared first so that `regionEnd - last` cannot wrap.
    return span.start <= regionEnd && last <= regionEnd && elemSize <= regionEnd - last;
}

// Copies through memcpy because the file does not guarantee alignment. Integers keep their plain
// value, so a byte of 255 becomes 255.0. Types not listed are read as one signed byte, matching
// the size of 1 that readAccessor gives them.
float readComponent(const uint8_t* p, int type) {
    switch (type) {
    case 5121: return float(p[0]);
    case 5122: { int16_t v; std::memcpy(&v, p, 2); return float(v); }
    case 5123: { uint16_t v; std::memcpy(&v, p, 2); return float(v); }
    case 5125: { uint32_t v; std::memcpy(&v, p, 4); return float(v); }
    case 5126: { float v; std::memcpy(&v, p, 4); return v; }
    default: return float(int8_t(p[0]));
    }
}

// Drops . / : [ ] and turns spaces into underscores: "Arm.L 01" becomes "ArmL_01". Different names
// can end up equal, as "a.b" and "ab" do.
std::string cleanName(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '.' || c == '/' || c == ':' || c == '[' || c == ']') continue;
        out.push_back(c == ' ' ? '_' : c);
    }
    return out;
}

float numAt(const JVal& arr, int i, float def) { return float(arr.at(i).num(def)); }

// Appends one material per JSON entry in file order, even for an entry with nothing usable in it,
// so that a primitive's material index still lines up.
void readMaterials(const JVal& json, GModel& model) {
    const JVal& mats = json.get("materials");
    for (const JVal& m : mats.array) {
        GMaterial g;
        if (m.get("name").type == 3) g.name = m.get("name").string;
        const JVal& pbr = m.get("pbrMetallicRoughness");
        // Without the factor GMaterial's own base colour stays; with a short array the missing
        // colour parts become 0 and the missing alpha 1.
        if (const JVal* bc = pbr.find("baseColorFactor")) {
            for (int k = 0; k < 3; ++k) g.baseColor[k] = numAt(*bc, k, 0.0f);
            g.baseColor[3] = numAt(*bc, 3, 1.0f);
        }
        g.metalness = float(pbr.get("metallicFactor").num(1.0));
        g.roughness = float(pbr.get("roughnessFactor").num(1.0));
        if (const JVal* e = m.find("emissiveFactor"))
            g.emissive = Vec3{numAt(*e, 0, 0.0f), numAt(*e, 1, 0.0f), numAt(*e, 2, 0.0f)};
        const JVal& ext = m.get("extensions");
        float strength = float(ext.get("KHR_materials_emissive_strength").get("emissiveStrength").num(1.0));
        // The strength factor is 1 when the extension is absent, leaving the colour unchanged.
        g.emissive *= strength;
        const JVal& cc = ext.get("KHR_materials_clearcoat");
        g.clearcoat = float(cc.get("clearcoatFactor").num(0.0));
        g.clearcoatRoughness = float(cc.get("clearcoatRoughnessFactor").num(0.0));
        g.transmission = float(ext.get("KHR_materials_transmission").get("transmissionFactor").num(0.0));
        const JVal& mode = m.get("alphaMode");
        // Only "BLEND" counts; any other alpha mode leaves the flag false.
        g.blend = mode.type == 3 && mode.string == "BLEND";
        model.materials.push_back(std::move(g));
    }
}

// Fills one primitive from its accessors. POSITION sets the vertex count, and the material index
// left in `prim` is local to this file until loadGlbBytes adds its base.
void readPrimitive(const GlbData& glb, const JVal& p, size_t materialCount, GPrim& prim) {
    const JVal& attr = p.get("attributes");
    std::vector<float> pos, nrm, uv, joints, weights, colour;
    int c = 0, colourComps = 0;
    // The limit of 2^30 only keeps the index within int; it is not the number of accessors in the
    // file.
    if (attr.find("POSITION")) readAccessor(glb, asIndex(attr.get("POSITION"), 1u << 30), pos, c);
    const size_t n = pos.size() / 3;
    if (attr.find("NORMAL")) readAccessor(glb, asIndex(attr.get("NORMAL"), 1u << 30), nrm, c);
    if (attr.find("TEXCOORD_0")) readAccessor(glb, asIndex(attr.get("TEXCOORD_0"), 1u << 30), uv, c);
    // The flag follows the presence of JOINTS_0 alone, so it is set even if the joint data turns
    // out unreadable. Vertex colours are then not read, because they would need the same weights
    // slots.
    if (attr.find("JOINTS_0")) {
        prim.skinned = true;
        readAccessor(glb, asIndex(attr.get("JOINTS_0"), 1u << 30), joints, c);
        readAccessor(glb, asIndex(attr.get("WEIGHTS_0"), 1u << 30), weights, c);
    } else if (attr.find("COLOR_0")) {
        readAccessor(glb, asIndex(attr.get("COLOR_0"), 1u << 30), colour, colourComps);
    }
    // An attribute shorter than POSITION is treated as absent.
    const bool hasNormal = nrm.size() >= n * 3, hasUv = uv.size() >= n * 2;
    const bool hasSkin = joints.size() >= n * 4 && weights.size() >= n * 4;
    // The component count is also the step between vertices: with VEC4 colours, vertex 2 starts at
    // float 8. The fourth component is not stored.
    const bool hasColour = colourComps >= 3 && colour.size() >= n * size_t(colourComps);
    prim.vertices.resize(n);
    for (size_t i = 0; i < n; ++i) {
        Vertex& v = prim.vertices[i];
        for (int k = 0; k < 3; ++k) v.position[k] = pos[i * 3 + size_t(k)];
        if (hasNormal) {
            for (int k = 0; k < 3; ++k) v.normal[k] = nrm[i * 3 + size_t(k)];
        } else {
            // Without usable normals the y component is set to 1.
            v.normal[1] = 1.0f;
        }
        if (hasUv) {
            v.uv[0] = uv[i * 2];
            v.uv[1] = uv[i * 2 + 1];
        }
        if (prim.skinned && hasSkin) {
            for (int k = 0; k < 4; ++k) {
                float j = joints[i * 4 + size_t(k)];
                // A joint that a byte cannot hold names no bone: it is dropped with its weight.
                if (std::isfinite(j) && j >= 0.0f && j < 256.0f) {
                    v.joints[k] = uint8_t(j);
                    v.weights[k] = weights[i * 4 + size_t(k)];
                }
            }
        } else if (!prim.skinned && hasColour) {
            // An unskinned vertex has no use for bone weights, so its colour travels in the first
            // three of them.
            for (int k = 0; k < 3; ++k) v.weights[k] = colour[i * size_t(colourComps) + size_t(k)];
        }
    }
    std::vector<uint32_t> idx;
    if (p.find("indices")) {
        readIndices(glb, asIndex(p.get("indices"), 1u << 30), idx);
    } else {
        // Without an index list the vertices are taken in order: 0, 1, 2 and so on.
        idx.resize(n);
        for (size_t i = 0; i < n; ++i) idx[i] = uint32_t(i);
    }
    // Keep whole triangles whose corners all exist.
    prim.indices.reserve(idx.size() - idx.size() % 3);
    // A leftover of one or two indices is ignored, so 7 indices give at most 2 triangles. One bad
    // corner drops its whole triangle, which keeps the later ones in step.
    for (size_t t = 0; t + 3 <= idx.size(); t += 3)
        if (idx[t] < n && idx[t + 1] < n && idx[t + 2] < n) prim.indices.insert(prim.indices.end(), &idx[t], &idx[t] + 3);
    // A missing or invalid material falls back to the file's first, which exists because
    // loadGlbBytes adds a default to a file without any.
    int mat = asIndex(p.get("material"), materialCount);
    prim.material = mat < 0 ? 0 : mat;
}

// True when `target` can be reached from `from` through the children lists accepted so far.
bool reaches(const std::vector<GNode>& nodes, int from, int target, std::vector<int>& stack, std::vector<uint32_t>& seen,
             uint32_t stamp) {
    // Walks depth first with an explicit stack, so a deep hierarchy cannot exhaust the call stack.
    // `stack` and `seen` are scratch space lent by the caller.
    stack.clear();
    stack.push_back(from);
    while (!stack.empty()) {
        int k = stack.back();
        stack.pop_back();
        if (k == target) return true;
        // A node counts as visited when it holds the current stamp. The caller raises the stamp
        // for each call, which saves clearing `seen` every time.
        if (seen[size_t(k)] == stamp) continue;
        seen[size_t(k)] = stamp;
        for (int c : nodes[size_t(k)].children) stack.push_back(c);
    }
    return false;
}

}  // namespace

// Unpacks an accessor into a dense float array: component j of element i lands at i * components +
// j, whatever the stride in the file. On failure `out` is empty, but `components` may still hold
// the declared count, so callers must check the size as well.
void readAccessor(const GlbData& glb, int accessor, std::vector<float>& out, int& components) {
    out.clear();
    const JVal& acc = glb.json.get("accessors").at(accessor);
    components = componentCount(acc.get("type"));
    uint64_t typeNum = 5126;
    if (!asCount(acc.get("componentType"), 5126, typeNum) || typeNum > 0xffff) return;
    int type = int(typeNum);
    uint64_t csize = (type == 5126 || type == 5125) ? 4 : (type == 5122 || type == 5123) ? 2 : 1;
    Span span;
    if (components == 0 || !accessorSpan(glb, acc, csize * uint64_t(components), false, span)) return;
    out.resize(size_t(span.count) * size_t(components));
    for (uint64_t i = 0; i < span.count; ++i)
        for (int j = 0; j < components; ++j)
            out[size_t(i) * size_t(components) + size_t(j)] =
                readComponent(glb.bin + span.start + i * span.stride + uint64_t(j) * csize, type);
}

// Widens indices of one, two or four bytes to 32 bits. `out` stays empty on failure.
void readIndices(const GlbData& glb, int accessor, std::vector<uint32_t>& out) {
    out.clear();
    const JVal& acc = glb.json.get("accessors").at(accessor);
    uint64_t type = 5123;
    if (!asCount(acc.get("componentType"), 5123, type)) return;
    uint64_t size = type == 5123 ? 2 : type == 5125 ? 4 : 1;
    // The tight flag makes the stride equal the element size, which the plain `i * 2` and `i * 4`
    // steps below rely on.
    Span span;
    // An empty accessor may carry any offset, even without a binary chunk: nothing to point at.
    if (!accessorSpan(glb, acc, size, true, span) || span.count == 0) return;
    out.resize(size_t(span.count));
    const uint8_t* p = glb.bin + span.start;
    for (uint64_t i = 0; i < span.count; ++i) {
        if (size == 2) {
            uint16_t v;
            std::memcpy(&v, p + i * 2, 2);
            out[size_t(i)] = v;
        } else if (size == 4) {
            std::memcpy(&out[size_t(i)], p + i * 4, 4);
        } else {
            out[size_t(i)] = p[i];
        }
    }
}

// Appends to whatever the model already holds. Both failure returns come before the model is first
// changed, so a rejected file leaves it as it was. The bytes are only borrowed for the duration of
// the call.
bool loadGlbBytes(const uint8_t* data, size_t size, GModel& model, std::string& error) {
    // 20 bytes are the 12-byte file header plus the 8-byte header of the JSON chunk; the check
    // also keeps `size - 20` from wrapping.
    if (!data || size < 20 || std::memcmp(data, "glTF", 4) != 0) {
        error = "not a GLB file";
        return false;
    }
    uint32_t jsonLen;
    std::memcpy(&jsonLen, data + 12, 4);
    if (uint64_t(jsonLen) > size - 20) {
        error = "GLB file is truncated";
        return false;
    }
    GlbData glb;
    const char* text = reinterpret_cast<const char*>(data + 20);
    JReader reader(text, text + jsonLen);
    glb.json = reader.parseValue();
    // 28 is those 20 bytes plus the second chunk's 8-byte header: a JSON chunk of 1000 bytes puts
    // the binary data at 1028. Everything from there to the end of the file counts as binary data.
    uint64_t binStart = 28 + uint64_t(jsonLen);
    if (binStart < size) {
        glb.bin = data + binStart;
        glb.binSize = size - size_t(binStart);
    }
    const JVal& json = glb.json;

    const size_t materialBase = model.materials.size();
    readMaterials(json, model);
    // Guarantees that local material 0 exists for primitives that name none.
    if (model.materials.size() == materialBase) model.materials.push_back(GMaterial{});
    const size_t materialCount = model.materials.size() - materialBase;

    const size_t meshBase = model.meshes.size();
    for (const JVal& m : json.get("meshes").array) {
        std::vector<GPrim> prims;
        for (const JVal& p : m.get("primitives").array) {
            GPrim prim;
            readPrimitive(glb, p, materialCount, prim);
            prim.material += int(materialBase);
            prims.push_back(std::move(prim));
        }
        model.meshes.push_back(std::move(prims));
    }
    const size_t meshCount = model.meshes.size() - meshBase;

    const JVal& jnodes = json.get("nodes");
    const JVal& jskins = json.get("skins");
    const size_t nodeBase = model.nodes.size();
    const size_t nodeCount = jnodes.array.size();
    for (const JVal& jn : jnodes.array) {
        GNode n;
        if (jn.get("name").type == 3) n.name = cleanName(jn.get("name").string);
        int mesh = asIndex(jn.get("mesh"), meshCount);
        n.mesh = mesh < 0 ? -1 : mesh + int(meshBase);
        int skin = asIndex(jn.get("skin"), jskins.array.size());
        // This file's skins are appended only after this loop, so the current size is still their
        // base. Moving the skin loop above would break these indices.
        n.skin = skin < 0 ? -1 : skin + int(model.skins.size());
        if (const JVal* t = jn.find("translation")) n.translation = Vec3{numAt(*t, 0, 0), numAt(*t, 1, 0), numAt(*t, 2, 0)};
        if (const JVal* r = jn.find("rotation"))
            n.rotation = Quat{numAt(*r, 0, 0), numAt(*r, 1, 0), numAt(*r, 2, 0), numAt(*r, 3, 1)};
        if (const JVal* s = jn.find("scale")) n.scale = Vec3{numAt(*s, 0, 1), numAt(*s, 1, 1), numAt(*s, 2, 1)};
        // A matrix replaces any translation, rotation and scale read above.
        if (const JVal* mj = jn.find("matrix")) {
            Mat4 m;
            for (int k = 0; k < 16; ++k) m.m[k] = numAt(*mj, k, 0);
            Mat4::decompose(m, n.translation, n.rotation, n.scale);
        }
        model.nodes.push_back(std::move(n));
    }
    // Parents, then children lists that never point outside the nodes, close a loop or give a node a second
    // parent (a node listed twice would be walked, and placed, twice).
    std::vector<int> stack;
    // Covers the nodes of earlier loads too, because the walk uses indices into the whole model.
    std::vector<uint32_t> seen(model.nodes.size(), 0);
    uint32_t stamp = 0;
    for (size_t k = 0; k < nodeCount; ++k) {
        for (const JVal& c : jnodes.array[k].get("children").array) {
            int child = asIndex(c, nodeCount);
            if (child < 0) continue;
            int gk = int(nodeBase + k), gc = int(nodeBase) + child;
            // The first node to list a child keeps it.
            if (model.nodes[size_t(gc)].parent >= 0) continue;
            // If node 0 has taken node 1 and node 1 then lists node 0, the walk from 0 finds 1 and
            // the link is refused. A node listing itself is refused the same way.
            if (reaches(model.nodes, gc, gk, stack, seen, ++stamp)) continue;
            model.nodes[size_t(gk)].children.push_back(gc);
            model.nodes[size_t(gc)].parent = gk;
        }
    }

    for (const JVal& js : jskins.array) {
        GSkin s;
        for (const JVal& j : js.get("joints").array) {
            int node = asIndex(j, nodeCount);
            // A bad joint keeps its place as -1, since vertices and inverse bind matrices refer to
            // joints by position.
            s.joints.push_back(node < 0 ? -1 : node + int(nodeBase));
        }
        std::vector<float> ibm;
        int comps = 0;
        if (js.find("inverseBindMatrices")) readAccessor(glb, asIndex(js.get("inverseBindMatrices"), 1u << 30), ibm, comps);
        // Anything but 4 x 4 matrices is discarded, as the copy below takes 16 floats per joint.
        if (comps != 16) ibm.clear();
        s.inverseBinds.resize(s.joints.size());
        // A short matrix list fills only the first joints; the rest keep the default Mat4.
        for (size_t j = 0; j < s.joints.size() && (j + 1) * 16 <= ibm.size(); ++j)
            std::memcpy(s.inverseBinds[j].m, &ibm[j * 16], 64);
        model.skins.push_back(std::move(s));
    }
    // A skinned vertex must name one of its skin's joints; others lose that weight.
    for (size_t k = nodeBase; k < model.nodes.size(); ++k) {
        const GNode& n = model.nodes[k];
        if (n.mesh < 0 || n.skin < 0) continue;
        // Meshes shared by several skinned nodes are trimmed once per node, so the skin with the
        // fewest joints decides which weights survive.
        size_t joints = model.skins[size_t(n.skin)].joints.size();
        for (GPrim& p : model.meshes[size_t(n.mesh)]) {
            if (!p.skinned) continue;
            for (Vertex& v : p.vertices)
                for (int j = 0; j < 4; ++j)
                    if (v.joints[j] >= joints) {
                        v.joints[j] = 0;
                        v.weights[j] = 0;
                    }
        }
    }

    const JVal& scenes = json.get("scenes");
    uint64_t sceneIndex = 0;
    // A missing scene means scene 0. The cap keeps the cast to int below from turning negative.
    if (!asCount(json.get("scene"), 0, sceneIndex) || sceneIndex > 0x7fffffff) sceneIndex = 0x7fffffff;
    // Roots: each node once, and only nodes without a parent.
    std::vector<bool> isRoot(nodeCount, false);
    for (const JVal& r : scenes.at(int(sceneIndex)).get("nodes").array) {
        int node = asIndex(r, nodeCount);
        // A node with a parent is already reached through that parent, so making it a root would
        // place it twice.
        if (node < 0 || isRoot[size_t(node)] || model.nodes[nodeBase + size_t(node)].parent >= 0) continue;
        isRoot[size_t(node)] = true;
        model.roots.push_back(node + int(nodeBase));
    }
    return true;
}

// Reads the whole file into memory first. An empty file opens without trouble and is then turned
// down by the size check in loadGlbBytes.
bool loadGlb(const std::filesystem::path& path, GModel& model, std::string& error) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        error = "cannot open model file";
        return false;
    }
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    return loadGlbBytes(bytes.data(), bytes.size(), model, error);
}
