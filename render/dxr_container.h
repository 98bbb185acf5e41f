// Structure of a compiled DXIL container (DXBC): its parts, the shader model and thread-group size they declare,
// and the validator's hash over everything after the digest (the modified MD5 that the shader compiler
// publishes). Used to check the containers carried in the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace dxr {

// The container digest of `n` bytes.
void containerHash(const uint8_t* data, uint32_t n, uint8_t out[16]);

struct ContainerInfo {
  bool rootSignature = false, pipelineState = false, program = false;
  int shaderKind = -1, major = 0, minor = 0;  // from the DXIL part (compute: kind 5)
  uint32_t threads[3] = {0, 0, 0};            // from the pipeline-state part
  bool hashMatches = false;
};
// False with the first problem in `error` (bad magic, sizes outside the data, a missing part, a wrong digest).
bool checkContainer(const uint8_t* data, size_t size, ContainerInfo& info, std::string& error);

}  // namespace dxr
