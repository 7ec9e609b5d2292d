/*
 * Stores XML as GBK on disk while tinyxml2 works in UTF-8. Saving prints the document, converts it
 * and writes a temporary file that then replaces the target by a rename, so a failed write leaves
 * the old file whole. CPendingFiles does the same for a set of files: they are all written first
 * and renamed on Commit. Loading reads a size-limited regular file, converts it to UTF-8 unless it
 * is marked as such, and parses it.
 */
#include "ui/template/XmlFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

#include "afx/codepage.h"
#include "ui/template/RegularFile.h"

// Inserted as first child because XML allows the declaration only at the very start. SaveGbkXml
// does not add it, so the caller must. On loading, the name gb2312 leads ParseGbkXml to convert
// from GBK, which contains GB2312.
void AddGb2312Declaration(tinyxml2::XMLDocument& doc) {
    doc.InsertFirstChild(doc.NewDeclaration("xml version=\"1.0\" encoding=\"gb2312\" standalone=\"yes\""));
}

namespace {

// Length of the well-formed UTF-8 sequence at the start of `s`; 0 when
// the bytes there are not one.
size_t SequenceLength(std::string_view s) {
    // Reads the first byte unchecked, so the input must not be empty.
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = b(0);
    const size_t n = lead >= 0xC2 && lead <= 0xDF   ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
    if (n == 0 || s.size() < n)
        return 0;
    for (size_t i = 1; i < n; ++i)
        if ((b(i) & 0xC0) != 0x80)
            return 0;
    return n;
}

// Expects exactly one sequence as measured by SequenceLength. F0 9F 98 80 gives 1F shifted by 12
// plus 18 hex shifted by 6, which is 1F600 hex.
unsigned CodePoint(std::string_view s) {
    const auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    switch (s.size()) {
        case 2:
            return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
        case 3:
            return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
        case 4:
            return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
        default:
            return b(0);
    }
}

}  // namespace

std::string ToGbkXml(const tinyxml2::XMLDocument& doc) {
    tinyxml2::XMLPrinter printer;
    doc.Print(&printer);
    // The printer's size counts the closing null byte, which must not end up in the file.
    const std::string_view utf8(printer.CStr(), static_cast<size_t>(std::max(printer.CStrSize() - 1, 0)));
    bool lossless = true;
    std::string gbk = Utf8ToGbk(utf8, &lossless);
    if (lossless)
        return gbk;
    // Rare: some character has no GBK form. Convert piece by piece and write
    // those characters as references; non-ASCII text only occurs in values.
    gbk.clear();
    size_t i = 0;
    while (i < utf8.size()) {
        const size_t start = i;
        // ASCII bytes are the same in both encodings and never occur inside a UTF-8 multi-byte
        // sequence, so a run can be copied as it is without splitting a character.
        while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0x80)
            ++i;
        gbk.append(utf8.substr(start, i - start));
        if (i >= utf8.size())
            break;
        const size_t n = SequenceLength(utf8.substr(i));
        if (n == 0) {  // a stray byte: the replacement character, as a decoder would show it
            gbk += "&#xFFFD;";
            ++i;
            continue;
        }
        const std::string_view one = utf8.substr(i, n);
        bool ok = true;
        const std::string converted = Utf8ToGbk(one, &ok);
        if (ok) {
            gbk += converted;
        } else {
            char ref[16];
            std::snprintf(ref, sizeof ref, "&#x%X;", CodePoint(one));
            gbk += ref;
        }
        i += n;
    }
    return gbk;
}

namespace {

// Writes the bytes to a new temporary file beside `path`; its name, or ""
// when it could not be written whole (nothing is left behind then).
std::string WriteTemporary(const std::string& path, const std::string& bytes) {
    // The file is made in the target's folder so that the later rename stays on one file system,
    // where it replaces the target in a single step. mkstemp fills in the X characters, so temp
    // then holds the real name.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return {};
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        // write may take fewer bytes than asked, so the loop carries on from the count done.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    // mkstemp creates the file readable by its owner only, so the mode is widened. Syncing before
    // the rename keeps the new name from pointing at data that never reached the disk.
    ok = ok && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
    // close comes first in the expression so that the descriptor is released even after an earlier
    // error.
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return {};
    }
    return temp;
}

