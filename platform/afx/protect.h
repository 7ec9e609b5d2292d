// User-bound protection of stored secrets (passwords written to config.ini):
// libsodium secretbox under a random key that only the user can read
// ($XDG_CONFIG_HOME/Karvelo/secret.key, mode 0600). A protected value is the
// marker prefix followed by Base64 of nonce and cipher text; a value without
// the marker is a plain secret written by an earlier version.
#pragma once

#include "afx/cstring.h"

// The prefix every protected value starts with.
extern const char* const kProtectedSecretMarker;

bool IsProtectedSecret(const CString& stored);

// Protects `plain` under the user's key (created on first use). False when the
// key cannot be read or created.
bool ProtectSecret(const CString& plain, CString& stored);

// Turns a stored value back into the secret: a protected value is decrypted
// (false when the key is missing or the value was changed or made for
// another user), a plain value is returned unchanged.
bool UnprotectSecret(const CString& stored, CString& plain);

// The key file the protection uses.
CString GetSecretKeyFile();
