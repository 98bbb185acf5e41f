// PNG and JPEG encoding through stb_image_write, kept in a file of its own: its C maths header must not meet
// the game's maths header in one translation unit.
#include "assetgen/encode.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace ag {
namespace {
void append(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(ctx);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}
}  // namespace

std::vector<uint8_t> encodePng(const uint8_t* pixels, int w, int h, int channels) {
    std::vector<uint8_t> out;
    if (!stbi_write_png_to_func(append, &out, w, h, channels, pixels, w * channels)) out.clear();
    return out;
}

std::vector<uint8_t> encodeJpg(const uint8_t* rgb, int w, int h, int quality) {
    std::vector<uint8_t> out;
    if (!stbi_write_jpg_to_func(append, &out, w, h, 3, rgb, quality)) out.clear();
    return out;
}
}  // namespace ag
