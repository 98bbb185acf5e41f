// The online screens on the recording renderer with a recording connection: the texts they draw are read back
// from the overlay (the fixture's glyph table stores each character code in its texture coordinate), clicks land
// on those texts, and what a click sent is read from the connection's outgoing queue. Also the local-time formats
// under a fixed time zone with a daylight-saving change.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "app/profiles.h"
#include "app/settings.h"
#include "online/net.h"
#include "online/netrace.h"
#include "online/screens.h"
#include "online/session.h"
#include "online/tourney.h"
#include "online/widgets.h"
#include "ui/screens.h"
#include "ui_fixture.h"

namespace {

constexpr double kHour = 3600000.0, kMinute = 60000.0, kDay = 86400000.0;

// US Eastern rules without needing the zone database: EST5EDT, summer time from the second Sunday of March
// (2025-03-09) to the first Sunday of November.
struct EasternTime {
  std::string saved;
  // Tells a TZ that was unset from one that was set but empty, so the destructor can put back
  // exactly what it found.
  bool had = false;
  EasternTime() {
    // The value is copied into a string before setenv runs, because the pointer from getenv may no
    // longer be valid once the variable changes.
    if (const char* tz = std::getenv("TZ")) had = true, saved = tz;
    // POSIX counts the offset westward, so EST5 means UTC-5; M3.2.0 is the second Sunday of March,
    // and the clocks change at the default 02:00.
    setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
    tzset();
  }
  ~EasternTime() {
    if (had)
      setenv("TZ", saved.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
};

// Ms of a UTC calendar time.
double utc(int y, int mo, int d, int h = 0, int mi = 0) {
  // timegm reads the fields as UTC whatever TZ says, so expected values built here don't depend on
  // the local-time code under test.
  std::tm tm{};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  return double(timegm(&tm)) * 1000.0;
}

// One text the overlay drew: its characters (runs of up to six blanks restored), where it sits, its colour.
struct DrawnText {
  std::string text;
  // In pixels: x0 is the pen of the first character, x1 the end of the last one's advance, and y
  // the top of the glyphs. click() aims at the middle of this box.
  float x0 = 0, x1 = 0, y = 0, size = 0;
  UiColour colour;
};

// A test sets the session globals by hand, draws with frame(), reads the overlay through texts()
// or find() before end() closes the frame, and then takes what was queued with sent(). No server
// answers, so a click changes the lobby or lists only where the screen code does so itself.
struct OnlineScreens : UiKit {
  EasternTime zone;
  // The session clock reads this member through the lambda set in SetUp, so a test moves time just
  // by assigning to it.
  double now = utc(2025, 3, 5, 17, 0);  // Wednesday 12:00 EST
  uint32_t savedScreen = screen;

  void SetUp() override {
    UiKit::SetUp();
    // Every glyph carries its character code in u, so the drawn texts can be read back.
    GlyphAtlas a;
    // The glyph pictures stay blank, since the tests look at vertices and not at pixels.
    a.pixels.assign(size_t(kGlyphAtlasWidth) * kGlyphAtlasHeight, 0);
    // The codes run up to 127 so that \x7f, which the screens draw as a separator and as a
    // friend's dot, can be read back too.
    for (int level = 0; level < kGlyphAtlasLevels; ++level)
      for (int c = 32; c < 128; ++c) {
        Glyph& g = a.glyphs[level][c];
        // All glyphs are half the size wide and 1.2 times the size high. These fixed ratios let
        // texts() work back from a quad to its size and to the blanks before it.
        g.width = float(kGlyphAtlasSizes[level]) * 0.5f;
        g.height = float(kGlyphAtlasSizes[level]) * 1.2f;
        g.advance = float(kGlyphAtlasSizes[level]) * 0.5f;
        // Both edges get the same value, so all corners of a glyph's quad carry the code: 'A' (65)
        // becomes 1065. The 1000 sets glyphs apart from the other shapes in the overlay.
        g.left = g.right = float(1000 + c);
      }
    gfx.setFontAtlas(a);
    on::resetSession();
    on::wallClock = [this] { return now; };
    on::serverOffsetMs = 0;
    on::signedIn = true;
    on::accountName = "ace";
    on::clearTourneyLists();
    on::garageHost.clear();
    on::garageMembers.clear();
    on::garageLaps = 1;
    on::garageEventId.clear();
    on::garageBusy = false;
    on::searching = false;
    on::searchEventId.clear();
    on::searchSince = 0;
    on::searchWaiting = 1;
    on::boardLoading = false;
    on::hasMyBoardRow = false;
    friendQuery.clear();
    friendsScroll = 0;
    selectedEventId.clear();
    tourneyView = 0;
    // Zero stands for no day picked yet; the calendar puts today's local midnight here when it is
    // first drawn, as the week strip test checks.
    selectedDay = 0;
    calendarScroll = calendarScrollTarget = 0;
    rewardTab = 0;
    friendsOnly = false;
    riderQuery.clear();
    boardScroll = 0;
    selectedBoardRow = -1;
    rulesPopup = false;
    toastText.clear();
    textFocus = nullptr;
    on::netRace.active = false;
    screen = ScreenMultiplayer;
    net.state = NetOpen;  // no threads: what the screens send stays in the outgoing queue
    // Discards anything left in the queue by setup or an earlier test, so the first sent() of a
    // test holds that test's messages alone.
    sent();
  }
  void TearDown() override {
    net.state = NetClosed;
    sent();
    on::resetSession();
    // The lambda from SetUp points at this fixture, which is gone after the test, so the real
    // clock must be put back.
    on::wallClock = on::epochMs;
    on::clearTourneyLists();
    on::garageMembers.clear();
    on::garageHost.clear();
    on::searching = false;
    textFocus = nullptr;
    screen = savedScreen;
    UiKit::TearDown();
  }

  // Drains the queue as it reads it, so a result holds the messages since the previous call.
  // Expecting one message after a click therefore also proves that nothing else was sent.
  std::vector<std::string> sent() {
    std::vector<std::string> out(net.outgoing.begin(), net.outgoing.end());
    net.outgoing.clear();
    net.outgoingBytes = 0;
    return out;
  }

  // The texts of the overlay as drawn so far this frame.
  std::vector<DrawnText> texts() const {
    std::vector<DrawnText> out;
    const std::vector<UiVertex>& v = gfx.uiVertices;
    float lastPen = 0;
    // A glyph is six vertices, two triangles. The walk takes six at a time on glyphs and one at a
    // time over other shapes, so it finds the next glyph whatever number of vertices lies between.
    for (size_t i = 0; i + 6 <= v.size();) {
      // Vertices 0 and 3 of a glyph share the same u because the atlas gives both edges one value;
      // a mismatch means this position is not the start of a glyph.
      if (v[i].u < 1000 || v[i + 3].u != v[i].u) {
        ++i;
        continue;
      }
      const char c = char(int(v[i].u) - 1000);
      // Reverses the atlas ratios: a quad 12 pixels high was drawn at size 10. Vertex 0 gives the
      // top, vertex 2 the bottom and vertex 5 the left edge, which is the pen.
      const float size = (v[i + 2].y - v[i].y) / 1.2f, pen = v[i + 5].x, y = v[i].y;
      const UiColour col{v[i].r, v[i].g, v[i].b, v[i].a};
      // A glyph continues the last text when the six vertices before it were a glyph too and
      // height, size and colour agree. A shape drawn in between, such as the next button's box,
      // therefore starts a new text.
      bool joins = !out.empty() && i >= 6 && v[i - 6].u >= 1000 && std::fabs(out.back().y - y) < 0.01f &&
                   std::fabs(out.back().size - size) < 0.01f && std::memcmp(&out.back().colour, &col, sizeof col) == 0;
      int blanks = 0;
      if (joins) {
        // Blanks leave no vertices, so they are counted from the distance between pens: at size 10
        // an advance is 5 pixels, and pens 15 apart mean 15 / 5 - 1 = 2 blanks.
        const float gap = (pen - lastPen) / (size * 0.5f) - 1;
        blanks = int(std::lround(gap));
        // A negative count means the pen went back to the left, and more than six blanks is taken
        // as a gap between separate texts, so both start a new one.
        joins = blanks >= 0 && blanks <= 6;
      }
      if (!joins) out.push_back({"", pen, pen, y, size, col});
      out.back().text += std::string(size_t(blanks), ' ') + c;
      out.back().x1 = pen + size * 0.5f;
      lastPen = pen;
      i += 6;
    }
    return out;
  }
  const DrawnText* find(const std::string& s) const {
    // Static so that the returned pointer outlives the call. The next find() or drew() refills the
    // list and makes earlier pointers invalid, so use a result before asking for another.
    static std::vector<DrawnText> last;
    last = texts();
    for (const DrawnText& t : last)
      if (t.text == s) return &t;
    return nullptr;
  }
  bool drew(const std::string& s) const { return find(s) != nullptr; }
  bool drewContaining(const std::string& s) const {
    for (const DrawnText& t : texts())
      if (t.text.find(s) != std::string::npos) return true;
    return false;
  }

  // One frame of `draw` with the mouse at a pixel position, clicking when asked, with keys pressed.
  void frame(const std::function<void()>& draw, float x = -100, float y = -100, bool click = false,
             std::initializer_list<int> keys = {}) {
    // The default position of -100 lies outside the window, so no control is hovered unless a test
    // asks for it.
    moveTo(x, y);
    mouseClicked = click;
    mouseDown = click;
    for (int k : keys) keysPressed[k] = 1;
    draw();
  }
  void end() {
    nextFrame();
    // Keys and the wheel last for one frame; left set, an Escape would act again in the next frame
    // drawn.
    std::memset(keysPressed, 0, sizeof keysPressed);
    mouseWheel = 0;
  }
  // Draws a frame, then clicks in the next one on the middle of the text `label` (a button's label sits in its
  // middle); false when the label was not drawn.
  bool click(const std::function<void()>& draw, const std::string& label) {
    // The first frame runs without the mouse just to learn where the label sits. The click then
    // relies on the layout being the same in the second frame.
    frame(draw);
    // Looked up before end(), while the overlay still holds this frame's vertices. The pointer
    // stays usable afterwards because it points into find()'s own list.
    const DrawnText* t = find(label);
    end();
    if (!t) return false;
    frame(draw, (t->x0 + t->x1) / 2, t->y + t->size * 0.5f, true);
    end();
    return true;
  }
  // The labels drawn in one frame with the mouse away.
  std::vector<std::string> labels(const std::function<void()>& draw) {
    // The result keeps the order of drawing and any repeats, which tests use to count labels and
    // to read the week strip cell by cell.
    frame(draw);
    std::vector<std::string> out;
    for (const DrawnText& t : texts()) out.push_back(t.text);
    end();
    return out;
  }

  static GarageMember member(const std::string& name, bool ready) {
    GarageMember m;
    m.name = name;
    m.ready = ready;
    return m;
  }
  // SetUp signs in as "ace", so passing "ace" as host gives the host's view and any other name the
  // guest's.
  void garage(const std::string& host, std::vector<GarageMember> members) {
    on::garageHost = host;
    on::garageMembers = std::move(members);
  }
  // Fields not set here keep their defaults, which the calendar shows as SOLO and 1 LAP and the
  // rules popup as +0 points for a shove.
  TourneyEvent event(const std::string& id, double start, double end) {
    TourneyEvent e;
    e.id = id;
    e.name = "Night " + id;
    e.start = start;
    e.end = end;
    return e;
  }
};

// Compares whole texts, so looking for "1" or "X" is not satisfied by a longer text that contains
// it.
bool has(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& x : v)
    if (x == s) return true;
  return false;
}

}  // namespace

// ---- Time formats ----

TEST(OnlineTime, ClockDateAndDaysUnderAFixedZoneAcrossSummerTime) {
  EasternTime zone;
  // 05:00 UTC is 00:00 at UTC-5, and the twelve-hour clock must print hour 0 as 12.
  EXPECT_EQ(formatClock(utc(2025, 3, 5, 5, 0)), "12:00 AM");  // local midnight
  EXPECT_EQ(formatClock(utc(2025, 3, 5, 17, 0)), "12:00 PM");
  EXPECT_EQ(formatClock(utc(2025, 3, 5, 18, 5)), "1:05 PM");
  EXPECT_EQ(formatClock(utc(2025, 7, 1, 17, 5)), "1:05 PM");  // summer: UTC-4
  EXPECT_EQ(formatDate(utc(2025, 3, 5, 17)), "WEDNESDAY, MAR 5");
  EXPECT_EQ(formatDate(utc(2025, 5, 6, 17)), "TUESDAY, MAY 6");
  EXPECT_EQ(formatDate(utc(2025, 9, 14, 17)), "SUNDAY, SEP 14");
  EXPECT_EQ(formatDate(utc(2025, 3, 6, 4, 59)), "WEDNESDAY, MAR 5");  // 23:59 local is still the 5th

  EXPECT_EQ(dayStart(utc(2025, 3, 5, 17, 30)), utc(2025, 3, 5, 5));
  EXPECT_EQ(dayStart(utc(2025, 3, 10, 12)), utc(2025, 3, 10, 4));  // after the change midnight is at 04:00 UTC
  // A week on from before the change lands on the local midnight a week later, and back again.
  const double wed = utc(2025, 3, 5, 20);
  // Adding 7 x 24 hours to the midnight at 05:00 UTC would land on 1:00 AM local time, because the
  // week holds a 23-hour day. The expected 04:00 proves that days are counted on the calendar.
  EXPECT_EQ(addDays(wed, 7), utc(2025, 3, 12, 4));
  EXPECT_EQ(addDays(addDays(wed, 7), -7), utc(2025, 3, 5, 5));
  // 05:30 UTC is half past midnight on the day of the change. That day began at 05:00 UTC, and the
  // next midnight comes 23 hours later at 04:00.
  EXPECT_EQ(addDays(utc(2025, 3, 9, 5, 30), 1), utc(2025, 3, 10, 4));  // the 23-hour day itself
  // Here the day began at 04:00 UTC, still on summer time, so the next midnight at 05:00 is 25
  // hours on.
  EXPECT_EQ(addDays(utc(2025, 11, 2, 4, 30), 1), utc(2025, 11, 3, 5));  // the 25-hour day
  EXPECT_EQ(addDays(utc(2025, 1, 31, 17), 1), utc(2025, 2, 1, 5));     // into the next month
  // Weekdays count from Sunday as 0, while the week strip starts on Monday.
  EXPECT_EQ(localWeekday(utc(2025, 3, 9, 17)), 0);
}

TEST(OnlineTime, TimesTheCalendarCannotHoldGiveNoTextAndNoCrash) {
  EasternTime zone;
  // Besides the values that are no finite number or far too large, 9e15 ms is finite, some 285,000
  // years ahead, and must be refused as well.
  const double bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1e300,
                        -1e300, 9e15};
  for (double ms : bad) {
    EXPECT_EQ(formatClock(ms), "") << ms;
    EXPECT_EQ(formatDate(ms), "") << ms;
    (void)dayStart(ms);
    (void)addDays(ms, 7);
    // Unlike the clock and the date, a countdown has a text for any input, since it holds the
    // value within a range instead of giving up.
    EXPECT_FALSE(formatCountdown(ms).empty()) << ms;
  }
  // Still a long way out, the calendar converts normally.
  EXPECT_EQ(formatDate(utc(9999, 12, 31, 17)), "FRIDAY, DEC 31");
}

