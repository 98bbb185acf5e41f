/*
 * Fills a cube of voxels with tiling noise bytes and then stretches their contrast. A voxel blends
 * four octaves of gradient noise with three of cellular noise, all hashed from wrapped lattice
 * coordinates, so opposite faces of the cube meet without a seam. buildCloudNoise splits the
 * z-slices among threads; each cloudNoiseSlices call owns its cell caches and goes row by row,
 * with SSE2 four voxels at a time. The SSE2 and scalar paths have to stay bit-identical, so a
 * change to one needs the same change in the other. The stretch needs the histogram of the
 * finished volume and therefore runs after the joins.
 */
#include "render/cloudnoise.h"

#include <cmath>
#include <cstdio>
#include <system_error>
#include <thread>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

int cloudNoiseThreadStartLimit = -1;

namespace {

// Coordinates a whole period apart hash alike, which is what makes the noise tile: with period 4,
// -1 & 3 gives 3 and 4 & 3 gives 0, so the far corner of cell 3 is the near corner of cell 0. The
// mixing is unsigned, so overflow wraps instead of being undefined.
uint32_t latticeHash(int x, int y, int z, int period) {
    // Non-negative remainder; every period used is a power of two, where a mask gives the same value cheaply.
    const bool pow2 = (period & (period - 1)) == 0;
    auto wrap = [period, pow2](int c) {
        return pow2 ? uint32_t(c & (period - 1)) : uint32_t(((c % period) + period) % period);
    };
    uint32_t h = wrap(z) * 2147483647u + wrap(x) * 374761393u + wrap(y) * 668265263u;
    h ^= h >> 13;
    h *= 1274126177u;
    h ^= h >> 16;
    return h;
}

// The first and second derivatives are zero at 0 and 1, so neighbouring cells join without a
// visible crease.
float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }
float mix(float a, float b, float t) { return a + (b - a) * t; }

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Gradient and cellular noise, periodic with `period` cells. What depends only on the lattice cell (its corners'
// gradients, its neighbours' feature points) is kept in `cell` while runs of voxels stay in the same cell; a fresh
// cell gives the same bits, since every per-voxel operation is the same in the same order.
struct GradientCell {
    int cx = 0, cy = 0, cz = 0;
    // Without this flag a new cache would pass for cell (0, 0, 0) while its hashes are still
    // unset.
    bool valid = false;
    // Gradient numbers 0..15, one for each corner; bit 0 of the index is the corner's x offset,
    // bit 1 its y and bit 2 its z.
    uint32_t g[8];
};

// Makes `cell` the lattice cell (cx, cy, cz); true when it was another.
bool enterCell(GradientCell& cell, int cx, int cy, int cz, int period) {
    // The period is not part of the key, so one cache object must serve one octave only.
    if (cell.valid && cx == cell.cx && cy == cell.cy && cz == cell.cz) return false;
    for (int c = 0; c < 8; ++c)
        cell.g[c] = latticeHash(cx + (c & 1), cy + ((c >> 1) & 1), cz + ((c >> 2) & 1), period) & 15u;
    cell.cx = cx;
    cell.cy = cy;
    cell.cz = cz;
    cell.valid = true;
    return true;
}

// Each corner contributes the dot product of its gradient with the offset from that corner; the
// eight results are then blended along x, y and z with faded weights.
float gradientNoiseInCell(float qx, float qy, float qz, int period, GradientCell& cell) {
    float fx0 = std::floor(qx), fy0 = std::floor(qy), fz0 = std::floor(qz);
    int cx = int(fx0), cy = int(fy0), cz = int(fz0);
    float fx = qx - fx0, fy = qy - fy0, fz = qz - fz0;
    enterCell(cell, cx, cy, cz, period);
    float corner[8];
    for (int c = 0; c < 8; ++c) {
        int ox = c & 1, oy = (c >> 1) & 1, oz = (c >> 2) & 1;
        uint32_t g = cell.g[c];
        float dx = fx - float(ox), dy = fy - float(oy), dz = fz - float(oz);
        // The number picks two axes and its low two bits their signs: 5 gives -dx + dz, 12 gives
        // dy + dx. That makes the twelve cube-edge directions, with 12 to 15 repeating four of
        // them.
        float u = g < 8 ? dx : dy;
        float v = g < 4 ? dy : (g == 12 || g == 14) ? dx : dz;
        corner[c] = ((g & 1) ? -u : u) + ((g & 2) ? -v : v);
    }
    float ux = fade(fx), uy = fade(fy), uz = fade(fz);
    float x00 = mix(corner[0], corner[1], ux), x10 = mix(corner[2], corner[3], ux);
    float x01 = mix(corner[4], corner[5], ux), x11 = mix(corner[6], corner[7], ux);
    float y0 = mix(x00, x10, uy), y1 = mix(x01, x11, uy);
    return mix(y0, y1, uz);
}

struct CellularCell {
    int cx = 0, cy = 0, cz = 0;
    bool valid = false;
    float px[27], py[27], pz[27];  // float(d) + feature offset of each neighbour, before the voxel's own offset
};

bool enterCell(CellularCell& cell, int cx, int cy, int cz, int period) {
    if (cell.valid && cx == cell.cx && cy == cell.cy && cz == cell.cz) return false;
    int k = 0;
    // The nearest feature point may lie in a neighbouring cell, so the surrounding 3 x 3 x 3 block
    // is kept.
    for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx, ++k) {
                // Ten separate bits of one hash place the point along each axis, from 0 to 1
                // inclusive.
                uint32_t h = latticeHash(cx + dx, cy + dy, cz + dz, period);
                cell.px[k] = float(dx) + float(h & 1023u) / 1023.0f;
                cell.py[k] = float(dy) + float((h >> 10) & 1023u) / 1023.0f;
                cell.pz[k] = float(dz) + float((h >> 20) & 1023u) / 1023.0f;
            }
    cell.cx = cx;
    cell.cy = cy;
    cell.cz = cz;
    cell.valid = true;
    return true;
}

