#include "ui/template/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

// An open descriptor, closed when it goes.
class CFd {
public:
    explicit CFd(const CString& path) : m_fd(::open(path.str().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {}
    ~CFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

CFileRead ReadRegularFile(const CString& path, uint64_t maxBytes, std::string& bytes) {
    bytes.clear();
    if (path.IsEmpty())
        return CFileRead::kMissing;
    // A quick look first, so that nothing but a regular file is even opened
    // (opening some devices has effects of its own).
    struct stat before {};
    if (::stat(path.str().c_str(), &before) != 0)
        return CFileRead::kMissing;
    if (!S_ISREG(before.st_mode))
        return CFileRead::kNotRegular;
    if (static_cast<uint64_t>(before.st_size) > maxBytes)
        return CFileRead::kTooLarge;
    const CFd fd(path);
    if (fd.get() < 0)
        return CFileRead::kMissing;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return CFileRead::kUnreadable;
    if (!S_ISREG(st.st_mode))
        return CFileRead::kNotRegular;
    if (static_cast<uint64_t>(st.st_size) > maxBytes)
        return CFileRead::kTooLarge;
    bytes.reserve(static_cast<size_t>(st.st_size));
    // Read to the end, not to the size seen: a file growing under the reader
    // still stops at the cap.
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            bytes.clear();
            return CFileRead::kUnreadable;
        }
        if (n == 0)
            break;
        if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
            bytes.clear();
            return CFileRead::kTooLarge;
        }
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return CFileRead::kOk;
}

bool RegularFileIdentity(const CString& path, CFileIdentity* identity) {
    struct stat st {};
    if (path.IsEmpty() || ::stat(path.str().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (identity)
        *identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return true;
}
