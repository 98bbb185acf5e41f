// Small operating-system services of the shell, one implementation per platform
// (platform_win32.cpp: Win32, known folders, WinMM; platform_posix.cpp: POSIX and XDG folders).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <utility>

// Full path of the running executable; empty when unknown.
std::filesystem::path platformExePath();
// The per-user roaming application-data folder (Windows: the roaming AppData known folder;
// Linux: $XDG_DATA_HOME, else ~/.local/share). False when there is none.
bool roamingAppDataDir(std::filesystem::path& out);
// The user's Pictures folder (Windows known folder; Linux: $XDG_PICTURES_DIR, else ~/Pictures).
bool picturesDir(std::filesystem::path& out);

// fopen with a path that may hold any characters the platform allows.
std::FILE* openFile(const std::filesystem::path& p, const char* mode);
// Creates `p` for writing, failing when it already exists. `existed` tells that case apart.
std::FILE* createNewFile(const std::filesystem::path& p, bool& existed);

void makeDpiAware();
void raiseTimerResolution();
void restoreTimerResolution();
void sleepMs(int ms);
void yieldThread();
// Loading work begun ahead of the step that needs it, on a thread of its own; the step takes the result from the
// future. (At normal priority: below it, other programs' work on a busy machine starved it and the start waited.)
template <class F>
auto startAhead(F work) -> std::future<decltype(work())> {
    return std::async(std::launch::async, std::move(work));
}
// Milliseconds since some fixed point (the system tick count on Windows).
uint64_t tickCountMs();
// Shows a blocking error box owned by the game window (Windows only; nothing elsewhere).
void showErrorBox(const std::string& text);
// Value of an environment variable; false when it is not set.
bool getEnv(const char* name, std::string& out);
