// The Settings record: defaults, quality presets, the text form and the settings files.
#include "app/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <istream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "core/textio.h"

// Turns a Settings record into "key value" text and back, and moves that text between the record
// and two files, one for the profile and one for the device. Writing goes through fullText;
// reading splits the text into word pairs and passes the values through parsers that clamp or
// saturate instead of failing. The two paths below are shared state, and an empty one switches its
// file off. Both files receive the same full text, but loadDeviceSettings takes back only the
// machine's choices, so it must run after the profile is loaded for those choices to win.
std::filesystem::path profileSettingsPath;
std::filesystem::path deviceSettingsPath;

namespace {

// Virtual-key codes of the default bindings, two per action (0 = unbound).
constexpr uint8_t kDefaultKeys[kActionCount][2] = {
    {'W', 38}, {'S', 40}, {'A', 37}, {'D', 39},  // throttle, brake, steer left/right (+ arrows)
    {16, 0},   {'R', 0},  {'F', 0},  {'Q', 0},  {'E', 0},  // shift, wheelie, superman, shove l/r
    {32, 0},   {'X', 0},  {'U', 0},  {'C', 0},  {'P', 0},  {'O', 0},
};

// The graphics fields in which the presets differ. applyPreset copies each of them by hand, so a
// field added here needs a line there as well. The row order is the preset number stored in the
// settings files, so reordering the rows would change what saved files mean.
struct Preset {
    int32_t msaa;
    float scale;
    int32_t shadowRes;
    int32_t cloudSteps;
    bool rt, soft;
    int32_t dynfps;
};

constexpr Preset kPresets[kPresetCount] = {
    {1, 0.75f, 1024, 20, false, false, 0},   // Low
    {2, 1.0f, 2048, 32, false, false, 0},    // Medium
    {4, 1.0f, 2048, 48, false, false, 0},    // High
    {4, 1.0f, 4096, 56, false, true, 0},     // Ultra
    {2, 1.0f, 4096, 64, true, true, 120},    // Ultra+
};

// Compares characters directly, so it does not depend on the locale and accepts negative char
// values, which std::isdigit does not.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A value word as a float: its longest numeric prefix, 0 when there is none or it is not finite.
double parseFloat(std::string_view v) {
    // std::from_chars does not accept a leading plus sign, so one is stepped over. A minus sign is
    // left for it to read.
    size_t i = (!v.empty() && v[0] == '+') ? 1 : 0;
    double x = 0.0;
    auto r = std::from_chars(v.data() + i, v.data() + v.size(), x, std::chars_format::general);
    // from_chars leaves `x` unchanged when the number is out of range, so the text itself decides
    // which way it went.
    if (r.ec == std::errc::result_out_of_range) {
        // Beyond a double: tiny values flush to 0, huge ones saturate by sign.
        std::string_view num = v.substr(i, static_cast<size_t>(r.ptr - (v.data() + i)));
        bool neg = !num.empty() && num[0] == '-';
        size_t e = num.find_first_of("eE");
        // With an exponent, its sign decides: "1e-400" is tiny and "1e400" is huge. Without one,
        // the number is tiny when its first non-zero digit comes after the point. A long run of
        // digits with no point counts as huge, because find then returns npos and nothing is
        // greater than that.
        bool tiny = e != std::string_view::npos ? (e + 1 < num.size() && num[e + 1] == '-')
                                                : num.find_first_of("123456789") > num.find('.');
        if (tiny) return 0.0;
        return neg ? -std::numeric_limits<double>::max() : std::numeric_limits<double>::max();
    }
    // from_chars also accepts "inf" and "nan". Turning them into 0 here means the clamps further
    // on never meet a NaN, which would slip through their comparisons.
    if (r.ec != std::errc() || !std::isfinite(x)) return 0.0;
    return x;
}

// A value word as a 64-bit integer kept within (-2^33, 2^33), never through a float when it is written as
// one: past the 32-bit range either way is all the callers need to know, as they saturate. A value in float
// form ("2.5", "1e3") is truncated.
int64_t parseInt64(std::string_view v) {
    size_t i = 0;
    bool neg = false;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) neg = v[i++] == '-';
    size_t start = i;
    int64_t mag = 0;
    constexpr int64_t kLimit = int64_t(1) << 32;  // well past the 32-bit range; stop growing there
    while (i < v.size() && isDigit(v[i])) {
        // Further digits are consumed but no longer added once the limit is reached, so the value
        // cannot overflow 64 bits. "99999999999" stops at 9999999999, which parseInt then
        // saturates to 2147483647.
        if (mag < kLimit) mag = mag * 10 + (v[i] - '0');
        i++;
    }
    bool floatForm = i < v.size() && (v[i] == '.' || v[i] == 'e' || v[i] == 'E');
    // A plain integer returns here without rounding. Words with no leading digit, such as ".5" or
    // "abc", go on to parseFloat, and both end as 0.
    if (i > start && !floatForm) return neg ? -mag : mag;
    double x = std::trunc(parseFloat(v));
    constexpr double kEdge = 8589934592.0;  // 2^33
    // The edges are tested before the cast because converting a double outside the int64 range is
    // undefined.
    if (x >= kEdge) return int64_t(kEdge);
    if (x <= -kEdge) return -int64_t(kEdge);
    return static_cast<int64_t>(x);
}

