// Settings: everything the player chooses and earns, stored as "key value" text lines.
//
// The live record sits in the race object (race.settings). The whole record goes to the signed-in
// profile's progress file and a copy to the per-machine "settings_device.txt", from which only the
// per-machine fields (display, controls, graphics, audio, camera) are read back.
// Every field is named by its key in the text form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>

// The graphics block handed to the renderer (Gfx keeps an applied copy of it).
struct GfxSettings {
    int32_t msaa = 4;          // 1, 2 or 4 samples
    float scale = 1.0f;        // render scale 0.5 .. 1.5
    int32_t shadowRes = 2048;  // 1024, 2048 or 4096
    bool shadows = true;
    int32_t cloudSteps = 48;   // 8 .. 128
    bool clouds = true;
    bool bloom = true;
    bool vsync = true;
    bool rt = false;           // ray-traced lighting
    bool soft = false;         // soft shadows (PCSS)
    bool wet = false;
    bool hwrt = true;          // hardware ray tracing
    bool fxaa = true;
    int32_t dynfps = 0;        // dynamic-resolution frame-rate target, 0 = off
};

constexpr int kActionCount = 15;
constexpr int kBikeCount = 5;
constexpr int kUpgradeCount = 3;
constexpr int kCareerEventCount = 8;
constexpr int kTrackSlots = 3;
constexpr int kPresetCount = 5;   // 0 Low .. 4 Ultra+; `preset` 5 means custom

struct Settings {
    uint8_t key[kActionCount][2];  // virtual-key codes per action, 0 = unbound
    int32_t fpsLimit = 0;          // index into the frame-cap table, 0..8
    int32_t detail = 1;            // 0..2
    int32_t grade = 1;             // 0..3
    bool names = true;
    bool flames = true;
    bool cinema = true;
    bool quack = true;
    int32_t laps = 3;              // quick race, 1..9
    int32_t rivals = 7;            // quick race, 0..7
    int32_t diff = 1;              // 0..2
    int32_t aggr = 1;              // 0..2
    int32_t cam = 0;               // 0 chase, 1 close chase, 2 helmet, 3 shoulder
    bool assist = true;
    bool mph = false;
    bool shake = true;
    bool map = true;
    bool fps = false;
    float fov = 62.0f;             // degrees, 50..90
    float vol = 0.8f;              // master volume 0..1
    float sfx = 1.0f;              // effects volume 0..1
    float eng = 1.0f;              // engine volume 0..1
    int32_t preset = 2;            // quality profile 0..4, anything else = custom
    GfxSettings gfx;
    int32_t bike = 0;              // 0..4
    uint32_t paint = 0xd8102a;     // colours 0xRRGGBB
    uint32_t accent = 0x151216;
    uint32_t wheel = 0x151216;
    uint32_t suit = 0xd8102a;
    uint32_t helmet = 0xf2efe9;
    int32_t finish = 0;            // 0..4
    // Quick-race set-up (its laps and rivals are the `laps` and `rivals` fields above).
    int32_t qmode = 0;             // race mode 0..4
    int32_t qtrack = 0;            // 0 or 2 (the drawn layout)
    int32_t qtod = 0;              // time of day 0..2
    bool qrain = false;
    bool qitems = true;
    bool slowmo = true;
    bool rumble = true;
    bool comms = true;
    int32_t money = 0;             // dollars, never negative
    uint32_t owned = 1;            // bit per bike; bike 0 always owned
    uint32_t finOwned = 3;         // bit per finish; finishes 0 and 1 always owned
    int32_t upg[kBikeCount][kUpgradeCount] = {};  // engine, turbo, chassis levels 0..3
    int32_t ev[kCareerEventCount] = {};           // best place per career event, 0 = none
    int32_t stunt[kTrackSlots] = {};              // best Stunt Arena score per track
    float lap[kTrackSlots] = {};                  // best lap in seconds per track, 0 = none

    Settings();

    // Writes quality preset p (0..4) into the graphics block and sets `preset`; other p do nothing.
    void applyPreset(int p);
    // The whole record in its text form.
    void write(std::ostream& out) const;
    // Writes the text form to a temporary file and renames it over `path`, so a failed write
    // keeps the old file. False with a reason in `err` when the file could not be written.
    bool write(const std::filesystem::path& path, std::string* err = nullptr) const;
    // Reads "key value" pairs until the stream ends; unknown keys are skipped, values clamped.
    bool parse(std::istream& in);
};

// Paths of the active progress file (empty = nobody signed in) and the per-machine file.
extern std::filesystem::path profileSettingsPath;
extern std::filesystem::path deviceSettingsPath;

// Parses a settings file over `s`; false (and `s` untouched) when it cannot be opened.
bool loadSettingsFile(Settings& s, const std::filesystem::path& path);
// Copies the per-machine fields of the device file into `s`; false when there is no such file.
bool loadDeviceSettings(Settings& s);
// Writes `s` to the progress file and, when it is another file, to the device file. Nothing
// without a progress file. False with a reason in `err` when a file could not be written; the
// old file then stays as it was.
bool saveSettings(const Settings& s, std::string* err = nullptr);

// Makes a changed live record take effect: hands the graphics block to the renderer (which rebuilds
// its targets when MSAA, render scale or shadow size changed), stores the three volumes into the
// audio engine, then saves as saveSettings does and returns its result.
bool applySettings(std::string* err = nullptr);
// A settings save that failed: always the start-up log; while the game runs also a toast for the
// player, on the way out stderr instead. `err` is the save's own message.
void reportSettingsSaveFailure(const std::string& err, bool exiting);
// The text the player and the log see for it: `err`, or a plain message when that is empty.
std::string settingsSaveFailureText(const std::string& err);

// The garage-and-progress lines of `s`, read back with Settings::parse (sent to the game server).
std::string kitText(const Settings& s);
// The display name of a virtual-key code ("-" for 0).
std::string keyName(int code);
