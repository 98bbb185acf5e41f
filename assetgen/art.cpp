// The title logo (PNG with a transparent background) and the two key-art pictures (JPEG), drawn procedurally.
#include <cmath>
#include <string>
#include <vector>

#include "assetgen/assetgen.h"
#include "assetgen/encode.h"

namespace ag {
namespace {

constexpr float kPi = 3.14159265358979f;

// Holds grid units with y up in the glyph table and the bike's own coordinates, but canvas pixels
// with y down when passed to fillPoly.
struct P2 {
    float x, y;
};

// Projects p onto the line and clamps to the ends. For p (3, 6) and the segment (0, 0) to (0, 2),
// t is 3, clamped to 1, and the distance to (0, 2) is 5. The lower bound on the divisor lets a
// segment of zero length act as a point.
float segDist(P2 p, P2 a, P2 b) {
    float dx = b.x - a.x, dy = b.y - a.y;
    float t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / std::fmax(dx * dx + dy * dy, 1e-12f);
    t = clampf(t, 0, 1);
    float ex = p.x - (a.x + dx * t), ey = p.y - (a.y + dy * t);
    return std::sqrt(ex * ex + ey * ey);
}

// Stroke glyphs on a 4 x 6 grid, y up from the baseline.
struct Glyph {
    char c;
    // Distance to the next letter in grid units, gap included.
    float advance;
    // Each inner list is one connected line; a closed shape repeats its first point at the end.
    std::vector<std::vector<P2>> strokes;
};

// Holds just the letters the logo needs and is built on the first call. Strokes may leave the
// grid, as the tail of Q does.
const std::vector<Glyph>& glyphs() {
    static const std::vector<Glyph> g = {
        {'Q', 5.4f, {{{0.6f, 0}, {3.4f, 0}, {4, 0.6f}, {4, 5.4f}, {3.4f, 6}, {0.6f, 6}, {0, 5.4f}, {0, 0.6f}, {0.6f, 0}}, {{2.6f, 1.5f}, {4.4f, -0.6f}}}},
        {'U', 5.4f, {{{0, 6}, {0, 0.6f}, {0.6f, 0}, {3.4f, 0}, {4, 0.6f}, {4, 6}}}},
        {'I', 2.4f, {{{0.6f, 0}, {0.6f, 6}}}},
        {'L', 4.9f, {{{0, 6}, {0, 0}, {3.7f, 0}}}},
        {'B', 5.4f, {{{0, 0}, {0, 6}, {3.1f, 6}, {3.7f, 5.4f}, {3.7f, 3.6f}, {3.1f, 3}, {0, 3}}, {{3.1f, 3}, {4, 2.4f}, {4, 0.6f}, {3.4f, 0}, {0, 0}}}},
        {'R', 5.4f, {{{0, 0}, {0, 6}, {3.4f, 6}, {4, 5.4f}, {4, 3.6f}, {3.4f, 3}, {0, 3}}, {{2.2f, 3}, {4, 0}}}},
        {'A', 5.4f, {{{0, 0}, {0, 4.4f}, {1.6f, 6}, {2.4f, 6}, {4, 4.4f}, {4, 0}}, {{0, 2.6f}, {4, 2.6f}}}},
        {'N', 5.4f, {{{0, 0}, {0, 6}, {4, 0}, {4, 6}}}},
        {'D', 5.4f, {{{0, 0}, {0, 6}, {2.8f, 6}, {4, 4.8f}, {4, 1.2f}, {2.8f, 0}, {0, 0}}}},
    };
    return g;
}

// Returns null for a character not in the table, lower case included. The pointer stays valid
// because the table is static and constant.
const Glyph* glyph(char c) {
    for (const Glyph& g : glyphs())
        if (g.c == c) return &g;
    return nullptr;
}

// Rows run from the top, with four floats per pixel, and start fully transparent.
struct Canvas {
    int w, h;
    std::vector<float> rgba;  // straight alpha, display space 0..1
    Canvas(int w_, int h_) : w(w_), h(h_), rgba(size_t(w_) * size_t(h_) * 4, 0.0f) {}
    // Lays a colour over the pixel and divides by the new alpha, since colours are stored
    // unmultiplied. Half-opaque white over half-opaque black gives alpha 0.75 and a grey of about
    // 0.67. Points outside the canvas are ignored, so callers need not clip.
    void blend(int x, int y, Vec3 c, float a) {
        if (x < 0 || y < 0 || x >= w || y >= h || a <= 0) return;
        float* p = &rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
        float outA = a + p[3] * (1 - a);
        if (outA <= 0) return;
        for (int k = 0; k < 3; ++k) {
            float src = k == 0 ? c.x : k == 1 ? c.y : c.z;
            p[k] = (src * a + p[k] * p[3] * (1 - a)) / outA;
        }
        p[3] = outA;
    }
    // With 3 channels the alpha is dropped, with 4 it is kept; more would read into the next
    // pixel. Adding 0.5 rounds to nearest, so 0.5 becomes 128.
    std::vector<uint8_t> bytes(int channels) const {
        std::vector<uint8_t> out(size_t(w) * size_t(h) * size_t(channels));
        for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
            for (int k = 0; k < channels; ++k)
                out[i * size_t(channels) + size_t(k)] = uint8_t(clampf(rgba[i * 4 + size_t(k)], 0, 1) * 255.0f + 0.5f);
        return out;
    }
};

// Text in slanted strokes; unit = pixels per grid unit, (x, y) = left end of the baseline.
float drawText(Canvas& cv, const std::string& text, float x, float y, float unit, float halfWidth, float skew, Vec3 col,
               float alpha = 1.0f) {
    // Counted in grid units and returned in pixels, so the caller can place the next word right
    // after this one.
    float pen = 0;
    for (char ch : text) {
        const Glyph* g = glyph(ch);
        // An unknown character draws nothing and takes no width, the same rule as in textWidth.
        if (!g) continue;
        float gx = x + pen * unit;
        // The box is wider than the letter to leave room for the slant and the stroke thickness.
        int x0 = int(gx - 2 * unit), x1 = int(gx + (g->advance + 3) * unit);
        int y0 = int(y - 7.5f * unit), y1 = int(y + 1.5f * unit);
        for (int py = y0; py <= y1; ++py)
            for (int px = x0; px <= x1; ++px) {
                // Samples at the pixel's centre and turns y upwards to match the glyph grid.
                float uy = (y - (float(py) + 0.5f)) / unit;
                // Takes the slant back out so that distances are measured on the upright letter.
                // With a skew of 0.18, a pixel 6 units up is looked up 1.08 units further left,
                // which makes the drawn letter lean right.
                float ux = (float(px) + 0.5f - gx) / unit - skew * uy;
                float d = 1e9f;
                // Using the nearest of all segments blends each pixel once per letter, so strokes
                // that cross do not darken where they overlap.
                for (const auto& s : g->strokes)
                    for (size_t k = 0; k + 1 < s.size(); ++k) d = std::fmin(d, segDist({ux, uy}, s[k], s[k + 1]));
                // Turns the distance to the stroke's edge into a ramp one pixel wide: 0.5 on the
                // edge, 1 from half a pixel inside.
                float cover = clampf((halfWidth - d) * unit + 0.5f, 0, 1);
                cv.blend(px, py, col, cover * alpha);
            }
        pen += g->advance;
    }
    return pen * unit;
}

// In grid units and without the slant's overhang; multiply by the unit to match what drawText
// returns.
float textWidth(const std::string& text) {
    float w = 0;
    for (char c : text)
        if (const Glyph* g = glyph(c)) w += g->advance;
    return w;
}

// Takes 0xRRGGBB and applies no gamma step, as the canvas works in display values. 0xCDFF32 gives
// about (0.80, 1, 0.20).
Vec3 srgb(uint32_t hexv) { return {float((hexv >> 16) & 255) / 255.0f, float((hexv >> 8) & 255) / 255.0f, float(hexv & 255) / 255.0f}; }

// Filled convex or concave polygon by even-odd rule with 4x4 supersampled edges.
void fillPoly(Canvas& cv, const std::vector<P2>& poly, Vec3 col, float alpha = 1) {
    float minx = 1e9f, maxx = -1e9f, miny = 1e9f, maxy = -1e9f;
    for (P2 p : poly) {
        minx = std::fmin(minx, p.x); maxx = std::fmax(maxx, p.x);
        miny = std::fmin(miny, p.y); maxy = std::fmax(maxy, p.y);
    }
    // Limits the work to the part of the polygon's bounding box that lies on the canvas.
    for (int y = std::max(0, int(miny)); y <= std::min(cv.h - 1, int(maxy) + 1); ++y)
        for (int x = std::max(0, int(minx)); x <= std::min(cv.w - 1, int(maxx) + 1); ++x) {
            int hits = 0;
            // The sixteen samples sit at offsets 0.125, 0.375, 0.625 and 0.875 on both axes, and
            // the share that falls inside becomes the alpha.
            for (int s = 0; s < 16; ++s) {
                float px = float(x) + (float(s % 4) + 0.5f) / 4, py = float(y) + (float(s / 4) + 0.5f) / 4;
                bool in = false;
                // j trails i and starts at the last point, so the outline closes by itself without
                // repeating its first point.
                for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
                    // Counts the edges crossed to the right of the sample. The first test passes
                    // only if the edge spans py, so the division after it cannot be by zero.
                    if ((poly[i].y > py) != (poly[j].y > py) &&
                        px < (poly[j].x - poly[i].x) * (py - poly[i].y) / (poly[j].y - poly[i].y) + poly[i].x)
                        in = !in;
                }
                hits += in;
            }
            if (hits) cv.blend(x, y, col, alpha * float(hits) / 16.0f);
        }
}

// Built as a polygon of 48 points, so it gets its smooth edge from fillPoly.
void fillEllipse(Canvas& cv, float cx, float cy, float rx, float ry, Vec3 col, float alpha = 1) {
    std::vector<P2> p;
    for (int k = 0; k < 48; ++k) {
        float a = 2 * kPi * float(k) / 48;
        p.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    fillPoly(cv, p, col, alpha);
}

// Fades with the square of the distance left to the rim: halfway out, a quarter of the strength
// remains. The radius must be above zero because distances are divided by it.
void glowDisc(Canvas& cv, float cx, float cy, float r, Vec3 col, float strength) {
    int x0 = std::max(0, int(cx - r)), x1 = std::min(cv.w - 1, int(cx + r));
    int y0 = std::max(0, int(cy - r)), y1 = std::min(cv.h - 1, int(cy + r));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            float d = std::hypot(float(x) - cx, float(y) - cy) / r;
            if (d < 1) cv.blend(x, y, col, strength * (1 - d) * (1 - d));
        }
}

}  // namespace

