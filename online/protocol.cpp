/*
 * Writes the client's JSON messages and reads values out of parsed ones within fixed limits. Free
 * text goes out through appendQuoted, while incoming numbers, strings, colours and kits fall back
 * to a default when their type is wrong, so callers need no checks of their own. Ride positions
 * pass clampRide in both directions, which gives sender and receiver the same ranges. jsonComplete
 * stands apart: it walks raw text with Strict and builds no values.
 */
#include "online/protocol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "app/settings.h"

namespace {

// Appends the quoted text without building a temporary, so a secret is never copied into a buffer that is freed
// unwiped (the caller reserves room first).
void appendQuoted(std::string& out, const std::string& text) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        // char may be signed, and the bytes of UTF-8 text above 127 would then be negative and
        // wrongly escaped as control characters.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 32) {
            const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append(esc, 6);
        } else {
            if (c == '"' || c == '\\') out += '\\';
            out += ch;
        }
    }
    out += '"';
}

// The worst case is text made of control characters, six characters per byte plus the two quotes:
// 3 bytes need at most 20.
size_t quotedMax(const std::string& s) { return s.size() * 6 + 2; }

// Strict JSON grammar over [p, end); depth-capped.
struct Strict {
    // The current position, moved forward as text is accepted. After a failure it stays where the
    // text broke off, so the object can't be used again.
    const char* p;
    const char* end;
    int depth = 0;

    void space() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
    }
    bool lit(const char* w) {
        for (; *w; ++w, ++p)
            if (p >= end || *p != *w) return false;
        return true;
    }
    static bool digit(char c) { return c >= '0' && c <= '9'; }
    bool number() {
        if (p < end && *p == '-') ++p;
        if (p >= end) return false;
        // A leading zero ends the whole part. In 012 the 1 is left over, and the caller rejects it
        // because it is neither a separator nor the end.
        if (*p == '0') {
            ++p;
        } else if (digit(*p)) {
            while (p < end && digit(*p)) ++p;
        } else {
            return false;
        }
        if (p < end && *p == '.') {
            ++p;
            // JSON wants a digit after the point, so "1." fails; the exponent below follows the
            // same rule.
            if (p >= end || !digit(*p)) return false;
            while (p < end && digit(*p)) ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            ++p;
            if (p < end && (*p == '+' || *p == '-')) ++p;
            if (p >= end || !digit(*p)) return false;
            while (p < end && digit(*p)) ++p;
        }
        return true;
    }
    bool string() {
        // Callers have already seen the quote at p, so it is skipped unchecked.
        ++p;  // opening quote
        while (p < end) {
            const auto c = static_cast<unsigned char>(*p++);
            if (c == '"') return true;
            if (c < 32) return false;
            if (c != '\\') continue;
            if (p >= end) return false;
            const char e = *p++;
            if (e == 'u') {
                for (int i = 0; i < 4; ++i, ++p)
                    if (p >= end || !std::isxdigit(static_cast<unsigned char>(*p))) return false;
            } else if (!std::strchr("\"\\/bfnrt", e) || e == 0) {
                // strchr also finds the zero that ends its list, which is why a zero byte after a
                // backslash needs its own test.
                return false;
            }
        }
        return false;
    }
    bool value() {
        space();
        if (p >= end) return false;
        switch (*p) {
            case '"': return string();
            case 't': return lit("true");
            case 'f': return lit("false");
            case 'n': return lit("null");
            case '[':
            case '{': {
                // Bounds the recursion of value() on deeply nested input. The failing paths don't
                // restore depth, since one failure ends the whole check.
                if (++depth > JReader::kMaxDepth) return false;
                const char close = *p == '[' ? ']' : '}';
                const bool object = close == '}';
                ++p;
                space();
                // An empty array or object is accepted here alone. In the loop a comma must be
                // followed by a value, so "[1,]" fails when value() meets the bracket.
                if (p < end && *p == close) {
                    ++p;
                    --depth;
                    return true;
                }
                for (;;) {
                    if (object) {
                        space();
                        if (p >= end || *p != '"' || !string()) return false;
                        space();
                        if (p >= end || *p != ':') return false;
                        ++p;
                    }
                    if (!value()) return false;
                    space();
                    if (p >= end) return false;
                    const char sep = *p++;
                    if (sep == close) break;
                    if (sep != ',') return false;
                }
                --depth;
                return true;
            }
            default: return number();
        }
    }
};

