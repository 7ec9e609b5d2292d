/*
 * Hashes passwords and checks them through libsodium, which is initialised on first use, and lets
 * the prefix of the stored text decide how a check is made.
 */
#include "database/PasswordHash.h"

#include <sodium.h>

#include <string>

namespace karvelo_db {

namespace {

constexpr const char* kHashPrefix = "$argon2id$";

bool InitSodium() {
    // sodium_init answers 1 when the library is already initialised, so only a negative result is
    // a failure.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

}  // namespace

bool HashPassword(const CString& password, CString& stored) {
    if (!InitSodium())
        return false;
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.GetString(), password.GetLength(),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
        return false;
    }
    stored = out;
    // The text is already in stored when this test fails, so the result must be looked at first.
    return stored.GetLength() < 100;
}

bool VerifyStoredPassword(const CString& stored, const CString& password) {
    if (stored.str().rfind(kHashPrefix, 0) == 0) {
        return InitSodium() &&
               crypto_pwhash_str_verify(stored.GetString(), password.GetString(), password.GetLength()) == 0;
    }
    return stored == password;
}

}  // namespace karvelo_db
