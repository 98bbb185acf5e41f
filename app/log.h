// Start-up log, fatal errors, crash handler, the executable's folder and the monotonic clock.
//
// logLine appends one line to "startup.log" beside the executable (truncated on the first line of a
// run, flushed after every line). fatal ends the process with exit code 1 after logging; it shows a
// message box only on Windows interactive runs, never in unattended ones. The crash handler writes
// "CRASH code ..." and up to 24 stack frames to the same log.
#pragma once

#include <filesystem>
#include <string>

// Appends `text` and a line feed to the start-up log; does nothing while the log cannot be opened.
void logLine(const std::string& text);
// printf-style logLine.
void logf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Logs `text`, prints it to stderr, shows it in a box when `fatalMayBlock` is set, exits with code 1.
[[noreturn]] void fatal(const std::string& text);
// Whether fatal may wait for a message box: set only on interactive Windows runs.
extern bool fatalMayBlock;

// The executable's folder with a trailing separator; empty when its path is unknown.
std::filesystem::path exeDir();
// Monotonic seconds.
double clockSeconds();

// Installs the crash handler (first thing at start-up). Safe to call more than once.
void installCrashHandler();
// The path of the open log (empty when none); the crash handler appends to it.
const std::filesystem::path& logPath();
// Flushes and closes the log (the next logLine starts a new file); used by tests.
void closeLog();
// Overrides the log's folder (tests); empty restores exeDir.
void setLogDir(const std::filesystem::path& dir);

// For the Linux crash handler, which may call nothing that allocates or locks: prepareCrashLog records the
// path the log opens at in static memory (done at install and whenever the folder changes); logDescriptor
// is the open log's file descriptor or -1, and crashLogPath the recorded path ("" when none fits).
void prepareCrashLog();
int logDescriptor();
const char* crashLogPath();
