// The client's copy of the tournament calendar, leaderboards and the lobby, read from server messages, and the
// match request, over a connection that is marked open and never sends (what would go out stays queued).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/json.h"
#include "online/net.h"
#include "online/session.h"
#include "online/tourney.h"
#include "ui/kit.h"
#include "ui/menus.h"

namespace {

constexpr double kMarch1 = 1740852000000;  // 2025-03-01T18:00:00Z

class Tourney : public ::testing::Test {
protected:
  double wall = kMarch1;

  void SetUp() override {
    on::resetSession();
    on::clearTourneyLists();
    on::wallClock = [this] { return wall; };
    on::serverOffsetMs = 0;
    toastText.clear();
    net.state = NetOpen;
  }
  void TearDown() override {
    net.state = NetClosed;
    sent();
    on::clearTourneyLists();
    on::resetSession();
  }
  void says(const std::string& m) { on::handle(m); }
  std::vector<std::string> sent() {
    std::vector<std::string> out(net.outgoing.begin(), net.outgoing.end());
    net.outgoing.clear();
    net.outgoingBytes = 0;
    return out;
  }
};

TEST(IsoTime, ReadsUtcOffsetsAndPartialTimes) {
  struct Case {
    const char* text;
    double ms;
  } cases[] = {
      {"2025-03-01T18:00:00Z", kMarch1},
      {"2025-03-01T19:00:00+01:00", kMarch1},
      {"2025-03-01T18:00Z", kMarch1},
      {"2025-03-01T18:00", kMarch1},
      {"2025-03-01T12:30:00-05:30", kMarch1},
      {"2025-03-01T19:00+01", kMarch1},
      {"2025-03-01T20:00+0200", kMarch1},
      {"2025-03-01T18:00:30.25Z", kMarch1 + 30250},
      {"2024-02-29T00:00:00Z", 1709164800000},
      {"2025-13-01T00:00Z", 1767225600000},  // month 13 carries into the next year
      {"2025-00-01T00:00Z", 1733011200000},  // month 0 is December before
      {"2025-03-01T24:00Z", 1740873600000},
      {"1970-01-01T00:00:00Z", 0},
      // Fewer than five fields, or none at all.
      {"2025-01-01", 0},
      {"2025-01-01T18", 0},
      {"", 0},
      {"soon", 0},
      // Out-of-range numbers are not read rather than overflowing.
      {"99999999999-01-01T00:00Z", 0},
      {"2025-01-01T00:99999999999Z", 0},
      // Seconds that are not a plain number count as absent.
      {"2025-03-01T18:00:infZ", kMarch1},
      {"2025-03-01T18:00:nanZ", kMarch1},
      {"2025-03-01T18:00:1e999Z", kMarch1},
  };
  for (const Case& c : cases) EXPECT_EQ(parseIsoTime(c.text), c.ms) << c.text;

  // The largest readable year still gives a finite, ordered instant.
  const double far = parseIsoTime("2147483647-12-31T23:59:59Z");
  EXPECT_TRUE(std::isfinite(far));
  EXPECT_GT(far, kMarch1);
  EXPECT_LT(parseIsoTime("-2147483648-01-01T00:00Z"), 0);
}

TEST_F(Tourney, EventsAreFilteredDefaultedAndSortedByStart) {
  says(R"({"type":"events","events":[
    {"id":"late","name":"Late Cup","start":"2025-03-03T18:00Z","end":"2025-03-04T18:00Z","laps":5,"hit":2,
     "placement":[10,"x",6.9],"theme":["ff0000","zz","0x00ff00"],"art":true,"logo":1,"v":4.7,
     "rewards":[{"kind":"points","label":"Gold","value":100,"money":5000,"finish":4},{"label":"Ride"}]},
    {"id":"early","start":"2025-03-01T18:00Z","end":"2025-03-02T18:00Z","theme":["ff0000","00ff00"]},
    {"id":"same","start":"2025-03-01T18:00Z","end":"2025-03-01T20:00Z","theme":[1,2,3,4]},
    {"id":"dateonly","start":"2025-01-01","end":"2025-03-02T18:00Z"},
    {"id":"backwards","start":"2025-03-02T18:00Z","end":"2025-03-01T18:00Z"},
    {"id":"instant","start":"2025-03-02T18:00Z","end":"2025-03-02T18:00Z"},
    {"id":"epoch","start":"1970-01-01T00:00Z","end":"2025-03-02T18:00Z"},
    "not an object"]})");

  ASSERT_EQ(on::events.size(), 3u);
  EXPECT_EQ(on::events[2].id, "late");
  // Equal starts both stay, in either order.
  EXPECT_EQ(on::events[0].start, kMarch1);
  EXPECT_EQ(on::events[1].start, kMarch1);
  EXPECT_NE(on::findEvent("early"), nullptr);
  EXPECT_NE(on::findEvent("same"), nullptr);
  EXPECT_EQ(on::findEvent("dateonly"), nullptr);
  EXPECT_EQ(on::findEvent(""), nullptr);

  const TourneyEvent& late = *on::findEvent("late");
  EXPECT_EQ(late.name, "Late Cup");
  EXPECT_EQ(late.laps, 5);
  EXPECT_EQ(late.hitPoints, 2);
  EXPECT_EQ(late.placement, (std::vector<int>{10, 0, 6}));
  EXPECT_EQ(late.theme[0], 0xFF0000);
  EXPECT_EQ(late.theme[1], 0);
  EXPECT_EQ(late.theme[2], 0x00FF00);
  EXPECT_TRUE(late.art);
  EXPECT_FALSE(late.logo) << "only the literal true counts";
  EXPECT_EQ(late.v, 4.7);
  ASSERT_EQ(late.rewards.size(), 2u);
  EXPECT_EQ(late.rewards[0].kind, "points");
  EXPECT_EQ(late.rewards[0].value, 100);
  EXPECT_EQ(late.rewards[0].money, 5000);
  EXPECT_EQ(late.rewards[0].finish, 4);
  EXPECT_EQ(late.rewards[1].label, "Ride");
  EXPECT_EQ(late.rewards[1].kind, "");
  EXPECT_EQ(late.rewards[1].money, 0);
  EXPECT_EQ(late.rewards[1].finish, -1);

  const TourneyEvent defaults;
  for (const char* id : {"early", "same"}) {
    const TourneyEvent& e = *on::findEvent(id);
    EXPECT_EQ(e.laps, 1) << id;
    EXPECT_EQ(e.hitPoints, 0) << id;
    EXPECT_EQ(e.v, 0) << id;
    EXPECT_FALSE(e.art) << id;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(e.theme[i], defaults.theme[i]) << id << " keeps the default colours";
  }

  // A new list replaces the old one whole; an "events" without an array empties it.
  says(R"({"type":"events","events":[{"id":"only","start":"2025-03-01T18:00Z","end":"2025-03-01T19:00Z"}]})");
  ASSERT_EQ(on::events.size(), 1u);
  says(R"({"type":"events"})");
  EXPECT_TRUE(on::events.empty());
}

