// Feeds arbitrary messages to the game server's hub, signed in or not: each input is split at zero bytes into
// messages on one connection.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/hub.h"

namespace {

Hub& hub() {
    static Hub* h = [] {
        auto* n = new Hub;
        n->now = [] { return int64_t(1'760'000'000'000); };
        n->iterations = 1;
        std::string err;
        if (!hubOpen(*n, ":memory:", &err)) __builtin_trap();
        hubConnect(*n, 1, "127.0.0.1:1");
        hubMessage(*n, 1, "{\"type\":\"register\",\"name\":\"fuzz\",\"password\":\"secret1\",\"confirm\":\"secret1\"}");
        hubTake(*n);
        return n;
    }();
    return *h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Hub& h = hub();
    const std::string in(reinterpret_cast<const char*>(data), size);
    hubConnect(h, 2, "127.0.0.2:2");
    if (size > 0 && (data[0] & 1))
        hubMessage(h, 2, "{\"type\":\"login\",\"name\":\"fuzz\",\"password\":\"secret1\"}");
    size_t start = size > 0 ? 1 : 0;
    while (start <= in.size()) {
        size_t end = in.find('\0', start);
        if (end == std::string::npos) end = in.size();
        hubMessage(h, 2, in.substr(start, end - start));
        start = end + 1;
    }
    hubTake(h);
    hubDisconnect(h, 2);
    return 0;
}
