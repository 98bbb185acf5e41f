// Time Attack ghost files and the gap to the ghost. Recording and playback are steps of the race update.
//
// File "ghost<track id>.txt" in the signed-in rider's folder: line 1 the best lap time and the sample
// count, then one sample a line (ten floats and a flags integer: 1 airborne, 2 beside a loop).
#include <cctype>
#include <charconv>
#include <cstring>
#include <cmath>
#include <string>
#include <string_view>

#include "core/textio.h"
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

// White-space separated tokens of the C locale.
struct Tokens {
  std::string_view text;
  size_t pos = 0;
  std::string_view next() {
    while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    const size_t start = pos;
    while (pos < text.size() && !std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    return text.substr(start, pos - start);
  }
  // A finite float filling the whole token.
  bool readFloat(float& out) {
    const std::string_view t = next();
    if (t.empty()) return false;
    const char* first = t.data();
    if (*first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size() && std::isfinite(out);
  }
  bool readUnsigned(uint64_t& out) {
    const std::string_view t = next();
    if (t.empty()) return false;
    const char* first = t.data();
    if (*first == '+') ++first;
    const auto [end, ec] = std::from_chars(first, t.data() + t.size(), out);
    return ec == std::errc() && end == t.data() + t.size();
  }
};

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
  std::string out = fmtFloat(ghostBestTime) + " " + std::to_string(ghostBest.size()) + "\n";
  for (const GhostSample& s : ghostBest) {
    for (float v : {s.time, s.distance, s.lateral, s.height, s.heading, s.flip, s.spin, s.wheelie, s.stoppie,
                    s.superman})
      out += fmtFloat(v) + " ";
    out += std::to_string((s.airborne ? 1 : 0) + (s.besideLoop ? 2 : 0)) + "\n";
  }
  std::string err;
  writeFileAtomic(ghostPath(ghostDir, spec.track), out, err);  // a ghost that cannot be kept still works in memory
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
  Tokens in{bytes};
  float best = 0;
  uint64_t n = 0;
  // Non-finite numbers are refused: a NaN best time could never be beaten.
  if (!in.readFloat(best) || !in.readUnsigned(n)) return;
  ghostBestTime = best;
  for (uint64_t i = 0; i < n; ++i) {
    GhostSample s;
    uint64_t flags = 0;
    bool ok = true;
    for (float* v : {&s.time, &s.distance, &s.lateral, &s.height, &s.heading, &s.flip, &s.spin, &s.wheelie,
                     &s.stoppie, &s.superman})
      ok = ok && in.readFloat(*v);
    if (!ok || !in.readUnsigned(flags)) break;
    s.airborne = (flags & 1) ? 1 : 0;
    s.besideLoop = (flags & 2) ? 1 : 0;
    ghostBest.push_back(s);
  }
  if (ghostBest.size() < 3) {
    ghostBest.clear();
    ghostBestTime = 0;
  }
}
