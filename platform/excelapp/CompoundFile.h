// Writer of compound files (the container of Excel 97-2003 workbooks):
// version 3, 512-byte sectors, every stream in the root storage.
#pragma once

#include <string>
#include <vector>

namespace excelapp {

struct CompoundStream {
    std::string name;  // UTF-8, at most 31 characters
    std::string data;
};

// The bytes of a compound file holding the streams. Streams shorter than
// the 4096-byte cutoff are padded with zero bytes up to it, so that every
// stream lives in regular sectors (readers of workbooks accept trailing
// bytes after the last record).
std::string BuildCompoundFile(const std::vector<CompoundStream>& streams);

// UTF-8 to UTF-16 code units; invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& utf8);

}  // namespace excelapp
