/*
 * Turns the server's tournament, leaderboard and lobby messages into the state the online screens
 * read, and sends the requests for a leaderboard or a match. Incoming JSON goes through small read
 * functions that build one record each; the handlers clear their lists before refilling them, so
 * entries missing from a message disappear. requestBoard must set boardId before a leaderboard
 * arrives, because onBoard drops a reply with another id. Dates are parsed by hand into UTC
 * milliseconds and compared with the server's clock, not the PC's.
 */
#include "online/tourney.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/json.h"
#include "online/net.h"
#include "online/screens.h"
#include "online/session.h"
#include "ui/kit.h"
#include "ui/menus.h"

namespace {

// A small reader over the date text. Every number is read by hand: sscanf's %d has undefined behaviour on
// out-of-range input and %lf takes "inf", "nan" and the locale's decimal point.
struct Scan {
    // The read position. integer and real put it back when they fail, and lit moves it only on a
    // match, so a caller can try another form from the same place.
    const char* p;
    const char* end;

    bool blank(char c) const { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    void skipBlanks() {
        while (p < end && blank(*p)) ++p;
    }
    bool digit() const { return p < end && *p >= '0' && *p <= '9'; }
    bool lit(char c) {
        if (p < end && *p == c) {
            ++p;
            return true;
        }
        return false;
    }
    // Like %d: blanks, a sign, at least one digit. A number outside int's range is not read.
    bool integer(int& out) {
        const char* start = p;
        skipBlanks();
        bool neg = false;
        // Steps over either sign, but neg becomes true only for '-'.
        if (p < end && (*p == '+' || *p == '-')) neg = *p++ == '-';
        if (!digit()) {
            p = start;
            return false;
        }
        int64_t v = 0;
        while (digit()) {
            v = v * 10 + (*p++ - '0');
            // The limit is one past INT32_MAX so that "-2147483648" survives until its sign is
            // applied; the same digits without the sign are refused below. Stopping here also
            // keeps v from overflowing on a long run of digits.
            if (v > int64_t(INT32_MAX) + 1) {
                p = start;
                return false;
            }
        }
        if (neg) v = -v;
        if (v > INT32_MAX || v < INT32_MIN) {
            p = start;
            return false;
        }
        out = int(v);
        return true;
    }
    // Like %lf for plain decimal numbers: blanks, a sign, digits with an optional fraction and exponent.
    bool real(double& out) {
        const char* start = p;
        skipBlanks();
        const char* num = p;
        if (p < end && (*p == '+' || *p == '-')) ++p;
        bool any = false;
        while (digit()) ++p, any = true;
        if (p < end && *p == '.') {
            ++p;
            while (digit()) ++p, any = true;
        }
        // A lone sign or "." has no digit and is not a number.
        if (!any) {
            p = start;
            return false;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            const char* e = p++;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            // An 'e' without digits is not part of the number: for "5e+" the position returns to
            // the 'e' and the value is 5.
            if (!digit()) p = e;
            while (digit()) ++p;
        }
        // from_chars takes no leading '+'.
        const char* first = *num == '+' ? num + 1 : num;
        double v = 0;
        const auto r = std::from_chars(first, p, v);
        // from_chars must use up exactly the text scanned above. An exponent too large for a
        // double, as in "1e999", is an error here.
        if (r.ec != std::errc() || r.ptr != p || !std::isfinite(v)) {
            p = start;
            return false;
        }
        out = v;
        return true;
    }
};

// Days from 1970-01-01 to a proleptic Gregorian date; months outside 1..12 and any day count carry over as the
// inverse of the UTC broken-down time does. 64-bit throughout, so any int input is in range.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    const int64_t m0 = m - 1;
    // Plain division would round toward zero and misplace months below 1. Month 0 gives m0 = -1
    // and carry = -1, which is December of the year before; month 13 gives carry 1, the next
    // January.
    const int64_t carry = m0 >= 0 ? m0 / 12 : -((11 - m0) / 12);  // floor(m0 / 12)
    y += carry;
    const int64_t mm = m0 - carry * 12 + 1;  // 1..12
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at the year's end.
    y -= mm <= 2;
    // Blocks of 400 years, each 146097 days long. The -399 makes the division round down for
    // negative years too.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days from 1 March to the first of the month: 0 for March, 31 for April, 306 for January.
    const int64_t doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, era is 4, yoe 369 and doe 135080; 4 * 146097 + 135080 - 719468 is 0. The day
    // is added last and unchecked, so 32 runs on into the next month.
    return era * 146097 + doe - 719468 + (d - 1);
}

// Hexadecimal text as a colour: leading hex digits (after an optional 0x), 0 when there are none.
int hexText(const JVal& v) {
    const std::string& s = jsonStr(v);
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) i += 2;
    uint32_t c = 0;
    for (; i < s.size(); ++i) {
        const char ch = s[i];
        int d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else break;
        c = c << 4 | uint32_t(d);
    }
    // Longer text keeps its last six digits: "FFD8102A" gives 0xD8102A.
    return int(c & 0xFFFFFFu);
}

