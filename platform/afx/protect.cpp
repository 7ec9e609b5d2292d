/*
 * Encrypts secrets for storage as text and opens them again, with a random key kept in a file of
 * the user's. ProtectSecret creates that key when needed, while OpenSecret only reads it. The
 * stored form is the marker, then Base64 of the nonce, the authentication tag and the cipher text,
 * in that order, and both directions depend on this layout.
 */
#include "afx/protect.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "afx/module.h"

const char* const kProtectedSecretMarker = "{KVP1}";

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

bool InitSodium() {
    // sodium_init gives 0 the first time and 1 when already done; only a negative result is a
    // failure. The static runs it once, even with several threads.
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Reads may return fewer bytes than asked for, hence the loop. A file shorter than the key is
// refused, and so is a symbolic link in place of the file.
bool ReadKey(const std::string& file, Key& key) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    size_t got = 0;
    while (got < key.size()) {
        const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    return got == key.size();
}

// Reads the key, creating it (mode 0600, folder 0700) when there is none.
bool LoadOrCreateKey(Key& key) {
    const std::string file = GetSecretKeyFile().str();
    if (ReadKey(file, key))
        return true;
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::path(file).parent_path();
    std::filesystem::create_directories(folder, ec);
    ::chmod(folder.c_str(), 0700);
    // O_EXCL lets only one process create the file. The others fail here and read the winner's
    // key, so nobody encrypts under a key that is then overwritten.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        // Another process may have created it meanwhile.
        return ReadKey(file, key);
    }
    randombytes_buf(key.data(), key.size());
    const bool ok = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    ::close(fd);
    // A partly written file left behind would fail each later ReadKey and, through O_EXCL, also
    // block the creation of a new key.
    if (!ok)
        ::unlink(file.c_str());
    return ok;
}

}  // namespace

CString GetSecretKeyFile() {
    CString base;
    // A relative XDG_CONFIG_HOME is ignored, as the key's place would then change with the working
    // directory.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        base = JoinPath(GetHomeFolder(), ".config");
    }
    return JoinPath(JoinPath(base, "Karvelo"), "secret.key");
}

bool IsProtectedSecret(const CString& stored) {
    return stored.str().rfind(kProtectedSecretMarker, 0) == 0;
}

bool ProtectSecret(const CString& plain, CString& stored) {
    Key key;
    if (!InitSodium() || !LoadOrCreateKey(key))
        return false;
    const std::string& text = plain.str();
    // The box is 24 bytes of nonce, 16 of tag and the text. A 5-byte secret makes 45 bytes, 60
    // characters of Base64 and 66 with the marker.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size());
    unsigned char* nonce = box.data();
    // A nonce must not repeat under the same key. A fresh one each time also means that protecting
    // the same secret twice gives different stored texts.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(text.data()), text.size(), nonce,
                          key.data());
    sodium_memzero(key.data(), key.size());
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string b64(sodium_base64_encoded_len(box.size(), variant), '\0');
    sodium_bin2base64(b64.data(), b64.size(), box.data(), box.size(), variant);
    // The encoded length includes the terminating zero, which must not end up in the stored
    // string.
    b64.resize(std::char_traits<char>::length(b64.c_str()));
    stored = CString(kProtectedSecretMarker) + CString(b64);
    return true;
}

bool UnprotectSecret(const CString& stored, CString& plain) {
    return OpenSecret(stored, plain) == SecretState::Opened;
}

SecretState OpenSecret(const CString& stored, CString& plain) {
    if (!IsProtectedSecret(stored)) {
        plain = stored;
        return SecretState::Opened;
    }
    // Clearing first leaves `plain` empty on each failure below. It also means that `stored` and
    // `plain` must be different objects, because `stored` is read afterwards.
    plain.Empty();
    const std::string b64 = stored.str().substr(std::char_traits<char>::length(kProtectedSecretMarker));
    // The marker alone (or too little after it) holds no secret at all.
    if (b64.empty() || !InitSodium())
        return SecretState::Damaged;
    // Base64 text is longer than what it decodes to, so its own length is room enough.
    std::vector<unsigned char> box(b64.size());
    size_t len = 0;
    if (sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        // The shortest valid box is 40 bytes, which is an empty secret. This is settled before the
        // key is read, so a malformed value counts as Damaged even for a user without a key.
        return SecretState::Damaged;
    }
    Key key;
    // No key is created here, since a new one could not open an existing value.
    if (!ReadKey(GetSecretKeyFile().str(), key))
        return SecretState::NoKey;
    std::string text(len - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    const int rc = crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(text.data()),
                                              box.data() + crypto_secretbox_NONCEBYTES,
                                              len - crypto_secretbox_NONCEBYTES, box.data(), key.data());
    // The key is wiped before the result is looked at, so both outcomes leave no copy in this
    // variable.
    sodium_memzero(key.data(), key.size());
    if (rc != 0)
        return SecretState::OtherKey;
    plain = CString(std::move(text));
    return SecretState::Opened;
}
