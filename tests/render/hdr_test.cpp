#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "render/hdr.h"

namespace {

std::vector<uint8_t> header(int w, int h) {
    std::string s = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " + std::to_string(w) + "\n";
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Flat file from RGBE texels.
std::vector<uint8_t> flatFile(int w, int h, const std::vector<uint8_t>& rgbe) {
    std::vector<uint8_t> f = header(w, h);
    f.insert(f.end(), rgbe.begin(), rgbe.end());
    return f;
}

bool decode(const std::vector<uint8_t>& f, int& w, int& h, std::vector<float>& rgb) {
    return decodeHdr(f.data(), f.size(), w, h, rgb);
}

// RGBE of a float colour (standard encoder, for synthetic skies).
void putRgbe(std::vector<uint8_t>& out, float r, float g, float b) {
    float m = std::fmax(r, std::fmax(g, b));
    if (m < 1e-32f) {
        out.insert(out.end(), {0, 0, 0, 0});
        return;
    }
    int e;
    float f = std::frexp(m, &e) * 256.0f / m;
    out.insert(out.end(), {uint8_t(r * f), uint8_t(g * f), uint8_t(b * f), uint8_t(e + 128)});
}

// Run-length file whose every scanline is one colour, packed in 127-texel runs (the smallest valid body).
std::vector<uint8_t> uniformRleFile(int w, int h) {
    std::vector<uint8_t> f = header(w, h);
    std::vector<uint8_t> line = {2, 2, uint8_t(w >> 8), uint8_t(w & 255)};
    const uint8_t texel[4] = {128, 128, 128, 129};
    for (int plane = 0; plane < 4; ++plane)
        for (int x = 0; x < w; x += 127) line.insert(line.end(), {uint8_t(128 + std::min(127, w - x)), texel[plane]});
    for (int y = 0; y < h; ++y) f.insert(f.end(), line.begin(), line.end());
    return f;
}

struct Sky {
    int w, h;
    std::vector<float> rgb;
    float* at(int x, int y) { return &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3]; }
};

// Blue sky above the horizon, dark grey ground below.
Sky clearSky(int w, int h) {
    Sky s{w, h, std::vector<float>(size_t(w) * size_t(h) * 3)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* t = s.at(x, y);
            if (y < h / 2) { t[0] = 0.3f; t[1] = 0.5f; t[2] = 1.0f; }
            else { t[0] = t[1] = t[2] = 0.05f; }
        }
    return s;
}

}  // namespace

TEST(HdrDecode, RgbeConversion) {
    // E = 0 is black whatever the mantissas; E = 136 keeps the bytes as they are; E = 137 doubles them.
    std::vector<uint8_t> texels = {200, 100, 50, 0, 200, 100, 50, 136, 1, 2, 3, 137};
    int w = 0, h = 0;
    std::vector<float> rgb;
    ASSERT_TRUE(decode(flatFile(3, 1, texels), w, h, rgb));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 1);
    std::vector<float> want = {0, 0, 0, 200, 100, 50, 2, 4, 6};
    EXPECT_EQ(rgb, want);
}

TEST(HdrDecode, RunLengthScanlinesMatchFlat) {
    // Width 300: one plane uses a run of count 129 (one repeat) and a literal of 128, others long runs.
    const int w = 300;
    std::vector<uint8_t> planes[4];
    for (int c = 0; c < 4; ++c) planes[c].resize(w);
    for (int x = 0; x < w; ++x) {
        planes[0][size_t(x)] = uint8_t(x * 7);
        planes[1][size_t(x)] = 90;
        planes[2][size_t(x)] = uint8_t(x < 150 ? 10 : 240);
        planes[3][size_t(x)] = 130;
    }
    std::vector<uint8_t> rle = {2, 2, uint8_t(w >> 8), uint8_t(w & 255)};
    // Plane R: run of 1 (count 129), then literals of 128, 128, 43.
    rle.insert(rle.end(), {129, planes[0][0]});
    size_t x = 1;
    for (size_t len : {size_t(128), size_t(128), size_t(43)}) {
        rle.push_back(uint8_t(len));
        rle.insert(rle.end(), planes[0].begin() + long(x), planes[0].begin() + long(x + len));
        x += len;
    }
    // Plane G: runs of 127 + 127 + 46, with an empty literal packet in between.
    rle.insert(rle.end(), {255, 90, 0, 255, 90, uint8_t(128 + 46), 90});
    rle.insert(rle.end(), {uint8_t(128 + 127), 10, uint8_t(128 + 23), 10, uint8_t(128 + 127), 240, uint8_t(128 + 23), 240});
    rle.insert(rle.end(), {255, 130, 255, 130, uint8_t(128 + 46), 130});

    std::vector<uint8_t> flat;
    for (int i = 0; i < w; ++i)
        for (int c = 0; c < 4; ++c) flat.push_back(planes[c][size_t(i)]);
    // Two scanlines: one run-length, one flat.
    std::vector<uint8_t> body = rle;
    body.insert(body.end(), flat.begin(), flat.end());
    int ww = 0, hh = 0;
    std::vector<float> rgb;
    ASSERT_TRUE(decode(flatFile(w, 2, body), ww, hh, rgb));
    ASSERT_EQ(rgb.size(), size_t(w) * 2 * 3);
    for (size_t i = 0; i < size_t(w) * 3; ++i) ASSERT_EQ(rgb[i], rgb[i + size_t(w) * 3]) << i;
    EXPECT_FLOAT_EQ(rgb[3], float(planes[0][1]) / 64.0f);  // E = 130 scales by 2^-6
}