int readInt(const JVal& v, int def) { return int(jsonInt(v, INT32_MIN, INT32_MAX, def)); }

Reward readReward(const JVal& o) {
    Reward r;
    r.kind = jsonStr(o.get("kind"));
    r.label = jsonStr(o.get("label"));
    r.value = readInt(o.get("value"), 0);
    r.money = readInt(o.get("money"), 0);
    // -1 stands for no finish, so a missing field must not become 0.
    r.finish = readInt(o.get("finish"), -1);
    return r;
}

TourneyEvent readEvent(const JVal& o) {
    TourneyEvent e;
    e.id = jsonStr(o.get("id"));
    e.name = jsonStr(o.get("name"));
    e.format = jsonStr(o.get("format"));
    e.region = jsonStr(o.get("region"));
    e.details = jsonStr(o.get("details"));
    // An unreadable start or end becomes 0, and readEvents then leaves the event out.
    e.start = parseIsoTime(jsonStr(o.get("start")));
    e.end = parseIsoTime(jsonStr(o.get("end")));
    e.laps = readInt(o.get("laps"), 1);
    e.hitPoints = readInt(o.get("hit"), 0);
    const JVal& placement = o.get("placement");
    if (placement.type == 4)
        for (const JVal& p : placement.array) e.placement.push_back(readInt(p, 0));
    const JVal& rewards = o.get("rewards");
    if (rewards.type == 4)
        for (const JVal& r : rewards.array) e.rewards.push_back(readReward(r));
    const JVal& theme = o.get("theme");
    // The theme is taken only as exactly three colours; otherwise the defaults of the struct stay.
    if (theme.type == 4 && theme.array.size() == 3)
        for (int i = 0; i < 3; ++i) e.theme[i] = hexText(theme.array[i]);
    const JVal& art = o.get("art");
    const JVal& logo = o.get("logo");
    e.art = art.type == 1 && art.boolean;
    e.logo = logo.type == 1 && logo.boolean;
    e.v = jsonFinite(o.get("v"), 0);
    return e;
}

bool isTrue(const JVal& v) { return v.type == 1 && v.boolean; }

}  // namespace

// Computes the written time as if it were UTC, then corrects it by the offset at the end of the
// text. Text with no offset, or with "Z", is taken as UTC.
double parseIsoTime(const std::string& text) {
    Scan s{text.data(), text.data() + text.size()};
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0;
    if (!s.integer(year) || !s.lit('-') || !s.integer(month) || !s.lit('-') || !s.integer(day) || !s.lit('T') ||
        !s.integer(hour) || !s.lit(':') || !s.integer(minute))
        return 0;
    const char* afterMinute = s.p;
    // Seconds are optional. If no number follows the ':', the position goes back so that the
    // search for the offset starts right after the minutes.
    if (!(s.lit(':') && s.real(seconds))) {
        s.p = afterMinute;
        seconds = 0;
    }
    const int64_t days = daysFromCivil(year, month, day);
    double ms = (double(days) * 86400.0 + double(hour) * 3600.0 + double(minute) * 60.0 + seconds) * 1000.0;

    while (s.p < s.end && *s.p != '+' && *s.p != '-' && *s.p != 'Z') ++s.p;
    if (s.p < s.end && *s.p != 'Z') {
        const bool plus = *s.p++ == '+';
        int oh = 0, om = 0;
        // The count of characters read tells "+0530" from "+05", since the value alone loses
        // leading zeros. "+0530" reads as 530 and splits into 5 hours and 30 minutes.
        const char* digits = s.p;
        if (s.integer(oh)) {
            if (s.lit(':')) {
                if (!s.integer(om)) om = 0;
            } else if (s.p - digits == 4 && oh >= 0) {
                // The basic form "+hhmm".
                om = oh % 100;
                oh /= 100;
            }
        }
        const double offsetMs = (double(oh) * 60.0 + double(om)) * 60000.0;
        // A plus offset is ahead of UTC and is taken away: 19:00+01:00 loses 3600000 ms and
        // becomes 18:00 UTC.
        ms += plus ? -offsetMs : offsetMs;
    }
    // Huge seconds can overflow to infinity in the multiplication by 1000; such text counts as
    // unreadable.
    return std::isfinite(ms) ? ms : 0;
}

bool TourneyEvent::isLive() const {
    const double now = on::serverNow();
    return start <= now && now < end;
}

// The main menu's LIVE badge.
bool anyEventLive() {
    for (const TourneyEvent& e : on::events)
        if (e.isLive()) return true;
    return false;
}

