// The race HUD's round track map: centred on the player and turned with the player so the direction of travel
// points up. The track within 430 m is a thick line clipped to the disc, with the start line, the loops and the
// rivals on it, a lap-progress rim, a compass and the track's name underneath. Nothing is cached: the built
// track's centre line is read every frame, so a rebuilt track shows at once.
#include "ui/minimap.h"

#include <algorithm>
#include <cmath>

#include "sim/race.h"
#include "ui/kit.h"
#include "world/world.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kMapRange = 430.0f;  // metres from the centre to the rim

void disc(float cx, float cy, float r, Colour c, int n) { ringArc(cx, cy, 0, r, 0, 2 * kPi, c, n); }

struct MapView {
  float cx = 0, cy = 0;  // screen centre
  float px = 0, pz = 0;  // the player's ground position
  float cosT = 1, sinT = 0, k = 1;
  UiPoint offset(float x, float z) const {
    const float dx = x - px, dz = z - pz;
    return {(cosT * dx - sinT * dz) * k, (sinT * dx + cosT * dz) * k};
  }
};

float lengthSq(UiPoint p) { return p.x * p.x + p.y * p.y; }

}  // namespace

bool clipToDisc(UiPoint& a, UiPoint& b, float c) {
  const float c2 = c * c;
  if (lengthSq(a) <= c2 && lengthSq(b) <= c2) return true;
  const float dx = b.x - a.x, dy = b.y - a.y;
  const float A = dx * dx + dy * dy;
  const float B = 2 * (a.x * dx + a.y * dy);
  const float D = B * B - 4 * (lengthSq(a) - c2) * A;
  if (!(D > 0) || A < 1e-6f) return false;
  const float root = std::sqrt(D);
  const float t0 = std::max((-B - root) / (2 * A), 0.0f);
  const float t1 = std::min((root - B) / (2 * A), 1.0f);
  if (!(t0 < t1)) return false;
  const UiPoint a0 = a;
  a = {a0.x + t0 * dx, a0.y + t0 * dy};
  b = {a0.x + t1 * dx, a0.y + t1 * dy};
  return true;
}

void buildMinimap() {}  // the map reads the built track every frame; nothing to prepare

