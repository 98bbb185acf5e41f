// Encoded pictures (the logo, the loading screen's key art) into RGBA bytes through the image decoder.
#include <fstream>
#include <future>
#include <iterator>
#include <map>

#include "app/platform.h"
#include "app/seams.h"
#include "online/image.h"

// Decodes into a separate buffer, so rgba is replaced only when decoding succeeded.
bool decodeImageFile(const std::string& bytes, std::string& rgba, int& w, int& h) {
    std::vector<uint8_t> px;
    if (!decodeImage(bytes, px, w, h)) return false;
    rgba.assign(px.begin(), px.end());
    return true;
}

namespace {

struct DecodedImage {
    bool ok = false;
    std::string rgba;
    int w = 0, h = 0;
};

DecodedImage readNow(const std::filesystem::path& path) {
    DecodedImage d;
    std::ifstream in(path, std::ios::binary);
    if (!in) return d;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    d.ok = !bytes.empty() && decodeImageFile(bytes, d.rgba, d.w, d.h);
    return d;
}

// Decodes under way, keyed by the path exactly as it was passed; another spelling of the same file
// does not match.
std::map<std::filesystem::path, std::future<DecodedImage>> imagesAhead;

}  // namespace

void readImageFileAhead(const std::filesystem::path& path) {
    // The path is captured by value, because the caller's reference may be gone when the work
    // runs.
    imagesAhead[path] = startAhead([path] { return readNow(path); });
}

bool readImageFile(const std::filesystem::path& path, std::string& rgba, int& w, int& h) {
    DecodedImage d;
    auto it = imagesAhead.find(path);
    if (it != imagesAhead.end()) {
        // Waits if the decode is still running. A future gives its result once, so the entry is
        // erased and a later request for the path reads the file again.
        d = it->second.get();
        imagesAhead.erase(it);
    } else {
        d = readNow(path);
    }
    if (!d.ok) return false;
    rgba = std::move(d.rgba);
    w = d.w;
    h = d.h;
    return true;
}