float cellularNoiseInCell(float qx, float qy, float qz, int period, CellularCell& cell) {
    float fx0 = std::floor(qx), fy0 = std::floor(qy), fz0 = std::floor(qz);
    int cx = int(fx0), cy = int(fy0), cz = int(fz0);
    float fx = qx - fx0, fy = qy - fy0, fz = qz - fz0;
    enterCell(cell, cx, cy, cz, period);
    // Higher than any final result: the point in the voxel's own cell is at most 1 away on each
    // axis, so its squared distance is at most 3.
    float best = 9.0f;
    for (int k = 0; k < 27; ++k) {
        float ex = cell.px[k] - fx;
        float ey = cell.py[k] - fy;
        float ez = cell.pz[k] - fz;
        float d2 = ex * ex + ey * ey + ez * ez;
        if (d2 < best) best = d2;
    }
    // 1 at a feature point, falling to 0 at a distance of one cell or more.
    return 1.0f - std::fmin(std::sqrt(best), 1.0f);
}

// cloudNoiseVoxel over the cached cells of one worker.
struct VoxelCells {
    // One cache for each octave, since neighbouring octaves have different cells and periods;
    // sharing one would return hashes made for another period.
    GradientCell gradient[4];
    CellularCell cellular[3];
};

float cloudNoiseVoxelInCells(int x, int y, int z, VoxelCells& cells) {
    // 1/128 is exact in binary, so the scaled coordinates are exact too and floor cannot put a
    // voxel in the wrong cell.
    const float inv = 1.0f / float(kCloudNoiseSize);
    float px = float(x) * inv, py = float(y) * inv, pz = float(z) * inv;
    float s = 0.0f, amp = 0.5f;
    int octave = 0;
    // The frequency is also the period passed to the hash, so each octave repeats exactly once per
    // volume; the cells are 32, 16, 8 and 4 voxels wide.
    for (int freq = 4; freq <= 32; freq *= 2, amp *= 0.5f, ++octave)
        s += amp * gradientNoiseInCell(px * float(freq), py * float(freq), pz * float(freq), freq,
                                       cells.gradient[octave]);
    float w = 0.625f * cellularNoiseInCell(4.0f * px, 4.0f * py, 4.0f * pz, 4, cells.cellular[0]) +
              0.25f * cellularNoiseInCell(8.0f * px, 8.0f * py, 8.0f * pz, 8, cells.cellular[1]) +
              0.125f * cellularNoiseInCell(16.0f * px, 16.0f * py, 16.0f * pz, 16, cells.cellular[2]);
    float n = (s + 1.0f) * 0.5f;
    // Remaps the gradient noise from [1 - w, 1] to about [0, 1], so a low cellular value w erodes
    // more of it. The 0.001 keeps the divisor above zero when w is 0. With n = 0.75 and w = 0.5, e
    // is about 0.499 and the returned value about 0.524.
    float e = clamp01((n - (1.0f - w)) / (w + 0.001f));
    return clamp01(0.6325f * (e - w) + 1.15f * w - 0.05f);
}

