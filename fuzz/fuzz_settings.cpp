// Feeds arbitrary bytes to the settings reader, then checks that what it kept is in range and that
// writing and reading the result again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "app/settings.h"

static void check(bool ok) {
    if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Settings s;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    s.parse(in);

    check(s.fov >= 50.0f && s.fov <= 90.0f);
    check(s.vol >= 0.0f && s.vol <= 1.0f);
    check(s.gfx.scale >= 0.5f && s.gfx.scale <= 1.5f);
    check(s.gfx.msaa == 1 || s.gfx.msaa == 2 || s.gfx.msaa == 4);
    check(s.money >= 0 && (s.owned & 1u) && (s.finOwned & 3u) == 3u);
    check(s.qtrack == 0 || s.qtrack == 2);
    for (float l : s.lap) check(l >= 0.0f);

    std::ostringstream once;
    s.write(once);
    Settings back;
    std::istringstream again(once.str());
    back.parse(again);
    std::ostringstream twice;
    back.write(twice);
    check(once.str() == twice.str());
    return 0;
}
