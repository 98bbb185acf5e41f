// Definitions of the entry point's globals (kept apart so tests can link the shell's pieces alone).
#include "app/shell.h"

#include <string>

bool running = true;
void* mainWindow = nullptr;
bool onlineEnabled = true;
int trailerShot = -1;
bool instantUi = false;
std::filesystem::path appDir;
std::filesystem::path profileDir;
std::filesystem::path legacySettingsPath;
std::filesystem::path displayPath;
std::filesystem::path trackDir;

// The toast message and the race clock when it was set; shown by the interface kit.
std::string toastText;
float toastTime = -10;