// Countdowns round down to whole minutes but show at least 1M, also for past times and NaN. Once
// days appear the minutes are dropped: 90000000 ms is 25 hours and reads 1D 1H.
TEST(OnlineTime, CountdownTable) {
  const struct {
    double ms;
    const char* text;
  } cases[] = {
      {0, "1M"},           {59999, "1M"},          {60000, "1M"},          {-5 * kMinute, "1M"},
      {59 * kMinute, "59M"}, {kHour, "1H 0M"},       {kHour + 61 * kMinute, "2H 1M"},
      {kDay - 1, "23H 59M"}, {kDay, "1D 0H"},        {90000000, "1D 1H"},    {40 * kDay + 5 * kHour, "40D 5H"},
      {std::numeric_limits<double>::quiet_NaN(), "1M"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatCountdown(c.ms), c.text) << c.ms;
  // 1e15 minutes are 694444444444 whole days with 640 minutes over, which gives 10 hours.
  EXPECT_EQ(formatCountdown(1e300), "694444444444D 10H");  // held at 1e15 minutes, no overflow
}

TEST_F(OnlineScreens, UpperCaseAndWrapping) {
  EXPECT_EQ(upperCase("duo 2v2 \xe9t\xe9"), "DUO 2V2 \xe9T\xe9");  // bytes above 127 pass through
  // Every glyph is half the size wide: at size 10, 30 pixels hold six characters.
  EXPECT_EQ(wrapLines("ab cd  ef\tgh", 10, 30), (std::vector<std::string>{"ab cd", "ef gh"}));
  // A word wider than the line is not cut; it gets a line to itself and runs over the width.
  EXPECT_EQ(wrapLines("abcdefghij x", 10, 30), (std::vector<std::string>{"abcdefghij", "x"}));
  EXPECT_TRUE(wrapLines("", 10, 30).empty());
  EXPECT_TRUE(wrapLines("  \t ", 10, 30).empty());
}

// ---- MULTIPLAYER ----

TEST_F(OnlineScreens, FriendsColumnSendsWhatEachControlNames) {
  const std::function<void()> draw = screenMultiplayer;
  // ADD: nothing while empty, then the text as typed; Enter in the field does the same.
  ASSERT_TRUE(click(draw, "ADD"));
  EXPECT_TRUE(sent().empty());
  friendQuery = "Grace \"G\"";
  ASSERT_TRUE(click(draw, "ADD"));
  // The quotes typed into the name must arrive escaped, or they would end the JSON string early.
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"add\",\"name\":\"Grace \\\"G\\\"\"}"});
  EXPECT_EQ(friendQuery, "");
  friendQuery = "Bob";
  // Enter belongs to the field that has the focus, so the test points the focus at the query
  // before pressing the key.
  textFocus = &friendQuery;
  frame(draw, -100, -100, false, {VkReturn});
  end();
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"add\",\"name\":\"Bob\"}"});

  // A request offers ACCEPT and X, no INVITE; an online friend outside a garage INVITE (create first).
  on::friends = {{"req", "request"}, {"onl", "online"}};
  const std::vector<std::string> l = labels(draw);
  EXPECT_TRUE(has(l, "wants to be friends"));
  EXPECT_TRUE(has(l, "ACCEPT"));
  EXPECT_EQ(std::count(l.begin(), l.end(), "INVITE"), 1);
  // One X belongs to the request, where it stands beside ACCEPT, and one to the friend.
  EXPECT_EQ(std::count(l.begin(), l.end(), "X"), 2);
  ASSERT_TRUE(click(draw, "ACCEPT"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"accept\",\"name\":\"req\"}"});
  ASSERT_TRUE(click(draw, "INVITE"));
  // The order counts: there has to be a garage before anybody can be invited into it.
  EXPECT_EQ(sent(), (std::vector<std::string>{"{\"type\":\"create\"}", "{\"type\":\"invite\",\"name\":\"onl\"}"}));
  on::friends = {{"onl", "online"}};
  ASSERT_TRUE(click(draw, "X"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"remove\",\"name\":\"onl\"}"});
  // In the garage already: only X.
  garage("ace", {member("ace", false), member("onl", false)});
  EXPECT_FALSE(has(labels(draw), "INVITE"));
  // As a guest nobody can be invited.
  on::friends = {{"zed", "online"}};
  garage("onl", {member("onl", false), member("ace", false)});
  EXPECT_FALSE(has(labels(draw), "INVITE"));
}

