// The shell's Windows backends that wine implements: CNG hashing and random bytes, files and paths,
// known folders, the start-up log, profiles on a case-insensitive file system, the crash filter.
// The Linux build also compiles this folder; these checks exist only on Windows.
#ifdef _WIN32
#include <gtest/gtest.h>

#include "tests/app/file_helpers.h"
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/crypto.h"
#include "app/log.h"
#include "app/platform.h"
#include "app/profiles.h"
#include "app/shell.h"

namespace fs = std::filesystem;

namespace {

fs::path freshDir(const char* tag) {
    fs::path d = fs::temp_directory_path() / tag;
    std::error_code ec;  // a crashed child may still hold a file for a moment
    fs::remove_all(d, ec);
    fs::create_directories(d, ec);
    return d;
}

}  // namespace

TEST(WinApp, CngPbkdf2MatchesKnownVectors) {
    struct V {
        uint32_t iters;
        const char* want;
    } vs[] = {{1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
              {4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"}};
    for (const V& v : vs) {
        uint8_t out[32];
        ASSERT_TRUE(pbkdf2Sha256(reinterpret_cast<const uint8_t*>("password"), 8, reinterpret_cast<const uint8_t*>("salt"),
                                 4, v.iters, out, 32));
        EXPECT_EQ(hex(out, 32), v.want);
    }
    uint8_t a[16], b[16];
    ASSERT_TRUE(randomBytes(a, 16));
    ASSERT_TRUE(randomBytes(b, 16));
    EXPECT_NE(hex(a, 16), hex(b, 16));
    uint8_t d[32];
    ASSERT_TRUE(sha256(reinterpret_cast<const uint8_t*>("abc"), 3, d));
    EXPECT_EQ(hex(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ASSERT_TRUE(sha256(nullptr, 0, d));
    EXPECT_EQ(hex(d, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(WinApp, PathsAndKnownFolders) {
    std::wstring d = exeDir().wstring();
    ASSERT_FALSE(d.empty());
    EXPECT_EQ(d.back(), L'\\');
    EXPECT_TRUE(fs::exists(exeDir() / "test_win.exe"));
    fs::path roaming, pictures;
    ASSERT_TRUE(roamingAppDataDir(roaming));
    EXPECT_TRUE(fs::is_directory(roaming)) << roaming.string();
    EXPECT_TRUE(picturesDir(pictures));
    EXPECT_TRUE(roaming.is_absolute());
}

TEST(WinApp, CreateNewFileRefusesExistingNames) {
    fs::path dir = freshDir("qb_win_files");
    fs::path p = dir / L"rider_\u00e9.qb1";
    bool existed = true;
    std::FILE* f = createNewFile(p, existed);
    ASSERT_NE(f, nullptr);
    EXPECT_FALSE(existed);
    std::fputs("x", f);
    std::fclose(f);
    EXPECT_EQ(createNewFile(p, existed), nullptr);
    EXPECT_TRUE(existed);
    EXPECT_EQ(createNewFile(dir / "missing" / "x", existed), nullptr);
    EXPECT_FALSE(existed);
    fs::remove_all(dir);
}

TEST(WinApp, LogLinesEndWithCarriageReturnLineFeed) {
    fs::path dir = freshDir("qb_win_log");
    setLogDir(dir);
    logLine("window");
    logLine("gfx ok (paced swap chain)");
    closeLog();
    EXPECT_EQ(readAll(dir / "startup.log"), "window\r\ngfx ok (paced swap chain)\r\n");
    setLogDir({});
    fs::remove_all(dir);
}

TEST(WinApp, ProfileFlowWithCng) {
    fs::path dir = freshDir("qb_win_profiles");
    profileDir = dir;
    legacySettingsPath.clear();
    signInForm = SignInForm();
    profileHashIterations = kProfileIterations;
    signInForm.createMode = true;
    signInForm.name = "Nova";
    signInForm.password = signInForm.confirm = "secret1";
    submitProfileForm();
    ASSERT_EQ(signInForm.message, "Account created. Sign in to ride.");
    std::string file = readAll(dir / "rider_Nova.qb1");
    ASSERT_EQ(file.size(), 48u);
    uint8_t want[32];
    ASSERT_TRUE(pbkdf2Sha256(reinterpret_cast<const uint8_t*>("secret1"), 7,
                             reinterpret_cast<const uint8_t*>(file.data()), 16, 600000, want, 32));
    EXPECT_EQ(file.substr(16), std::string(reinterpret_cast<char*>(want), 32));

    signInForm.createMode = true;
    signInForm.name = "NOVA";
    signInForm.password = signInForm.confirm = "other12";
    submitProfileForm();
    EXPECT_EQ(signInForm.message, "Name taken. Try signing in.");

    signInForm.createMode = false;
    signInForm.name = "nova";
    signInForm.password = "secret1";
    submitProfileForm();
    EXPECT_FALSE(signInForm.active);
    EXPECT_EQ(profileName, "Nova");
    EXPECT_TRUE(signInForm.password.empty());
    fs::remove_all(dir);
}

__attribute__((noinline)) static int crashNow() {
    volatile int* volatile p = nullptr;
    return *p;
}

TEST(WinAppDeathTest, CrashFilterLogsCodeAndFrames) {
    fs::path dir = freshDir("qb_win_crash");
    EXPECT_EXIT(
        {
            setLogDir(dir);
            installCrashHandler();
            logLine("before");
            crashNow();
        },
        [](int code) { return code != 0; }, "");
    std::ifstream in(dir / "startup.log");
    std::string l0, l1, l2;
    std::getline(in, l0);
    std::getline(in, l1);
    std::getline(in, l2);
    EXPECT_EQ(l0, "before");
    EXPECT_EQ(l1.rfind("CRASH code c0000005 at ", 0), 0u) << l1;
    // Names and lines come from the symbol map beside the executable.
    EXPECT_EQ(l2.rfind("  ", 0), 0u) << l2;
    EXPECT_NE(l2.find("crashNow"), std::string::npos) << l2;
    EXPECT_NE(l2.find("app_win_test.cpp:"), std::string::npos) << l2;
    std::string l3;
    std::getline(in, l3);
    EXPECT_NE(l3.find("CrashFilterLogsCodeAndFrames"), std::string::npos) << l3;
}
// The whole Windows start-up path in a child process: crash filter, DPI awareness, timer, window class
// and window, known folders, profile folder, log. Wine cannot compile the shader program, so there the
// run must end in the renderer's fatal error, at once and without a message box; on Windows the
// interface check runs its frames and exits normally.
TEST(WinAppDeathTest, InterfaceCheckStartsAndNeverBlocks) {
    fs::path dir = freshDir("qb_win_start");
    EXPECT_EXIT(
        {
            setLogDir(dir);
            std::exit(appMain("--uicheck"));
        },
        [](int code) { return code == 0 || code == 1; }, "");
    std::ifstream in(dir / "startup.log");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_FALSE(lines.empty());
    bool started = false, refused = false;
    for (const std::string& l : lines) {
        started = started || l.rfind("gfx ok", 0) == 0;
        refused = refused || l.rfind("Direct3D 11 could not start: ", 0) == 0;
    }
    // Without a display wine cannot make the window; that is a fatal error of its own.
    bool noWindow = lines[0].rfind("The game window could not be created", 0) == 0;
    EXPECT_TRUE(noWindow || lines[0] == "window") << lines[0];
    EXPECT_TRUE(noWindow || started || refused) << lines.back();
    fs::path roaming;
    ASSERT_TRUE(roamingAppDataDir(roaming));
    EXPECT_TRUE(fs::is_directory(roaming / "Quillbrand"));
}
#endif  // _WIN32
