/*
 * Builds triangle meshes from simple shapes, hangs them on a tree of named nodes and turns the
 * whole scene into the bytes of one binary glTF (GLB) file. The shape functions append to a Prim,
 * mostly through vert, which keeps the per-vertex arrays level, and tri, which sets the winding by
 * the normals. Scene::attach then hands a filled Prim to a node, and Scene::glb writes everything
 * out through Writer. Materials, nodes and meshes are referred to by their index in Scene's
 * vectors, so entries must keep their places once an index has been handed out.
 */
#include "assetgen/model.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace ag {
namespace {

constexpr float kPi = 3.14159265358979f;

// Appends triangle (i0, i1, i2), swapped when its face normal opposes the vertices' normals.
void tri(Prim& p, uint32_t i0, uint32_t i1, uint32_t i2) {
    Vec3 a = p.pos[i0], b = p.pos[i1], c = p.pos[i2];
    Vec3 f = cross(b - a, c - a);
    Vec3 n = p.nrm[i0] + p.nrm[i1] + p.nrm[i2];
    if (f.lengthSq() < 1e-20f) return;  // degenerate: nothing to draw
    // Callers may pass corners in either order as long as the normals face outward. glTF takes
    // counter-clockwise as the front and glb writes single-sided materials, so a face wound the
    // wrong way could vanish.
    if (dot(f, n) < 0) std::swap(i1, i2);
    p.idx.insert(p.idx.end(), {i0, i1, i2});
}

// Returns the new vertex's index. uv stays empty until the first non-zero coordinate arrives; the
// resize then gives the earlier vertices (0, 0). If the second vertex is the first with u = 1, uv
// grows to two zeros and then takes 1, 0, which is two floats per vertex again.
uint32_t vert(Prim& p, Vec3 pos, Vec3 n, Vec3 col, float u = 0, float v = 0) {
    p.pos.push_back(pos);
    p.nrm.push_back(normalize(n));
    p.col.push_back(col);
    if (!p.uv.empty() || u != 0 || v != 0) {
        p.uv.resize((p.pos.size() - 1) * 2, 0.0f);
        p.uv.push_back(u);
        p.uv.push_back(v);
    }
    return uint32_t(p.pos.size() - 1);
}

Vec3 xfNormal(const Mat4& inverseT, Vec3 n) { return normalize(inverseT.transformDir(n)); }

// Transpose of the inverse, which keeps normals at right angles to their surface under uneven
// scale, where xf itself would tilt them. xf must be invertible, so no axis may be scaled to zero.
Mat4 normalMatrix(const Mat4& xf) {
    Mat4 inv = xf.inverse();
    Mat4 t;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) t.m[c * 4 + r] = inv.m[r * 4 + c];
    return t;
}

// ---- JSON writing -------------------------------------------------------------------------------------------------

std::string num(double v) {
    // Catches negative zero too, which would print as "-0".
    if (v == 0) return "0";
    char b[40];
    // Nine significant digits bring every finite float back exactly.
    std::snprintf(b, sizeof b, "%.9g", v);
    return b;
}

// Escapes only quotes and backslashes, so names must hold no control characters, which JSON
// forbids in raw form.
std::string quoted(const std::string& s) {
    std::string o = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') o.push_back('\\');
        o.push_back(c);
    }
    return o + "\"";
}

// Gathers the binary chunk and, in step with it, the JSON for its buffer views and accessors. Each
// counter is the next free index, so the texts and counters must change together.
struct Writer {
    std::vector<uint8_t> bin;
    std::string views, accessors;
    int viewCount = 0, accessorCount = 0;

