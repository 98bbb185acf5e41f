#include "online/secret.h"

void wipeText(std::string& s) {
    // A volatile store per byte: the compiler may not drop writes to memory that is freed or reused next.
    volatile char* p = s.data();
    for (size_t i = 0; i < s.capacity(); ++i) p[i] = 0;
    s.clear();
}
