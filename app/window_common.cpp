// The part of the fullscreen toggle shared by both window backends: recording the mode.
#include <cstdio>

#include "app/input.h"
#include "app/platform.h"
#include "app/shell.h"

void writeDisplayFile() {
    if (displayPath.empty()) return;
    std::FILE* f = openFile(displayPath, "w");
    if (!f) return;  // skipped silently
    std::fputs(fullscreen ? "fullscreen\n" : "windowed\n", f);
    std::fclose(f);
}
