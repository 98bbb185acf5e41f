// The furrow mesh: every stored rut point becomes two vertices of one strip mesh in the renderer's
// dynamic mesh, drawn with one call. A point's fade reaches the F_TRACK shading through its normal.
#include <cmath>
#include <unordered_map>

#include "sim/race.h"

void Race::buildRutMesh() {
  if (!gfx || dynamicMeshId < 0 || ruts.size() < 2) return;
  rutVertices.clear();
  rutIndices.clear();
  // Furrow id -> first vertex of that furrow's latest point.
  static thread_local std::unordered_map<int32_t, uint32_t> lastVertex;
  lastVertex.clear();

  for (const RutSegment& p : ruts) {
    const uint32_t c = static_cast<uint32_t>(rutVertices.size());
    const float b = clampf(1 - (realClock - p.time) / 70, 0, 1);
    const float r = clampf(1.25f * p.along, 0, 1);
    const float k = (2.4f - 1.6f * b) * b * r * p.strength * b;  // 0.8 (3b² − 2b³) r strength
    const float inv = 1 / std::sqrt(k * k + 1);
    const Vec3 n{k * inv, inv, 0};
    const Vec3 half = p.side * (0.5f * p.width);
    Vertex v0{}, v1{};
    const Vec3 a = p.pos - half, e = p.pos + half;
    v0.position[0] = a.x, v0.position[1] = a.y, v0.position[2] = a.z;
    v1.position[0] = e.x, v1.position[1] = e.y, v1.position[2] = e.z;
    v0.normal[0] = v1.normal[0] = n.x;
    v0.normal[1] = v1.normal[1] = n.y;
    v0.normal[2] = v1.normal[2] = n.z;
    v0.uv[0] = 0, v0.uv[1] = p.along;
    v1.uv[0] = 1, v1.uv[1] = p.along;
    rutVertices.push_back(v0);
    rutVertices.push_back(v1);
    auto it = lastVertex.find(p.rutId);
    if (it != lastVertex.end()) {
      const uint32_t v = it->second;
      rutIndices.insert(rutIndices.end(), {v, v + 1, c + 1, v, c + 1, c});
      it->second = c;
    } else {
      lastVertex.emplace(p.rutId, c);
    }
  }

  gfx->updateDynamicMesh(rutVertices, rutIndices);

  DrawItem d;
  d.mesh = dynamicMeshId;
  d.world = Mat4::identity();
  Material& m = d.material;
  m.base[0] = m.base[1] = m.base[2] = m.base[3] = 1;
  m.metal = 0;
  m.rough = 0.55f;
  m.clearcoat = 0;
  m.clearcoatRough = 0;
  m.emissive[0] = m.emissive[1] = m.emissive[2] = 0;
  m.uvScale = 0;
  m.texture = -1;
  m.flags = F_TRACK;
  m.transparent = true;
  m.twoSided = true;
  d.boneOffset = -1;
  d.group = -1;
  d.castsShadow = false;
  d.centre = gfx->camPos;
  d.radius = 1000000;
  gfx->frameList.push_back(d);
}
