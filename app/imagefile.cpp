// Encoded pictures (the logo, the loading screen's key art) into RGBA bytes through the image decoder.
#include "app/seams.h"
#include "online/image.h"

bool decodeImageFile(const std::string& bytes, std::string& rgba, int& w, int& h) {
    std::vector<uint8_t> px;
    if (!decodeImage(bytes, px, w, h)) return false;
    rgba.assign(px.begin(), px.end());
    return true;
}
