// Feeds arbitrary bytes to the Radiance reader; decoded images also go through the sky analysis.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "render/hdr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int w = 0, h = 0;
    std::vector<float> rgb;
    if (!decodeHdr(data, size, w, h, rgb)) return 0;
    if (w < 1 || h < 1 || rgb.size() != size_t(w) * size_t(h) * 3) std::abort();
    if (w >= 256 && h >= 128 && size_t(w) * size_t(h) <= (1u << 20)) {
        std::vector<int> ridge;
        skyRidge(rgb.data(), w, h, ridge);
        SkyLight light;
        skyLight(rgb.data(), w, h, 0.0f, light);
        for (int r : ridge)
            if (r < 0 || r > h) std::abort();
    }
    return 0;
}
