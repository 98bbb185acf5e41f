// Equirectangular Radiance skies from a simple physical sky: a Rayleigh-blue gradient brightening towards the
// horizon, a Perez-style glow around the sun, a sun disc, a darker ground below the horizon and a skyline
// (mountains by day and at dawn, a lit city at night) whose ridge the renderer masks clouds behind.
#include <cmath>
#include <cstring>

#include "assetgen/assetgen.h"

namespace ag {
namespace {

constexpr float kPi = 3.14159265358979f;

Vec3 mix3(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }
Vec3 mul(Vec3 a, Vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
float smooth(float e0, float e1, float x) {
    float t = clampf((x - e0) / (e1 - e0), 0, 1);
    return t * t * (3 - 2 * t);
}

Vec3 dirFrom(float elevation, float azimuth) {
    float th = kPi / 2 - elevation;
    return {std::sin(th) * std::sin(azimuth), std::cos(th), -std::sin(th) * std::cos(azimuth)};
}

// Skyline elevation (radians) at azimuth phi: a sum of sines, seeded per sky.
float ridge(float phi, float base, float amp, int seed) {
    float h = 0;
    for (int k = 1; k <= 5; ++k) {
        float f = float(k * k + 1), ph = float(seed * 7 + k * 13);
        h += std::sin(phi * f + ph) / float(k);
    }
    return base + amp * (0.5f + 0.25f * h);
}

struct SkyParams {
    Vec3 sun;            // direction to the sun (or moon)
    Vec3 sunRadiance;    // disc radiance
    float sunRadius;     // angular radius
    Vec3 zenith, horizon, toward;  // gradient colours; `toward` tints the horizon facing the sun
    Vec3 ground;
    float glow;
};

SkyParams params(SkyKind kind) {
    SkyParams p{};
    switch (kind) {
    case SkyKind::Day:
        p.sun = dirFrom(0.85f, 0.6f);
        p.sunRadiance = {30000, 28500, 26000};
        p.sunRadius = 0.0047f;
        p.zenith = {0.16f, 0.34f, 0.95f};
        p.horizon = {0.78f, 0.9f, 1.15f};
        p.toward = {1.1f, 1.1f, 1.15f};
        p.ground = {0.2f, 0.26f, 0.16f};
        p.glow = 1.0f;
        break;
    case SkyKind::Sunrise:
        p.sun = dirFrom(0.07f, -1.9f);
        p.sunRadiance = {14000, 6500, 2200};
        p.sunRadius = 0.0055f;
        p.zenith = {0.09f, 0.13f, 0.33f};
        p.horizon = {0.55f, 0.42f, 0.5f};
        p.toward = {2.2f, 1.05f, 0.42f};
        p.ground = {0.07f, 0.055f, 0.05f};
        p.glow = 2.5f;
        break;
    case SkyKind::Night:
        p.sun = normalize(Vec3{0.35339114f, 0.78755736f, -0.5048445f});  // the moon the game uses at night
        p.sunRadiance = {9.0f, 9.5f, 10.5f};
        p.sunRadius = 0.0075f;
        p.zenith = {0.0035f, 0.005f, 0.014f};
        p.horizon = {0.05f, 0.035f, 0.04f};
        p.toward = {0.02f, 0.025f, 0.04f};
        p.ground = {0.006f, 0.007f, 0.012f};
        p.glow = 0.02f;
        break;
    }
    return p;
}

Vec3 skyColour(SkyKind kind, const SkyParams& p, Vec3 d, float phi, int x, int y) {
    float e = std::asin(clampf(d.y, -1, 1));  // elevation
    float cosg = clampf(dot(d, p.sun), -1, 1), g = std::acos(cosg);
    Vec3 c;
    if (e >= 0) {
        float t = std::pow(1 - std::fmin(d.y, 1.0f), 3.0f);
        Vec3 horizon = mix3(p.horizon, p.toward, std::pow(std::fmax(cosg, 0.0f), 2.0f) * 0.8f);
        c = mix3(p.zenith, horizon, t);
        // Perez-style brightening around the sun.
        float glow = 1 + p.glow * (6 * std::exp(-3.2f * g) + 0.4f * cosg * cosg);
        c = c * glow;
        if (kind == SkyKind::Sunrise) c = c + Vec3{1.2f, 0.45f, 0.15f} * (8 * std::exp(-9 * g) * smooth(0.5f, 0.0f, e));
        if (kind == SkyKind::Night) {
            // Stars: sparse hashed points, fading into the city glow near the horizon.
            float h = hash01(uint32_t(x), uint32_t(y), 77);
            if (h > 0.9985f) c = c + Vec3{0.6f, 0.65f, 0.8f} * ((h - 0.9985f) * 400 * smooth(0.05f, 0.4f, e));
            c = c + Vec3{0.09f, 0.05f, 0.025f} * std::exp(-e * 9);  // light pollution
        }
        if (g < p.sunRadius) c = p.sunRadiance;
        else if (kind == SkyKind::Night && g < p.sunRadius * 6) c = c + Vec3{0.3f, 0.32f, 0.38f} * std::exp(-(g / p.sunRadius - 1));
    } else {
        // Ground: darker, a little lighter towards the horizon.
        float k = smooth(-0.35f, 0.0f, e);
        c = mix3(p.ground * 0.6f, p.ground, k);
        if (kind == SkyKind::Day) c = c * (0.9f + 0.2f * hash01(uint32_t(x / 3), uint32_t(y / 3), 5));
    }

    // Skyline above the horizon.
    if (kind == SkyKind::Day) {
        float r1 = ridge(phi, 0.03f, 0.2f, 1), r2 = ridge(phi * 1.7f + 1, 0.02f, 0.05f, 2);
        if (e >= 0 && e < r1) {
            float snow = smooth(r1 - 0.05f, r1 - 0.02f, e) * smooth(0.09f, 0.13f, r1);
            Vec3 rock = Vec3{0.21f, 0.2f, 0.19f} * (0.8f + 0.3f * hash01(uint32_t(x / 2), uint32_t(y / 2), 9));
            c = mix3(rock, Vec3{0.5f, 0.5f, 0.5f}, snow);
        }
        if (e >= 0 && e < r2) c = Vec3{0.1f, 0.13f, 0.1f} * (0.8f + 0.4f * hash01(uint32_t(x), uint32_t(y), 3));  // forest
    } else if (kind == SkyKind::Sunrise) {
        float r = ridge(phi, 0.015f, 0.05f, 3);
        if (e >= 0 && e < r) c = Vec3{0.03f, 0.025f, 0.03f} + p.toward * (0.01f * std::fmax(cosg, 0.0f));
    } else {
        // City: blocks of towers along part of the horizon, windows lit at random, and their reflection.
        float ae = std::fabs(e);
        int col = int((phi + kPi) / (2 * kPi) * 160.0f);
        float hb = hash01(uint32_t(col), 1, 1);
        float inCity = smooth(0.4f, 0.6f, std::cos(phi - 2.2f) * 0.5f + 0.5f);
        float top = inCity * (0.01f + 0.09f * hb * hb) + 0.006f;
        if (std::cos(phi - 2.2f) > 0.7f && col % 37 == 5) top = 0.2f;  // a tall tower with a spire
        if (ae < top) {
            Vec3 body{0.0022f, 0.002f, 0.0018f};
            bool window = hash01(uint32_t(x / 3), uint32_t(y / 4), 11) > 0.62f && (x % 3) && (y % 4);
            Vec3 lit = window ? Vec3{2.6f, 1.9f, 1.0f} * (0.5f + hash01(uint32_t(x), uint32_t(y), 2)) : body;
            if (std::cos(phi - 2.2f) > 0.7f && col % 37 == 5 && ae > top - 0.04f) lit = Vec3{3.5f, 0.8f, 2.2f};
            if (e >= 0) c = lit;
            else c = c + lit * (0.25f * (0.6f + 0.4f * std::sin(float(y) * 1.7f)));  // rippled river reflection
        }
    }
    return c;
}

void rgbe(float r, float g, float b, uint8_t* out) {
    float m = std::fmax(r, std::fmax(g, b));
    if (m < 1e-32f) {
        std::memset(out, 0, 4);
        return;
    }
    int e;
    float f = std::frexp(m, &e) * 256.0f / m;
    out[0] = uint8_t(r * f);
    out[1] = uint8_t(g * f);
    out[2] = uint8_t(b * f);
    out[3] = uint8_t(e + 128);
}

// One channel plane of a scanline: runs of 4 or more equal bytes as run packets, the rest as literals.
void encodePlane(const uint8_t* data, int n, std::vector<uint8_t>& out) {
    int i = 0;
    while (i < n) {
        int run = 1;
        while (i + run < n && run < 127 && data[i + run] == data[i]) ++run;
        if (run >= 4) {
            out.push_back(uint8_t(128 + run));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        int start = i, len = 0;
        while (i < n && len < 128) {
            int r = 1;
            while (i + r < n && r < 4 && data[i + r] == data[i]) ++r;
            if (r >= 4) break;
            ++i;
            ++len;
        }
        out.push_back(uint8_t(len));
        out.insert(out.end(), data + start, data + start + len);
    }
}

}  // namespace

std::vector<float> skyPixels(SkyKind kind, int W) {
    int H = W / 2;
    SkyParams p = params(kind);
    std::vector<float> rgb(size_t(W) * size_t(H) * 3);
    for (int y = 0; y < H; ++y) {
        float th = (float(y) + 0.5f) * kPi / float(H);
        for (int x = 0; x < W; ++x) {
            float phi = (float(x) + 0.5f) * 2 * kPi / float(W) - kPi;
            Vec3 d{std::sin(th) * std::sin(phi), std::cos(th), -std::sin(th) * std::cos(phi)};
            Vec3 c = skyColour(kind, p, d, phi, x, y);
            float* o = &rgb[(size_t(y) * size_t(W) + size_t(x)) * 3];
            o[0] = c.x;
            o[1] = c.y;
            o[2] = c.z;
        }
    }
    return rgb;
}

std::vector<uint8_t> makeSky(SkyKind kind, int W) {
    int H = W / 2;
    std::vector<float> rgb = skyPixels(kind, W);
    std::string head = "#?RADIANCE\n# Quillbrand stand-in sky\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(H) +
                       " +X " + std::to_string(W) + "\n";
    std::vector<uint8_t> out(head.begin(), head.end());
    std::vector<uint8_t> planes(size_t(W) * 4);
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const float* c = &rgb[(size_t(y) * size_t(W) + size_t(x)) * 3];
            uint8_t t[4];
            rgbe(c[0], c[1], c[2], t);
            for (int k = 0; k < 4; ++k) planes[size_t(k) * size_t(W) + size_t(x)] = t[k];
        }
        out.insert(out.end(), {2, 2, uint8_t(W >> 8), uint8_t(W & 255)});
        for (int k = 0; k < 4; ++k) encodePlane(&planes[size_t(k) * size_t(W)], W, out);
    }
    return out;
}

float hash01(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 374761393u + b * 668265263u + c * 2147483647u + 0x9E3779B9u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    return float(h & 0xFFFFFFu) / 16777216.0f;
}

}  // namespace ag