    // Padding comes before the offset is taken, because glTF wants 4-byte components on 4-byte
    // offsets: with 6 bytes present, two zeros go in and the view starts at 8.
    int view(const void* data, size_t bytes) {
        while (bin.size() % 4) bin.push_back(0);
        size_t off = bin.size();
        bin.resize(off + bytes);
        // An empty vector's data() may be null, which memcpy must not be given even for zero
        // bytes.
        if (bytes) std::memcpy(bin.data() + off, data, bytes);
        if (viewCount) views += ",";
        views += "{\"buffer\":0,\"byteOffset\":" + std::to_string(off) + ",\"byteLength\":" + std::to_string(bytes) + "}";
        return viewCount++;
    }
    // Makes a view for each accessor. count is in elements, not bytes, and extra is pasted in raw,
    // so it must begin with its own comma.
    int accessor(const void* data, size_t bytes, int compType, size_t count, const char* type, const std::string& extra = "") {
        int v = view(data, bytes);
        if (accessorCount) accessors += ",";
        accessors += "{\"bufferView\":" + std::to_string(v) + ",\"componentType\":" + std::to_string(compType) +
                     ",\"count\":" + std::to_string(count) + ",\"type\":\"" + type + "\"" + extra + "}";
        return accessorCount++;
    }
};

}  // namespace

// Reads 0xRRGGBB and turns each channel linear with a plain 2.2 power, since glTF colour factors
// are linear: 0x80 becomes about 0.22, not 0.5.
Vec3 hex(uint32_t rgb) {
    auto lin = [](uint32_t b) { return std::pow(float(b) / 255.0f, 2.2f); };
    return {lin((rgb >> 16) & 255), lin((rgb >> 8) & 255), lin(rgb & 255)};
}

Prim prim(int material) {
    Prim p;
    p.material = material;
    return p;
}

// Always appends, even when the name is taken. Fields not set here, such as the alpha in base[3],
// keep Material's defaults.
int Scene::material(const std::string& name, Vec3 c, float metal, float rough, Vec3 emissive) {
    Material m;
    m.name = name;
    m.base[0] = c.x;
    m.base[1] = c.y;
    m.base[2] = c.z;
    m.metal = metal;
    m.rough = rough;
    m.emissive = emissive;
    materials.push_back(m);
    return int(materials.size() - 1);
}

// The earliest match wins when names repeat; -1 means none.
int Scene::findMaterial(const std::string& name) const {
    for (size_t i = 0; i < materials.size(); ++i)
        if (materials[i].name == name) return int(i);
    return -1;
}

// parent must be negative for a root or the index of an existing node. The link is kept both ways:
// world climbs through parent, while glb writes children and roots, so the two must agree.
int Scene::node(const std::string& name, int parent, Vec3 t, Quat r, Vec3 s) {
    Node n;
    n.name = name;
    n.parent = parent;
    n.t = t;
    n.r = r;
    n.s = s;
    nodes.push_back(n);
    int i = int(nodes.size() - 1);
    if (parent >= 0)
        nodes[size_t(parent)].children.push_back(i);
    else
        roots.push_back(i);
    return i;
}

// Places a node by its world pose: under an unturned, unscaled parent at x = 5, a world x of 7 is
// stored as 2. The scale from decompose is dropped, so the node still inherits any scale of its
// parent.
int Scene::nodeAt(const std::string& name, int parent, Vec3 worldPos, Quat worldRot) {
    Mat4 local = Mat4::trs(worldPos, worldRot, {1, 1, 1});
    if (parent >= 0) local = world(parent).inverse() * local;
    Vec3 t, s;
    Quat q;
    Mat4::decompose(local, t, q, s);
    return node(name, parent, t, q, {1, 1, 1});
}

int Scene::find(const std::string& name) const {
    for (size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].name == name) return int(i);
    return -1;
}

// Multiplies up the parent chain afresh on each call, so it reflects later changes to an ancestor.
// A loop in the parent links would never end.
Mat4 Scene::world(int n) const {
    const Node& nd = nodes[size_t(n)];
    Mat4 local = Mat4::trs(nd.t, nd.r, nd.s);
    return nd.parent < 0 ? local : world(nd.parent) * local;
}

