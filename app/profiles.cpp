// Local rider profiles: name rule, password file, create and sign-in, legacy import.
#include "app/profiles.h"

#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/crypto.h"
#include "app/platform.h"
#include "app/cmdline.h"
#include "app/seams.h"
#include "app/settings.h"
#include "app/shell.h"

SignInForm signInForm;
std::string profileName;
uint32_t profileHashIterations = kProfileIterations;

// Reserving the full limits up front means that typing within them never reallocates, which would
// leave a copy of a password in freed memory that wipePasswords cannot reach.
SignInForm::SignInForm() {
    name.reserve(kNameMax + 1);
    password.reserve(kPasswordMax + 1);
    confirm.reserve(kPasswordMax + 1);
}

// Accepts ASCII only, byte by byte. Dots and slashes are refused, so a name cannot point outside
// profileDir when profilePath builds a path from it. An empty name gives -1 as well, so callers
// must test for that themselves.
int64_t findBadNameChar(const std::string& name) {
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '-';
        if (!ok) return int64_t(i);
    }
    return -1;
}

std::filesystem::path profilePath() { return profileDir / ("rider_" + signInForm.name); }

// `file` is the password file's layout: 16 bytes of salt, then the 32-byte PBKDF2 result. The
// caller must fill in the salt first; the password comes from signInForm. The iteration count is
// not stored, so a file made with another profileHashIterations no longer matches.
bool hashPassword(uint8_t file[48]) {
    const std::string& pw = signInForm.password;
    return pbkdf2Sha256(reinterpret_cast<const uint8_t*>(pw.data()), pw.size(), file, 16, profileHashIterations,
                        file + 16, 32);
}

// Hashes the typed password with the salt from the file and compares the results. A missing or
// short file gives false, just like a wrong password.
bool passwordFileMatches(const std::filesystem::path& file) {
    uint8_t stored[48] = {}, fresh[48] = {};
    bool ok = false;
    if (std::FILE* in = openFile(file, "rb")) {
        ok = std::fread(stored, 1, 48, in) == 48;
        std::fclose(in);
    }
    if (ok) {
        std::memcpy(fresh, stored, 16);
        ok = hashPassword(fresh);
    }
    if (ok) {
        uint8_t diff = 0;
        // Goes through all 32 bytes instead of stopping at the first difference, so the time taken
        // does not tell how much of the hash matched.
        for (int i = 16; i < 48; ++i) diff |= uint8_t(stored[i] ^ fresh[i]);
        ok = diff == 0;
    }
    secureZero(fresh, sizeof fresh);
    return ok;
}

void wipePasswords(SignInForm& form) {
    // Zero the whole reserved buffer, not just the current length: a deleted character may linger.
    if (form.password.capacity()) secureZero(form.password.data(), form.password.capacity());
    if (form.confirm.capacity()) secureZero(form.confirm.data(), form.confirm.capacity());
    form.password.clear();
    form.confirm.clear();
}

static bool lowerEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The spelling of an existing profile whose name equals `name` without regard to case, or empty.
// Windows file names ignore case already; doing the same on Linux keeps one rider per name.
static std::string existingProfileName(const std::string& name) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(profileDir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string f = it->path().filename().string();
        // The prefix takes 6 characters and the suffix 4: "rider_Ann.qb1" has 13, so substr(6, 3)
        // gives "Ann". The length test comes first because the subtractions would wrap on shorter
        // names.
        if (f.size() < 10 || f.compare(0, 6, "rider_") != 0 || f.compare(f.size() - 4, 4, ".qb1") != 0) continue;
        std::string n = f.substr(6, f.size() - 10);
        if (lowerEquals(n, name)) return n;
    }
    return {};
}

bool anyFileMatching(const std::filesystem::path& dir, const std::string& prefix, const std::string& suffix) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string f = it->path().filename().string();
        // The length test keeps the prefix and suffix from overlapping and the subtraction below
        // from wrapping.
        if (f.size() >= prefix.size() + suffix.size() && f.compare(0, prefix.size(), prefix) == 0 &&
            f.compare(f.size() - suffix.size(), suffix.size(), suffix) == 0)
            return true;
    }
    return false;
}

bool anyProfileIn(const std::filesystem::path& dir) { return anyFileMatching(dir, "rider_", ".qb1"); }

