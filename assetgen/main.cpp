// assetgen <output folder>: writes the game's stand-in models, skies and art. Same bytes on every run.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "assetgen/assetgen.h"
#include "core/textio.h"

namespace {

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // Written beside the target and renamed over it, so a failed run never leaves half a file.
    std::string err;
    return writeFileAtomic(path, std::string(bytes.begin(), bytes.end()), err);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: assetgen <output folder>\n");
        return 2;
    }
    std::filesystem::path dir = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    struct Item {
        const char* name;
        std::vector<uint8_t> (*make)();
    };
    const Item items[] = {
        {"devo-vezoza.glb", ag::makeBikeModel},
        {"vezoza.glb", ag::makeSceneryModel},
        {"winter.glb", ag::makeWinterModel},
        {"alps_field_4k.hdr", [] { return ag::makeSky(ag::SkyKind::Day, 2048); }},
        {"spruit_sunrise_4k.hdr", [] { return ag::makeSky(ag::SkyKind::Sunrise, 2048); }},
        {"shanghai_bund_4k.hdr", [] { return ag::makeSky(ag::SkyKind::Night, 2048); }},
        {"logo.png", ag::makeLogoPng},
        {"keyart_day.jpg", [] { return ag::makeKeyArtJpg(false); }},
        {"keyart_night.jpg", [] { return ag::makeKeyArtJpg(true); }},
    };
    for (const Item& it : items) {
        std::vector<uint8_t> bytes = it.make();
        if (bytes.empty() || !writeFile(dir / it.name, bytes)) {
            std::fprintf(stderr, "assetgen: could not write %s\n", (dir / it.name).string().c_str());
            return 1;
        }
    }
    return 0;
}
