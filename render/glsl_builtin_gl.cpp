// The OpenGL backend's look-up of the build's translations (render/glsl_builtin.h).
#include "render/glsl_builtin.h"

namespace gpu {

// Hands out a stored translation only when the caller's text equals the embedded source in size
// and FNV-1a hash. The size test comes first, so a text of another length is turned down without
// being hashed.
bool builtProgramText(const char* program, size_t size) {
  const BuiltGlPrograms& b = kBuiltGlPrograms;
  return program && size == b.sourceSize && builtProgramHash(program, size) == b.sourceHash;
}

bool builtTranslation(const char* program, size_t size, Program p, GlTranslation& out) {
  // The range check must precede the lookup, because p indexes the programs array.
  if (uint8_t(p) >= kProgramCount || !builtProgramText(program, size)) return false;
  const BuiltGlProgram& e = *kBuiltGlPrograms.programs[int(p)];
  out.glsl.assign(e.glsl, e.glslSize);
  out.message = e.message;
  out.pairs.assign(e.pairs, e.pairs + e.pairCount);
  out.storage.assign(e.storage, e.storage + e.storageCount);
  out.uniforms.assign(e.uniforms, e.uniforms + e.uniformCount);
  return true;
}

}  // namespace gpu