std::vector<uint8_t> makeLogoPng() {
    const int W = 1160, H = 300;  // 3.87 : 1
    Canvas cv(W, H);
    const Vec3 lime = srgb(0xCDFF32), paper = srgb(0xF3F6F8), ink = srgb(0x05090F);
    const float unit = 18.0f, skew = 0.18f, half = 0.62f;
    // Room for the bars before the word. The last bar ends at 88 on the baseline and 128 at its
    // top, where the slanted letters have moved right by about 19 pixels.
    float bars = 124.0f;
    // The words are 23 and 27 units wide, so 50 * 18 gives 900 pixels. With the bars that makes
    // 1024, which leaves a margin of 68 on the left.
    float textW = (textWidth("QUILL") + textWidth("BRAND")) * unit;
    float x0 = (float(W) - (bars + textW)) * 0.5f, base = 204.0f;
    // Three forward-slanted bars, fading.
    for (int k = 0; k < 3; ++k) {
        float o = x0 + 32.0f * float(k);
        std::vector<P2> bar = {{o, base}, {o + 40, base - 112}, {o + 64, base - 112}, {o + 24, base}};
        fillPoly(cv, bar, lime, 1.0f - 0.23f * float(k));
    }
    float tx = x0 + bars;
    // A soft dark shadow keeps the word legible over bright key art.
    {
        // Drawn before the word so that it lies beneath it, 5 pixels right and down and with
        // thicker strokes.
        float sx = tx + 5, sy = base + 5;
        float w = drawText(cv, "QUILL", sx, sy, unit, half + 0.35f, skew, ink, 0.45f);
        drawText(cv, "BRAND", sx + w, sy, unit, half + 0.35f, skew, ink, 0.45f);
    }
    // Two calls because the words differ in colour; the returned 414 pixels put the second where
    // the first ends.
    float w = drawText(cv, "QUILL", tx, base, unit, half, skew, paper);
    drawText(cv, "BRAND", tx + w, base, unit, half, skew, lime);
    std::vector<uint8_t> px = cv.bytes(4);
    return encodePng(px.data(), W, H, 4);
}