TEST_F(OnlineScreens, InvitationAndNoGarageControls) {
  const std::function<void()> draw = screenMultiplayer;
  on::invites = {"Grace", "Bob"};
  const std::vector<std::string> l = labels(draw);
  EXPECT_TRUE(has(l, "Grace invited you to their garage"));
  // Invitations are shown one at a time, the first in the list first.
  EXPECT_FALSE(has(l, "Bob invited you to their garage"));
  const DrawnText* title = nullptr;
  frame(draw);
  title = find("YOUR GARAGE");
  ASSERT_TRUE(title);
  EXPECT_NEAR(title->y, 314 * u(), 0.5f);  // pushed down by the banner
  end();
  ASSERT_TRUE(click(draw, "JOIN"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"join\",\"name\":\"Grace\"}"});
  ASSERT_TRUE(click(draw, "DECLINE"));
  // Still Grace: sending the join did not take the invitation off the list.
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"decline\",\"name\":\"Grace\"}"});
  ASSERT_TRUE(click(draw, "OPEN GARAGE"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"create\"}"});
  ASSERT_TRUE(click(draw, "QUICK MATCH  >"));
  // A quick match is a search with an empty event id, and outside a garage it opens one first,
  // just as INVITE does.
  EXPECT_EQ(sent(), (std::vector<std::string>{"{\"type\":\"create\"}", "{\"type\":\"find\",\"event\":\"\"}"}));
  ASSERT_TRUE(click(draw, "TOURNAMENTS"));
  EXPECT_EQ(screen, ScreenTournaments);
  screen = ScreenMultiplayer;
  frame(draw, -100, -100, false, {VkEscape});
  end();
  EXPECT_EQ(screen, ScreenMain);
  EXPECT_TRUE(sent().empty());
}

