/*
 * Turns an RGBE picture file into a sky with its lighting. readHdr loads the bytes and decodeHdr
 * makes linear floats of them; prepareSkyNow then takes the alpha mask from skyRidge and the sun
 * and diffuse light from skyLight, and packs the texels as halves. prepareSky is the way in and
 * uses a result announced through useSkyAhead if path and yaw match. That pending result sits in
 * one unlocked variable, so those two calls belong on one thread, while prepareSkyFromFile never
 * touches it and can run on another.
 */
#include "render/hdr.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

// A view of bytes owned by the caller. Every read checks left() first, so p never passes end.
struct Cursor {
    const uint8_t* p;
    const uint8_t* end;
    size_t left() const { return size_t(end - p); }
};

// One line up to a line feed (consumed, not returned). False at the end of the data with no line feed.
bool readLine(Cursor& c, std::string& line) {
    const uint8_t* lf = static_cast<const uint8_t*>(std::memchr(c.p, '\n', c.left()));
    if (!lf) return false;
    line.assign(reinterpret_cast<const char*>(c.p), size_t(lf - c.p));
    c.p = lf + 1;
    return true;
}

// The file stores a packed line as four planes one after another; they are written interleaved,
// four bytes per texel. On false, out may be partly filled.
bool decodeScanline(Cursor& c, int width, uint8_t* out /* width*4, planar RGBE per texel */) {
    const size_t w = size_t(width);
    // Two bytes of 2 and a third below 128 mark a packed line. Anything else is read as plain
    // texels.
    if (c.left() >= 4 && c.p[0] == 2 && c.p[1] == 2 && c.p[2] < 128) {
        c.p += 4;
        for (int plane = 0; plane < 4; ++plane) {
            size_t x = 0;
            while (x < w) {
                if (c.left() < 1) return false;
                unsigned n = *c.p++;
                // Above 128 is a run: 131 repeats the next byte 3 times. Up to 128 is a count of
                // literal bytes. A count of 0 advances no texel but uses a byte, so the loop still
                // ends when the data does.
                if (n > 128) {
                    n -= 128;
                    if (c.left() < 1 || x + n > w) return false;
                    uint8_t v = *c.p++;
                    for (unsigned k = 0; k < n; ++k) out[(x + k) * 4 + size_t(plane)] = v;
                } else {
                    if (c.left() < n || x + n > w) return false;
                    for (unsigned k = 0; k < n; ++k) out[(x + k) * 4 + size_t(plane)] = c.p[k];
                    c.p += n;
                }
                x += n;
            }
        }
        return true;
    }
    if (c.left() / 4 < w) return false;
    std::memcpy(out, c.p, w * 4);
    c.p += w * 4;
    return true;
}

}  // namespace

// The outputs are written only after the last line has decoded, so on failure the caller's values
// stay as they were.
bool decodeHdr(const uint8_t* data, size_t size, int& width, int& height, std::vector<float>& rgb) {
    if (!data) return false;
    Cursor c{data, data + size};
    std::string line;
    if (!readLine(c, line) || line.size() < 2 || line[0] != '#' || line[1] != '?') return false;
    do {
        if (!readLine(c, line)) return false;
    } while (!line.empty());
    if (!readLine(c, line)) return false;
    char ax1[4] = {}, ax2[4] = {};
    int h = 0, w = 0;
    // The height comes first, as in "-Y 512 +X 1024". %3s leaves room for the terminator in the
    // four-byte arrays.
    if (std::sscanf(line.c_str(), "%3s %d %3s %d", ax1, &h, ax2, &w) != 4) return false;
    if (w < 1 || h < 1 || w > kHdrMaxWidth || h > kHdrMaxHeight) return false;
    if (size_t(w) * size_t(h) > kHdrMaxPixels) return false;
    // Every scanline needs at least 4 bytes of run header and two bytes per plane packet of up to 127 texels;
    // a file too short for that is rejected before the image is allocated.
    size_t minRle = 4 + 4 * 2 * ((size_t(w) + 126) / 127);
    // A width of 1024 needs 9 packets per plane, so 4 + 8 * 9 = 76 bytes packed against 4096
    // plain. For very narrow images the plain form is the smaller one.
    size_t minLine = std::min(minRle, size_t(w) * 4);
    if (c.left() / size_t(h) < minLine) return false;

    std::vector<float> out(size_t(w) * size_t(h) * 3);
    std::vector<uint8_t> scan(size_t(w) * 4);
    for (int y = 0; y < h; ++y) {
        if (!decodeScanline(c, w, scan.data())) return false;
        float* dst = out.data() + size_t(y) * size_t(w) * 3;
        for (int x = 0; x < w; ++x) {
            const uint8_t* t = scan.data() + size_t(x) * 4;
            // A zero exponent byte means black, whatever the other three bytes hold.
            if (t[3] == 0) {
                dst[x * 3] = dst[x * 3 + 1] = dst[x * 3 + 2] = 0.0f;
            } else {
                // 136 is the exponent bias of 128 plus 8, as the colour bytes are fractions of
                // 256: a byte of 128 with exponent 129 gives 128 * 2^-7 = 1.0.
                float f = std::ldexp(1.0f, int(t[3]) - 136);
                dst[x * 3] = float(t[0]) * f;
                dst[x * 3 + 1] = float(t[1]) * f;
                dst[x * 3 + 2] = float(t[2]) * f;
            }
        }
    }
    width = w;
    height = h;
    rgb.swap(out);
    return true;
}

