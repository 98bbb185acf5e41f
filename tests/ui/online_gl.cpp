// The online screens drawn on Mesa llvmpipe (run under xvfb-run) with a lobby, a week of tournaments and a
// leaderboard filled in by hand, captured to online_<view>.bmp in the working folder for a person to look at; a
// pixel probe per frame checks that the screen reached the window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>

#include "app/input.h"
#include "app/pacing.h"
#include "online/net.h"
#include "online/screens.h"
#include "online/session.h"
#include "online/tourney.h"
#include "online/widgets.h"
#include "render/gfx.h"
#include "sim/race.h"
#include "tests/render/gl_fixture.h"
#include "ui/kit.h"
#include "ui/screens.h"

namespace {

// The window is two thirds of the 1080-unit layout height, so layout x 960 lands on pixel 640, the
// middle of the picture.
constexpr int kW = 1280, kH = 720;
constexpr double kHour = 3600000.0;

// The finish follows from the bike number, so the riders below with bikes 0, 2 and 4 also get
// finishes 0, 2 and 4.
GarageMember rider(const char* name, bool ready, uint32_t paint, int bike) {
  GarageMember m;
  m.name = name;
  m.ready = ready;
  m.kit.paint = paint;
  m.kit.bike = bike;
  m.kit.finish = bike % 5;
  return m;
}

TourneyEvent tourney(const char* id, const char* name, double start, double end, int a, int b, int c) {
  TourneyEvent e;
  e.id = id;
  e.name = name;
  e.start = start;
  e.end = end;
  e.theme[0] = a;
  e.theme[1] = b;
  e.theme[2] = c;
  return e;
}

}  // namespace