TEST_F(OnlineScreens, GarageActionRowPerLobbyState) {
  const std::function<void()> draw = screenMultiplayer;
  struct Case {
    const char* what;
    std::string host;
    std::vector<GarageMember> members;
    bool searching, busy;
    std::vector<std::string> shown, hidden;
  };
  // The host's own ready flag is false in these cases and START RACE still shows, so the guests'
  // flags decide. A fifth member has no slot on the screen, yet still holds up the start when not
  // ready.
  const std::vector<Case> cases = {
      {"host alone", "ace", {member("ace", false)}, false, false,
       {"INVITE A FRIEND TO START", "FIND MATCH", "LEAVE GARAGE", "1", "3", "5"}, {"START RACE  >"}},
      {"host, guest ready", "ace", {member("ace", false), member("bob", true)}, false, false,
       {"START RACE  >", "FIND MATCH", "HOSTING", "READY"}, {"WAITING FOR READY"}},
      {"host, third not ready", "ace", {member("ace", false), member("bob", true), member("cy", false)}, false,
       false, {"WAITING FOR READY", "NOT READY"}, {"START RACE  >"}},
      {"fifth member not ready", "ace",
       {member("ace", false), member("b", true), member("c", true), member("d", true), member("e", false)}, false,
       false, {"WAITING FOR READY"}, {"e"}},
      {"host searching", "ace", {member("ace", false), member("bob", true)}, true, false,
       {"SEARCHING FOR RIDERS...", "LEAVE GARAGE"}, {"START RACE  >", "FIND MATCH"}},
      {"racing", "ace", {member("ace", false), member("bob", true)}, false, true,
       {"Race in progress...", "LEAVE GARAGE"}, {"START RACE  >", "FIND MATCH"}},
      {"guest not ready", "bob", {member("bob", false), member("ace", false)}, false, false,
       {"READY  >", "bob'S GARAGE", "1"}, {"FIND MATCH", "3", "5", "CLEAR"}},
      {"guest ready", "bob", {member("bob", false), member("ace", true)}, false, false,
       {"NOT READY", "bob'S GARAGE"}, {"READY  >"}},
  };
  for (const Case& c : cases) {
    // All the state a case depends on is set anew, so nothing leaks from the case before.
    garage(c.host, c.members);
    on::searching = c.searching;
    on::garageBusy = c.busy;
    const std::vector<std::string> l = labels(draw);
    for (const std::string& s : c.shown) EXPECT_TRUE(has(l, s)) << c.what << ": " << s;
    for (const std::string& s : c.hidden) EXPECT_FALSE(has(l, s)) << c.what << ": " << s;
  }
}

TEST_F(OnlineScreens, GarageClicksSendTheirMessages) {
  const std::function<void()> draw = screenMultiplayer;
  on::events = {event("ev1", now + kHour, now + 2 * kHour)};
  garage("ace", {member("ace", false), member("bob", true)});
  ASSERT_TRUE(click(draw, "START RACE  >"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"start\"}"});
  // The garage is still there after this click and the next buttons still work, because leaving is
  // a request and the lobby stays as it is until told otherwise.
  ASSERT_TRUE(click(draw, "LEAVE GARAGE"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"leave\"}"});
  ASSERT_TRUE(click(draw, "5"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"laps\",\"laps\":5}"});
  ASSERT_TRUE(click(draw, "FIND MATCH"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"find\",\"event\":\"\"}"});

  // Kick: only on the slot under the mouse, never on the host's own.
  const float S = 278 * u(), ox = 0;
  // The second member's slot starts 274 layout units to the right of the first one, which begins
  // at 760.
  const float bobSlot = ox + 760 * u() + 274 * u();
  frame(draw, bobSlot + 100 * u(), S + 150 * u());
  // The friends list is empty here, so the only X that can appear is the kick button.
  EXPECT_TRUE(drew("X"));
  end();
  frame(draw, bobSlot + 220 * u(), S + 44 * u(), true);
  end();
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"kick\",\"name\":\"bob\"}"});
  frame(draw, 760 * u() + 100 * u(), S + 150 * u());
  EXPECT_FALSE(drew("X"));
  end();

  // A tournament fixes the laps and shows CLEAR; not live yet, FIND MATCH gets the red note.
  on::garageEventId = "ev1";
  on::garageLaps = 3;
  std::vector<std::string> l = labels(draw);
  EXPECT_TRUE(has(l, "Night ev1"));
  EXPECT_TRUE(has(l, "This tournament isn't live right now."));
  EXPECT_FALSE(has(l, "5"));
  ASSERT_TRUE(click(draw, "CLEAR"));
  // An empty id takes the garage out of the tournament; the same message with an id enters one.
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"enter\",\"id\":\"\"}"});
  ASSERT_TRUE(click(draw, "FIND MATCH"));
  // The note about the tournament not being live does not hold back the click: the message is
  // still sent.
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"find\",\"event\":\"ev1\"}"});

  // A guest: READY, no lap buttons, no CLEAR, no kick.
  garage("bob", {member("bob", false), member("ace", false)});
  l = labels(draw);
  EXPECT_FALSE(has(l, "CLEAR"));
  ASSERT_TRUE(click(draw, "READY  >"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"ready\"}"});
  frame(draw, 760 * u() + 100 * u(), S + 150 * u());
  EXPECT_FALSE(drew("X"));
  end();
}

