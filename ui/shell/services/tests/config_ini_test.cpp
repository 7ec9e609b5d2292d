/*
 * Database and file-server settings are written to and read from one config.ini, and the tests
 * check both the returned values and the raw text. Each test creates a ConfigEnvironment first,
 * which supplies a fresh folder, an install.ini and a separate key folder. Passwords are stored
 * sealed, so what a read returns depends on the key file present at that moment. Two tests delete
 * that key file to get a value that can no longer be opened.
 */
#include <gtest/gtest.h>

#include "afx/profile.h"
#include "afx/protect.h"
#include "ui/shell/services/ConfigIni.h"
#include "ui/shell/services/tests/ConfigEnvironment.h"

TEST(ConfigIni, MissingFileGivesTheDefaults) {
    ConfigEnvironment env;
    CDatabaseSettings db;
    // A missing file counts as success. Both passwords and the server address come from the
    // install.ini that ConfigEnvironment wrote.
    ASSERT_TRUE(ReadDatabaseSettings(env.ini(), db));
    EXPECT_EQ(db.server, "localhost");
    EXPECT_EQ(db.user, "root");
    EXPECT_EQ(db.password, "qomvu");
    EXPECT_EQ(db.port, "3306");
    EXPECT_EQ(db.characterSet, "utf8mb4");
    EXPECT_EQ(db.cishu, "0");
    CFtpServerSettings server;
    ASSERT_TRUE(ReadServerSettings(env.ini(), server));
    EXPECT_EQ(server.serverName, "server");
    EXPECT_EQ(server.localName, "001");
    EXPECT_EQ(server.serverAddress, "10.1.2.3");
    EXPECT_EQ(server.userName, "administrator");
    EXPECT_EQ(server.password, "579");
    EXPECT_EQ(server.port, 21);
    EXPECT_EQ(server.characterSet, "gbk");
    EXPECT_EQ(ReadUploadPathType(env.ini()), 0);
    // Reading must not create the file as a side effect.
    EXPECT_FALSE(std::filesystem::exists(env / "config.ini"));
}

TEST(ConfigIni, PasswordsAreStoredProtectedAndOtherContentSurvives) {
    ConfigEnvironment env;
    // The comment, the unknown key and the foreign section must outlive four separate writes to
    // this file.
    env.Put("config.ini",
            "; site notes\n[data_base]\nserver_name=db.example\nlegacy=keep me\n[scanner]\nsource=Fake\n"
            "[server]\nserver_name=fs\nlocal_name=station-9\n");
    CDatabaseSettings db;
    db.server = "127.0.0.1";
    db.user = "karvelo";
    db.password = "a-long-db-password";
    db.port = "3307";
    db.characterSet = "utf8mb4";
    ASSERT_TRUE(WriteDatabaseSettings(env.ini(), db));
    // This call turns cishu from the default "0" into the "1" read back below.
    ASSERT_TRUE(WriteDatabaseInitialised(env.ini()));
    CFtpServerSettings server;
    // The name given here does not reach the file: server_name still reads back as "fs", and
    // local_name stays station-9.
    server.Assign("ignored", "192.168.0.9", 2121, "ftpuser", "ftp-密碼", "", "gbk");
    ASSERT_TRUE(WriteServerSettings(env.ini(), server));
    ASSERT_TRUE(WriteUploadServerSettings(env.ini(), server, 2));

    const std::string text = ReadFile(env / "config.ini");
    EXPECT_EQ(text.find("a-long-db-password"), std::string::npos);
    EXPECT_EQ(text.find("ftp-密碼"), std::string::npos);
    for (const char* kept :
         {"; site notes", "legacy=keep me", "[scanner]", "source=Fake", "local_name=station-9"})
        EXPECT_NE(text.find(kept), std::string::npos) << kept;
    // The raw value is fetched with a limit of 4096, leaving room for the sealed form, which is
    // longer than the password.
    EXPECT_TRUE(IsProtectedSecret(GetPrivateProfileString("data_base", "passwd", "", 4096, env.ini())));

    CDatabaseSettings back;
    ASSERT_TRUE(ReadDatabaseSettings(env.ini(), back));
    EXPECT_EQ(back.server, "127.0.0.1");
    EXPECT_EQ(back.user, "karvelo");
    EXPECT_EQ(back.password, "a-long-db-password");  // a protected value is read whole
    EXPECT_EQ(back.port, "3307");
    EXPECT_EQ(back.cishu, "1");
    CFtpServerSettings serverBack;
    ASSERT_TRUE(ReadServerSettings(env.ini(), serverBack));
    EXPECT_EQ(serverBack.serverName, "fs");
    EXPECT_EQ(serverBack.serverAddress, "192.168.0.9");
    EXPECT_EQ(serverBack.port, 2121);
    EXPECT_EQ(serverBack.password, "ftp-密碼");
    EXPECT_EQ(ReadUploadPathType(env.ini()), 2);
}

