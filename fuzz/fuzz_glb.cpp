// Feeds arbitrary bytes to the GLB loader and checks that everything it hands on stays inside its arrays.
// Input that is not already a GLB container is split at its first zero byte into a JSON text and a binary
// chunk, so the fuzzer reaches the accessor and node code quickly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/glb.h"

static void check(bool ok) {
    if (!ok) std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> file;
    if (size >= 4 && std::memcmp(data, "glTF", 4) == 0) {
        file.assign(data, data + size);
    } else {
        const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
        size_t jsonLen = zero ? size_t(zero - data) : size;
        size_t padded = (jsonLen + 3) & ~size_t(3);
        file.assign(28 + padded, ' ');
        std::memcpy(file.data(), "glTF", 4);
        uint32_t len = uint32_t(padded);
        std::memcpy(file.data() + 12, &len, 4);
        std::memcpy(file.data() + 20, data, jsonLen);
        if (zero) file.insert(file.end(), zero + 1, data + size);
    }
    GModel m;
    std::string err;
    if (!loadGlbBytes(file.data(), file.size(), m, err)) return 0;
    check(!m.materials.empty());
    for (const auto& mesh : m.meshes)
        for (const GPrim& p : mesh) {
            check(p.material >= 0 && size_t(p.material) < m.materials.size());
            check(p.indices.size() % 3 == 0);
            for (uint32_t i : p.indices) check(i < p.vertices.size());
        }
    for (const GNode& n : m.nodes) {
        check(n.mesh < int(m.meshes.size()) && n.mesh >= -1);
        check(n.skin < int(m.skins.size()) && n.skin >= -1);
        check(n.parent >= -1 && n.parent < int(m.nodes.size()));
        for (int c : n.children) check(c >= 0 && size_t(c) < m.nodes.size());
    }
    for (const GSkin& s : m.skins) {
        check(s.inverseBinds.size() == s.joints.size());
        for (int j : s.joints) check(j >= -1 && j < int(m.nodes.size()));
    }
    // Every node has one place at most: once in the roots or once as a child of its parent.
    std::vector<int> places(m.nodes.size(), 0);
    for (int r : m.roots) {
        check(r >= 0 && size_t(r) < m.nodes.size());
        check(m.nodes[size_t(r)].parent == -1);
        check(++places[size_t(r)] == 1);
    }
    for (size_t k = 0; k < m.nodes.size(); ++k)
        for (int c : m.nodes[k].children) {
            check(m.nodes[size_t(c)].parent == int(k));
            check(++places[size_t(c)] == 1);
        }
    // A walk down the children lists ends: no loops.
    std::vector<int> stack(m.roots.begin(), m.roots.end());
    size_t visits = 0;
    while (!stack.empty() && visits <= m.nodes.size() * m.nodes.size() + 1) {
        int k = stack.back();
        stack.pop_back();
        ++visits;
        for (int c : m.nodes[size_t(k)].children) stack.push_back(c);
    }
    check(stack.empty());
    return 0;
}