TEST_F(OnlineScreens, ConnectionStateAndSignedOut) {
  const std::function<void()> draw = screenMultiplayer;
  EXPECT_TRUE(has(labels(draw), "CONNECTED"));
  net.state = NetConnecting;
  EXPECT_TRUE(has(labels(draw), "RECONNECTING..."));
  // The button is still drawn while reconnecting, and its click must leave nothing in the queue
  // that could go out after the connection returns.
  ASSERT_TRUE(click(draw, "OPEN GARAGE"));
  net.state = NetOpen;
  EXPECT_TRUE(sent().empty());  // dropped, not queued for later
  on::signedIn = false;
  const std::vector<std::string> l = labels(draw);
  EXPECT_TRUE(has(l, "Multiplayer"));
  EXPECT_TRUE(has(l, "SIGN IN ONLINE  >"));
  // Case tells the two apart: the sign-in prompt is headed Multiplayer, the screen itself
  // MULTIPLAYER.
  EXPECT_FALSE(has(l, "MULTIPLAYER"));
}

// ---- Calendar ----

TEST_F(OnlineScreens, WeekStripCountsEveryDayAnEventTouchesAndStartsOnMonday) {
  const std::function<void()> draw = screenTournaments;
  // Monday 22:00 to Tuesday 02:00 local, and two events on Thursday.
  on::events = {event("late", utc(2025, 3, 4, 3), utc(2025, 3, 4, 7)), event("t1", utc(2025, 3, 6, 15), utc(2025, 3, 6, 16)),
                event("t2", utc(2025, 3, 6, 20), utc(2025, 3, 6, 21))};
  auto strip = [&] {
    const std::vector<std::string> l = labels(draw);
    auto it = std::find(l.begin(), l.end(), "MO");
    // Seven cells of three texts each, weekday, date and event count, make the 21 texts taken from
    // "MO" onwards.
    return std::vector<std::string>(it, std::min(it + 21, l.end()));
  };
  const std::vector<std::string> week = {"MO", "3", "1 event", "TU", "4", "1 event", "WE", "5", "-",
                                         "TH", "6", "2 events", "FR", "7", "-",       "SA", "8", "-",
                                         "SU", "9", "-"};
  EXPECT_EQ(strip(), week);
  EXPECT_DOUBLE_EQ(selectedDay, utc(2025, 3, 5, 5));
  // The Sunday is the seventh cell: picking it keeps the week.
  ASSERT_TRUE(click(draw, "SU"));
  // A week starting on Sunday would move on to the 9th here; with Monday first, the strip stays as
  // it was.
  EXPECT_DOUBLE_EQ(selectedDay, utc(2025, 3, 9, 5));
  EXPECT_EQ(strip(), week);
  ASSERT_TRUE(click(draw, "TODAY"));
  EXPECT_DOUBLE_EQ(selectedDay, utc(2025, 3, 5, 5));
  // A week on across the change to summer time: the next Monday, at its local midnight.
  frame(draw, (1390 + 26) * u(), 900 * u(), true);
  end();
  EXPECT_DOUBLE_EQ(selectedDay, utc(2025, 3, 12, 4));
  EXPECT_EQ(strip()[1], "10");
}

TEST_F(OnlineScreens, CalendarCardsHeadingsTagsAndClicks) {
  const std::function<void()> draw = screenTournaments;
  TourneyEvent running = event("run", utc(2025, 3, 4, 20), utc(2025, 3, 5, 23));  // since yesterday
  running.format = "duo";
  // It starts in half a minute, which the tag rounds up to IN 1M, the smallest countdown.
  TourneyEvent soon = event("soon", now + 30000, now + kHour);
  soon.laps = 3;
  TourneyEvent later = event("later", utc(2025, 3, 6, 15), utc(2025, 3, 6, 16));
  TourneyEvent other = event("other", utc(2025, 3, 6, 18), utc(2025, 3, 6, 19));
  on::events = {running, soon, later, other};
  std::vector<std::string> l = labels(draw);
  EXPECT_EQ(std::count(l.begin(), l.end(), "WEDNESDAY, MAR 5"), 1);  // yesterday's start headed by the day
  EXPECT_EQ(std::count(l.begin(), l.end(), "THURSDAY, MAR 6"), 1);   // one heading for two events
  EXPECT_TRUE(has(l, "LIVE"));
  EXPECT_TRUE(has(l, "DUO"));
  EXPECT_TRUE(has(l, "IN 1M"));
  EXPECT_TRUE(has(l, "3 LAPS"));
  EXPECT_TRUE(has(l, "1 LAP"));
  EXPECT_TRUE(has(l, "SOLO"));
  EXPECT_TRUE(has(l, "MARCH"));
  // Ended but after the selected day: still listed, tagged ENDED.
  now = utc(2025, 3, 6, 3);
  l = labels(draw);
  EXPECT_TRUE(has(l, "ENDED"));

  ASSERT_TRUE(click(draw, "Night later"));
  EXPECT_EQ(selectedEventId, "later");
  EXPECT_EQ(tourneyView, 1);
  EXPECT_EQ(on::boardId, "later");
  // Opening a card asks for that tournament's leaderboard at once, which the details view needs
  // for the player's standing.
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"board\",\"id\":\"later\"}"});
  tourneyView = 0;
  ASSERT_TRUE(click(draw, "REFRESH"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"events\"}"});
  ASSERT_TRUE(click(draw, "MULTIPLAYER"));
  EXPECT_EQ(screen, ScreenMultiplayer);
}

