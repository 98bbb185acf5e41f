// HLSL -> GLSL translation of the shader program's entry points for the OpenGL backend (Linux): glslang (HLSL ->
// SPIR-V 1.0, Vulkan rules, so register numbers become bindings), then SPIRV-Cross (-> GLSL 450, separate shader
// objects, combined image samplers from reflection). The build runs it once over the game's own program
// (render/glslgen) and embeds the results, so start-up only compiles them; the backend translates at run time only
// a program text other than the built-in one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/gpu.h"

namespace gpu {

constexpr int kGlPixelUnitBase = 0;    // texture units of pixel programs
constexpr int kGlVertexUnitBase = 24;  // texture units of vertex programs

enum class GlDim : uint8_t { Tex2D, Tex2DArray, Tex3D };

// One (texture, sampler) pair of a stage and the texture unit it was given.
struct GlSamplerPair {
  int unit = 0, t = 0, s = -1;  // s -1: no sampler (texelFetch)
  GlDim dim = GlDim::Tex2D;
  bool shadow = false;
};

// One entry point's translation; glsl empty and message set when it failed.
struct GlTranslation {
  std::string glsl, message;
  std::vector<GlSamplerPair> pairs;
  std::vector<int> storage, uniforms;  // bindings of the structured and constant buffers it reads
};

// Translates entry point `p` of the HLSL program text. Needs glslang::InitializeProcess() first; thread-safe.
GlTranslation translateToGlsl(const char* program, size_t size, Program p);

// Whether `program` is the text the build translated (render/glslgen), and that translation of entry point `p`
// (false when it is another text).
bool builtProgramText(const char* program, size_t size);
bool builtTranslation(const char* program, size_t size, Program p, GlTranslation& out);

}  // namespace gpu
