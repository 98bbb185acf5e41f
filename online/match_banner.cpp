// The card over every front-end screen while the server looks for riders: a spinner, what is searched for, how
// many riders search together and for how long, and the host's CANCEL.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "online/net.h"
#include "online/netrace.h"
#include "online/screens.h"
#include "online/session.h"
#include "online/tourney.h"
#include "online/widgets.h"
#include "sim/race.h"
#include "ui/kit.h"

std::string searchStatusText(double elapsedMs) {
  const TourneyEvent* event = on::findEvent(on::searchEventId);
  // Whole seconds searched; a start in the local clock's future counts as none, and absurd server values are
  // held to what the count can carry.
  double t = elapsedMs / 1000;
  if (!(t > 0)) t = 0;
  const long long secs = static_cast<long long>(std::min(t, 1e12));
  char counts[96];
  std::snprintf(counts, sizeof counts, "  \x7f  %d rider%s searching  \x7f  %lld:%02lld", on::searchWaiting,
                on::searchWaiting == 1 ? "" : "s", secs / 60, secs % 60);
  return (event ? event->name : std::string("Quick race, 3 laps")) + counts;
}

namespace {

bool bannerShown() { return on::searching && !on::netRace.active && on::signedIn; }

}  // namespace

bool matchBannerHit() {
  const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height);
  return bannerShown() && mouseIn((W - 820 * u) / 2, H - 124 * u, 820 * u, 96 * u);
}

void matchBanner() {
  if (!bannerShown()) return;
  const float u = uiUnit(), W = float(gfx.width), H = float(gfx.height);
  const float x0 = (W - 820 * u) / 2, y0 = H - 124 * u;
  cutPanel(x0, y0, 820 * u, 96 * u, 16 * u, hexColour(0x060B11, 0.95f));
  gfx.rect(x0, y0, 820 * u, 4 * u, hexColour(kOnLime));

  const double elapsedMs = on::serverNow() - on::searchSince;
  double t = elapsedMs / 1000;
  if (!(t > 0)) t = 0;
  const float cx = x0 + 56 * u, cy = y0 + 48 * u;
  ringArc(cx, cy, 24 * u, 28 * u, 0, 6.2831853f, hexColour(kOnPaper, 0.12f), 40);
  const float a = float(std::fmod(4 * t, 6.283185307179586));
  ringArc(cx, cy, 24 * u, 28 * u, a, a + 1.8f, hexColour(kOnLime), 20);
  const float side = 6 * u + 4 * u * float(std::fabs(std::sin(3 * t)));
  gfx.rect(cx - side / 2, cy - side / 2, side, side, hexColour(kOnLime));

  gfx.text(x0 + 104 * u, y0 + 14 * u, 30 * u, hexColour(kOnPaper), "FINDING A MATCH", 0, -0.06f);
  gfx.text(x0 + 104 * u, y0 + 54 * u, 20 * u, hexColour(kOnPaper, 0.65f), searchStatusText(elapsedMs), 0, 0);

  if (on::garageHost == on::accountName) {
    if (button(x0 + 630 * u, y0 + 22 * u, 166 * u, 52 * u, "CANCEL")) net.send("{\"type\":\"cancel\"}");
  } else {
    gfx.text(x0 + 796 * u, y0 + 38 * u, 20 * u, hexColour(kOnPaper, 0.5f), on::garageHost + " is searching", 2, 0);
  }
}
