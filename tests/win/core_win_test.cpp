// Foundation behaviour that depends on the Windows C runtime and file system.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/textio.h"

namespace fs = std::filesystem;

TEST(WinCore, FloatTextMatchesLinux) {
    EXPECT_EQ(fmtFloat(1234567.0), "1.23457e+06");
    EXPECT_EQ(fmtFloat(1e-7), "1e-07");
    EXPECT_EQ(fmtFloat(0.1), "0.1");
}

TEST(WinCore, AtomicWriteReplacesExistingFile) {
    fs::path dir = fs::temp_directory_path() / "qb_win_textio";
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path f = dir / L"rider_\u00e9.txt";  // non-ASCII names go through the wide API
    std::string err, back;
    ASSERT_TRUE(writeFileAtomic(f, "a", err)) << err;
    ASSERT_TRUE(writeFileAtomic(f, "bb", err)) << err;
    ASSERT_TRUE(readFileBytes(f, back, err)) << err;
    EXPECT_EQ(back, "bb");
    fs::remove_all(dir);
}