// Drops a prim without triangles, so an empty shape creates no mesh. The first prim gives the node
// its mesh and later ones join it, which lets one node carry several materials.
void Scene::attach(int n, Prim p) {
    if (p.idx.empty()) return;
    if (!p.uv.empty()) p.uv.resize(p.pos.size() * 2, 0.0f);
    Node& nd = nodes[size_t(n)];
    if (nd.mesh < 0) {
        meshes.push_back({});
        nd.mesh = int(meshes.size() - 1);
    }
    meshes[size_t(nd.mesh)].push_back(std::move(p));
}

// Geometry and skins go first because they fill the binary chunk, and the accessor indices they
// get back are written into the mesh and skin JSON. The final text is joined only once all the
// parts exist.
std::vector<uint8_t> Scene::glb() const {
    Writer w;
    std::string meshJson;
    for (size_t m = 0; m < meshes.size(); ++m) {
        if (m) meshJson += ",";
        meshJson += "{\"primitives\":[";
        for (size_t k = 0; k < meshes[m].size(); ++k) {
            const Prim& p = meshes[m][k];
            // glTF requires bounds on POSITION. Reading pos[0] relies on attach having turned away
            // prims without triangles.
            Vec3 lo = p.pos[0], hi = p.pos[0];
            for (const Vec3& v : p.pos) {
                lo = {std::fmin(lo.x, v.x), std::fmin(lo.y, v.y), std::fmin(lo.z, v.z)};
                hi = {std::fmax(hi.x, v.x), std::fmax(hi.y, v.y), std::fmax(hi.z, v.z)};
            }
            std::string mm = ",\"min\":[" + num(lo.x) + "," + num(lo.y) + "," + num(lo.z) + "],\"max\":[" + num(hi.x) +
                             "," + num(hi.y) + "," + num(hi.z) + "]";
            size_t n = p.pos.size();
            // 12 bytes a vertex takes Vec3 as three packed floats. nrm and col need as many
            // entries as pos, since n sizes their copies as well.
            int aPos = w.accessor(p.pos.data(), n * 12, 5126, n, "VEC3", mm);
            int aNrm = w.accessor(p.nrm.data(), n * 12, 5126, n, "VEC3");
            std::string attrs = "\"POSITION\":" + std::to_string(aPos) + ",\"NORMAL\":" + std::to_string(aNrm);
            if (!p.uv.empty()) attrs += ",\"TEXCOORD_0\":" + std::to_string(w.accessor(p.uv.data(), n * 8, 5126, n, "VEC2"));
            // A skinned prim needs four joint bytes and four float weights for each vertex; its
            // vertex colours are not written. glTF reads the joints as positions in the skin's
            // joint list, not as node indices.
            if (!p.joints.empty()) {
                attrs += ",\"JOINTS_0\":" + std::to_string(w.accessor(p.joints.data(), n * 4, 5121, n, "VEC4"));
                attrs += ",\"WEIGHTS_0\":" + std::to_string(w.accessor(p.weights.data(), n * 16, 5126, n, "VEC4"));
            } else {
                attrs += ",\"COLOR_0\":" + std::to_string(w.accessor(p.col.data(), n * 12, 5126, n, "VEC3"));
            }
            int aIdx = w.accessor(p.idx.data(), p.idx.size() * 4, 5125, p.idx.size(), "SCALAR");
            if (k) meshJson += ",";
            meshJson += "{\"attributes\":{" + attrs + "},\"indices\":" + std::to_string(aIdx) +
                        ",\"material\":" + std::to_string(p.material) + ",\"mode\":4}";
        }
        meshJson += "]}";
    }
    std::string skinJson;
    for (size_t s = 0; s < skins.size(); ++s) {
        const Skin& sk = skins[s];
        // 64 bytes is one 4x4 float matrix. glTF pairs matrices with joints by position, so both
        // lists must share one order.
        int a = w.accessor(sk.inverseBinds.data(), sk.inverseBinds.size() * 64, 5126, sk.inverseBinds.size(), "MAT4");
        if (s) skinJson += ",";
        skinJson += "{\"inverseBindMatrices\":" + std::to_string(a) + ",\"joints\":[";
        for (size_t j = 0; j < sk.joints.size(); ++j) skinJson += (j ? "," : "") + std::to_string(sk.joints[j]);
        skinJson += "]}";
    }
    bool strength = false, coat = false, trans = false;
    std::string matJson;
    for (size_t i = 0; i < materials.size(); ++i) {
        const Material& m = materials[i];
        if (i) matJson += ",";
        matJson += "{\"name\":" + quoted(m.name) + ",\"pbrMetallicRoughness\":{\"baseColorFactor\":[" + num(m.base[0]) +
                   "," + num(m.base[1]) + "," + num(m.base[2]) + "," + num(m.base[3]) + "],\"metallicFactor\":" +
                   num(m.metal) + ",\"roughnessFactor\":" + num(m.rough) + "}";
        std::string ext;
        float peak = std::fmax(m.emissive.x, std::fmax(m.emissive.y, m.emissive.z));
        if (peak > 0) {
            // glTF limits emissiveFactor to 1, so brighter light is split into a factor and a
            // strength: (4, 2, 0) becomes (1, 0.5, 0) with strength 4. Dimmer colours are written
            // unchanged.
            float k = peak > 1 ? peak : 1;
            matJson += ",\"emissiveFactor\":[" + num(m.emissive.x / k) + "," + num(m.emissive.y / k) + "," +
                       num(m.emissive.z / k) + "]";
            if (k > 1) {
                ext += "\"KHR_materials_emissive_strength\":{\"emissiveStrength\":" + num(k) + "}";
                strength = true;
            }
        }
        if (m.clearcoat > 0) {
            ext += std::string(ext.empty() ? "" : ",") + "\"KHR_materials_clearcoat\":{\"clearcoatFactor\":" +
                   num(m.clearcoat) + ",\"clearcoatRoughnessFactor\":" + num(m.clearcoatRough) + "}";
            coat = true;
        }
        if (m.transmission > 0) {
            ext += std::string(ext.empty() ? "" : ",") + "\"KHR_materials_transmission\":{\"transmissionFactor\":" +
                   num(m.transmission) + "}";
            trans = true;
        }
        if (!ext.empty()) matJson += ",\"extensions\":{" + ext + "}";
        if (m.blend) matJson += ",\"alphaMode\":\"BLEND\"";
        matJson += ",\"doubleSided\":false}";
    }
    std::string nodeJson;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (i) nodeJson += ",";
        nodeJson += "{\"name\":" + quoted(n.name);
        // A translation, rotation or scale equal to glTF's default is left out, as a reader fills
        // in the same value.
        if (n.t.x != 0 || n.t.y != 0 || n.t.z != 0)
            nodeJson += ",\"translation\":[" + num(n.t.x) + "," + num(n.t.y) + "," + num(n.t.z) + "]";
        if (n.r.x != 0 || n.r.y != 0 || n.r.z != 0 || n.r.w != 1)
            nodeJson += ",\"rotation\":[" + num(n.r.x) + "," + num(n.r.y) + "," + num(n.r.z) + "," + num(n.r.w) + "]";
        if (n.s.x != 1 || n.s.y != 1 || n.s.z != 1)
            nodeJson += ",\"scale\":[" + num(n.s.x) + "," + num(n.s.y) + "," + num(n.s.z) + "]";
        if (n.mesh >= 0) nodeJson += ",\"mesh\":" + std::to_string(n.mesh);
        if (n.skin >= 0) nodeJson += ",\"skin\":" + std::to_string(n.skin);
        // glTF does not allow an empty children array, so a leaf leaves out the key.
        if (!n.children.empty()) {
            nodeJson += ",\"children\":[";
            for (size_t c = 0; c < n.children.size(); ++c) nodeJson += (c ? "," : "") + std::to_string(n.children[c]);
            nodeJson += "]";
        }
        nodeJson += "}";
    }
    std::string rootJson;
    for (size_t i = 0; i < roots.size(); ++i) rootJson += (i ? "," : "") + std::to_string(roots[i]);
    while (w.bin.size() % 4) w.bin.push_back(0);

    // glTF wants every extension a material uses named at the top level too, hence the flags set
    // in the material loop.
    std::string used;
    if (strength) used += "\"KHR_materials_emissive_strength\"";
    if (coat) used += std::string(used.empty() ? "" : ",") + "\"KHR_materials_clearcoat\"";
    if (trans) used += std::string(used.empty() ? "" : ",") + "\"KHR_materials_transmission\"";
    std::string json = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"Quillbrand assetgen\"}";
    if (!used.empty()) json += ",\"extensionsUsed\":[" + used + "]";
    json += ",\"scene\":0,\"scenes\":[{\"nodes\":[" + rootJson + "]}],\"nodes\":[" + nodeJson + "]";
    if (!meshes.empty()) json += ",\"meshes\":[" + meshJson + "]";
    json += ",\"materials\":[" + matJson + "]";
    if (!skins.empty()) json += ",\"skins\":[" + skinJson + "]";
    // The buffer length is right only now, after the last accessor and the padding have gone into
    // bin.
    json += ",\"accessors\":[" + w.accessors + "],\"bufferViews\":[" + w.views + "],\"buffers\":[{\"byteLength\":" +
            std::to_string(w.bin.size()) + "}]}";
    while (json.size() % 4) json.push_back(' ');

    std::vector<uint8_t> out;
    // GLB integers are little-endian; shifting byte by byte gives that on any machine.
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    for (char c : {'g', 'l', 'T', 'F'}) out.push_back(uint8_t(c));
    u32(2);
    // Whole file length: 12 for the header, 8 for each chunk's own header, and both padded chunks.
    // With 400 bytes of JSON and 1000 of binary it is 1428.
    u32(uint32_t(12 + 8 + json.size() + 8 + w.bin.size()));
    u32(uint32_t(json.size()));
    // Chunk type: the letters JSON in little-endian order. The one below spells BIN and a zero
    // byte.
    u32(0x4E4F534Au);
    out.insert(out.end(), json.begin(), json.end());
    u32(uint32_t(w.bin.size()));
    u32(0x004E4942u);
    out.insert(out.end(), w.bin.begin(), w.bin.end());
    return out;
}

