// Globals owned by the entry point and shared by the shell's files.
#pragma once

#include <filesystem>
#include <string>

extern bool running;                // the main loop runs while set
extern void* mainWindow;            // the game window (HWND on Windows, SDL_Window* on Linux)
extern bool onlineEnabled;          // the online layer may run
extern int trailerShot;             // trailer or gameplay shot to render instead of the game, -1 none
extern bool instantUi;              // interface animations jump to their targets
extern std::filesystem::path appDir;              // copy of exeDir, base of asset paths
extern std::filesystem::path profileDir;          // <roaming app data>/Quillbrand
extern std::filesystem::path legacySettingsPath;  // <roaming app data>/Flintharbour/settings.txt
extern std::filesystem::path displayPath;         // profileDir/display.txt, empty = not written
extern std::filesystem::path trackDir;            // folder of custom_track.txt

// The whole program: start-up, main loop and shutdown. `cmd` is the command line after the
// program name. Returns the process exit code (fatal errors exit from inside).
int appMain(const std::string& cmd);
