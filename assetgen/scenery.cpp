// vezoza.glb: the scenery models placed by name. Every mesh sits in its own model space (the world builder
// ignores node transforms); colours are carried per vertex (COLOR_0) on near-white materials.
#include <cmath>
#include <functional>

#include "assetgen/assetgen.h"

namespace ag {
namespace {

// Builds each model from simple shapes in one shared Scene and returns that scene serialised as
// GLB bytes. makeSceneryModel registers the materials first, because a primitive refers to its
// material by index, then calls Models::add with a name, an index and a callback that emits the
// geometry. The frame, skin and light strips of the loop sample the same curve functions at the
// same step count and differ only by offsets along the curve normal, so a change to the curve
// moves them together. Figures and trees come from parameterised helpers, so one routine yields
// several variants.
constexpr float kPi = 3.14159265358979f;

struct Models {
    Scene s;
    // The callback runs before add returns, so builders may capture loop variables and locals by
    // reference. The node is a scene root with the default identity transform, which means size
    // and placement have to be baked into the vertices.
    int add(const std::string& name, int material, const std::function<void(Prim&)>& build) {
        int n = s.node(name, -1);
        Prim p = prim(material);
        build(p);
        s.attach(n, std::move(p));
        return n;
    }
};

// The derivatives of loopForward and loopHeight are cos(t) and sin(t), each times (14 + 5.5 cos
// t). So t is the pitch angle of the track, and the bend radius shrinks from 19.5 at the bottom to
// 8.5 at the top. Changing a coefficient in one function without the other breaks this, and
// loopNormal would no longer be perpendicular to the path.
float loopForward(float t) { return 2.75f * t + 1.375f * std::sin(2 * t) + 14 * std::sin(t); }
// Height is 0 at t = 0, 16.75 at a quarter turn, 28 at t = pi and back to 0 at 2 pi.
float loopHeight(float t) { return 2.75f * std::sin(t) * std::sin(t) + 14 * (1 - std::cos(t)); }
// Drifts sideways from -7 at entry through 0 at the top to +7 at exit. With rails 5.4 either side
// of the centre, entry spans x -12.4 to -1.6 and exit 1.6 to 12.4, so the two ends lie side by
// side without overlapping.
float loopSide(float t) { return t * 7 / kPi - 7; }
// Loop path centre in the model frame (x lateral, y up, forward along -z).
Vec3 loopCentre(float t) { return {loopSide(t), loopHeight(t) + 0.06f, -loopForward(t)}; }
// Normal of the riding surface (towards the loop's inside).
Vec3 loopNormal(float t) { return {0, std::cos(t), std::sin(t)}; }

// A person standing at the origin facing -z, about 1.75 m tall.
void person(Prim& p, int variant) {
    // variant indexes the tables through a remainder, so it must not be negative. Because the
    // remainders differ (10 shirts, 3 skin tones, 2 hats, 4 heights), neighbouring variants differ
    // in several ways at once.
    Vec3 shirts[10] = {hex(0xD8102A), hex(0x1F5FD0), hex(0xF2C12E), hex(0x2E9E4F), hex(0xF07A1A),
                       hex(0x7A3FC0), hex(0xE8E8E8), hex(0x16A5B8), hex(0xC2185B), hex(0x2B2B2B)};
    Vec3 skin[3] = {hex(0xF1C8A5), hex(0xC68642), hex(0x8D5524)};
    Vec3 shirt = shirts[variant % 10], legs = variant % 3 == 0 ? hex(0x1C2A44) : hex(0x2A2A2A);
    Vec3 face = skin[variant % 3];
    Vec3 hat = variant % 2 ? hex(0xD8102A) : hex(0xF4F4F4);
    // Scales heights but not widths, from 0.94 to 1.03, which puts the top of the hat between
    // about 1.65 and 1.80.
    float h = 0.94f + 0.03f * float(variant % 4);
    for (float x : {-0.1f, 0.1f}) addTube(p, {x, 0, 0}, {x, 0.82f * h, 0}, 0.07f, 0.08f, 8, legs);
    addTube(p, {0, 0.8f * h, 0}, {0, 1.42f * h, 0}, 0.19f, 0.21f, 10, shirt);
    addSphere(p, {0, 1.58f * h, 0}, {0.11f, 0.13f, 0.11f}, 10, 8, face);
    addTube(p, {0, 1.66f * h, 0}, {0, 1.75f * h, 0}, 0.115f, 0.06f, 10, hat);
    bool cheer = variant % 3 != 2;
    for (float side : {-1.0f, 1.0f}) {
        Vec3 sh{0.24f * side, 1.38f * h, 0};
        // Odd cheering variants raise both hands and even ones only the +x hand; the rest hang
        // their arms. Variant 0 raises one, variant 1 both, variant 2 none.
        Vec3 hand = cheer && (variant % 2 || side > 0) ? Vec3{0.34f * side, 1.95f * h, -0.08f} : Vec3{0.3f * side, 0.85f * h, -0.05f};
        addTube(p, sh, hand, 0.055f, 0.045f, 6, shirt);
        addSphere(p, hand, {0.05f, 0.05f, 0.05f}, 6, 4, face);
    }
    if (variant % 4 == 1) addBoxAt(p, {0.3f, 2.05f * h, -0.1f}, {0.5f, 0.32f, 0.02f}, hex(0xFFC21A));  // a flag
}

void tree(Prim& p, int kind, float height, float radius, bool tips) {
    Vec3 bark = hex(0x4A3222), green = kind == 2 ? hex(0xE8E4DA) : hex(0x2F5A34);
    if (!tips) {
        // The trunk ends at 0.35 of the height, while the crown starts at 0.2 (tiers) or 0.27
        // (ellipsoid), so the trunk's top is hidden inside the crown.
        addTube(p, {0, 0, 0}, {0, height * 0.35f, 0}, 0.18f, 0.12f, 8, kind == 2 ? hex(0xDDD8CC) : bark);
        if (kind == 2) {
            addSphere(p, {0, height * 0.62f, 0}, {radius, height * 0.35f, radius}, 12, 8, hex(0xC9A640));
        } else {
            // Tiers start 0.19 of the height apart but are 0.3 tall, so each overlaps the next and
            // no gap shows. The last one starts at 0.77 and ends at 1.07, so a tree of height 9
            // really reaches about 9.6.
            for (int k = 0; k < 4; ++k) {
                float y0 = height * (0.2f + 0.19f * float(k)), r = radius * (1.0f - 0.22f * float(k));
                addLathe(p, Mat4::identity(), {r, r * 0.55f, 0.02f}, {y0, y0 + height * 0.17f, y0 + height * 0.3f}, 12,
                         kind == 1 ? hex(0x2A4A3A) : green);
            }
        }
        return;
    }
    // Tips: snow-dusted leaf cards around the crown.
    for (int k = 0; k < 24; ++k) {
        // 2.399963 radians is the golden angle, which spreads the cards around the trunk without
        // lining them up in columns.
        float a = float(k) * 2.399963f, y = height * (0.25f + 0.7f * float(k) / 24.0f);
        // Dividing by 28 rather than by the 24 cards keeps the radius above zero: the last card
        // still sits at 0.18 of the radius.
        float r = radius * (1.0f - float(k) / 28.0f);
        Vec3 c{std::cos(a) * r, y, std::sin(a) * r};
        addQuadFlat(p, c + Vec3{-0.3f, 0, -0.3f}, c + Vec3{0.3f, 0, -0.3f}, c + Vec3{0.3f, 0.05f, 0.3f},
                    c + Vec3{-0.3f, 0.05f, 0.3f}, hex(0xF0F4FA), {0, 1, 0});
    }
}

}  // namespace

std::vector<uint8_t> makeSceneryModel() {
    Models m;
    Scene& s = m.s;
    // Base colours are white because glTF multiplies them by the vertex colour. Emission is not
    // multiplied by it, so the hue of a glowing material comes from the last argument here, not
    // from the hex colours given to its shapes.
    int steel = s.material("VezozaSteel", {1, 1, 1}, 0.8f, 0.35f);
    int skin = s.material("VezozaSkin", {1, 1, 1}, 0.2f, 0.4f);
    int pulse = s.material("VezozaPulse", {1, 1, 1}, 0.0f, 0.3f, {0.4f, 2.6f, 3.6f});
    int plain = s.material("VezozaPlain", {1, 1, 1}, 0.0f, 0.7f);
    int cloth = s.material("CrowdCloth", {1, 1, 1}, 0.0f, 0.75f);
    int grass = s.material("SwardGrass", {1, 1, 1}, 0.0f, 0.85f);
    int rock = s.material("OutcropRock", {1, 1, 1}, 0.0f, 0.9f);
    int gloss = s.material("ToyGloss", {1, 1, 1}, 0.1f, 0.25f);
    int glow = s.material("ItemGlow", {1, 1, 1}, 0.0f, 0.3f, {1.6f, 1.2f, 0.3f});
    int nitroGlow = s.material("NitroGlow", {1, 1, 1}, 0.0f, 0.3f, {0.2f, 1.6f, 2.4f});
    int boxGlow = s.material("MysteryGlow", {1, 1, 1}, 0.0f, 0.3f, {2.0f, 0.6f, 1.8f});
    int led = s.material("BayLight", {1, 1, 1}, 0.0f, 0.2f, {6.0f, 6.0f, 6.4f});
    Vec3 grey = hex(0x6E7179), darkGrey = hex(0x2C2E33), red = hex(0xD8102A), white = hex(0xF2EFE9);

    // Boost pad: a dark plate, side rails and glowing chevrons pointing along -z (forward).
    m.add("VectorBase", steel, [&](Prim& p) { addBoxAt(p, {0, 0, 0}, {4.2f, 0.064f, 6.0f}, darkGrey); });
    m.add("VectorShell", steel, [&](Prim& p) {
        for (float x : {-2.2f, 2.2f}) addBoxAt(p, {x, 0.06f, 0}, {0.24f, 0.18f, 6.2f}, hex(0x8A8D96));
        addBoxAt(p, {0, 0.05f, 3.05f}, {4.6f, 0.12f, 0.2f}, hex(0x8A8D96));
    });
    m.add("VectorLight", pulse, [&](Prim& p) {
        for (int k = 0; k < 4; ++k) {
            // The bars span y 0.03 to 0.07 and the plate's top is at 0.032, so they are sunk
            // slightly into it and leave no gap underneath.
            float z = 2.0f - 1.4f * float(k);
            for (float side : {-1.0f, 1.0f})
                addBoxAt(p, {side * 0.75f, 0.05f, z + 0.35f}, {1.7f, 0.04f, 0.3f}, hex(0x5FF4FF),
                         Quat::axisAngle({0, 1, 0}, side * 0.55f));
        }
    });

    // Loop: outer frame rails and supports, the skin under the riding surface and light strips along its edges.
    const int steps = 96;
    m.add("HelixFrame", steel, [&](Prim& p) {
        for (float e : {-5.4f, 5.4f})
            for (int j = 0; j < steps; ++j) {
                // j + 1 must not wrap to 0 on the last step. The curve is not closed: t = 2 pi
                // ends 14 to the side of the start and about 17.3 further forward.
                float t0 = 2 * kPi * float(j) / steps, t1 = 2 * kPi * float(j + 1) / steps;
                // Subtracting the normal moves the rail to the outside of the loop. At 0.6 with
                // radius 0.16 it stays behind the skin, which is offset by 0.25.
                Vec3 a = loopCentre(t0) - loopNormal(t0) * 0.6f + Vec3{e, 0, 0};
                Vec3 b = loopCentre(t1) - loopNormal(t1) * 0.6f + Vec3{e, 0, 0};
                addTube(p, a, b, 0.16f, 0.16f, 6, grey, false);
            }
        // Starting at 4 with a stride of 8 gives 12 stations and never lands on j = 48, where t is
        // pi and neither side would count as outer.
        for (int j = 4; j < steps; j += 8) {
            float t = 2 * kPi * float(j) / steps;
            for (float e : {-5.4f, 5.4f}) {
                Vec3 a = loopCentre(t) - loopNormal(t) * 0.6f + Vec3{e, 0, 0};
                Vec3 b = loopCentre(t) - loopNormal(t) * 0.6f + Vec3{-e, 0, 0};
                addTube(p, a, b, 0.09f, 0.09f, 6, grey, false);
                // Legs stand only outside the outer edge (left while climbing, right while coming down), clear of
                // the other lane underneath.
                bool outer = e < 0 ? t < kPi : t > kPi;
                // The height test drops legs near the ground: j = 4 is only about 0.7 up and gets
                // none, j = 12 is about 5.5 up and gets one. That leaves five legs on each side.
                if (outer && loopHeight(t) > 3.0f) addTube(p, a, Vec3{a.x, 0, a.z}, 0.22f, 0.3f, 8, darkGrey);
            }
        }
        // Two towers carrying the top of the loop.
        for (float x : {-14.0f, 14.0f}) {
            // The box is centred at half its height, so it stands on y = 0. z = -8.6 matches the
            // loop's top, where loopForward(pi) is 2.75 pi, about 8.64; move the towers if the
            // curve changes.
            addBoxAt(p, {x, 15.5f, -8.6f}, {1.2f, 31.0f, 1.2f}, darkGrey);
            addTube(p, {x, 30.5f, -8.6f}, loopCentre(kPi) - loopNormal(kPi) * 0.6f + Vec3{x > 0 ? 5.4f : -5.4f, 0, 0}, 0.18f, 0.18f, 6, grey);
        }
    });
    m.add("HelixSkin", skin, [&](Prim& p) {
        for (int j = 0; j < steps; ++j) {
            float t0 = 2 * kPi * float(j) / steps, t1 = 2 * kPi * float(j + 1) / steps;
            Vec3 c0 = loopCentre(t0) - loopNormal(t0) * 0.25f, c1 = loopCentre(t1) - loopNormal(t1) * 0.25f;
            // Integer division groups four steps into one band, giving 24 alternating bands that
            // start with white.
            Vec3 col = (j / 4) % 2 ? red : white;
            // The outward direction is the negated normal at the middle of the step, so this sheet
            // faces away from the riding side.
            addQuadFlat(p, c0 + Vec3{-5.2f, 0, 0}, c0 + Vec3{5.2f, 0, 0}, c1 + Vec3{5.2f, 0, 0}, c1 + Vec3{-5.2f, 0, 0}, col,
                        -loopNormal((t0 + t1) / 2));
            // Side walls rise 0.5 along the normal from the skin at -0.25, so their upper edge
            // ends 0.25 above the path centre line.
            for (float e : {-5.2f, 5.2f})
                addQuadFlat(p, c0 + Vec3{e, 0, 0}, c1 + Vec3{e, 0, 0}, c1 + Vec3{e, 0, 0} + loopNormal(t1) * 0.5f,
                            c0 + Vec3{e, 0, 0} + loopNormal(t0) * 0.5f, col, {e > 0 ? 1.0f : -1.0f, 0, 0});
        }
    });
    m.add("HelixLight", pulse, [&](Prim& p) {
        for (float e : {-5.05f, 5.05f})
            for (int j = 0; j < steps; ++j) {
                float t0 = 2 * kPi * float(j) / steps, t1 = 2 * kPi * float(j + 1) / steps;
                // At 0.35 along the normal and 5.05 sideways, the strips run just above the side
                // walls' upper edge and slightly inside them.
                addTube(p, loopCentre(t0) + loopNormal(t0) * 0.35f + Vec3{e, 0, 0},
                        loopCentre(t1) + loopNormal(t1) * 0.35f + Vec3{e, 0, 0}, 0.05f, 0.05f, 5, hex(0x5FF4FF), false);
            }
    });

    // Ground cover, trees and a rock.
    for (int v = 0; v < 3; ++v)
        m.add("Sward" + std::to_string(v), grass, [&](Prim& p) {
            // The three variants get 14, 18 and 22 blades, and the v added to the angle turns each
            // clump differently.
            for (int k = 0; k < 14 + 4 * v; ++k) {
                float a = float(k) * 2.399963f + float(v), r = 0.08f + 0.03f * float(k % 5);
                Vec3 base{std::cos(a) * r, 0, std::sin(a) * r};
                // Scaling the base by 2.2 makes blades lean outwards: one rooted 0.2 from the
                // centre has its tip 0.44 out. Heights vary from 0.35 to 0.59.
                Vec3 tip = base * 2.2f + Vec3{0, 0.35f + 0.06f * float((k * 7 + v) % 5), 0};
                // The tip is at least 0.35 above the base, so the cross product with z never has
                // zero length and normalize is well defined.
                Vec3 side = normalize(cross(tip - base, {0, 0, 1})) * 0.025f;
                Vec3 col = lerpVec3(hex(0x6F7F45), hex(0xB9C48C), float(k % 4) / 3.0f);
                addTri(p, base - side, base + side, tip, col);
                // Same blade with the opposite winding, so it has a front face and a matching
                // normal on both sides.
                addTri(p, base + side, base - side, tip, col);
            }
        });
    m.add("Fir", plain, [&](Prim& p) { tree(p, 0, 9.0f, 2.6f, false); });
    m.add("Cedar", plain, [&](Prim& p) { tree(p, 1, 11.0f, 3.2f, false); });
    m.add("Birch", plain, [&](Prim& p) { tree(p, 2, 8.0f, 2.2f, false); });
    // Tips use the same height as the matching tree but a radius 0.2 smaller; keep the pairs in
    // step when resizing a tree.
    m.add("FirTips", plain, [&](Prim& p) { tree(p, 0, 9.0f, 2.4f, true); });
    m.add("CedarTips", plain, [&](Prim& p) { tree(p, 1, 11.0f, 3.0f, true); });
    m.add("BirchTips", plain, [&](Prim& p) { tree(p, 2, 8.0f, 2.0f, true); });
    m.add("Outcrop", rock, [&](Prim& p) {
        Prim r = prim(rock);
        addSphere(r, {0, 0.6f, 0}, {2.4f, 1.4f, 1.8f}, 14, 8, hex(0x7C7A78));
        for (size_t i = 0; i < r.pos.size(); ++i) {
            Vec3 q = r.pos[i];
            // The factor, from 0.8 to 1.15, depends only on the vertex position, so vertices
            // duplicated at one point move together and the surface does not split. Adding 50
            // keeps the cell numbers positive before the unsigned conversion, as coordinates reach
            // only about -7 after scaling by 3.
            float k = 0.8f + 0.35f * hash01(uint32_t(int(q.x * 3) + 50), uint32_t(int(q.y * 3) + 50), uint32_t(int(q.z * 3) + 50));
            // The sphere reaches down to -0.8; clamping y at -0.2 flattens the underside just
            // below ground level.
            r.pos[i] = Vec3{q.x * k, std::fmax(q.y * k, -0.2f), q.z * k};
            // The test uses the height before displacement, so the snow line follows the original
            // sphere, whose top is at 2.0.
            if (q.y > 1.5f) r.col[i] = hex(0xEEF2F8);  // snow on top
        }
        addPrim(p, r, Mat4::identity());
    });

    // Crowd figures.
    for (int v = 0; v < 10; ++v) m.add("Fan" + std::to_string(v), cloth, [&](Prim& p) { person(p, v); });

    // Garage bay around the bike at the origin (the camera looks in from +x, -z).
    m.add("BayStructure", plain, [&](Prim& p) {
        addBoxAt(p, {0, -0.05f, 0}, {12, 0.1f, 12}, hex(0x3A3C40));
        // Only the -x and +z sides get walls, which leaves the camera's two sides open.
        addBoxAt(p, {-4.2f, 2.2f, 0}, {0.2f, 4.4f, 12}, hex(0x5A5E66));
        addBoxAt(p, {0, 2.2f, 4.2f}, {12, 4.4f, 0.2f}, hex(0x4C5058));
        addBoxAt(p, {0, 4.45f, 0}, {12, 0.1f, 12}, hex(0x202226));
        // The floor's top is at y = 0 and this slab's at 0.004, so the two surfaces do not flicker
        // against each other.
        addBoxAt(p, {0, 0.002f, 0}, {3.2f, 0.004f, 3.2f}, hex(0xD8102A));  // the parking square
    });
    m.add("BayMetal", steel, [&](Prim& p) {
        for (float z : {-3.0f, -1.0f, 1.0f, 3.0f}) addBoxAt(p, {-4.0f, 2.2f, z}, {0.12f, 4.4f, 0.12f}, grey);
        for (float y : {0.6f, 1.3f, 2.0f}) addBoxAt(p, {-3.8f, y, 2.0f}, {0.5f, 0.04f, 3.6f}, grey);
        addBoxAt(p, {0, 4.2f, 0}, {12, 0.2f, 0.3f}, grey);
    });
    m.add("BayLED", led, [&](Prim& p) {
        for (float z : {-2.0f, 0.0f, 2.0f}) addBoxAt(p, {0, 4.36f, z}, {3.0f, 0.04f, 0.12f}, {1, 1, 1});
        // The back of the strip is at x = -4.095, just clear of the wall face at -4.1.
        addBoxAt(p, {-4.08f, 2.8f, 0}, {0.03f, 0.06f, 8.0f}, hex(0xCDFF32));
    });
    m.add("BayProps", plain, [&](Prim& p) {
        addBoxAt(p, {-3.5f, 0.45f, -2.5f}, {0.8f, 0.9f, 1.4f}, hex(0xC8281E));  // tool chest
        // The quarter turn about x lays the rings flat. Each is 0.2 thick and they are 0.22 apart,
        // so the stack does not intersect itself.
        for (int k = 0; k < 4; ++k)
            addTorus(p, Mat4::trs({-3.4f, 0.12f + 0.22f * float(k), 3.2f}, Quat::axisAngle({1, 0, 0}, kPi / 2), {1, 1, 1}), 0.26f, 0.1f, 18, 8, hex(0x1A1A1A));
        addBoxAt(p, {1.5f, 0.45f, 3.7f}, {2.4f, 0.08f, 0.8f}, hex(0x7A5A3A));  // bench
        for (float x : {0.4f, 2.6f}) addBoxAt(p, {x, 0.22f, 3.7f}, {0.08f, 0.44f, 0.7f}, grey);
    });

    // Toys, pick-ups and items.
    m.add("Slinky", gloss, [&](Prim& p) {
        for (int k = 0; k < 12; ++k) {
            // Ring centres run from 1/24 to 23/24, so the coil fits within 0 to 1 along x.
            float x = (float(k) + 0.5f) / 12.0f;
            addTorus(p, Mat4::trs({x, 0, 0}, Quat::axisAngle({0, 1, 0}, kPi / 2), {1, 1, 1}), 0.07f, 0.012f, 14, 5,
                     lerpVec3(hex(0xFF4FA3), hex(0x5FF4FF), float(k) / 11.0f));
        }
    });
    m.add("Quacker", gloss, [&](Prim& p) {
        addSphere(p, {0.06f, 0, 0}, {0.09f, 0.08f, 0.08f}, 12, 8, hex(0xFFD21F));
        addSphere(p, {0.1f, 0.09f, 0}, {0.055f, 0.055f, 0.055f}, 10, 6, hex(0xFFD21F));
        addTube(p, {0.14f, 0.09f, 0}, {0.2f, 0.085f, 0}, 0.022f, 0.012f, 8, hex(0xFF7A1A));
    });
    m.add("BonkStar", glow, [&](Prim& p) { addStar(p, Mat4::identity(), 0.16f, 0.07f, 0.05f, hex(0xFFD21F)); });
    m.add("NitroCase", gloss, [&](Prim& p) {
        addTube(p, {-0.45f, 0, 0}, {0.45f, 0, 0}, 0.28f, 0.28f, 18, hex(0x1F5FD0));
        for (float x : {-0.47f, 0.47f}) addTube(p, {x - 0.03f, 0, 0}, {x + 0.03f, 0, 0}, 0.3f, 0.3f, 18, hex(0xC0C4CC));
    });
    m.add("NitroMark", nitroGlow, [&](Prim& p) {
        // A radius of 0.29 lies between the case's 0.28 and its end rings' 0.3, so the band shows
        // above the body.
        addTube(p, {-0.2f, 0, 0}, {0.2f, 0, 0}, 0.29f, 0.29f, 18, hex(0x5FF4FF), false);
    });
    m.add("MysteryCase", gloss, [&](Prim& p) { addBoxAt(p, {0, 0, 0}, {1.1f, 1.1f, 1.1f}, hex(0x7A2FC0)); });
    m.add("MysteryMark", boxGlow, [&](Prim& p) {
        // A question mark on every side face.
        for (int f = 0; f < 4; ++f) {
            Quat q = Quat::axisAngle({0, 1, 0}, kPi / 2 * float(f));
            // The box half-width is 0.55, so bars centred at 0.56 and 0.03 thick are sunk 0.005
            // and stand 0.025 proud. Rotating both the offset and the box carries the sign to the
            // next face without mirroring it; f = 2 puts it on -z.
            auto bar = [&](Vec3 c, Vec3 sz) { addBox(p, Mat4::trs(q.rotate(c + Vec3{0, 0, 0.56f}), q, {1, 1, 1}), sz, hex(0xFFE14F)); };
            bar({0, 0.3f, 0}, {0.36f, 0.09f, 0.03f});
            bar({0.16f, 0.2f, 0}, {0.09f, 0.22f, 0.03f});
            bar({0.06f, 0.06f, 0}, {0.26f, 0.09f, 0.03f});
            bar({0, -0.08f, 0}, {0.09f, 0.16f, 0.03f});
            bar({0, -0.3f, 0}, {0.1f, 0.1f, 0.03f});
        }
    });
    m.add("GoldDuck", glow, [&](Prim& p) {
        addSphere(p, {0, 0.1f, 0}, {0.3f, 0.2f, 0.2f}, 14, 8, hex(0xFFC21A));
        addSphere(p, {0.2f, 0.3f, 0}, {0.13f, 0.13f, 0.13f}, 12, 8, hex(0xFFC21A));
        addTube(p, {0.3f, 0.29f, 0}, {0.42f, 0.27f, 0}, 0.05f, 0.02f, 8, hex(0xFF7A1A));
    });
    m.add("DuckBlock", gloss, [&](Prim& p) {
        // Unit-sized inflatable duck standing on y = -0.23, facing +x.
        addSphere(p, {0, 0.05f, 0}, {0.5f, 0.28f, 0.38f}, 16, 10, hex(0xFFD21F));
        addSphere(p, {0.22f, 0.48f, 0}, {0.2f, 0.2f, 0.2f}, 14, 8, hex(0xFFD21F));
        addTube(p, {0.38f, 0.46f, 0}, {0.55f, 0.44f, 0}, 0.08f, 0.04f, 10, hex(0xFF7A1A));
        for (float z : {-0.12f, 0.12f}) addSphere(p, {0.37f, 0.55f, z}, {0.03f, 0.03f, 0.03f}, 6, 4, hex(0x111111));
    });
    m.add("PoleStand", steel, [&](Prim& p) {
        addTube(p, {0, 0, 0}, {0, 0.08f, 0}, 0.45f, 0.4f, 16, darkGrey);
        addTube(p, {0, 0.08f, 0}, {0, 0.4f, 0}, 0.1f, 0.08f, 10, hex(0xFFC21A));
    });
    // Each pole section starts at its own y = 0, and its lower radius equals the upper radius of
    // the one before (0.045, then 0.04). Stacked at 0.9 and 1.75 they form one continuous taper,
    // so change lengths and radii together.
    m.add("PoleBase", gloss, [&](Prim& p) { addTube(p, {0, 0, 0}, {0, 0.9f, 0}, 0.05f, 0.045f, 10, red); });
    m.add("PoleMid", gloss, [&](Prim& p) { addTube(p, {0, 0, 0}, {0, 0.85f, 0}, 0.045f, 0.04f, 10, white); });
    m.add("PoleTip", glow, [&](Prim& p) {
        addTube(p, {0, 0, 0}, {0, 0.5f, 0}, 0.04f, 0.03f, 10, red);
        addSphere(p, {0, 0.55f, 0}, {0.08f, 0.08f, 0.08f}, 10, 6, hex(0xFFC21A));
    });
    return s.glb();
}

}  // namespace ag