void drawMinimap(float cx, float cy, float R) {
  const float u = uiUnit();
  Rider* player = race.player;

  // Where the player is and which way is up.
  MapView v;
  v.cx = cx;
  v.cy = cy;
  v.k = R / kMapRange;
  float theta = 0;
  const bool built = track.x.size() == size_t(kTrackSamples) && track.z.size() == size_t(kTrackSamples);
  if (built && player) {
    const float s = groundDistance(player->dist);
    theta = trackSample(s).heading + player->headingOffset;
    const TrackLatPoint& p = trackPoint(s, player->lateral);
    v.px = p.x;
    v.pz = p.z;
  }
  if (!std::isfinite(theta)) theta = 0;
  v.cosT = std::cos(theta);
  v.sinT = std::sin(theta);
  const float c = R - 7 * u;

  // Shadow and face.
  for (float grow : {2.0f, 7.0f, 12.0f}) disc(cx + 4 * u, cy + 6 * u, R + grow * u, hexColour(0x000000, 0.09f), 64);
  disc(cx, cy, R, hexColour(0x070D14, 0.84f), 80);
  ringArc(cx, cy, R / 2 - u, R / 2, 0, 2 * kPi, hexColour(kPaper, 0.06f), 64);
  gfx.quad({cx - R + 10 * u, cy}, {cx + R - 10 * u, cy}, {cx + R - 10 * u, cy + u}, {cx - R + 10 * u, cy + u},
           hexColour(kPaper, 0.05f));
  gfx.quad({cx, cy - R + 10 * u}, {cx + u, cy - R + 10 * u}, {cx + u, cy + R - 10 * u}, {cx, cy + R - 10 * u},
           hexColour(kPaper, 0.05f));

  if (built) {
    // The road: a dark outline pass, then the road itself, both clipped to the disc.
    const struct {
      float halfWidth;
      Colour colour;
    } passes[2] = {{7.5f * u, hexColour(0x000000, 0.55f)}, {2.6f * u, hexColour(0xE9EEF2, 0.95f)}};
    for (const auto& pass : passes) {
      for (int j = 0; j < kTrackSamples; j += 5) {
        const int j2 = (j + 5) % kTrackSamples;
        UiPoint a = v.offset(track.x[size_t(j)], track.z[size_t(j)]);
        UiPoint b = v.offset(track.x[size_t(j2)], track.z[size_t(j2)]);
        if (!clipToDisc(a, b, c)) continue;
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float L = std::sqrt(dx * dx + dy * dy) + 0.0001f;
        const float w = pass.halfWidth;
        gfx.quad({cx + a.x - dy * w / L, cy + a.y + dx * w / L}, {cx + b.x - dy * w / L, cy + b.y + dx * w / L},
                 {cx + b.x + dy * w / L, cy + b.y - dx * w / L}, {cx + a.x + dy * w / L, cy + a.y - dx * w / L},
                 pass.colour);
      }
    }

    // Start/finish checker.
    const UiPoint s0 = v.offset(track.x[0], track.z[0]);
    if (lengthSq(s0) < c * c)
      for (int col = 0; col < 2; ++col)
        for (int row = 0; row < 2; ++row)
          gfx.rect(cx + s0.x - 8 * u + 8 * u * float(col), cy + s0.y - 4 * u + 4 * u * float(row), 8 * u, 4 * u,
                   hexColour(col == row ? 0xFFFFFF : 0x000000, 1));

    // Loop-the-loops.
    for (const TrackLoop& lp : track.loops) {
      const TrackSample& sm = trackSample(lp.s);
      const UiPoint o = v.offset(sm.x, sm.z);
      if (lengthSq(o) < c * c) ringArc(cx + o.x, cy + o.y, 5 * u, 8 * u, 0, 2 * kPi, hexColour(0x43E5FF, 1), 14);
    }

    // Rivals; those beyond the map stick to its edge, dimmed.
    for (Rider* r : race.active) {
      if (!r || r == player || r->isPlayer || r->out) continue;
      const TrackLatPoint& p = trackPointExt(r->dist, r->lateral);
      UiPoint m = v.offset(p.x, p.z);
      if (!std::isfinite(m.x) || !std::isfinite(m.y)) continue;
      float f = 1;
      const float edge = c - 4 * u;
      const float len = std::sqrt(lengthSq(m));
      if (len > edge) {
        m.x *= edge / len;
        m.y *= edge / len;
        f = 0.6f;
      }
      disc(cx + m.x, cy + m.y, 7 * u, hexColour(0x000000, 0.8f * f), 12);
      disc(cx + m.x, cy + m.y, 5 * u, hexColour(r->colour, f), 12);
    }
  }

  // Rim with the lap progress growing clockwise from the top.
  ringArc(cx, cy, R - 3 * u, R + u, 0, 2 * kPi, hexColour(kPaper, 0.14f), 80);
  float q = 0;
  if (player && track.lapLength > 0) {
    q = std::fmod(std::max(player->dist, 0.0f), track.lapLength) / track.lapLength;
    if (!std::isfinite(q)) q = 0;
  }
  ringArc(cx, cy, R - 3 * u, R + u, -kPi / 2, -kPi / 2 + 2 * kPi * q, hexColour(kLime, 1), 80);

  // Compass: "N" marks the world's -z direction.
  gfx.text(cx + (R - 17 * u) * v.sinT, cy - (R - 17 * u) * v.cosT - 9 * u, 18 * u, hexColour(0xFFC653, 0.9f), "N", 1,
           0);

  // The player's arrow.
  gfx.quad({cx, cy - 15 * u}, {cx + 12 * u, cy + 12 * u}, {cx, cy + 6 * u}, {cx - 12 * u, cy + 12 * u},
           hexColour(kInk, 1));
  gfx.quad({cx, cy - 11 * u}, {cx + 9 * u, cy + 9 * u}, {cx, cy + 4 * u}, {cx - 9 * u, cy + 9 * u},
           hexColour(kLime, 1));

  // Track name under the map.
  const int id = race.spec.track;
  const std::string name = trackCatalogue[(id >= 0 && id < 3) ? id : 0].name;
  const float bw = gfx.textWidth(19 * u, name) + 28 * u;
  gfx.rect(cx - bw / 2, cy + R + 10 * u, bw, 30 * u, hexColour(kInk, 0.8f));
  gfx.rect(cx - bw / 2, cy + R + 10 * u, 3 * u, 30 * u, hexColour(kLime, 1));
  gfx.text(cx, cy + R + 14 * u, 19 * u, hexColour(kPaper, 0.85f), name, 1, 0);
}