namespace on {

std::vector<TourneyEvent> events;
std::string boardId;
std::vector<BoardRow> boardRows;
bool boardLoading = false;
BoardRow myBoardRow;
bool hasMyBoardRow = false;
std::vector<FriendRow> friends;
std::vector<std::string> invites;
std::string garageHost;
std::vector<GarageMember> garageMembers;
int garageLaps = 1;
std::string garageEventId;
bool garageBusy = false;
bool searching = false;
std::string searchEventId;
double searchSince = 0;
int searchWaiting = 1;

void readEvents(const JVal& array) {
    // Emptied before the type check, so a value that is not an array leaves no events. Pointers
    // from findEvent are invalid from here on.
    events.clear();
    if (array.type != 4) return;
    for (const JVal& o : array.array) {
        TourneyEvent e = readEvent(o);
        if (e.start > 0 && e.start < e.end) events.push_back(std::move(e));
    }
    // Events with the same start keep the order the server sent them in.
    std::stable_sort(events.begin(), events.end(),
                     [](const TourneyEvent& a, const TourneyEvent& b) { return a.start < b.start; });
}

// The pointer leads into the events vector, so it must not be kept past the next readEvents or
// clearTourneyLists.
const TourneyEvent* findEvent(const std::string& id) {
    for (const TourneyEvent& e : events)
        if (e.id == id) return &e;
    return nullptr;
}

BoardRow readBoardRow(const JVal& o) {
    BoardRow r;
    r.rank = readInt(o.get("rank"), 0);
    r.name = jsonStr(o.get("name"));
    r.points = readInt(o.get("points"), 0);
    r.matches = readInt(o.get("matches"), 0);
    r.wins = readInt(o.get("wins"), 0);
    r.podiums = readInt(o.get("podiums"), 0);
    r.hits = readInt(o.get("hits"), 0);
    r.average = jsonFinite(o.get("average"), 0);
    r.best = jsonFinite(o.get("best"), 0);
    r.friend_ = isTrue(o.get("friend"));
    return r;
}

void requestBoard(const std::string& id) {
    boardId = id;
    boardRows.clear();
    hasMyBoardRow = false;
    boardLoading = true;
    net.send("{\"type\":\"board\",\"id\":" + jsonQuote(id) + "}");
    // The leaderboard view starts the new board unselected and at its top.
    selectedBoardRow = -1;
    boardScroll = 0;
}

void onEvents(const JVal& m) { readEvents(m.get("events")); }

void onBoard(const JVal& m) {
    // After a quick switch from one board to another, the first reply still arrives. It is dropped
    // before it can touch the rows or end the loading state of the board now wanted.
    if (jsonStr(m.get("id")) != boardId) return;
    boardRows.clear();
    boardLoading = false;
    const JVal& rows = m.get("rows");
    if (rows.type == 4)
        for (const JVal& r : rows.array) boardRows.push_back(readBoardRow(r));
    const JVal& me = m.get("me");
    // Without a "me" object myBoardRow keeps its old content, so it means something only while
    // this flag is set.
    hasMyBoardRow = me.type == 5;
    if (hasMyBoardRow) myBoardRow = readBoardRow(me);
}

void onLobby(const JVal& m) {
    friends.clear();
    const JVal& fr = m.get("friends");
    if (fr.type == 4)
        for (const JVal& f : fr.array) friends.push_back({jsonStr(f.get("name")), jsonStr(f.get("status"))});

    invites.clear();
    const JVal& inv = m.get("invites");
    if (inv.type == 4)
        for (const JVal& i : inv.array) invites.push_back(jsonStr(i));

    garageHost = jsonStr(m.get("host"));

    garageMembers.clear();
    const JVal& members = m.get("members");
    if (members.type == 4)
        for (const JVal& g : members.array)
            garageMembers.push_back({jsonStr(g.get("name")), isTrue(g.get("ready")), readKit(g.get("kit"))});

    garageLaps = readInt(m.get("laps"), 1);
    garageEventId = jsonStr(m.get("event"));
    garageBusy = isTrue(m.get("busy"));

    const JVal& queue = m.get("queue");
    // The presence of the "queue" object is what marks a search. When it is absent, the three
    // search values below stay as they were and must not be used.
    searching = queue.type == 5;
    if (searching) {
        searchEventId = jsonStr(queue.get("event"));
        // Without a "since" value the search counts as started now.
        searchSince = jsonFinite(queue.get("since"), serverNow());
        searchWaiting = readInt(queue.get("waiting"), 1);
    }
}

void findMatch(const std::string& eventId) {
    if (garageMembers.empty()) {
        // "find" follows at once, without waiting for a lobby message to confirm the new garage,
        // so the two messages must stay in this order.
        net.send("{\"type\":\"create\"}");
    } else if (garageHost != accountName) {
        showToast("Only the garage host can search. Leave the garage to search on your own.");
        return;
    }
    net.send("{\"type\":\"find\",\"event\":" + jsonQuote(eventId) + "}");
}

void clearTourneyLists() {
    friends.clear();
    invites.clear();
    garageMembers.clear();
    events.clear();
    boardRows.clear();
    // With an empty boardId, a board reply still on its way that names its tournament no longer
    // matches in onBoard.
    boardId.clear();
}

}  // namespace on
