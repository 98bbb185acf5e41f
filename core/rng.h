// The one shared random generator for gameplay, track and world building. Seeded once with 1234567 on first
// use and never reseeded: every placement depends on every draw made before it, in order. Main thread only.
#pragma once
#include <random>

std::mt19937& gameRng();
// One draw: the output's top 24 bits times 2^-24, in [0, 1).
float rand01();
// One draw: a + (u·(b − a))·2^-24 with u the top 24 bits. Rounding can make the result equal b, so never
// use it as an index.
float randRange(float a, float b);