// ---- shapes -------------------------------------------------------------------------------------------------------

uint32_t addVertex(Prim& p, Vec3 pos, Vec3 normal, Vec3 col, float u, float v) { return vert(p, pos, normal, col, u, v); }
void addTriangle(Prim& p, uint32_t a, uint32_t b, uint32_t c) { tri(p, a, b, c); }

// The normal comes from the corner order, so that order alone decides which side faces out. The
// corners are not shared with other triangles, which keeps the edges hard.
void addTri(Prim& p, Vec3 a, Vec3 b, Vec3 c, Vec3 col) {
    Vec3 n = normalize(cross(b - a, c - a));
    uint32_t i = vert(p, a, n, col);
    vert(p, b, n, col);
    vert(p, c, n, col);
    tri(p, i, i + 1, i + 2);
}

// Corners must run around the edge, in either direction, because the quad is split along a-c.
// outward decides the facing.
void addQuadFlat(Prim& p, Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec3 col, Vec3 outward) {
    uint32_t i = vert(p, a, outward, col, 0, 0);
    vert(p, b, outward, col, 1, 0);
    vert(p, c, outward, col, 1, 1);
    vert(p, d, outward, col, 0, 1);
    tri(p, i, i + 1, i + 2);
    tri(p, i, i + 2, i + 3);
}