void putHex(std::string& out, uint32_t colour) {
    char b[12];
    // Six padded digits, two quotes and the ending zero take 9 of the 12 bytes; the mask keeps the
    // number from growing longer. 255 gives "0000ff".
    std::snprintf(b, sizeof b, "\"%06x\"", unsigned(colour & 0xFFFFFFu));
    out += b;
}

// Takes 1 to 8 hex digits without a prefix and keeps the low 24 bits: "80ff0000" gives ff0000.
// Anything else reads as 0, which is black.
uint32_t hexColour(const JVal& v) {
    if (v.type != 3 || v.string.empty() || v.string.size() > 8) return 0;
    uint32_t c = 0;
    for (char ch : v.string) {
        int d;
        if (ch >= '0' && ch <= '9') d = ch - '0';
        else if (ch >= 'a' && ch <= 'f') d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F') d = ch - 'A' + 10;
        else return 0;
        c = c << 4 | uint32_t(d);
    }
    return c & 0xFFFFFFu;
}

float rideLimit(int i) { return i == 0 ? 1000000.0f : 230.0f; }

float clampRide(int i, double v) {
    // Tested before clamping, because the comparisons in clamp are false for NaN and would let it
    // through.
    if (!std::isfinite(v)) return 0;
    // Index 2 is the speed, and readOwnRider applies the same range to it.
    if (i == 2) return float(std::clamp(v, 0.0, 130.0));
    const double lim = rideLimit(i);
    return float(std::clamp(v, -lim, lim));
}

}  // namespace

std::string jsonQuote(const std::string& text) {
    std::string out;
    out.reserve(quotedMax(text));
    appendQuoted(out, text);
    return out;
}

bool jsonComplete(const std::string& text) {
    Strict s{text.data(), text.data() + text.size()};
    if (!s.value()) return false;
    // Spaces may follow the value but nothing else may: "{} x" fails, and so does empty text.
    s.space();
    return s.p == s.end;
}

// A value of the wrong type gives def, while a number out of range goes to the nearest limit: with
// limits 1 and 99, 250 laps become 99. Fractions are cut off, so 2.9 becomes 2.
int64_t jsonInt(const JVal& v, int64_t lo, int64_t hi, int64_t def) {
    if (v.type != 2 || !std::isfinite(v.number)) return def;
    const double d = std::clamp(v.number, double(lo), double(hi));
    // double(hi) may round up past hi for large hi; compare before converting.
    if (d >= double(hi)) return hi;
    if (d <= double(lo)) return lo;
    return int64_t(d);
}

double jsonFinite(const JVal& v, double def) { return v.type == 2 && std::isfinite(v.number) ? v.number : def; }

const std::string& jsonStr(const JVal& v) {
    // Static, so the returned reference stays valid. For a real string the reference points into v
    // and lasts no longer than v does.
    static const std::string empty;
    return v.type == 3 ? v.string : empty;
}