// Paints from back to front, so the order of the blocks decides what covers what. The scene's
// layout is shared by both versions; night changes colours and adds stars and lamps.
std::vector<uint8_t> makeKeyArtJpg(bool night) {
    const int W = 1920, H = 1080;
    Canvas cv(W, H);
    float horizon = 0.52f * float(H);
    // Sky gradient.
    Vec3 top = night ? srgb(0x050B1E) : srgb(0x2F6FD8), low = night ? srgb(0x3A2540) : srgb(0xCFE4F7);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float t = clampf(float(y) / horizon, 0, 1);
            // Squaring t holds the top colour longer: halfway to the horizon a quarter of the
            // change is done. Painting with alpha 1 also makes the whole canvas opaque.
            cv.blend(x, y, top + (low - top) * (t * t), 1);
        }
    if (night) {
        for (int k = 0; k < 500; ++k) {
            int x = int(hash01(uint32_t(k), 1) * float(W)), y = int(hash01(uint32_t(k), 2) * horizon * 0.9f);
            float b = 0.4f + 0.6f * hash01(uint32_t(k), 3);
            cv.blend(x, y, {1, 1, 1}, b);
            if (b > 0.9f) glowDisc(cv, float(x), float(y), 4, {0.8f, 0.85f, 1}, 0.5f);
        }
        // The glow goes first so that the disc keeps a sharp edge on top of it.
        glowDisc(cv, 1480, 190, 160, srgb(0x8FA8FF), 0.35f);
        fillEllipse(cv, 1480, 190, 48, 48, srgb(0xF4F1E6));
    } else {
        glowDisc(cv, 1500, 150, 420, srgb(0xFFF6D8), 0.6f);
        fillEllipse(cv, 1500, 150, 46, 46, {1, 1, 0.95f});
    }
    // Two mountain ranges, the far one hazier, with snow caps.
    for (int layer = 0; layer < 2; ++layer) {
        // The outline starts and ends 20 pixels below the horizon; the snow field, drawn later
        // from 10 below, hides that base.
        std::vector<P2> m = {{0, horizon + 20}};
        std::vector<P2> caps;
        for (int i = 0; i <= 48; ++i) {
            float x = float(W) * float(i) / 48;
            float hgt = (layer ? 120.0f : 230.0f) * (0.45f + 0.55f * std::fabs(std::sin(float(i) * (layer ? 0.9f : 0.55f) + float(layer) * 2)))
                        * (0.7f + 0.3f * hash01(uint32_t(i), uint32_t(layer)));
            m.push_back({x, horizon - hgt + 20});
        }
        m.push_back({float(W), horizon + 20});
        Vec3 rock = night ? (layer ? srgb(0x141A2C) : srgb(0x1C2236)) : (layer ? srgb(0x5C6E8C) : srgb(0x8797B3));
        fillPoly(cv, m, rock);
        // Skips the two base corners. Points get a cap when the range is higher than 160 pixels
        // there, or 80 for the nearer one, because heights are measured from 20 below the horizon.
        for (size_t i = 1; i + 1 < m.size(); ++i) {
            P2 p = m[i];
            if (p.y < horizon - (layer ? 60 : 140)) {
                std::vector<P2> cap = {{p.x - 40, p.y + 38}, {p.x, p.y}, {p.x + 40, p.y + 38}, {p.x + 12, p.y + 30}, {p.x - 8, p.y + 44}};
                fillPoly(cv, cap, night ? srgb(0x8890B0) : srgb(0xF4F7FC));
            }
        }
    }
    // Snow field.
    fillPoly(cv, {{0, horizon + 10}, {float(W), horizon + 10}, {float(W), float(H)}, {0, float(H)}}, night ? srgb(0x2A3350) : srgb(0xE6EEF8));
    // Road curving from the bottom towards the horizon, with red and white kerbs.
    auto roadX = [&](float t) { return 960.0f + 520.0f * std::sin(t * 2.2f) * (1 - t) - 180.0f * t; };
    // t runs from 0 at the bottom edge of the picture to 1 just below the horizon.
    auto roadY = [&](float t) { return float(H) - (float(H) - horizon - 20) * t; };
    // Squaring narrows the road quickly with distance: 918 pixels to either side at the bottom, 18
    // at the far end.
    auto roadHalf = [&](float t) { return 900.0f * (1 - t) * (1 - t) + 18.0f; };
    for (int i = 0; i < 60; ++i) {
        float t0 = float(i) / 60 * 0.97f, t1 = float(i + 1) / 60 * 0.97f;
        float y0 = roadY(t0), y1 = roadY(t1);
        float c0 = roadX(t0), c1 = roadX(t1), h0 = roadHalf(t0), h1 = roadHalf(t1);
        fillPoly(cv, {{c0 - h0, y0}, {c0 + h0, y0}, {c1 + h1, y1}, {c1 - h1, y1}}, night ? srgb(0x1E2230) : srgb(0x4A4E58));
        // Colours alternate per strip, so the kerb blocks shrink with distance along with the
        // strips.
        Vec3 kerb = (i % 2) ? srgb(0xC8281E) : srgb(0xEEEAE2);
        for (float s : {-1.0f, 1.0f})
            fillPoly(cv, {{c0 + s * h0, y0}, {c0 + s * h0 * 1.08f, y0}, {c1 + s * h1 * 1.08f, y1}, {c1 + s * h1, y1}}, kerb);
        // One strip in three gets a centre mark, which gives a dashed line.
        if (i % 3 == 0) fillPoly(cv, {{c0 - h0 * 0.02f, y0}, {c0 + h0 * 0.02f, y0}, {c1 + h1 * 0.02f, y1}, {c1 - h1 * 0.02f, y1}}, srgb(0xE8E4D6));
    }
    // Fir trees along both sides, snow on their tiers.
    for (int k = 0; k < 26; ++k) {
        float side = k % 2 ? 1.0f : -1.0f;
        float t = 0.15f + 0.8f * hash01(uint32_t(k), 7);
        // Starts beyond the kerb at 1.3 road half-widths and adds 60 pixels plus a scatter that
        // shrinks with distance.
        float x = roadX(t) + side * (roadHalf(t) * 1.3f + 60 + 200 * hash01(uint32_t(k), 8) * (1 - t));
        float y = roadY(t) + 6;
        float hgt = 420.0f * (1 - t) * (1 - t) + 40;
        for (int tier = 0; tier < 4; ++tier) {
            // Tiers start at 20, 42, 64 and 86 percent of hgt and rise 42 percent each, so they
            // overlap and the tip ends above hgt.
            float ty = y - hgt * (0.2f + 0.22f * float(tier)), w = hgt * 0.32f * (1 - 0.2f * float(tier));
            fillPoly(cv, {{x - w, ty}, {x, ty - hgt * 0.42f}, {x + w, ty}}, night ? srgb(0x0C1A16) : srgb(0x1D4A30));
            // At this height the tier is about 0.52 w wide to each side, so the snow at 0.5 w
            // stays just inside it.
            fillPoly(cv, {{x - w * 0.5f, ty - hgt * 0.2f}, {x, ty - hgt * 0.42f}, {x + w * 0.5f, ty - hgt * 0.2f}}, night ? srgb(0x9AA4C8) : srgb(0xF4F7FC));
        }
        fillPoly(cv, {{x - hgt * 0.03f, y}, {x - hgt * 0.03f, y - hgt * 0.2f}, {x + hgt * 0.03f, y - hgt * 0.2f}, {x + hgt * 0.03f, y}}, srgb(0x3A2618));
        if (night && k % 3 == 0) glowDisc(cv, x, y - hgt * 0.5f, hgt * 0.5f, srgb(0xFFC46A), 0.25f);
    }
    if (night)
        for (int k = 0; k < 8; ++k) {
            // Eight lamps from t 0.1 to 0.8, on alternating sides.
            float t = 0.1f + 0.1f * float(k);
            float x = roadX(t) + (k % 2 ? 1.0f : -1.0f) * roadHalf(t) * 1.2f, y = roadY(t);
            float hgt = 500 * (1 - t) * (1 - t) + 40;
            fillPoly(cv, {{x - 3, y}, {x - 3, y - hgt}, {x + 3, y - hgt}, {x + 3, y}}, srgb(0x101010));
            glowDisc(cv, x, y - hgt, hgt * 0.45f, srgb(0xFFD08A), 0.55f);
        }
    // The bike and rider, leaning into the corner, with speed streaks.
    float bx = 1000, by = 900;
    Quat lean = Quat::axisAngle({0, 0, 1}, 0.3f);
    // Turns a point from the bike's coordinates, origin midway between the wheels and y up, by the
    // lean and flips y for the canvas. Parts that should lean with the bike must go through this.
    auto tp = [&](float x, float y) {
        Vec3 v = lean.rotate({x, y, 0});
        return P2{bx + v.x, by - v.y};
    };
    auto poly = [&](std::initializer_list<std::pair<float, float>> pts, Vec3 col) {
        std::vector<P2> p;
        for (auto& q : pts) p.push_back(tp(q.first, q.second));
        fillPoly(cv, p, col);
    };
    for (int k = 0; k < 14; ++k) {
        // Streaks are placed in canvas pixels, so they stay level while the bike leans.
        float y = by - 300 + 22.0f * float(k) + 30 * hash01(uint32_t(k), 4);
        float len = 200 + 300 * hash01(uint32_t(k), 5);
        fillPoly(cv, {{bx - 330, y}, {bx - 330 - len, y - 4}, {bx - 330 - len, y}, {bx - 330, y + 3}}, {1, 1, 1}, 0.35f);
    }
    for (float wx : {-230.0f, 230.0f}) {
        // Only the centre is turned, which is enough for round wheels; the discs go from largest
        // to smallest so that each stays visible.
        P2 c = tp(wx, 0);
        fillEllipse(cv, c.x, c.y - 0, 115, 115, srgb(0x111111));
        fillEllipse(cv, c.x, c.y, 78, 78, srgb(0x3A3A3A));
        fillEllipse(cv, c.x, c.y, 30, 30, srgb(0x9A9A9A));
    }
    Vec3 red = srgb(0xD8102A), suit = srgb(0x2A63D8), black = srgb(0x141414);
    // Later parts cover earlier ones: the leg lies over the torso and the arm over both.
    poly({{-230, 20}, {-60, 150}, {120, 120}, {240, 40}, {150, 10}}, black);             // frame and swing arm
    poly({{-120, 120}, {60, 230}, {200, 230}, {300, 140}, {260, 60}, {40, 70}}, red);    // fairing
    poly({{-300, 210}, {-140, 190}, {-60, 240}, {-200, 260}}, red);                      // tail
    poly({{200, 230}, {250, 300}, {290, 290}, {280, 200}}, srgb(0x9FC6E0));              // screen
    poly({{-150, 250}, {-20, 240}, {60, 380}, {-40, 420}, {-130, 330}}, suit);           // torso
    poly({{-60, 240}, {60, 200}, {120, 100}, {70, 90}, {10, 180}, {-90, 200}}, black);   // leg
    poly({{40, 370}, {150, 300}, {230, 250}, {215, 230}, {130, 270}, {30, 330}}, suit);  // arm
    P2 head = tp(60, 430);
    fillEllipse(cv, head.x, head.y, 62, 56, srgb(0xF2F2F2));
    P2 visor = tp(95, 425);
    fillEllipse(cv, visor.x, visor.y, 34, 20, srgb(0x101820));
    P2 lamp = tp(300, 150);
    glowDisc(cv, lamp.x, lamp.y, night ? 260.0f : 90.0f, srgb(0xFFF4D0), night ? 0.7f : 0.4f);
    // Snow spray behind the rear wheel.
    P2 rear = tp(-260, 0);
    for (int k = 0; k < 160; ++k) {
        // Angles from 2.4 to 3.8 lie around pi, so the cosine is negative and the spray flies to
        // the left; the absolute sine keeps it at or above the wheel's centre.
        float a = hash01(uint32_t(k), 6) * 1.4f + 2.4f, r = 40 + 260 * hash01(uint32_t(k), 7);
        fillEllipse(cv, rear.x + std::cos(a) * r, rear.y - std::fabs(std::sin(a)) * r * 0.6f, 6 + 8 * hash01(uint32_t(k), 8), 5,
                    {0.95f, 0.97f, 1}, 0.6f);
    }
    // The sky pass left the canvas opaque, so dropping the alpha for JPEG loses nothing.
    std::vector<uint8_t> px = cv.bytes(3);
    return encodeJpg(px.data(), W, H, 90);
}

}  // namespace ag