// Each face gets four vertices of its own, 24 in all, so its normal stays flat. The corner order
// is the same for both signs of an axis, so it is tri that turns the faces on the negative side.
void addBox(Prim& p, const Mat4& xf, Vec3 size, Vec3 col) {
    Mat4 nm = normalMatrix(xf);
    Vec3 h = size * 0.5f;
    const Vec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int a = 0; a < 3; ++a)
        for (int sgn = -1; sgn <= 1; sgn += 2) {
            Vec3 n = axes[a] * float(sgn);
            Vec3 u = axes[(a + 1) % 3], v = axes[(a + 2) % 3];
            Vec3 hn{n.x * h.x, n.y * h.y, n.z * h.z};
            Vec3 hu{u.x * h.x, u.y * h.y, u.z * h.z}, hv{v.x * h.x, v.y * h.y, v.z * h.z};
            Vec3 c[4] = {hn - hu - hv, hn + hu - hv, hn + hu + hv, hn - hu + hv};
            Vec3 wn = xfNormal(nm, n);
            uint32_t i = vert(p, xf.transformPoint(c[0]), wn, col, 0, 0);
            vert(p, xf.transformPoint(c[1]), wn, col, 1, 0);
            vert(p, xf.transformPoint(c[2]), wn, col, 1, 1);
            vert(p, xf.transformPoint(c[3]), wn, col, 0, 1);
            tri(p, i, i + 1, i + 2);
            tri(p, i, i + 2, i + 3);
        }
}

