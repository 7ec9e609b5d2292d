/*
 * Reads and writes two sections of an ini file through the profile functions, one key per call.
 * Plain values are limited to a capacity during the read, while passwords are fetched whole first
 * and then either cut or opened, depending on the form they are stored in. The writers check their
 * texts and seal the password before they touch the file, so a refused value changes nothing. Once
 * writing has begun, a failed key does not stop the other keys of the same group; it only turns
 * the result false.
 */
#include "ui/shell/services/ConfigIni.h"

#include <cstdlib>
#include <initializer_list>

#include "afx/install.h"
#include "afx/module.h"
#include "afx/profile.h"
#include "afx/protect.h"

namespace {

const char* const kDataBase = "data_base";
const char* const kServer = "server";
// Large enough for any protected value; plain values are cut afterwards.
const int kWholeValue = 4096;

// A password key: a protected value read whole and opened, a plain one cut to
// `capacity`.
bool ReadPassword(const char* section, const char* key, const CString& defaultValue, int capacity,
                  const CString& iniFile, CString& password) {
    // The stored form is not known yet, so the large limit is used: a protected value cut to 10 or
    // 50 could no longer be opened. A default that comes back here takes the same test, so an
    // installation setting may be plain or protected.
    CString stored = GetPrivateProfileString(section, key, defaultValue, kWholeValue, iniFile);
    if (!IsProtectedSecret(stored)) {
        password = stored.CutToCapacity(capacity);
        return true;
    }
    return UnprotectSecret(stored, password);
}

// Takes a copy, so the string of the caller keeps its full length.
CString Cut(CString value, int capacity) {
    return value.CutToCapacity(capacity);
}

// False when a value holds a control character, which the profile writer
// refuses; checked before the first key is written, so a refused group of
// settings leaves the file as it was.
bool AllWritable(std::initializer_list<CString> values) {
    for (const CString& value : values) {
        // The bytes are compared as unsigned char because UTF-8 bytes above 0x7F would be negative
        // in a signed char; 0xE4 would read as -28, fall below 0x20 and be refused.
        for (unsigned char c : value.str()) {
            if (c < 0x20 || c == 0x7F)
                return false;
        }
    }
    return true;
}

CString Decimal(int value) {
    CString s;
    s.Format("%d", value);
    return s;
}

}  // namespace

CString GetConfigIniPath(const CString& folder) {
    return JoinPath(folder, "config.ini");
}

bool ReadDatabaseSettings(const CString& iniFile, CDatabaseSettings& s) {
    s.server = GetPrivateProfileString(kDataBase, "server_name", "localhost", 20, iniFile);
    s.user = GetPrivateProfileString(kDataBase, "user_name", "root", 10, iniFile);
    s.port = GetPrivateProfileString(kDataBase, "port", "3306", 10, iniFile);
    s.characterSet = GetPrivateProfileString(kDataBase, "character_set", "utf8mb4", 10, iniFile);
    s.cishu = GetPrivateProfileString(kDataBase, "cishu", "0", 10, iniFile);
    // The result speaks for the password alone. The other fields are filled before it and stay
    // usable when it cannot be opened.
    return ReadPassword(kDataBase, "passwd", GetInstallSetting("database_password", "qomvu"), 10, iniFile,
                        s.password);
}

bool WriteDatabaseSettings(const CString& iniFile, const CDatabaseSettings& s) {
    CString sealed;
    // The password is missing from the check because only its sealed form is written, and the port
    // because it is written as a number.
    if (!AllWritable({s.server, s.user, s.characterSet}) || !ProtectSecret(s.password, sealed))
        return false;
    bool ok = WritePrivateProfileString(kDataBase, "server_name", s.server, iniFile);
    // The write stands before "&& ok" on purpose: the other way round, one failed key would skip
    // all the later ones.
    ok = WritePrivateProfileString(kDataBase, "user_name", s.user, iniFile) && ok;
    ok = WritePrivateProfileString(kDataBase, "passwd", sealed, iniFile) && ok;
    // Going through a number keeps stray text out of the file: "3306x" is written as 3306, and
    // text without leading digits as 0.
    ok = WritePrivateProfileString(kDataBase, "port", Decimal(std::atoi(s.port)), iniFile) && ok;
    ok = WritePrivateProfileString(kDataBase, "character_set", s.characterSet, iniFile) && ok;
    return ok;
}

bool WriteDatabaseInitialised(const CString& iniFile) {
    // WriteDatabaseSettings leaves this key alone, so saving a changed connection does not reset
    // the mark.
    return WritePrivateProfileString(kDataBase, "cishu", "1", iniFile);
}