bool ReadWhole(const CString& path, std::string& bytes) {
    std::ifstream in(path.str(), std::ios::binary);
    if (!in)
        return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

// If the rename fails, the destructor of the local object removes the temporary file.
bool WriteFileReplacing(const CString& path, const std::string& bytes) {
    CPendingFiles files;
    return files.Write(path, bytes) && files.Commit();
}

// Commit drops each entry once renamed, so only files that never reached their target are deleted
// here.
CPendingFiles::~CPendingFiles() {
    for (const Entry& e : m_entries)
        ::unlink(e.temp.c_str());
}

bool CPendingFiles::Write(const CString& target, const std::string& bytes) {
    std::string temp = WriteTemporary(target.str(), bytes);
    if (temp.empty())
        return false;
    m_entries.push_back({std::move(temp), target.str()});
    return true;
}

bool CPendingFiles::Copy(const CString& source, const CString& target) {
    std::string bytes;
    return ReadWhole(source, bytes) && Write(target, bytes);
}

// Renames in the order the files were added and stops at the first failure. Targets renamed before
// that stay replaced, so a file that refers to others belongs last. The remaining entries stay
// pending for the destructor.
bool CPendingFiles::Commit() {
    while (!m_entries.empty()) {
        const Entry& e = m_entries.front();
        if (std::rename(e.temp.c_str(), e.target.c_str()) != 0)
            return false;
        m_entries.erase(m_entries.begin());
    }
    return true;
}

bool SaveGbkXml(const tinyxml2::XMLDocument& doc, const CString& path) {
    return WriteFileReplacing(path, ToGbkXml(doc));
}

namespace {

// The encoding named by the XML declaration, lower case; "" when none.
std::string DeclaredEncoding(const std::string& bytes) {
    // Works on the raw bytes, before any conversion. An encoding word after the closing mark is
    // ignored, so text further down cannot be mistaken for the declaration.
    if (bytes.compare(0, 5, "<?xml") != 0)
        return {};
    const size_t end = bytes.find("?>");
    const size_t at = bytes.find("encoding", 0);
    if (end == std::string::npos || at == std::string::npos || at > end)
        return {};
    const size_t open = bytes.find_first_of("\"'", at);
    if (open == std::string::npos || open > end)
        return {};
    // The closing quote must be the same character as the opening one, since XML allows either
    // kind.
    const size_t close = bytes.find(bytes[open], open + 1);
    if (close == std::string::npos || close > end)
        return {};
    std::string name = bytes.substr(open + 1, close - open - 1);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

}  // namespace

bool ParseGbkXml(tinyxml2::XMLDocument& doc, std::string bytes) {
    // A UTF-8 byte order mark outranks the declared name. Without one, everything not declared as
    // UTF-8 is converted from GBK, including files with no declaration.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) {
        bytes.erase(0, 3);
    } else {
        const std::string encoding = DeclaredEncoding(bytes);
        if (encoding != "utf-8" && encoding != "utf8")
            bytes = GbkToUtf8(bytes);
    }
    return doc.Parse(bytes.data(), bytes.size()) == tinyxml2::XML_SUCCESS;
}

bool LoadGbkXml(tinyxml2::XMLDocument& doc, const CString& path) {
    std::string bytes;
    // A missing, oversized or non-regular file gives the same false as a parse error, so the
    // caller cannot tell them apart.
    if (ReadRegularFile(path, kMaxTemplateXmlBytes, bytes) != CFileRead::kOk)
        return false;
    return ParseGbkXml(doc, std::move(bytes));
}