// Plain values are cut to a length per field: "plainpassword" (13 characters) becomes "plainpass"
// (9), and 80 letters of address become 55. Sealed values escape the cut, as the 18-character
// password in the test above shows.
TEST(ConfigIni, PlainValuesFromOlderFilesAreReadAndCut) {
    ConfigEnvironment env;
    env.Put("config.ini",
            "[data_base]\nserver_name=a-very-long-server-name.example\npasswd=plainpassword\nport=3306\n"
            "[server]\npassword=oldftp\nserver_address=" +
                std::string(80, 'a') + "\n");
    CDatabaseSettings db;
    ASSERT_TRUE(ReadDatabaseSettings(env.ini(), db));
    EXPECT_EQ(db.server, "a-very-long-server-");  // 19 characters
    EXPECT_EQ(db.password, "plainpass");          // 9 characters
    CFtpServerSettings server;
    ASSERT_TRUE(ReadServerSettings(env.ini(), server));
    EXPECT_EQ(server.password, "oldftp");
    EXPECT_EQ(server.serverAddress, CString(std::string(55, 'a')));

    // A value sealed with another user's key reads as no password, and says so.
    CString sealed;
    ASSERT_TRUE(ProtectSecret("x", sealed));
    // Sealing used the key in this file; once it is gone, the sealed value cannot be opened.
    std::filesystem::remove(GetSecretKeyFile().GetString());
    WritePrivateProfileString("data_base", "passwd", sealed, env.ini());
    // db still holds "plainpass" from the first read, so the empty password below shows that a
    // failed read clears the old one.
    EXPECT_FALSE(ReadDatabaseSettings(env.ini(), db));
    EXPECT_EQ(db.password, "");
}

TEST(ConfigIni, ALineBreakInASettingWritesNothing) {
    ConfigEnvironment env;
    env.Put("config.ini", "[data_base]\nport=3306\n");
    const std::string before = ReadFile(env / "config.ini");
    CDatabaseSettings db;
    // Written as it stands, this value would open a second [server] section with its own address.
    db.server = "127.0.0.1\n[server]\nserver_address=evil.example";
    EXPECT_FALSE(WriteDatabaseSettings(env.ini(), db));
    db.server = "127.0.0.1";
    // A lone carriage return counts as a line break too.
    db.user = "root\rport=1";
    EXPECT_FALSE(WriteDatabaseSettings(env.ini(), db));
    CFtpServerSettings server;
    server.Assign("fs", "10.0.0.1\nupload_path_type=9", 21, "u", "p", "", "gbk");
    EXPECT_FALSE(WriteServerSettings(env.ini(), server));
    EXPECT_FALSE(WriteUploadServerSettings(env.ini(), server, 1));
    // The four refused writes leave the file byte for byte as it was, so no key may be stored
    // before all values are checked.
    EXPECT_EQ(ReadFile(env / "config.ini"), before);
    // A password may hold anything: it is stored protected.
    db.user = "root";
    db.password = "line\nbreak";
    ASSERT_TRUE(WriteDatabaseSettings(env.ini(), db));
    CDatabaseSettings back;
    ASSERT_TRUE(ReadDatabaseSettings(env.ini(), back));
    EXPECT_EQ(back.password, "line\nbreak");
}

TEST(ConfigIni, StoredPasswordsThatCannotBeOpenedAreNamed) {
    ConfigEnvironment env;
    // One value sealed under a key this user no longer has, one under the
    // key the user has now.
    CString foreign, sealed;
    ASSERT_TRUE(ProtectSecret("theirs", foreign));
    // With the key file gone, the next ProtectSecret has to work with a new key, so "foreign" and
    // "sealed" end up under different keys.
    std::filesystem::remove(GetSecretKeyFile().str());
    ASSERT_TRUE(ProtectSecret("right", sealed));
    const std::string marker = kProtectedSecretMarker;
    struct Case {
        std::string database;
        std::string server;
        int message;
    } cases[] = {
        {"plain", "", 0},
        {sealed.str(), sealed.str(), 0},
        {marker, "", 39431},  // the marker alone
        {marker + "@@@", sealed.str(), 39431},
        {foreign.str(), "", 39430},
        {sealed.str(), marker, 39432},
        {"plain", foreign.str(), 39433},
    };
    // Put replaces the whole file, so no case sees the values of the one before. The message
    // depends on the section and the kind of failure: a damaged value gives 39431 for the database
    // and 39432 for the server, one under a lost key gives 39430 and 39433. Plain and empty values
    // give 0.
    for (const Case& c : cases) {
        env.Put("config.ini",
                "[data_base]\npasswd=" + c.database + "\n[server]\npassword=" + c.server + "\n");
        EXPECT_EQ(StoredPasswordMessage(env.ini()), c.message) << c.database << " / " << c.server;
    }
}
