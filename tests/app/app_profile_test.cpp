// Local profiles in a temporary folder: messages, the 48-byte file, salts, the hash against an
// independent PBKDF2, case-insensitive names, password wiping and the legacy import.
#include <gtest/gtest.h>

#include "tests/app/file_helpers.h"

#include <openssl/hmac.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "app/crypto.h"
#include "app/profiles.h"
#include "app/seams.h"
#include "app/settings.h"
#include "app/shell.h"

namespace fs = std::filesystem;

namespace {

// PBKDF2-HMAC-SHA256 written out from the definition on top of a one-shot HMAC.
std::vector<uint8_t> referencePbkdf2(const std::string& pw, const uint8_t* salt, size_t saltLen, uint32_t iters) {
    // One SHA-256 digest is 32 bytes, exactly the key length wanted, so a single PBKDF2 block is
    // the whole result and no loop over blocks is needed.
    std::vector<uint8_t> out(32);
    std::vector<uint8_t> msg(salt, salt + saltLen);
    // The block number, 1 as a big-endian 32-bit integer, follows the salt in the first HMAC only.
    msg.insert(msg.end(), {0, 0, 0, 1});
    uint8_t u[32];
    unsigned len = 0;
    HMAC(EVP_sha256(), pw.data(), int(pw.size()), msg.data(), msg.size(), u, &len);
    std::memcpy(out.data(), u, 32);
    // Starts at 1 because the HMAC above was the first iteration; with iters 1 the loop does not
    // run and the result is that first digest.
    for (uint32_t i = 1; i < iters; ++i) {
        // Each round hashes the previous digest, not the running XOR in out, so the two buffers
        // must stay separate.
        HMAC(EVP_sha256(), pw.data(), int(pw.size()), u, 32, u, &len);
        for (int k = 0; k < 32; ++k) out[k] ^= u[k];
    }
    return out;
}

// Gives each test its own profile folder and a blank form. The profile code works on globals, so
// SetUp must point profileDir at the folder before the first submit.
class ProfileTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qb_profiles_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                          "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Files left by an interrupted run would make the first creation fail with the name
        // already taken.
        fs::remove_all(dir);
        fs::create_directories(dir);
        profileDir = dir;
        // With no legacy path, creating a profile imports nothing; the import test sets its own.
        legacySettingsPath.clear();
        signInForm = SignInForm();
        profileName.clear();
        profileHashIterations = 1000;  // the full count runs in its own test
    }
    void TearDown() override {
        profileHashIterations = kProfileIterations;
        fs::remove_all(dir);
    }
    // Fills the form and submits it as the player would. The "\x01" default stands for "same as
    // the password", which leaves an empty confirmation free to be passed as a real value.
    void submit(bool create, const std::string& name, const std::string& pw, const std::string& confirm = "\x01") {
        signInForm.createMode = create;
        signInForm.name = name;
        signInForm.password = pw;
        signInForm.confirm = confirm == "\x01" ? pw : confirm;
        submitProfileForm();
    }
};

}  // namespace

