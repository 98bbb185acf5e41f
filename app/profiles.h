// Local rider profiles: the sign-in form, the name rule, the 48-byte password file
// ("rider_<name>.qb1": 16-byte salt, 32-byte PBKDF2-HMAC-SHA256) and the one-time import of an
// earlier product's settings. Profile names are matched without regard to case on every platform.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

constexpr int kNameMax = 16;
constexpr int kPasswordMax = 96;
constexpr uint32_t kProfileIterations = 600000;

struct SignInForm {
    bool active = true;      // the account screen shows instead of the front end
    bool createMode = false; // creates a new profile, else signs in
    int32_t focus = 0;       // 0 name, 1 password, 2 confirm
    std::string name, password, confirm, message;
    // Password texts hold their full capacity from the start, so typing never reallocates and
    // leaves no copy of a partial password in freed memory.
    SignInForm();
};
extern SignInForm signInForm;
extern std::string profileName;       // the signed-in rider
extern uint32_t profileHashIterations;  // 600000; tests lower it

// Index of the first character outside 0-9, A-Z, a-z, "_" and "-"; -1 when none or empty.
int64_t findBadNameChar(const std::string& name);
// profileDir/"rider_" + the form's name, no extension.
std::filesystem::path profilePath();
// Derives bytes 16-47 of `file` from the form's password and the salt in bytes 0-15.
bool hashPassword(uint8_t file[48]);
// Whether the 48-byte password file `file` holds the hash of the form's password (compared in constant time).
bool passwordFileMatches(const std::filesystem::path& file);
// Zeros and empties the password and confirm texts (capacity kept).
void wipePasswords(SignInForm& form);
// One press of the form's submit action for a local profile.
void submitProfileForm();
// Whether any "rider_*.qb1" exists in `dir`.
bool anyProfileIn(const std::filesystem::path& dir);
// Whether any file named prefix*suffix exists in `dir`.
bool anyFileMatching(const std::filesystem::path& dir, const std::string& prefix, const std::string& suffix);
// Makes the signed-in profile current (progress file, ghost folder, settings, rider name).
void activateSignedInProfile();
