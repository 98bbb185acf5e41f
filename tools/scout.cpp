// The track scout: a text survey of the built track (loops, kickers and the curvature every 20 m) for
// choosing film positions, written to the start-up log.
#include <cmath>
#include <cstdio>

#include "app/log.h"
#include "sim/track.h"
#include "tools/film.h"
#include "world/world.h"

// Whether distance g lies in the zone around a loop's start. The zone's near end is included and
// its far end is not.
bool scoutLoopAt(float g) {
  for (const TrackLoop& lp : track.loops) {
    const float o = g - lp.sExt;
    if (o >= -kLoopZoneBefore && o < kLoopZoneAfter) return true;
  }
  return false;
}

bool scoutRampAt(float g) {
  for (const Kicker& k : track.kickers) {
    const float o = g - k.sExt;
    if (o < 0 || o > k.length) continue;
    const float u = k.length > 0 ? o / k.length : 0.0f;
    // The height grows with the square of the way up: halfway, u = 0.5 gives a quarter of it. At
    // the very foot it is zero, which counts as no ramp.
    return u * u * k.height != 0;
  }
  return false;
}

std::vector<std::string> scoutLines() {
  std::vector<std::string> out;
  char buf[160];
  std::snprintf(buf, sizeof buf, "scout track %d LT %.0f loops %zu ramps %zu", track.trackId, track.lapLength,
                track.loops.size(), track.kickers.size());
  out.push_back(buf);
  for (const TrackLoop& lp : track.loops) {
    std::snprintf(buf, sizeof buf, "loop t0 %.0f", lp.sExt);
    out.push_back(buf);
  }
  for (const Kicker& k : track.kickers) {
    std::snprintf(buf, sizeof buf, "ramp t %.0f KL %.0f big %d", k.sExt, k.length, k.big ? 1 : 0);
    out.push_back(buf);
  }
  const float L = track.lapLength;
  if (L > 0 && !track.x.empty()) {
    for (int j = 0;; ++j) {
      // Multiplied out from j instead of summed, so rounding errors do not pile up. A lap of 50 m
      // gives lines for 0, 20 and 40.
      const float d = 20.0f * float(j);
      if (!(d < L)) break;
      const float k = trackSample(groundDistance(d)).curvature;
      const float g = std::fmod(std::fmod(d, L) + L, L);
      std::snprintf(buf, sizeof buf, "d %.0f k %.5f loop %d ramp %d", d, k, scoutLoopAt(g) ? 1 : 0,
                    scoutRampAt(g) ? 1 : 0);
      out.push_back(buf);
    }
  }
  return out;
}

void scoutTrack(int id) {
  // Must come first, because scoutLines() reads the global track. The scouted track stays loaded
  // afterwards.
  loadTrack(id);
  for (const std::string& line : scoutLines()) logLine(line);
}