TEST(HdrDecode, BadFilesFailCleanly) {
    std::vector<uint8_t> good = flatFile(2, 2, std::vector<uint8_t>(16, 136));
    auto withHeader = [](const std::string& head, std::vector<uint8_t> body) {
        std::vector<uint8_t> f(head.begin(), head.end());
        f.insert(f.end(), body.begin(), body.end());
        return f;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
    } cases[] = {
        {"empty", {}},
        {"no magic", withHeader("RADIANCE\n\n-Y 2 +X 2\n", std::vector<uint8_t>(16, 136))},
        {"no blank line", withHeader("#?RADIANCE\n-Y 2 +X 2\n", {})},
        {"three fields", withHeader("#?R\n\n-Y 2 +X\n", std::vector<uint8_t>(16, 136))},
        {"zero width", withHeader("#?R\n\n-Y 2 +X 0\n", {})},
        {"negative height", withHeader("#?R\n\n-Y -2 +X 2\n", {})},
        {"huge", withHeader("#?R\n\n-Y 100000 +X 200000\n", std::vector<uint8_t>(64, 1))},
        {"too short for its size", withHeader("#?R\n\n-Y 4000 +X 8000\n", std::vector<uint8_t>(4096, 1))},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1)},
        {"run overfills", withHeader("#?R\n\n-Y 1 +X 8\n", {2, 2, 0, 8, 128 + 9, 1})},
        {"literal overfills", withHeader("#?R\n\n-Y 1 +X 8\n", {2, 2, 0, 8, 9, 1, 1, 1, 1, 1, 1, 1, 1, 1})},
        {"run truncated", withHeader("#?R\n\n-Y 1 +X 8\n", {2, 2, 0, 8, 128 + 8})},
        // Complete, valid files with more pixels than a sky photo: a few hundred kilobytes must not claim
        // hundreds of megabytes.
        {"taller than a 4k sky", uniformRleFile(4096, 2049)},
        {"wide strip over the pixel cap", uniformRleFile(16384, 513)},
    };
    int w = 0, h = 0;
    std::vector<float> rgb;
    ASSERT_TRUE(decode(good, w, h, rgb));
    for (const Case& c : cases) {
        int w2 = -5, h2 = -5;
        std::vector<float> out;
        EXPECT_FALSE(decode(c.file, w2, h2, out)) << c.what;
        EXPECT_TRUE(out.empty()) << c.what;
    }
}

TEST(HdrDecode, FourKSkyIsAccepted) {
    int w = 0, h = 0;
    std::vector<float> rgb;
    ASSERT_TRUE(decode(uniformRleFile(4096, 2048), w, h, rgb));
    EXPECT_EQ(w, 4096);
    EXPECT_EQ(h, 2048);
    EXPECT_EQ(rgb.back(), 1.0f);  // 128 x 2^(129 - 136)
}

