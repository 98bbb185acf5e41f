// The device-free decisions of a frame: dynamic resolution, lamp choice, frustum planes, shadow-cascade fitting
// and redraw schedule, culling, detail bands, per-draw constants and the far-to-near orders.
// Gfx::render (gfx_render.cpp) is built from these; they take plain values so that tests and benchmarks run them
// without a device.
#pragma once

#include <cstdint>
#include <vector>

#include "core/maths.h"
#include "render/gfx.h"
#include "render/shader_layout.h"

// ---- Dynamic resolution ----

// Next render scale: moves towards a GPU time of 0.9 x 1000 / dynfps ms by at most -1.5 % / +1 % a frame,
// within [0.75, 1]. 1 when the controller is off (dynfps <= 0, not `enabled`, or no GPU time measured yet).
float nextDynamicScale(float scale, int dynfps, float gpuMsSum, bool enabled);
// Rendered extent of one side at that scale: rounded (halves away from zero), at least 16.
int dynamicExtent(int renderSize, float scale);

// ---- Lamps ----

constexpr int kMaxFrameLamps = 32;
constexpr float kLampRangeSq = 25600.0f;  // 160 m

// Indices into `lamps` (from `first` on) of the lamps lit this frame: always-on lamps, or all when the night
// lighting is on (lampFactor > 0.01), within 160 m; the 32 nearest by (squared distance, index).
std::vector<int> chooseLamps(const std::vector<Lamp>& lamps, size_t first, float lampFactor, const Vec3& camPos);
// Writes lightP, lightC and lightInfo for the chosen lamps.
void fillLamps(FrameCB& f, const std::vector<Lamp>& lamps, const std::vector<int>& chosen, float lampFactor);

// ---- Frustum ----

// Left, right, bottom, top and near planes (a, b, c, d), normalised, of a reversed-depth infinite projection
// (no far plane). A point p is inside a plane when a p.x + b p.y + c p.z + d >= 0.
struct Frustum {
  float p[5][4] = {};
  int count = 0;
};
Frustum frustumPlanes(const Mat4& viewProj);
// A sphere wholly outside one of the planes.
bool outsideFrustum(const Frustum& f, Vec3 c, float r);

// ---- Shadow cascades ----

constexpr float kCascadeSplits[4] = {14, 52, 200, 800};

struct Cascade {
  Mat4 matrix;  // light view-projection
  float texel = 0;
  Vec3 centre;
  float radius = 0;
};

// Fits the four cascades around the camera frustum slices: radius quantised to 1/8 m, translation snapped to
// whole texels of a `mapSize` map.
void fitCascades(const Mat4& view, float fovY, float aspect, float nearPlane, const Vec3& camPos,
                 const Vec3& sunDir, int mapSize, Cascade out[4]);

// What can read one cascade, seen from the sun: the pixels whose view depth selects it lie in a slice of the view
// frustum; their look-ups (normal offset, filter taps) reach at most `grow` metres beyond it across the sun and
// below it along the sun. A caster whose shadow volume (its sphere swept away from the sun) misses that region
// changes no pixel. Positions are kept relative to `origin` (the camera) for precision.
struct CasterSlice {
  bool all = true;        // no region: every caster reaches (the projection is not one this can slice)
  Vec3 origin, u, v, sun;  // u, v span the plane across the sun; sun points towards it
  float hull[8][2] = {};  // the slice's outline on (u, v), counter-clockwise
  int count = 0;
  float grow = 0;         // metres the outline is grown by
  float lowest = 0;       // the region's furthest extent away from the sun (grown), along sun from origin
};

// The slice of view depths [nearDepth, farDepth] of a camera (view; proj a perspective projection of the form
// reversedInfiniteProjection builds, possibly off-centre), grown by `grow` metres.
CasterSlice casterSlice(const Mat4& view, const Mat4& proj, float nearDepth, float farDepth, const Vec3& sunDir,
                        float grow);
