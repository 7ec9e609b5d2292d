// Stored form of account passwords: a salted one-way hash (Argon2id, encoded
// with its salt and parameters in under 100 characters).
#pragma once

#include "afx/cstring.h"

namespace karvelo_db {

bool HashPassword(const CString& password, CString& stored);

// True when `password` matches the stored form; a stored value that is not a
// hash (written by earlier installations) is compared as plain text.
bool VerifyStoredPassword(const CString& stored, const CString& password);

}  // namespace karvelo_db