TEST_F(OnlineScreens, CalendarWithNothingToShow) {
  const std::function<void()> draw = screenTournaments;
  std::vector<std::string> l = labels(draw);
  EXPECT_TRUE(has(l, "All caught up here."));
  EXPECT_TRUE(has(l, "New tournaments will show up here."));
  EXPECT_EQ(std::count(l.begin(), l.end(), "-"), 7);
  EXPECT_EQ(std::count(l.begin(), l.end(), "<"), 1);  // the week arrow only: no card scroll arrows
  // The list is not empty now, but its one event ended before the selected day, so the message
  // points to earlier days.
  on::events = {event("old", utc(2025, 3, 1, 15), utc(2025, 3, 1, 16))};
  l = labels(draw);
  EXPECT_TRUE(has(l, "Nothing after this day. Pick an earlier day."));
}

// ---- Details ----

TEST_F(OnlineScreens, DetailsActionsByStateAndWithFriends) {
  const std::function<void()> draw = screenTournaments;
  on::events = {event("live", now - kHour, now + kHour), event("ended", now - 3 * kHour, now - 2 * kHour),
                event("future", now + 2 * kHour, now + 3 * kHour)};
  tourneyView = 1;
  struct Case {
    const char* id;
    bool searching;
    const char* searchId;
    std::vector<std::string> shown, hidden;
  };
  // A search counts as this tournament's only when the ids match: with "other" being searched,
  // "live" still offers FIND MATCH.
  const Case cases[] = {
      {"live", false, "", {"LIVE", "FIND MATCH  >", "WITH FRIENDS", "LEADERBOARD"}, {"SEARCHING...", "NOT LIVE YET"}},
      {"live", true, "live", {"SEARCHING...", "WITH FRIENDS"}, {"FIND MATCH  >"}},
      {"live", true, "other", {"FIND MATCH  >"}, {"SEARCHING..."}},
      {"ended", false, "", {"ENDED", "LEADERBOARD"}, {"FIND MATCH  >", "WITH FRIENDS", "NOT LIVE YET"}},
      {"future", false, "", {"STARTS IN 2H 0M", "NOT LIVE YET", "LEADERBOARD"}, {"FIND MATCH  >", "WITH FRIENDS"}},
  };
  for (const Case& c : cases) {
    selectedEventId = c.id;
    on::searching = c.searching;
    on::searchEventId = c.searchId;
    const std::vector<std::string> l = labels(draw);
    for (const std::string& s : c.shown) EXPECT_TRUE(has(l, s)) << c.id << ": " << s;
    for (const std::string& s : c.hidden) EXPECT_FALSE(has(l, s)) << c.id << ": " << s;
  }
  on::searching = false;
  selectedEventId = "live";
  ASSERT_TRUE(click(draw, "FIND MATCH  >"));
  EXPECT_EQ(sent(), (std::vector<std::string>{"{\"type\":\"create\"}", "{\"type\":\"find\",\"event\":\"live\"}"}));

  // WITH FRIENDS: no garage, host, member of a friend's garage.
  ASSERT_TRUE(click(draw, "WITH FRIENDS"));
  EXPECT_EQ(sent(), (std::vector<std::string>{"{\"type\":\"create\"}", "{\"type\":\"enter\",\"id\":\"live\"}"}));
  EXPECT_EQ(screen, ScreenMultiplayer);
  screen = ScreenTournaments;
  garage("ace", {member("ace", false)});
  ASSERT_TRUE(click(draw, "WITH FRIENDS"));
  // The host already has a garage, so the create message is left out.
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"enter\",\"id\":\"live\"}"});
  screen = ScreenTournaments;
  garage("bob", {member("bob", false), member("ace", false)});
  ASSERT_TRUE(click(draw, "WITH FRIENDS"));
  // A guest cannot choose the tournament for the garage: nothing is sent, the toast says why, and
  // the screen stays where it is.
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(toastText, "Leave your friend's garage to host a tournament race");
  EXPECT_EQ(screen, ScreenTournaments);

  ASSERT_TRUE(click(draw, "LEADERBOARD"));
  EXPECT_EQ(tourneyView, 2);
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"board\",\"id\":\"live\"}"});
  tourneyView = 1;
  frame(draw, -100, -100, false, {VkEscape});
  end();
  EXPECT_EQ(tourneyView, 0);
}

TEST_F(OnlineScreens, DetailsRewardsStandingAndScoring) {
  const std::function<void()> draw = screenTournaments;
  TourneyEvent e = event("ev", now - kHour, now + kHour);
  e.placement = {10, 7, 5, 3, 2, 1};
  e.hitPoints = 2;
  // After the kind and the title come the threshold, 500 points or a top 10 place, and the money,
  // where 2500 is printed as $2,500.
  Reward points{"points", "", 500, 2500, 1};
  Reward top{"top", "Crown", 10, 0, -1};
  e.rewards = {points, top};
  on::events = {e};
  selectedEventId = "ev";
  tourneyView = 1;
  rewardTab = 0;
  std::vector<std::string> l = labels(draw);
  EXPECT_TRUE(has(l, "500 POINTS"));
  EXPECT_TRUE(has(l, "TOP 10"));
  EXPECT_TRUE(has(l, "Score 500 points"));
  EXPECT_TRUE(has(l, "$2,500"));
  EXPECT_TRUE(has(l, "BIKE FINISH"));
  // Six places score, but the line lists the first four and then the points for a shove.
  EXPECT_TRUE(has(l, "1st 10   \x7f   2nd 7   \x7f   3rd 5   \x7f   4th 3   \x7f   Shove hits +2"));
  EXPECT_FALSE(has(l, "YOUR STANDING"));
  rewardTab = 3;  // clamped to the last tier
  l = labels(draw);
  // Drawing writes the clamped index back, so a tab left over from a tournament with more tiers
  // cannot point past this one's two.
  EXPECT_EQ(rewardTab, 1);
  EXPECT_TRUE(has(l, "Finish in the top 10"));
  EXPECT_TRUE(has(l, "Crown"));
  ASSERT_TRUE(click(draw, "500 POINTS"));
  EXPECT_EQ(rewardTab, 0);

  // The standing shows once the loaded board belongs to this event and holds a row for the player.
  on::boardId = "ev";
  on::hasMyBoardRow = true;
  on::myBoardRow.rank = 4;
  on::myBoardRow.points = 31;
  EXPECT_TRUE(has(labels(draw), "#4   31 PTS"));

  // The list holds its own copy of the event, so the change must be made there and not on e.
  on::events[0].rewards.clear();
  on::events[0].placement.clear();
  l = labels(draw);
  EXPECT_TRUE(has(l, "Bragging rights only."));
  EXPECT_TRUE(has(l, "\x7f   Shove hits +2"));  // starts with the separator (its blanks draw nothing)
}