#if defined(__SSE2__) || defined(_M_X64)
// Four voxels of a row at once (x0 a multiple of 4). Every octave's cell is at least 4 voxels wide and starts at a
// multiple of 4, so the four share their cells and only the x offsets differ. Each lane takes the scalar code's
// operations in its order (no fused multiply-adds; min as its comparisons, negation a sign flip), so the bytes
// are the same as cloudNoiseVoxel's.
struct F4 {
    __m128 v;
};
F4 splat(float f) { return {_mm_set1_ps(f)}; }
F4 operator+(F4 a, F4 b) { return {_mm_add_ps(a.v, b.v)}; }
F4 operator-(F4 a, F4 b) { return {_mm_sub_ps(a.v, b.v)}; }
F4 operator*(F4 a, F4 b) { return {_mm_mul_ps(a.v, b.v)}; }
F4 operator/(F4 a, F4 b) { return {_mm_div_ps(a.v, b.v)}; }
F4 operator-(F4 a) { return {_mm_xor_ps(a.v, _mm_set1_ps(-0.0f))}; }
F4 lesser(F4 a, F4 b) { return {_mm_min_ps(a.v, b.v)}; }  // a < b ? a : b
F4 fade4(F4 t) { return t * t * t * (t * (t * splat(6.0f) - splat(15.0f)) + splat(10.0f)); }
F4 mix4(F4 a, F4 b, F4 t) { return a + (b - a) * t; }
F4 clamp01x4(F4 v) {
    // Clears the lanes below 0; the lanes above 1 are then swapped for 1, all without a branch.
    __m128 r = _mm_andnot_ps(_mm_cmplt_ps(v.v, _mm_setzero_ps()), v.v);
    __m128 over = _mm_cmpgt_ps(v.v, _mm_set1_ps(1.0f));
    return {_mm_or_ps(_mm_and_ps(over, _mm_set1_ps(1.0f)), _mm_andnot_ps(over, r))};
}

// qx0: lane 0's coordinate, whose cell all four share.
F4 gradientNoise4(F4 qx, float qx0, float qy, float qz, int period, GradientCell& cell) {
    float fx0 = std::floor(qx0), fy0 = std::floor(qy), fz0 = std::floor(qz);
    int cx = int(fx0), cy = int(fy0), cz = int(fz0);
    F4 fx = qx - splat(fx0);
    float fy = qy - fy0, fz = qz - fz0;
    enterCell(cell, cx, cy, cz, period);
    F4 corner[8];
    for (int c = 0; c < 8; ++c) {
        int ox = c & 1, oy = (c >> 1) & 1, oz = (c >> 2) & 1;
        uint32_t g = cell.g[c];
        F4 dx = fx - splat(float(ox)), dy = splat(fy - float(oy)), dz = splat(fz - float(oz));
        F4 u = g < 8 ? dx : dy;
        F4 v = g < 4 ? dy : (g == 12 || g == 14) ? dx : dz;
        corner[c] = ((g & 1) ? -u : u) + ((g & 2) ? -v : v);
    }
    F4 ux = fade4(fx), uy = splat(fade(fy)), uz = splat(fade(fz));
    F4 x00 = mix4(corner[0], corner[1], ux), x10 = mix4(corner[2], corner[3], ux);
    F4 x01 = mix4(corner[4], corner[5], ux), x11 = mix4(corner[6], corner[7], ux);
    F4 y0 = mix4(x00, x10, uy), y1 = mix4(x01, x11, uy);
    return mix4(y0, y1, uz);
}

// The y and z terms of the squared distances to a cell's feature points, for the row being made.
struct CellularRow {
    bool valid = false;
    float yy[27], zz[27];
};

