// Radiance RGBE (.hdr) reader and the CPU side of sky loading: ridge mask, half floats, sun and diffuse light.
// Gfx::loadSky calls prepareSky, then uploads `texels` as an RGBA16F texture with a full mip chain; if that
// upload fails it keeps its previous sky (the new texture is created before the old one is released).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "core/maths.h"

// Decodes a Radiance file into width x height x 3 linear floats, top row first. False when the file cannot be
// opened, lacks the "#?" first line or a four-field resolution line, is too large, truncated, or a run would
// overfill its scanline.
bool readHdr(const std::filesystem::path& path, int& width, int& height, std::vector<float>& rgb);
// The same from bytes in memory (fuzzing, tests).
bool decodeHdr(const uint8_t* data, size_t size, int& width, int& height, std::vector<float>& rgb);

// Largest accepted image, checked before anything is allocated. The pixel count is bounded by what a sky
// photo needs (a 4k equirectangular panorama, 4096 x 2048): a corrupt header cannot ask for gigabytes.
constexpr int kHdrMaxWidth = 16384;
constexpr int kHdrMaxHeight = 8192;
constexpr size_t kHdrMaxPixels = size_t(4096) * 2048;

// 16-bit float by truncating the mantissa; below 2^-14 becomes signed zero, 65536 and above (and infinities)
// become +-65504, NaN becomes zero.
uint16_t halfFromFloat(float v);
float floatFromHalf(uint16_t h);

// Luminance used for every sky decision.
inline float skyLuma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// Ridge row per column (open sky lies above it), smoothed by a 31-column wrapping median.
// The image must be at least 256 x 128.
void skyRidge(const float* rgb, int width, int height, std::vector<int>& ridge);

struct SkyLight {
    Vec3 sunDir{0, 1, 0};         // unit, world frame, lifted to at least 0.12 in y
    Vec3 sunColor{1, 1, 1};       // normalised to its largest component, then halfway to a warm white
    Vec3 sh[9];                   // irradiance / pi, the polynomial basis of the sky shader
};
// Sun and spherical harmonics from the 256 x 128 coarse grid. yaw is the photo's turn about the vertical.
void skyLight(const float* rgb, int width, int height, float yaw, SkyLight& out);

struct SkyImage {
    int width = 0, height = 0;
    int mipLevels = 0;              // 1 + floor(log2(max(width, height)))
    std::vector<uint16_t> texels;   // width x height x 4 halves: rgb radiance, a open-sky mask
    SkyLight light;
};

// Everything Gfx::loadSky needs from a sky photo. On failure error is
// "could not read the sky image (assets\<file name>)" naming the requested file, and out is unchanged.
// A sky prepared ahead on another thread and handed over with useSkyAhead is taken by the next prepareSky of the
// same path and yaw instead of reading the file again.
bool prepareSky(const std::filesystem::path& path, SkyImage& out, std::string& error, float yaw = 0.0f);
struct PreparedSky {
    bool ok = false;
    SkyImage sky;
    std::string error;
};
PreparedSky prepareSkyFromFile(const std::filesystem::path& path, float yaw);  // any thread
void useSkyAhead(const std::filesystem::path& path, float yaw, std::future<PreparedSky> ahead);
