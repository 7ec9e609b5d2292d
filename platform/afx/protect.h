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

// What opening a stored value found.
enum class SecretState {
    Opened,    // the secret (or a plain value) is in `plain`
    Damaged,   // the marker without a well-formed protected value after it
    OtherKey,  // well formed, but this user's key does not open it (another
               // user's or machine's key, or a changed value)
    NoKey,     // this user has no key to open it with
};

// Turns a stored value back into the secret: a protected value is decrypted,
// a plain value is returned unchanged. `plain` is empty unless Opened.
SecretState OpenSecret(const CString& stored, CString& plain);
// The same as true when the value was opened.
bool UnprotectSecret(const CString& stored, CString& plain);

// The key file the protection uses.
CString GetSecretKeyFile();