// A value word as a 32-bit integer, saturating at the int32 range.
int32_t parseInt(std::string_view v) {
    // Goes through 64 bits so that a value past the int32 range can be recognised and saturated
    // before it is narrowed.
    int64_t d = parseInt64(v);
    if (d > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (d < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);
}

// A bit-set word (owned bikes and finishes): written as the unsigned 32-bit value; a negative value, as
// older files may hold, is taken as the same 32 bits. Saturates at the 32-bit range either way.
uint32_t parseMask(std::string_view v) {
    int64_t x = parseInt64(v);
    // The text "-1" becomes 0xffffffff, every bit set. Reading through parseInt64 matters for
    // positive values too: 4294967295 would be cut to 2147483647 by parseInt and lose the top bit.
    if (x < 0) return static_cast<uint32_t>(static_cast<int32_t>(std::max<int64_t>(x, INT32_MIN)));
    return static_cast<uint32_t>(std::min<int64_t>(x, 0xffffffffLL));
}

// A colour word: hexadecimal digits (an optional "0x" in front), saturating at 32 bits.
uint32_t parseHex(std::string_view v) {
    // Reading stops at the first character that is not a hexadecimal digit, so "ff80zz" gives
    // 0xff80, and a word that starts with such a character gives 0.
    size_t i = 0;
    if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) i = 2;
    uint64_t x = 0;
    for (; i < v.size(); i++) {
        char c = v[i];
        int h;
        if (c >= '0' && c <= '9') h = c - '0';
        else if (c >= 'a' && c <= 'f') h = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') h = c - 'A' + 10;
        else break;
        x = x * 16 + static_cast<uint64_t>(h);
        // Checked after every digit, so the 64-bit accumulator never holds more than one digit
        // beyond 32 bits.
        if (x > 0xffffffffu) return 0xffffffffu;
    }
    return static_cast<uint32_t>(x);
}

// Converting a double beyond the float range is undefined, so the value is limited first.
// parseFloat can return the largest double, which makes this case reachable from a settings file.
float toFloat(double x) {
    constexpr double kMax = std::numeric_limits<float>::max();
    return static_cast<float>(x > kMax ? kMax : x < -kMax ? -kMax : x);
}

float clampF(double x, float lo, float hi) {
    float f = toFloat(x);
    return f < lo ? lo : f > hi ? hi : f;
}

int32_t clampI(int32_t d, int32_t lo, int32_t hi) { return d < lo ? lo : d > hi ? hi : d; }

