/*
 * Checks how secrets are stored and opened again with a key kept in a file. The fixture gives each
 * test its own configuration folder, so the first ProtectSecret of a test makes a new key there
 * and the user's own key is not touched. Deleting the key file within a test stands for a lost
 * key, and protecting another value afterwards for a changed one.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "afx/protect.h"

namespace {

// Points the key at a private folder for the test's lifetime.
class ProtectTest : public ::testing::Test {
protected:
    // The process id and test name in the folder name keep parallel runs apart. The old variable
    // is copied before setenv, which may invalidate the pointer that getenv returned.
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("karvelo-protect-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        m_hadOld = old != nullptr;
        if (old)
            m_old = old;
        ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    // An unset variable must end up unset again and not empty, hence the separate flag.
    void TearDown() override {
        if (m_hadOld) {
            ::setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        std::filesystem::remove_all(m_dir);
    }
    std::filesystem::path m_dir;
    std::string m_old;
    // Tells a variable that was set to "" from one that was not set, which m_old alone cannot do.
    bool m_hadOld = false;
};

}  // namespace

TEST_F(ProtectTest, RoundTripKeepsTextAndHidesIt) {
    for (const char* secret : {"qomvu", "", "p@ss'w\"o`rd\\", "密碼123"}) {
        CString stored;
        ASSERT_TRUE(ProtectSecret(secret, stored));
        EXPECT_TRUE(IsProtectedSecret(stored));
        // An empty secret is skipped because a search for "" says nothing about whether the text
        // is hidden.
        if (*secret) {
            EXPECT_EQ(stored.Find(secret), -1) << secret;
        }
        CString back;
        ASSERT_TRUE(UnprotectSecret(stored, back));
        EXPECT_EQ(back, secret);
    }
    // The key file exists by now because protecting the values above made it. The mask drops the
    // file type bits, leaving the permissions: read and write for the owner, nothing for others.
    struct stat st {};
    ASSERT_EQ(::stat(GetSecretKeyFile(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProtectTest, PlainValuesPassAndTamperedOrForeignValuesFail) {
    CString back;
    // A value without the marker counts as plain text and comes back unchanged.
    EXPECT_TRUE(UnprotectSecret("plain", back));
    EXPECT_EQ(back, "plain");

    CString stored;
    ASSERT_TRUE(ProtectSecret("secret", stored));
    CString tampered = stored;
    // Picks B when the character is already A, so the stored value really changes.
    tampered.SetAt(tampered.GetLength() - 3, tampered.GetAt(tampered.GetLength() - 3) == 'A' ? 'B' : 'A');
    EXPECT_FALSE(UnprotectSecret(tampered, back));
    EXPECT_FALSE(UnprotectSecret(CString(kProtectedSecretMarker) + "!!notbase64", back));

    // Another user's key (here: a fresh key) cannot open it.
    std::filesystem::remove(GetSecretKeyFile().str());
    CString other;
    // Protecting any value makes the new key. Without this call the next check would fail for want
    // of a key, not because the key is a different one.
    ASSERT_TRUE(ProtectSecret("x", other));
    EXPECT_FALSE(UnprotectSecret(stored, back));
    // A failed opening must leave the output empty.
    EXPECT_TRUE(back.IsEmpty());
}

TEST_F(ProtectTest, OpeningSaysWhyAValueCannotBeOpened) {
    CString stored;
    ASSERT_TRUE(ProtectSecret("secret", stored));
    const CString marker = kProtectedSecretMarker;
    struct Case {
        CString stored;
        SecretState state;
    } cases[] = {
        {"plain", SecretState::Opened},
        {stored, SecretState::Opened},
        {marker, SecretState::Damaged},  // the marker and nothing after it
        {marker + "!!notbase64", SecretState::Damaged},
        {marker + "QUJD", SecretState::Damaged},  // too short to hold a secret
    };
    for (const Case& c : cases) {
        // Starting from "stale" proves that a failure clears the output and does not just leave it
        // alone.
        CString back = "stale";
        EXPECT_EQ(OpenSecret(c.stored, back), c.state) << c.stored;
        EXPECT_EQ(back.IsEmpty(), c.state != SecretState::Opened) << c.stored;
    }
    // Without a key file, then under another key.
    std::filesystem::remove(GetSecretKeyFile().str());
    CString back;
    // This must come before the next ProtectSecret, which makes a new key and turns the answer
    // from NoKey into OtherKey.
    EXPECT_EQ(OpenSecret(stored, back), SecretState::NoKey);
    CString other;
    ASSERT_TRUE(ProtectSecret("x", other));
    EXPECT_EQ(OpenSecret(stored, back), SecretState::OtherKey);
}
