// Rig template build: the bike model's nodes and materials under six animation nodes, the fork slider and
// swing-arm pivot, static parts merged per rigid group, every drawable primitive registered as a RigPart.
#include <algorithm>
#include <charconv>
#include <map>

#include "app/models.h"
#include "world/mesh.h"
#include "world/rig.h"

namespace {

Vec3 vpos(const Vertex& v) { return {v.position[0], v.position[1], v.position[2]}; }

// Box centre and half diagonal of the positions.
void vertexSphere(const std::vector<Vertex>& vs, Vec3& centre, float& radius) {
  if (vs.empty()) {
    centre = {};
    radius = 0;
    return;
  }
  // Seeding both corners from the first vertex keeps the origin out of the box when the whole mesh
  // lies away from it.
  Vec3 lo = vpos(vs[0]), hi = lo;
  for (const Vertex& v : vs) {
    const Vec3 p = vpos(v);
    lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
    hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
  }
  centre = (lo + hi) * 0.5f;
  // Half the diagonal reaches the box corners, so the sphere holds every vertex, though it need
  // not be the tightest one: a 2 x 2 x 1 box has diagonal 3 and radius 1.5.
  radius = (hi - lo).length() * 0.5f;
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// The position in this array becomes RigPart::dashSlot, so the order must match the slots listed
// there: "KitS_Gear_" is slot 3.
constexpr const char* kDashPrefixes[6] = {"KitS_D0_", "KitS_D1_", "KitS_D2_", "KitS_Gear_", "KitS_Unit_", "KitS_Bar_"};

}  // namespace

bool RigTemplate::build(Gfx& gfx, std::string& error) { return build(bikeModel, gfx, error); }

bool RigTemplate::build(const GModel& bike, Gfx& gfx, std::string& error) {
  nodes = bike.nodes;
  materials = bike.materials;
  order.clear();
  parts.clear();
  skinJoints.clear();
  inverseBinds.clear();
  skinnedNode = -1;
  // Taken before any node is added. Indices below it are the bike model's own and stay valid,
  // because new nodes are only appended.
  const int modelNodes = int(nodes.size());

  root = addRigNode(*this, "_root", -1);
  spin = addRigNode(*this, "_spin", root);
  pitch = addRigNode(*this, "_pitch", spin);
  inner = addRigNode(*this, "_inner", pitch);
  tilt = addRigNode(*this, "_tilt", inner);
  model = addRigNode(*this, "_model", tilt);
  for (int r : bike.roots) {
    // Setting the parent below also makes a root listed twice fail this test, so it is attached
    // once.
    if (r < 0 || r >= modelNodes || nodes[r].parent != -1) continue;
    nodes[r].parent = model;
    nodes[model].children.push_back(r);
  }

  const int bikeNode = find("Bike"), steerNode = find("Steer");
  // Tested before the first addMesh call, so a failed build uploads no meshes.
  if (bikeNode < 0 || steerNode < 0 || find("Rider") < 0 || find("DevoTFT") < 0) {
    error = "DEVO model is missing the rig or instrument cluster";
    return false;
  }

  const int forkSlide = addRigNode(*this, "ForkSlide", steerNode);
  for (const char* name :
       {"ForkLowerL", "ForkLowerR", "ForkFootL", "ForkFootR", "CaliperFL", "CaliperFR", "FenderF", "WheelF"})
    if (int i = find(name); i >= 0) reparent(i, forkSlide);
  const int swing = addRigNode(*this, "Swing", bikeNode);
  // Must be set before anything moves under the pivot: reparent works out each child's local
  // transform from the pivot's placement, and a later change would shift the swing-arm parts.
  nodes[swing].translation = {0, 0.43f, 0.13f};
  if (int i = find("DevoFork"); i >= 0) reparent(i, forkSlide);
  if (int i = find("DevoSwing"); i >= 0) reparent(i, swing);
  for (const char* name : {"SwingarmL", "SwingarmR", "WheelR", "CaliperR", "Chain029", "Chain039"})
    if (int i = find(name); i >= 0) reparent(i, swing);

  const auto validMesh = [&](int node) {
    return node >= 0 && node < modelNodes && nodes[node].mesh >= 0 && nodes[node].mesh < int(bike.meshes.size());
  };

  // Static children of the rigid groups collapse into one mesh per material, role and paint group.
  std::vector<bool> merged(nodes.size(), false);
  // Collected after the moves above, so each group's child list already holds the parts that slide
  // or swing with it.
  const int groups[6] = {bikeNode, steerNode, forkSlide, find("WheelF"), find("WheelR"), swing};
  for (int g : groups) {
    if (g < 0) continue;
    std::map<std::string, std::pair<int, Mesh>> meshes;  // key -> (material, mesh)
    std::map<std::string, std::pair<std::string, std::string>> tags;  // key -> (role, group)
    for (int c : nodes[g].children) {
      if (!validMesh(c)) continue;
      const GNode& cn = nodes[c];
      // Merging bakes the child's transform into the vertices, so moving that node later would no
      // longer move its mesh. Nodes with children and the two grips keep their own parts.
      if (!cn.children.empty() || cn.name == "GripL" || cn.name == "GripR") continue;
      const auto& prims = bike.meshes[cn.mesh];
      // One skinned primitive keeps the whole node out, since bones place its vertices rather than
      // the rigid group.
      if (std::any_of(prims.begin(), prims.end(), [](const GPrim& p) { return p.skinned; })) continue;
      const Mat4 local = Mat4::trs(cn.translation, cn.rotation, cn.scale);
      // A mirrored child, such as scale (-1, 1, 1) with determinant -1, reverses the winding of
      // its triangles. Swapping the last two indices turns them to face outwards again.
      const bool flip = local.determinant() < 0;
      for (const GPrim& p : prims) {
        const std::string& matName = p.material >= 0 && p.material < int(materials.size()) ? materials[p.material].name
                                                                                            : std::string();
        const std::string role = rigPartRole(cn.name, matName), group = rigPartGroup(cn.name);
        // A RigPart holds one material, one role and one group, so primitives may share a mesh
        // only when all three agree.
        const std::string key = std::to_string(p.material) + "|" + role + "|" + group;
        auto& [mat, mesh] = meshes[key];
        mat = p.material;
        tags[key] = {role, group};
        // Indices count from the start of their own primitive: with 100 vertices already merged,
        // index 5 becomes 105.
        const uint32_t base = uint32_t(mesh.vertices.size());
        // The loop edits a copy, which leaves the bike model intact and carries the other vertex
        // fields over unchanged.
        for (Vertex v : p.vertices) {
          const Vec3 q = local.transformPoint(vpos(v));
          const Vec3 n = normalize(local.transformDir({v.normal[0], v.normal[1], v.normal[2]}));
          v.position[0] = q.x, v.position[1] = q.y, v.position[2] = q.z;
          v.normal[0] = n.x, v.normal[1] = n.y, v.normal[2] = n.z;
          mesh.vertices.push_back(v);
        }
        // An incomplete last triangle is dropped: 7 indices give two triangles.
        for (size_t t = 0; t + 2 < p.indices.size(); t += 3) {
          const uint32_t a = p.indices[t] + base, b = p.indices[t + 1] + base, cc = p.indices[t + 2] + base;
          if (flip)
            mesh.indices.insert(mesh.indices.end(), {a, cc, b});
          else
            mesh.indices.insert(mesh.indices.end(), {a, b, cc});
        }
      }
      // Stops the loop over the remaining nodes from registering the same primitives again.
      merged[c] = true;
    }
    for (auto& [key, mm] : meshes) {
      RigPart part;
      // The vertices are now in the group's space, so the group node places the mesh and the
      // sphere below is in that same space.
      part.node = g;
      part.mesh = gfx.addMesh(mm.second.vertices, mm.second.indices);
      part.material = mm.first;
      part.role = tags[key].first;
      part.group = tags[key].second;
      vertexSphere(mm.second.vertices, part.centre, part.radius);
      parts.push_back(part);
    }
  }

  // Every other primitive is a part of its own node.
  const int tft = find("DevoTFT");
  for (int i = 0; i < modelNodes; ++i) {
    if (!validMesh(i) || merged[i]) continue;
    const GNode& n = nodes[i];
    for (const GPrim& p : bike.meshes[n.mesh]) {
      RigPart part;
      part.node = i;
      part.mesh = gfx.addMesh(p.vertices, p.indices);
      part.material = p.material;
      const std::string& matName =
          p.material >= 0 && p.material < int(materials.size()) ? materials[p.material].name : std::string();
      part.role = rigPartRole(n.name, matName);
      part.group = rigPartGroup(n.name);
      part.skinned = p.skinned;
      // Bones move these vertices away from their stored positions, so a fixed sphere, spanning y
      // from -1 to 3, replaces the measured one.
      if (p.skinned) {
        part.centre = {0, 1, 0};
        part.radius = 2;
        skinnedNode = i;
      } else {
        vertexSphere(p.vertices, part.centre, part.radius);
      }
      if (n.parent == tft) {
        for (int s = 0; s < 6; ++s) {
          if (!startsWith(n.name, kDashPrefixes[s])) continue;
          part.dashSlot = s;
          // A name without a number after its last "_" shows nothing (-2 matches no readout value).
          const size_t u = n.name.rfind('_');
          // The matched prefix ends in "_", so the search always finds one. "KitS_D0_7" gives slot
          // 0 and value 7, while "KitS_D0_7a" leaves a character unread and gives -2. It is not -1
          // because that means a blank digit.
          const char* first = n.name.data() + u + 1;
          const char* last = n.name.data() + n.name.size();
          int value = 0;
          const auto res = std::from_chars(first, last, value);
          part.dashValue = (first != last && res.ec == std::errc() && res.ptr == last) ? value : -2;
          break;
        }
      }
      parts.push_back(part);
    }
  }

  if (!bike.skins.empty()) {
    skinJoints = bike.skins[0].joints;
    inverseBinds = bike.skins[0].inverseBinds;
    // Keeps one matrix per joint: surplus ones are dropped and absent ones become default Mat4
    // values.
    inverseBinds.resize(skinJoints.size());
  }

  // Parents first: pre-order walk from _root.
  std::vector<bool> seen(nodes.size(), false);
  std::vector<int> stack{root};
  while (!stack.empty()) {
    const int i = stack.back();
    stack.pop_back();
    // The seen test lists a node once even if it is reachable twice, and ends the walk on a cycle.
    // Nodes not reachable from _root stay out of the order.
    if (i < 0 || i >= int(nodes.size()) || seen[i]) continue;
    seen[i] = true;
    order.push_back(i);
    const auto& c = nodes[i].children;
    // Pushed in reverse so that the first child is popped first: children 4 and 7 give 4, its
    // whole subtree, then 7.
    for (auto it = c.rbegin(); it != c.rend(); ++it) stack.push_back(*it);
  }
  return true;
}

