// The wire format's readers on arbitrary bytes: the completeness check, then every value of the message (and one
// level down) read as a kit and as a rider state. What they read stays in range and writes back to the same
// values; any byte string quoted into a message reads back unchanged.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/json.h"
#include "online/protocol.h"

static void check(bool ok) {
    if (!ok) std::abort();
}

static void readAs(const JVal& v) {
    const Kit k = on::readKit(v);
    check(k.bike >= 0 && k.bike <= 4 && k.finish >= 0 && k.finish <= 4);
    for (uint32_t c : {k.paint, k.accent, k.wheels, k.suit, k.helmet}) check(c <= 0xFFFFFFu);
    check(on::readKit(parseJson(on::kitArray(k))) == k);

    float pos[kRidePosCount];
    if (!on::readRidePos(v, pos)) return;
    float back[kRidePosCount];
    check(on::readRidePos(parseJson(on::ridePosJson(pos)), back));
    for (int i = 0; i < kRidePosCount; ++i) {
        const float lim = i == 0 ? 1000000.0f : 230.0f;
        check(std::isfinite(pos[i]) && pos[i] >= (i == 2 ? 0.0f : -lim) && pos[i] <= (i == 2 ? 130.0f : lim));
        check(std::fabs(back[i] - pos[i]) <= 0.0006f + std::fabs(pos[i]) * 1e-6f);
    }
    const int64_t n = jsonInt(v, -5, 5, 9);
    check(n == 9 || (n >= -5 && n <= 5));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    jsonComplete(text);
    const JVal v = parseJson(text);
    readAs(v);
    for (const JVal& e : v.array) readAs(e);
    for (const JMember& m : v.members) readAs(m.value);

    const std::string msg = "{\"type\":\"notice\",\"message\":" + jsonQuote(text) + "}";
    check(jsonComplete(msg));
    check(parseJson(msg).get("message").string == text);
    return 0;
}
