// The 52-byte mesh vertex: the CPU mesh format, the GLB loader's output and the renderer's vertex buffers.
#pragma once
#include <cstddef>
#include <cstdint>

struct Vertex {
    float position[3] = {0, 0, 0};  // metres, model space
    float normal[3] = {0, 0, 0};
    float uv[2] = {0, 0};
    uint8_t joints[4] = {0, 0, 0, 0};  // bone indices relative to the draw's bone offset
    float weights[4] = {0, 0, 0, 0};   // skin weights; for F_PIGMENT materials the first three are the colour
};
static_assert(sizeof(Vertex) == 52, "vertex layout is shared with the GPU input layout");
static_assert(offsetof(Vertex, normal) == 12 && offsetof(Vertex, uv) == 24 && offsetof(Vertex, joints) == 32 &&
                  offsetof(Vertex, weights) == 36,
              "vertex field offsets");
