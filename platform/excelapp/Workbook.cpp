/*
 * Creates, names, loads and saves workbooks. Loading picks a reader from the file's first bytes
 * and fills the sheet list of a new Workbook, which is handed out only if the reader succeeds.
 * Saving goes through Write, which produces a temporary file and renames it over the target;
 * SaveAs then adopts the path and format, while SaveCopyAs leaves them as they were. Workbooks
 * keeps a shared pointer to the books it opens or adds.
 */
#include "excelapp/Workbook.h"

#include <unistd.h>

#include <strings.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "excelapp/Application.h"
#include "excelapp/FileFormats.h"

namespace excelapp {

// An empty name is turned down first, which also keeps front() and back() valid.
bool IsValidSheetName(const std::string& name) {
    if (name.empty() || name.front() == '\'' || name.back() == '\'')
        return false;
    // Length counts characters, not UTF-8 bytes.
    int chars = 0;
    for (unsigned char ch : name) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" counts as one
        // character although it takes two bytes.
        if ((ch & 0xC0) != 0x80)
            ++chars;
        // The control character test must come first: strchr would also find a zero byte, as the
        // terminator of its list.
        if (ch < 0x20 || std::strchr(":\\/?*[]", ch))
            return false;
    }
    return chars <= 31;
}

int FileFormatForPath(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.rfind('/');
    // A dot before the last slash belongs to a directory: "/data.xls/report" has no extension and
    // gives 51.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return xlOpenXMLWorkbook;
    std::string ext = path.substr(dot);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".xls" ? xlExcel8 : xlOpenXMLWorkbook;
}

std::shared_ptr<Worksheet> Worksheets::Item(int index) const {
    if (index < 1 || index > Count())
        return nullptr;
    return m_sheets[index - 1];
}

std::shared_ptr<Worksheet> Worksheets::Add(const std::string& name) {
    std::string n = name;
    if (n.empty()) {
        // With "Sheet1" and "Sheet3" present the search starts at Sheet3, finds it taken and
        // settles on Sheet4.
        for (int i = Count() + 1;; ++i) {
            n = "Sheet" + std::to_string(i);
            bool taken = false;
            for (const auto& s : m_sheets)
                taken = taken || s->Name() == n;
            if (!taken)
                break;
        }
    }
    if (!IsValidSheetName(n))
        return nullptr;
    for (const auto& s : m_sheets) {
        // Letter case is ignored, so an existing "Data" blocks "DATA".
        if (strcasecmp(s->Name().c_str(), n.c_str()) == 0)
            return nullptr;
    }
    m_sheets.push_back(std::make_shared<Worksheet>(n));
    return m_sheets.back();
}

Workbook::Workbook() : m_worksheets(std::make_shared<Worksheets>()) {}

// Changes neither the name, the format nor the saved flag, so a failed SaveAs leaves the
// workbook's identity as it was.
bool Workbook::Write(const std::string& path, int fileFormat) {
    m_lastError.clear();
    if (path.empty()) {
        m_lastError = "no file name";
        return false;
    }
    if (fileFormat != xlOpenXMLWorkbook && fileFormat != xlExcel8) {
        m_lastError = "unsupported file format " + std::to_string(fileFormat);
        return false;
    }
    // Write beside the target and move it over only when complete, so that
    // a failed save never leaves a broken file in place of a good one.
    static std::atomic<unsigned> counter{0};
    // The name extends the target path, so both lie in the same directory and the rename stays
    // within it. The process id separates processes, the counter separates saves within one
    // process.
    std::string temp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    bool ok = false;
    try {
        ok = fileFormat == xlExcel8 ? WriteXls(temp, m_worksheets->List(), m_lastError)
                                    : WriteXlsx(temp, m_worksheets->List(), m_lastError);
    } catch (const std::exception& e) {
        m_lastError = std::string("cannot write the workbook (") + e.what() + ")";
    }
    std::error_code ec;
    if (ok) {
        std::filesystem::rename(temp, path, ec);
        if (ec) {
            m_lastError = "cannot replace " + path + ": " + ec.message();
            ok = false;
        }
    }
    // Covers a failed writer, an exception and a failed rename alike. The error code of the
    // removal is ignored so that the first reason stays in m_lastError.
    if (!ok)
        std::filesystem::remove(temp, ec);
    return ok;
}

bool Workbook::SaveAs(const std::string& path, int fileFormat) {
    if (!Write(path, fileFormat))
        return false;
    m_fullName = path;
    m_fileFormat = fileFormat;
    m_saved = true;
    return true;
}

bool Workbook::SaveCopyAs(const std::string& path) {
    return Write(path, FileFormatForPath(path));
}

// The extension plays no part here. Exceptions from the readers pass through to the caller;
// Workbooks::Open is the place that turns them into a message.
std::shared_ptr<Workbook> Workbook::Load(const std::string& path, std::string& error,
                                         const ReadLimits* limits) {
    const ReadLimits readLimits = limits ? *limits : ReadLimits();
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open " + path;
        return nullptr;
    }
    char magic[8] = {};
    in.read(magic, sizeof magic);
    // A short file sets the stream's fail state, so the byte count decides which signature can be
    // compared: four bytes for a zip package, eight for a compound file.
    std::streamsize got = in.gcount();
    in.close();
    auto book = std::make_shared<Workbook>();
    SheetList& sheets = book->m_worksheets->List();
    bool ok = false;
    if (got >= 4 && std::memcmp(magic, "PK\x03\x04", 4) == 0) {
        ok = ReadXlsx(path, sheets, error, readLimits);
        book->m_fileFormat = xlOpenXMLWorkbook;
    } else if (got == 8 && std::memcmp(magic, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) == 0) {
        ok = ReadXls(path, sheets, error, readLimits);
        book->m_fileFormat = xlExcel8;
    } else {
        error = "not a workbook: " + path;
    }
    // The half-filled book is dropped here, its last owner being the local pointer.
    if (!ok)
        return nullptr;
    book->m_fullName = path;
    book->m_saved = true;
    return book;
}

std::shared_ptr<Workbook> Workbooks::Open(const std::string& path, std::string* error,
                                          const ReadLimits* limits) {
    std::string err;
    std::shared_ptr<Workbook> book;
    // The readers refuse what they cannot hold; nothing thrown gets past here.
    try {
        book = Workbook::Load(path, err, limits);
    } catch (const std::exception& e) {
        book.reset();
        err = std::string("cannot read the workbook (") + e.what() + "): " + path;
    }
    if (error)
        *error = err;
    if (book)
        m_books.push_back(book);
    return book;
}

std::shared_ptr<Workbook> Workbooks::Add() {
    auto book = std::make_shared<Workbook>();
    book->GetWorksheets()->Add("Sheet1");
    m_books.push_back(book);
    return book;
}

}  // namespace excelapp