void addBoxAt(Prim& p, Vec3 centre, Vec3 size, Vec3 col, Quat r) { addBox(p, Mat4::trs(centre, r, {1, 1, 1}), size, col); }

// Builds a cylinder or cone from a to b. Ends closer than 1e-6 add nothing, as no direction could
// be found. sides is a divisor and must be at least 3 to enclose a volume.
void addTube(Prim& p, Vec3 a, Vec3 b, float ra, float rb, int sides, Vec3 col, bool caps) {
    Vec3 axis = b - a;
    float len = axis.length();
    if (len < 1e-6f) return;
    Vec3 d = axis * (1.0f / len);
    // The helper axis must not run along the tube, or the cross product would shrink to nothing; a
    // nearly vertical tube uses x instead of y.
    Vec3 ref = std::fabs(d.y) < 0.9f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    Vec3 u = normalize(cross(ref, d)), v = cross(d, u);
    // Leans the side normals towards the narrower end. With radii 2 and 1 over a length of 1 the
    // slope is 1, so they tilt by 45 degrees.
    float slope = (ra - rb) / len;
    uint32_t base = uint32_t(p.pos.size());
    for (int i = 0; i <= sides; ++i) {
        // The modulo puts the last column exactly on the first, closing the seam without a crack,
        // while the column keeps its own u of 1.
        float t = 2 * kPi * float(i % sides) / float(sides);
        Vec3 radial = u * std::cos(t) + v * std::sin(t);
        Vec3 n = normalize(radial + d * slope);
        vert(p, a + radial * ra, n, col, float(i) / float(sides), 0);
        vert(p, b + radial * rb, n, col, float(i) / float(sides), len);
    }
    for (int i = 0; i < sides; ++i) {
        // Vertices alternate between the ring at a (even offsets) and the ring at b (odd), so k to
        // k + 3 are the corners of one side panel.
        uint32_t k = base + uint32_t(i) * 2;
        tri(p, k, k + 2, k + 3);
        tri(p, k, k + 3, k + 1);
    }
    if (!caps) return;
    for (int e = 0; e < 2; ++e) {
        Vec3 c = e ? b : a;
        float r = e ? rb : ra;
        // A pointed end has no cap to draw. Other caps repeat their ring with the axis as normal,
        // which keeps the rim sharp.
        if (r <= 1e-5f) continue;
        Vec3 n = e ? d : -d;
        uint32_t centre = vert(p, c, n, col);
        for (int i = 0; i <= sides; ++i) {
            float t = 2 * kPi * float(i % sides) / float(sides);
            vert(p, c + (u * std::cos(t) + v * std::sin(t)) * r, n, col);
        }
        for (int i = 0; i < sides; ++i) tri(p, centre, centre + 1 + uint32_t(i), centre + 2 + uint32_t(i));
    }
}

