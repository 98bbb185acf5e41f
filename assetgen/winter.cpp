// winter.glb: the winter props and the eight tree kinds with their distance levels. Colours per vertex.
#include <cmath>
#include <functional>

#include "assetgen/assetgen.h"

namespace ag {
namespace {

constexpr float kPi = 3.14159265358979f;

// Collects every part of the model into one scene. add() runs the build callback before it returns
// and doesn't keep it, so the lambdas passed in can capture loop variables and locals by
// reference.
struct Models {
    Scene s;
    void add(const std::string& name, int material, const std::function<void(Prim&)>& build) {
        Prim p = prim(material);
        build(p);
        // A build that leaves no indices returns here, before the node is made, so an empty part
        // leaves no name in the scene.
        if (p.idx.empty()) return;
        int n = s.node(name, -1);
        s.attach(n, std::move(p));
    }
};

// One row of proportions and switches for tree(). A larger droop tilts the branches further down
// and a negative one lifts them, as for LanternBirch at -0.1. Light colours go above 1 because
// they feed glowing bulbs.
struct TreeKind {
    const char* name;
    float height, radius;
    Vec3 needle, bark;
    int tiers, snowLevel;
    bool deco, lights, ice;
    Vec3 light;
    float droop;
};

// Row order matters: the index reaches fronds() and bulbs() as kindIndex and sets their angles, so
// moving a row changes the shape of that tree. The names matter too: they prefix the node names,
// and tierR(), bulbs() and tree() compare against LanternBirch, CandySpruce and RimeFir.
const TreeKind kTrees[8] = {
    {"XmasFir", 9.5f, 2.9f, {0.05f, 0.16f, 0.06f}, {0.16f, 0.09f, 0.05f}, 9, 1, true, true, false, {3.0f, 2.2f, 0.9f}, 0.25f},
    {"FrostSpire", 12.0f, 2.5f, {0.09f, 0.18f, 0.16f}, {0.2f, 0.16f, 0.14f}, 12, 2, false, false, true, {0, 0, 0}, 0.35f},
    {"CandySpruce", 8.0f, 2.4f, {0.06f, 0.2f, 0.08f}, {0.18f, 0.1f, 0.06f}, 8, 1, true, true, false, {3.0f, 0.6f, 1.6f}, 0.2f},
    {"MoonCedar", 10.0f, 2.8f, {0.04f, 0.12f, 0.08f}, {0.14f, 0.09f, 0.06f}, 6, 1, false, true, false, {0.9f, 1.6f, 3.2f}, 0.05f},
    {"LanternBirch", 9.0f, 3.5f, {0.42f, 0.36f, 0.1f}, {0.85f, 0.84f, 0.8f}, 5, 0, false, true, false, {3.2f, 1.8f, 0.5f}, -0.1f},
    {"SnowPine", 11.0f, 3.0f, {0.05f, 0.13f, 0.07f}, {0.15f, 0.1f, 0.07f}, 10, 3, false, false, false, {0, 0, 0}, 0.3f},
    {"RimeFir", 7.0f, 1.95f, {0.2f, 0.28f, 0.26f}, {0.2f, 0.17f, 0.15f}, 8, 2, false, false, true, {0, 0, 0}, 0.3f},
    {"CragPine", 12.5f, 3.6f, {0.06f, 0.14f, 0.06f}, {0.17f, 0.11f, 0.07f}, 7, 1, false, false, false, {0, 0, 0}, 0.15f},
};

// A branch card: a strip from base along dir, w wide at its widest; u is metres along plus 100 per snow level,
// v runs -1..1 across. Both faces are written so the spray reads from above and below.
void card(Prim& p, Vec3 base, Vec3 dir, float len, float w, int level, Vec3 col) {
    // A vertical dir would make this cross product zero. fronds() avoids that by giving dir a
    // horizontal part of unit length before normalizing.
    Vec3 side = normalize(cross(dir, {0, 1, 0}));
    Vec3 up = normalize(cross(side, dir));
    if (up.y < 0) up = -up;
    for (int face = 0; face < 2; ++face) {
        Vec3 n = face ? -up : up;
        uint32_t first = uint32_t(p.pos.size());
        for (int k = 0; k <= 3; ++k) {
            float s = float(k) / 3.0f;
            // This is the reach to each side of the centre line, so the strip is twice as wide. It
            // is about 0.65w at both ends (s = 0 and 1) and 0.96w at the two rows between them.
            float half = w * (0.35f + 0.65f * std::sin(kPi * (0.15f + 0.7f * s)));
            // The sag grows with s squared, so the base stays on the trunk while the tip of a 3 m
            // card drops 0.45 m below the straight line.
            Vec3 c = base + dir * (len * s) + Vec3{0, -0.15f * len * s * s, 0};
            // At the tip of a 3 m card with level 2, u is 203. Level and metres can only be told
            // apart while len stays below 100.
            float u = len * s + 100.0f * float(level);
            addVertex(p, c - side * half, n, col, u, -1);
            addVertex(p, c + side * half, n, col, u, 1);
        }
        for (uint32_t k = 0; k < 3; ++k) {
            // Each step along the card wrote two vertices, so row k starts at first + 2k. Counting
            // from first is needed because p already holds the earlier cards and faces.
            uint32_t a = first + k * 2;
            addTriangle(p, a, a + 1, a + 3);
            addTriangle(p, a, a + 3, a + 2);
        }
    }
}

// Tiers start at 16% of the height and never reach the top, since i stays below tiers. XmasFir
// (9.5 high, 9 tiers) runs from 1.52 to about 8.28.
float tierY(const TreeKind& t, int i) { return t.height * (0.16f + 0.8f * float(i) / float(t.tiers)); }
// f falls from 1 at the lowest tier to 1/tiers at the highest. The usual outline is a cone:
// XmasFir narrows from 2.9 to about 0.71. LanternBirch follows a sine instead, with 1.75 at the
// bottom and its widest point, almost 3.5, at tier 3 of 0 to 4.
float tierR(const TreeKind& t, int i) {
    float f = 1.0f - float(i) / float(t.tiers);
    if (std::string(t.name) == "LanternBirch") return t.radius * (0.5f + 0.5f * std::sin(kPi * (0.2f + 0.8f * f)));
    return t.radius * (0.15f + 0.85f * f);
}

// frac shortens the trunk only. Both radii come from the full height, so a shorter trunk tapers
// faster to the same end radius. The foot is sunk 0.2 below the origin.
void trunk(Prim& p, const TreeKind& t, float frac) {
    addTube(p, {0, -0.2f, 0}, {0, t.height * frac, 0}, 0.035f * t.height, 0.012f * t.height, 8, t.bark);
}

// With detail set, each tier gets nine narrow cards; without it, five wider ones, which keep the
// crown filled with fewer triangles.
void fronds(Prim& p, const TreeKind& t, int kindIndex, int detail) {
    for (int i = 0; i < t.tiers; ++i) {
        float y = tierY(t, i), r = tierR(t, i);
        int branches = detail ? 9 : 5;
        for (int b = 0; b < branches; ++b) {
            // The 0.7 radian turn per tier stops branches from lining up above each other, and
            // kindIndex turns the whole tree so that kinds differ.
            float a = 2 * kPi * float(b) / float(branches) + float(i) * 0.7f + float(kindIndex);
            // One value drives droop, brightness and length together. At 0.5 all three factors are
            // exactly 1.
            float jitter = hash01(uint32_t(kindIndex), uint32_t(i), uint32_t(b));
            Vec3 dir = normalize(Vec3{std::cos(a), -t.droop * (0.6f + 0.8f * jitter), std::sin(a)});
            Vec3 col = t.needle * (0.85f + 0.3f * jitter);
            card(p, {0, y, 0}, dir, r * (0.9f + 0.2f * jitter), r * (detail ? 0.28f : 0.4f), std::min(t.snowLevel, 3), col);
        }
    }
}

void hullCones(Prim& p, const TreeKind& t, int segs) {
    for (int i = 0; i < t.tiers; i += 2) {
        float y = tierY(t, i), r = tierR(t, i) * 1.05f;
        // Each cone covers two tiers and runs on 0.6 of a tier gap into the next, so no slit shows
        // between them. For XmasFir the first one ends at about 3.72, while the next tier used
        // sits at 3.21. The last cone closes at the full height.
        float top = i + 2 < t.tiers ? tierY(t, i + 2) + 0.6f * (tierY(t, 1) - tierY(t, 0)) : t.height;
        addLathe(p, Mat4::identity(), {r, r * 0.5f, 0.05f}, {y - 0.3f * t.droop * r, (y + top) * 0.5f, top}, segs, t.needle);
    }
}

void bulbs(Prim& p, const TreeKind& t, int kindIndex, int count, float size) {
    for (int k = 0; k < count; ++k) {
        float f = float(k) / float(count);
        // f stays below 1, so i is at most tiers - 2: it is always a valid tier, and the topmost
        // one carries no bulbs.
        int i = int(f * float(t.tiers - 1));
        float a = float(k) * 2.399963f + float(kindIndex);
        // y uses the r already shortened to 0.92, so the bulb sinks in proportion to its own
        // distance from the trunk.
        float r = tierR(t, i) * 0.92f, y = tierY(t, i) - 0.25f * t.droop * r;
        Vec3 c{std::cos(a) * r, y, std::sin(a) * r};
        Vec3 col = t.light;
        // CandySpruce alternates white (even k) and red (odd k) in place of the table's light
        // colour.
        if (std::string(t.name) == "CandySpruce") col = k % 2 ? Vec3{3.0f, 0.5f, 0.6f} : Vec3{3.0f, 3.0f, 3.0f};
        addSphere(p, c, {size, size, size}, 6, 4, col);
    }
}

// Emits one kind as separate nodes named kind plus suffix, since each node has one material. Snow,
// ice and deco exist only in the full set; L1 swaps the branches for cones with sparse fronds, and
// L2 is a single cone on a stub.
void tree(Models& m, const TreeKind& t, int kindIndex, int mats[8]) {
    // These index mats, so their order must match the array in makeWinterModel(). The eighth entry
    // has no enumerator and is read as mats[7], for RimeFir's snow.
    enum { Bark, Frond, Snow, Ice, Deco, Glow, Needle };
    std::string K = t.name;
    m.add(K, mats[Bark], [&](Prim& p) { trunk(p, t, 0.92f); });
    m.add(K + "Fronds", mats[Frond], [&](Prim& p) { fronds(p, t, kindIndex, 1); });
    if (t.snowLevel > 0)
        m.add(K + "Snow", K == "RimeFir" ? mats[7] : mats[Snow], [&](Prim& p) {
            for (int i = 0; i < t.tiers; ++i) {
                // The snow disc covers 0.47, 0.59 or 0.71 of the tier radius for levels 1 to 3.
                // SnowPine's lowest disc is 2.13 wide in radius.
                float y = tierY(t, i) + 0.05f, r = tierR(t, i) * (0.35f + 0.12f * float(t.snowLevel));
                addLathe(p, Mat4::identity(), {r, r * 0.6f, 0.02f}, {y, y + 0.12f, y + 0.2f}, 10, {0.9f, 0.93f, 0.97f});
            }
        });
    if (t.ice)
        m.add(K + "Ice", mats[Ice], [&](Prim& p) {
            for (int k = 0; k < 24; ++k) {
                // The 24 icicles cycle through the tiers, giving two per tier on FrostSpire (12
                // tiers) and three on RimeFir (8).
                int i = k % t.tiers;
                float a = float(k) * 2.399963f;
                float r = tierR(t, i) * 0.8f, y = tierY(t, i) - 0.3f * t.droop * r;
                Vec3 top{std::cos(a) * r, y, std::sin(a) * r};
                addTube(p, top, top - Vec3{0, 0.35f + 0.3f * hash01(uint32_t(k), 9), 0}, 0.05f, 0.0f, 5, {0.7f, 0.85f, 1.0f});
            }
        });
    if (t.deco)
        m.add(K + "Deco", mats[Deco], [&](Prim& p) {
            Vec3 cols[4] = {hex(0xD8102A), hex(0xFFC21A), hex(0x1F5FD0), hex(0xF2EFE9)};
            for (int k = 0; k < 30; ++k) {
                float f = float(k) / 30.0f;
                int i = int(f * float(t.tiers - 1));
                float a = float(k) * 2.0f + 0.5f;
                // The extra 0.15 exceeds the ball's radius of 0.14, so each ball hangs just under
                // its point on the branch.
                float r = tierR(t, i) * 0.85f, y = tierY(t, i) - 0.3f * t.droop * r - 0.15f;
                addSphere(p, {std::cos(a) * r, y, std::sin(a) * r}, {0.14f, 0.14f, 0.14f}, 8, 5, cols[k % 4]);
            }
            addStar(p, Mat4::trs({0, t.height + 0.25f, 0}, Quat{}, {1, 1, 1}), 0.45f, 0.2f, 0.12f, hex(0xFFD21F));
        });
    if (t.lights) {
        m.add(K + "Lights", mats[Glow], [&](Prim& p) { bulbs(p, t, kindIndex, 60, 0.06f); });
        // The distant set has fewer bulbs of twice the radius, so the lights still show when small
        // on screen.
        m.add(K + "L1Lights", mats[Glow], [&](Prim& p) { bulbs(p, t, kindIndex, 24, 0.12f); });
    }
    m.add(K + "L1", mats[Needle], [&](Prim& p) {
        // Trunk and cones share one primitive with the needle material, so only vertex colour sets
        // the bark apart. Half the height is enough because the cones enclose the rest.
        trunk(p, t, 0.5f);
        hullCones(p, t, 10);
    });
    m.add(K + "L1Fronds", mats[Frond], [&](Prim& p) { fronds(p, t, kindIndex, 0); });
    m.add(K + "L2", mats[Needle], [&](Prim& p) {
        // The stub ends at 0.2 of the height, above the cone's base at 0.12, so the two overlap
        // without a gap.
        addTube(p, {0, -0.2f, 0}, {0, t.height * 0.2f, 0}, 0.03f * t.height, 0.02f * t.height, 5, t.bark);
        addLathe(p, Mat4::identity(), {t.radius, 0.05f}, {t.height * 0.12f, t.height}, 6, t.needle);
    });
}

// A low, coarse mound elongated along x (smoothed by the world builder).
void mound(Prim& p, Vec3 scale, int variant) {
    // The shape is built at unit size in a scratch primitive, so the jitter stays proportional
    // whatever scale is applied at the end.
    Prim u = prim(p.material);
    addLathe(u, Mat4::identity(), {1.0f, 0.95f, 0.6f, 0.0f}, {-0.1f, 0.35f, 0.8f, 1.0f}, 8, {0.92f, 0.94f, 0.98f});
    for (size_t i = 0; i < u.pos.size(); ++i) {
        float k = 0.85f + 0.3f * hash01(uint32_t(i % 9), uint32_t(variant), uint32_t(u.pos[i].y * 10));
        // Only x and z move. Heights are kept, and the top ring of radius 0 stays a single point.
        u.pos[i] = {u.pos[i].x * k, u.pos[i].y, u.pos[i].z * k};
    }
    addPrim(p, u, Mat4::trs({0, 0, 0}, Quat{}, scale));
}

}  // namespace

// Registers the materials first, because each part needs a material index, then adds props and
// trees, and serializes once everything is attached. s refers to the scene inside m, so both names
// fill the same one.
std::vector<uint8_t> makeWinterModel() {
    Models m;
    Scene& s = m.s;
    int bark = s.material("WinterBark", {1, 1, 1}, 0.0f, 0.9f);
    int frond = s.material("WinterFrond", {1, 1, 1}, 0.0f, 0.8f);
    int snow = s.material("WinterSnow", {1, 1, 1}, 0.0f, 0.75f);
    int ice = s.material("WinterIce", {0.8f, 0.92f, 1.0f}, 0.0f, 0.05f, {0.1f, 0.18f, 0.3f});
    int deco = s.material("WinterDeco", {1, 1, 1}, 0.6f, 0.25f);
    int glow = s.material("WinterGlow", {1, 1, 1}, 0.0f, 0.4f, {3.0f, 2.2f, 1.0f});
    int needle = s.material("WinterNeedle", {1, 1, 1}, 0.0f, 0.85f);
    int filament = s.material("WinterFilament", {1, 1, 1}, 0.0f, 0.4f, {3.2f, 2.4f, 1.2f});
    int glassIce = s.material("WinterGlassIce", {0.75f, 0.9f, 1.0f}, 0.0f, 0.03f, {0.2f, 0.35f, 0.6f});
    int rime = s.material("WinterRime", {1, 1, 1}, 0.0f, 0.6f);
    int trim = s.material("WinterTrim", {1, 1, 1}, 0.0f, 0.6f);
    int gift = s.material("WinterGift", {1, 1, 1}, 0.2f, 0.35f);
    int ginger = s.material("WinterGinger", {1, 1, 1}, 0.0f, 0.7f);
    int holly = s.material("WinterHolly", {1, 1, 1}, 0.0f, 0.4f);
    int cane = s.material("CandyCane", {1, 1, 1}, 0.0f, 0.3f);

    for (int v = 0; v < 3; ++v)
        m.add("Snowbank" + std::to_string(v), snow, [&](Prim& p) {
            mound(p, {2.2f + 0.4f * float(v), 0.9f + 0.2f * float(v), 0.9f + 0.15f * float(v)}, v);
        });
    m.add("CandyCane", cane, [&](Prim& p) {
        addTube(p, {0, 0, 0}, {0, 4.6f, 0}, 0.27f, 0.27f, 12, {0.9f, 0.1f, 0.1f});
        // The centre is offset by the ring's own radius, so the ring passes through the top of the
        // shaft at x = 0 with the same 0.27 thickness.
        addTorus(p, Mat4::trs({0.85f, 4.6f, 0}, Quat{}, {1, 1, 1}), 0.85f, 0.27f, 16, 8, {0.9f, 0.1f, 0.1f});
    });
    m.add("CandyCaneHolly", holly, [&](Prim& p) {
        for (int k = 0; k < 6; ++k) {
            float a = float(k) * kPi / 3.0f;
            Vec3 c{0.32f * std::cos(a), 4.15f + 0.12f * std::sin(a), 0.32f * std::sin(a) - 0.05f};
            // Turning by -a about y points the leaf's long axis outward from the shaft at angle a.
            addSphere(p, c, {0.22f, 0.05f, 0.1f}, 8, 4, hex(0x1E5A2A), Quat::axisAngle({0, 1, 0}, -a));
        }
        for (int k = 0; k < 3; ++k) addSphere(p, {0.08f * float(k - 1), 4.25f, -0.28f}, {0.07f, 0.07f, 0.07f}, 8, 5, hex(0xC8102A));
        // The quarter turn lays the ring flat around the shaft. Its tube spans 0.25 to 0.35, so it
        // bites into the 0.27 shaft and leaves no gap.
        addTorus(p, Mat4::trs({0, 3.9f, 0}, Quat::axisAngle({1, 0, 0}, kPi / 2), {1, 1, 1}), 0.3f, 0.05f, 16, 6, hex(0xD8102A));
    });
    m.add("CandyCaneSnow", snow, [&](Prim& p) {
        addLathe(p, Mat4::identity(), {1.3f, 1.0f, 0.45f, 0.0f}, {-0.1f, 0.25f, 0.45f, 0.5f}, 8, {0.92f, 0.94f, 0.98f});
    });
    m.add("IceCrystal", glassIce, [&](Prim& p) {
        for (int k = 0; k < 6; ++k) {
            // Crystal 0 stands upright and is the largest. The other five lean 0.45 radians and
            // grow from 1.25 to 1.85 long.
            float a = float(k) * 1.1f, tilt = k == 0 ? 0.0f : 0.45f;
            Vec3 dir = normalize(Vec3{std::sin(tilt) * std::cos(a), std::cos(tilt), std::sin(tilt) * std::sin(a)});
            float len = k == 0 ? 2.2f : 1.1f + 0.15f * float(k);
            float r = k == 0 ? 0.3f : 0.18f;
            addTube(p, dir * 0.1f, dir * (len * 0.75f), r, r, 6, {0.7f, 0.88f, 1.0f});
            addTube(p, dir * (len * 0.75f), dir * len, r, 0.0f, 6, {0.85f, 0.95f, 1.0f});
        }
    });
    m.add("Snowman", snow, [&](Prim& p) {
        // The three balls overlap in height (up to 1.26, 1.07 to 2.03, from 1.90), so they read as
        // one body.
        addSphere(p, {0, 0.6f, 0}, {0.72f, 0.66f, 0.72f}, 16, 10, {0.94f, 0.96f, 1.0f});
        addSphere(p, {0, 1.55f, 0}, {0.5f, 0.48f, 0.5f}, 14, 9, {0.94f, 0.96f, 1.0f});
        addSphere(p, {0, 2.25f, 0}, {0.35f, 0.35f, 0.35f}, 12, 8, {0.94f, 0.96f, 1.0f});
    });
    m.add("SnowmanTrim", trim, [&](Prim& p) {
        addTube(p, {0, 2.5f, 0}, {0, 2.9f, 0}, 0.25f, 0.25f, 12, hex(0x151515));
        addTube(p, {0, 2.5f, 0}, {0, 2.54f, 0}, 0.4f, 0.4f, 12, hex(0x151515));
        addTorus(p, Mat4::trs({0, 1.95f, 0}, Quat::axisAngle({1, 0, 0}, kPi / 2), {1, 1, 1}), 0.34f, 0.08f, 16, 6, hex(0xD8102A));
        addBoxAt(p, {0.2f, 1.7f, -0.36f}, {0.14f, 0.45f, 0.05f}, hex(0xD8102A), Quat::axisAngle({0, 0, 1}, 0.2f));
        addTube(p, {0, 2.25f, -0.33f}, {0, 2.22f, -0.7f}, 0.06f, 0.0f, 8, hex(0xFF7A1A));
        for (float x : {-0.12f, 0.12f}) addSphere(p, {x, 2.37f, -0.3f}, {0.04f, 0.04f, 0.04f}, 6, 4, hex(0x111111));
        for (float y : {1.35f, 1.6f, 1.85f}) addSphere(p, {0, y, -0.47f + 0.1f * (y - 1.6f) * (y - 1.6f)}, {0.05f, 0.05f, 0.05f}, 6, 4, hex(0x111111));
        for (float x : {-1.0f, 1.0f}) {
            addTube(p, {0.42f * x, 1.65f, 0}, {1.1f * x, 2.05f, 0}, 0.03f, 0.02f, 5, hex(0x4A3222));
            // The twig starts at a point on the arm, which is about 1.93 high at x = 0.9.
            addTube(p, {0.9f * x, 1.93f, 0}, {1.05f * x, 2.2f, 0}, 0.02f, 0.015f, 5, hex(0x4A3222));
        }
    });
    const Vec3 giftCols[3][2] = {{hex(0xD8102A), hex(0xFFC21A)}, {hex(0x1E7A3A), hex(0xD8102A)}, {hex(0x1F5FD0), hex(0xE0E4EA)}};
    for (int v = 0; v < 3; ++v)
        m.add("Gift" + std::to_string(v), gift, [&](Prim& p) {
            // v % 2 makes only the middle gift taller: heights are 0.5, 0.75 and 0.5.
            Vec3 sz{0.7f + 0.2f * float(v), 0.5f + 0.25f * float(v % 2), 0.6f + 0.1f * float(v)};
            Vec3 box = giftCols[v][0], rib = giftCols[v][1];
            addBoxAt(p, {0, sz.y / 2, 0}, sz, box);
            // The ribbons stand 0.01 proud of the box on each side, which avoids coplanar faces
            // that would flicker.
            addBoxAt(p, {0, sz.y / 2, 0}, {sz.x + 0.02f, sz.y + 0.02f, 0.12f}, rib);
            addBoxAt(p, {0, sz.y / 2, 0}, {0.12f, sz.y + 0.02f, sz.z + 0.02f}, rib);
            for (float a : {0.7f, -0.7f}) addTorus(p, Mat4::trs({0.1f * a, sz.y + 0.09f, 0}, Quat::axisAngle({0, 0, 1}, a), {1, 1, 1}), 0.1f, 0.03f, 10, 5, rib);
        });
    m.add("Gingerbread", ginger, [&](Prim& p) {
        Vec3 dough = hex(0xA0612E), icing = hex(0xF6F4EE);
        addBoxAt(p, {0, 1.0f, 0}, {3.0f, 2.0f, 2.4f}, dough);
        for (float side : {-1.0f, 1.0f}) {
            Quat q = Quat::axisAngle({0, 0, 1}, -side * 0.62f);  // each slab slopes down away from the ridge
            addBoxAt(p, {side * 0.85f, 2.55f, 0}, {2.0f, 0.14f, 2.8f}, hex(0x8A4F24), q);
            // The icing is centred 0.09 above the slab, so it is partly sunk into it and still
            // shows on top.
            addBoxAt(p, {side * 0.85f, 2.64f, 0}, {2.0f, 0.05f, 2.84f}, icing, q);
        }
        addTri(p, {-1.5f, 2.0f, -1.2f}, {0, 3.15f, -1.2f}, {1.5f, 2.0f, -1.2f}, dough);  // gables facing out
        // The last two corners are swapped compared with the front gable, because the same order
        // would face into the house.
        addTri(p, {-1.5f, 2.0f, 1.2f}, {1.5f, 2.0f, 1.2f}, {0, 3.15f, 1.2f}, dough);
        addBoxAt(p, {0, 0.65f, -1.22f}, {0.7f, 1.3f, 0.04f}, hex(0x5A2E14));
        for (float x : {-1.2f, -0.6f, 0.0f, 0.6f, 1.2f}) addSphere(p, {x, 2.02f, -1.22f}, {0.09f, 0.09f, 0.09f}, 6, 4, hex(0xF6F4EE));
        addTube(p, {0.9f, 2.6f, 0.6f}, {0.9f, 3.4f, 0.6f}, 0.18f, 0.18f, 8, dough);
    });
    m.add("GingerbreadGlow", glow, [&](Prim& p) {
        for (float x : {-0.95f, 0.95f}) addBoxAt(p, {x, 1.25f, -1.23f}, {0.5f, 0.5f, 0.03f}, {3.0f, 1.8f, 0.6f});
        for (float z : {-0.5f, 0.5f}) addBoxAt(p, {1.51f, 1.25f, z}, {0.03f, 0.5f, 0.5f}, {3.0f, 1.8f, 0.6f});
    });
    m.add("Wreath", holly, [&](Prim& p) {
        addTorus(p, Mat4::identity(), 0.45f, 0.13f, 24, 8, hex(0x1E5A2A));
        for (int k = 0; k < 12; ++k) {
            float a = 2 * kPi * float(k) / 12.0f;
            addSphere(p, {0.45f * std::cos(a), 0.45f * std::sin(a), 0.08f}, {0.09f, 0.09f, 0.06f}, 6, 4, hex(0x2E7A3A));
        }
        addBoxAt(p, {0, -0.48f, 0.12f}, {0.32f, 0.14f, 0.06f}, hex(0xD8102A));
    });
    m.add("WreathLights", filament, [&](Prim& p) {
        for (int k = 0; k < 16; ++k) {
            float a = 2 * kPi * (float(k) + 0.5f) / 16.0f;
            // With 16 bulbs, an even number, the two colours alternate all the way round without
            // equal neighbours.
            addSphere(p, {0.5f * std::cos(a), 0.5f * std::sin(a), 0.14f}, {0.035f, 0.035f, 0.035f}, 6, 4,
                      k % 2 ? Vec3{3.2f, 2.4f, 1.2f} : Vec3{3.2f, 0.6f, 0.5f});
        }
    });

    // The order must follow the enum in tree(), with rime last at index 7.
    int mats[8] = {bark, frond, snow, ice, deco, glow, needle, rime};
    for (int k = 0; k < 8; ++k) tree(m, kTrees[k], k, mats);
    return s.glb();
}

}  // namespace ag
