// Hostile workbooks at full size: time and peak memory of reading each (or
// of refusing it). Each case runs in a child process so that its peak
// memory is its own. Run by hand or through tools/bench.sh:
//   workbook_bounds_bench [folder for the workbooks]
#include <minizip/zip.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "excelapp/CellName.h"
#include "excelapp/CompoundFile.h"
#include "excelapp/FileFormats.h"

using namespace excelapp;

namespace {

// Writes a package whose worksheet part comes in pieces from `sheet`
// (called until it returns false), with `sheets` sheets naming that part.
bool WritePackage(const std::string& path, const std::function<bool(std::string&)>& sheet,
                  const std::string& shared, int sheets) {
    zipFile z = zipOpen64(path.c_str(), 0);
    if (!z)
        return false;
    auto add = [&](const char* name, const std::function<bool(std::string&)>& pieces) {
        // Compression level 1 keeps the very large parts quick to write, and the last argument
        // turns on zip64 for the entry.
        zipOpenNewFileInZip64(z, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 1);
        std::string piece;
        // The piece is written even when the callback returns false, so the last call may still
        // deliver text. `once` depends on this: it hands over its whole text and returns false in
        // the same call.
        for (bool more = true; more;) {
            piece.clear();
            more = pieces(piece);
            zipWriteInFileInZip(z, piece.data(), static_cast<unsigned>(piece.size()));
        }
        zipCloseFileInZip(z);
    };
    auto once = [](std::string text) {
        return [text](std::string& out) {
            out = text;
            return false;
        };
    };
    const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    std::string wb = R"(<workbook xmlns:r="r"><sheets>)", rels = "<Relationships>";
    // Each sheet gets its own name and relationship id, but all of the relationships target the
    // same sheet1.xml. The package stays small while a reader may have to go through that part
    // once per sheet.
    for (int i = 1; i <= sheets; ++i) {
        wb += "<sheet name=\"S" + std::to_string(i) + "\" sheetId=\"" + std::to_string(i) + "\" r:id=\"rId" +
              std::to_string(i) + "\"/>";
        rels += "<Relationship Id=\"rId" + std::to_string(i) + "\" Type=\"" + rel +
                "worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    }
    rels += "<Relationship Id=\"rIdS\" Type=\"" + rel + "sharedStrings\" Target=\"sharedStrings.xml\"/>";
    add("xl/workbook.xml", once(wb + "</sheets></workbook>"));
    add("xl/_rels/workbook.xml.rels", once(rels + "</Relationships>"));
    add("xl/sharedStrings.xml", once(shared));
    add("xl/worksheets/sheet1.xml", sheet);
    // Only the result of closing is reported; the results of the single writes are not looked at.
    return zipClose(z, nullptr) == ZIP_OK;
}

struct Case {
    const char* name;
    std::function<bool(const std::string&)> make;
};

// The parent writes the workbook, the child reads it and prints the result line, and the parent
// then waits and removes the file. Cases can therefore share one path, as long as they run one
// after another.
void Run(const Case& c, const std::string& path) {
    if (!c.make(path)) {
        std::printf("%-44s cannot write the workbook\n", c.name);
        return;
    }
    // Text still in the stdout buffer would be copied into the child by fork and printed twice.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        auto start = std::chrono::steady_clock::now();
        SheetList sheets;
        std::string error;
        // The extension picks the reader: a path ending in ".xls" goes to ReadXls, everything else
        // to ReadXlsx.
        const bool ok = path.size() > 4 && path.compare(path.size() - 4, 4, ".xls") == 0
                            ? ReadXls(path, sheets, error)
                            : ReadXlsx(path, sheets, error);
        // The clock stops before the cells are counted, so the count does not add to the time.
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rusage use{};
        getrusage(RUSAGE_SELF, &use);
        size_t cells = 0;
        for (const auto& sheet : sheets)
            cells += sheet->CellCount();
        // Linux gives ru_maxrss in kilobytes, so dividing by 1024 yields megabytes.
        std::printf(
            "%-44s %7.2f s %7ld MB  %s\n", c.name, s, use.ru_maxrss / 1024,
            ok ? ("read, " + std::to_string(cells) + " cells").c_str() : ("refused: " + error).c_str());
        std::fflush(stdout);
        // _exit skips the exit handlers and static destructors inherited from the parent. It does
        // not flush stdio either, which is why the flush comes first.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed while reading, by a crash or for lack of memory, has printed nothing, so the
    // parent reports the case.
    if (!WIFEXITED(status))
        std::printf("%-44s ended by signal %d\n", c.name, WTERMSIG(status));
    std::filesystem::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    const std::string xlsx = folder + "/workbook_bounds_bench.xlsx";
    const std::string xls = folder + "/workbook_bounds_bench.xls";
    const std::string piece(1 << 20, 'x');
    std::vector<Case> cases = {
        {"400 MB unterminated attribute",
         [&](const std::string& p) {
             // `n` counts the calls. The first gives the opening text and the next 399 give 1 MiB
             // each, since ++n < 400 turns false on the 400th call. The quote is never closed, so
             // the attribute runs to the end of the part.
             int n = 0;
             return WritePackage(
                 p,
                 [&](std::string& out) {
                     out = n == 0 ? R"(<worksheet><sheetData><row r="1" spans=")" : piece;
                     return ++n < 400;
                 },
                 "<sst/>", 1);
         }},
        {"400 MB unterminated comment",
         [&](const std::string& p) {
             int n = 0;
             return WritePackage(
                 p,
                 [&](std::string& out) {
                     // The filler is only the letter x, so the "-->" that would end the comment
                     // never comes.
                     out = n == 0 ? "<worksheet><sheetData><!-- " : piece;
                     return ++n < 400;
                 },
                 "<sst/>", 1);
         }},
        {"100,000 whole-sheet <col> ranges",
         [&](const std::string& p) {
             // Each element is about 60 bytes, so the part is only some 6 MB, yet setting columns
             // one by one would take 100,000 * 16,384, or about 1.6 billion, steps.
             std::string cols = "<worksheet><cols>";
             for (int i = 0; i < 100000; ++i)
                 cols += R"(<col min="1" max="16384" width="10.7109375" customWidth="1"/>)";
             cols += "</cols><sheetData/></worksheet>";
             return WritePackage(
                 p,
                 [&](std::string& out) {
                     out = cols;
                     return false;
                 },
                 "<sst/>", 1);
         }},
        {"1000 rows x 16384 cells, descending columns",
         [&](const std::string& p) {
             // The first call writes the opening tags together with row 1, and call 1001 only
             // closes them. Generating one row per call avoids holding all 16,384,000 cells as
             // text.
             int row = 0;
             return WritePackage(
                 p,
                 [&](std::string& out) {
                     if (row == 0)
                         out = "<worksheet><sheetData>";
                     if (++row > 1000) {
                         out += "</sheetData></worksheet>";
                         return false;
                     }
                     out += "<row r=\"" + std::to_string(row) + "\">";
                     // Counting down puts each cell to the left of the ones before it, the
                     // opposite of the usual file order.
                     for (int c = kMaxColumns; c >= 1; --c)
                         out += "<c r=\"" + CellName(row, c) + "\"><v>" + std::to_string(c) + "</v></c>";
                     out += "</row>";
                     return true;
                 },
                 "<sst/>", 1);
         }},
        {"8 MB shared string named by 4000 cells",
         [&](const std::string& p) {
             // All 4000 cells name string 0. With a copy of the 8 MB text in each cell, reading
             // would need over 31 GB.
             std::string data = "<worksheet><sheetData>";
             for (int r = 1; r <= 4000; ++r)
                 data += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
                         "\" t=\"s\"><v>0</v></c></row>";
             data += "</sheetData></worksheet>";
             return WritePackage(
                 p,
                 [&](std::string& out) {
                     out = data;
                     return false;
                 },
                 "<sst><si><t>" + std::string(8u << 20, 'a') + "</t></si></sst>", 1);
         }},
        {"2000 sheets naming one part of 20,000 cells",
         [&](const std::string& p) {
             // The cells carry no reference, so their place follows from their order alone. Read
             // separately for all 2000 sheets, the 20,000 cells come to 40 million.
             std::string data = "<worksheet><sheetData>";
             for (int r = 1; r <= 1000; ++r) {
                 data += "<row r=\"" + std::to_string(r) + "\">";
                 for (int c = 1; c <= 20; ++c)
                     data += "<c><v>" + std::to_string(r * c) + "</v></c>";
                 data += "</row>";
             }
             data += "</sheetData></worksheet>";
             return WritePackage(
                 p,
                 [&](std::string& out) {
                     out = data;
                     return false;
                 },
                 "<sst/>", 2000);
         }},
    };
    for (const Case& c : cases)
        Run(c, xlsx);

    // .xls: 400 mutations of a written workbook, read in turn.
    {
        // Unlike the cases above, this part reads in the bench's own process, so it prints no peak
        // memory and a crash would end the whole run.
        auto sheet = std::make_shared<Worksheet>("S");
        for (int r = 1; r <= 200; ++r) {
            sheet->At(r, 1).value = Value::MakeText("考生" + std::to_string(r));
            sheet->At(r, 2).value = Value::MakeNumber(r * 1.5);
            sheet->At(r, 3).value = Value::MakeBoolean(r % 2);
        }
        std::string error;
        WriteXls(xls, {sheet}, error);
        std::string good;
        {
            std::FILE* f = std::fopen(xls.c_str(), "rb");
            char buf[65536];
            size_t n;
            while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0)
                good.append(buf, n);
            if (f)
                std::fclose(f);
        }
        // The fixed seed gives the same 400 mutations on every run, which keeps timings and the
        // refused count comparable.
        std::mt19937 rng(14);
        int refused = 0;
        // The time covers writing the mutated files as well as reading them.
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 400; ++i) {
            // Each round starts again from the intact bytes, so damage does not pile up. At most
            // four bytes change, as two picks may hit the same place.
            std::string data = good;
            for (int k = 0; k < 4; ++k)
                data[rng() % data.size()] = static_cast<char>(rng());
            std::FILE* f = std::fopen(xls.c_str(), "wb");
            std::fwrite(data.data(), 1, data.size(), f);
            std::fclose(f);
            SheetList sheets;
            refused += ReadXls(xls, sheets, error) ? 0 : 1;
        }
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%-44s %7.2f s   %d refused as damaged\n", "400 mutated .xls files", s, refused);
        std::filesystem::remove(xls);
    }
    return 0;
}
