// POSIX services of the shell: executable path, XDG folders, files, sleeping, environment.
// No window-system code here (that is window_sdl.cpp); fatal boxes do not exist on Linux.
#include "app/platform.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::filesystem::path platformExePath() {
    char buf[4096];
    // readlink adds no terminator, so one byte of the buffer is kept free for the zero written
    // below.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = 0;
    return std::filesystem::path(buf);
}

static bool absoluteEnv(const char* name, std::filesystem::path& out) {
    const char* v = std::getenv(name);
    if (!v || !*v || v[0] != '/') return false;  // XDG ignores relative values
    out = v;
    return true;
}

// An unset, empty or relative HOME ends in false and leaves `out` untouched.
bool roamingAppDataDir(std::filesystem::path& out) {
    if (absoluteEnv("XDG_DATA_HOME", out)) return true;
    std::filesystem::path home;
    if (!absoluteEnv("HOME", home)) return false;
    out = home / ".local" / "share";
    return true;
}

bool picturesDir(std::filesystem::path& out) {
    if (absoluteEnv("XDG_PICTURES_DIR", out)) return true;
    std::filesystem::path home;
    if (!absoluteEnv("HOME", home)) return false;
    out = home / "Pictures";
    return true;
}

std::FILE* openFile(const std::filesystem::path& p, const char* mode) { return std::fopen(p.c_str(), mode); }

std::FILE* createNewFile(const std::filesystem::path& p, bool& existed) {
    existed = false;
    // O_EXCL makes the existence test and the creation one step, so two callers cannot both create
    // the file. Mode 0600 lets only the owner read it, and O_CLOEXEC keeps the descriptor out of
    // programs started with exec.
    int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        existed = errno == EEXIST;
        return nullptr;
    }
    std::FILE* f = fdopen(fd, "wb");
    // fdopen takes over the descriptor only when it succeeds; after a failure it must be closed
    // here.
    if (!f) ::close(fd);
    return f;
}

void makeDpiAware() {}
void raiseTimerResolution() {}
void restoreTimerResolution() {}

void sleepMs(int ms) {
    // 1500 ms becomes 1 s and 500,000,000 ns, as the nanosecond part must stay below one second.
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    // A signal can end the sleep early. nanosleep then writes the remaining time back into ts, so
    // the loop sleeps only the rest.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

void yieldThread() { sched_yield(); }

uint64_t tickCountMs() {
    timespec ts;
    // The monotonic clock does not jump when the system time is set, so differences between two
    // readings stay usable.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void showErrorBox(const std::string&) {}

bool getEnv(const char* name, std::string& out) {
    const char* v = std::getenv(name);
    if (!v) return false;
    out = v;
    return true;
}
