// INI profile files with the rules of the Windows profile functions: sections
// and keys match without regard to case, blanks around names and values are
// dropped, a value in matching quotes loses them, a missing key gives the
// default, and a read is cut to the caller's capacity. Writing creates the
// file (not its folder) and keeps every other key, section and comment.
#pragma once

#include "afx/cstring.h"

// Reads [section] key. `capacity` is the C buffer size of the original call:
// at most capacity - 1 bytes are returned, never splitting a character.
CString GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, int capacity,
                                const char* fileName);

// Reads [section] key as a number with the atoi rule; the default when the
// key is missing.
int GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* fileName);

// Writes [section] key=value. A null value removes the key; a null key
// removes the whole section. Returns false when the file cannot be written,
// and, writing nothing, when a name or the value holds a control character
// (a line break would plant keys or sections of its own).
bool WritePrivateProfileString(const char* section, const char* key, const char* value, const char* fileName);

// True when [section] key is present in the file.
bool ProfileKeyExists(const char* section, const char* key, const char* fileName);
