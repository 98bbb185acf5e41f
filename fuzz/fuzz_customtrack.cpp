// Feeds arbitrary bytes to the custom track reader, then checks that every point read is finite and that
// writing the points and reading them again keeps their number.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "world/customtrack_text.h"

static void check(bool ok) {
    if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<CtrlPoint> pts = parseCustomTrack(std::string(reinterpret_cast<const char*>(data), size));
    check(pts.size() <= size / 2 + 1);
    for (const CtrlPoint& p : pts) check(std::isfinite(p.x) && std::isfinite(p.z));
    const std::vector<CtrlPoint> back = parseCustomTrack(customTrackText(pts));
    check(back.size() == pts.size());
    return 0;
}
