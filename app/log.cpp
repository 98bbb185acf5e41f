// Start-up log, fatal path, executable folder and clock (portable part; the crash handlers are in
// crash_win32.cpp and crash_posix.cpp).
#include "app/log.h"

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/platform.h"

namespace {
std::FILE* logFile = nullptr;
std::filesystem::path logFilePath;
std::filesystem::path logDirOverride;
// Published apart from logFile, so the descriptor can be read without touching the stream.
std::atomic<int> logFd{-1};
char crashPath[4096] = {};
// Set by the first prepareCrashLog; from then on setLogDir must record the path again.
bool crashPathWanted = false;

std::filesystem::path logFileFor() {
    std::filesystem::path dir = logDirOverride.empty() ? exeDir() : logDirOverride;
    return dir / "startup.log";
}
}  // namespace

bool fatalMayBlock = false;

std::filesystem::path exeDir() {
    std::string s = platformExePath().string();
    // Either slash counts, and the separator is kept: "/opt/game/app" gives "/opt/game/".
    size_t cut = s.find_last_of("\\/");
    if (cut == std::string::npos) return {};
    return std::filesystem::path(s.substr(0, cut + 1));
}

double clockSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

const std::filesystem::path& logPath() { return logFilePath; }

void setLogDir(const std::filesystem::path& dir) {
    // The old file is closed first, so the next logLine opens one in the new folder.
    closeLog();
    logDirOverride = dir;
    if (crashPathWanted) prepareCrashLog();
}

void prepareCrashLog() {
    crashPathWanted = true;
    const std::string s = logFileFor().string();
    // Cleared before the length test, so a path of 4096 bytes or more leaves an empty string
    // rather than a cut one.
    crashPath[0] = 0;
    if (s.size() < sizeof crashPath) std::memcpy(crashPath, s.c_str(), s.size() + 1);
}

int logDescriptor() { return logFd.load(); }

const char* crashLogPath() { return crashPath; }

void closeLog() {
    // Withdrawn before fclose, so no reader is handed a descriptor that is already closed.
    logFd = -1;
    if (logFile) std::fclose(logFile);
    logFile = nullptr;
    logFilePath.clear();
}

void logLine(const std::string& text) {
    if (!logFile) {
        std::filesystem::path p = logFileFor();
        logFile = openFile(p, "w");  // text mode: CR LF on Windows
        // The file opens on first use. After a failure this line is lost, but the next call tries
        // again.
        if (!logFile) return;
        logFilePath = p;
#ifndef _WIN32
        logFd = fileno(logFile);
#endif
    }
    std::fwrite(text.data(), 1, text.size(), logFile);
    std::fputc('\n', logFile);
    std::fflush(logFile);
}

void logf(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    // Text beyond 1023 bytes is cut, still terminated.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    logLine(buf);
}

void fatal(const std::string& text) {
    logLine(text);
    std::fprintf(stderr, "Quillbrand: %s\n", text.c_str());
    std::fflush(stderr);
    // An unattended run (tests, capture modes, Linux) must never wait for a person.
    if (fatalMayBlock) showErrorBox(text);
    if (logFile) std::fflush(logFile);
    // Ends at once without destructors or exit handlers, and stdio buffers need not be written, so
    // both streams are flushed above.
    std::_Exit(1);
}
