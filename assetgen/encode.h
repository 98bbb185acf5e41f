/*
 * Encodes pixels as PNG or JPEG; an empty result means failure.
 */
#pragma once
#include <cstdint>
#include <vector>

namespace ag {
std::vector<uint8_t> encodePng(const uint8_t* pixels, int w, int h, int channels);
std::vector<uint8_t> encodeJpg(const uint8_t* rgb, int w, int h, int quality);
}  // namespace ag
