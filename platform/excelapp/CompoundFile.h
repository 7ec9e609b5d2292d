// Compound files (the container of Excel 97-2003 workbooks): a writer
// (version 3, 512-byte sectors, every stream in the root storage) and a
// checked reader of one stream.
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

// The stream whose name matches one of `names` (without regard to case) in
// the compound file `file`. Every sector number, chain and size is checked
// against the file, so a damaged file gives false with a reason in `error`
// instead of bytes from outside it.
bool ReadCompoundStream(const std::string& file, const std::vector<std::u16string>& names, std::string& out,
                        std::string& error);

// UTF-8 to UTF-16 code units; invalid bytes become U+FFFD.
std::u16string Utf8ToUtf16(const std::string& utf8);
// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& utf16);

}  // namespace excelapp