TEST_F(Tourney, LiveFromStartUntilJustBeforeEndOnTheServerClock) {
  says(R"({"type":"events","events":[{"id":"e","start":"2025-03-01T18:00Z","end":"2025-03-01T19:00Z"}]})");
  const TourneyEvent& e = on::events.at(0);
  struct Case {
    double wall, offset;
    bool live;
  } cases[] = {
      {kMarch1 - 1, 0, false},
      {kMarch1, 0, true},
      {kMarch1 + 3600000 - 1, 0, true},
      {kMarch1 + 3600000, 0, false},
      {kMarch1 - 5000, 5000, true},  // the local clock is behind the server's
      {kMarch1, -1, false},
  };
  for (const Case& c : cases) {
    wall = c.wall;
    on::serverOffsetMs = c.offset;
    EXPECT_EQ(e.isLive(), c.live) << c.wall - kMarch1 << " + " << c.offset;
    EXPECT_EQ(anyEventLive(), c.live);
  }
  on::clearTourneyLists();
  wall = kMarch1;
  EXPECT_FALSE(anyEventLive()) << "no list, nothing live";
}

TEST_F(Tourney, LobbyReplacesTheSocialStateAndDefaultsWhatIsMissing) {
  says(R"({"type":"lobby","friends":[{"name":"Ash","status":"online"},{"name":"Bo","status":"sent"}],
    "invites":["Cy",7],"host":"Ash","members":[{"name":"Ash","ready":true,"kit":[2,"00ff00","0","0","0","0",1]},
    {"name":"Me","ready":"yes"}],"laps":3.9,"event":"cup","busy":true,
    "queue":{"event":"cup","since":1740851990000,"waiting":2}})");
  ASSERT_EQ(on::friends.size(), 2u);
  EXPECT_EQ(on::friends[1].name, "Bo");
  EXPECT_EQ(on::friends[1].status, "sent");
  EXPECT_EQ(on::invites, (std::vector<std::string>{"Cy", ""}));
  EXPECT_EQ(on::garageHost, "Ash");
  ASSERT_EQ(on::garageMembers.size(), 2u);
  EXPECT_TRUE(on::garageMembers[0].ready);
  EXPECT_EQ(on::garageMembers[0].kit.bike, 2);
  EXPECT_EQ(on::garageMembers[0].kit.paint, 0x00FF00u);
  EXPECT_FALSE(on::garageMembers[1].ready);
  EXPECT_EQ(on::garageMembers[1].kit, Kit());
  EXPECT_EQ(on::garageLaps, 3);
  EXPECT_EQ(on::garageEventId, "cup");
  EXPECT_TRUE(on::garageBusy);
  EXPECT_TRUE(on::searching);
  EXPECT_EQ(on::searchEventId, "cup");
  EXPECT_EQ(on::searchSince, 1740851990000);
  EXPECT_EQ(on::searchWaiting, 2);

  // A queue without "since" or "waiting": now, and one rider.
  says(R"({"type":"lobby","host":"Ash","members":[{"name":"Ash"}],"queue":{"event":""}})");
  EXPECT_TRUE(on::searching);
  EXPECT_EQ(on::searchEventId, "");
  EXPECT_EQ(on::searchSince, kMarch1);
  EXPECT_EQ(on::searchWaiting, 1);

  // Nothing but the type: everything empties, one lap, no search; the search fields keep their values.
  says(R"({"type":"lobby","queue":"cup"})");
  EXPECT_TRUE(on::friends.empty());
  EXPECT_TRUE(on::invites.empty());
  EXPECT_EQ(on::garageHost, "");
  EXPECT_TRUE(on::garageMembers.empty());
  EXPECT_EQ(on::garageLaps, 1);
  EXPECT_EQ(on::garageEventId, "");
  EXPECT_FALSE(on::garageBusy);
  EXPECT_FALSE(on::searching);
  EXPECT_EQ(on::searchSince, kMarch1);
}

