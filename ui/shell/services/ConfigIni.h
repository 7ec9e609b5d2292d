// config.ini in the program folder: the database connection [data_base] and
// the file server [server]. Passwords are written in the protected form
// (afx/protect.h); a plain password found in the file is still read.
#pragma once

#include "afx/cstring.h"

// <folder>/config.ini.
CString GetConfigIniPath(const CString& folder);

// [data_base]: the MySQL connection of the database library.
struct CDatabaseSettings {
    CString server = "localhost";      // server_name (up to 19 characters)
    CString user = "root";             // user_name (up to 9)
    CString password;                  // passwd (plain up to 9; protected read whole)
    CString port = "3306";             // port (up to 9)
    CString characterSet = "utf8mb4";  // character_set (up to 9)
    CString cishu = "0";               // "1" once the database was initialised
};

// Reads [data_base]; a missing file or key gives the default (the password's
// default is the installation setting "database_password"). False when a
// protected password cannot be opened (the password is then empty).
bool ReadDatabaseSettings(const CString& iniFile, CDatabaseSettings& settings);
// Writes server_name, user_name, passwd (protected), port and character_set.
// False when the password cannot be protected or a value holds a control
// character (nothing is written then), or the file cannot be written.
bool WriteDatabaseSettings(const CString& iniFile, const CDatabaseSettings& settings);
// Writes cishu = "1".
bool WriteDatabaseInitialised(const CString& iniFile);

// The string id of the message that says why a stored password of
// config.ini cannot be opened (the database's first, then the file
// server's): damaged, or protected with a key this user does not have;
// 0 when both can be used.
int StoredPasswordMessage(const CString& iniFile);

// [server]: the file server of the uploads. Every value is cut to its
// field's capacity minus one byte.
struct CFtpServerSettings {
    enum : int {
        kServerNameCapacity = 260,
        kServerAddressCapacity = 56,
        kUserNameCapacity = 50,
        kPasswordCapacity = 50,
        kLocalNameCapacity = 584,
        kCharacterSetCapacity = 20,
    };
    CString serverName;
    CString serverAddress;
    int port = 21;
    CString userName;
    CString password;
    CString localName;
    CString characterSet;

    // Stores each value cut to its field.
    void Assign(const CString& name, const CString& address, int portNumber, const CString& user,
                const CString& pass, const CString& local, const CString& charset);
};

// Reads server_name ("server"), local_name ("001"), server_address
// (installation setting "file_server_address"), user_name
// ("administrator"), password (installation setting "file_server_password"),
// characterset ("gbk") and port ("21"). False when a protected password
// cannot be opened (the password is then empty).
bool ReadServerSettings(const CString& iniFile, CFtpServerSettings& settings);
// [server] upload_path_type (0, 1 or 2; default 0).
int ReadUploadPathType(const CString& iniFile);

// What the login dialog writes: server_address, user_name, password
// (protected), port and characterset.
bool WriteServerSettings(const CString& iniFile, const CFtpServerSettings& settings);
// What the upload screens write: server_address, user_name, password
// (protected), port and upload_path_type.
bool WriteUploadServerSettings(const CString& iniFile, const CFtpServerSettings& settings,
                               int uploadPathType);
