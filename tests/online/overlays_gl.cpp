// The online race overlays drawn on Mesa llvmpipe (run under xvfb-run) over a plain frame and captured for a
// person to look at: online_provisional.bmp, online_results.bmp (tournament), online_results_garage.bmp,
// online_pause.bmp and online_invite.bmp in the working folder. A few pixel probes check they reached the screen.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/input.h"
#include "app/pacing.h"
#include "online/netrace.h"
#include "online/session.h"
#include "online/tourney.h"
#include "render/gfx.h"
#include "sim/race.h"
#include "tests/render/gl_fixture.h"
#include "ui/kit.h"
#include "ui/screens.h"

namespace {

constexpr int kW = 1280, kH = 720;

ResultRow row(const char* name, int place, double ms, int hits, int points, bool left = false) {
  ResultRow r;
  r.name = name;
  r.place = place;
  r.ms = ms;
  r.hits = hits;
  r.points = points;
  r.left = left;
  return r;
}

// Frames of one overlay; the last one is saved.
void capture(const char* file, const std::function<void()>& draw) {
  const std::filesystem::path out = std::filesystem::current_path() / file;
  for (int f = 0; f < 20; ++f) {
    ++frameCount;
    gfx.render();
    const float u = uiUnit();
    menuBackground(u);
    draw();
    if (f < 19)
      gfx.present();
    else
      ASSERT_TRUE(gfx.present(out));
    mouseClicked = false;
  }
}

}  // namespace

TEST(OnlineOverlaysGl, OverlaysReachTheScreen) {
  std::string err;
  void* window = nullptr;
  ASSERT_TRUE(startProbeGfx(gfx, window, kW, kH, err)) << err;
  gfx.width = kW;
  gfx.height = kH;
  inputReset();
  frameDt = 1.0f / 60.0f;
  mouseX = mouseY = -1;

  // A race of five with the player second across the line and three still riding.
  race.createRiders();
  race.spec.rivals = 4;
  race.collectActive();
  const char* names[] = {"Vega", "Lux", "zz_bot_7", "Orla"};
  int k = 0;
  for (Rider* r : race.active) {
    if (r == race.player) continue;
    r->name = names[k];
    r->dist = 900.0f - 120.0f * float(k);
    ++k;
  }
  race.player->name = "Nova";
  race.active[0]->finishTime = 71.42f;
  race.player->finishTime = 73.08f;
  on::signedIn = true;
  on::accountName = "Nova";
  on::netRace.active = true;
  race.onlineRace = true;
  race.phase = PhaseFinished;
  race.resultsShown = true;

  capture("online_provisional.bmp", [] { onlineResults(); });

  TourneyEvent cup;
  cup.id = "cup";
  cup.name = "Winter Cup";
  on::events.push_back(cup);
  on::netRace.eventId = "cup";
  on::netRace.resultsIn = true;
  on::netRace.results = {row("Vega", 1, 71420, 1, 25), row("Nova", 2, 73080, 3, 21), row("Lux", 3, 80310, 0, 15),
                         row("zz_bot_7", 4, 0, 2, 0, true), row("Orla", 0, 0, 0, 0)};
  capture("online_results.bmp", [] { onlineResults(); });
  on::netRace.eventId.clear();
  capture("online_results_garage.bmp", [] { onlineResults(); });

  race.resultsShown = false;
  race.phase = PhaseRacing;
  on::netRace.pauseOpen = true;
  capture("online_pause.bmp", [] { onlinePause(); });

  on::netRace = NetRace();
  race.onlineRace = false;
  race.phase = PhaseFrontEnd;
  screen = ScreenMain;
  on::invites = {"Vega", "Lux"};
  capture("online_invite.bmp", [] { inviteOverlay(); });

  gfx.shutdown();
  probeWindowDestroy(window);

  // The invite card's gold edge on the right, the results title's gold on the left.
  const float u = float(kH) / 1080.0f;
  BmpPixels invite = readBmpPixels(std::filesystem::current_path() / "online_invite.bmp");
  ASSERT_EQ(invite.w, kW);
  const uint8_t* bar = invite.at(int(kW - 660 * u + 2 * u), int(160 * u));
  EXPECT_GT(bar[0], 200);
  EXPECT_GT(bar[1], 150);
  EXPECT_LT(bar[2], 140);
  BmpPixels results = readBmpPixels(std::filesystem::current_path() / "online_results.bmp");
  ASSERT_EQ(results.w, kW);
  const uint8_t* corner = results.at(5, kH - 5);  // darkened window outside the card
  BmpPixels pause = readBmpPixels(std::filesystem::current_path() / "online_pause.bmp");
  const uint8_t* lit = pause.at(5, kH - 5);  // the same spot without the results' shade
  EXPECT_LT(int(corner[0]) + corner[1] + corner[2], int(lit[0]) + lit[1] + lit[2]);
}
