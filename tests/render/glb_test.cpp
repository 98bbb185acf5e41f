/*
 * Checks the GLB model reader against files put together in memory. A test writes vertex data as
 * raw bytes, describes it with JSON text, wraps both into a container and passes that to
 * loadGlbBytes, then compares the resulting GModel with expected values. Where a single accessor
 * is of interest, a GlbData is pointed at the same bytes and readAccessor is called directly. The
 * offsets in the JSON have to agree with the order in which the bytes were appended, so data and
 * text must be changed together. Much of the input is malformed on purpose, and a load is then
 * often expected to succeed with the bad reference left out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render/glb.h"

namespace {

// A GLB container around a JSON text and a binary chunk.
std::vector<uint8_t> makeGlb(std::string json, const std::vector<uint8_t>& bin) {
    while (json.size() % 4) json.push_back(' ');
    std::vector<uint8_t> out;
    // Appends the low byte first, which is the order GLB requires, whatever the byte order of the
    // host.
    auto u32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
    };
    for (char c : {'g', 'l', 'T', 'F'}) out.push_back(uint8_t(c));
    u32(2);
    // The constant 28 is the 12-byte file header plus two 8-byte chunk headers. A 5-character JSON
    // text is padded to 8, so with 6 bytes of data the total is 28 + 8 + 6 = 42. The padding has
    // to come first, since both this total and the JSON chunk length use the padded size.
    u32(uint32_t(28 + json.size() + bin.size()));
    u32(uint32_t(json.size()));
    u32(0x4E4F534Au);
    out.insert(out.end(), json.begin(), json.end());
    // The second chunk header is written even when there is no data, with length 0. The data
    // itself is not padded, so a caller that wants a multiple of four has to supply it.
    u32(uint32_t(bin.size()));
    u32(0x004E4942u);
    out.insert(out.end(), bin.begin(), bin.end());
    return out;
}

// Callers name T explicitly: a list such as {0, 0, 1} would otherwise deduce int and write integer
// bytes where floats are meant. Values are copied in host byte order with nothing between them, so
// each call adds exactly the element count times sizeof(T).
template <typename T>
void put(std::vector<uint8_t>& bin, std::initializer_list<T> values) {
    for (T v : values) {
        uint8_t b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        bin.insert(bin.end(), b, b + sizeof(T));
    }
}

// The fuzz target's container for an input that is not already a GLB: the JSON text up to the first zero byte,
// padded with blanks, then the rest as it is (the header fields it does not set are blanks too).
std::vector<uint8_t> fuzzGlb(const std::string& raw) {
    size_t zero = raw.find('\0');
    size_t jsonLen = zero == std::string::npos ? raw.size() : zero;
    size_t padded = (jsonLen + 3) & ~size_t(3);
    // Filling with blanks first covers the header fields that are not set, the JSON padding and
    // the 8 bytes where the second chunk header belongs. For 5 characters, a zero byte and 3 more
    // bytes, the JSON is padded to 8, the buffer starts at 36 bytes and the tail brings it to 39.
    std::vector<uint8_t> file(28 + padded, ' ');
    std::memcpy(file.data(), "glTF", 4);
    uint32_t len = uint32_t(padded);
    std::memcpy(file.data() + 12, &len, 4);
    std::memcpy(file.data() + 20, raw.data(), jsonLen);
    // The tail starts one past the zero byte, so the separator itself is not copied. Without a
    // zero byte the whole input is JSON and nothing follows the blank chunk header.
    if (zero != std::string::npos) file.insert(file.end(), raw.begin() + std::ptrdiff_t(zero) + 1, raw.end());
    return file;
}

bool load(const std::vector<uint8_t>& file, GModel& m, std::string& err) {
    return loadGlbBytes(file.data(), file.size(), m, err);
}

// One triangle: positions at 0 (36 bytes), normals at 36, colours (3 floats) at 72, indices (u16) at 108.
std::vector<uint8_t> triangleBin() {
    std::vector<uint8_t> bin;
    put<float>(bin, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    put<float>(bin, {0, 0, 1, 0, 0, 1, 0, 0, 1});
    put<float>(bin, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    // The fourth index is padding: it brings the buffer to 116 bytes, while the index view covers
    // only the first 6 of these 8. Another test appends 32-bit indices at offset 116 and depends
    // on this size.
    put<uint16_t>(bin, {0, 1, 2, 0});
    return bin;
}

// A fragment without outer braces, so that a test can add its own members around it. Accessor n
// reads view n for 0 to 3. The text ends with the bracket closing the accessor list, which is the
// place where further accessors can be spliced in.
const char* kTriangleViews =
    R"("bufferViews":[{"byteOffset":0,"byteLength":36},{"byteOffset":36,"byteLength":36},)"
    R"({"byteOffset":72,"byteLength":36},{"byteOffset":108,"byteLength":6}],)"
    R"("accessors":[{"bufferView":0,"count":3,"type":"VEC3","componentType":5126},)"
    R"({"bufferView":1,"count":3,"type":"VEC3","componentType":5126},)"
    R"({"bufferView":2,"count":3,"type":"VEC3","componentType":5126},)"
    R"({"bufferView":3,"count":3,"type":"SCALAR","componentType":5123}])";

}  // namespace

TEST(GlbLoader, MinimalAndBrokenContainers) {
    GModel m;
    std::string err;
    // The smallest input that loads: a 12-byte file header and one chunk header whose length is 0,
    // 20 bytes in all. There is no JSON text at all, and that counts as an empty model rather than
    // an error.
    std::vector<uint8_t> minimal = {'g', 'l', 'T', 'F', 2, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(load(minimal, m, err));
    EXPECT_TRUE(m.nodes.empty());
    EXPECT_TRUE(m.meshes.empty());
    // A file without materials still yields one, so a primitive that names none has an entry to
    // refer to. Its values are the glTF defaults: opaque white, fully metallic, fully rough.
    ASSERT_EQ(m.materials.size(), 1u);
    EXPECT_EQ(m.materials[0].baseColor[0], 1.0f);
    EXPECT_EQ(m.materials[0].baseColor[3], 1.0f);
    EXPECT_EQ(m.materials[0].metalness, 1.0f);
    EXPECT_EQ(m.materials[0].roughness, 1.0f);

    struct Case {
        std::vector<uint8_t> file;
        const char* error;
    } cases[] = {
        {std::vector<uint8_t>(minimal.begin(), minimal.begin() + 19), "not a GLB file"},
        {{'g', 'l', 'T', 'X', 2, 0, 0, 0, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "not a GLB file"},
        // JSON length reaching past the end of a 20-byte file.
        {{'g', 'l', 'T', 'F', 2, 0, 0, 0, 20, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}, "GLB file is truncated"},
        {{'g', 'l', 'T', 'F', 2, 0, 0, 0, 20, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0}, "GLB file is truncated"},
    };
    // The first case is one byte short of the 20-byte minimum. The last claims a JSON length of
    // 0xffffffff: added to 20 in 32 bits that wraps round to 19, which would look as if it fitted,
    // so the bounds check must not overflow. The error string is shared between cases and has to
    // be replaced by each failure.
    for (const Case& c : cases) {
        GModel bad;
        EXPECT_FALSE(load(c.file, bad, err));
        EXPECT_EQ(err, c.error);
    }
    GModel missing;
    EXPECT_FALSE(loadGlb("no_such_model.glb", missing, err));
    EXPECT_EQ(err, "cannot open model file");
}

TEST(GlbLoader, NodesNamesTransformsAndParents) {
    std::string json = R"({"scene":0,"scenes":[{"nodes":[0,2]}],"nodes":[
        {"name":"Seat.001 L","children":[1],"translation":[1,2,3],"rotation":[0,0,0.7071068,0.7071068],"scale":[2,2,2]},
        {"name":"a/b:c[d]","matrix":[-1,0,0,0, 0,1,0,0, 0,0,1,0, 5,6,7,1]},
        {"name":"Plain"}]})";
    GModel m;
    std::string err;
    ASSERT_TRUE(load(makeGlb(json, {}), m, err));
    ASSERT_EQ(m.nodes.size(), 3u);
    // Names are normalised on loading: the dot is dropped and the blank becomes an underscore.
    // Code that looks a node up by name has to use this form, not the one in the file.
    EXPECT_EQ(m.nodes[0].name, "Seat001_L");
    EXPECT_EQ(m.nodes[1].name, "abcd");
    // The file stores only child lists, so the parent index is derived from node 0 listing node 1.
    EXPECT_EQ(m.nodes[1].parent, 0);
    EXPECT_EQ(m.nodes[0].children, std::vector<int>{1});
    EXPECT_EQ(m.nodes[0].translation.y, 2.0f);
    EXPECT_FLOAT_EQ(m.nodes[0].rotation.z, 0.7071068f);
    EXPECT_EQ(m.nodes[0].scale.x, 2.0f);
    // A mirrored matrix: translation from the last column, negative x scale.
    EXPECT_EQ(m.nodes[1].translation.x, 5.0f);
    EXPECT_EQ(m.nodes[1].translation.z, 7.0f);
    // A rotation cannot express a mirror, so the sign has to end up in the scale. Here the first
    // matrix column is (-1, 0, 0) and x carries it, leaving y at 1.
    EXPECT_FLOAT_EQ(m.nodes[1].scale.x, -1.0f);
    EXPECT_FLOAT_EQ(m.nodes[1].scale.y, 1.0f);
    EXPECT_EQ(m.nodes[2].mesh, -1);
    EXPECT_EQ(m.nodes[2].rotation.w, 1.0f);
    EXPECT_EQ(m.roots, (std::vector<int>{0, 2}));
}

TEST(GlbLoader, PrimitiveAttributesAndDefaults) {
    std::string json = std::string("{") + kTriangleViews + R"(,
        "materials":[{"name":"Paint","pbrMetallicRoughness":{"baseColorFactor":[0.5,0.25],"metallicFactor":0.2},
                      "emissiveFactor":[1,0.5,0],"alphaMode":"BLEND",
                      "extensions":{"KHR_materials_emissive_strength":{"emissiveStrength":4},
                                    "KHR_materials_clearcoat":{"clearcoatFactor":0.7},
                                    "KHR_materials_transmission":{"transmissionFactor":0.3}}}],
        "meshes":[{"primitives":[
            {"attributes":{"POSITION":0,"NORMAL":1,"COLOR_0":2},"indices":3,"material":0},
            {"attributes":{"POSITION":0}},
            {"attributes":{"NORMAL":1}},
            {"attributes":{"POSITION":0,"COLOR_0":4}},
            {"attributes":{"POSITION":0,"COLOR_0":2,"JOINTS_0":5,"WEIGHTS_0":6}}]}],
        "nodes":[{"name":"M","mesh":0}]})";
    // Extra accessors: 4 = a 2-component colour, 5 = u8 joints, 6 = weights (all inside the data).
    std::string extra = R"(,{"bufferView":2,"count":3,"type":"VEC2","componentType":5126},)"
                        R"({"byteOffset":108,"count":3,"type":"VEC4","componentType":5121},)"
                        R"({"bufferView":2,"count":2,"type":"VEC4","componentType":5126}])";
    // The search gives the start of the last accessor's tail, and adding the pattern's length
    // without its bracket gives the index of the closing bracket. Replacing that one character
    // with the extra text, which brings its own bracket, extends the list to accessors 4, 5 and 6.
    // This must happen before loading, as the primitives already refer to them.
    size_t accEnd = json.find("\"componentType\":5123}]") + std::string("\"componentType\":5123}").size();
    json.replace(accEnd, 1, extra);
    GModel m;
    std::string err;
    ASSERT_TRUE(load(makeGlb(json, triangleBin()), m, err)) << err;
    ASSERT_EQ(m.meshes.size(), 1u);
    // All five primitives keep their place, including the one without positions, so indices into
    // the mesh still match the file.
    ASSERT_EQ(m.meshes[0].size(), 5u);
    const GMaterial& mat = m.materials[0];
    EXPECT_EQ(mat.name, "Paint");
    EXPECT_EQ(mat.baseColor[1], 0.25f);
    EXPECT_EQ(mat.baseColor[2], 0.0f);  // missing colour element: 0
    EXPECT_EQ(mat.baseColor[3], 1.0f);  // missing alpha: 1
    EXPECT_FLOAT_EQ(mat.metalness, 0.2f);
    EXPECT_EQ(mat.roughness, 1.0f);
    // The emissive factor is multiplied by the strength extension: 1 x 4 = 4 here and 0.5 x 4 = 2
    // for green, so values above 1 are expected.
    EXPECT_EQ(mat.emissive.x, 4.0f);
    EXPECT_EQ(mat.emissive.y, 2.0f);
    EXPECT_FLOAT_EQ(mat.clearcoat, 0.7f);
    EXPECT_FLOAT_EQ(mat.transmission, 0.3f);
    EXPECT_TRUE(mat.blend);

    const GPrim& full = m.meshes[0][0];
    ASSERT_EQ(full.vertices.size(), 3u);
    EXPECT_EQ(full.indices, (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(full.vertices[1].position[0], 1.0f);
    EXPECT_EQ(full.vertices[1].normal[2], 1.0f);
    EXPECT_EQ(full.vertices[1].weights[1], 1.0f);  // green carried in the second weight
    EXPECT_EQ(full.vertices[1].weights[3], 0.0f);
    EXPECT_FALSE(full.skinned);

    const GPrim& bare = m.meshes[0][1];
    EXPECT_EQ(bare.indices, (std::vector<uint32_t>{0, 1, 2}));  // no indices: drawn in order
    EXPECT_EQ(bare.vertices[0].normal[1], 1.0f);              // no normal: up
    EXPECT_EQ(bare.vertices[0].uv[0], 0.0f);

    EXPECT_TRUE(m.meshes[0][2].vertices.empty());  // no POSITION: nothing
    EXPECT_EQ(m.meshes[0][3].vertices[0].weights[0], 0.0f);  // two-component colour ignored

    const GPrim& skinned = m.meshes[0][4];
    // The flag stays set although the weights accessor covers two vertices and the primitive has
    // three. Vertex 0 is red, so a fallback to COLOR_0 would show up as a first weight of 1
    // instead of 0.
    EXPECT_TRUE(skinned.skinned);
    // Weights accessor shorter than POSITION: the skin attributes count as absent, COLOR_0 is never used.
    for (const Vertex& v : skinned.vertices) EXPECT_EQ(v.weights[0], 0.0f);
}

TEST(GlbLoader, InterleavedStridesAndComponentTypes) {
    // Interleaved position + normal (stride 24), then one scalar of each component type.
    std::vector<uint8_t> bin;
    put<float>(bin, {0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 1});
    size_t typed = bin.size();  // 72
    // Each small value is filled up to four bytes, so the scalars start at 0, 4, 8, 12 and 16
    // within the second view, matching the accessor offsets below.
    put<uint8_t>(bin, {250, 0, 0, 0});
    put<int8_t>(bin, {-5, 0, 0, 0});
    put<int16_t>(bin, {-300, 0});
    put<uint16_t>(bin, {60000, 0});
    put<uint32_t>(bin, {4000000});
    put<float>(bin, {2.5f});
    std::string json = R"({"bufferViews":[{"byteOffset":0,"byteLength":72,"byteStride":24},{"byteOffset":72,"byteLength":20}],
        "accessors":[{"bufferView":0,"count":3,"type":"VEC3"},{"bufferView":0,"byteOffset":12,"count":3,"type":"VEC3"},
          {"bufferView":1,"byteOffset":0,"componentType":5121,"count":1,"type":"SCALAR"},
          {"bufferView":1,"byteOffset":4,"componentType":5120,"count":1,"type":"SCALAR"},
          {"bufferView":1,"byteOffset":8,"componentType":5122,"count":1,"type":"SCALAR"},
          {"bufferView":1,"byteOffset":12,"componentType":5123,"count":1,"type":"SCALAR"},
          {"bufferView":1,"byteOffset":16,"componentType":5125,"count":1,"type":"SCALAR"},
          {"bufferView":1,"byteOffset":16,"componentType":5126,"count":1,"type":"MAT3"}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0,"NORMAL":1}}]}]})";
    (void)typed;
    GModel m;
    std::string err;
    // Kept in a variable because the GlbData further down points into these bytes, so they must
    // outlive the reads.
    std::vector<uint8_t> file = makeGlb(json, bin);
    ASSERT_TRUE(load(file, m, err));
    const GPrim& p = m.meshes[0][0];
    ASSERT_EQ(p.vertices.size(), 3u);
    // Shows that the stride is honoured: vertex 1 starts at byte 24. Read as tightly packed, it
    // would start at byte 12 and return the first normal, whose x is 0. These accessors also omit
    // the component type and are read as floats.
    EXPECT_EQ(p.vertices[1].position[0], 1.0f);
    EXPECT_EQ(p.vertices[2].position[1], 1.0f);
    EXPECT_EQ(p.vertices[2].normal[2], 1.0f);

    GlbData glb;
    glb.json = parseJson(json);
    // Skips the same 28 header bytes and padded JSON length that makeGlb wrote, because view
    // offsets count from the start of the binary data.
    glb.bin = file.data() + 28 + ((json.size() + 3) & ~size_t(3));
    glb.binSize = bin.size();
    struct Case {
        int accessor;
        float value;
    } cases[] = {{2, 250.0f}, {3, -5.0f}, {4, -300.0f}, {5, 60000.0f}, {6, 4000000.0f}};
    // The values tell signed from unsigned reads: 250 taken as a signed byte would be -6, and
    // 60000 as a signed 16-bit number -5536. They are also exact as floats, so plain equality is
    // enough.
    for (const Case& c : cases) {
        std::vector<float> out;
        int comps = 0;
        readAccessor(glb, c.accessor, out, comps);
        ASSERT_EQ(out.size(), 1u) << c.accessor;
        EXPECT_EQ(out[0], c.value) << c.accessor;
        EXPECT_EQ(comps, 1);
    }
    std::vector<float> none;
    // Starts at -1 so that the 0 expected below proves the reader sets the count even when it
    // rejects an accessor.
    int comps = -1;
    readAccessor(glb, 7, none, comps);  // MAT3 is not supported
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(comps, 0);
    readAccessor(glb, 99, none, comps);  // no such accessor
    EXPECT_TRUE(none.empty());
}

TEST(GlbLoader, OutOfRangeReferencesAreDropped) {
    std::vector<uint8_t> bin = triangleBin();
    put<uint32_t>(bin, {0, 1, 7, 2, 1, 0, 0, 1});  // at 116, after the 8 bytes of u16 indices
    std::string json = R"({"scene":5,"scenes":[{"nodes":[0]}],
        "bufferViews":[{"byteOffset":0,"byteLength":36},{"byteOffset":36,"byteLength":36},
                       {"byteOffset":72,"byteLength":36},{"byteOffset":116,"byteLength":32},
                       {"byteOffset":100,"byteLength":4000},{"byteOffset":-4,"byteLength":8}],
        "accessors":[{"bufferView":0,"count":3,"type":"VEC3"},
                     {"bufferView":1,"count":3000000000,"type":"VEC3"},
                     {"bufferView":1,"count":4,"type":"VEC3"},
                     {"bufferView":3,"count":6,"type":"SCALAR","componentType":5125},
                     {"bufferView":4,"count":3,"type":"VEC3"},
                     {"bufferView":5,"count":1,"type":"SCALAR"},
                     {"bufferView":0,"byteOffset":30,"count":1,"type":"VEC3"},
                     {"bufferView":9,"count":1,"type":"SCALAR"},
                     {"bufferView":0,"count":4,"type":"VEC4","componentType":5121},
                     {"bufferView":2,"count":3,"type":"VEC4"}],
        "meshes":[{"primitives":[
            {"attributes":{"POSITION":0,"NORMAL":1},"indices":3,"material":9},
            {"attributes":{"POSITION":0,"NORMAL":2,"TEXCOORD_0":4}},
            {"attributes":{"POSITION":0,"JOINTS_0":8,"WEIGHTS_0":9}}]}],
        "skins":[{"joints":[1,42,"x"]}],
        "nodes":[{"name":"A","mesh":0,"children":[1,99,-1,0]},{"name":"B","mesh":7,"skin":3,"children":[0]},
                 {"name":"C","mesh":0,"skin":0}]})";
    GModel m;
    std::string err;
    // Nearly every table here holds a reference that leads nowhere, yet the load as a whole must
    // succeed.
    ASSERT_TRUE(load(makeGlb(json, bin), m, err));
    const GPrim& p = m.meshes[0][0];
    // Normal accessor far larger than the data: absent, so normals default to up.
    ASSERT_EQ(p.vertices.size(), 3u);
    EXPECT_EQ(p.vertices[0].normal[1], 1.0f);
    // The triangle with index 7 is dropped, the good one kept.
    EXPECT_EQ(p.indices, (std::vector<uint32_t>{2, 1, 0}));
    // Material 9 does not exist, so the primitive falls back to the first material, the default
    // one in this file.
    EXPECT_EQ(p.material, 0);
    // Normal accessor longer than its view and uv view past the data: both absent.
    const GPrim& q = m.meshes[0][1];
    EXPECT_EQ(q.vertices[1].normal[1], 1.0f);
    EXPECT_EQ(q.vertices[1].uv[0], 0.0f);
    // Accessors outside the data read nothing.
    GlbData glb;
    glb.json = parseJson(json);
    glb.bin = bin.data();
    glb.binSize = bin.size();
    // The reasons differ. Accessor 1 claims 3,000,000,000 x 12 bytes; 4 uses a view running to
    // 4100 in 148 bytes of data; 5 uses a view with a negative offset; 6 needs bytes 30 to 42 of a
    // 36-byte view; 7 names view 9 of six.
    for (int a : {1, 4, 5, 6, 7}) {
        std::vector<float> out;
        int comps = 0;
        readAccessor(glb, a, out, comps);
        EXPECT_TRUE(out.empty()) << a;
    }
    ASSERT_EQ(m.nodes.size(), 3u);
    EXPECT_EQ(m.nodes[0].children, std::vector<int>{1});  // 99, -1 and itself dropped
    EXPECT_TRUE(m.nodes[1].children.empty());             // would close a loop
    EXPECT_EQ(m.nodes[1].parent, 0);
    EXPECT_EQ(m.nodes[0].parent, -1);
    // Index 7 is past the only mesh and skin 3 past the only skin, and -1 stands for none in both
    // fields.
    EXPECT_EQ(m.nodes[1].mesh, -1);
    EXPECT_EQ(m.nodes[1].skin, -1);
    ASSERT_EQ(m.skins.size(), 1u);
    // Bad joints become -1 instead of being removed. Vertices refer to joints by position in this
    // list, so removing one would shift the meaning of those after it. The inverse bind list keeps
    // the same length for the same reason.
    EXPECT_EQ(m.skins[0].joints, (std::vector<int>{1, -1, -1}));
    ASSERT_EQ(m.skins[0].inverseBinds.size(), 3u);
    EXPECT_EQ(m.skins[0].inverseBinds[2].m[15], 1.0f);  // identity where the file has none
    EXPECT_TRUE(m.roots.empty());                       // scene 5 does not exist

    // Found by fuzzing (the sanitizer build shows it): an empty index accessor with an offset, no binary chunk.
    GModel empty;
    // The accessor gives an offset of 156 but no count and no view. In C++, merely forming a
    // pointer that far past an empty chunk is undefined, even if nothing is then read through it,
    // so the empty case has to be settled before the offset is applied.
    ASSERT_TRUE(load(makeGlb(R"({"meshes":[{"primitives":[{"attributes":{},"indices":0}]}],
        "accessors":[{"byteOffset":156}]})", {}), empty, err));
    EXPECT_TRUE(empty.meshes[0][0].indices.empty());
}

TEST(GlbLoader, SkinnedVerticesKeepOnlyTheirSkinsJoints) {
    // A skin of three joints; each vertex names joints 0-3 and beyond, as bytes, with distinct weights.
    std::vector<uint8_t> bin;
    put<float>(bin, {0, 0, 0, 1, 0, 0, 0, 1, 0});
    // Four bytes per vertex: (0,1,2,3), (2,5,200,1) and (3,3,0,0). They are positions in the
    // skin's joint list, not node numbers, so with three joints the valid ones are 0 to 2.
    put<uint8_t>(bin, {0, 1, 2, 3, 2, 5, 200, 1, 3, 3, 0, 0});
    put<float>(bin, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f});
    std::string json = R"({"bufferViews":[{"byteOffset":0,"byteLength":36},{"byteOffset":36,"byteLength":12},
                                          {"byteOffset":48,"byteLength":48}],
        "accessors":[{"bufferView":0,"count":3,"type":"VEC3"},
                     {"bufferView":1,"count":3,"type":"VEC4","componentType":5121},
                     {"bufferView":2,"count":3,"type":"VEC4"}],
        "meshes":[{"primitives":[{"attributes":{"POSITION":0,"JOINTS_0":1,"WEIGHTS_0":2}}]}],
        "skins":[{"joints":[1,2,3]}],
        "nodes":[{"name":"Body","mesh":0,"skin":0},{"name":"J0"},{"name":"J1"},{"name":"J2"}]})";
    GModel m;
    std::string err;
    ASSERT_TRUE(load(makeGlb(json, bin), m, err)) << err;
    const GPrim& p = m.meshes[0][0];
    ASSERT_TRUE(p.skinned);
    ASSERT_EQ(p.vertices.size(), 3u);
    // Joint 3 and up name no joint of the skin: index 0 with no weight. The others keep theirs.
    const uint8_t joints[3][4] = {{0, 1, 2, 0}, {2, 0, 0, 1}, {0, 0, 0, 0}};
    // Vertex 1 names joints 2, 5, 200 and 1 with weights 0.5 to 0.8; 5 and 200 are cleared,
    // leaving 0.5, 0, 0, 0.8 in their original slots. The remaining weights are not rescaled to
    // sum to 1, so vertex 0 keeps a total of 0.6.
    const float weights[3][4] = {{0.1f, 0.2f, 0.3f, 0}, {0.5f, 0, 0, 0.8f}, {0, 0, 1.1f, 1.2f}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(p.vertices[size_t(i)].joints[k], joints[i][k]) << i << "," << k;
            EXPECT_EQ(p.vertices[size_t(i)].weights[k], weights[i][k]) << i << "," << k;
        }
}

TEST(GlbLoader, EachNodeHasOnePlaceInTheHierarchy) {
    // Found by fuzzing: a scene naming node 0 thirteen times, which the reader's leniency makes of this text.
    const std::string found(
        "{{scenes\"\"[{\xad{T${[\x1b,;\",,\xff,,,,,,{T${[F,{\",,\xffnodes\".[,{;[lTtion\",\xec,,0,,,,{\xe1Ttr"
        "ans\xddon\",,,,{[lT{\",[,,\xd4\xc9,,,,0,,,,{Tskin\"\",[lT{\"T${[F,{\",,\xffnodes\"[[[[[[[[[[[[[[[[[["
        "[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[\x7f,[,{;[lTtion\",\xec,,0,,,,{\xe1Ttransion\",,n\"\",[+{[lT{\",,,,"
        ",],,\"\xff,,\0" "0V",
        254);
    // The text above is built with an explicit length because it contains a zero byte, at which a
    // plain C string would end. The literal is also split after that byte, since the digit
    // following it would otherwise be read as part of the octal escape.
    GModel fuzzed;
    std::string err;
    ASSERT_TRUE(load(fuzzGlb(found), fuzzed, err)) << err;
    EXPECT_EQ(fuzzed.roots, std::vector<int>{0});

    // The same in children lists: a child listed twice, by a second parent, and as a root of its own.
    std::string json = R"({"scenes":[{"nodes":[0,2,0,1,3,3]}],"nodes":[
        {"children":[1,1,2]},{"children":[2,0]},{},{"children":[2,1]}]})";
    GModel m;
    ASSERT_TRUE(load(makeGlb(json, {}), m, err));
    ASSERT_EQ(m.nodes.size(), 4u);
    // The first claim on a node wins. Node 0 takes 1 and 2, with the repeated 1 ignored. Node 1
    // then gets nothing, as 2 is taken and 0 is its own parent, and node 3 finds both of its
    // children taken.
    EXPECT_EQ(m.nodes[0].children, (std::vector<int>{1, 2}));
    EXPECT_TRUE(m.nodes[1].children.empty());
    EXPECT_TRUE(m.nodes[3].children.empty());
    EXPECT_EQ(m.nodes[1].parent, 0);
    EXPECT_EQ(m.nodes[2].parent, 0);
    // Of the scene's list 0, 2, 0, 1, 3, 3, nodes 1 and 2 are left out because they have a parent,
    // and repeats count once. A node reachable by two paths would otherwise be visited twice when
    // the tree is walked.
    EXPECT_EQ(m.roots, (std::vector<int>{0, 3}));
}
