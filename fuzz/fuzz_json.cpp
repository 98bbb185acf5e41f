// Feeds arbitrary bytes to the JSON reader and walks the result the way the model loader and the online
// code do.
#include <cstddef>
#include <cstdint>

#include "core/json.h"

static double walk(const JVal& v, int depth) {
    double sum = v.num(0) + static_cast<double>(v.string.size());
    if (depth > 300) return sum;
    for (const JVal& e : v.array) sum += walk(e, depth + 1);
    for (const JMember& m : v.members) sum += walk(m.value, depth + 1) + static_cast<double>(m.key.size());
    sum += v.get("name").string.size() + v.at(0).num(1);
    return sum;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* p = reinterpret_cast<const char*>(data);
    JReader r(p, p + size);
    JVal v = r.parseValue();
    volatile double s = walk(v, 0);
    (void)s;
    return 0;
}
