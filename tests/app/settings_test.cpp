/*
 * Checks the text form of a Settings record, the limits applied when it is read, the graphics
 * presets and the files it is saved to. Most tests go through two helpers that turn text into a
 * record and a record into text, then compare single fields or the whole record. The file tests
 * set the global paths for the profile and the device, which the save and load functions read, and
 * a temporary folder object clears both again. A new field has to be added to the changed record
 * and to the comparison, or its loss would go unnoticed.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/textio.h"

namespace {

// Keys missing from the text keep what the passed record held. The record is taken by value, so
// the caller's own copy doesn't change.
Settings parsed(const std::string& text, Settings s = Settings()) {
    std::istringstream in(text);
    s.parse(in);
    return s;
}

std::string text(const Settings& s) {
    std::ostringstream o;
    s.write(o);
    return o.str();
}

// A record where every field differs from its default and from the values a preset would write.
Settings everythingChanged() {
    Settings s;
    for (int a = 0; a < kActionCount; a++) {
        s.key[a][0] = uint8_t(100 + a);
        s.key[a][1] = uint8_t(200 + a);
    }
    s.fpsLimit = 7;
    s.detail = 2;
    s.grade = 3;
    s.names = s.flames = s.cinema = s.quack = false;
    s.laps = 9;
    s.rivals = 0;
    s.diff = 2;
    s.aggr = 0;
    s.cam = 3;
    s.assist = false;
    s.mph = true;
    s.shake = false;
    s.map = false;
    s.fps = true;
    s.fov = 77.25f;
    s.vol = 0.125f;
    s.sfx = 0.33f;
    s.eng = 0.0f;
    s.preset = 5;
    s.gfx.msaa = 2;
    s.gfx.scale = 1.35f;
    s.gfx.shadowRes = 4096;
    s.gfx.shadows = false;
    s.gfx.cloudSteps = 100;
    s.gfx.clouds = false;
    s.gfx.bloom = false;
    s.gfx.vsync = false;
    s.gfx.rt = true;
    s.gfx.soft = true;
    s.gfx.wet = true;
    s.gfx.hwrt = false;
    s.gfx.fxaa = false;
    s.gfx.dynfps = 144;
    s.bike = 3;
    s.paint = 0x0a0b0c;
    s.accent = 0xabcdef;
    s.wheel = 0x123456;
    s.suit = 0x000001;
    s.helmet = 0xffffff;
    s.finish = 4;
    s.qmode = 4;
    // Not every number survives reading: a qtrack of 1 comes back as 0, so 2 is used here. New
    // values in this function must likewise lie within what the reader accepts.
    s.qtrack = 2;
    s.qtod = 2;
    s.qrain = true;
    s.qitems = false;
    s.slowmo = s.rumble = s.comms = false;
    s.money = 2147000000;  // beyond float precision: must survive exactly
    s.owned = 0x1f;
    // Reading adds bits to this set: the lowest two and the one for the chosen finish. With finish
    // 4 that makes 1 + 2 + 16 = 0x13, so the value comes back unchanged. In the same way owned
    // already holds its forced lowest bit.
    s.finOwned = 0x13;
    // The remainder keeps the levels within 0 to 3, the range the reader clamps to.
    for (int b = 0; b < kBikeCount; b++)
        for (int u = 0; u < kUpgradeCount; u++) s.upg[b][u] = (b + u) % 4;
    for (int e = 0; e < kCareerEventCount; e++) s.ev[e] = e % 4;
    for (int t = 0; t < kTrackSlots; t++) {
        s.stunt[t] = 16777217 + t;  // odd values above 2^24
        // The comparison is exact, so the writer has to put out enough digits to restore the same
        // float.
        s.lap[t] = 61.2345f + float(t);
    }
    return s;
}

void expectSame(const Settings& a, const Settings& b) {
    for (int k = 0; k < kActionCount; k++) {
        EXPECT_EQ(a.key[k][0], b.key[k][0]) << k;
        EXPECT_EQ(a.key[k][1], b.key[k][1]) << k;
    }
// The macro puts the field's name into the failure message. The checks don't stop at the first
// difference, so a single run lists all fields that were lost.
#define F(x) EXPECT_EQ(a.x, b.x) << #x
    F(fpsLimit); F(detail); F(grade); F(names); F(flames); F(cinema); F(quack); F(laps); F(rivals);
    F(diff); F(aggr); F(cam); F(assist); F(mph); F(shake); F(map); F(fps); F(fov); F(vol); F(sfx);
    F(eng); F(preset); F(gfx.msaa); F(gfx.scale); F(gfx.shadowRes); F(gfx.shadows); F(gfx.cloudSteps);
    F(gfx.clouds); F(gfx.bloom); F(gfx.vsync); F(gfx.rt); F(gfx.soft); F(gfx.wet); F(gfx.hwrt);
    F(gfx.fxaa); F(gfx.dynfps); F(bike); F(paint); F(accent); F(wheel); F(suit); F(helmet); F(finish);
    F(qmode); F(qtrack); F(qtod); F(qrain); F(qitems); F(slowmo); F(rumble); F(comms); F(money);
    F(owned); F(finOwned);
#undef F
    for (int i = 0; i < kBikeCount; i++)
        for (int u = 0; u < kUpgradeCount; u++) EXPECT_EQ(a.upg[i][u], b.upg[i][u]);
    for (int e = 0; e < kCareerEventCount; e++) EXPECT_EQ(a.ev[e], b.ev[e]);
    for (int t = 0; t < kTrackSlots; t++) {
        EXPECT_EQ(a.stunt[t], b.stunt[t]);
        EXPECT_EQ(a.lap[t], b.lap[t]);
    }
}

// Gives a test its own folder and removes it at the end. The name uses the test's name and the
// run's seed, which can repeat, so leftovers are deleted before the folder is created. Declare it
// before setting the global paths, since its destructor is what clears them.
struct TempDir {
    std::filesystem::path dir;
    TempDir() {
        dir = std::filesystem::temp_directory_path() /
              ("qb_settings_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code is used because an exception leaving a destructor would
        // end the process. A folder that can't be removed is simply left behind.
        std::filesystem::remove_all(dir, ec);
        // The paths are shared by the whole process. If they stayed set, a later test that saves
        // would write into this folder.
        profileSettingsPath.clear();
        deviceSettingsPath.clear();
    }
};

void writeText(const std::filesystem::path& p, const std::string& t) {
    // Binary mode keeps line breaks as they are on Windows too. The stream is a temporary, so the
    // file is closed before the function returns.
    std::ofstream(p, std::ios::binary) << t;
}

}  // namespace

TEST(Settings, WriteThenParseReproducesEveryField) {
    Settings s = everythingChanged();
    // Parse over a record that differs in every field as well, so no field survives by accident.
    Settings back = parsed(text(s));
    expectSame(s, back);
    // Comparing the texts as well shows that a second save of a loaded record changes nothing.
    EXPECT_EQ(text(back), text(s));
    // The defaults also survive, and the text starts with the format version.
    EXPECT_EQ(text(Settings()).rfind("gfxv 2\n", 0), 0u);
    // Here the defaults are read over the changed record. A key missing from the written text
    // would leave the changed value standing and fail the comparison.
    expectSame(parsed(text(Settings()), s), Settings());
}

TEST(Settings, WrittenLinesAreKeyBlankValue) {
    std::string t = text(Settings());
    // The line break before the key ties the match to the start of a line. Numbers are written
    // without trailing zeros, colours as hexadecimal digits without a prefix, and key pairs as
    // decimal codes in which 0 marks an empty slot.
    EXPECT_NE(t.find("\nfov 62\n"), std::string::npos);
    EXPECT_NE(t.find("\nvol 0.8\n"), std::string::npos);
    EXPECT_NE(t.find("\npaint d8102a\n"), std::string::npos);
    EXPECT_NE(t.find("\nupg42 0\n"), std::string::npos);
    EXPECT_NE(t.find("\nkey0 87,38\n"), std::string::npos);
    EXPECT_NE(t.find("\nkey14 79,0\n"), std::string::npos);
    EXPECT_EQ(t.back(), '\n');
}

TEST(Settings, ReadRulesClampAndReplace) {
    // A line of input is paired with a function that looks at the one field it concerns. The
    // lambdas capture nothing, which is what lets them be stored as plain function pointers.
    struct Case {
        const char* line;
        bool (*check)(const Settings&);
    };
    // Most numbers move to the nearest limit, but not all fields work that way. cam wraps around
    // four values, so 5 gives 1 and -1 gives 3, and msaa 3 reads as 4. Sets get their basic bits
    // back: finOwned 0 with finish 3 gives 1 + 2 + 8 = 11. Indexed keys with a bad index are
    // dropped, and so is a key spelled in another case.
    const Case cases[] = {
        {"msaa 3", [](const Settings& s) { return s.gfx.msaa == 4; }},
        {"msaa 8", [](const Settings& s) { return s.gfx.msaa == 4; }},
        {"msaa 1", [](const Settings& s) { return s.gfx.msaa == 1; }},
        {"shadowRes 3072", [](const Settings& s) { return s.gfx.shadowRes == 2048; }},
        {"shadowRes 1024", [](const Settings& s) { return s.gfx.shadowRes == 1024; }},
        {"scale 2", [](const Settings& s) { return s.gfx.scale == 1.5f; }},
        {"scale 0.1", [](const Settings& s) { return s.gfx.scale == 0.5f; }},
        {"fov 10", [](const Settings& s) { return s.fov == 50.0f; }},
        {"fov 120", [](const Settings& s) { return s.fov == 90.0f; }},
        {"vol -3", [](const Settings& s) { return s.vol == 0.0f; }},
        {"eng 7", [](const Settings& s) { return s.eng == 1.0f; }},
        {"cam 5", [](const Settings& s) { return s.cam == 1; }},
        {"cam -1", [](const Settings& s) { return s.cam == 3; }},
        {"qtrack 1", [](const Settings& s) { return s.qtrack == 0; }},
        {"qtrack 2", [](const Settings& s) { return s.qtrack == 2; }},
        {"owned 0", [](const Settings& s) { return s.owned == 1u; }},
        {"finOwned 0\nfinish 3", [](const Settings& s) { return s.finOwned == 11u; }},
        {"laps 0", [](const Settings& s) { return s.laps == 1; }},
        {"laps 12", [](const Settings& s) { return s.laps == 9; }},
        {"rivals -2", [](const Settings& s) { return s.rivals == 0; }},
        {"fpsLimit 9", [](const Settings& s) { return s.fpsLimit == 8; }},
        {"grade 4", [](const Settings& s) { return s.grade == 3; }},
        {"cloudSteps 2", [](const Settings& s) { return s.gfx.cloudSteps == 8; }},
        {"dynfps 1000", [](const Settings& s) { return s.gfx.dynfps == 240; }},
        {"bike 9", [](const Settings& s) { return s.bike == 4; }},
        {"finish -1", [](const Settings& s) { return s.finish == 0; }},
        {"qmode 7", [](const Settings& s) { return s.qmode == 4; }},
        {"upg21 9", [](const Settings& s) { return s.upg[2][1] == 3; }},
        {"upg53 2", [](const Settings& s) { return s.upg[4][2] == 0; }},   // out of range: ignored
        {"upg213 2", [](const Settings& s) { return s.upg[2][1] == 0; }},  // wrong length: ignored
        {"money -50", [](const Settings& s) { return s.money == 0; }},
        {"ev7 -1", [](const Settings& s) { return s.ev[7] == 0; }},
        {"ev8 2", [](const Settings& s) { return s.ev[7] == 0; }},
        {"lap1 -4.5", [](const Settings& s) { return s.lap[1] == 0.0f; }},
        {"lap2 83.25", [](const Settings& s) { return s.lap[2] == 83.25f; }},
        {"names 0.5", [](const Settings& s) { return !s.names; }},  // truncated to 0
        {"paint 0x00ff00", [](const Settings& s) { return s.paint == 0x00ff00u; }},
        {"paint zz", [](const Settings& s) { return s.paint == 0u; }},
        {"fov nonsense", [](const Settings& s) { return s.fov == 50.0f; }},  // reads as 0, clamped
        {"fov nan", [](const Settings& s) { return s.fov == 50.0f; }},
        {"Laps 5", [](const Settings& s) { return s.laps == 3; }},  // keys are case-sensitive
    };
    // After a version line, so that the graphics keys are kept rather than replaced by the preset.
    for (const Case& c : cases) EXPECT_TRUE(c.check(parsed(std::string("gfxv 2\n") + c.line))) << c.line;
}

// Whole numbers must not pass through a float, which can't hold 16777217. Fractions are cut,
// exponents are understood, and text after the digits is ignored. Values too large stop at the
// int32 limits before a field's own range applies, so -99999999999 ends as 0 for money.
TEST(Settings, IntegersAreReadExactlyAndSaturate) {
    const struct {
        const char* value;
        int32_t money;
    } cases[] = {
        {"16777217", 16777217},       // a float would read 16777216
        {"2147483647", 2147483647},
        {"2147483648", 2147483647},
        {"99999999999999999999999", 2147483647},
        {"1e30", 2147483647},
        {"2.9", 2},
        {"1e3", 1000},
        {"-99999999999", 0},
        {"12abc", 12},
        {"abc", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(std::string("money ") + c.value).money, c.money) << c.value;
        EXPECT_EQ(parsed(std::string("stunt0 ") + c.value).stunt[0], c.money) << c.value;
    }
    // Event results have no upper limit of their own. preset isn't clamped at all on reading, so
    // code that uses it as an index has to test the range first.
    EXPECT_EQ(parsed("ev3 16777217").ev[3], 16777217);
    EXPECT_EQ(parsed("preset -99999999999").preset, INT32_MIN);

    // Ownership bit sets keep all 32 bits: what is written reads back the same, and a negative value from an
    // older file is the same bits.
    const struct {
        const char* value;
        uint32_t owned;
    } masks[] = {{"-58", 0xffffffc7u}, {"4294967239", 0xffffffc7u}, {"4294967296", 0xffffffffu}, {"6", 7u},
                 {"-99999999999", 0x80000001u}};
    for (const auto& m : masks) {
        // -58 has the bits 0xffffffc6, and the forced lowest bit makes it 0xffffffc7. 4294967239
        // is the same set written as an unsigned number. One more than the 32-bit maximum sets all
        // bits, and a very negative number stops at 0x80000000 before the lowest bit is added.
        Settings s = parsed(std::string("owned ") + m.value);
        EXPECT_EQ(s.owned, m.owned) << m.value;
        std::ostringstream once;
        s.write(once);
        std::istringstream in(once.str());
        Settings back;
        back.parse(in);
        EXPECT_EQ(back.owned, m.owned) << m.value;
        // For finishes the lowest two bits are forced, so 6 becomes 7 in both sets, while
        // 0x80000001 becomes 0x80000003 here.
        EXPECT_EQ(parsed(std::string("finOwned ") + m.value).finOwned, m.owned | 3u) << m.value;
    }
}

TEST(Settings, KeyBindings) {
    Settings s = parsed("key3 65");
    EXPECT_EQ(s.key[3][0], 65);
    EXPECT_EQ(s.key[3][1], 0);  // a missing second key unbinds it
    s = parsed("key5 999,-4");
    // Codes are clamped to what a byte can hold: 999 becomes 255 and -4 becomes 0, which leaves
    // the second slot unbound.
    EXPECT_EQ(s.key[5][0], 255);
    EXPECT_EQ(s.key[5][1], 0);
    Settings d;
    // These fail on the index (15, -1, a letter or none) or on a first key that isn't a number.
    // All actions are compared with the defaults, so a line that landed on the wrong action would
    // show up too.
    for (const char* ignored : {"key15 65,66", "key-1 65,66", "keyx 65,66", "key2 ,66", "key2 A,B", "key 65"}) {
        Settings r = parsed(ignored);
        for (int a = 0; a < kActionCount; a++)
            EXPECT_TRUE(r.key[a][0] == d.key[a][0] && r.key[a][1] == d.key[a][1]) << ignored;
    }
    EXPECT_EQ(parsed("key14 81,82").key[14][1], 82);
}

TEST(Settings, PresetTable) {
    // The row number is the preset number. Quality doesn't rise in every column: the last preset
    // goes back to 2 samples while it switches rt on and sets dynfps to 120.
    const struct {
        int msaa;
        float scale;
        int shadowRes, cloudSteps;
        bool rt, soft;
        int dynfps;
    } table[kPresetCount] = {
        {1, 0.75f, 1024, 20, false, false, 0}, {2, 1.0f, 2048, 32, false, false, 0},
        {4, 1.0f, 2048, 48, false, false, 0},  {4, 1.0f, 4096, 56, false, true, 0},
        {2, 1.0f, 4096, 64, true, true, 120},
    };
    for (int p = 0; p < kPresetCount; p++) {
        Settings s = everythingChanged();  // clouds, bloom, shadows off, hwrt off, vsync/wet/fxaa flipped
        // The changed record has hwrt off already. It is turned on here so that the false expected
        // below has to come from applyPreset.
        s.gfx.hwrt = true;
        s.applyPreset(p);
        EXPECT_EQ(s.preset, p);
        EXPECT_EQ(s.gfx.msaa, table[p].msaa) << p;
        EXPECT_EQ(s.gfx.scale, table[p].scale) << p;
        EXPECT_EQ(s.gfx.shadowRes, table[p].shadowRes) << p;
        EXPECT_EQ(s.gfx.cloudSteps, table[p].cloudSteps) << p;
        EXPECT_EQ(s.gfx.rt, table[p].rt) << p;
        EXPECT_EQ(s.gfx.soft, table[p].soft) << p;
        EXPECT_EQ(s.gfx.dynfps, table[p].dynfps) << p;
        // All three were off in the starting record, so a preset turns them on. Choosing one
        // therefore overrides a player who had switched off clouds, bloom or shadows.
        EXPECT_TRUE(s.gfx.clouds && s.gfx.bloom && s.gfx.shadows);
        EXPECT_FALSE(s.gfx.hwrt);
        // Untouched by presets.
        EXPECT_FALSE(s.gfx.vsync);
        EXPECT_TRUE(s.gfx.wet);
        EXPECT_FALSE(s.gfx.fxaa);
    }
}

TEST(Settings, OldFilesTakeGraphicsFromTheirPreset) {
    // The graphics keys stand after the preset line. An old file must still end with the preset's
    // values, so applying the preset as soon as its line is read, and then taking the later keys,
    // would give 4096 and not 1024.
    const std::string gfxKeys = "preset 0\nmsaa 4\nscale 1.4\nshadowRes 4096\ncloudSteps 100\nrt 1\nhwrt 1\n";
    Settings low;
    low.applyPreset(0);
    Settings old = parsed(gfxKeys);  // no "gfxv" line
    EXPECT_EQ(old.gfx.msaa, low.gfx.msaa);
    EXPECT_EQ(old.gfx.scale, 0.75f);
    EXPECT_EQ(old.gfx.shadowRes, 1024);
    EXPECT_EQ(old.gfx.cloudSteps, 20);
    EXPECT_FALSE(old.gfx.rt);
    EXPECT_FALSE(old.gfx.hwrt);
    EXPECT_EQ(parsed("gfxv 1\n" + gfxKeys).gfx.shadowRes, 1024);

    // hwrt stays on here although applying any preset clears it, which shows that no preset runs
    // when the version is current.
    Settings current = parsed("gfxv 2\n" + gfxKeys);  // the graphics keys win
    EXPECT_EQ(current.gfx.msaa, 4);
    EXPECT_EQ(current.gfx.scale, 1.4f);
    EXPECT_EQ(current.gfx.shadowRes, 4096);
    EXPECT_EQ(current.gfx.cloudSteps, 100);
    EXPECT_TRUE(current.gfx.rt && current.gfx.hwrt);

    // A custom preset (5) is never applied.
    EXPECT_EQ(parsed("preset 5\nshadowRes 4096").gfx.shadowRes, 4096);
}

TEST(Settings, KitTextCarriesGarageAndProgressOnly) {
    Settings s = everythingChanged();
    s.paint = 0xff123456;  // stray high bits are not sent
    std::string kit = kitText(s);
    // Colours are written as 24 bits, so 0xff123456 goes out as 123456. The second argument of
    // rfind limits the match to position 0, making this a test of how the text begins.
    EXPECT_EQ(kit.rfind("bike 3\npaint 123456\n", 0), 0u);
    EXPECT_EQ(kit.find("gfxv"), std::string::npos);
    EXPECT_EQ(kit.find("fov"), std::string::npos);

    // Read back over defaults: progress arrives, and the missing version re-applies the preset.
    Settings target;
    // Preset 0 is chosen because its shadow size of 1024 differs from the default of 2048 that the
    // record still holds. Reading a kit over a record therefore also resets the graphics to its
    // preset, while keys that aren't sent, such as fov, keep their value.
    target.preset = 0;
    target = parsed(kit, target);
    EXPECT_EQ(target.money, s.money);
    EXPECT_EQ(target.stunt[2], s.stunt[2]);
    EXPECT_EQ(target.lap[1], s.lap[1]);
    EXPECT_EQ(target.upg[4][2], s.upg[4][2]);
    EXPECT_EQ(target.paint, 0x123456u);
    EXPECT_EQ(target.gfx.shadowRes, 1024);
    EXPECT_EQ(target.fov, 62.0f);
}

// Codes without a name of their own are shown as KEY and the number, so there is always something
// to display. 3 isn't a mouse button among the Windows key codes, which is why the third button is
// 4. A dash stands for an unbound slot.
TEST(Settings, KeyNames) {
    const struct {
        int code;
        const char* name;
    } cases[] = {
        {0, "-"},      {'7', "7"},      {'Q', "Q"},          {112, "F1"},     {135, "F24"},  {96, "NUM 0"},
        {105, "NUM 9"}, {1, "MOUSE 1"}, {4, "MOUSE 3"},      {16, "SHIFT"},   {32, "SPACE"}, {34, "PG DN"},
        {40, "DOWN"},  {111, "NUM /"},  {220, "\\"},         {222, "'"},      {110, "KEY 110"}, {3, "KEY 3"},
        {255, "KEY 255"},
    };
    for (const auto& c : cases) EXPECT_EQ(keyName(c.code), c.name) << c.code;
}

TEST(SettingsFiles, DeviceFileNeverChangesProgress) {
    TempDir t;
    deviceSettingsPath = t.dir / "settings_device.txt";
    // The whole record is written to the device file, progress included. The test can then tell
    // whether loading leaves those keys out, and not merely that they were absent.
    Settings machine = everythingChanged();
    ASSERT_TRUE(machine.write(deviceSettingsPath));

    Settings live;  // a profile's progress, different from what the device file holds
    live.money = 1234;
    live.owned = 0x5;
    live.finOwned = 0x7;
    live.upg[1][2] = 2;
    live.ev[0] = 1;
    live.stunt[1] = 4500;
    live.lap[0] = 70.5f;
    live.bike = 2;
    live.paint = 0x102030;
    live.finish = 2;
    live.laps = 5;
    live.qmode = 1;
    live.diff = 0;
    // The copy has to be made before loading, which changes live in place.
    const Settings before = live;
    ASSERT_TRUE(loadDeviceSettings(live));

    // Progress, garage, gameplay and quick-race fields stay the profile's.
    Settings expect = machine;
#define KEEP(x) expect.x = before.x
    KEEP(laps); KEEP(rivals); KEEP(diff); KEEP(aggr); KEEP(bike); KEEP(paint); KEEP(accent); KEEP(wheel);
    KEEP(suit); KEEP(helmet); KEEP(finish); KEEP(qmode); KEEP(qtrack); KEEP(qtod); KEEP(qrain); KEEP(qitems);
    KEEP(money); KEEP(owned); KEEP(finOwned);
#undef KEEP
    // The upgrade table is one block of memory, so it is copied as a flat run of kBikeCount *
    // kUpgradeCount numbers.
    std::copy(&before.upg[0][0], &before.upg[0][0] + kBikeCount * kUpgradeCount, &expect.upg[0][0]);
    std::copy(before.ev, before.ev + kCareerEventCount, expect.ev);
    std::copy(before.stunt, before.stunt + kTrackSlots, expect.stunt);
    std::copy(before.lap, before.lap + kTrackSlots, expect.lap);
    expectSame(live, expect);  // and the machine's display, controls, graphics and audio arrived

    deviceSettingsPath = t.dir / "missing.txt";
    // A missing file and an empty path both give false, so a first start without a device file is
    // an ordinary case for the caller.
    EXPECT_FALSE(loadDeviceSettings(live));
    deviceSettingsPath.clear();
    EXPECT_FALSE(loadDeviceSettings(live));
}

TEST(SettingsFiles, OldDeviceFileStartsFromTheGraphicsStartValues) {
    TempDir t;
    deviceSettingsPath = t.dir / "settings_device.txt";
    writeText(deviceSettingsPath, "fov 80\n");  // no version, no graphics keys
    Settings live;
    // These two values must not survive. Graphics are first set to preset 2, whose shadow size is
    // 2048, and then the file is applied. Without that step, a device file with no graphics keys
    // would keep whatever the live record held before.
    live.gfx.hwrt = true;
    live.gfx.shadowRes = 4096;
    ASSERT_TRUE(loadDeviceSettings(live));
    EXPECT_EQ(live.fov, 80.0f);
    EXPECT_EQ(live.preset, 2);
    EXPECT_EQ(live.gfx.shadowRes, 2048);
    EXPECT_FALSE(live.gfx.hwrt);
}

TEST(SettingsFiles, SaveWritesBothFilesOnceAndKeepsTheOldOnFailure) {
    TempDir t;
    Settings s = everythingChanged();
    // With both paths empty a save succeeds without writing, so callers may save before a profile
    // has been chosen.
    EXPECT_TRUE(saveSettings(s));  // no profile: nothing to do
    EXPECT_TRUE(std::filesystem::is_empty(t.dir));

    profileSettingsPath = t.dir / "rider_Nova.txt";
    deviceSettingsPath = t.dir / "settings_device.txt";
    ASSERT_TRUE(saveSettings(s));
    Settings back;
    ASSERT_TRUE(loadSettingsFile(back, profileSettingsPath));
    expectSame(back, s);
    ASSERT_TRUE(std::filesystem::exists(deviceSettingsPath));

    // The same file under two spellings is written once and no temporary file is left behind.
    deviceSettingsPath = t.dir / "." / "rider_Nova.txt";
    // The device file of the first save is removed so that the count below covers the profile file
    // and any leftover temporary file.
    std::filesystem::remove(t.dir / "settings_device.txt");
    ASSERT_TRUE(saveSettings(s));
    size_t files = 0;
    for (auto& e : std::filesystem::directory_iterator(t.dir)) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u);

    // A save that cannot be written reports it, and the old progress survives. (A folder in the
    // way of the temporary file stops even a process that may write anywhere.)
    profileSettingsPath = t.dir / "rider_Nova.txt";
    deviceSettingsPath.clear();
    Settings old;
    old.money = 777;
    ASSERT_TRUE(saveSettings(old));
    // The inner folder matters: an empty folder could be deleted like a file and the save would
    // then go through. Since the new text goes to the .tmp name first, the failure comes before
    // the profile file is touched.
    std::filesystem::create_directories(t.dir / "rider_Nova.txt.tmp" / "x");
    std::string err;
    EXPECT_FALSE(saveSettings(s, &err));
    EXPECT_FALSE(err.empty());
    Settings kept;
    ASSERT_TRUE(loadSettingsFile(kept, profileSettingsPath));
    // The failed save held 2147000000, so 777 shows that the earlier file is intact.
    EXPECT_EQ(kept.money, 777);
    std::filesystem::remove_all(t.dir / "rider_Nova.txt.tmp");

    // A path that is a folder can never be written, whoever runs the test.
    profileSettingsPath = t.dir / "folder";
    std::filesystem::create_directories(profileSettingsPath);
    // The message of the previous failure is cleared, so the check below proves that this one
    // reports its own.
    err.clear();
    EXPECT_FALSE(saveSettings(s, &err));
    EXPECT_FALSE(err.empty());
}

TEST(SettingsFiles, LoadStopsAtACutAndLeavesMissingFilesAlone) {
    TempDir t;
    std::string full = text(everythingChanged());
    // Adding 6 keeps the key and its blank, so the text ends exactly where the number would start.
    std::string cut = full.substr(0, full.find("money ") + 6);  // the key without its value
    writeText(t.dir / "cut.txt", cut);
    Settings s;
    // A shortened file still counts as loaded. The result tells whether the file could be read and
    // not whether it was complete.
    ASSERT_TRUE(loadSettingsFile(s, t.dir / "cut.txt"));
    EXPECT_EQ(s.bike, 3);  // pairs before the cut applied
    EXPECT_TRUE(s.qrain);
    EXPECT_EQ(s.money, 0);  // the cut pair is not

    Settings untouched = everythingChanged();
    EXPECT_FALSE(loadSettingsFile(untouched, t.dir / "none.txt"));
    // everythingChanged builds the same record on each call, so a new one can serve as the
    // expected state after a failed load.
    expectSame(untouched, everythingChanged());
}