// ---- Leaderboard ----

TEST_F(OnlineScreens, LeaderboardFiltersAndDetailRows) {
  const std::function<void()> draw = screenTournaments;
  on::events = {event("ev", now - kHour, now + kHour)};
  selectedEventId = "ev";
  tourneyView = 2;
  auto row = [](int rank, const char* name, int points, int matches, int hits, bool fr) {
    BoardRow r;
    r.rank = rank;
    r.name = name;
    r.points = points;
    r.matches = matches;
    r.hits = hits;
    r.friend_ = fr;
    return r;
  };
  on::boardId = "ev";
  on::boardLoading = true;
  EXPECT_TRUE(has(labels(draw), "Loading..."));
  on::boardLoading = false;
  EXPECT_TRUE(has(labels(draw), "No results yet. Race this tournament to get on the board."));
  // "Ace" and "acer" share rank 4 on purpose: rows are selected by rank, and the tie below shows
  // what that does.
  on::boardRows = {row(1, "GRACE", 40, 2, 7, true), row(2, "Bob", 30, 0, 0, false), row(3, "Spacer", 20, 1, 1, false),
                   row(4, "Ace", 10, 1, 0, false), row(4, "acer", 10, 1, 0, false)};
  std::vector<std::string> l = labels(draw);
  EXPECT_TRUE(has(l, "GRACE  \x7f"));  // a friend's dot
  EXPECT_TRUE(has(l, "Race this tournament with friends"));  // the invitation, wrapped

  riderQuery = "ace";
  // The search looks anywhere in the name and ignores case, so "ace" finds GRACE and Spacer but
  // not Bob.
  l = labels(draw);
  EXPECT_TRUE(has(l, "GRACE  \x7f"));
  EXPECT_TRUE(has(l, "Spacer"));
  EXPECT_TRUE(has(l, "Ace"));
  EXPECT_FALSE(has(l, "Bob"));
  riderQuery = "SPACERS";  // longer than the name
  EXPECT_TRUE(has(labels(draw), "No riders match."));
  riderQuery.clear();
  // With GRACE no longer a friend the friends filter leaves nobody. It also takes the dot off the
  // name, so the click on plain "GRACE" below finds its label.
  on::boardRows[0].friend_ = false;
  friendsOnly = true;
  EXPECT_TRUE(has(labels(draw), "No riders match."));
  friendsOnly = false;
  ASSERT_TRUE(click(draw, "FRIENDS"));
  EXPECT_TRUE(friendsOnly);
  friendsOnly = false;

  // Selecting GRACE: 7 hits in 2 matches.
  ASSERT_TRUE(click(draw, "GRACE"));
  // The selection holds the rank, not the index: GRACE is row 0 in the list but rank 1.
  EXPECT_EQ(selectedBoardRow, 1);
  l = labels(draw);
  EXPECT_TRUE(has(l, "3.5"));
  EXPECT_TRUE(has(l, "#1"));
  EXPECT_TRUE(has(l, "-"));  // no best time
  ASSERT_TRUE(click(draw, "Bob"));
  // Hits per match must read 0.0 for a rider with no matches instead of dividing by zero.
  EXPECT_TRUE(has(labels(draw), "0.0"));  // no matches
  // A tie: both rows select together and the panel shows the later one.
  ASSERT_TRUE(click(draw, "Ace"));
  EXPECT_EQ(selectedBoardRow, 4);
  l = labels(draw);
  EXPECT_TRUE(has(l, "#4"));
  EXPECT_EQ(std::count(l.begin(), l.end(), "acer"), 2);  // its row and the panel
  EXPECT_EQ(std::count(l.begin(), l.end(), "Ace"), 1);
  // The player's own row when nothing is selected.
  selectedBoardRow = -1;
  on::hasMyBoardRow = true;
  on::myBoardRow = row(9, "ace", 5, 1, 0, false);
  on::myBoardRow.best = 83456;
  l = labels(draw);
  EXPECT_TRUE(has(l, "YOU"));
  // 83456 ms are 1 minute and 23.456 seconds, cut and not rounded to hundredths.
  EXPECT_TRUE(has(l, "1:23.45"));
}

TEST_F(OnlineScreens, LeaderboardButtonsAndRulesPopup) {
  const std::function<void()> draw = screenTournaments;
  TourneyEvent e = event("ev", now - kHour, now + kHour);
  e.placement = {10, 7, 5, 3, 2};
  on::events = {e};
  selectedEventId = "ev";
  tourneyView = 2;
  ASSERT_TRUE(click(draw, "SCORING RULES"));
  EXPECT_TRUE(rulesPopup);
  std::vector<std::string> l = labels(draw);
  EXPECT_TRUE(has(l, "1st 10  \x7f  2nd 7  \x7f  3rd 5  \x7f  4th 3"));
  EXPECT_TRUE(has(l, "Each successful shove: +0 points"));
  frame(draw, -100, -100, false, {VkEscape});  // does nothing while the popup is open
  end();
  EXPECT_EQ(tourneyView, 2);
  // The same button closes the popup, which shows that it still takes clicks while the popup is
  // open.
  ASSERT_TRUE(click(draw, "SCORING RULES"));
  EXPECT_FALSE(rulesPopup);
  selectedBoardRow = 3;
  boardScroll = 50;
  ASSERT_TRUE(click(draw, "REFRESH"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"board\",\"id\":\"ev\"}"});
  // A refresh clears the selection, since the selected rank may belong to another rider in the new
  // list.
  EXPECT_EQ(selectedBoardRow, -1);
  EXPECT_TRUE(on::boardLoading);
  ASSERT_TRUE(click(draw, "BACK"));
  EXPECT_EQ(tourneyView, 1);
}

// ---- The router ----

TEST_F(OnlineScreens, RouterFallsBackToTheCalendar) {
  const std::function<void()> draw = screenTournaments;
  on::events = {event("ev", now - kHour, now + kHour)};
  selectedEventId = "ev";
  tourneyView = 2;
  EXPECT_TRUE(has(labels(draw), "LEADERBOARD"));
  on::events.clear();  // a new list without it
  const std::vector<std::string> l = labels(draw);
  // The view falls back by itself while drawing, because the selected id is looked up in the new
  // list and not found.
  EXPECT_EQ(tourneyView, 0);
  EXPECT_TRUE(has(l, "TOURNAMENTS"));
  on::signedIn = false;
  EXPECT_TRUE(has(labels(draw), "Tournaments"));
}

