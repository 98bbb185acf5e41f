// Time Attack ghost files and the gap to the ghost. Recording and playback are steps of the race update.
//
// File "ghost<track id>.txt" in the signed-in rider's folder: line 1 the best lap time and the sample
// count, then one sample a line (ten floats and a flags integer: 1 airborne, 2 beside a loop).
#include <cmath>
#include <cstring>
#include <string>

#include "core/textio.h"
#include "sim/ghost_file.h"
#include "sim/race.h"

namespace {

constexpr int kCustomTrack = 2;
// A lap of a few minutes is a few thousand samples; anything far larger is not a ghost file.
constexpr size_t kMaxGhostBytes = size_t(64) << 20;

// Which track (and for the custom track, which drawn layout) the lap in memory was recorded on, so a
// custom-track attempt never races a ghost from another track or an older layout.
struct MemoryGhost {
  int track = -1;
  uint64_t layout = 0;
} memoryGhost;

uint64_t layoutHash() {
  uint64_t h = 1469598103934665603ull;
  for (const CtrlPoint& p : track.customPoints) {
    for (float v : {p.x, p.z}) {
      uint32_t bits;
      std::memcpy(&bits, &v, sizeof bits);
      h = (h ^ bits) * 1099511628211ull;
    }
  }
  return h;
}

std::filesystem::path ghostPath(const std::filesystem::path& dir, int trackId) {
  return dir / ("ghost" + std::to_string(trackId) + ".txt");
}

}  // namespace

float Race::ghostGap() const {
  if (ghostBest.size() < 3 || !player || !(track.lapLength > 0)) return 0;
  const float L = track.lapLength;
  const float k = std::floor(player->dist / L);
  const float l = player->dist - std::max(k, 0.0f) * L;
  for (size_t i = 0; i + 1 < ghostBest.size(); ++i) {
    const GhostSample& a = ghostBest[i];
    const GhostSample& b = ghostBest[i + 1];
    if (a.distance <= l && l <= b.distance) {
      const float g = a.time + (l - a.distance) / std::max(b.distance - a.distance, 0.0001f) * (b.time - a.time);
      return g - (raceClock - lapStart);
    }
  }
  return 0;
}

void Race::saveGhost() {
  memoryGhost = {spec.track, layoutHash()};
  if (ghostDir.empty() || spec.track == kCustomTrack) return;
  // A ghost that cannot be written still works in memory; the old file stays whole.
  std::string err;
  writeFileAtomic(ghostPath(ghostDir, spec.track), ghostText(ghostBestTime, ghostBest), err);
}

void Race::loadGhost() {
  if (spec.track == kCustomTrack && !ghostBest.empty() && memoryGhost.track == kCustomTrack &&
      memoryGhost.layout == layoutHash())
    return;
  ghostBest.clear();
  ghostBestTime = 0;
  memoryGhost = {spec.track, 0};
  if (ghostDir.empty() || spec.track == kCustomTrack) return;
  std::string bytes, err;
  if (!readFileBytes(ghostPath(ghostDir, spec.track), bytes, err, kMaxGhostBytes)) return;
  float best = 0;
  std::vector<GhostSample> samples;
  if (!parseGhostText(bytes, best, samples)) return;
  ghostBest = std::move(samples);
  ghostBestTime = best;
}
