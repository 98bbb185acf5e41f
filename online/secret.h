// Secrets kept by the online layer: wiping texts that held a password or token, and the remembered session
// (account name, a line feed, the token) protected for the current user: DPAPI on Windows; on Linux the desktop
// keyring through libsecret where one runs, else a file only its owner can read.
#pragma once

#include <filesystem>
#include <string>

// Overwrites every byte the text's buffer holds (its capacity) and empties it.
void wipeText(std::string& s);

// Stores `plain` as the session of `path`'s profile (replacing any earlier one). False when it could not be
// protected and stored; nothing is left in the clear then.
bool storeSession(const std::filesystem::path& path, const std::string& plain);
// Reads the session stored for `path` into `out`; false (and `out` untouched) when there is none or it does not
// decrypt for this user.
bool loadSession(const std::filesystem::path& path, std::string& out);
// Forgets the session of `path` wherever it is kept.
void deleteSession(const std::filesystem::path& path);
