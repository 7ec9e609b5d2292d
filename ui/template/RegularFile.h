// Reading the files of a template folder, which may come from anywhere (the
// marking platform, a copied folder): only regular files are opened, none
// is waited on (a FIFO or a device named as a page image would block the
// reader for ever), and none is read past its cap.
#pragma once

#include <cstdint>
#include <string>

#include "afx/cstring.h"

// Caps no school's template reaches; each message states its cap.
constexpr uint64_t kMaxTemplateXmlBytes = uint64_t{64} << 20;     // info.xml
constexpr uint64_t kMaxTemplateImageBytes = uint64_t{128} << 20;  // one page image file
constexpr int kMaxTemplatePages = 100;                            // pages of all templates of a subject

enum class CFileRead {
    kOk,
    kMissing,     // no such file, or it cannot be opened
    kNotRegular,  // a directory, FIFO, socket or device
    kTooLarge,    // more than the cap
    kUnreadable,  // a read failed
};

// The whole file into `bytes` (emptied first). The file is opened without
// blocking and checked on the open descriptor, so a name that turns into a
// FIFO between a check and the open is refused too.
CFileRead ReadRegularFile(const CString& path, uint64_t maxBytes, std::string& bytes);

// The identity of a regular file (device and inode), so that pages naming
// one image through different names share its decode; false when the path
// is no regular file or cannot be opened without blocking.
struct CFileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator<(const CFileIdentity& o) const {
        return device != o.device ? device < o.device : inode < o.inode;
    }
};
bool RegularFileIdentity(const CString& path, CFileIdentity* identity);