int StoredPasswordMessage(const CString& iniFile) {
    // The two ids of a row are not in the same numeric order: the damaged id is the higher one for
    // the database and the lower one for the file server.
    struct Password {
        const char* section;
        const char* key;
        int damaged;
        int otherKey;
    } passwords[] = {{kDataBase, "passwd", 39431, 39430}, {kServer, "password", 39432, 39433}};
    for (const Password& p : passwords) {
        CString plain;
        switch (OpenSecret(GetPrivateProfileString(p.section, p.key, "", kWholeValue, iniFile), plain)) {
            case SecretState::Opened:
                // Leaves only the switch; the loop goes on to the next password. The opened text
                // itself is dropped, since only the state counts here.
                break;
            case SecretState::Damaged:
                return p.damaged;
            case SecretState::OtherKey:
            case SecretState::NoKey:
                return p.otherKey;
        }
    }
    return 0;
}

void CFtpServerSettings::Assign(const CString& name, const CString& address, int portNumber,
                                const CString& user, const CString& pass, const CString& local,
                                const CString& charset) {
    // Values can come from a caller as well as from the file, so each text is cut here whatever
    // its source. An address with capacity 56 keeps at most 55 bytes.
    serverName = Cut(name, kServerNameCapacity);
    serverAddress = Cut(address, kServerAddressCapacity);
    port = portNumber;
    userName = Cut(user, kUserNameCapacity);
    password = Cut(pass, kPasswordCapacity);
    localName = Cut(local, kLocalNameCapacity);
    characterSet = Cut(charset, kCharacterSetCapacity);
}

bool ReadServerSettings(const CString& iniFile, CFtpServerSettings& s) {
    using C = CFtpServerSettings;
    const CString name =
        GetPrivateProfileString(kServer, "server_name", "server", C::kServerNameCapacity, iniFile);
    const CString local =
        GetPrivateProfileString(kServer, "local_name", "001", C::kLocalNameCapacity, iniFile);
    const CString address = GetPrivateProfileString(kServer, "server_address",
                                                    GetInstallSetting("file_server_address", "127.0.0.1"),
                                                    C::kServerAddressCapacity, iniFile);
    const CString user =
        GetPrivateProfileString(kServer, "user_name", "administrator", C::kUserNameCapacity, iniFile);
    const CString charset =
        GetPrivateProfileString(kServer, "characterset", "gbk", C::kCharacterSetCapacity, iniFile);
    // The default of 21 stands in for a missing key only; text in the file that does not start
    // with a number gives 0.
    const int port = std::atoi(GetPrivateProfileString(kServer, "port", "21", 10, iniFile));
    CString password;
    const bool opened = ReadPassword(kServer, "password", GetInstallSetting("file_server_password", "579"),
                                     C::kPasswordCapacity, iniFile, password);
    // Runs even when the password was not opened, so the caller gets the other settings together
    // with the false result.
    s.Assign(name, address, port, user, password, local, charset);
    return opened;
}

int ReadUploadPathType(const CString& iniFile) {
    return GetPrivateProfileInt(kServer, "upload_path_type", 0, iniFile);
}

namespace {
// Address, user, protected password and port of the file server, which both
// the login settings and the upload-server dialog write.
bool WriteServerConnection(const CString& iniFile, const CFtpServerSettings& s) {
    CString sealed;
    // More texts are checked than are written here. characterSet is written later by
    // WriteServerSettings and has to be refused before the first key changes; a control character
    // in serverName or localName also stops the save.
    if (!AllWritable({s.serverAddress, s.userName, s.serverName, s.localName, s.characterSet}) ||
        !ProtectSecret(s.password, sealed))
        return false;
    bool ok = WritePrivateProfileString(kServer, "server_address", s.serverAddress, iniFile);
    ok = WritePrivateProfileString(kServer, "user_name", s.userName, iniFile) && ok;
    ok = WritePrivateProfileString(kServer, "password", sealed, iniFile) && ok;
    ok = WritePrivateProfileString(kServer, "port", Decimal(s.port), iniFile) && ok;
    return ok;
}
}  // namespace

bool WriteServerSettings(const CString& iniFile, const CFtpServerSettings& s) {
    // False means either that nothing was written or that one of the connection keys failed. In
    // both cases characterset keeps its old value.
    if (!WriteServerConnection(iniFile, s))
        return false;
    return WritePrivateProfileString(kServer, "characterset", s.characterSet, iniFile);
}

bool WriteUploadServerSettings(const CString& iniFile, const CFtpServerSettings& s, int uploadPathType) {
    if (!WriteServerConnection(iniFile, s))
        return false;
    return WritePrivateProfileString(kServer, "upload_path_type", Decimal(uploadPathType), iniFile);
}
