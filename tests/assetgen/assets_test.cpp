/*
 * Checks the built asset files in QB_ASSET_DIR against the names, shapes and limits that are set
 * out in the tests. Models load through a shared cache, and small helpers then look nodes up by
 * name and follow parent links, so the rig tests can compare hierarchy and rest positions. Two
 * more helpers sort bike parts into paint groups and decide which bike draws which group. Skies
 * and pictures are judged by their pixels. The last test runs the generators twice and also
 * compares the bike model with the file on disk, so a stale file fails there.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "assetgen/assetgen.h"
#include "render/glb.h"
#include "render/hdr.h"

// Defined in image_decode.cpp with no shared header, so both signatures must change together or
// the link fails. On success rgba holds four bytes per pixel, JPEGs included; on failure it
// returns false and leaves rgba untouched.
bool decodeTestImage(const std::vector<uint8_t>& bytes, int& w, int& h, std::vector<uint8_t>& rgba);

namespace {

const std::filesystem::path kDir = QB_ASSET_DIR;

// Parses each file once per test run. References into a std::map survive later inserts, so a test
// may hold two models at once. A failed load is a non-fatal test failure, and the model is still
// cached as loadGlb left it, so later calls don't try again.
const GModel& model(const std::string& name) {
    static std::map<std::string, GModel> cache;
    auto it = cache.find(name);
    if (it == cache.end()) {
        GModel m;
        std::string err;
        EXPECT_TRUE(loadGlb(kDir / name, m, err)) << name << ": " << err;
        it = cache.emplace(name, std::move(m)).first;
    }
    return it->second;
}

// Returns the first match in node order, or -1 if there is none. Callers must rule out -1 before
// they use the result as an index.
int findNode(const GModel& m, const std::string& name) {
    for (size_t i = 0; i < m.nodes.size(); ++i)
        if (m.nodes[i].name == name) return int(i);
    return -1;
}

// The search starts at the parent, so a node is not its own ancestor. The node index must be
// valid, while an ancestor of -1 simply gives false. The guard stops the walk after 1000 steps
// should the parent links form a loop.
bool isAncestor(const GModel& m, int ancestor, int node) {
    for (int p = m.nodes[size_t(node)].parent, guard = 0; p >= 0 && guard < 1000; p = m.nodes[size_t(p)].parent, ++guard)
        if (p == ancestor) return true;
    return false;
}

// Builds the rest transform by recursion: the parent's world matrix goes on the left, so the
// node's own translation, rotation and scale apply first. It has no loop guard and relies on the
// parent chain ending in a negative index.
Mat4 worldOf(const GModel& m, int n) {
    const GNode& g = m.nodes[size_t(n)];
    Mat4 local = Mat4::trs(g.translation, g.rotation, g.scale);
    return g.parent < 0 ? local : worldOf(m, g.parent) * local;
}

// An unknown name yields a default Vec3 instead of a failure, so check that the node exists before
// trusting a position.
Vec3 originOf(const GModel& m, const std::string& name) {
    int n = findNode(m, name);
    return n < 0 ? Vec3{} : worldOf(m, n).transformPoint({0, 0, 0});
}

// Group of a bike part as the rig sorts them: "K<letter>", "Base", "FF", "KG", "Hidden" or empty.
std::string paintGroup(const std::string& n) {
    // "KitS_Gear_3" has 'S' at index 3 and '_' at index 4, so it becomes "KS". The length check
    // keeps both index reads in range and asks for at least one character after the underscore.
    if (n.size() >= 6 && n.compare(0, 3, "Kit") == 0 && n[4] == '_') return std::string("K") + n[3];
    if (n == "Helmet" || n == "HelmetSpoiler" || n == "Visor" || n == "RiderBody") return "";
    if (n == "Windscreen") return "Hidden";
    // These fixed names share the group "KG" with parts named "KitG_...", so both kinds count as
    // kit of bike G. Matching is exact: "Headlight_pt" is not in the set and falls through to
    // "Base".
    static const std::set<std::string> kg = {"Fairing", "BellyPan", "RamAir", "Headlight+1", "Headlight-1", "Mirror+1",
                                             "Mirror-1", "MirrorGlass+1", "MirrorGlass-1", "MirrorStalk+1",
                                             "MirrorStalk-1", "NumberL", "NumberR", "VentL", "VentR", "StripeL", "StripeR"};
    if (kg.count(n)) return "KG";
    if (n == "FenderF") return "FF";
    return "Base";
}

// An empty group is drawn on every bike. Among S, G, N, M and C, "Base" goes to all but S, and
// "FF" to G, N and C. "KG" passes the two-letter test and so shows on G alone, while "Hidden"
// reaches the final false.
bool drawnOn(const std::string& group, char bike) {
    if (group.empty()) return true;
    if (group == "Base") return bike != 'S';
    if (group == "FF") return bike != 'S' && bike != 'M';
    if (group.size() == 2 && group[0] == 'K') return group[1] == bike;
    return false;
}

// Binary mode and the stream buffer iterators keep every byte, whitespace included. A file that
// can't be opened gives an empty vector, which then fails in the caller's decode or comparison.
std::vector<uint8_t> fileBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(Assets, StartupNamesArePresent) {
    const GModel& scenery = model("vezoza.glb");
    std::vector<std::string> names = {"VectorBase", "VectorShell", "VectorLight", "HelixFrame", "HelixSkin",
                                      "HelixLight", "Sward0", "Sward1", "Sward2", "Fir", "Cedar", "Birch",
                                      "FirTips", "CedarTips", "BirchTips", "Outcrop"};
    for (int i = 0; i < 10; ++i) names.push_back("Fan" + std::to_string(i));
    // 16 fixed names plus Fan0 to Fan9 make 26. The count guards the list itself, so a name
    // dropped by accident is noticed.
    ASSERT_EQ(names.size(), 26u);
    for (const std::string& n : names) EXPECT_GE(findNode(scenery, n), 0) << n;

    const GModel& bike = model("devo-vezoza.glb");
    for (const char* n : {"Bike", "Steer", "Rider", "DevoTFT"}) EXPECT_GE(findNode(bike, n), 0) << n;
}

TEST(Assets, BikeRigHierarchy) {
    const GModel& m = model("devo-vezoza.glb");
    int steer = findNode(m, "Steer"), bike = findNode(m, "Bike");
    // Must stop the test here: a missing Steer or Bike would leave -1, which could match the
    // parent of a root node in the checks below.
    ASSERT_GE(steer, 0);
    ASSERT_GE(bike, 0);
    // Nodes the rig instance, its animation and the scene look up.
    for (const char* n : {"WheelF", "WheelR", "LeverR", "LeverL", "Hips", "Head", "Spine2", "BrakeLight_pt",
                          "Headlight_pt", "Helmet", "Visor", "HelmetSpoiler", "UpperArmR", "UpperArmL", "ForearmR",
                          "ForearmL", "HandR", "HandL", "GripR", "GripL", "GripR_pt", "GripL_pt", "ThighR", "ThighL",
                          "ShinR", "ShinL", "Index1R", "Index2R", "Index3R", "Middle1R", "Middle2R", "Middle3R",
                          "RiderBody", "ForkLowerL", "ForkLowerR", "ForkFootL", "ForkFootR", "CaliperFL", "CaliperFR",
                          "FenderF", "DevoFork", "DevoSwing", "SwingarmL", "SwingarmR", "CaliperR", "Chain029", "Chain039"})
        EXPECT_GE(findNode(m, n), 0) << n;
    for (const char* n : {"WheelF", "GripR_pt", "GripL_pt", "LeverR", "LeverL", "DevoTFT", "ForkLowerL", "FenderF"})
        EXPECT_EQ(m.nodes[size_t(findNode(m, n))].parent, steer) << n;
    for (const char* n : {"WheelR", "SwingarmL", "DevoSwing", "BrakeLight_pt", "Headlight_pt", "Rider"})
        EXPECT_EQ(m.nodes[size_t(findNode(m, n))].parent, bike) << n;
    // Rider chain: Rider -> Hips -> ... Spine2 -> ... Head -> Helmet; arms and legs.
    auto under = [&](const char* a, const char* n) { return isAncestor(m, findNode(m, a), findNode(m, n)); };
    EXPECT_TRUE(under("Rider", "Hips"));
    EXPECT_TRUE(under("Hips", "Spine2"));
    EXPECT_TRUE(under("Spine2", "Head"));
    EXPECT_TRUE(under("Head", "Helmet"));
    EXPECT_TRUE(under("UpperArmR", "HandR"));
    EXPECT_TRUE(under("HandR", "Middle3R"));
    EXPECT_TRUE(under("ThighL", "ShinL"));
    // Moving parts keep their geometry on children, so merging the static parts never swallows them.
    for (const char* n : {"LeverR", "LeverL", "WheelF", "WheelR"}) {
        const GNode& g = m.nodes[size_t(findNode(m, n))];
        EXPECT_EQ(g.mesh, -1) << n;
        EXPECT_FALSE(g.children.empty()) << n;
    }
    // Wheels: geometry on children of the axle nodes; radius 0.3, wheelbase about 1.44, forward is -z.
    Vec3 wf = originOf(m, "WheelF"), wr = originOf(m, "WheelR");
    // Forward is -z, so the rear wheel has the larger z and the difference is positive. Swapped
    // wheels would give about -1.44 and fail.
    EXPECT_NEAR(wr.z - wf.z, 1.44f, 0.03f);
    EXPECT_NEAR(wf.y, 0.3f, 0.02f);
    float top = 0;
    int wheelF = findNode(m, "WheelF");
    // Takes the highest raw vertex y among the child meshes, without the child's own transform.
    // That equals the wheel radius as long as the child adds no height offset or turn. With the
    // axle at 0.3 as well, the tyre just reaches y = 0.
    for (int c : m.nodes[size_t(wheelF)].children)
        if (m.nodes[size_t(c)].mesh >= 0)
            for (const GPrim& p : m.meshes[size_t(m.nodes[size_t(c)].mesh)])
                for (const Vertex& v : p.vertices) top = std::fmax(top, v.position[1]);
    EXPECT_NEAR(top, 0.3f, 0.01f);
    // Dashboard meshes sit under the instrument cluster.
    int tft = findNode(m, "DevoTFT");
    // Collects 30 digit nodes, 7 gears, 2 units and 36 bars, 75 in all. Their "KitS_" prefix puts
    // them in group "KS", so they are drawn on bike S only.
    std::vector<std::string> dash;
    for (int s = 0; s < 3; ++s)
        for (int v = 0; v <= 9; ++v) dash.push_back("KitS_D" + std::to_string(s) + "_" + std::to_string(v));
    for (int g = 0; g <= 6; ++g) dash.push_back("KitS_Gear_" + std::to_string(g));
    dash.push_back("KitS_Unit_0");
    dash.push_back("KitS_Unit_1");
    for (int b = 1; b <= 36; ++b) dash.push_back("KitS_Bar_" + std::to_string(b));
    for (const std::string& n : dash) {
        int k = findNode(m, n);
        // Fatal, since k is used as an index in the next two checks.
        ASSERT_GE(k, 0) << n;
        EXPECT_EQ(m.nodes[size_t(k)].parent, tft) << n;
        EXPECT_GE(m.nodes[size_t(k)].mesh, 0) << n;
    }
}

TEST(Assets, BikeMaterialsSkinAndPaintGroups) {
    const GModel& m = model("devo-vezoza.glb");
    std::set<std::string> mats;
    for (const GMaterial& g : m.materials) mats.insert(g.name);
    for (const char* n : {"Paint", "PaintBlack", "Suit", "SuitDark", "Glove", "Boot", "Helmet", "Glass", "Visor",
                          "BrakeLight", "SignalL", "SignalR"})
        EXPECT_TRUE(mats.count(n)) << n;

    // The rider's body: skin 0, weights summing to one, joints inside the skin.
    ASSERT_FALSE(m.skins.empty());
    const GSkin& skin = m.skins[0];
    // Joints are indices into the model's nodes, and worldOf below uses them directly, so a
    // negative one would read out of range.
    for (int j : skin.joints) EXPECT_GE(j, 0);
    int body = findNode(m, "RiderBody");
    ASSERT_GE(body, 0);
    EXPECT_EQ(m.nodes[size_t(body)].skin, 0);
    size_t skinnedVerts = 0;
    for (const GPrim& p : m.meshes[size_t(m.nodes[size_t(body)].mesh)]) {
        EXPECT_TRUE(p.skinned);
        for (const Vertex& v : p.vertices) {
            float sum = v.weights[0] + v.weights[1] + v.weights[2] + v.weights[3];
            // Skinning blends joint matrices by these weights; a sum other than one would scale
            // the vertex towards or away from the origin.
            ASSERT_NEAR(sum, 1.0f, 1e-5f);
            // Only slots with some weight are checked, because the joint index of a zero-weight
            // slot has no effect. These indices point into skin.joints, not into the model's
            // nodes.
            for (int k = 0; k < 4; ++k)
                if (v.weights[k] > 0) ASSERT_LT(v.joints[k], skin.joints.size());
            ++skinnedVerts;
        }
    }
    EXPECT_GT(skinnedVerts, 500u);
    // Inverse binds undo each joint's rest transform.
    for (size_t j = 0; j < skin.joints.size(); ++j) {
        Mat4 id = worldOf(m, skin.joints[j]) * skin.inverseBinds[j];
        // In a 16-element 4x4 matrix the diagonal sits at 0, 5, 10 and 15, hence k % 5 == 0. The
        // test holds for row or column order alike.
        for (int k = 0; k < 16; ++k) ASSERT_NEAR(id.m[k], (k % 5 == 0) ? 1.0f : 0.0f, 1e-4f) << j;
    }

    // Each of the five bikes shows a body of its own: parts of the kit and a painted tank or fairing.
    for (char bike : {'S', 'G', 'N', 'M', 'C'}) {
        // shown and own count nodes with a mesh, while painted counts primitives, so one node can
        // add several. The material must be exactly "Paint"; "PaintBlack" doesn't count.
        int shown = 0, own = 0, painted = 0;
        for (const GNode& n : m.nodes) {
            if (n.mesh < 0) continue;
            std::string g = paintGroup(n.name);
            if (!drawnOn(g, bike)) continue;
            ++shown;
            own += g.size() == 2 && g[0] == 'K' && g[1] == bike;
            for (const GPrim& p : m.meshes[size_t(n.mesh)]) painted += m.materials[size_t(p.material)].name == "Paint";
        }
        EXPECT_GT(shown, 30) << bike;
        EXPECT_GT(own, 0) << bike;
        EXPECT_GT(painted, 0) << bike;
    }
}

TEST(Assets, WorldModelsCarryTheirNamesColoursAndWinding) {
    const GModel& scenery = model("vezoza.glb");
    const GModel& props = model("winter.glb");
    for (const char* n : {"BayStructure", "BayMetal", "BayLED", "BayProps", "Slinky", "Quacker", "BonkStar",
                          "NitroCase", "NitroMark", "MysteryCase", "MysteryMark", "GoldDuck", "DuckBlock", "PoleStand",
                          "PoleBase", "PoleMid", "PoleTip"})
        EXPECT_GE(findNode(scenery, n), 0) << n;
    std::vector<std::string> winter = {"CandyCane", "CandyCaneHolly", "CandyCaneSnow", "IceCrystal", "Snowman",
                                       "SnowmanTrim", "Gingerbread", "GingerbreadGlow", "Wreath", "WreathLights"};
    for (int i = 0; i < 3; ++i) {
        winter.push_back("Snowbank" + std::to_string(i));
        winter.push_back("Gift" + std::to_string(i));
    }
    // Eight trees with five suffixes give 40 names. The empty suffix stands for the tree's base
    // name, as in "XmasFir" beside "XmasFirFronds" and "XmasFirL1".
    for (const char* k : {"XmasFir", "FrostSpire", "CandySpruce", "MoonCedar", "LanternBirch", "SnowPine", "RimeFir", "CragPine"})
        for (const char* part : {"", "Fronds", "L1", "L1Fronds", "L2"}) winter.push_back(std::string(k) + part);
    for (const std::string& n : winter) EXPECT_GE(findNode(props, n), 0) << n;

    std::set<std::string> mats;
    for (const GMaterial& g : props.materials) mats.insert(g.name);
    for (const char* n : {"WinterSnow", "WinterIce", "WinterGlow", "WinterFrond", "WinterNeedle", "WinterFilament"})
        EXPECT_TRUE(mats.count(n)) << n;

    for (const GModel* m : {&scenery, &props}) {
        for (const GNode& n : m->nodes) {
            // Every node in these two files needs a mesh, unlike the bike, whose wheels and levers
            // are bare pivots. The checks below look at the node's first primitive.
            ASSERT_GE(n.mesh, 0) << n.name;
            const GPrim& p = m->meshes[size_t(n.mesh)][0];
            ASSERT_FALSE(p.indices.empty()) << n.name;
            // Pigment colour present (carried in the weights), unit normals, counter-clockwise faces.
            float colour = 0;
            for (const Vertex& v : p.vertices) {
                colour += v.weights[0] + v.weights[1] + v.weights[2];
                float len = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
                ASSERT_NEAR(len, 1.0f, 1e-3f) << n.name;
            }
            // The sum runs over the whole primitive, so single black vertices are fine but an
            // all-black one fails.
            EXPECT_GT(colour, 0.0f) << n.name;
            size_t facing = 0, tris = p.indices.size() / 3;
            for (size_t t = 0; t < tris; ++t) {
                const Vertex* c[3] = {&p.vertices[p.indices[t * 3]], &p.vertices[p.indices[t * 3 + 1]], &p.vertices[p.indices[t * 3 + 2]]};
                Vec3 a{c[0]->position[0], c[0]->position[1], c[0]->position[2]};
                Vec3 b{c[1]->position[0], c[1]->position[1], c[1]->position[2]};
                Vec3 d{c[2]->position[0], c[2]->position[1], c[2]->position[2]};
                Vec3 sum{0, 0, 0};
                for (const Vertex* v : c) sum += Vec3{v->normal[0], v->normal[1], v->normal[2]};
                // The cross product gives the face direction from the winding, and sum is the
                // direction the vertex normals agree on. For corners (0,0,0), (1,0,0), (0,1,0)
                // with normals +z the dot is 3; with the last two corners swapped it is -3 and the
                // triangle doesn't count. Zero-area triangles give 0 and pass.
                facing += dot(cross(b - a, d - a), sum) >= 0;
            }
            EXPECT_EQ(facing, tris) << n.name;
            if (m->materials[size_t(p.material)].name == "WinterFrond")
                for (const Vertex& v : p.vertices) ASSERT_LE(std::fabs(v.uv[1]), 1.0f) << n.name;
        }
    }
}

TEST(Assets, SkiesReadAndLight) {
    // Limits for the height of the sun direction per sky. The sunrise is pinned to a narrow band
    // around 0.12, while the two others only need a high sun of 0.6 or more.
    struct Sky {
        const char* file;
        float minSunY, maxSunY;
        bool warm;
    } skies[] = {{"alps_field_4k.hdr", 0.6f, 1.0f, false},
                 {"spruit_sunrise_4k.hdr", 0.119f, 0.121f, true},
                 {"shanghai_bund_4k.hdr", 0.6f, 1.0f, false}};
    for (const Sky& s : skies) {
        int w = 0, h = 0;
        std::vector<float> rgb;
        ASSERT_TRUE(readHdr(kDir / s.file, w, h, rgb)) << s.file;
        EXPECT_EQ(w % 256, 0);
        EXPECT_GE(w, 1024);
        EXPECT_EQ(w, 2 * h);
        // Darker ground below the horizon.
        double up = 0, down = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; x += 4) {
                const float* t = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
                // Capping at 50 keeps a few extremely bright sun texels from deciding the
                // comparison on their own. Every row is read but just one column in four, which is
                // enough for a sum.
                float lum = std::fmin(skyLuma(t[0], t[1], t[2]), 50.0f);
                (y < h / 2 ? up : down) += lum;
            }
        EXPECT_GT(up, down) << s.file;
        SkyImage img;
        std::string err;
        ASSERT_TRUE(prepareSky(kDir / s.file, img, err)) << err;
        EXPECT_GE(img.light.sunDir.y, s.minSunY) << s.file;
        EXPECT_LE(img.light.sunDir.y, s.maxSunY) << s.file;
        // Warm light means that the third colour component stays below 80% of the first: with 10
        // in x, z must be under 8.
        if (s.warm) EXPECT_LT(img.light.sunColor.z, 0.8f * img.light.sunColor.x) << s.file;
    }
    // The day photo has a ridge above the horizon for the cloud mask.
    int w = 0, h = 0;
    std::vector<float> rgb;
    ASSERT_TRUE(readHdr(kDir / "alps_field_4k.hdr", w, h, rgb));
    std::vector<int> ridge;
    skyRidge(rgb.data(), w, h, ridge);
    // Rows count downwards, so the smallest value is the highest ridge point. Starting at h makes
    // an empty ridge fail. With h = 2048 the limit is 1024 - 51 = 973, so some column must rise
    // clearly above the horizon row.
    int highest = h;
    for (int r : ridge) highest = std::min(highest, r);
    EXPECT_LT(highest, h / 2 - h / 40);
}

TEST(Assets, LogoAndKeyArtDecode) {
    struct Img {
        const char* file;
        float aspect;
    } imgs[] = {{"logo.png", 3.87f}, {"keyart_day.jpg", 16.0f / 9.0f}, {"keyart_night.jpg", 16.0f / 9.0f}};
    for (const Img& i : imgs) {
        std::vector<uint8_t> bytes = fileBytes(kDir / i.file);
        int w = 0, h = 0;
        std::vector<uint8_t> px;
        ASSERT_TRUE(decodeTestImage(bytes, w, h, px)) << i.file;
        EXPECT_NEAR(float(w) / float(h), i.aspect, 0.02f) << i.file;
        if (std::string(i.file) == "logo.png") {
            EXPECT_EQ(px[3], 0);  // transparent background
            size_t opaque = 0;
            // Counts fully opaque pixels by their alpha byte. More than a tenth of the picture
            // must be solid, so a blank transparent image can't pass.
            for (int k = 0; k < w * h; ++k) opaque += px[k * 4 + 3] == 255;
            EXPECT_GT(opaque, size_t(w * h / 10));
        }
    }
}

TEST(Assets, GeneratorIsDeterministic) {
    using Maker = std::function<std::vector<uint8_t>()>;
    std::vector<std::pair<const char*, Maker>> makers = {
        {"devo-vezoza.glb", ag::makeBikeModel},
        {"vezoza.glb", ag::makeSceneryModel},
        {"winter.glb", ag::makeWinterModel},
        {"logo.png", ag::makeLogoPng},
        {"sunrise", [] { return ag::makeSky(ag::SkyKind::Sunrise, 1024); }},
    };
    for (auto& [name, make] : makers) {
        // Two calls in one process also reveal state carried over from the first call, such as a
        // random sequence that isn't restarted.
        std::vector<uint8_t> a = make(), b = make();
        // Two empty results would compare equal, so emptiness is checked separately.
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(a == b) << name;
    }
    // The build's files are what the generator makes.
    EXPECT_TRUE(fileBytes(kDir / "devo-vezoza.glb") == ag::makeBikeModel());
}
