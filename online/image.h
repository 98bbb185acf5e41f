// Image decoding for the overlay: PNG and JPEG held in memory into tightly packed RGBA8 rows (the platform's
// imaging component on Windows, stb_image on Linux).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The largest side decodeImage accepts, in pixels.
constexpr int kMaxImageSide = 4096;

// Decodes `bytes` into `pixels` (width x height x 4, RGBA8, top row first) and writes the size. False when the
// bytes are not a readable image or a side is 0 or larger than kMaxImageSide; then nothing is written.
bool decodeImage(const std::string& bytes, std::vector<uint8_t>& pixels, int& width, int& height);
