// Small helpers of the shell's tests: bytes as lower-case hex and a whole file's contents (empty when missing).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/textio.h"

inline std::string hex(const uint8_t* p, size_t n) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += d[p[i] >> 4];
        s += d[p[i] & 15];
    }
    return s;
}

inline std::string readAll(const std::filesystem::path& p) {
    std::string bytes, err;
    readFileBytes(p, bytes, err);
    return bytes;
}
