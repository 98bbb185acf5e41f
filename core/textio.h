// Text and file helpers shared by every writer of player data and every reader of outside files.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>

// A float as the game writes it in text files: 6 significant digits ("%g"), a two-digit exponent where one is
// needed, the same bytes on every platform, independent of the process locale.
std::string fmtFloat(double v);

// Writes bytes to a temporary file beside `path`, flushes it and renames it over `path`, so a crash or a full
// disk never leaves a half-written file in place of the old one. On failure the old file is untouched, the
// temporary file is removed and `err` says why.
bool writeFileAtomic(const std::filesystem::path& path, const std::string& bytes, std::string& err);

// Reads a whole file of at most maxBytes into out. False (with err) when it is missing, unreadable or larger.
bool readFileBytes(const std::filesystem::path& path, std::string& out, std::string& err,
                   size_t maxBytes = size_t(256) << 20);

// Platform piece: replaces `to` by `from` in one step (rename that overwrites). Returns false on failure.
bool replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);
// Pushes a written file's contents to the disk, so a rename after it never leaves an empty file behind a power
// loss (platform layer). False when the file cannot be opened or flushed.
bool syncFile(const std::filesystem::path& path);