// One "key value" line builder.
struct Lines {
    std::string s;
    void put(std::string_view k, std::string_view v) {
        s.append(k);
        s.push_back(' ');
        s.append(v);
        s.push_back('\n');
    }
    void i(std::string_view k, int64_t v) { put(k, std::to_string(v)); }
    void b(std::string_view k, bool v) { put(k, v ? "1" : "0"); }
    void f(std::string_view k, float v) { put(k, fmtFloat(v)); }
    void hex(std::string_view k, uint32_t v) {
        char buf[16];
        // Pads to at least six digits, so 0xff is written as "0000ff". A value above 0xffffff
        // takes more digits and is not cut.
        std::snprintf(buf, sizeof buf, "%06x", static_cast<unsigned>(v));
        put(k, buf);
    }
};

// The garage and progress lines, shared by the full text and kitText.
void putUpgradesAndResults(Lines& o, const Settings& s) {
    for (int b = 0; b < kBikeCount; b++)
        for (int u = 0; u < kUpgradeCount; u++) {
            // Bike 2 with upgrade 1 becomes "upg21". Each index is a single character, so the
            // counts used in these loops must not exceed 10, and parse relies on the same fixed
            // key lengths.
            char k[8] = {'u', 'p', 'g', char('0' + b), char('0' + u), 0};
            o.i(k, s.upg[b][u]);
        }
    for (int e = 0; e < kCareerEventCount; e++) {
        char k[4] = {'e', 'v', char('0' + e), 0};
        o.i(k, s.ev[e]);
    }
    for (int t = 0; t < kTrackSlots; t++) {
        char ks[8] = {'s', 't', 'u', 'n', 't', char('0' + t), 0};
        char kl[8] = {'l', 'a', 'p', char('0' + t), 0};
        o.i(ks, s.stunt[t]);
        o.f(kl, s.lap[t]);
    }
}

std::string fullText(const Settings& s) {
    Lines o;
    // Marks the text as holding the whole graphics block. parse replaces that block from the
    // preset when the version is below 2, so dropping this line would discard custom graphics
    // choices on the next load.
    o.put("gfxv", "2");
    o.i("fpsLimit", s.fpsLimit);
    o.i("detail", s.detail);
    o.i("grade", s.grade);
    o.b("names", s.names);
    o.b("flames", s.flames);
    o.b("cinema", s.cinema);
    o.b("quack", s.quack);
    o.i("laps", s.laps);
    o.i("rivals", s.rivals);
    o.i("diff", s.diff);
    o.i("aggr", s.aggr);
    o.i("cam", s.cam);
    o.b("assist", s.assist);
    o.b("mph", s.mph);
    o.b("shake", s.shake);
    o.b("map", s.map);
    o.b("fps", s.fps);
    o.f("fov", s.fov);
    o.f("vol", s.vol);
    o.f("sfx", s.sfx);
    o.f("eng", s.eng);
    o.i("preset", s.preset);
    const GfxSettings& g = s.gfx;
    o.i("msaa", g.msaa);
    o.f("scale", g.scale);
    o.i("shadowRes", g.shadowRes);
    o.b("shadows", g.shadows);
    o.b("clouds", g.clouds);
    o.i("cloudSteps", g.cloudSteps);
    o.b("bloom", g.bloom);
    o.b("vsync", g.vsync);
    o.b("fxaa", g.fxaa);
    o.i("dynfps", g.dynfps);
    o.b("rt", g.rt);
    o.b("soft", g.soft);
    o.b("wet", g.wet);
    o.b("hwrt", g.hwrt);
    o.i("bike", s.bike);
    o.hex("paint", s.paint);
    o.hex("accent", s.accent);
    o.hex("wheel", s.wheel);
    o.hex("suit", s.suit);
    o.hex("helmet", s.helmet);
    o.i("finish", s.finish);
    o.i("qmode", s.qmode);
    o.i("qtrack", s.qtrack);
    o.i("qtod", s.qtod);
    o.b("qrain", s.qrain);
    o.b("qitems", s.qitems);
    o.b("slowmo", s.slowmo);
    o.b("rumble", s.rumble);
    o.b("comms", s.comms);
    o.i("money", s.money);
    // The masks are unsigned and widened to 64 bits on the way to `i`, so a set top bit is written
    // as a positive number, which parseMask reads back unchanged.
    o.i("owned", s.owned);
    o.i("finOwned", s.finOwned);
    putUpgradesAndResults(o, s);
    for (int a = 0; a < kActionCount; a++) {
        // The pair is joined by a comma with no space, as it has to remain a single word for
        // parse.
        std::string v = std::to_string(s.key[a][0]) + "," + std::to_string(s.key[a][1]);
        o.put("key" + std::to_string(a), v);
    }
    return o.s;
}

