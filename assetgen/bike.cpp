// devo-vezoza.glb: the bike-and-rider model. Metres, y up, forward -z; wheel radius 0.3, wheelbase 1.44.
// Parts shared by bikes G, N, M and C carry plain names; bike S has its own "KitS_" parts, and each other bike
// adds its "Kit<letter>_" pieces. The rider is a skinned body on a skeleton under "Rider".
#include <cmath>
#include <functional>

#include "assetgen/assetgen.h"

namespace ag {
namespace {

constexpr float kPi = 3.14159265358979f;

// Working state of the build: the scene plus the indices into it that the builder functions share.
// Geometry can be added only after materials() has filled the material indices and the "Bike" node
// exists, because each part names a material and a parent node by index.
struct Bike {
    Scene s;
    // Node indices, with -1 for a node not yet made. makeBikeModel() sets both before any part
    // hangs from them; passing -1 as a parent is also how it makes the root node.
    int bike = -1, steer = -1;
    // Materials.
    int paint, black, suit, suitDark, glove, boot, helmet, glass, visor, brake, sigL, sigR;
    // None of these indices has an initialiser, so they hold no usable value until materials()
    // runs.
    int chrome, rubber, engine, seat, frame, lamp, lcd, dashBack;

    // Geometry given in model (world) space, stored in the node's own frame.
    void attachWorld(int node, Prim p) {
        // The inverse of the node's world matrix cancels the node's own placement, so geometry
        // shows where its model-space numbers put it. The node and its parents must already be in
        // place: moving one of them afterwards carries the geometry along.
        Mat4 inv = s.world(node).inverse();
        Prim local = prim(p.material);
        addPrim(local, p, inv);
        s.attach(node, std::move(local));
    }
    // Creates a node at the pivot, lets build fill a primitive in model space, then converts that
    // into the node's frame. The pivot only sets the point the node turns about. The tank, for
    // example, has its pivot at y 0.95 and its centre at 0.96, so it sits 0.01 above its node.
    // build runs before part() returns, so callers may capture loop variables by reference.
    int part(const std::string& name, int parent, int material, Vec3 pivot, const std::function<void(Prim&)>& build) {
        int n = s.nodeAt(name, parent, pivot);
        Prim p = prim(material);
        build(p);
        attachWorld(n, std::move(p));
        return n;
    }
};

// Must run before any geometry is built. Material names are written into the scene here, and the
// returned indices are what every later prim() call uses.
void materials(Bike& b) {
    Scene& s = b.s;
    b.paint = s.material("Paint", hex(0xD8102A), 0.35f, 0.32f);
    // material() returns an index into s.materials, so properties without a parameter of their own
    // are set through that index afterwards.
    s.materials[size_t(b.paint)].clearcoat = 0.8f;
    s.materials[size_t(b.paint)].clearcoatRough = 0.1f;
    b.black = s.material("PaintBlack", {0.018f, 0.018f, 0.022f}, 0.3f, 0.4f);
    b.suit = s.material("Suit", hex(0x2A63D8), 0.0f, 0.45f);
    b.suitDark = s.material("SuitDark", {0.025f, 0.025f, 0.03f}, 0.0f, 0.6f);
    b.glove = s.material("Glove", {0.03f, 0.03f, 0.035f}, 0.0f, 0.55f);
    b.boot = s.material("Boot", {0.02f, 0.02f, 0.022f}, 0.0f, 0.5f);
    b.helmet = s.material("Helmet", {0.85f, 0.85f, 0.88f}, 0.1f, 0.25f);
    b.glass = s.material("Glass", {0.55f, 0.65f, 0.7f}, 0.0f, 0.05f);
    // Transparency needs both settings: the blend flag and an alpha in base[3]. Glass at 0.3 is
    // mostly see-through, while the visor below at 0.92 is almost opaque.
    s.materials[size_t(b.glass)].blend = true;
    s.materials[size_t(b.glass)].base[3] = 0.3f;
    b.visor = s.material("Visor", {0.04f, 0.04f, 0.05f}, 0.2f, 0.08f);
    s.materials[size_t(b.visor)].blend = true;
    s.materials[size_t(b.visor)].base[3] = 0.92f;
    b.brake = s.material("BrakeLight", {0.45f, 0.02f, 0.02f}, 0.0f, 0.3f, {1.6f, 0.05f, 0.08f});
    // Left and right signals have equal values but stay two materials, so that changing one side's
    // material leaves the other side as it is.
    b.sigL = s.material("SignalL", {0.9f, 0.45f, 0.04f}, 0.0f, 0.3f);
    b.sigR = s.material("SignalR", {0.9f, 0.45f, 0.04f}, 0.0f, 0.3f);
    b.chrome = s.material("Chrome", {0.8f, 0.8f, 0.82f}, 1.0f, 0.18f);
    b.rubber = s.material("Rubber", {0.025f, 0.025f, 0.025f}, 0.0f, 0.9f);
    b.engine = s.material("Engine", {0.22f, 0.22f, 0.24f}, 0.8f, 0.4f);
    b.seat = s.material("Seat", {0.03f, 0.03f, 0.03f}, 0.0f, 0.8f);
    b.frame = s.material("Frame", {0.12f, 0.12f, 0.13f}, 0.7f, 0.35f);
    b.lamp = s.material("Headlamp", {0.9f, 0.9f, 0.85f}, 0.0f, 0.1f, {6.0f, 5.8f, 5.2f});
    b.lcd = s.material("DashLCD", {0.1f, 0.3f, 0.35f}, 0.0f, 0.3f, {0.5f, 1.9f, 2.4f});
    b.dashBack = s.material("DashBack", {0.01f, 0.012f, 0.015f}, 0.0f, 0.2f);
}

// Tyre, rim, spokes and disc of one wheel, in the wheel's upright axle frame (spinning about x).
void wheelParts(Bike& b, int wheel, const std::string& prefix, bool kit, bool front) {
    // Wheel geometry is written around the axle at the origin, with x as the axle. A quarter turn
    // about y carries z onto x, which stands the tyre and rim rings upright; hub, discs and spokes
    // are written along their final axes and need no turn.
    Scene& s = b.s;
    Mat4 side = Mat4::trs({0, 0, 0}, Quat::axisAngle({0, 1, 0}, kPi / 2), {1, 1, 1});
    // Unlike Bike::part(), this attaches the primitive without the world inverse, so build must
    // use coordinates relative to the axle, not model space.
    auto child = [&](const std::string& name, int mat, const std::function<void(Prim&)>& build) {
        int n = s.node(name, wheel);
        Prim p = prim(mat);
        build(p);
        s.attach(n, std::move(p));
    };
    // Kit names share one "KitS_" prefix for both wheels, so front or rear has to go into the end
    // of the name, as in "KitS_TyreF". Plain names carry it in the prefix, as in "WheelF_Tyre".
    // The prefix argument has no effect when kit is true.
    std::string base = kit ? std::string("KitS_") : prefix + "_";
    // Ring radius plus tube radius gives the outer radius: 0.245 + 0.055 = 0.3 in front and 0.245
    // + 0.065 = 0.31 at the rear. Both stay just under the axle heights of 0.306 and 0.319 set in
    // makeBikeModel(), so a change here must be matched there.
    child(kit ? base + (front ? "TyreF" : "TyreR") : base + "Tyre", b.rubber,
          [&](Prim& p) { addTorus(p, side, 0.245f, front ? 0.055f : 0.065f, 32, 10, {0.02f, 0.02f, 0.02f}); });
    if (kit) {
        child(std::string("KitS_Rim") + (front ? "F" : "R"), b.black, [&](Prim& p) {
            addTorus(p, side, 0.19f, 0.014f, 28, 6, {0.1f, 0.1f, 0.1f});
            // Three spokes, each made of two tubes that leave the hub 0.5 rad apart and meet at
            // the same point on the rim, forming a narrow V.
            for (int k = 0; k < 3; ++k) {
                float a = 2 * kPi * float(k) / 3.0f;
                Vec3 d{0, std::cos(a), std::sin(a)};
                Vec3 d2{0, std::cos(a + 0.5f), std::sin(a + 0.5f)};
                addTube(p, d * 0.05f, d * 0.19f, 0.016f, 0.012f, 6, {0.1f, 0.1f, 0.1f});
                addTube(p, d2 * 0.05f, d * 0.19f, 0.012f, 0.01f, 6, {0.1f, 0.1f, 0.1f});
            }
        });
    } else {
        child(prefix + "_RimLip", b.black, [&](Prim& p) { addTorus(p, side, 0.19f, 0.016f, 28, 6, {0.1f, 0.1f, 0.1f}); });
        // Each plain spoke is a node of its own, numbered from 1 and spaced 72 degrees apart,
        // whereas the kit rim above keeps its ring and spokes in one primitive.
        for (int k = 0; k < 5; ++k) {
            float a = 2 * kPi * float(k) / 5.0f;
            Vec3 d{0, std::cos(a), std::sin(a)};
            child(prefix + "_Spoke" + std::to_string(k + 1), b.black,
                  [&](Prim& p) { addTube(p, d * 0.05f, d * 0.185f, 0.014f, 0.011f, 6, {0.1f, 0.1f, 0.1f}); });
        }
    }
    child(kit ? base + (front ? "HubF" : "HubR") : prefix + "_Hub", b.engine,
          [&](Prim& p) { addTube(p, {-0.06f, 0, 0}, {0.06f, 0, 0}, 0.05f, 0.05f, 12, {0.3f, 0.3f, 0.3f}); });
    // The front wheel gets a disc on each side, the rear wheel one on the left at x = -0.07. Each
    // disc is a short tube 6 mm thick along the axle.
    for (float x : front ? std::vector<float>{-0.07f, 0.07f} : std::vector<float>{-0.07f}) {
        // The last letter differs in meaning between the schemes: in "KitS_DiscR" it marks the
        // rear wheel, in "WheelF_DiscR" the right side.
        child(kit ? base + (front ? (x < 0 ? "DiscFL" : "DiscFR") : "DiscR") : prefix + (x < 0 ? "_DiscL" : "_DiscR"),
              b.chrome, [&](Prim& p) { addTube(p, {x - 0.003f, 0, 0}, {x + 0.003f, 0, 0}, front ? 0.15f : 0.11f, front ? 0.15f : 0.11f, 24, {0.7f, 0.7f, 0.7f}); });
    }
}

// Hull of a tank, fairing or tail: a box with bevelled corners from a lathe-like stack of rounded sections.
void hull(Prim& p, Vec3 centre, Vec3 size, Vec3 col, float pitch = 0) {
    // The shape is a sphere of radius 0.5 stretched by size, so size gives full extents: a tank
    // width of 0.34 reaches x = -0.17 and 0.17. The scale applies before the turn, so the extents
    // lie along the tilted axes. A positive pitch lifts the front end, which points to -z.
    Mat4 xf = Mat4::trs(centre, Quat::axisAngle({1, 0, 0}, pitch), {size.x, size.y, size.z});
    Prim unit = prim(p.material);
    addSphere(unit, {0, 0, 0}, {0.5f, 0.5f, 0.5f}, 16, 10, col);
    addPrim(p, unit, xf);
}

// Coordinates here are model space and each part hangs directly from the bike node. These parts
// occupy much the same space as the "KitS_" set in bodyS(), and both sets are in the model
// together, so the node names are what keeps them apart.
void bodyShared(Bike& b) {
    int bike = b.bike;
    Vec3 red{0.7f, 0.02f, 0.03f}, dark{0.05f, 0.05f, 0.05f};
    b.part("Frame", bike, b.frame, {0, 0.6f, 0}, [&](Prim& p) {
        for (float x : {-0.12f, 0.12f}) {
            // The factor 0.5 draws the rails in to x = 0.06 each side near the steering head at y
            // 0.98, z -0.49; they widen to 0.12 further back.
            addTube(p, {x * 0.5f, 0.95f, -0.47f}, {x, 0.72f, 0.15f}, 0.025f, 0.025f, 8, dark);
            addTube(p, {x, 0.72f, 0.15f}, {x, 0.45f, 0.16f}, 0.025f, 0.025f, 8, dark);
            addTube(p, {x, 0.78f, 0.1f}, {x * 0.8f, 0.86f, 0.72f}, 0.018f, 0.018f, 8, dark);
        }
    });
    b.part("Tank", bike, b.paint, {0, 0.95f, -0.2f}, [&](Prim& p) { hull(p, {0, 0.96f, -0.2f}, {0.34f, 0.22f, 0.52f}, red, -0.15f); });
    b.part("Seat", bike, b.seat, {0, 0.88f, 0.3f}, [&](Prim& p) { hull(p, {0, 0.88f, 0.28f}, {0.28f, 0.1f, 0.5f}, dark, 0.06f); });
    b.part("Tail", bike, b.paint, {0, 0.9f, 0.65f}, [&](Prim& p) { hull(p, {0, 0.9f, 0.62f}, {0.22f, 0.14f, 0.4f}, red, 0.2f); });
    b.part("TailUnder", bike, b.black, {0, 0.8f, 0.7f}, [&](Prim& p) { addBoxAt(p, {0, 0.8f, 0.72f}, {0.16f, 0.05f, 0.3f}, dark); });
    b.part("Engine", bike, b.engine, {0, 0.5f, -0.1f}, [&](Prim& p) {
        addBoxAt(p, {0, 0.48f, -0.08f}, {0.3f, 0.28f, 0.42f}, {0.3f, 0.3f, 0.32f});
        addBoxAt(p, {0, 0.68f, -0.18f}, {0.26f, 0.16f, 0.2f}, {0.3f, 0.3f, 0.32f}, Quat::axisAngle({1, 0, 0}, 0.4f));
        addTube(p, {-0.17f, 0.45f, -0.05f}, {0.17f, 0.45f, -0.05f}, 0.09f, 0.09f, 14, {0.3f, 0.3f, 0.32f});
    });
    b.part("Radiator", bike, b.frame, {0, 0.62f, -0.38f}, [&](Prim& p) { addBoxAt(p, {0, 0.62f, -0.38f}, {0.3f, 0.26f, 0.05f}, dark, Quat::axisAngle({1, 0, 0}, -0.3f)); });
    b.part("Exhaust", bike, b.chrome, {0.19f, 0.5f, 0.3f}, [&](Prim& p) {
        addTube(p, {0.08f, 0.42f, -0.2f}, {0.16f, 0.36f, 0.15f}, 0.028f, 0.028f, 10, {0.7f, 0.7f, 0.7f});
        // The silencer starts at the exact end point of the header pipe above, so moving that
        // joint means editing both lines.
        addTube(p, {0.16f, 0.36f, 0.15f}, {0.192f, 0.592f, 0.672f}, 0.06f, 0.05f, 14, {0.7f, 0.7f, 0.7f});
    });
    b.part("BrakeLamp", bike, b.brake, {0, 0.86f, 0.83f}, [&](Prim& p) { addBoxAt(p, {0, 0.86f, 0.83f}, {0.12f, 0.04f, 0.03f}, {1, 0.1f, 0.1f}); });
    b.part("Footpegs", bike, b.chrome, {0, 0.4f, 0.12f}, [&](Prim& p) { addTube(p, {-0.26f, 0.4f, 0.12f}, {0.26f, 0.4f, 0.12f}, 0.012f, 0.012f, 6, {0.7f, 0.7f, 0.7f}); });
}

// Builds bike S's own body under the same bike node as the shared parts. The "KitS_" prefix must
// stay on every name, since without it names such as "Tank" and "Seat" would clash with those from
// bodyShared().
void bodyS(Bike& b) {
    int bike = b.bike;
    Vec3 red{0.7f, 0.02f, 0.03f}, dark{0.05f, 0.05f, 0.05f};
    b.part("KitS_Frame", bike, b.frame, {0, 0.6f, 0}, [&](Prim& p) {
        for (float x : {-0.13f, 0.13f}) {
            // A pitch of 0.35 raises the front of this beam. Half its length of 0.62 times sin
            // 0.35 is about 0.106, so it runs from about y 0.886 in front down to 0.674 at the
            // back.
            addBoxAt(p, {x, 0.78f, -0.18f}, {0.04f, 0.1f, 0.62f}, dark, Quat::axisAngle({1, 0, 0}, 0.35f));
            addTube(p, {x, 0.8f, 0.12f}, {x * 0.7f, 0.88f, 0.74f}, 0.016f, 0.016f, 8, dark);
        }
    });
    b.part("KitS_Tank", bike, b.paint, {0, 0.96f, -0.18f}, [&](Prim& p) { hull(p, {0, 0.97f, -0.18f}, {0.36f, 0.2f, 0.5f}, red, -0.2f); });
    b.part("KitS_Fairing", bike, b.paint, {0, 0.78f, -0.5f}, [&](Prim& p) {
        hull(p, {0, 0.8f, -0.5f}, {0.42f, 0.42f, 0.36f}, red, 0.5f);
        hull(p, {0, 0.55f, -0.15f}, {0.38f, 0.28f, 0.6f}, red, 0.1f);
    });
    b.part("KitS_AccentStripe", bike, b.black, {0, 0.6f, -0.3f}, [&](Prim& p) {
        for (float x : {-0.2f, 0.2f}) addBoxAt(p, {x, 0.62f, -0.2f}, {0.02f, 0.05f, 0.5f}, dark, Quat::axisAngle({1, 0, 0}, 0.25f));
    });
    b.part("KitS_Screen", bike, b.glass, {0, 1.02f, -0.58f}, [&](Prim& p) { addBoxAt(p, {0, 1.02f, -0.6f}, {0.26f, 0.2f, 0.01f}, {0.6f, 0.7f, 0.8f}, Quat::axisAngle({1, 0, 0}, -0.55f)); });
    b.part("KitS_Seat", bike, b.seat, {0, 0.86f, 0.28f}, [&](Prim& p) { hull(p, {0, 0.87f, 0.28f}, {0.26f, 0.08f, 0.42f}, dark, 0.08f); });
    b.part("KitS_Tail", bike, b.paint, {0, 0.92f, 0.62f}, [&](Prim& p) { hull(p, {0, 0.92f, 0.62f}, {0.2f, 0.12f, 0.46f}, red, 0.25f); });
    b.part("KitS_Engine", bike, b.engine, {0, 0.5f, -0.1f}, [&](Prim& p) {
        addBoxAt(p, {0, 0.47f, -0.08f}, {0.3f, 0.26f, 0.4f}, {0.3f, 0.3f, 0.32f});
        addTube(p, {-0.17f, 0.42f, -0.05f}, {0.17f, 0.42f, -0.05f}, 0.09f, 0.09f, 14, {0.3f, 0.3f, 0.32f});
    });
    b.part("KitS_Exhaust", bike, b.chrome, {0.2f, 0.4f, 0.4f}, [&](Prim& p) {
        addTube(p, {0.06f, 0.35f, -0.2f}, {0.15f, 0.3f, 0.3f}, 0.03f, 0.03f, 10, {0.7f, 0.7f, 0.7f});
        // Shares its start point with the end of the pipe above; the two have to move together.
        addTube(p, {0.15f, 0.3f, 0.3f}, {0.2165f, 0.422f, 0.661f}, 0.055f, 0.045f, 14, {0.7f, 0.7f, 0.7f});
    });
    b.part("KitS_BrakeLamp", bike, b.brake, {0, 0.859f, 0.84f}, [&](Prim& p) { addBoxAt(p, {0, 0.859f, 0.84f}, {0.1f, 0.035f, 0.03f}, {1, 0.1f, 0.1f}); });
    b.part("KitS_HeadLamp", bike, b.lamp, {0, 0.8f, -0.68f}, [&](Prim& p) {
        for (float x : {-0.07f, 0.07f}) addBoxAt(p, {x, 0.8f, -0.675f}, {0.09f, 0.035f, 0.03f}, {1, 1, 1}, Quat::axisAngle({1, 0, 0}, 0.5f));
    });
    b.part("KitS_Pegs", bike, b.chrome, {0, 0.42f, 0.14f}, [&](Prim& p) { addTube(p, {-0.25f, 0.42f, 0.14f}, {0.25f, 0.42f, 0.14f}, 0.012f, 0.012f, 6, {0.7f, 0.7f, 0.7f}); });
}

// Pieces of the four other bikes: G sport-tourer (full fairing), N naked, M supermoto, C café cruiser.
void bodyKits(Bike& b) {
    // Parts for all the bikes handled here are added in one pass, whichever bike is to be shown.
    // Pieces without a "Kit" prefix, such as the fairing and mirrors, follow the plain naming.
    int bike = b.bike;
    Vec3 red{0.7f, 0.02f, 0.03f}, dark{0.05f, 0.05f, 0.05f};
    b.part("Fairing", bike, b.paint, {0, 0.75f, -0.45f}, [&](Prim& p) {
        hull(p, {0, 0.82f, -0.5f}, {0.5f, 0.46f, 0.4f}, red, 0.45f);
        hull(p, {0, 0.6f, -0.2f}, {0.44f, 0.32f, 0.62f}, red, 0.1f);
    });
    b.part("BellyPan", bike, b.black, {0, 0.3f, -0.1f}, [&](Prim& p) { hull(p, {0, 0.32f, -0.1f}, {0.3f, 0.1f, 0.5f}, dark); });
    b.part("Windscreen", bike, b.glass, {0, 1.05f, -0.6f}, [&](Prim& p) { addBoxAt(p, {0, 1.05f, -0.62f}, {0.3f, 0.24f, 0.01f}, {0.6f, 0.7f, 0.8f}, Quat::axisAngle({1, 0, 0}, -0.5f)); });
    b.part("RamAir", bike, b.black, {0, 0.72f, -0.7f}, [&](Prim& p) { addBoxAt(p, {0, 0.68f, -0.71f}, {0.1f, 0.06f, 0.04f}, dark); });
    // With forward at -z and y up, positive x is the right side, so sgn = 1 builds the right part.
    for (int sgn : {1, -1}) {
        // Two suffix schemes are in use: headlights and mirrors end in "+1" or "-1", while
        // stripes, numbers and vents end in "R" or "L". Code that looks parts up by name has to
        // follow the one used for that part.
        std::string suffix = sgn > 0 ? "+1" : "-1";
        float x = 0.09f * float(sgn);
        b.part("Headlight" + suffix, bike, b.lamp, {x, 0.82f, -0.7f}, [&](Prim& p) { addBoxAt(p, {x, 0.82f, -0.69f}, {0.1f, 0.045f, 0.03f}, {1, 1, 1}, Quat::axisAngle({1, 0, 0}, 0.5f)); });
        b.part("Mirror" + suffix, bike, b.black, {0.26f * float(sgn), 1.08f, -0.52f}, [&](Prim& p) { addBoxAt(p, {0.26f * float(sgn), 1.08f, -0.52f}, {0.11f, 0.06f, 0.03f}, dark); });
        // The mirror housing is 0.03 deep around z = -0.52, so its rear face is at -0.505. The
        // glass reaches back to -0.5015, which leaves it 3.5 mm proud of the housing and visible
        // to the rider.
        b.part("MirrorGlass" + suffix, bike, b.chrome, {0.26f * float(sgn), 1.08f, -0.5f}, [&](Prim& p) { addBoxAt(p, {0.26f * float(sgn), 1.08f, -0.504f}, {0.09f, 0.045f, 0.005f}, {0.8f, 0.8f, 0.8f}); });
        b.part("MirrorStalk" + suffix, bike, b.black, {0.2f * float(sgn), 1.03f, -0.55f}, [&](Prim& p) { addTube(p, {0.16f * float(sgn), 0.98f, -0.56f}, {0.24f * float(sgn), 1.07f, -0.53f}, 0.008f, 0.008f, 6, dark); });
        std::string lr = sgn > 0 ? "R" : "L";
        float sx = 0.23f * float(sgn);
        b.part("Stripe" + lr, bike, b.black, {sx, 0.62f, -0.2f}, [&](Prim& p) { addBoxAt(p, {sx, 0.62f, -0.2f}, {0.01f, 0.04f, 0.5f}, dark, Quat::axisAngle({1, 0, 0}, 0.2f)); });
        b.part("Number" + lr, bike, b.helmet, {0.12f * float(sgn), 0.9f, 0.62f}, [&](Prim& p) { addBoxAt(p, {0.115f * float(sgn), 0.9f, 0.64f}, {0.005f, 0.08f, 0.14f}, {0.9f, 0.9f, 0.9f}); });
        b.part("Vent" + lr, bike, b.black, {0.22f * float(sgn), 0.72f, -0.35f}, [&](Prim& p) { addBoxAt(p, {0.225f * float(sgn), 0.72f, -0.35f}, {0.01f, 0.07f, 0.12f}, dark); });
    }
    b.part("KitG_Topbox", bike, b.paint, {0, 1.0f, 0.8f}, [&](Prim& p) { addBoxAt(p, {0, 1.02f, 0.82f}, {0.36f, 0.24f, 0.3f}, red); });
    b.part("KitG_Exhaust", bike, b.chrome, {0, 0.86f, 0.88f}, [&](Prim& p) {
        for (float x : {-0.065f, 0.065f}) addTube(p, {x, 0.8f, 0.6f}, {x, 0.8614f, 0.8849f}, 0.03f, 0.03f, 10, {0.7f, 0.7f, 0.7f});
    });
    b.part("KitN_Pod", bike, b.black, {0, 0.95f, -0.62f}, [&](Prim& p) { addSphere(p, {0, 0.95f, -0.62f}, {0.1f, 0.1f, 0.08f}, 14, 8, dark); });
    // The pod's front is at z = -0.62 - 0.08 = -0.70, and the lamp disc ends at -0.705, so it
    // stands 5 mm in front instead of being buried in the pod.
    b.part("KitN_Lamp", bike, b.lamp, {0, 0.95f, -0.69f}, [&](Prim& p) { addTube(p, {0, 0.95f, -0.69f}, {0, 0.95f, -0.705f}, 0.07f, 0.07f, 16, {1, 1, 1}); });
    b.part("KitM_Plate", bike, b.helmet, {0, 1.0f, -0.62f}, [&](Prim& p) { addBoxAt(p, {0, 0.98f, -0.63f}, {0.24f, 0.22f, 0.02f}, {0.9f, 0.9f, 0.9f}, Quat::axisAngle({1, 0, 0}, -0.35f)); });
    b.part("KitM_Fender", bike, b.paint, {0, 0.72f, -0.75f}, [&](Prim& p) { addBoxAt(p, {0, 0.72f, -0.76f}, {0.14f, 0.02f, 0.5f}, red, Quat::axisAngle({1, 0, 0}, 0.15f)); });
    b.part("KitC_Bags", bike, b.seat, {0, 0.75f, 0.55f}, [&](Prim& p) {
        for (float x : {-0.2f, 0.2f}) hull(p, {x, 0.72f, 0.55f}, {0.14f, 0.26f, 0.4f}, dark);
    });
    b.part("KitC_Backrest", bike, b.chrome, {0, 1.0f, 0.72f}, [&](Prim& p) {
        for (float x : {-0.11f, 0.11f}) addTube(p, {x, 0.88f, 0.72f}, {x, 1.12f, 0.76f}, 0.012f, 0.012f, 6, {0.7f, 0.7f, 0.7f});
        addBoxAt(p, {0, 1.1f, 0.76f}, {0.24f, 0.12f, 0.04f}, {0.05f, 0.05f, 0.05f});
    });
}

// Seven-segment masks: a top, b top right, c bottom right, d bottom, e bottom left, f top left, g middle.
const uint8_t kSeg[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

// Draws one seven-segment character centred on cx, cy. Bit i of the mask lights seg[i], with bit 0
// as segment a and bit 6 as g, so the table below must keep the order a to g. The top bit of the
// mask is ignored.
void segments(Prim& p, uint8_t mask, float cx, float cy, float h, Vec3 col) {
    // Width and bar thickness scale with h, which is the distance between the centre lines of the
    // top and bottom bars. At z = 0.004 the 2 mm deep bars start 3 mm in front of the housing,
    // whose face lies at z = 0.
    float w = h * 0.55f, t = h * 0.12f, z = 0.004f;
    struct S { float x, y, sx, sy; } seg[7] = {
        {0, h / 2, w, t}, {w / 2, h / 4, t, h / 2}, {w / 2, -h / 4, t, h / 2}, {0, -h / 2, w, t},
        {-w / 2, -h / 4, t, h / 2}, {-w / 2, h / 4, t, h / 2}, {0, 0, w, t}};
    for (int i = 0; i < 7; ++i)
        if (mask & (1 << i)) addBoxAt(p, {cx + seg[i].x, cy + seg[i].y, z}, {seg[i].sx, seg[i].sy, 0.002f}, col);
}

// Builds the display as a set of ready-made meshes, not as one that changes: each digit, gear,
// unit and bar length exists as its own node, stacked in the same place. Showing a value means
// making one node per group visible and hiding the rest, and the node names carry the value.
void dashboard(Bike& b, int tft) {
    Scene& s = b.s;
    Vec3 cyan{0.3f, 0.9f, 1.0f};
    // Coordinates are in the display's own frame, with x to the rider's right and z out of the
    // screen, so no world inverse is applied.
    auto add = [&](const std::string& name, int mat, const std::function<void(Prim&)>& build) {
        int n = s.node(name, tft);
        Prim p = prim(mat);
        build(p);
        s.attach(n, std::move(p));
    };
    add("KitS_TFTHousing", b.dashBack, [&](Prim& p) { addBoxAt(p, {0, 0, -0.012f}, {0.18f, 0.1f, 0.024f}, {0.02f, 0.02f, 0.02f}); });
    // Centres of the three digits, slot 0 on the left. A digit of height 0.036 is 0.0198 + 0.0043
    // = 0.0241 wide including its bars, so the 0.028 spacing leaves a gap of about 4 mm.
    const float digitX[3] = {-0.04f, -0.012f, 0.016f};
    for (int slot = 0; slot < 3; ++slot)
        for (int v = 0; v <= 9; ++v)
            add("KitS_D" + std::to_string(slot) + "_" + std::to_string(v), b.lcd,
                [&](Prim& p) { segments(p, kSeg[v], digitX[slot], -0.006f, 0.036f, cyan); });
    // Gear: 0 is neutral, shown as a small "n".
    for (int g = 0; g <= 6; ++g)
        add("KitS_Gear_" + std::to_string(g), b.lcd,
            [&](Prim& p) { segments(p, g == 0 ? 0x54 : kSeg[g], 0.062f, 0.0f, 0.026f, cyan); });
    // Units: 0 km/h ("k" as an h-shape), 1 mph ("P").
    add("KitS_Unit_0", b.lcd, [&](Prim& p) { segments(p, 0x74, 0.062f, -0.034f, 0.014f, cyan); });
    // The masks for letters work like those for digits: 0x73 sets bits 0, 1, 4, 5 and 6, which are
    // segments a, b, e, f and g and together form the "P".
    add("KitS_Unit_1", b.lcd, [&](Prim& p) { segments(p, 0x73, 0.062f, -0.034f, 0.014f, cyan); });
    // Speed bar: mesh n lights the first n of 36 segments.
    for (int n = 1; n <= 36; ++n)
        add("KitS_Bar_" + std::to_string(n), b.lcd, [&](Prim& p) {
            // Each bar mesh holds all its lower segments too, so one visible mesh is enough for
            // any length.
            for (int k = 0; k < n; ++k) {
                // Steps of 4.4 mm with 3.2 mm wide segments leave gaps of 1.2 mm. The last
                // segment, k = 35, lands at -0.077 + 0.154 = 0.077, which centres the full bar on
                // the display.
                float x = -0.077f + 0.0044f * float(k);
                // Height grows from 4 mm to 11 mm. Adding half of it to y below keeps the bottom
                // edge level at 0.034, and the tallest segment ends at 0.045, inside the housing's
                // half height of 0.05.
                float hgt = 0.004f + 0.0002f * float(k);
                // Colour shifts from green towards red; at k = 35 it is 0.99, 0.3, 0.3, so 36
                // segments still fit the range 0 to 1.
                addBoxAt(p, {x, 0.034f + hgt / 2, 0.004f}, {0.0032f, hgt, 0.002f}, {0.5f + 0.014f * float(k), 1.0f - 0.02f * float(k), 0.3f});
            }
        });
}

// One row of the skeleton table. Positions are in model space, not relative to the parent. A
// parent has to appear in an earlier row, because rider() looks it up by name while it creates the
// nodes in table order.
struct Joint {
    const char* name;
    const char* parent;
    Vec3 pos;
};

// Rider skeleton in the riding pose (right side; the left mirrors it).
const Joint kSkeleton[] = {
    {"Hips", "Rider", {0, 0.97f, 0.17f}},        {"Spine", "Hips", {0, 1.07f, 0.12f}},
    {"Spine1", "Spine", {0, 1.18f, 0.05f}},      {"Spine2", "Spine1", {0, 1.29f, -0.03f}},
    {"Neck", "Spine2", {0, 1.42f, -0.11f}},      {"Head", "Neck", {0, 1.5f, -0.16f}},
    {"UpperArmR", "Spine2", {0.19f, 1.37f, -0.08f}}, {"ForearmR", "UpperArmR", {0.27f, 1.17f, -0.2f}},
    {"HandR", "ForearmR", {0.3f, 1.04f, -0.33f}},
    {"Index1R", "HandR", {0.29f, 1.02f, -0.38f}}, {"Index2R", "Index1R", {0.285f, 1.0f, -0.405f}},
    {"Index3R", "Index2R", {0.28f, 0.98f, -0.42f}},
    {"Middle1R", "HandR", {0.315f, 1.015f, -0.38f}}, {"Middle2R", "Middle1R", {0.312f, 0.995f, -0.405f}},
    {"Middle3R", "Middle2R", {0.31f, 0.975f, -0.42f}},
    {"UpperArmL", "Spine2", {-0.19f, 1.37f, -0.08f}}, {"ForearmL", "UpperArmL", {-0.27f, 1.17f, -0.2f}},
    {"HandL", "ForearmL", {-0.3f, 1.04f, -0.33f}},
    {"ThighR", "Hips", {0.1f, 0.93f, 0.17f}},   {"ShinR", "ThighR", {0.19f, 0.8f, -0.2f}},
    {"FootR", "ShinR", {0.2f, 0.42f, 0.08f}},   {"ToeR", "FootR", {0.2f, 0.38f, -0.06f}},
    {"ThighL", "Hips", {-0.1f, 0.93f, 0.17f}},  {"ShinL", "ThighL", {-0.19f, 0.8f, -0.2f}},
    {"FootL", "ShinL", {-0.2f, 0.42f, 0.08f}},  {"ToeL", "FootL", {-0.2f, 0.38f, -0.06f}},
};

// Builds the skeleton first, then the body around the joint positions, then the skin, and last the
// rigid helmet pieces. Limb ends are read back from the placed joints, so editing the pose in
// kSkeleton reshapes the body with it.
void rider(Bike& b) {
    Scene& s = b.s;
    int riderNode = s.node("Rider", b.bike);
    // Holds node indices in table order. A vertex refers to a joint by its position in this list,
    // not by node index, so skin.joints must be filled in the same order.
    std::vector<int> joints;
    for (const Joint& j : kSkeleton) {
        int parent = s.find(j.parent);
        joints.push_back(s.nodeAt(j.name, parent, j.pos));
    }
    auto jointIndex = [&](const char* name) {
        for (size_t i = 0; i < joints.size(); ++i)
            if (s.nodes[size_t(joints[i])].name == name) return int(i);
        // An unknown name falls back to joint 0, the hips, without any error, so a misspelt joint
        // name shows up only as vertices following the wrong bone.
        return 0;
    };
    auto jointPos = [&](const char* name) { return s.world(s.find(name)).transformPoint({0, 0, 0}); };

    // Skinned body: each limb is a tube from one joint to the next, blended into the child near its end.
    std::vector<Prim> body;
    // The order fixes the bodyPart numbers used below: 0 suit, 1 dark suit, 2 glove, 3 boot.
    for (int m : {b.suit, b.suitDark, b.glove, b.boot}) body.push_back(prim(m));
    auto limb = [&](int bodyPart, const char* from, const char* to, float r0, float r1, const char* fromJ,
                    const char* toJ, Vec3 col) {
        Prim& p = body[size_t(bodyPart)];
        // Vertices from this index on are the ones this call adds; only they get weights, since
        // earlier limbs in the same primitive already have theirs.
        size_t first = p.pos.size();
        Vec3 a = jointPos(from), c = jointPos(to);
        addTube(p, a, c, r0, r1, 10, col, true);
        // A ball at the far end rounds off the joint and covers the seam where the next limb
        // begins.
        addSphere(p, c, {r1, r1, r1}, 10, 6, col);
        int ja = jointIndex(fromJ), jb = jointIndex(toJ);
        Vec3 d = c - a;
        // Used as a divisor below, so the two end joints must not share a position.
        float len2 = d.lengthSq();
        for (size_t i = first; i < p.pos.size(); ++i) {
            float t = clampf(dot(p.pos[i] - a, d) / len2, 0, 1.2f);
            // t is the position along the limb, 0 at the start and 1 at the end. The child's share
            // is 0 up to t = 0.75, 0.3 at t = 0.9 and 0.5 from t = 1 on, so the end ball is shared
            // equally and the skin bends smoothly.
            float wb = clampf((t - 0.75f) / 0.5f, 0, 0.5f);
            // Each vertex gets four joint slots and four weights, with the unused ones at zero and
            // the weights adding up to 1. Both arrays must stay in step with p.pos. The indices
            // are stored as bytes, which the 26 joints fit.
            p.joints.insert(p.joints.end(), {uint8_t(ja), uint8_t(jb), 0, 0});
            p.weights.insert(p.weights.end(), {1 - wb, wb, 0, 0});
        }
    };
    // Adds an ellipsoid that follows a single joint at full weight, for parts that should not
    // bend, such as the hands and the pelvis.
    auto blob = [&](int bodyPart, Vec3 c, Vec3 r, const char* j, Vec3 col, Quat q = {0, 0, 0, 1}) {
        Prim& p = body[size_t(bodyPart)];
        size_t first = p.pos.size();
        addSphere(p, c, r, 12, 8, col, q);
        int ji = jointIndex(j);
        for (size_t i = first; i < p.pos.size(); ++i) {
            p.joints.insert(p.joints.end(), {uint8_t(ji), 0, 0, 0});
            p.weights.insert(p.weights.end(), {1, 0, 0, 0});
        }
    };
    Vec3 blue{0.1f, 0.25f, 0.8f}, black{0.03f, 0.03f, 0.03f};
    // Torso from the hips up through the chest, leaning forward.
    limb(0, "Hips", "Spine1", 0.15f, 0.16f, "Hips", "Spine1", blue);
    // The tube reaches up to the neck, but its vertices blend from Spine1 into Spine2, so turning
    // the neck does not pull the chest along.
    limb(0, "Spine1", "Neck", 0.16f, 0.12f, "Spine1", "Spine2", blue);
    blob(0, jointPos("Spine2") + Vec3{0, 0.02f, 0}, {0.19f, 0.13f, 0.12f}, "Spine2", blue);
    limb(1, "Neck", "Head", 0.055f, 0.05f, "Neck", "Head", black);
    blob(1, jointPos("Hips") + Vec3{0, -0.02f, 0.02f}, {0.17f, 0.1f, 0.14f}, "Hips", black);
    for (const char* side : {"R", "L"}) {
        std::string ua = std::string("UpperArm") + side, fa = std::string("Forearm") + side, ha = std::string("Hand") + side;
        std::string th = std::string("Thigh") + side, sh = std::string("Shin") + side, ft = std::string("Foot") + side;
        std::string to = std::string("Toe") + side;
        limb(0, ua.c_str(), fa.c_str(), 0.055f, 0.048f, ua.c_str(), fa.c_str(), blue);
        limb(0, fa.c_str(), ha.c_str(), 0.047f, 0.04f, fa.c_str(), ha.c_str(), blue);
        blob(2, jointPos(ha.c_str()) + Vec3{0, -0.01f, -0.03f}, {0.04f, 0.03f, 0.055f}, ha.c_str(), black);
        limb(1, th.c_str(), sh.c_str(), 0.08f, 0.06f, th.c_str(), sh.c_str(), black);
        limb(1, sh.c_str(), ft.c_str(), 0.058f, 0.05f, sh.c_str(), ft.c_str(), black);
        limb(3, ft.c_str(), to.c_str(), 0.05f, 0.04f, ft.c_str(), to.c_str(), black);
    }
    // Only the right hand has finger joints in the skeleton. Three joints per finger give two
    // tubes, hence k stops at 2.
    for (const char* f : {"Index", "Middle"})
        for (int k = 1; k <= 2; ++k) {
            std::string a = std::string(f) + std::to_string(k) + "R", c = std::string(f) + std::to_string(k + 1) + "R";
            limb(2, a.c_str(), c.c_str(), 0.011f, 0.01f, a.c_str(), c.c_str(), black);
        }
    int bodyNode = s.node("RiderBody", riderNode);
    Skin skin;
    for (int j : joints) {
        skin.joints.push_back(j);
        // Inverse binds are taken from the joints as they stand now, which makes the riding pose
        // the rest pose: until a joint moves, each vertex stays where it was built. Joints must
        // therefore be placed before this step.
        skin.inverseBinds.push_back(s.world(j).inverse());
    }
    s.skins.push_back(skin);
    // Index 0 is right only because this is the first skin added to the scene; adding another one
    // before it would need a different index here.
    s.nodes[size_t(bodyNode)].skin = 0;
    for (Prim& p : body) {
        // Clearing first matters: resize() fills only new elements, so without it the colours
        // passed to limb() and blob() would remain.
        p.col.clear();  // skinned primitives carry no pigment colour
        p.col.resize(p.pos.size(), Vec3{1, 1, 1});
        // Attached without the world inverse, because the inverse binds expect vertices in model
        // space and glTF ignores the transform of a skinned mesh's own node.
        s.attach(bodyNode, std::move(p));
    }

    // Helmet pieces ride on the head joint.
    int head = s.find("Head");
    Vec3 hp = jointPos("Head");
    // The helmet pieces are ordinary nodes below the head joint and carry no weights; they follow
    // the head through the node hierarchy.
    b.part("Helmet", head, b.helmet, hp, [&](Prim& p) { addSphere(p, hp + Vec3{0, 0.06f, 0.0f}, {0.135f, 0.145f, 0.16f}, 18, 12, {0.9f, 0.9f, 0.9f}); });
    b.part("Visor", head, b.visor, hp, [&](Prim& p) { addSphere(p, hp + Vec3{0, 0.06f, -0.07f}, {0.12f, 0.055f, 0.1f}, 16, 8, {0.05f, 0.05f, 0.05f}); });
    b.part("HelmetSpoiler", head, b.black, hp, [&](Prim& p) { addBoxAt(p, hp + Vec3{0, 0.17f, 0.11f}, {0.16f, 0.03f, 0.08f}, {0.05f, 0.05f, 0.05f}, Quat::axisAngle({1, 0, 0}, 0.3f)); });
}

}  // namespace

// Order matters here: materials, then the bike node, then the steering node, since later parts
// refer to all three. The wheels, body and rider follow, and the finished scene is serialised at
// the end.
std::vector<uint8_t> makeBikeModel() {
    Bike b;
    materials(b);
    Scene& s = b.s;
    b.bike = s.node("Bike", -1);
    const float rake = 0.33f;
    Quat rakeQ = Quat::axisAngle({1, 0, 0}, rake);
    // The node is tilted by the rake, so its local y axis is the steering axis and turning it
    // about that axis steers everything below it. The children are still written in model space,
    // because part() converts them.
    b.steer = s.nodeAt("Steer", b.bike, {0, 0.98f, -0.49f}, rakeQ);
    int steer = b.steer;
    Vec3 dark{0.05f, 0.05f, 0.05f}, silver{0.7f, 0.7f, 0.7f};

    // Steering: bars, clamps, upper fork tubes, grips, levers, signals, dashboard.
    b.part("TopClamp", steer, b.engine, {0, 0.98f, -0.49f}, [&](Prim& p) { addBoxAt(p, {0, 0.97f, -0.5f}, {0.26f, 0.04f, 0.1f}, silver, rakeQ); });
    b.part("Handlebar", steer, b.black, {0, 1.0f, -0.4f}, [&](Prim& p) {
        addTube(p, {-0.3f, 1.01f, -0.36f}, {-0.05f, 0.99f, -0.46f}, 0.011f, 0.011f, 8, dark);
        addTube(p, {0.3f, 1.01f, -0.36f}, {0.05f, 0.99f, -0.46f}, 0.011f, 0.011f, 8, dark);
    });
    b.part("KitS_Clipons", steer, b.black, {0, 1.0f, -0.4f}, [&](Prim& p) {
        addTube(p, {-0.3f, 1.009f, -0.359f}, {-0.06f, 0.97f, -0.47f}, 0.011f, 0.011f, 8, dark);
        addTube(p, {0.3f, 1.009f, -0.359f}, {0.06f, 0.97f, -0.47f}, 0.011f, 0.011f, 8, dark);
    });
    // Unit vector down the steering axis, about (0, -0.946, -0.324). Following it from the head at
    // y 0.98, z -0.49 to axle height 0.306 gives z of about -0.72, which is the front axle
    // position used below.
    Vec3 axisDown = rakeQ.rotate({0, -1, 0});
    Vec3 head{0, 0.98f, -0.49f};
    for (float x : {-0.09f, 0.09f}) {
        std::string lr = x < 0 ? "L" : "R";
        b.part("ForkUpper" + lr, steer, b.chrome, head + Vec3{x, 0, 0}, [&](Prim& p) { addTube(p, head + Vec3{x, 0.02f, 0}, head + Vec3{x, 0, 0} + axisDown * 0.38f, 0.022f, 0.022f, 10, silver); });
    }
    for (int sgn : {1, -1}) {
        std::string lr = sgn > 0 ? "R" : "L";
        float x = float(sgn);
        Vec3 grip{0.312f * x, 1.009f, -0.359f};
        // For the right grip x is 1 and the turn sends local z to +x; for the left it is -1 and z
        // goes to -x.
        Quat gripRot = Quat::axisAngle({0, 1, 0}, kPi / 2 * x);  // local z along the bar, outwards
        int gripNode = s.nodeAt("Grip" + lr, steer, grip, gripRot);
        {
            Prim p = prim(b.rubber);
            // Written in the grip node's own frame, along its local z, so it is attached directly
            // and not through part().
            addTube(p, {0, 0, -0.06f}, {0, 0, 0.06f}, 0.018f, 0.018f, 10, dark);
            s.attach(gripNode, std::move(p));
        }
        // Marks the same point as the grip node but without the quarter turn, and holds no
        // geometry.
        s.nodeAt("Grip" + lr + "_pt", steer, grip);
        b.part("KitS_Grip" + lr, steer, b.rubber, grip, [&](Prim& p) { addTube(p, grip - Vec3{0.06f * x, 0, 0}, grip + Vec3{0.06f * x, 0, 0}, 0.019f, 0.019f, 10, dark); });
        Vec3 lever{0.217f * x, 1.012f, -0.449f};
        // The lever node pivots; its blades hang below it so the rig keeps them apart from the static bar parts.
        int lv = s.nodeAt("Lever" + lr, steer, lever);
        b.part("Lever" + lr + "_Blade", lv, b.chrome, lever, [&](Prim& p) { addTube(p, lever, lever + Vec3{0.17f * x, -0.005f, 0.03f}, 0.007f, 0.006f, 6, silver); });
        b.part("KitS_Lever" + lr, lv, b.black, lever, [&](Prim& p) { addTube(p, lever, lever + Vec3{0.15f * x, -0.004f, 0.025f}, 0.007f, 0.005f, 6, dark); });
        b.part("KitS_Signal" + lr, steer, sgn > 0 ? b.sigR : b.sigL, {0.14f * x, 0.82f, -0.66f}, [&](Prim& p) { addBoxAt(p, {0.15f * x, 0.82f, -0.66f}, {0.05f, 0.02f, 0.02f}, {1, 0.5f, 0.05f}); });
    }
    b.part("HeadLamp", steer, b.lamp, {0, 0.84f, -0.66f}, [&](Prim& p) { addTube(p, {0, 0.84f, -0.64f}, {0, 0.84f, -0.665f}, 0.075f, 0.075f, 16, {1, 1, 1}); });
    // The tilt of -0.7 about x turns the face of the display up and back towards the rider.
    int tft = s.nodeAt("DevoTFT", steer, {0, 1.08f, -0.56f}, Quat::axisAngle({1, 0, 0}, -0.7f));
    dashboard(b, tft);

    // Sliding fork parts and the front wheel (axle origin on the steering axis).
    Vec3 axleF{0, 0.306f, -0.72f};
    for (float x : {-0.09f, 0.09f}) {
        std::string lr = x < 0 ? "L" : "R";
        // The lower tube begins 0.3 down the axis while the upper one ends at 0.38, so they
        // overlap by 0.08 and the lower can slide that far out before a gap opens.
        Vec3 top = head + Vec3{x, 0, 0} + axisDown * 0.3f;
        b.part("ForkLower" + lr, steer, b.black, top, [&](Prim& p) { addTube(p, top, axleF + Vec3{x, 0, 0}, 0.03f, 0.03f, 10, dark); });
        b.part("ForkFoot" + lr, steer, b.engine, axleF + Vec3{x, 0, 0}, [&](Prim& p) { addBoxAt(p, axleF + Vec3{x, 0, 0}, {0.04f, 0.07f, 0.06f}, silver, rakeQ); });
        // The factor 0.8 puts the caliper at x = 0.072 each side, so its 0.03 width straddles the
        // brake disc at 0.07.
        b.part("CaliperF" + lr, steer, b.paint, axleF + Vec3{x * 0.8f, 0.1f, 0.08f}, [&](Prim& p) { addBoxAt(p, axleF + Vec3{x * 0.8f, 0.1f, 0.09f}, {0.03f, 0.09f, 0.05f}, {0.8f, 0.1f, 0.1f}, rakeQ); });
    }
    b.part("FenderF", steer, b.paint, axleF + Vec3{0, 0.33f, 0}, [&](Prim& p) {
        // A curved strip over the tyre, from just behind the top to ahead of it.
        for (int k = 0; k < 6; ++k) {
            // The angle is measured from straight up, with negative values towards the front. Six
            // steps of 0.26 cover -0.7 to 0.86 rad, and each plate sits at the middle of its step.
            float a0 = -0.7f + 0.26f * float(k), a1 = a0 + 0.26f, am = (a0 + a1) * 0.5f;
            Vec3 c = axleF + Vec3{0, std::cos(am) * 0.35f, std::sin(am) * 0.35f};
            // Each plate is 0.35 * 0.27 = 0.0945 long while the arc per step is 0.091, so
            // neighbours overlap slightly. Turning by am keeps the plate at right angles to the
            // radius.
            addBoxAt(p, c, {0.13f, 0.015f, 0.35f * 0.27f}, {0.7f, 0.02f, 0.03f}, Quat::axisAngle({1, 0, 0}, am));
        }
    });
    // Bike S's fork legs, calipers and front fender all hang from this one node, so a single move
    // slides them together. The shared bikes have separate nodes for each of these parts.
    int devoFork = s.nodeAt("DevoFork", steer, head + axisDown * 0.3f);
    b.part("KitS_ForkLegs", devoFork, b.engine, head, [&](Prim& p) {
        for (float x : {-0.09f, 0.09f}) {
            addTube(p, head + Vec3{x, 0, 0} + axisDown * 0.3f, axleF + Vec3{x, 0, 0}, 0.032f, 0.03f, 10, {0.8f, 0.6f, 0.1f});
            addBoxAt(p, axleF + Vec3{x * 0.8f, 0.1f, 0.09f}, {0.03f, 0.09f, 0.05f}, {0.8f, 0.6f, 0.1f}, rakeQ);
        }
    });
    b.part("KitS_FenderF", devoFork, b.black, axleF + Vec3{0, 0.33f, 0}, [&](Prim& p) { addBoxAt(p, axleF + Vec3{0, 0.33f, 0.0f}, {0.13f, 0.02f, 0.34f}, dark, Quat::axisAngle({1, 0, 0}, 0.1f)); });
    // Both wheel sets hang from the same node, so spinning or moving it drives the plain and the
    // "KitS_" parts alike.
    int wheelF = s.nodeAt("WheelF", steer, axleF);
    wheelParts(b, wheelF, "WheelF", false, true);
    wheelParts(b, wheelF, "WheelF", true, true);

    // Swing-arm parts and the rear wheel (moved under the swing-arm pivot at runtime).
    Vec3 pivot{0, 0.43f, 0.13f}, axleR{0, 0.319f, 0.72f};
    for (float x : {-0.11f, 0.11f}) {
        std::string lr = x < 0 ? "L" : "R";
        // The arm is centred halfway between pivot and axle. The axle lies 0.111 lower and 0.59
        // further back, an angle of about 0.19 rad, which is the pitch used here and for bike S;
        // moving either point means updating it.
        b.part("Swingarm" + lr, b.bike, b.frame, pivot + Vec3{x, 0, 0}, [&](Prim& p) { addBoxAt(p, (pivot + axleR) * 0.5f + Vec3{x, 0, 0}, {0.03f, 0.06f, 0.6f}, dark, Quat::axisAngle({1, 0, 0}, 0.19f)); });
    }
    b.part("CaliperR", b.bike, b.paint, axleR + Vec3{-0.08f, 0.08f, -0.08f}, [&](Prim& p) { addBoxAt(p, axleR + Vec3{-0.08f, 0.08f, -0.08f}, {0.03f, 0.06f, 0.06f}, {0.8f, 0.1f, 0.1f}); });
    // Upper chain run, ending 0.09 above the axle; the next part is the lower run, ending 0.09
    // below it.
    b.part("Chain029", b.bike, b.engine, {0.12f, 0.42f, 0.4f}, [&](Prim& p) { addTube(p, {0.13f, 0.47f, 0.05f}, axleR + Vec3{0.13f, 0.09f, 0}, 0.008f, 0.008f, 6, silver, false); });
    b.part("Chain039", b.bike, b.engine, {0.12f, 0.36f, 0.4f}, [&](Prim& p) { addTube(p, {0.13f, 0.4f, 0.05f}, axleR + Vec3{0.13f, -0.09f, 0}, 0.008f, 0.008f, 6, silver, false); });
    int devoSwing = s.nodeAt("DevoSwing", b.bike, pivot);
    b.part("KitS_Swingarm", devoSwing, b.engine, pivot, [&](Prim& p) {
        addBoxAt(p, (pivot + axleR) * 0.5f + Vec3{0.12f, 0, 0}, {0.05f, 0.09f, 0.62f}, {0.3f, 0.3f, 0.3f}, Quat::axisAngle({1, 0, 0}, 0.19f));
        addBoxAt(p, (pivot + axleR) * 0.5f + Vec3{-0.12f, 0, 0}, {0.05f, 0.09f, 0.62f}, {0.3f, 0.3f, 0.3f}, Quat::axisAngle({1, 0, 0}, 0.19f));
    });
    int wheelR = s.nodeAt("WheelR", b.bike, axleR);
    wheelParts(b, wheelR, "WheelR", false, false);
    wheelParts(b, wheelR, "WheelR", true, false);

    bodyShared(b);
    bodyS(b);
    bodyKits(b);
    // Empty marker nodes that give light positions. This one matches the centre of bike S's brake
    // lamp, so the two should be moved together.
    s.nodeAt("BrakeLight_pt", b.bike, {0, 0.859f, 0.84f});
    s.nodeAt("Headlight_pt", b.bike, {0, 0.804f, -0.68f});
    rider(b);
    return s.glb();
}

}  // namespace ag
