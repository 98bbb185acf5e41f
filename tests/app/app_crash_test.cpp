// Start-up log, fatal path and crash handler, each in a child process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "app/log.h"

namespace fs = std::filesystem;

namespace {

fs::path tempDir(const char* tag) {
    fs::path d = fs::temp_directory_path() / (std::string("qb_log_") + tag + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

std::vector<std::string> lines(const fs::path& p) {
    std::ifstream in(p);
    std::vector<std::string> out;
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

volatile int* volatile nowhere = nullptr;

int crashDeep(int n);
int (*volatile descend)(int) = crashDeep;  // an indirect call the compiler cannot fold into a loop

const int kFaultLine = __LINE__ + 3;  // the line of the fault below

__attribute__((noinline)) int crashDeep(int n) {
    if (n == 0) return *nowhere;  // the fault
    int r = descend(n - 1);
    return r + n;
}

void (*volatile release)(void*) = std::free;

// Frees a block twice once another thread has run, so the allocator takes its arena lock and aborts while
// holding it: a crash handler that allocates, or forks, waits on that lock for ever.
__attribute__((noinline)) void crashInsideTheAllocator() {
    std::thread([] {}).join();
    void* a = std::malloc(4000);
    void* b = std::malloc(4000);  // keeps a away from the top of the heap
    release(a);
    release(a);
    std::free(b);
}

}  // namespace

TEST(StartupLog, EachRunStartsEmptyAndLinesAreFlushed) {
    fs::path d = tempDir("runs");
    setLogDir(d);
    logLine("first run");
    EXPECT_EQ(lines(d / "startup.log"), std::vector<std::string>{"first run"});  // flushed at once
    closeLog();
    logLine("second run");
    logf("value %d", 7);
    EXPECT_EQ(lines(d / "startup.log"), (std::vector<std::string>{"second run", "value 7"}));
    setLogDir({});
    fs::remove_all(d);
}

TEST(StartupLog, UnwritableFolderLeavesNoLogAndNoError) {
    setLogDir("/nonexistent/qb");
    logLine("lost");
    EXPECT_TRUE(logPath().empty());
    setLogDir({});
}

TEST(StartupLog, ExeDirEndsWithSeparator) {
    std::string d = exeDir().string();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back(), '/');
    EXPECT_TRUE(fs::exists(fs::path(d) / "test_app"));
    double a = clockSeconds(), b = clockSeconds();
    EXPECT_LE(a, b);
}

TEST(FatalDeathTest, LogsPrintsAndExitsOneWithoutWaiting) {
    fs::path d = tempDir("fatal");
    EXPECT_EXIT(
        {
            setLogDir(d);
            fatalMayBlock = false;
            logLine("window");
            fatal("Game profiles folder unavailable");
        },
        ::testing::ExitedWithCode(1), "Game profiles folder unavailable");
    EXPECT_EQ(lines(d / "startup.log"), (std::vector<std::string>{"window", "Game profiles folder unavailable"}));
    fs::remove_all(d);
}

TEST(CrashDeathTest, DeepCrashLogsCodeAndTwentyFourFrames) {
    fs::path d = tempDir("crash");
    EXPECT_EXIT(
        {
            setLogDir(d);
            installCrashHandler();
            logLine("before");
            crashDeep(60);
        },
        ::testing::ExitedWithCode(128 + 11), "");
    std::vector<std::string> l = lines(d / "startup.log");
    ASSERT_EQ(l.size(), 2u + 24u);
    EXPECT_EQ(l[0], "before");
    EXPECT_EQ(l[1].rfind("CRASH code 0000000b at ", 0), 0u) << l[1];
    for (size_t i = 2; i < l.size(); ++i) {
        SCOPED_TRACE(l[i]);
        EXPECT_EQ(l[i].rfind("  ", 0), 0u);
        EXPECT_NE(l[i].find("crashDeep"), std::string::npos);
        EXPECT_NE(l[i].find("app_crash_test.cpp:"), std::string::npos);
    }
    // The first frame is the faulting line itself.
    std::ostringstream want;
    want << "app_crash_test.cpp:" << kFaultLine;
    EXPECT_NE(l[2].find(want.str()), std::string::npos) << l[2];
    fs::remove_all(d);
}

TEST(CrashDeathTest, CrashInsideTheAllocatorStillLogsAndExits) {
    fs::path d = tempDir("heap");
    EXPECT_EXIT(
        {
            setLogDir(d);
            installCrashHandler();
            logLine("before");
            alarm(60);  // a handler stuck on the allocator's lock ends here, by SIGALRM, not by its exit
            crashInsideTheAllocator();
        },
        ::testing::ExitedWithCode(128 + SIGABRT), "");
    std::vector<std::string> l = lines(d / "startup.log");
    ASSERT_GE(l.size(), 3u);
    EXPECT_EQ(l[0], "before");
    EXPECT_EQ(l[1].rfind("CRASH code 00000006 at ", 0), 0u) << l[1];
    bool caller = false;
    for (size_t i = 2; i < l.size(); ++i) {
        EXPECT_EQ(l[i].rfind("  ", 0), 0u) << l[i];
        caller = caller || (l[i].find("crashInsideTheAllocator") != std::string::npos &&
                            l[i].find("app_crash_test.cpp:") != std::string::npos);
    }
    EXPECT_TRUE(caller) << "the trace does not reach the code that freed twice";
    fs::remove_all(d);
}
