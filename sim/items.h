// Item boxes and held items: the choice table shared with the tests and tools.
#pragma once

#include <cstdint>

// Twelve equally likely entries; a pick is the generator's 32-bit output modulo 12.
constexpr int kItemChoiceCount = 12;
extern const int32_t itemChoiceTable[kItemChoiceCount];