// "a,b" of a key binding; false when the value does not start with a number.
bool parseBinding(std::string_view v, uint8_t out[2]) {
    // The first code must begin with a digit after an optional sign, otherwise `out` is not
    // touched and the old binding stays.
    size_t i = 0;
    if (i < v.size() && (v[i] == '+' || v[i] == '-')) i++;
    if (i >= v.size() || !isDigit(v[i])) return false;
    size_t comma = v.find(',');
    // With no comma, substr takes the whole word and the second key becomes 0, unbound. "87,38"
    // gives 87 and 38, while "300" gives 255 and 0, since both codes are clamped to one byte.
    int32_t a = parseInt(v.substr(0, comma));
    int32_t b = 0;
    if (comma != std::string_view::npos) b = parseInt(v.substr(comma + 1));
    out[0] = static_cast<uint8_t>(clampI(a, 0, 255));
    out[1] = static_cast<uint8_t>(clampI(b, 0, 255));
    return true;
}

// A single digit in [0, n) at the end of a key, else -1.
int digitAt(std::string_view k, size_t at, int n) {
    // Returning -1 for a short key, a non-digit or an index that is too large lets parse skip the
    // entry instead of writing outside an array.
    if (at >= k.size() || !isDigit(k[at])) return -1;
    int d = k[at] - '0';
    return d < n ? d : -1;
}

}  // namespace

// Only the bindings are set here, copied from the default table; the other fields start from the
// initialisers in their declaration.
Settings::Settings() {
    for (int a = 0; a < kActionCount; a++) {
        key[a][0] = kDefaultKeys[a][0];
        key[a][1] = kDefaultKeys[a][1];
    }
}

void Settings::applyPreset(int p) {
    // An unknown preset number leaves the record untouched, including its `preset` field.
    if (p < 0 || p >= kPresetCount) return;
    const Preset& q = kPresets[p];
    preset = p;
    gfx.msaa = q.msaa;
    gfx.scale = q.scale;
    gfx.shadowRes = q.shadowRes;
    gfx.cloudSteps = q.cloudSteps;
    gfx.rt = q.rt;
    gfx.soft = q.soft;
    gfx.dynfps = q.dynfps;
    // These four are the same for every preset. Settings such as vsync, fxaa and wet are not
    // assigned, so the player's choice for them survives a change of preset.
    gfx.clouds = true;
    gfx.bloom = true;
    gfx.shadows = true;
    gfx.hwrt = false;
}

void Settings::write(std::ostream& out) const { out << fullText(*this); }

bool Settings::write(const std::filesystem::path& path, std::string* err) const {
    std::string e;
    // `err` may be null, and it is written only on failure, so a caller's text stays as it was
    // after a successful save.
    if (writeFileAtomic(path, fullText(*this), e)) return true;
    if (err) *err = e;
    return false;
}