F4 cellularNoise4(F4 qx, float qx0, float qy, float qz, int period, CellularCell& cell, CellularRow& row) {
    float fx0 = std::floor(qx0), fy0 = std::floor(qy), fz0 = std::floor(qz);
    int cx = int(fx0), cy = int(fy0), cz = int(fz0);
    F4 fx = qx - splat(fx0);
    float fy = qy - fy0, fz = qz - fz0;
    // A new cell brings new feature points, so the stored y and z terms no longer belong to it.
    if (enterCell(cell, cx, cy, cz, period)) row.valid = false;
    if (!row.valid) {
        for (int k = 0; k < 27; ++k) {
            float ey = cell.py[k] - fy, ez = cell.pz[k] - fz;
            row.yy[k] = ey * ey;
            row.zz[k] = ez * ez;
        }
        row.valid = true;
    }
    F4 best = splat(9.0f);
    for (int k = 0; k < 27; ++k) {
        F4 ex = splat(cell.px[k]) - fx;
        // The sum keeps the scalar order, x then y then z; float addition is not associative, and
        // another order could change the last bit.
        best = lesser(ex * ex + splat(row.yy[k]) + splat(row.zz[k]), best);
    }
    return splat(1.0f) - lesser(F4{_mm_sqrt_ps(best.v)}, splat(1.0f));
}

void cloudNoiseRow(uint8_t* out, int y, int z, VoxelCells& cells) {
    const int n = kCloudNoiseSize;
    const float inv = 1.0f / float(n);
    const float py = float(y) * inv, pz = float(z) * inv;
    // Fresh for every row: y or z has moved even when the cached cell still matches, so terms kept
    // from the row before would be wrong.
    CellularRow rows[3];
    for (int x0 = 0; x0 < n; x0 += 4) {
        // _mm_set_ps takes the highest lane first, so lane 0 ends up with x0.
        const F4 px = F4{_mm_set_ps(float(x0 + 3), float(x0 + 2), float(x0 + 1), float(x0))} * splat(inv);
        const float px0 = float(x0) * inv;
        F4 s = splat(0.0f);
        float amp = 0.5f;
        int octave = 0;
        for (int freq = 4; freq <= 32; freq *= 2, amp *= 0.5f, ++octave) {
            const float f = float(freq);
            s = s + splat(amp) * gradientNoise4(px * splat(f), px0 * f, py * f, pz * f, freq, cells.gradient[octave]);
        }
        F4 w = splat(0.625f) * cellularNoise4(px * splat(4.0f), px0 * 4.0f, 4.0f * py, 4.0f * pz, 4,
                                              cells.cellular[0], rows[0]) +
               splat(0.25f) * cellularNoise4(px * splat(8.0f), px0 * 8.0f, 8.0f * py, 8.0f * pz, 8,
                                             cells.cellular[1], rows[1]) +
               splat(0.125f) * cellularNoise4(px * splat(16.0f), px0 * 16.0f, 16.0f * py, 16.0f * pz, 16,
                                              cells.cellular[2], rows[2]);
        F4 nn = (s + splat(1.0f)) * splat(0.5f);
        F4 e = clamp01x4((nn - (splat(1.0f) - w)) / (w + splat(0.001f)));
        F4 v = clamp01x4(splat(0.6325f) * (e - w) + splat(1.15f) * w - splat(0.05f));
        // Truncates like the scalar path's cast to uint8_t (127.5 becomes 127); a rounding
        // conversion would give different bytes.
        __m128i b = _mm_cvttps_epi32((v * splat(255.0f)).v);
        alignas(16) int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), b);
        for (int i = 0; i < 4; ++i) out[x0 + i] = uint8_t(lanes[i]);
    }
}
#else
void cloudNoiseRow(uint8_t* out, int y, int z, VoxelCells& cells) {
    for (int x = 0; x < kCloudNoiseSize; ++x) out[x] = uint8_t(cloudNoiseVoxelInCells(x, y, z, cells) * 255.0f);
}
#endif

}  // namespace

// Starts with empty caches, so the result does not depend on earlier calls. x = -1 falls in cell
// -1 at frequency 4, which hashes as cell 3 with the same fraction, and so equals x = 127.
float cloudNoiseVoxel(int x, int y, int z) {
    VoxelCells cells;
    return cloudNoiseVoxelInCells(x, y, z, cells);
}

