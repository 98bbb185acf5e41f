/*
 * Both float helpers draw from one function-local static generator, keeping 24 bits because a
 * float holds those exactly.
 */
#include "core/rng.h"

std::mt19937& gameRng() {
    static std::mt19937 rng(1234567u);
    return rng;
}

float rand01() {
    unsigned u = static_cast<unsigned>(gameRng()()) >> 8;
    return static_cast<float>(u) * (1.0f / 16777216.0f);
}

float randRange(float a, float b) {
    unsigned u = static_cast<unsigned>(gameRng()()) >> 8;
    return a + (static_cast<float>(u) * (b - a)) * (1.0f / 16777216.0f);
}