int32_t addMoney(int32_t money, int64_t add) {
    // Limiting add first keeps the 64-bit sum from overflowing. The total then stops at the 32-bit
    // limits: 2147483000 plus 1000 gives 2147483647.
    const int64_t sum = int64_t(money) + std::clamp<int64_t>(add, INT32_MIN, INT32_MAX);
    return int32_t(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

bool operator==(const Kit& a, const Kit& b) {
    // A field added to Kit has to be added here too, or kits that differ in it will compare equal.
    return a.bike == b.bike && a.finish == b.finish && a.paint == b.paint && a.accent == b.accent &&
           a.wheels == b.wheels && a.suit == b.suit && a.helmet == b.helmet;
}

namespace on {

// The order is bike, five colours, finish, and readKit depends on it: finish is element 6, not
// element 1.
std::string kitArray(const Kit& k) {
    std::string out = "[" + std::to_string(std::clamp(k.bike, 0, 4));
    for (uint32_t c : {k.paint, k.accent, k.wheels, k.suit, k.helmet}) {
        out += ',';
        putHex(out, c);
    }
    out += ',' + std::to_string(std::clamp(k.finish, 0, 4)) + ']';
    return out;
}

std::string kitJson(const Settings& s) {
    Kit k;
    k.bike = s.bike;
    k.finish = s.finish;
    k.paint = s.paint;
    k.accent = s.accent;
    k.wheels = s.wheel;
    k.suit = s.suit;
    k.helmet = s.helmet;
    return kitArray(k);
}

Kit readKit(const JVal& v) {
    Kit k;
    // An array of the wrong length gives the default kit, but one bad element in a full array
    // falls back on its own.
    if (v.type != 4 || v.array.size() != 7) return k;
    k.bike = int32_t(jsonInt(v.at(0), 0, 4, 0));
    k.finish = int32_t(jsonInt(v.at(6), 0, 4, 0));
    k.paint = hexColour(v.at(1));
    k.accent = hexColour(v.at(2));
    k.wheels = hexColour(v.at(3));
    k.suit = hexColour(v.at(4));
    k.helmet = hexColour(v.at(5));
    return k;
}

std::string ridePosJson(const float pos[kRidePosCount]) {
    std::string out = "[";
    char b[32];
    for (int i = 0; i < kRidePosCount; ++i) {
        // clampRide turns NaN and infinity into 0, since printf would write them as words that are
        // not JSON. The longest entry, ",-1000000.000", is 13 characters.
        std::snprintf(b, sizeof b, "%s%.3f", i ? "," : "", double(clampRide(i, pos[i])));
        out += b;
    }
    out += ']';
    return out;
}

bool readRidePos(const JVal& v, float pos[kRidePosCount]) {
    // Zeroed first so that pos is defined even when false is returned; prepare and onFrame ignore
    // the result and rely on this.
    for (int i = 0; i < kRidePosCount; ++i) pos[i] = 0;
    if (v.type != 4) return false;
    for (int i = 0; i < kRidePosCount; ++i) pos[i] = clampRide(i, jsonFinite(v.at(i), 0));
    return true;
}

std::string loginMsg(const std::string& name, const std::string& password) {
    std::string m;
    // The fixed text is 36 characters, so 40 plus the worst case for both strings means the buffer
    // never has to move. Lengthening the literals here or in the messages below means checking
    // their reserve as well.
    m.reserve(40 + quotedMax(name) + quotedMax(password));
    m += "{\"type\":\"login\",\"name\":";
    appendQuoted(m, name);
    m += ",\"password\":";
    appendQuoted(m, password);
    m += '}';
    return m;
}

std::string registerMsg(const std::string& name, const std::string& password, const std::string& confirm) {
    std::string m;
    m.reserve(60 + quotedMax(name) + quotedMax(password) + quotedMax(confirm));
    m += "{\"type\":\"register\",\"name\":";
    appendQuoted(m, name);
    m += ",\"password\":";
    appendQuoted(m, password);
    m += ",\"confirm\":";
    appendQuoted(m, confirm);
    m += '}';
    return m;
}

std::string resumeMsg(const std::string& name, const std::string& token) {
    std::string m;
    m.reserve(40 + quotedMax(name) + quotedMax(token));
    m += "{\"type\":\"resume\",\"name\":";
    appendQuoted(m, name);
    m += ",\"token\":";
    appendQuoted(m, token);
    m += '}';
    return m;
}

std::string logoutMsg(const std::string& token) {
    std::string m;
    m.reserve(30 + quotedMax(token));
    m += "{\"type\":\"logout\",\"token\":";
    appendQuoted(m, token);
    m += '}';
    return m;
}

std::string claimMsg(const std::string& event) { return "{\"type\":\"claim\",\"event\":" + jsonQuote(event) + "}"; }

std::string saveMsg(const std::string& kitArrayText, const std::string& progressText) {
    // The kit text goes in as it is and must already be a JSON array, such as kitArray returns.
    // The progress text is quoted and travels as one string.
    return "{\"type\":\"save\",\"kit\":" + kitArrayText + ",\"native\":" + jsonQuote(progressText) + "}";
}

std::string pingMsg(int64_t sentMs) { return "{\"type\":\"ping\",\"sent\":" + std::to_string(sentMs) + "}"; }

}  // namespace on
