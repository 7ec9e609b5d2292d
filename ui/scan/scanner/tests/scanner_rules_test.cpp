// The scanner input's decisions as tables: the source lookup, config.ini
// [scanner], the transfer and compression rule, the page format, the
// sheet counter and the batch-end answers.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>
#include <fstream>
#include <set>

#include "ui/scan/scanner/ScannerRules.h"
#include "ui/template/wizard/TemplateWizardModel.h"

namespace {

TEST(ScannerRules, SourceLookupSkipsWiaAndTakesTheLastMatch) {
    const std::vector<CString> names = {"Fujo fi-7160", "WIA-Fujo fi-7160", "Fujo fi-7160", "Canon DR-C225"};
    struct Case {
        const char* stored;
        int index;
    } cases[] = {
        {"Fujo fi-7160", 2},       // the later of two equal names
        {"WIA-Fujo fi-7160", -1},  // named exactly, still never chosen
        {"Canon DR-C225", 3},
        {"fujo fi-7160", -1},  // exact comparison
        {"Fujo", -1},
        {"", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FindSourceIndex(names, c.stored), c.index) << c.stored;
    EXPECT_EQ(FindSourceIndex(std::vector<CString>{}, "Fujo fi-7160"), -1);
}

TEST(ScannerRules, ScannerSectionDefaultsAndNumbers) {
    QTemporaryDir dir;
    const CString ini = (dir.path() + "/config.ini").toStdString().c_str();
    ScannerIniSettings missing = ReadScannerIni(ini);
    EXPECT_EQ(missing.productName, "");
    EXPECT_EQ(missing.transferMode, 2);
    EXPECT_EQ(missing.imageCompression, 6);
    EXPECT_EQ(missing.debugMode, 0);

    std::ofstream(ini.GetString()) << "[data_base]\nHOST=x\n[scanner]\nProductName=Canon DR-C225\n"
                                      "TransferMode=abc\nImageCompression=0\nDebugMode=1\n";
    const ScannerIniSettings read = ReadScannerIni(ini);
    EXPECT_EQ(read.productName, "Canon DR-C225");
    EXPECT_EQ(read.transferMode, 0) << "no number reads 0";
    EXPECT_EQ(read.imageCompression, 0);
    EXPECT_EQ(read.debugMode, 1);

    // Only the product name is written; the hand-edited keys stay.
    ASSERT_TRUE(WriteScannerProductName(ini, "Fujo fi-7160"));
    const ScannerIniSettings written = ReadScannerIni(ini);
    EXPECT_EQ(written.productName, "Fujo fi-7160");
    EXPECT_EQ(written.debugMode, 1);
    EXPECT_FALSE(WriteScannerProductName((dir.path() + "/missing/config.ini").toStdString().c_str(), "x"));
}

TEST(ScannerRules, TransferAndCompression) {
    struct Case {
        const char* product;
        int transferMode, imageCompression, debugMode;
        bool jpeg;
        int transfer, compression;
    } cases[] = {
        {"Fujo fi-7160", 1, 0, 1, true, 1, 0},    // debug mode takes the section as it stands
        {"Fujo fi-7160", 1, 0, 1, false, 1, 0},   //
        {"Canon DR-C225", 2, 6, 0, true, 2, 6},   // a JPEG-capable Canon: memory transfer
        {"Fujo fi-7160", 1, 6, 0, true, 0, 6},    // any other JPEG-capable source: native
        {"Fujo fi-7160", 1, 6, 0, false, 1, 0},   // no JPEG: the section's transfer, no compression
        {"Canon DR-C225", 2, 6, 2, false, 2, 0},  // only "1" is debug mode
    };
    for (const Case& c : cases) {
        ScannerIniSettings ini;
        ini.productName = c.product;
        ini.transferMode = c.transferMode;
        ini.imageCompression = c.imageCompression;
        ini.debugMode = c.debugMode;
        const TransferSetup got = ChooseTransfer(ini, c.jpeg);
        EXPECT_EQ(got.transferMechanism, c.transfer)
            << c.product << " debug " << c.debugMode << " jpeg " << c.jpeg;
        EXPECT_EQ(got.compression, c.compression)
            << c.product << " debug " << c.debugMode << " jpeg " << c.jpeg;
    }
}

TEST(ScannerRules, PageFormatByDepth) {
    struct Case {
        bool jpeg;
        int depth;
        bool jpegOut;
        int tiff;
    } cases[] = {{false, 1, false, 4},  {false, 8, false, 1}, {false, 24, false, 5},
                 {false, 16, false, 5}, {true, 1, true, 0},   {true, 24, true, 0}};
    for (const Case& c : cases) {
        const PageFormat f = ChoosePageFormat(c.jpeg, c.depth);
        EXPECT_EQ(f.jpeg, c.jpegOut) << c.depth;
        EXPECT_EQ(f.tiffCompression, c.tiff) << c.depth;
    }
}

TEST(ScannerRules, SpoolNamesFollowThePatternAndStayUnique) {
    const CScanTime t{2026, 3, 7, 9, 5, 4, 12};
    EXPECT_EQ(ScanFileName("/data/scans/", t, 7, false), "/data/scans/temp/T20260307090504012_7.tif");
    EXPECT_EQ(ScanFileName("/data/scans", t, 8, true), "/data/scans/temp/T20260307090504012_8.jpg");
    // One running number across batches: equal times never give equal names.
    std::set<CString> names;
    int counter = 1;
    for (int batch = 0; batch < 3; ++batch)
        for (int page = 0; page < 4; ++page)
            EXPECT_TRUE(names.insert(ScanFileName("/s", t, counter++, false)).second);
}

TEST(ScannerRules, SheetCounterMovesOnWholeSheets) {
    ScannerSheetCounter counter;
    const std::pair<bool, int> expected[] = {{false, 0}, {true, 1}, {false, 1}, {true, 2}, {false, 2}};
    for (const auto& [moved, sheets] : expected) {
        EXPECT_EQ(counter.AddPage(2), moved) << counter.Pages();
        EXPECT_EQ(counter.Sheets(), sheets) << counter.Pages();
    }
    // A batch ended on a half sheet: the next batch starts a new sheet.
    counter.DropPartialSheet(2);
    EXPECT_EQ(counter.Pages(), 4);
    EXPECT_FALSE(counter.AddPage(2));
    EXPECT_TRUE(counter.AddPage(2));
    EXPECT_EQ(counter.Sheets(), 3);
}

TEST(ScannerRules, BatchEndAnswers) {
    struct Case {
        int result;
        bool failure;
        BatchNext next;
    } cases[] = {
        {1, false, BatchNext::NewRoom}, {2, false, BatchNext::SameRoom}, {0, false, BatchNext::End},
        {7, false, BatchNext::End},     {1, true, BatchNext::SameRoom},  {2, true, BatchNext::End},
        {0, true, BatchNext::End},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EndOfBatchAction(c.result, c.failure), c.next) << c.result << " " << c.failure;
}

}  // namespace
