/*
 * Turns a JSON description of events into one JSON array sorted by start time, plus a list of ids,
 * laps and times in the same order. loadEvents drives it: each entry's times go through
 * parseEventTime, come back as UTC text from isoTime, and artFile reports which pictures exist.
 * Times are int64 milliseconds since 1970-01-01 UTC. Relative times count from the nowMs the
 * caller passes, so loading the same file later moves them. No state is kept between calls; the
 * results live in the caller's EventsFile.
 */
#include "server/events.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "core/json.h"
#include "core/textio.h"
#include "online/protocol.h"

namespace fs = std::filesystem;

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down; yoe then
    // stays within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days, and 719468 days separate 0000-03-01 from 1970-01-01. For
    // 1970-01-01 itself: era 4, yoe 369, doy 306, doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + int64_t(doe) - 719468;
}

// Inverse of daysFromCivil, using the same March-based years and 400-year eras.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes out the leap days gathered so far so that a plain division by 365 gives the year of
    // the era: day 135080 becomes 134991 / 365 = 369.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March = 0, so 10 and 11 are January and February, which the next line
    // moves into the following calendar year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

// Reads exactly n decimal digits at i. i moves only on success, but out may already hold a partial
// number on failure.
bool digits(const std::string& s, size_t& i, size_t n, int& out) {
    if (i + n > s.size()) return false;
    out = 0;
    for (size_t k = 0; k < n; k++) {
        const char c = s[i + k];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    i += n;
    return true;
}

// Sums signed offsets such as "+1h30m": 3,600,000 + 1,800,000 = 5,400,000 ms after nowMs. The one
// sign covers the whole sum. s must not be empty; parseEventTime checks that and the sign.
bool parseRelative(const std::string& s, int64_t nowMs, int64_t& out) {
    const int64_t sign = s[0] == '-' ? -1 : 1;
    size_t i = 1;
    int64_t total = 0;
    bool any = false;
    while (i < s.size()) {
        int64_t n = 0;
        size_t start = i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 9) n = n * 10 + (s[i++] - '0');
        // A unit must follow each number. A tenth digit is not consumed by the loop, so it lands
        // in the switch and is refused there.
        if (i == start || i >= s.size()) return false;
        int64_t unit;
        switch (s[i++]) {
            case 's': unit = 1000; break;
            case 'm': unit = 60'000; break;
            case 'h': unit = 3'600'000; break;
            case 'd': unit = 86'400'000; break;
            case 'w': unit = 604'800'000; break;
            default: return false;
        }
        total += n * unit;
        // Checked after each term, so the sum cannot overflow: nine digits of weeks is at most
        // about 6e17 ms, well inside int64.
        if (total > int64_t(100) * 365 * 86'400'000) return false;
        any = true;
    }
    // A sign with nothing after it is not a time.
    if (!any) return false;
    out = nowMs + sign * total;
    return true;
}

// Accepts YYYY-MM-DDTHH:MM with optional seconds, then Z or an offset such as +02:00, +0200 or
// +02. Without a zone the time is taken as UTC.
bool parseAbsolute(const std::string& s, int64_t& out) {
    size_t i = 0;
    int y, mo, d, h, mi, sec = 0;
    if (!digits(s, i, 4, y) || i >= s.size() || s[i++] != '-' || !digits(s, i, 2, mo) || i >= s.size() ||
        s[i++] != '-' || !digits(s, i, 2, d) || i >= s.size() || s[i++] != 'T' || !digits(s, i, 2, h) ||
        i >= s.size() || s[i++] != ':' || !digits(s, i, 2, mi))
        return false;
    if (i < s.size() && s[i] == ':') {
        ++i;
        if (!digits(s, i, 2, sec)) return false;
    }
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59) return false;
    int64_t ms = (daysFromCivil(y, unsigned(mo), unsigned(d)) * 86400 + h * 3600 + mi * 60 + sec) * 1000;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        const int64_t sign = s[i++] == '+' ? 1 : -1;
        int oh, om = 0;
        if (!digits(s, i, 2, oh)) return false;
        if (i < s.size() && s[i] == ':') ++i;
        if (i < s.size() && !digits(s, i, 2, om)) return false;
        if (oh > 23 || om > 59) return false;
        // The offset says how far local time is ahead of UTC, so it is subtracted: 14:00+02:00
        // becomes 12:00 UTC.
        ms -= sign * (oh * 60 + om) * 60'000;
    } else if (i < s.size() && s[i] == 'Z') {
        ++i;
    }
    // Leftover text makes the whole time invalid, and out stays untouched.
    if (i != s.size()) return false;
    out = ms;
    return true;
}

