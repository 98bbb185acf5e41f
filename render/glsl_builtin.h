// The build's translations of the built-in shader program (written by render/glslgen), for the OpenGL backend.
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/glsl_translate.h"

namespace gpu {

struct BuiltGlProgram {
  const char* glsl;
  size_t glslSize;
  const char* message;
  const GlSamplerPair* pairs;
  size_t pairCount;
  const int* storage;
  size_t storageCount;
  const int* uniforms;
  size_t uniformCount;
};

struct BuiltGlPrograms {
  size_t sourceSize;      // the HLSL text they were translated from: its size and hash
  uint64_t sourceHash;
  const BuiltGlProgram* programs[kProgramCount];
};
extern const BuiltGlPrograms kBuiltGlPrograms;

// FNV-1a, 64 bits.
inline uint64_t builtProgramHash(const char* text, size_t size) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= uint8_t(text[i]);
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace gpu