TEST(OnlineScreensGl, ScreensReachTheWindow) {
  // A fixed zone keeps the clock times and day headings in the captures the same on any machine;
  // tzset makes the C library take up the changed variable.
  setenv("TZ", "UTC", 1);
  tzset();
  std::string err;
  void* window = nullptr;
  ASSERT_TRUE(startProbeGfx(gfx, window, kW, kH, err)) << err;
  gfx.width = kW;
  gfx.height = kH;
  inputReset();
  frameDt = 1.0f / 60.0f;

  const double now = 1741190400000.0;  // Wednesday 2025-03-05 16:00 UTC
  // With the clock frozen, countdowns and the search timer read the same in all frames of a
  // capture.
  on::wallClock = [now] { return now; };
  on::serverOffsetMs = 0;
  on::signedIn = true;
  on::accountName = "ace";
  on::friends = {{"Grace", "online"}, {"Bob", "racing"}, {"Mo", "request"}, {"Zed", "offline"}, {"Kit", "sent"}};
  on::invites = {"Grace"};
  on::garageHost = "ace";
  on::garageMembers = {rider("ace", false, 0xD8102A, 0), rider("Bob", true, 0x1E6BFF, 2),
                       rider("Lena", false, 0x2EC27E, 4)};
  on::garageLaps = 3;
  // Running from 15:00 to 18:00 UTC, this tournament is live at the frozen 16:00, which the
  // details view needs to show its live state.
  TourneyEvent night = tourney("night", "Midnight Shove Cup", now - kHour, now + 2 * kHour, 0xD8102A, 0xFFC653, 0x1A0A12);
  night.format = "duo";
  night.region = "eu";
  night.laps = 3;
  night.hitPoints = 2;
  night.placement = {10, 7, 5, 3, 2};
  night.details = "Two riders per garage. Shoves count double after the second lap, so keep your elbows out.";
  night.rewards = {{"points", "", 500, 2500, 1}, {"top", "Crown", 10, 0, -1}, {"", "", 0, 0, -1}};
  // Beside the live tournament there is one later the same day, one on Thursday and one from
  // Friday 18:00 to Sunday 10:00, which spans three cells of the week strip.
  on::events = {night,
                tourney("dawn", "Dawn Patrol", now + 3 * kHour, now + 5 * kHour, 0x1E6BFF, 0xCDFF32, 0x07142A),
                tourney("alp", "Alpine Sprint Series", now + 26 * kHour, now + 30 * kHour, 0x2EC27E, 0xF3F6F8, 0x0A1A12),
                tourney("long", "The Very Long Weekend Endurance Brawl", now + 50 * kHour, now + 90 * kHour, 0x8A2BE2,
                        0xFFC653, 0x140A1F)};
  on::boardId = "night";
  const char* names[] = {"Grace", "Bob", "Spacer", "ace", "Lena", "Mo", "Quill", "Rook", "Vex", "Zed"};
  on::boardRows.clear();
  // The formulas keep the rows in falling order of points and all values positive: the last row (i
  // = 9) has 21 points, 8 matches, 1 win and 12 hits.
  for (int i = 0; i < 10; ++i) {
    BoardRow r;
    r.rank = i + 1;
    r.name = names[i];
    r.points = 120 - 11 * i;
    r.matches = 12 - i / 2;
    r.wins = 5 - i / 2;
    r.podiums = 8 - i / 2;
    r.hits = 30 - 2 * i;
    r.average = 1.5 + 0.4 * i;
    r.best = 83456 + 1000 * i;
    r.friend_ = i == 0 || i == 1;
    on::boardRows.push_back(r);
  }
  on::hasMyBoardRow = true;
  // Row 3 is "ace", the signed-in account, so the player's own row agrees with rank 4 in the
  // table.
  on::myBoardRow = on::boardRows[3];
  on::searching = true;
  on::searchEventId = "night";
  on::searchSince = now - 75000;
  on::searchWaiting = 2;
  net.state = NetOpen;

  struct Shot {
    const char* name;
    std::function<void()> setup, draw;
    float mx, my;  // mouse, in layout units
    float px, py;  // a pixel that must show lime, in layout units
  };
  // The order matters, because a setup changes just what it names and the rest carries over: the
  // board shot relies on "details" having picked "night" and stopped the search, and signing out
  // comes last.
  const Shot shots[] = {
      {"multiplayer", [] { screen = ScreenMultiplayer; }, [] { screenMultiplayer(); matchBanner(); }, 1120, 420, 960, 2},
      {"calendar", [] { tourneyView = 0; selectedEventId.clear(); }, [] { screenTournaments(); matchBanner(); }, 700,
       500, 960, 2},
      // The selected reward tab's underline.
      {"details", [] { tourneyView = 1; selectedEventId = "night"; on::searching = false; }, screenTournaments, -1,
       -1, 100, 0},
      {"board", [] { tourneyView = 2; selectedBoardRow = 2; rulesPopup = true; }, screenTournaments, 400, 500, 330, 1010},
      {"signin", [] { on::signedIn = false; }, screenTournaments, -1, -1, 960, 2},
  };
  for (const Shot& s : shots) {
    s.setup();
    const std::filesystem::path out = std::filesystem::current_path() / (std::string("online_") + s.name + ".bmp");
    // Twenty frames of 1/60 s give the screen a third of a second before the last one is captured.
    for (int f = 0; f < 20; ++f) {
      ++frameCount;
      const float u = uiUnit();
      mouseX = s.mx * u;
      mouseY = s.my * u;
      gfx.render();
      s.draw();
      if (f < 19)
        gfx.present();
      else
        ASSERT_TRUE(gfx.present(out));
      mouseClicked = false;
    }
    BmpPixels bmp = readBmpPixels(out);
    ASSERT_EQ(bmp.w, kW) << s.name;
    const float u = float(kH) / 1080.0f;
    float py = s.py;
    // The scan climbs from the bottom row at pixel column 66 and stops at the first pixel with
    // high green and low blue. If there is none, py stays 0 and the check below reads the top row.
    if (py == 0) {  // the details view: find the lime underline of the selected reward tab in its column
      for (int y = kH - 1; y > 0 && py == 0; --y)
        if (bmp.at(int(s.px * u), y)[1] > 200 && bmp.at(int(s.px * u), y)[2] < 120) py = float(y) / u;
    }
    // Bytes 1 and 2 of a pixel are green and blue: lime has much green and little blue, so white
    // or a dark background fails one of the two checks.
    const uint8_t* rule = bmp.at(int(s.px * u), int(py * u));
    EXPECT_GT(rule[1], 200) << s.name;
    EXPECT_LT(rule[2], 120) << s.name;
  }
  net.state = NetClosed;
  // Whatever the screens queued is dropped together with its byte count, so the two stay in step
  // for whoever uses the connection next.
  net.outgoing.clear();
  net.outgoingBytes = 0;
  gfx.shutdown();
  probeWindowDestroy(window);
}
