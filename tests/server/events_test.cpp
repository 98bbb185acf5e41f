// The events file: absolute and relative times, events left out, art flags from the pictures present.
#include "core/textio.h"
#include "fixture.h"

// Checks how event times are parsed and printed, then how a whole events file is loaded and how
// pictures are looked up. Both tests use the same fixed clock, so relative times give exact
// results. The second test writes its own events file and one picture to a temporary folder, then
// compares the two results of a load: the JSON text and the parsed list.
TEST(Events, TimesAbsoluteAndRelative) {
    const int64_t now = 1'760'000'000'000;  // 2025-10-09T08:53:20Z
    struct Case {
        const char* text;
        bool ok;
        // Milliseconds since 1970 in UTC, compared only for rows that should parse. The first four
        // rows are one instant: 12:30 at -05:30 is 18:00 UTC. "+1d12h" is 36 hours, or 129,600,000
        // ms.
        int64_t want;
    } cases[] = {
        {"2025-03-01T18:00:00Z", true, 1'740'852'000'000},
        {"2025-03-01T19:00:00+01:00", true, 1'740'852'000'000},
        {"2025-03-01T18:00Z", true, 1'740'852'000'000},
        {"2025-03-01T12:30-05:30", true, 1'740'852'000'000},
        {"+2h", true, now + 7'200'000},
        {"-30m", true, now - 1'800'000},
        {"+1d12h", true, now + 129'600'000},
        {"+90s", true, now + 90'000},
        {"2025-03-01", false, 0},
        {"2025-13-01T00:00Z", false, 0},
        {"+2x", false, 0},
        {"+", false, 0},
        {"+2h ", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        int64_t got = 0;
        EXPECT_EQ(parseEventTime(c.text, now, got), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(got, c.want) << c.text;
        }
    }
    EXPECT_EQ(isoTime(1'740'852'000'000), "2025-03-01T18:00:00Z");
    // A leap day in a century year, which exists because 2000 is divisible by 400.
    EXPECT_EQ(isoTime(951'782'400'000), "2000-02-29T00:00:00Z");
}

TEST(Events, FileToCalendar) {
    const fs::path d = freshDir("events");
    fs::create_directories(d / "art" / "late");
    std::string err;
    // The only picture present, so the event must report logo as true and art as false.
    ASSERT_TRUE(writeFileAtomic(d / "art" / "late" / "logo.jpg", "\xff\xd8\xff", err));
    ASSERT_TRUE(writeFileAtomic(d / "events.json", R"({"events":[
        {"id":"late","name":"Late \"Cup\"","start":"+2h","end":"+1d","laps":300,"hit":5,"placement":[25,18,"x"],
         "rewards":[{"kind":"top","label":"Podium","value":3,"money":5000,"finish":9}],"theme":["d8102a","ffc653","1a0a12"],"v":2},
        {"id":"early","start":"2025-01-01T00:00:00Z","end":"2025-01-02T00:00:00Z","theme":["d8102a"]},
        {"id":"../etc","start":"+1h","end":"+2h"},
        {"id":"backwards","start":"+2h","end":"+1h"},
        {"id":"dateonly","start":"2025-01-01","end":"+1h"},
        7]})", err));
    const int64_t now = 1'760'000'000'000;
    EventsFile ev;
    ASSERT_TRUE(loadEvents(d / "events.json", d / "art", now, ev, &err)) << err;
    EXPECT_EQ(ev.count, 2);
    // Of six entries two are kept; the path-like id, the end before its start, the date without a
    // time and the bare 7 are left out, matching the four warnings.
    EXPECT_EQ(ev.warnings.size(), 4u);
    const JVal list = parseJson(ev.json);
    ASSERT_EQ(list.array.size(), 2u);
    const JVal& early = list.array[0];
    const JVal& late = list.array[1];
    EXPECT_EQ(early.get("id").string, "early");  // sorted by start
    EXPECT_EQ(early.get("theme").type, 0);      // a theme of one colour is not passed on
    EXPECT_EQ(late.get("name").string, "Late \"Cup\"");
    // Times are cut to whole seconds. With this clock the remainder is 0, so the result is exactly
    // two hours after now.
    EXPECT_EQ(late.get("start").string, isoTime(now + 7'200'000 - (now + 7'200'000) % 1000));
    // Laps are clamped: 300 in the file becomes 99.
    EXPECT_EQ(late.get("laps").number, 99);
    EXPECT_EQ(late.get("placement").array.size(), 3u);
    // An entry that is not a number becomes 0 and keeps its place, so later positions do not
    // shift.
    EXPECT_EQ(late.get("placement").array[2].number, 0);
    // The file says 9, which is limited to 4.
    EXPECT_EQ(late.get("rewards").array[0].get("finish").number, 4);
    EXPECT_FALSE(late.get("art").boolean);
    EXPECT_TRUE(late.get("logo").boolean);
    EXPECT_EQ(late.get("v").number, 2);
    // The server's own copy: the same events, laps as clamped, whole-second times.
    ASSERT_EQ(ev.list.size(), 2u);
    EXPECT_EQ(ev.list[1].id, "late");
    EXPECT_EQ(ev.list[1].laps, 99);
    EXPECT_EQ(ev.list[1].start, now + 7'200'000 - (now + 7'200'000) % 1000);
    // The result points into ev.list and is not a copy, so it should not be kept across another
    // load into ev.
    EXPECT_EQ(findEventInfo(ev, "early"), &ev.list[0]);
    EXPECT_EQ(findEventInfo(ev, "none"), nullptr);

    std::string type;
    // The picture is asked for without its extension; the file found supplies both the extension
    // and the content type.
    EXPECT_EQ(artFile(d / "art", "late", "logo", &type), d / "art" / "late" / "logo.jpg");
    EXPECT_EQ(type, "image/jpeg");
    // An id that could lead out of its folder, is empty or holds a space gives an empty path, even
    // though "late/.." names a folder that exists.
    for (const char* id : {"..", "late/..", "", "a b"}) EXPECT_TRUE(artFile(d / "art", id, "logo", nullptr).empty()) << id;
    EXPECT_TRUE(artFile(d / "art", "late", "logo.jpg", nullptr).empty());

    // JSON cut off in the middle must fail the load as a whole, as a missing file does.
    ASSERT_TRUE(writeFileAtomic(d / "bad.json", "[{\"id\":\"x\",", err));
    EXPECT_FALSE(loadEvents(d / "bad.json", d / "art", now, ev, &err));
    EXPECT_FALSE(loadEvents(d / "missing.json", d / "art", now, ev, &err));
    std::error_code ec;
    fs::remove_all(d, ec);
}