// Overwrites only the fields the text names and leaves the others at their current values, so the
// caller decides the starting defaults. When a key occurs twice the later one wins. The result is
// true whatever the text holds.
bool Settings::parse(std::istream& in) {
    // Stays 0 when the text has no gfxv line. It is tested after the loop, so the preset of an old
    // file also overrides any graphics lines read before, and the position of gfxv in the text
    // does not matter.
    int32_t version = 0;
    std::string kw, vw;
    // A last key without a value ends the loop and is ignored.
    while (in >> kw && in >> vw) {
        std::string_view k = kw, v = vw;
        // Every rule reads the word through one of these, so a value is only converted as it is used.
        auto d = [&] { return parseInt(v); };
        auto x = [&] { return parseFloat(v); };
        auto on = [&] { return parseInt(v) != 0; };

        if (k == "gfxv") version = d();
        else if (k == "fpsLimit") fpsLimit = clampI(d(), 0, 8);
        else if (k == "detail") detail = clampI(d(), 0, 2);
        else if (k == "grade") grade = clampI(d(), 0, 3);
        else if (k == "names") names = on();
        else if (k == "flames") flames = on();
        else if (k == "cinema") cinema = on();
        else if (k == "quack") quack = on();
        else if (k == "laps") laps = clampI(d(), 1, 9);
        else if (k == "rivals") rivals = clampI(d(), 0, 7);
        else if (k == "diff") diff = clampI(d(), 0, 2);
        else if (k == "aggr") aggr = clampI(d(), 0, 2);
        else if (k == "cam") cam = d() & 3;
        else if (k == "assist") assist = on();
        else if (k == "mph") mph = on();
        else if (k == "shake") shake = on();
        else if (k == "map") map = on();
        else if (k == "fps") fps = on();
        else if (k == "fov") fov = clampF(x(), 50.0f, 90.0f);
        else if (k == "vol") vol = clampF(x(), 0.0f, 1.0f);
        else if (k == "sfx") sfx = clampF(x(), 0.0f, 1.0f);
        else if (k == "eng") eng = clampF(x(), 0.0f, 1.0f);
        else if (k == "preset") preset = d();
        else if (k == "msaa") {
            int32_t m = d();
            // Only the listed sample counts are accepted; 3 or 16 becomes 4 and is not rounded to
            // a neighbour. The shadow size below works in the same way and falls back to 2048.
            gfx.msaa = (m == 1 || m == 2 || m == 4) ? m : 4;
        } else if (k == "scale") gfx.scale = clampF(x(), 0.5f, 1.5f);
        else if (k == "shadowRes") {
            int32_t r = d();
            gfx.shadowRes = (r == 1024 || r == 2048 || r == 4096) ? r : 2048;
        } else if (k == "shadows") gfx.shadows = on();
        else if (k == "cloudSteps") gfx.cloudSteps = clampI(d(), 8, 128);
        else if (k == "clouds") gfx.clouds = on();
        else if (k == "bloom") gfx.bloom = on();
        else if (k == "vsync") gfx.vsync = on();
        else if (k == "rt") gfx.rt = on();
        else if (k == "soft") gfx.soft = on();
        else if (k == "wet") gfx.wet = on();
        else if (k == "hwrt") gfx.hwrt = on();
        else if (k == "fxaa") gfx.fxaa = on();
        else if (k == "dynfps") gfx.dynfps = clampI(d(), 0, 240);
        else if (k == "bike") bike = clampI(d(), 0, 4);
        else if (k == "paint") paint = parseHex(v);
        else if (k == "accent") accent = parseHex(v);
        else if (k == "wheel") wheel = parseHex(v);
        else if (k == "suit") suit = parseHex(v);
        else if (k == "helmet") helmet = parseHex(v);
        else if (k == "finish") finish = clampI(d(), 0, 4);
        else if (k == "qmode") qmode = clampI(d(), 0, 4);
        else if (k == "qtrack") qtrack = d() == 2 ? 2 : 0;
        else if (k == "qtod") qtod = clampI(d(), 0, 2);
        else if (k == "qrain") qrain = on();
        else if (k == "qitems") qitems = on();
        else if (k == "slowmo") slowmo = on();
        else if (k == "rumble") rumble = on();
        else if (k == "comms") comms = on();
        else if (k == "money") money = std::max(d(), 0);
        else if (k == "owned") owned = parseMask(v) | 1u;
        else if (k == "finOwned") finOwned = parseMask(v) | 3u;
        else if (k.size() == 5 && k.substr(0, 3) == "upg") {
            // "upg21 3" sets upgrade 1 of bike 2 to level 3. A key such as "upg2x" gives -1 for
            // one index and is skipped. The exact length test before this keeps longer keys out.
            int b = digitAt(k, 3, kBikeCount), u = digitAt(k, 4, kUpgradeCount);
            if (b >= 0 && u >= 0) upg[b][u] = clampI(d(), 0, 3);
        } else if (k.size() == 3 && k.substr(0, 2) == "ev") {
            int e = digitAt(k, 2, kCareerEventCount);
            if (e >= 0) ev[e] = std::max(d(), 0);
        } else if (k.size() == 6 && k.substr(0, 5) == "stunt") {
            int t = digitAt(k, 5, kTrackSlots);
            if (t >= 0) stunt[t] = std::max(d(), 0);
        } else if (k.size() == 4 && k.substr(0, 3) == "lap") {
            int t = digitAt(k, 3, kTrackSlots);
            if (t >= 0) lap[t] = std::max(toFloat(x()), 0.0f);
        } else if (k.size() > 3 && k.size() <= 5 && k.substr(0, 3) == "key") {
            // The action number is the rest of the key: one or two digits, 0..14.
            std::string_view n = k.substr(3);
            // The digit test comes before std::stoi, which throws on text that has no number. With
            // at most two digits the number cannot overflow either.
            bool digits = true;
            for (char c : n) digits = digits && isDigit(c);
            int a = digits ? std::stoi(std::string(n)) : -1;
            uint8_t pair[2];
            // The binding is parsed into a temporary pair and copied only on success, so a
            // malformed value keeps the current keys.
            if (a >= 0 && a < kActionCount && parseBinding(v, pair)) {
                key[a][0] = pair[0];
                key[a][1] = pair[1];
            }
        }
        // Any other key is skipped with its value.
    }
    // The finish in use always counts as owned, even if the file's mask lacks it: finish 4 sets
    // the bit worth 16. The range test keeps the shift defined, as the record may have held
    // another value before parsing.
    if (finish >= 0 && finish < 32) finOwned |= 1u << finish;
    // Files from before the graphics block was stored take the whole block from their preset.
    if (version < 2 && preset >= 0 && preset < kPresetCount) applyPreset(preset);
    return true;
}

