/*
 * Checks number formatting, and file writes that go through a temporary neighbour so that a failed
 * write leaves the old contents readable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/textio.h"

namespace fs = std::filesystem;

TEST(TextIo, FloatsHaveSixSignificantDigits) {
    // Six digits round 3.14159265 to 3.14159, and 1234567, which needs seven, switches to exponent
    // form.
    struct Case { double v; const char* s; } cases[] = {
        {0, "0"}, {1.5, "1.5"}, {-0.25, "-0.25"}, {3.14159265, "3.14159"}, {1234567.0, "1.23457e+06"},
        {1e-7, "1e-07"}, {4182.8, "4182.8"}, {1e100, "1e+100"},
    };
    for (auto c : cases) EXPECT_EQ(fmtFloat(c.v), c.s);
}

TEST(TextIo, AtomicWriteReplacesAndKeepsOldFileOnFailure) {
    // The folder name can repeat between runs, so leftovers of an interrupted one are removed
    // before anything is written.
    fs::path dir = fs::temp_directory_path() / ("qb_textio_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::path f = dir / "progress.txt";
    std::string err;
    ASSERT_TRUE(writeFileAtomic(f, "money 10\n", err)) << err;
    ASSERT_TRUE(writeFileAtomic(f, "money 20\n", err)) << err;
    std::string back;
    ASSERT_TRUE(readFileBytes(f, back, err));
    EXPECT_EQ(back, "money 20\n");
    EXPECT_FALSE(fs::exists(dir / "progress.txt.tmp"));

    // A folder in the way of the temporary file makes the write fail: the old file must survive.
    fs::create_directories(dir / "progress.txt.tmp");
    EXPECT_FALSE(writeFileAtomic(f, "money 0\n", err));
    EXPECT_FALSE(err.empty());
    ASSERT_TRUE(readFileBytes(f, back, err));
    EXPECT_EQ(back, "money 20\n");

    EXPECT_FALSE(readFileBytes(dir / "missing.txt", back, err));
    // The file holds 9 bytes, so a limit of 3 must make the read fail.
    EXPECT_FALSE(readFileBytes(f, back, err, 3));  // over the size limit
    fs::remove_all(dir);
}