TEST(HdrSky, FailureNamesTheRequestedFile) {
    std::string err;
    SkyImage img;
    EXPECT_FALSE(prepareSky("no_such_dir/spruit_sunrise_4k.hdr", img, err));
    EXPECT_EQ(err, "could not read the sky image (assets\\spruit_sunrise_4k.hdr)");
    // A readable image smaller than the 256 x 128 sun grid fails the same way.
    std::filesystem::path small = std::filesystem::temp_directory_path() / "qb_small_sky.hdr";
    std::vector<uint8_t> f = flatFile(64, 32, std::vector<uint8_t>(64 * 32 * 4, 136));
    std::ofstream(small, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    EXPECT_FALSE(prepareSky(small, img, err));
    EXPECT_EQ(err, "could not read the sky image (assets\\qb_small_sky.hdr)");
    std::filesystem::remove(small);
}

TEST(HdrSky, HalfFloatsTruncate) {
    struct Case {
        float in;
        uint16_t out;
    } cases[] = {
        {1.0f, 0x3C00},     {-2.0f, 0xC000},   {1.0f + 1.0f / 2048.0f, 0x3C00},  // below half a step: truncated
        {1.0f + 1.0f / 1024.0f, 0x3C01},        {65504.0f, 0x7BFF}, {65535.0f, 0x7BFF}, {65536.0f, 0x7BFF},
        {-1e9f, 0xFBFF},    {INFINITY, 0x7BFF}, {-INFINITY, 0xFBFF}, {6.103515625e-05f, 0x0400},
        {3.0e-05f, 0x0000}, {-3.0e-05f, 0x8000}, {0.0f, 0x0000},      {NAN, 0x0000},
    };
    for (const Case& c : cases) EXPECT_EQ(halfFromFloat(c.in), c.out) << c.in;
    EXPECT_EQ(floatFromHalf(0x3C01), 1.0f + 1.0f / 1024.0f);
}

TEST(HdrSky, RidgeFollowsTheSkyLine) {
    const int W = 512, H = 256;
    // Every column sky down to the horizon and a little beyond: the horizon stays.
    Sky open = clearSky(W, H);
    for (int y = H / 2; y < H / 2 + H / 90 + 2; ++y)
        for (int x = 0; x < W; ++x) {
            float* t = open.at(x, y);
            t[0] = 0.3f; t[1] = 0.5f; t[2] = 1.0f;
        }
    std::vector<int> ridge;
    skyRidge(open.rgb.data(), W, H, ridge);
    for (int r : ridge) ASSERT_EQ(r, H / 2);

    // A mountain band from row 100 everywhere, plus a single spike column reaching row 60.
    Sky hills = clearSky(W, H);
    for (int x = 0; x < W; ++x)
        for (int y = (x == 77 ? 60 : 100); y < H / 2; ++y) {
            float* t = hills.at(x, y);
            t[0] = 0.08f; t[1] = 0.07f; t[2] = 0.06f;
        }
    skyRidge(hills.rgb.data(), W, H, ridge);
    for (int x = 0; x < W; ++x) ASSERT_EQ(ridge[size_t(x)], 100) << x;
}

TEST(HdrSky, SunPickLiftAndColour) {
    const int W = 512, H = 256;
    SkyLight light;
    // A white sun 30 degrees above the horizon stays where it is.
    Sky high = clearSky(W, H);
    for (int y = 84; y < 86; ++y)
        for (int x = 384; x < 386; ++x) {
            float* t = high.at(x, y);
            t[0] = t[1] = t[2] = 5000.0f;
        }
    skyLight(high.rgb.data(), W, H, 0.0f, light);
    EXPECT_NEAR(light.sunDir.y, std::cos(42.5f * 3.14159265f / 128.0f), 1e-4f);
    EXPECT_NEAR(light.sunColor.x, 1.0f, 1e-5f);
    EXPECT_NEAR(light.sunColor.y, 0.975f, 1e-5f);
    EXPECT_NEAR(light.sunColor.z, 0.94f, 1e-5f);
    // Column 384 of 512 is cell 192: azimuth pi/2, so the sun lies towards +x.
    EXPECT_GT(light.sunDir.x, 0.8f);

    // A sun right at the horizon is lifted to y = 0.12 after normalising.
    Sky low = clearSky(W, H);
    for (int y = 124; y < 126; ++y)
        for (int x = 0; x < 2; ++x) {
            float* t = low.at(x, y);
            t[0] = 4000.0f; t[1] = 2000.0f; t[2] = 500.0f;
        }
    skyLight(low.rgb.data(), W, H, 0.0f, light);
    Vec3 raw{0, 0, 0};
    float th = 62.5f * 3.14159265f / 128.0f, ph = 0.5f * 2 * 3.14159265f / 256.0f - 3.14159265f;
    raw = {std::sin(th) * std::sin(ph), 0.12f, -std::sin(th) * std::cos(ph)};
    Vec3 want = normalize(raw);
    EXPECT_NEAR(light.sunDir.x, want.x, 1e-5f);
    EXPECT_NEAR(light.sunDir.y, want.y, 1e-5f);
    EXPECT_NEAR(light.sunDir.z, want.z, 1e-5f);
    EXPECT_NEAR(light.sunColor.x, 1.0f, 1e-5f);
    EXPECT_NEAR(light.sunColor.y, (0.5f + 0.95f) / 2, 1e-5f);
}

TEST(HdrSky, SunFollowsThePhotosYaw) {
    // The sky shader looks a world direction up in the photo after turning it by the yaw; the sun found in
    // the photo must map back onto the photo's brightest cell for any yaw.
    const int W = 512, H = 256, ci = 40, cj = 30;
    Sky s = clearSky(W, H);
    for (int y = cj * 2; y < cj * 2 + 2; ++y)
        for (int x = ci * 2; x < ci * 2 + 2; ++x) {
            float* t = s.at(x, y);
            t[0] = t[1] = t[2] = 5000.0f;
        }
    const float pi = 3.14159265f;
    for (float yaw : {0.0f, 0.7f, -1.2f, 2.5f}) {
        SkyLight light;
        skyLight(s.rgb.data(), W, H, yaw, light);
        const Vec3 d = light.sunDir;
        const float c = std::cos(yaw), sn = std::sin(yaw);
        const float rx = c * d.x - sn * d.z, rz = sn * d.x + c * d.z;
        const float u = 0.5f + std::atan2(rx, -rz) / (2 * pi), v = std::acos(std::clamp(d.y, -1.0f, 1.0f)) / pi;
        EXPECT_NEAR(u, (ci + 0.5f) / 256.0f, 1e-4f) << yaw;
        EXPECT_NEAR(v, (cj + 0.5f) / 128.0f, 1e-4f) << yaw;
    }
}

TEST(HdrSky, UniformSkyGivesFlatHarmonics) {
    const int W = 512, H = 256;
    Sky s{W, H, std::vector<float>(size_t(W) * H * 3, 0.0f)};
    for (size_t i = 0; i < s.rgb.size(); i += 3) { s.rgb[i] = 2.0f; s.rgb[i + 1] = 1.0f; s.rgb[i + 2] = 0.5f; }
    SkyLight light;
    skyLight(s.rgb.data(), W, H, 0.0f, light);
    // Irradiance / pi of a uniform sky equals its radiance; every other coefficient vanishes.
    EXPECT_NEAR(light.sh[0].x, 2.0f, 2e-3f);
    EXPECT_NEAR(light.sh[0].y, 1.0f, 1e-3f);
    EXPECT_NEAR(light.sh[0].z, 0.5f, 1e-3f);
    for (int k = 1; k < 9; ++k) {
        EXPECT_NEAR(light.sh[k].x, 0.0f, 2e-3f) << k;
        EXPECT_NEAR(light.sh[k].z, 0.0f, 2e-3f) << k;
    }
}

TEST(HdrSky, PrepareMasksOpenSkyAndCountsMips) {
    const int W = 512, H = 256;
    Sky s = clearSky(W, H);
    for (int x = 0; x < W; ++x)
        for (int y = 100; y < H / 2; ++y) {
            float* t = s.at(x, y);
            t[0] = 0.08f; t[1] = 0.07f; t[2] = 0.06f;
        }
    std::vector<uint8_t> body;
    for (size_t i = 0; i < s.rgb.size(); i += 3) putRgbe(body, s.rgb[i], s.rgb[i + 1], s.rgb[i + 2]);
    std::filesystem::path p = std::filesystem::temp_directory_path() / "qb_mask_sky.hdr";
    std::vector<uint8_t> f = flatFile(W, H, body);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    SkyImage img;
    std::string err;
    ASSERT_TRUE(prepareSky(p, img, err)) << err;
    std::filesystem::remove(p);
    EXPECT_EQ(img.mipLevels, 10);
    ASSERT_EQ(img.texels.size(), size_t(W) * H * 4);
    auto alpha = [&](int x, int y) { return floatFromHalf(img.texels[(size_t(y) * W + size_t(x)) * 4 + 3]); };
    EXPECT_EQ(alpha(10, 50), 1.0f);   // open sky
    EXPECT_EQ(alpha(10, 100), 1.0f);  // the ridge row itself is still open
    EXPECT_EQ(alpha(10, 101), 0.0f);  // one row below it the mask is closed
    EXPECT_EQ(alpha(10, 200), 0.0f);
}