static void importLegacySettings() {
    if (legacySettingsPath.empty()) return;
    bool existed = false;
    // The marker is created exclusively and before the copy, so only the first profile made in
    // this folder gets the old settings, and a failed copy is not tried again.
    std::FILE* marker = createNewFile(profileDir / "imported", existed);
    if (!marker) return;  // imported before (or the folder cannot be written)
    std::fclose(marker);
    std::error_code ec;
    std::filesystem::path target = profilePath();
    target += ".txt";
    std::filesystem::copy_file(legacySettingsPath, target, std::filesystem::copy_options::skip_existing, ec);
}

// Handles both modes of the form. Signing in ends with the form inactive and profileName set;
// creating a profile does not sign the rider in but switches the form to sign-in mode, where the
// password must be typed again.
void submitProfileForm() {
    SignInForm& f = signInForm;
    // Every path out of here wipes the typed passwords, the early refusals included.
    struct Wipe {
        SignInForm& f;
        ~Wipe() { wipePasswords(f); }
    } wipe{f};

    if (f.name.empty() || findBadNameChar(f.name) >= 0) {
        f.message = "Use letters, numbers, _ or - in your name.";
        f.focus = 0;
        return;
    }
    if (f.password.empty()) {
        f.message = "Enter your password.";
        f.focus = 1;
        return;
    }
    std::string existing = existingProfileName(f.name);

    if (!f.createMode) {
        if (!existing.empty()) f.name = existing;  // files and folders keep the stored spelling
        std::filesystem::path p = profilePath();
        p += ".qb1";
        const bool ok = passwordFileMatches(p);
        if (!ok) {
            // One message covers an unknown name and a wrong password, so it does not tell which
            // was wrong.
            f.message = "Check your username and password.";
            f.focus = 1;
        } else {
            f.active = false;
            profileName = f.name;
            f.message.clear();
        }
        return;
    }

    if (f.password.size() <= 5) {
        f.message = "Use at least 6 characters.";
        f.focus = 1;
        return;
    }
    if (f.password != f.confirm) {
        f.message = "Passwords do not match.";
        f.focus = 1;
        return;
    }
    uint8_t file[48] = {};
    // The salt has to be in place before hashPassword runs, since it reads the first 16 bytes.
    if (!randomBytes(file, 16) || !hashPassword(file)) {
        secureZero(file, sizeof file);
        f.message = "Profile creation failed.";
        return;
    }
    // This catches a name that differs only in case, which createNewFile would accept on a
    // case-sensitive file system. createNewFile still decides if the same file appears in the
    // meantime.
    if (!existing.empty()) {
        secureZero(file, sizeof file);
        f.message = "Name taken. Try signing in.";
        return;
    }
    std::filesystem::path p = profilePath();
    p += ".qb1";
    bool existed = false;
    std::FILE* out = createNewFile(p, existed);
    if (!out) {
        secureZero(file, sizeof file);
        f.message = existed ? "Name taken. Try signing in." : "Could not write the profile.";
        return;
    }
    size_t written = std::fwrite(file, 1, 48, out);
    bool closed = std::fclose(out) == 0;
    secureZero(file, sizeof file);
    // fclose flushes buffered bytes, so its failure counts as a failed write. Removing the partial
    // file frees the name for another try.
    if (written < 48 || !closed) {
        std::error_code ec;
        std::filesystem::remove(p, ec);
        f.message = "Could not save your profile.";
        return;
    }
    importLegacySettings();
    f.createMode = false;
    f.focus = 1;
    f.message = "Account created. Sign in to ride.";
}

// Switches paths and settings to the signed-in rider. It needs signInForm.name as sign-in left it,
// because profilePath reads it. For "Ann" the folder is rider_Ann, and += appends ".txt" without a
// separator, giving rider_Ann.txt beside it.
void activateSignedInProfile() {
    std::filesystem::path base = profilePath();
    profileSettingsPath = base;
    profileSettingsPath += ".txt";
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    setRaceGhostDir(base);
    Settings& s = liveSettings();
    // Starting from defaults keeps the previous rider's values out. The order matters after that:
    // the profile's file is read over the graphics start values, and the device settings are
    // loaded last.
    s = Settings();
    applyGraphicsStartValues(s);
    loadSettingsFile(s, profileSettingsPath);
    loadDeviceSettings(s);
    profileActivated(profileName);
}