std::string num(int64_t v) { return std::to_string(v); }

// A string member of at most `cap` bytes (longer text is cut; it is only shown).
std::string str(const JVal& o, const char* key, size_t cap) {
    std::string s = jsonStr(o.get(key));
    if (s.size() > cap) s.resize(cap);
    return s;
}

bool isHexColour(const std::string& s) {
    if (s.empty() || s.size() > 6) return false;
    // isxdigit is undefined for negative values, which a plain char can hold for non-ASCII bytes,
    // hence the cast.
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

bool parseEventTime(const std::string& text, int64_t nowMs, int64_t& out) {
    if (text.empty()) return false;
    if (text[0] == '+' || text[0] == '-') return parseRelative(text, nowMs, out);
    return parseAbsolute(text, out);
}

std::string isoTime(int64_t ms) {
    // Both divisions round down so that times before 1970 keep a remainder within the day: -1 ms
    // gives second -1, day -1 and rem 86399, printed as 1969-12-31T23:59:59Z.
    int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    int64_t days = secs >= 0 ? secs / 86400 : -((-secs + 86399) / 86400);
    int64_t rem = secs - days * 86400;
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(y), m, d,
                  int(rem / 3600), int(rem / 60 % 60), int(rem % 60));
    return buf;
}

// With no dots or slashes allowed, an id stays a single folder name when artFile joins it to
// artDir.
bool validEventId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-'))
            return false;
    return true;
}