bool loadSettingsFile(Settings& s, const std::filesystem::path& path) {
    std::string bytes, err;
    // The bytes are read in full before parsing begins, so a failed read leaves `s` unchanged.
    // True means the file was read, not that it held any known key.
    if (path.empty() || !readFileBytes(path, bytes, err)) return false;
    std::istringstream in(bytes);
    s.parse(in);
    return true;
}

bool loadDeviceSettings(Settings& s) {
    if (deviceSettingsPath.empty()) return false;
    // The file is parsed into a separate record because it also contains progress and garage
    // lines, which must not reach `s`. If it cannot be read, `s` keeps its own values.
    Settings dev;
    dev.applyPreset(2);  // the graphics start values
    if (!loadSettingsFile(dev, deviceSettingsPath)) return false;
    // Only the machine's own choices: display, controls, graphics, audio and camera. Progress,
    // garage, gameplay and quick-race fields follow the profile, never this file.
    for (int a = 0; a < kActionCount; a++) {
        s.key[a][0] = dev.key[a][0];
        s.key[a][1] = dev.key[a][1];
    }
    // Each of the machine's choices is copied by name. A new field of that kind must be added to
    // this list, or its device value will be written but never restored.
    s.fpsLimit = dev.fpsLimit;
    s.detail = dev.detail;
    s.grade = dev.grade;
    s.names = dev.names;
    s.flames = dev.flames;
    s.cinema = dev.cinema;
    s.quack = dev.quack;
    s.cam = dev.cam;
    s.assist = dev.assist;
    s.mph = dev.mph;
    s.shake = dev.shake;
    s.map = dev.map;
    s.fps = dev.fps;
    s.fov = dev.fov;
    s.vol = dev.vol;
    s.sfx = dev.sfx;
    s.eng = dev.eng;
    s.preset = dev.preset;
    s.gfx = dev.gfx;
    s.slowmo = dev.slowmo;
    s.rumble = dev.rumble;
    s.comms = dev.comms;
    return true;
}