// Builds an ellipsoid from rows of seg + 1 vertices, the extra one repeating the seam with u = 1.
// The three radii must not be zero, since the normals divide by them.
void addSphere(Prim& p, Vec3 c, Vec3 rad, int seg, int rings, Vec3 col, Quat r) {
    uint32_t base = uint32_t(p.pos.size());
    for (int j = 0; j <= rings; ++j) {
        float th = kPi * float(j) / float(rings);
        for (int i = 0; i <= seg; ++i) {
            float ph = 2 * kPi * float(i % seg) / float(seg);
            Vec3 unit{std::sin(th) * std::cos(ph), std::cos(th), std::sin(th) * std::sin(ph)};
            Vec3 pos{unit.x * rad.x, unit.y * rad.y, unit.z * rad.z};
            // Dividing by the radii gives an ellipsoid's true normal. For radii (2, 1, 1), the
            // direction (0.71, 0.71, 0) becomes (0.35, 0.71, 0), leaning towards the short axis.
            Vec3 n{unit.x / rad.x, unit.y / rad.y, unit.z / rad.z};
            vert(p, c + r.rotate(pos), r.rotate(n), col, float(i) / float(seg), float(j) / float(rings));
        }
    }
    for (int j = 0; j < rings; ++j)
        for (int i = 0; i < seg; ++i) {
            uint32_t a = base + uint32_t(j * (seg + 1) + i), b = a + uint32_t(seg + 1);
            // The top row collapses into one point, where the second triangle of each cell has no
            // area and tri drops it.
            tri(p, a, b, b + 1);
            tri(p, a, b + 1, a + 1);
        }
}

// Spins a profile around the local y axis. rad and hgt must be equally long and heights should
// rise, because a falling profile turns the normals inward and tri winds the faces to match.
void addLathe(Prim& p, const Mat4& xf, const std::vector<float>& rad, const std::vector<float>& hgt, int seg, Vec3 col) {
    Mat4 nm = normalMatrix(xf);
    size_t n = rad.size();
    uint32_t base = uint32_t(p.pos.size());
    for (size_t j = 0; j < n; ++j) {
        // Profile normal from the neighbouring points.
        size_t j0 = j ? j - 1 : j, j1 = j + 1 < n ? j + 1 : j;
        // Turning the profile's direction (dr, dh) by a right angle gives (dh, -dr): a cone going
        // from radius 1 to 0 over height 1 gets (1, 1), outward and up. The end points have just
        // one neighbour to use.
        float dr = rad[j1] - rad[j0], dh = hgt[j1] - hgt[j0];
        for (int i = 0; i <= seg; ++i) {
            float ph = 2 * kPi * float(i % seg) / float(seg);
            float cx = std::cos(ph), cz = std::sin(ph);
            Vec3 pos{rad[j] * cx, hgt[j], rad[j] * cz};
            Vec3 nl{dh * cx, -dr, dh * cz};
            // When the neighbouring points coincide there is no slope to use, so the normal points
            // up above the first height and down otherwise.
            if (nl.lengthSq() < 1e-12f) nl = {0, hgt[j] > hgt[0] ? 1.0f : -1.0f, 0};
            vert(p, xf.transformPoint(pos), xfNormal(nm, nl), col, float(i) / float(seg), hgt[j]);
        }
    }
    for (size_t j = 0; j + 1 < n; ++j)
        for (int i = 0; i < seg; ++i) {
            uint32_t a = base + uint32_t(j * size_t(seg + 1) + size_t(i)), b = a + uint32_t(seg + 1);
            tri(p, a, b, b + 1);
            tri(p, a, b + 1, a + 1);
        }
}