// Whether a caster sphere's shadow volume reaches the region.
bool casterSliceReaches(const CasterSlice& s, const Vec3& centre, float radius);
// Whether every point of `inner`'s region lies in `outer`'s (same sun direction): a map culled for `outer` serves
// the pixels of `inner` unchanged.
bool casterSliceCovers(const CasterSlice& outer, const CasterSlice& inner);

// What the shadow map holds, kept between frames.
struct CascadeCache {
  Cascade drawn[4];          // values each slice was last drawn with
  bool redraw[4] = {};       // this frame's decision
  bool valid[4] = {};        // the slice really holds a drawing made with drawn[c]
  int lastSize = 0;          // map size the schedule last saw
  uint32_t lastMapId = 0;    // map texture the schedule last saw (new targets lose their contents)
};

// Decides which slices are redrawn this frame (`shadowFrame` is incremented first) and makes `now` the values the
// shaders must use: this frame's for redrawn slices, the drawn ones otherwise. `drawing` says whether the shadow
// pass really runs; when it does not, the slices are marked stale so that they are redrawn before the next frame
// that samples them.
void decideCascadeRedraw(CascadeCache& cache, Cascade now[4], int32_t& shadowFrame, int mapSize, uint32_t mapId,
                         bool garageBay, bool drawing);

// ---- Culling ----

// Distance limit in metres before the detail factor for vegetation materials; < 0 for everything else.
float vegetationLimit(uint32_t flags);

struct CullParams {
  bool shadow = false;           // shadow mode: casters of one cascade
  bool wantTransparent = false;  // main mode: the transparency wanted
  const Frustum* frustum = nullptr;  // main mode; null or 0 planes: no frustum test
  Vec3 cascadeCentre;            // shadow mode: the cascade's sphere
  float cascadeRadius = 0;
  Vec3 sun;                      // shadow mode: unit direction towards the sun
  const CasterSlice* slice = nullptr;  // shadow mode: the region that reads the cascade, if known
  Vec3 camPos;
  float detailFactor = 1;
};

// The culling steps of a draw for one pass (mesh validity is checked by the caller).
bool acceptDraw(const DrawItem& item, const CullParams& p);

// Triangle counter index (2 leaf, 3 sway, 4 tree, 5 fan, 6 other) of a main-mode draw.
int triangleCategory(uint32_t flags, bool skinned, bool instanced);

// Depth-only passes bind the needle cut-out shader for F_NEEDLE and no pixel shader otherwise.
gpu::Program depthOnlyPixelShader(uint32_t flags);

// Draw constants of an item; `groupFirst` is the group's first instance (ignored without a group).
DrawCB drawConstants(const DrawItem& item, int32_t groupFirst);

// ---- Instance groups ----

// The group is drawn at this camera position: no band (lodFar <= 0), or within [lodNear, lodFar) x detail.
bool groupInBand(const InstanceGroup& g, const Vec3& camPos, float detailFactor);
// One draw per group in its band (none in the garage bay), in group order.
std::vector<DrawItem> buildGroupDraws(const std::vector<InstanceGroup>& groups, const Vec3& camPos,
                                      float detailFactor, bool garageBay);

// ---- Orders ----

// The transparent items of both lists, far to near from camPos.
std::vector<DrawItem> transparentsFarToNear(const std::vector<DrawItem>& a, const std::vector<DrawItem>& b,
                                            const Vec3& camPos);
// Sorts particles in place far to near.
void sortParticles(std::vector<Part>& parts, const Vec3& camPos);

// ---- Pass timings ----

// Each pass's time from one frame's stamps in milliseconds: stamp k is taken when pass k - 1 ends (stamp 0 at the
// start), and bit k of `taken` says stamp k was taken this frame. A pass whose end stamp was not taken (it did not
// run) gets 0 and the next pass measures from the last stamp taken before it, so no time is negative and the times
// add up to the span from the first stamp to the last. Stamps not taken are never read.
void passTimes(const double stamps[kPassCount + 1], uint32_t taken, float out[kPassCount]);

// ---- Small conversions ----

// The three top rows of a column-stored matrix.
Row3 toRow3(const Mat4& m);
// 0 none, 1 winter, 2 winter under an overcast sky.
int winterMode(bool winterLook, bool overcast, bool garageBay);