namespace {

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    // The comparison of the paths as text comes first because it also works when neither file
    // exists yet, while equivalent reports an error then. equivalent in turn catches links and
    // other spellings of one file. An error counts as "different", so the save still writes both.
    if (a.lexically_normal() == b.lexically_normal()) return true;
    std::error_code ec;
    bool eq = std::filesystem::equivalent(a, b, ec);
    return !ec && eq;
}

}  // namespace

bool saveSettings(const Settings& s, std::string* err) {
    // With no profile path there is nothing to save, and this counts as success, so callers see no
    // error.
    if (profileSettingsPath.empty()) return true;
    bool ok = true;
    std::string why;
    if (!s.write(profileSettingsPath, &why)) {
        ok = false;
        if (err) *err = "Progress not saved: " + why;
    }
    // The test avoids writing the same file twice when both paths lead to it.
    if (!deviceSettingsPath.empty() && !sameFile(deviceSettingsPath, profileSettingsPath)) {
        // The write stands before `&& ok` so that the device file is attempted even after the
        // profile failed. `ok` then only keeps the first message from being replaced by the
        // second.
        if (!s.write(deviceSettingsPath, &why) && ok) {
            ok = false;
            if (err) *err = "Settings not saved: " + why;
        }
    }
    return ok;
}

// Holds only the garage and progress part of the record, with the same keys as the full text.
// Display, control and graphics choices are left out.
std::string kitText(const Settings& s) {
    Lines o;
    o.i("bike", s.bike);
    // The mask limits each colour to 24 bits, so it is always written with exactly six digits,
    // unlike in fullText.
    o.hex("paint", s.paint & 0xffffffu);
    o.hex("accent", s.accent & 0xffffffu);
    o.hex("wheel", s.wheel & 0xffffffu);
    o.hex("suit", s.suit & 0xffffffu);
    o.hex("helmet", s.helmet & 0xffffffu);
    o.i("finish", s.finish);
    o.i("money", s.money);
    o.i("owned", s.owned);
    o.i("finOwned", s.finOwned);
    putUpgradesAndResults(o, s);
    return o.s;
}

std::string keyName(int code) {
    if (code == 0) return "-";
    // The virtual-key codes of the digits and letters equal their ASCII codes, so the code itself
    // is the character: 87 gives "W".
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) return std::string(1, char(code));
    // F1 is code 112, so subtracting 111 gives its number, up to F24 at 135. The number pad digits
    // work the same way from 96.
    if (code >= 112 && code <= 135) return "F" + std::to_string(code - 111);
    if (code >= 96 && code <= 105) return "NUM " + std::to_string(code - 96);
    switch (code) {
        case 1: return "MOUSE 1";
        case 2: return "MOUSE 2";
        // The middle button has code 4, not 3; code 3 is no mouse button in the Windows numbering
        // and falls through to "KEY 3".
        case 4: return "MOUSE 3";
        case 8: return "BACKSPACE";
        case 9: return "TAB";
        case 13: return "ENTER";
        case 16: return "SHIFT";
        case 17: return "CTRL";
        case 18: return "ALT";
        case 20: return "CAPS";
        case 27: return "ESC";
        case 32: return "SPACE";
        case 33: return "PG UP";
        case 34: return "PG DN";
        case 35: return "END";
        case 36: return "HOME";
        case 37: return "LEFT";
        case 38: return "UP";
        case 39: return "RIGHT";
        case 40: return "DOWN";
        case 45: return "INS";
        case 46: return "DEL";
        case 106: return "NUM *";
        case 107: return "NUM +";
        case 109: return "NUM -";
        case 111: return "NUM /";
        // Codes from here to 222 are named after the US keyboard layout. On another layout the
        // same key may print a different character.
        case 186: return ";";
        case 187: return "=";
        case 188: return ",";
        case 189: return "-";
        case 190: return ".";
        case 191: return "/";
        case 192: return "`";
        case 219: return "[";
        case 220: return "\\";
        case 221: return "]";
        case 222: return "'";
        default: return "KEY " + std::to_string(code);
    }
}
