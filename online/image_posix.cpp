// decodeImage with stb_image: the header is read for the size first, so an oversized picture is refused before
// any pixel memory is taken.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <climits>

#include "online/image.h"

bool decodeImage(const std::string& bytes, std::vector<uint8_t>& pixels, int& width, int& height) {
  if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return false;
  const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
  const int len = int(bytes.size());
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_memory(data, len, &w, &h, &n)) return false;
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) return false;
  stbi_uc* px = stbi_load_from_memory(data, len, &w, &h, &n, 4);
  if (!px) return false;
  if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) {
    stbi_image_free(px);
    return false;
  }
  pixels.assign(px, px + size_t(w) * size_t(h) * 4);
  stbi_image_free(px);
  width = w;
  height = h;
  return true;
}
