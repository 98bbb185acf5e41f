// Linux entry point: joins the arguments into one command line, as Windows hands it over.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/shell.h"

namespace {

// Without a GPU, Mesa's rasteriser keeps every texture, target and buffer in memory it allocates and clears, and
// on a virtual machine each 4 KB page's first touch can cost more than the clearing. glibc's allocator asks for
// 2 MB pages when its tunable says so, and tunables are read only as a program starts: so the game starts itself
// once more with it set, before any work. A tunable already set either way is left as it is.
// The marker makes sure that happens once, whatever the C library does with the variable it reads.
void startWithLargePages(char** argv) {
    static const char kMarker[] = "QUILLBRAND_STARTED_AGAIN";
    if (std::getenv(kMarker)) {
        unsetenv(kMarker);  // not handed down to anything the game starts
        return;
    }
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    if (tunables && std::strstr(tunables, "glibc.malloc.hugetlb")) return;
    std::string value = tunables && *tunables ? std::string(tunables) + ":" : std::string();
    value += "glibc.malloc.hugetlb=1";
    if (setenv(kMarker, "1", 1) != 0 || setenv("GLIBC_TUNABLES", value.c_str(), 1) != 0) return;
    execv("/proc/self/exe", argv);
    // Not started again (no /proc, say): go on as this process, with ordinary pages.
    unsetenv(kMarker);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef __GLIBC__
    startWithLargePages(argv);
#endif
    std::string cmd;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) cmd += ' ';
        cmd += argv[i];
    }
    return appMain(cmd);
}