TEST_F(Tourney, BoardIsTakenOnlyForTheRequestedId) {
  on::requestBoard("cup \"1\"");
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"type":"board","id":"cup \"1\""})"}));
  EXPECT_TRUE(on::boardLoading);

  says(R"({"type":"board","id":"other","rows":[{"name":"X"}]})");
  EXPECT_TRUE(on::boardRows.empty());
  EXPECT_TRUE(on::boardLoading);

  says(R"({"type":"board","id":"cup \"1\"","rows":[
    {"rank":1,"name":"Ash","points":120.9,"matches":4,"wins":2,"podiums":3,"hits":9,"average":1.75,"best":61234.5,
     "friend":true},
    {"rank":2,"name":"Bo","points":1e300,"friend":1}, 5],
    "me":{"rank":7,"name":"Me","points":30}})");
  EXPECT_FALSE(on::boardLoading);
  ASSERT_EQ(on::boardRows.size(), 3u);
  const BoardRow& a = on::boardRows[0];
  EXPECT_EQ(a.points, 120);
  EXPECT_EQ(a.podiums, 3);
  EXPECT_EQ(a.average, 1.75);
  EXPECT_EQ(a.best, 61234.5);
  EXPECT_TRUE(a.friend_);
  EXPECT_EQ(on::boardRows[1].points, INT32_MAX);
  EXPECT_FALSE(on::boardRows[1].friend_);
  EXPECT_EQ(on::boardRows[2].name, "");
  EXPECT_TRUE(on::hasMyBoardRow);
  EXPECT_EQ(on::myBoardRow.rank, 7);

  // A later board without "me": no own row, the old one left as it was.
  says(R"({"type":"board","id":"cup \"1\"","rows":[],"me":null})");
  EXPECT_TRUE(on::boardRows.empty());
  EXPECT_FALSE(on::hasMyBoardRow);
  EXPECT_EQ(on::myBoardRow.name, "Me");

  // Asking for another board empties the rows until it arrives.
  says(R"({"type":"board","id":"cup \"1\"","rows":[{"name":"Ash"}]})");
  on::requestBoard("next");
  EXPECT_TRUE(on::boardRows.empty());
  EXPECT_EQ(on::boardId, "next");
  EXPECT_TRUE(on::boardLoading);
}

TEST_F(Tourney, FindMatchCreatesAGarageFirstAndLeavesGuestsToTheirHost) {
  on::accountName = "Me";

  // No garage: create, then find, in the one call.
  on::findMatch("cup\"x");
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"type":"create"})", R"({"type":"find","event":"cup\"x"})"}));
  on::findMatch("");
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"type":"create"})", R"({"type":"find","event":""})"}));

  // The host of a garage searches for it.
  says(R"({"type":"lobby","host":"Me","members":[{"name":"Me"},{"name":"Ash"}]})");
  on::findMatch("cup");
  EXPECT_EQ(sent(), (std::vector<std::string>{R"({"type":"find","event":"cup"})"}));
  EXPECT_EQ(toastText, "");

  // A guest gets a toast and sends nothing; the host name must match byte for byte.
  says(R"({"type":"lobby","host":"me","members":[{"name":"me"},{"name":"Me"}]})");
  on::findMatch("cup");
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(toastText, "Only the garage host can search. Leave the garage to search on your own.");
}

}  // namespace
