/*
 * Checks reading and writing of ini files against real files in the temporary folder. Each test
 * owns a TempIni, writes a starting text, calls the profile functions on its path and looks at the
 * result through the same functions or as raw text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "afx/profile.h"

namespace {
// Owns one ini path for the length of a test and deletes the file at both ends, so a leftover from
// a broken run cannot leak in. It must be built inside a running test, because the file name uses
// current_test_info(), which is null elsewhere.
struct TempIni {
    std::filesystem::path path;
    TempIni() {
        path = std::filesystem::temp_directory_path() /
               ("afx_profile_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".ini");
        std::filesystem::remove(path);
    }
    ~TempIni() { std::filesystem::remove(path); }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // text is on disk before a profile function opens it.
    void Write(const std::string& text) { std::ofstream(path) << text; }
    std::string Read() const {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The pointer belongs to path and is good while this object lives.
    const char* c() const { return path.c_str(); }
};
}  // namespace

TEST(Profile, ReadRulesOfTheWindowsProfileFunctions) {
    TempIni ini;
    ini.Write(
        "; comment\n[Data_Base]\n  Host = 127.0.0.1  \nport=3307\nname=\"quoted value\"\nlong=中文中文中文\n"
        "[other]\nhost=elsewhere\n");
    // Section and key match without regard to case, and the blanks around key and value are
    // dropped.
    EXPECT_EQ(GetPrivateProfileString("data_base", "HOST", "x", 50, ini.c()), "127.0.0.1");
    EXPECT_EQ(GetPrivateProfileString("data_base", "missing", "dflt", 50, ini.c()), "dflt");
    // "host" exists in two sections, yet an unknown section gives the default and not a value from
    // elsewhere.
    EXPECT_EQ(GetPrivateProfileString("nosection", "host", "dflt", 50, ini.c()), "dflt");
    EXPECT_EQ(GetPrivateProfileString("data_base", "name", "", 50, ini.c()), "quoted value");
    // The size counts a closing zero byte: 5 leaves room for the four characters "127.".
    EXPECT_EQ(GetPrivateProfileString("data_base", "host", "", 5, ini.c()), "127.");
    // Size 10 leaves 9 bytes, exactly three characters of 3 bytes each.
    EXPECT_EQ(GetPrivateProfileString("data_base", "long", "", 10, ini.c()), "中文中");
    // The default is cut by the same rule as a stored value, here to 9 characters.
    EXPECT_EQ(GetPrivateProfileString("data_base", "x", "0123456789abc", 10, ini.c()), "012345678");
    EXPECT_EQ(GetPrivateProfileInt("data_base", "port", 0, ini.c()), 3307);
    EXPECT_EQ(GetPrivateProfileInt("data_base", "nothing", -5, ini.c()), -5);
    EXPECT_EQ(GetPrivateProfileString("a", "b", "dflt", 50, "/nonexistent/file.ini"), "dflt");
}

TEST(Profile, WritingKeepsEverythingElse) {
    TempIni ini;
    ASSERT_TRUE(WritePrivateProfileString("server", "port", "21", ini.c()));  // creates the file
    EXPECT_EQ(GetPrivateProfileString("server", "port", "", 50, ini.c()), "21");

    ini.Write("; keep me\n[A]\nk1=v1\nk2=v2\n\n[B]\nx=1\n");
    // "a" and "K2" must find the existing [A] and k2 and change that line. A second, differently
    // cased entry would leave "v2" as the first match.
    ASSERT_TRUE(WritePrivateProfileString("a", "K2", "new", ini.c()));
    ASSERT_TRUE(WritePrivateProfileString("A", "k3", "added", ini.c()));
    ASSERT_TRUE(WritePrivateProfileString("C", "y", "2", ini.c()));
    EXPECT_EQ(GetPrivateProfileString("A", "k1", "", 50, ini.c()), "v1");
    EXPECT_EQ(GetPrivateProfileString("A", "k2", "", 50, ini.c()), "new");
    EXPECT_EQ(GetPrivateProfileString("A", "k3", "", 50, ini.c()), "added");
    EXPECT_EQ(GetPrivateProfileString("B", "x", "", 50, ini.c()), "1");
    EXPECT_EQ(GetPrivateProfileString("C", "y", "", 50, ini.c()), "2");
    EXPECT_NE(ini.Read().find("; keep me"), std::string::npos);
    // k3 lands inside [A], before [B].
    EXPECT_LT(ini.Read().find("k3=added"), ini.Read().find("[B]"));

    // A null value removes the key; a null key, further down, removes the whole section.
    ASSERT_TRUE(WritePrivateProfileString("A", "k1", nullptr, ini.c()));
    EXPECT_FALSE(ProfileKeyExists("A", "k1", ini.c()));
    ASSERT_TRUE(WritePrivateProfileString("B", nullptr, nullptr, ini.c()));
    EXPECT_FALSE(ProfileKeyExists("B", "x", ini.c()));
    // Removing [B] must leave the other sections alone.
    EXPECT_TRUE(ProfileKeyExists("C", "y", ini.c()));

    // The folder does not exist and is not created, so the write reports failure.
    EXPECT_FALSE(WritePrivateProfileString("A", "k", "v", "/nonexistent-dir/x.ini"));
}

TEST(Profile, ControlCharactersCannotPlantKeysOrSections) {
    TempIni ini;
    ini.Write("[data_base]\nport=3306\n");
    const std::string before = ini.Read();
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"data_base", "passwd", "x\n[server]\nserver_ip=evil"},
        {"data_base", "passwd", "x\rport=1"},
        {"data_base", "pass\nport", "1"},
        {"data\n[server", "k", "v"},
        {"data_base", "passwd", "tab\there"},
        {"data_base", "passwd", "del\x7f"},
    };
    // Written as it stands, the first value would become three lines: the key, a [server] header
    // and a server_ip entry. Such a call must fail and leave the file byte for byte as it was,
    // which the comparison with before shows. Tab and DEL are refused as well, though they break
    // no line.
    for (const Case& c : cases) {
        EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, ini.c())) << c.value;
        EXPECT_EQ(ini.Read(), before) << c.value;
    }
    // Blanks and multi-byte characters are not control characters and must still be accepted.
    EXPECT_TRUE(WritePrivateProfileString("data_base", "passwd", "中文 and spaces", ini.c()));
    EXPECT_EQ(GetPrivateProfileString("data_base", "passwd", "", 50, ini.c()), "中文 and spaces");
}