bool readHdr(const std::filesystem::path& path, int& width, int& height, std::vector<float>& rgb) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    f.seekg(0, std::ios::end);
    std::streamoff size = f.tellg();
    // Covers an empty file as well as a failed tellg, which returns -1.
    if (size <= 0) return false;
    f.seekg(0, std::ios::beg);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!f.read(reinterpret_cast<char*>(bytes.data()), size)) return false;
    return decodeHdr(bytes.data(), bytes.size(), width, height, rgb);
}

// Cuts extra mantissa bits and always gives a finite half: NaN becomes 0, infinity the largest
// finite value, and anything below 2^-14 a signed zero. Unlike halfTowardZero it makes no
// subnormals.
uint16_t halfFromFloat(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    if (std::isnan(v)) return 0;
    float a = std::fabs(v);
    if (a >= 65536.0f) return uint16_t(sign | 0x7BFFu);
    if (a < 6.103515625e-05f) return sign;  // 2^-14
    uint32_t e = ((bits >> 23) & 255u) - 127u + 15u;
    uint32_t m = (bits >> 13) & 0x3FFu;
    return uint16_t(sign | (e << 10) | m);
}

float floatFromHalf(uint16_t h) {
    uint32_t sign = uint32_t(h & 0x8000u) << 16;
    uint32_t e = (h >> 10) & 31u, m = h & 0x3FFu;
    uint32_t bits;
    if (e == 0) {
        // Zero and the subnormals are whole steps of 2^-24. Negating the float keeps the sign of a
        // negative zero.
        float f = std::ldexp(float(m), -24);
        return (h & 0x8000u) ? -f : f;
    } else if (e == 31) {
        bits = sign | 0x7F800000u | (m << 13);
    } else {
        // Moves the exponent from bias 15 to bias 127: 0x3C00 has e = 15, which becomes 127, so
        // 1.0.
        bits = sign | ((e - 15u + 127u) << 23) | (m << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Finds for each column the row where the sky ends, counting from the top, with the horizon at H /
// 2. Each column is searched downward on its own, then smoothed against its neighbours.
void skyRidge(const float* rgb, int W, int H, std::vector<int>& ridge) {
    // Reference brightness: upper median of the band 20..35 degrees above the horizon.
    std::vector<float> ref;
    for (int y = 55 * H / 180; y < 70 * H / 180; y += 4)
        for (int x = 0; x < W; x += 8) {
            const float* t = rgb + (size_t(y) * size_t(W) + size_t(x)) * 3;
            ref.push_back(skyLuma(t[0], t[1], t[2]));
        }
    std::sort(ref.begin(), ref.end());
    float M = ref.empty() ? 0.0f : ref[ref.size() / 2];

    // A column where no ground is found keeps the horizon row.
    std::vector<int> raw(size_t(W), H / 2);
    // The search runs from 60 degrees above the horizon to 2 degrees below it.
    int yEnd = H / 90 + H / 2;
    for (int x = 0; x < W; ++x) {
        int run = 0;
        for (int y = H / 6; y < yEnd && y < H; ++y) {
            const float* t = rgb + (size_t(y) * size_t(W) + size_t(x)) * 3;
            float Y = skyLuma(t[0], t[1], t[2]);
            // Sky is either bluish and not too dark, or clearly brighter than the reference
            // whatever its colour, which takes in white clouds.
            bool sky = (t[2] > 1.06f * t[0] && Y > 0.3f * M) || Y > 1.15f * M;
            if (sky) {
                run = 0;
            } else if (++run == 5) {
                // The run's first row is the ridge: a run completed at row 204 gives 200. A dark
                // streak of up to four rows is passed over, since the next sky row resets the
                // count.
                raw[size_t(x)] = y - 4;
                break;
            }
        }
    }
    ridge.assign(size_t(W), 0);
    int window[31];
    for (int x = 0; x < W; ++x) {
        // The picture joins at its sides, so the window wraps: x = 0, k = -15 at W = 1024 reads
        // column 1009. The added W keeps the index from going negative.
        for (int k = -15; k <= 15; ++k) window[k + 15] = raw[size_t(((x + k) % W + W) % W)];
        std::nth_element(window, window + 15, window + 31);
        ridge[size_t(x)] = window[15];
    }
}

// Averages the picture into a 256x128 grid and takes all the light from that. W and H must be at
// least that large, or the cells cover no pixels and stay black; prepareSkyNow checks this.
void skyLight(const float* rgb, int W, int H, float yaw, SkyLight& out) {
    constexpr int GW = 256, GH = 128;
    const double pi = 3.14159265358979323846;
    const int bw = W / GW, bh = H / GH;
    std::vector<float> grid(size_t(GW) * GH * 3, 0.0f);
    for (int j = 0; j < GH; ++j)
        for (int i = 0; i < GW; ++i) {
            double s[3] = {0, 0, 0};
            for (int y = j * bh; y < (j + 1) * bh; ++y)
                for (int x = i * bw; x < (i + 1) * bw; ++x) {
                    const float* t = rgb + (size_t(y) * size_t(W) + size_t(x)) * 3;
                    s[0] += t[0];
                    s[1] += t[1];
                    s[2] += t[2];
                }
            double n = double(bw) * double(bh);
            float* g = &grid[(size_t(j) * GW + size_t(i)) * 3];
            for (int k = 0; k < 3; ++k) g[k] = n > 0 ? float(s[k] / n) : 0.0f;
        }
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    // The direction through a cell's centre: the top row points almost straight up and, before the
    // turn, the middle column along -z.
    auto direction = [&](int i, int j) {
        float th = (float(j) + 0.5f) * float(pi) / float(GH);
        float ph = (float(i) + 0.5f) * 2.0f * float(pi) / float(GW) - float(pi);
        Vec3 d{std::sin(th) * std::sin(ph), std::cos(th), -std::sin(th) * std::cos(ph)};
        // Turned about the vertical by minus the photo's yaw: the inverse of the shader's sky look-up
        // (x' = cos x - sin z, z' = sin x + cos z), so the sun lands on the photo's brightest spot.
        return Vec3{d.x * cy + d.z * sy, d.y, -d.x * sy + d.z * cy};
    };

    // Sun: brightest cell of the upper half, first maximum wins.
    int bi = 0, bj = 0;
    // Starts below zero so that even a black picture selects a cell.
    float best = -1.0f;
    for (int j = 0; j < GH / 2; ++j)
        for (int i = 0; i < GW; ++i) {
            const float* g = &grid[(size_t(j) * GW + size_t(i)) * 3];
            float Y = skyLuma(g[0], g[1], g[2]);
            if (Y > best) { best = Y; bi = i; bj = j; }
        }
    Vec3 sun = direction(bi, bj);
    // Keeps the sun about 7 degrees above the horizon, with its compass direction unchanged.
    if (sun.y < 0.12f) sun = normalize(Vec3{sun.x, 0.12f, sun.z});
    out.sunDir = sun;
    const float* sc = &grid[(size_t(bj) * GW + size_t(bi)) * 3];
    float mx = std::max(std::max(sc[0], sc[1]), std::max(sc[2], 1e-6f));
    // Scales the cell so its largest channel is 1, then averages it with a warm white: (2, 1, 1)
    // becomes (1, 0.5, 0.5) and ends as (1, 0.725, 0.69). Only the tint survives, not the
    // brightness.
    out.sunColor = Vec3{(sc[0] / mx + 1.0f) * 0.5f, (sc[1] / mx + 0.95f) * 0.5f, (sc[2] / mx + 0.88f) * 0.5f};

    // Diffuse light: order-2 harmonics of the grid, bright cells clipped at 6x the mean.
    double meanY = 0;
    for (size_t c = 0; c < size_t(GW) * GH; ++c) meanY += skyLuma(grid[c * 3], grid[c * 3 + 1], grid[c * 3 + 2]);
    meanY /= double(GW) * GH;
    const float cap = float(6.0 * meanY);
    double acc[9][3] = {};
    for (int j = 0; j < GH; ++j) {
        float th = (float(j) + 0.5f) * float(pi) / float(GH);
        // The solid angle of a cell, sin(th) * (2 pi / 256) * (pi / 128). Without it the crowded
        // cells near the poles would weigh too much.
        float wgt = std::sin(th) * float(2.0 * pi * pi / 32768.0);
        for (int i = 0; i < GW; ++i) {
            const float* g = &grid[(size_t(j) * GW + size_t(i)) * 3];
            float c[3] = {g[0], g[1], g[2]};
            float Y = skyLuma(c[0], c[1], c[2]);
            if (Y > cap && Y > 0.0f) {
                // One factor for all three channels, so clipping keeps the hue.
                float f = cap / Y;
                c[0] *= f; c[1] *= f; c[2] *= f;
            }
            Vec3 d = direction(i, j);
            // The order of these terms is also that of lobe and out.sh, so all must change
            // together.
            float basis[9] = {0.282095f,
                              0.488603f * d.y,
                              0.488603f * d.z,
                              0.488603f * d.x,
                              1.092548f * d.x * d.y,
                              1.092548f * d.y * d.z,
                              0.946176f * d.z * d.z - 0.315392f,
                              1.092548f * d.x * d.z,
                              0.546274f * (d.x * d.x - d.y * d.y)};
            for (int k = 0; k < 9; ++k) {
                float wb = wgt * basis[k];
                acc[k][0] += double(wb * c[0]);
                acc[k][1] += double(wb * c[1]);
                acc[k][2] += double(wb * c[2]);
            }
        }
    }
    // Each value is the basis constant times the cosine lobe's factor over pi (1, 2/3 or 1/4), as
    // in 0.488603 * 2/3 = 0.325735. So sh is evaluated with the bare polynomials 1, y, z, x, xy,
    // yz, 3zz - 1, xz and xx - yy of the normal.
    const double lobe[9] = {0.282095, 0.325735, 0.325735, 0.325735, 0.273137,
                            0.273137, 0.078848, 0.273137, 0.136569};
    for (int k = 0; k < 9; ++k)
        out.sh[k] = Vec3{float(acc[k][0] * lobe[k]), float(acc[k][1] * lobe[k]), float(acc[k][2] * lobe[k])};
}

namespace {
bool prepareSkyNow(const std::filesystem::path& path, SkyImage& out, std::string& error, float yaw);

// Holds a single pending sky: a second useSkyAhead replaces the first.
struct SkyAhead {
    std::filesystem::path path;
    float yaw = 0;
    std::future<PreparedSky> result;
} skyAhead;
}  // namespace

void useSkyAhead(const std::filesystem::path& path, float yaw, std::future<PreparedSky> ahead) {
    skyAhead.path = path;
    skyAhead.yaw = yaw;
    skyAhead.result = std::move(ahead);
}

PreparedSky prepareSkyFromFile(const std::filesystem::path& path, float yaw) {
    PreparedSky p;
    p.ok = prepareSkyNow(path, p.sky, p.error, yaw);
    return p;
}

bool prepareSky(const std::filesystem::path& path, SkyImage& out, std::string& error, float yaw) {
    // The yaw must match as well, because the light was already turned by it. On a mismatch the
    // pending result stays for a later call.
    if (skyAhead.result.valid() && skyAhead.path == path && skyAhead.yaw == yaw) {
        // Waits if the work is still running. get() also empties the future, so the next call for
        // the same sky reads the file again.
        PreparedSky p = skyAhead.result.get();
        if (!p.ok) {
            error = std::move(p.error);
            return false;
        }
        out = std::move(p.sky);
        return true;
    }
    return prepareSkyNow(path, out, error, yaw);
}

namespace {
bool prepareSkyNow(const std::filesystem::path& path, SkyImage& out, std::string& error, float yaw) {
    int W = 0, H = 0;
    std::vector<float> rgb;
    if (!readHdr(path, W, H, rgb) || W < 256 || H < 128) {
        std::u8string name = path.filename().u8string();
        error = "could not read the sky image (assets\\" + std::string(name.begin(), name.end()) + ")";
        return false;
    }
    std::vector<int> ridge;
    skyRidge(rgb.data(), W, H, ridge);
    SkyImage img;
    img.width = W;
    img.height = H;
    img.texels.resize(size_t(W) * size_t(H) * 4);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float* t = &rgb[(size_t(y) * size_t(W) + size_t(x)) * 3];
            uint16_t* o = &img.texels[(size_t(y) * size_t(W) + size_t(x)) * 4];
            // Opaque above the ridge and fading out below it, at a rate tied to the image height.
            // At H = 2400 the row above the ridge gets 1, the ridge row 0.5 and the next 0.
            float a = std::clamp(float(ridge[size_t(x)] - y + 1) * 1200.0f / float(H), 0.0f, 1.0f);
            o[0] = halfFromFloat(t[0]);
            o[1] = halfFromFloat(t[1]);
            o[2] = halfFromFloat(t[2]);
            o[3] = halfFromFloat(a);
        }
    int levels = 1;
    // Counts the levels down to 1x1: 1024x512 gives 11. Only the full-size level is stored in
    // texels.
    for (int m = std::max(W, H); m > 1; m >>= 1) ++levels;
    img.mipLevels = levels;
    skyLight(rgb.data(), W, H, yaw, img.light);
    out = std::move(img);
    return true;
}
}  // namespace