fs::path artFile(const fs::path& artDir, const std::string& id, const std::string& pic, std::string* contentType) {
    if (artDir.empty() || !validEventId(id) || (pic != "art" && pic != "logo")) return {};
    static const char* kinds[][2] = {{".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}};
    for (const auto& k : kinds) {
        fs::path p = artDir / id / (pic + k[0]);
        // With an error code, a file system error counts as no such file instead of throwing.
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) {
            if (contentType) *contentType = k[1];
            return p;
        }
    }
    return {};
}

// The pointer refers into f.list and lasts only until that list changes or is destroyed. Ids are
// not checked for duplicates; after loadEvents the match with the earliest start is returned.
const EventInfo* findEventInfo(const EventsFile& f, const std::string& id) {
    for (const EventInfo& e : f.list)
        if (e.id == id) return &e;
    return nullptr;
}

// Returns false only when the file as a whole is unusable, leaving out empty because it is reset
// first. A bad entry is skipped with a warning and the rest still load. err may be null.
bool loadEvents(const fs::path& file, const fs::path& artDir, int64_t nowMs, EventsFile& out, std::string* err) {
    out = EventsFile{};
    std::string text, why;
    if (!readFileBytes(file, text, why, size_t(4) << 20)) {
        if (err) *err = why;
        return false;
    }
    if (!jsonComplete(text)) {
        if (err) *err = file.string() + ": not valid JSON";
        return false;
    }
    const JVal root = parseJson(text);
    const JVal& list = root.type == 5 ? root.get("events") : root;
    if (list.type != 4) {
        if (err) *err = file.string() + ": expected an array of events (or an object with \"events\")";
        return false;
    }
    // Keeps an event's JSON and its info together so that one sort orders both.
    struct Built {
        int64_t start;
        std::string json;
        EventInfo info;
    };
    std::vector<Built> built;
    for (size_t n = 0; n < list.array.size(); n++) {
        const JVal& e = list.array[n];
        const std::string where = "event " + std::to_string(n + 1);
        const std::string id = jsonStr(e.get("id"));
        if (e.type != 5 || !validEventId(id)) {
            out.warnings.push_back(where + ": left out, its \"id\" must be 1-64 of 0-9, A-Z, a-z, _ and -");
            continue;
        }
        int64_t start = 0, end = 0;
        // Both times count from the same nowMs, so start "+10m" with end "+1h" lasts 50 minutes,
        // not an hour.
        if (!parseEventTime(jsonStr(e.get("start")), nowMs, start) ||
            !parseEventTime(jsonStr(e.get("end")), nowMs, end) || start <= 0 || end <= start) {
            out.warnings.push_back(where + " (" + id + "): left out, \"start\" and \"end\" must be times with start before end");
            continue;
        }
        // nowMs can carry milliseconds that isoTime does not print; dropping them keeps the JSON
        // and the EventInfo times equal.
        start -= start % 1000;
        end -= end % 1000;
        std::string j = "{\"id\":" + jsonQuote(id);
        j += ",\"name\":" + jsonQuote(str(e, "name", 200));
        j += ",\"format\":" + jsonQuote(str(e, "format", 60));
        j += ",\"region\":" + jsonQuote(str(e, "region", 60));
        j += ",\"details\":" + jsonQuote(str(e, "details", 4000));
        j += ",\"start\":" + jsonQuote(isoTime(start));
        j += ",\"end\":" + jsonQuote(isoTime(end));
        const int laps = int(jsonInt(e.get("laps"), 1, 99, 1));
        j += ",\"laps\":" + num(laps);
        j += ",\"hit\":" + num(jsonInt(e.get("hit"), 0, 1000, 0));
        j += ",\"placement\":[";
        const JVal& pl = e.get("placement");
        for (size_t k = 0; k < pl.array.size() && k < 64; k++) j += (k ? "," : "") + num(jsonInt(pl.array[k], 0, 100000, 0));
        j += "],\"rewards\":[";
        const JVal& rw = e.get("rewards");
        for (size_t k = 0; k < rw.array.size() && k < 32; k++) {
            const JVal& r = rw.array[k];
            j += k ? ",{" : "{";
            j += "\"kind\":" + jsonQuote(str(r, "kind", 20));
            j += ",\"label\":" + jsonQuote(str(r, "label", 200));
            j += ",\"value\":" + num(jsonInt(r.get("value"), 0, 1000000, 0));
            j += ",\"money\":" + num(jsonInt(r.get("money"), 0, 100000000, 0));
            j += ",\"finish\":" + num(jsonInt(r.get("finish"), -1, 4, -1)) + "}";
        }
        j += "]";
        const JVal& th = e.get("theme");
        // A theme needs exactly three hex strings; otherwise the key is left out without a
        // warning.
        if (th.type == 4 && th.array.size() == 3 &&
            std::all_of(th.array.begin(), th.array.end(), [](const JVal& c) { return c.type == 3 && isHexColour(c.string); })) {
            j += ",\"theme\":[" + jsonQuote(th.array[0].string) + "," + jsonQuote(th.array[1].string) + "," +
                 jsonQuote(th.array[2].string) + "]";
        }
        // Picture files are looked up at load time, so one added later shows here only after
        // another loadEvents.
        j += std::string(",\"art\":") + (artFile(artDir, id, "art", nullptr).empty() ? "false" : "true");
        j += std::string(",\"logo\":") + (artFile(artDir, id, "logo", nullptr).empty() ? "false" : "true");
        j += ",\"v\":" + num(jsonInt(e.get("v"), 0, 1000000000, 0)) + "}";
        built.push_back({start, std::move(j), {id, laps, start, end}});
    }
    // A stable sort keeps events with equal starts in file order.
    std::stable_sort(built.begin(), built.end(), [](const Built& a, const Built& b) { return a.start < b.start; });
    out.json = "[";
    for (size_t k = 0; k < built.size(); k++) {
        out.json += (k ? "," : "") + built[k].json;
        out.list.push_back(std::move(built[k].info));
    }
    out.json += "]";
    out.count = int(built.size());
    return true;
}