// The ring lies in the local xy plane around z. R reaches from the centre to the middle of the
// tube and r is the tube's own radius.
void addTorus(Prim& p, const Mat4& xf, float R, float r, int seg, int sides, Vec3 col) {
    Mat4 nm = normalMatrix(xf);
    uint32_t base = uint32_t(p.pos.size());
    for (int i = 0; i <= seg; ++i) {
        float a = 2 * kPi * float(i % seg) / float(seg);
        Vec3 radial{std::cos(a), std::sin(a), 0};
        for (int k = 0; k <= sides; ++k) {
            float b = 2 * kPi * float(k % sides) / float(sides);
            // Serves both as the offset from the tube's middle and as the normal, which works
            // because the tube is round before xf is applied.
            Vec3 n = radial * std::cos(b) + Vec3{0, 0, std::sin(b)};
            vert(p, xf.transformPoint(radial * R + n * r), xfNormal(nm, n), col, float(i) / float(seg),
                 float(k) / float(sides));
        }
    }
    for (int i = 0; i < seg; ++i)
        for (int k = 0; k < sides; ++k) {
            uint32_t a = base + uint32_t(i * (sides + 1) + k), b = a + uint32_t(sides + 1);
            tri(p, a, b, b + 1);
            tri(p, a, b + 1, a + 1);
        }
}

void addStar(Prim& p, const Mat4& xf, float outer, float inner, float depth, Vec3 col) {
    Vec3 pts[10];
    for (int i = 0; i < 10; ++i) {
        // Starts at the top and steps 36 degrees, with even points on the outer radius and odd
        // ones on the inner.
        float a = kPi / 2 + kPi * float(i) / 5.0f;
        float r = (i % 2) ? inner : outer;
        pts[i] = {r * std::cos(a), r * std::sin(a), 0};
    }
    Vec3 front{0, 0, depth * 0.5f}, back{0, 0, -depth * 0.5f};
    for (int i = 0; i < 10; ++i) {
        Vec3 a = pts[i], b = pts[(i + 1) % 10];
        // Faceted faces rising to a centre point on each side, and the rim.
        Vec3 pa = xf.transformPoint(a), pb = xf.transformPoint(b);
        Vec3 cf = xf.transformPoint(front), cb = xf.transformPoint(back);
        // Taken from corners already transformed, so no normal matrix is needed. xf must not
        // mirror: the normals would turn inward, and tri would find nothing to swap because they
        // agree with the winding.
        Vec3 nf = cross(pb - pa, cf - pa), nb = cross(pa - pb, cb - pb);
        uint32_t k = vert(p, pa, nf, col);
        vert(p, pb, nf, col);
        vert(p, cf, nf, col);
        tri(p, k, k + 1, k + 2);
        // The back face runs from b to a, the reverse of the front, so that its normal points the
        // other way.
        k = vert(p, pb, nb, col);
        vert(p, pa, nb, col);
        vert(p, cb, nb, col);
        tri(p, k, k + 1, k + 2);
    }
}

// Copies o's geometry into p under xf. p keeps its own material, and joints and weights are not
// carried over. o must not be p itself, as the loop reads o while p grows.
void addPrim(Prim& p, const Prim& o, const Mat4& xf) {
    Mat4 nm = normalMatrix(xf);
    uint32_t base = uint32_t(p.pos.size());
    bool mirrored = xf.determinant() < 0;
    for (size_t i = 0; i < o.pos.size(); ++i) {
        float u = o.uv.empty() ? 0 : o.uv[i * 2], v = o.uv.empty() ? 0 : o.uv[i * 2 + 1];
        vert(p, xf.transformPoint(o.pos[i]), xfNormal(nm, o.nrm[i]), o.col[i], u, v);
    }
    for (size_t t = 0; t + 2 < o.idx.size(); t += 3) {
        uint32_t a = base + o.idx[t], b = base + o.idx[t + 1], c = base + o.idx[t + 2];
        // Indices are copied without going through tri, so a mirroring xf, which reverses the
        // winding, has to be undone here.
        if (mirrored) std::swap(b, c);
        p.idx.insert(p.idx.end(), {a, b, c});
    }
}

}  // namespace ag