// volume points to the start of the whole cube even for a partial range, as the offset is built
// from the absolute z.
void cloudNoiseSlices(uint8_t* volume, int z0, int z1) {
    const int n = kCloudNoiseSize;
    VoxelCells cells;
    for (int z = z0; z < z1; ++z)
        for (int y = 0; y < n; ++y) cloudNoiseRow(volume + size_t(z) * n * n + size_t(y) * n, y, z, cells);
}

// Also gives 2 for 0, which std::thread::hardware_concurrency returns when it cannot tell.
int cloudNoiseWorkers(unsigned hwThreads) { return hwThreads < 3 ? 2 : int(hwThreads); }

void buildCloudNoise(std::vector<uint8_t>& volume, int workers, std::string& stats) {
    const int n = kCloudNoiseSize;
    volume.assign(kCloudNoiseBytes, 0);
    if (workers < 1) workers = 1;
    if (workers > n) workers = n;
    // Taken after assign, which may reallocate; nothing may resize the vector while the workers
    // write through this pointer.
    uint8_t* data = volume.data();

    std::vector<std::thread> threads(static_cast<size_t>(workers));
    std::vector<bool> started(static_cast<size_t>(workers), false);
    for (int i = 0; i < workers; ++i) {
        // Consecutive ranges share their boundary, so no slice is skipped or made twice: three
        // workers get 0..42, 42..85 and 85..128, each end exclusive. The fallback below repeats
        // the same expression and must stay in step.
        int z0 = n * i / workers, z1 = n * (i + 1) / workers;
        // A limit of 0 sends every range through the fallback on the calling thread.
        if (cloudNoiseThreadStartLimit >= 0 && i >= cloudNoiseThreadStartLimit) continue;
        try {
            threads[size_t(i)] = std::thread(cloudNoiseSlices, data, z0, z1);
            started[size_t(i)] = true;
        } catch (const std::system_error&) {
            // Out of threads: the slices are computed below on this thread instead.
        }
    }
    // Runs before the joins, so the calling thread works alongside the workers that did start.
    for (int i = 0; i < workers; ++i)
        if (!started[size_t(i)]) cloudNoiseSlices(data, n * i / workers, n * (i + 1) / workers);
    // The histogram must not read bytes still being written, and destroying a thread that was not
    // joined would end the program.
    for (int i = 0; i < workers; ++i)
        if (started[size_t(i)]) threads[size_t(i)].join();

    // Contrast stretch between the 2 % and 99.5 % points.
    const uint64_t total = kCloudNoiseBytes;
    uint64_t hist[256] = {};
    for (uint8_t b : volume) ++hist[b];
    int lo = 0, hi = 255;
    bool haveLo = false, haveHi = false;
    uint64_t cum = 0;
    // lo ends as the last value whose running count is still under 2 % of the voxels, hi as the
    // last one under 99.5 %. If value 0 alone reaches a threshold, that flag stays false and the
    // default 0 or 255 applies.
    for (int v = 0; v < 256; ++v) {
        cum += hist[v];
        if (cum < total / 50) { lo = v; haveLo = true; }
        if (cum < total * 995 / 1000) { hi = v; haveHi = true; }
    }
    if (!haveLo) lo = 0;
    if (!haveHi) hi = 255;
    // Keeps the divisor at 1 or more when the two points coincide, as in a flat volume.
    int d = hi - lo < 2 ? 1 : hi - lo;
    uint64_t sum = 0, above128 = 0, above160 = 0;
    for (uint8_t& b : volume) {
        // With lo = 40 and hi = 200, 120 becomes 80 * 255 / 160 = 127, while 30 gives -15 and 220
        // gives 286, which the next line clamps to 0 and 255.
        int v = (int(b) - lo) * 255 / d;
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        b = uint8_t(v);
        sum += uint64_t(v);
        above128 += v > 128;
        above160 += v > 160;
    }
    char text[96];
    std::snprintf(text, sizeof text, "noise mean %.3f >.5 %.3f >.63 %.3f", double(sum) / double(total) / 255.0,
                  double(above128) / double(total), double(above160) / double(total));
    stats = text;
}