// Checks the production PBKDF2 against fixed answers. Counts 1 and 2 catch an off-by-one in the
// iteration loop, which 4096 alone would only show as a wrong digest.
TEST(Crypto, KnownPbkdf2Vectors) {
    struct V {
        uint32_t iters;
        const char* want;
    } vs[] = {{1, "120fb6cffcf8b32c43e7225256c4f837a86548c92ccc35480805987cb70be17b"},
              {2, "ae4d0c95af6b46d32d0adff928f06dd02a303f8ef3c251dfd6e2d85a95474c43"},
              {4096, "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"}};
    for (const V& v : vs) {
        uint8_t out[32];
        ASSERT_TRUE(pbkdf2Sha256(reinterpret_cast<const uint8_t*>("password"), 8, reinterpret_cast<const uint8_t*>("salt"),
                                 4, v.iters, out, 32));
        EXPECT_EQ(hex(out, 32), v.want) << v.iters;
    }
    // Both buffers start as zeros, so a generator that reports success without writing anything
    // would leave them equal and fail here.
    uint8_t a[16] = {}, b[16] = {};
    ASSERT_TRUE(randomBytes(a, 16));
    ASSERT_TRUE(randomBytes(b, 16));
    EXPECT_NE(hex(a, 16), hex(b, 16));
    uint8_t d[32];
    ASSERT_TRUE(sha256(reinterpret_cast<const uint8_t*>("abc"), 3, d));
    EXPECT_EQ(hex(d, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A null pointer with length zero has to be accepted as the empty message.
    ASSERT_TRUE(sha256(nullptr, 0, d));
    EXPECT_EQ(hex(d, 32), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ProfileNames, FindBadNameChar) {
    // The expected value is the byte index of the first character not allowed, or -1 if there is
    // none. The accented letter is two UTF-8 bytes and is reported at its first, 0. An empty name
    // also gives -1, so the form has to refuse it separately.
    struct Case {
        std::string name;
        int64_t want;
    } cases[] = {{"Nova", -1},   {"a", -1},      {"7", -1},      {"_-_", -1},   {"Rider_01-x", -1}, {"", -1},
                 {"No va", 2},   {"a.b", 1},     {"\xc3\xa9t", 0}, {"abc!", 3}, {"x/y", 1},         {"..", 0}};
    for (const Case& c : cases) EXPECT_EQ(findBadNameChar(c.name), c.want) << c.name;
}

TEST_F(ProfileTest, CreateThenSignIn) {
    submit(true, "Nova", "secret1");
    EXPECT_EQ(signInForm.message, "Account created. Sign in to ride.");
    EXPECT_FALSE(signInForm.createMode);
    EXPECT_EQ(signInForm.focus, 1);
    EXPECT_TRUE(signInForm.password.empty() && signInForm.confirm.empty());
    std::string file = readAll(dir / "rider_Nova.qb1");
    ASSERT_EQ(file.size(), 48u);
    auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    // The file is a 16-byte salt followed by the 32-byte hash. The reference recomputes the hash
    // from the salt just read, using the reduced count of 1000 set in SetUp.
    EXPECT_EQ(hex(bytes + 16, 32), hex(referencePbkdf2("secret1", bytes, 16, 1000).data(), 32));

    submit(false, "Nova", "secret1");
    EXPECT_FALSE(signInForm.active);
    EXPECT_EQ(profileName, "Nova");
    EXPECT_TRUE(signInForm.message.empty());
    EXPECT_TRUE(signInForm.password.empty());
    // The path carries no extension: it is the stem from which the rider's settings file and ghost
    // folder are named.
    EXPECT_EQ(profilePath(), dir / "rider_Nova");
}

TEST_F(ProfileTest, FormMessagesAndFocus) {
    // The order of the checks shows in the messages: the name comes first, then an empty password,
    // then its length, then the confirmation. An unknown name gets the same message as a wrong
    // password, so the form does not tell which of the two was wrong.
    struct Case {
        bool create;
        std::string name, pw, confirm, message;
        int focus;
    } cases[] = {
        {false, "", "pw", "pw", "Use letters, numbers, _ or - in your name.", 0},
        {true, "a b", "secret1", "secret1", "Use letters, numbers, _ or - in your name.", 0},
        {true, "Nova", "", "", "Enter your password.", 1},
        {true, "Nova", "12345", "12345", "Use at least 6 characters.", 1},
        {true, "Nova", "123456", "123457", "Passwords do not match.", 1},
        {false, "Ghost", "whatever", "", "Check your username and password.", 1},
    };
    for (const Case& c : cases) {
        // Clears the message and focus of the previous case, which could otherwise satisfy the
        // checks below.
        signInForm = SignInForm();
        submit(c.create, c.name, c.pw, c.confirm);
        SCOPED_TRACE(c.name + "/" + c.pw);
        EXPECT_EQ(signInForm.message, c.message);
        EXPECT_EQ(signInForm.focus, c.focus);
        EXPECT_TRUE(signInForm.active);
        // Every refusal, the early ones included, leaves no password behind.
        EXPECT_TRUE(signInForm.password.empty());
        EXPECT_TRUE(signInForm.confirm.empty());
    }
    // None of the refused creations may have left a profile file.
    EXPECT_FALSE(anyProfileIn(dir));
    submit(true, "Nova", "123456");  // six characters are enough
    EXPECT_EQ(signInForm.message, "Account created. Sign in to ride.");
}

TEST_F(ProfileTest, WrongPasswordAndDamagedFilesAreRefused) {
    submit(true, "Nova", "secret1");
    submit(false, "Nova", "secret2");
    EXPECT_EQ(signInForm.message, "Check your username and password.");
    EXPECT_TRUE(signInForm.active);
    std::string file = readAll(dir / "rider_Nova.qb1");
    {
        // The copy is one byte short of 48 and keeps the right salt, so the correct password must
        // still be refused. The inner scope closes the stream, putting the bytes on disk before
        // the sign-in reads them.
        std::ofstream out(dir / "rider_Short.qb1", std::ios::binary);
        out.write(file.data(), 47);
    }
    submit(false, "Short", "secret1");
    EXPECT_EQ(signInForm.message, "Check your username and password.");
}

TEST_F(ProfileTest, NamesDifferingOnlyByCaseAreOneProfile) {
    submit(true, "Nova", "secret1");
    std::string before = readAll(dir / "rider_Nova.qb1");
    submit(true, "Nova", "another1");
    EXPECT_EQ(signInForm.message, "Name taken. Try signing in.");
    // Where file names are case-sensitive, rider_NOVA.qb1 is a different path, so looking for that
    // exact file would miss the clash.
    submit(true, "NOVA", "another1");
    EXPECT_EQ(signInForm.message, "Name taken. Try signing in.");
    EXPECT_FALSE(fs::exists(dir / "rider_NOVA.qb1"));
    EXPECT_EQ(readAll(dir / "rider_Nova.qb1"), before);  // untouched
    // Signing in with another case finds the profile and keeps its stored spelling.
    submit(false, "nova", "secret1");
    EXPECT_FALSE(signInForm.active);
    EXPECT_EQ(profileName, "Nova");
    EXPECT_EQ(profilePath(), dir / "rider_Nova");
}

TEST_F(ProfileTest, SamePasswordDifferentSalts) {
    submit(true, "One", "samepass");
    submit(true, "Two", "samepass");
    std::string a = readAll(dir / "rider_One.qb1"), b = readAll(dir / "rider_Two.qb1");
    ASSERT_EQ(a.size(), 48u);
    ASSERT_EQ(b.size(), 48u);
    // The salt is random for each profile, so equal passwords cannot be recognised by comparing
    // the stored hashes.
    EXPECT_NE(a.substr(0, 16), b.substr(0, 16));
    EXPECT_NE(a.substr(16), b.substr(16));
}

TEST_F(ProfileTest, UnwritableFolderGivesWriteMessage) {
    // Two missing levels make the write fail, since creating a profile does not create its folder.
    // The form then stays in create mode.
    profileDir = dir / "missing" / "deeper";
    submit(true, "Nova", "secret1");
    EXPECT_EQ(signInForm.message, "Could not write the profile.");
    EXPECT_TRUE(signInForm.createMode);
}

TEST_F(ProfileTest, LegacySettingsImportedOnce) {
    fs::create_directories(dir / "legacy");
    legacySettingsPath = dir / "legacy" / "settings.txt";
    std::ofstream(legacySettingsPath) << "money 500\n";
    {
        std::ofstream(dir / "rider_Two.txt") << "money 7\n";  // an existing progress file is never overwritten
    }
    submit(true, "Two", "secret1");
    // The marker is written even though the existing progress file kept the old settings from
    // being copied.
    EXPECT_TRUE(fs::exists(dir / "imported"));
    EXPECT_EQ(readAll(dir / "rider_Two.txt"), "money 7\n");
    // The marker now exists: a later profile gets nothing.
    submit(true, "Three", "secret1");
    EXPECT_FALSE(fs::exists(dir / "rider_Three.txt"));

    // Without the marker the import is open again, so the next profile created receives the legacy
    // file.
    fs::remove(dir / "imported");
    submit(true, "Four", "secret1");
    EXPECT_EQ(readAll(dir / "rider_Four.txt"), "money 500\n");
    // No legacy path: no marker, no copy.
    fs::remove(dir / "imported");
    legacySettingsPath.clear();
    submit(true, "Five", "secret1");
    EXPECT_FALSE(fs::exists(dir / "imported"));
    EXPECT_FALSE(fs::exists(dir / "rider_Five.txt"));
}

TEST_F(ProfileTest, WipeZerosTheWholeBuffer) {
    signInForm.password = "hunter22";
    signInForm.confirm = "hunter22";
    // Taken before the wipe so the old characters can be looked at through it afterwards. Clearing
    // the string alone would zero only the first byte, so the other seven of the eight prove the
    // overwrite.
    const char* p = signInForm.password.data();
    wipePasswords(signInForm);
    EXPECT_TRUE(signInForm.password.empty());
    EXPECT_EQ(signInForm.password.data(), p);  // same buffer, kept for the next attempt
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(p[i], 0);
}

TEST_F(ProfileTest, FullIterationCount) {
    profileHashIterations = kProfileIterations;
    submit(true, "Full", "correct horse");
    ASSERT_EQ(signInForm.message, "Account created. Sign in to ride.");
    std::string file = readAll(dir / "rider_Full.qb1");
    ASSERT_EQ(file.size(), 48u);
    auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    // The count is written as a literal to pin kProfileIterations. The 48 bytes hold only salt and
    // hash, so after a change of the constant existing profiles would no longer accept their
    // passwords.
    EXPECT_EQ(hex(bytes + 16, 32), hex(referencePbkdf2("correct horse", bytes, 16, 600000).data(), 32));
    submit(false, "Full", "correct horse");
    EXPECT_FALSE(signInForm.active);
}

TEST_F(ProfileTest, SignedInProfileBecomesCurrent) {
    submit(true, "Nova", "secret1");
    submit(false, "nova", "secret1");
    ASSERT_FALSE(signInForm.active);
    // Both files set money, fov and msaa to different values, so each check below shows which file
    // won. The live money of 3 is in neither, so it must be replaced by loading.
    std::ofstream(dir / "rider_Nova.txt") << "money 500\nfov 80\nmsaa 1\n";
    std::ofstream(dir / "settings_device.txt") << "gfxv 2\nfov 70\nmsaa 2\nmoney 9\n";
    fs::path oldDevice = deviceSettingsPath;
    deviceSettingsPath = dir / "settings_device.txt";
    liveSettings().money = 3;
    activateSignedInProfile();
    EXPECT_EQ(profileSettingsPath, dir / "rider_Nova.txt");
    EXPECT_TRUE(fs::is_directory(dir / "rider_Nova"));  // the rider's ghost folder
    const Settings& s = liveSettings();
    EXPECT_EQ(s.money, 500);      // progress follows the profile
    EXPECT_FLOAT_EQ(s.fov, 70);   // per-machine fields follow the device file
    EXPECT_EQ(s.gfx.msaa, 2);
    EXPECT_FALSE(s.gfx.hwrt);     // graphics start values under the files
    // The checks above are EXPECTs, so a failed one still reaches these lines and the globals do
    // not leak into later tests.
    deviceSettingsPath = oldDevice;
    profileSettingsPath.clear();
    liveSettings() = Settings();
}