// ---- Search banner ----

TEST_F(OnlineScreens, SearchBannerTexts) {
  const std::function<void()> draw = matchBanner;
  on::searching = true;
  garage("ace", {member("ace", false)});
  on::searchSince = now - 75000;
  EXPECT_EQ(searchStatusText(75000), "Quick race, 3 laps  \x7f  1 rider searching  \x7f  1:15");
  on::searchWaiting = 2;
  // Minutes run on past an hour instead of turning into hours.
  EXPECT_EQ(searchStatusText(3600000), "Quick race, 3 laps  \x7f  2 riders searching  \x7f  60:00");
  // A start time ahead of the clock gives a negative wait, which is held at zero; NaN is treated
  // the same way.
  EXPECT_EQ(searchStatusText(-5000), "Quick race, 3 laps  \x7f  2 riders searching  \x7f  0:00");
  EXPECT_EQ(searchStatusText(std::numeric_limits<double>::quiet_NaN()),
            "Quick race, 3 laps  \x7f  2 riders searching  \x7f  0:00");
  // A long event name from the server is printed whole.
  TourneyEvent e = event("ev", now - kHour, now + kHour);
  e.name = std::string(5000, 'N');
  on::events = {e};
  on::searchEventId = "ev";
  EXPECT_EQ(searchStatusText(1000), std::string(5000, 'N') + "  \x7f  2 riders searching  \x7f  0:01");

  std::vector<std::string> l = labels(draw);
  EXPECT_TRUE(has(l, "FINDING A MATCH"));
  ASSERT_TRUE(click(draw, "CANCEL"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"cancel\"}"});
  // A guest sees who is searching but gets no CANCEL, as the search is the host's to stop.
  garage("bob", {member("bob", false), member("ace", false)});
  l = labels(draw);
  EXPECT_TRUE(has(l, "bob is searching"));
  EXPECT_FALSE(has(l, "CANCEL"));
  on::netRace.active = true;  // during an online race
  EXPECT_TRUE(labels(draw).empty());
  on::netRace.active = false;
  on::signedIn = false;
  EXPECT_TRUE(labels(draw).empty());
}

TEST_F(OnlineScreens, BannerKeepsClicksFromTheScreenBeneath) {
  const auto savedPhase = race.phase;
  race.phase = PhaseFrontEnd;
  screen = ScreenTournaments;
  // Drawn through the front end and not by calling the screen itself, so that the screen and the
  // banner share the same click in one frame.
  const std::function<void()> draw = [] { drawFrontEnd(false, false, false); };
  ASSERT_TRUE(click(draw, "REFRESH"));  // no search: the calendar's button answers
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"events\"}"});
  on::searching = true;
  garage("ace", {member("ace", false)});
  // First the button answered without a banner; now the same spot is covered and the click must go
  // no further.
  frame(draw, 888 * u(), 1028 * u(), true);  // REFRESH lies under the banner's status line
  end();
  EXPECT_TRUE(sent().empty());
  ASSERT_TRUE(click(draw, "CANCEL"));
  EXPECT_EQ(sent(), std::vector<std::string>{"{\"type\":\"cancel\"}"});
  race.phase = savedPhase;
}

TEST_F(OnlineScreens, LongNamesAndDetailsStayClearOfOtherTexts) {
  const std::function<void()> draw = screenTournaments;
  TourneyEvent e = event("ev", now - kHour, now + kHour);
  e.name = "The Very Long Weekend Endurance Brawl of the North";
  e.details = std::string(60, 'x') + " " + std::string(60, 'y') + " " + std::string(60, 'z') + " and more words";
  // Two places and no points for shoves give a short scoring line, which find() can match whole.
  e.placement = {10, 7};
  e.rewards = {{"top", "", 3, 100, 2}};
  on::events = {e};
  selectedEventId = "ev";
  tourneyView = 1;
  frame(draw);
  const DrawnText* scoring = find("1st 10   \x7f   2nd 7");
  ASSERT_TRUE(scoring);
  EXPECT_LE(scoring->y + scoring->size, 990 * u() + 0.5f);  // above BACK
  end();
  // A calendar card: the times line sits above the name however many lines it takes.
  tourneyView = 0;
  frame(draw);
  // A local copy, so that the two pointers below stay valid while the list is searched.
  const std::vector<DrawnText> t = texts();
  const DrawnText *times = nullptr, *first = nullptr;
  for (const DrawnText& d : t) {
    if (d.text == formatClock(e.start) + " - " + formatClock(e.end)) times = &d;
    // The name wraps over several lines, so its first line is recognised by how it begins.
    if (!first && d.text.rfind("The Very", 0) == 0) first = &d;
  }
  ASSERT_TRUE(times && first);
  // Glyphs are 1.2 times the size high in this atlas, so this is the true lower edge of the times
  // line.
  EXPECT_LE(times->y + times->size * 1.2f, first->y);
  end();
}

TEST_F(OnlineScreens, SignInPromptLeavesTheLocalProfileForTheAccountForm) {
  const std::function<void()> draw = screenMultiplayer;
  on::signedIn = false;
  on::playOffline = true;
  const std::filesystem::path savedProfile = profileSettingsPath, savedDevice = deviceSettingsPath;
  profileSettingsPath.clear();  // no profile: nothing is written, the settings still go back to defaults
  deviceSettingsPath.clear();
  profileName = "local";
  signInForm.active = false;
  // A lap count other than the default shows whether the settings really went back to defaults.
  race.settings.laps = 7;
  ASSERT_TRUE(click(draw, "SIGN IN ONLINE  >"));
  EXPECT_TRUE(signInForm.active);
  EXPECT_FALSE(signInForm.createMode);
  EXPECT_FALSE(on::playOffline);
  EXPECT_EQ(profileName, "");
  EXPECT_EQ(race.settings.laps, Settings().laps);
  EXPECT_EQ(toastText, "");
  ASSERT_TRUE(click(draw, "BACK"));
  EXPECT_EQ(screen, ScreenMain);
  signInForm.active = true;
  // The paths are put back last, after the clicks, so that nothing this test does reaches a real
  // settings file.
  profileSettingsPath = savedProfile;
  deviceSettingsPath = savedDevice;
}
