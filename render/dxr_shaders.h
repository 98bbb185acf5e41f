// The ray tracer's compute shaders, carried in the program as compiled DXIL containers (root signatures
// embedded). Built from render/shaders/dxr_*.hlsl; a container that is not in the source tree is empty, and the
// backend then fails at start.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dxr {

enum class Container { Trace, Shadow, Skin, Count };
struct Blob {
  const uint8_t* data = nullptr;
  size_t size = 0;
};
Blob container(Container c);
const char* containerName(Container c);  // "CSTrace", "CSShadow", "CSSkin"

}  // namespace dxr
