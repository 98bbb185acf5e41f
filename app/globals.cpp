// Definitions of the entry point's globals (kept apart so tests can link the shell's pieces alone).
#include "app/shell.h"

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
