// Start-up log, fatal path and crash handler, each in a child process.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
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
