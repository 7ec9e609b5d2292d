// Sheets from the sheet generator read through the recognition library:
// paper type, page order, admission numbers by bubbles, Code 128 and QR
// codes, the single-sheet recognition and the landmark check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <thread>

#include "SheetFixture.h"
#include "afx/stringtable.h"
#include "element/IdenParms.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/messagebox.h"
#include "ui/scan/AdmissionReading.h"
#include "ui/scan/ScanMessages.h"
#include "ui/scan/SheetIdentification.h"
#include "ui/scan/SheetRecognition.h"

namespace {

using fixture::Subject;
namespace fs = std::filesystem;

// Shared ground for the tests: sheets are drawn by gen, written into dir and read back through the
// library. A fresh object is built for each test, so rng restarts from the same seed and a test
// draws the same random marks on each run, independent of which tests ran before it.
class Sheets : public ::testing::Test {
protected:
    // Writes the pages of a filled sheet: the admission drawn into the
    // bubbles or codes, one mark per question at random, and the paper-type
    // tag and the page number with exactly the given options marked.
    std::vector<std::string> WriteSheet(const Subject& s, const std::string& name,
                                        const std::string& admission, const std::string& tag,
                                        const std::string& ext, bool upsideDown = false,
                                        sheetgen::SheetTruth* truth = nullptr,
                                        const std::string& pageCode = "") {
        std::vector<std::string> files;
        sheetgen::SheetTruth local;
        sheetgen::SheetTruth& t = truth ? *truth : local;
        for (size_t p = 0; p < s.layout.size(); ++p) {
            sheetgen::PageTruth pt;
            cv::Mat page = gen.RenderFilled(s.layout[p], rng, sheetgen::Degradation(), pt, admission, 0.0);
            // RenderFilled has already put random marks on the page, so an unmarked rendering of
            // the same layout is kept at hand as the source for wiping the tag and page-number
            // cells.
            const cv::Mat blank = gen.RenderBlank(s.layout[p]);
            for (const sheetgen::Block& b : s.layout[p].blocks) {
                if (b.kind != sheetgen::kAB && b.kind != fixture::kPageNumber)
                    continue;
                for (int o = 0; o < b.options; ++o) {
                    const cv::Rect cell = fixture::CellPx(gen, b, 0, o);
                    // The cells are wiped before any is filled; otherwise a random mark would
                    // remain beside the wanted one and the tag would read as two options.
                    blank(cell).copyTo(page(cell));
                }
                // Each letter is an option index counted from 'A': "B" fills cell 1, "AB" fills
                // cells 0 and 1, and an empty string leaves the whole block blank. The letters
                // must stay within the block's options.
                for (char c : b.kind == sheetgen::kAB ? tag : pageCode)
                    fixture::Fill(page, fixture::CellPx(gen, b, 0, c - 'A'));
            }
            // The turn comes last because the cell rectangles above are computed for the upright
            // page.
            if (upsideDown)
                cv::rotate(page, page, cv::ROTATE_180);
            const std::string file = (dir.path / (name + "_" + std::to_string(p) + ext)).string();
            EXPECT_TRUE(sheetgen::WriteImage(file, page, 92));
            files.push_back(file);
            // pt was filled in before the tag and page-number cells were redrawn, so the truth is
            // to be used for the questions and not for those two blocks.
            t.pages.push_back(pt);
        }
        return files;
    }
    static CString Join(const std::vector<std::string>& files, const char* sep = ";") {
        CString list;
        // The separator goes in front of every path but the first, so two files a and b with ";;"
        // give "a;;b", with an empty piece in the middle and none at the ends.
        for (const std::string& f : files)
            list += (list.IsEmpty() ? "" : sep) + CString(f);
        return list;
    }
    std::string CutRoot() const { return (dir.path / "cuts").string(); }

    sheetgen::Generator gen{150};
    std::mt19937 rng{2512};
    TempFolder dir{"scan-sheets"};
};

TEST_F(Sheets, TwoPageSheetsAreIdentifiedByTheirTag) {
    Subject s(gen, fixture::TwoPageLayout(sheetgen::kAdmission), 2, CutRoot());
    struct {
        const char* tag;
        int templateIndex;
        const char* letter;
        // A single mark picks its own template with no doubt: "B" gives index 1. Two marks or none
        // cannot decide, so the first template and letter A are taken and doubt is set to 1 for
        // the caller to notice.
        int doubt;
    } cases[] = {{"B", 1, "B", 0}, {"A", 0, "A", 0}, {"AB", 0, "A", 1}, {"", 0, "A", 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("tag ") + c.tag);
        const auto files = WriteSheet(s, std::string("ab") + c.tag, "20261214", c.tag, ".jpg");
        int message = 0;
        // Empty pieces between the paths are passed over.
        ASSERT_TRUE(LoadSheetPages(s.dataset.get(), Join(files, ";;"), &message));
        int doubt = 0;
        CString letter;
        ASSERT_EQ(IdentifySheetPages(doubt, letter, s.dataset.get(), s.course.get()), 0);
        EXPECT_EQ(letter, c.letter);
        EXPECT_EQ(doubt, c.doubt);
        EXPECT_EQ(s.dataset->loadedSheets->templateIndex, c.templateIndex);
        ASSERT_NE(s.dataset->loadedSheets->sheetResult, nullptr);
        auto* tmpl = static_cast<CTemplate*>(s.course->item(c.templateIndex));
        int single = 0;
        // No barcode module is passed, as this layout carries the number in bubbles. The number is
        // read from the sheetResult that the identification has just left in the dataset.
        EXPECT_EQ(ReadAdmissionNumber(single, s.dataset->loadedSheets->sheetResult, tmpl, nullptr),
                  "20261214");
        EXPECT_EQ(single, 1);
        // Loaded pages stay with the dataset until they are released, so each pass ends by giving
        // them back before the next sheet is loaded.
        dataset_releasing_sheets(s.dataset.get());
    }

    const auto files = WriteSheet(s, "order", "20261214", "B", ".jpg");
    ASSERT_TRUE(LoadSheetPages(s.dataset.get(), Join({files[1], files[0]})));
    int doubt = 0;
    CString letter;
    // Both pages exist and load, so swapping them is noticed by the identification, not by the
    // loader. It returns 1 and leaves no sheetResult behind.
    EXPECT_EQ(IdentifySheetPages(doubt, letter, s.dataset.get(), s.course.get()), 1) << "pages swapped";
    EXPECT_EQ(s.dataset->loadedSheets->sheetResult, nullptr);
    dataset_releasing_sheets(s.dataset.get());

    const auto turned = WriteSheet(s, "turned", "20261214", "B", ".jpg", true);
    ASSERT_TRUE(LoadSheetPages(s.dataset.get(), Join(turned)));
    // Only a non-zero result is demanded here; which code an upside-down sheet gives is left open.
    EXPECT_NE(IdentifySheetPages(doubt, letter, s.dataset.get(), s.course.get()), 0) << "upside down";
    dataset_releasing_sheets(s.dataset.get());

    // Fewer pages than the template has: refused before the library reads.
    int message = 0;
    // The trailing separators add empty pieces, which do not count as pages: this is one page for
    // a template of two.
    EXPECT_FALSE(LoadSheetPages(s.dataset.get(), CString(files[0]) + ";;", &message));
    EXPECT_EQ(message, kMsgLoadSheetFailed);
    // A missing page file loads empty and fails the reading of its page.
    ASSERT_TRUE(LoadSheetPages(s.dataset.get(), Join({files[0], (dir.path / "none.jpg").string()})));
    // The absent file is the second page, and the result is 4, distinct from the 1 for swapped
    // pages and the -1 for a null dataset or course.
    EXPECT_EQ(IdentifySheetPages(doubt, letter, s.dataset.get(), s.course.get()), 2 + 2);
    dataset_releasing_sheets(s.dataset.get());
    EXPECT_EQ(IdentifySheetPages(doubt, letter, nullptr, s.course.get()), -1);
    EXPECT_EQ(IdentifySheetPages(doubt, letter, s.dataset.get(), nullptr), -1);
}

TEST_F(Sheets, PageGroupsAreToldByTheirPageNumber) {
    // One template of four pages cut into two groups of two; the first page
    // of each group carries a two-bubble page number: group 0 reads 01 = 1,
    // group 1 reads 10 = 2.
    std::vector<sheetgen::PageLayout> group = fixture::TwoPageLayout(sheetgen::BlockKind(0));
    // The block is put at the front of the first page only; the second page of a group has no
    // number of its own.
    group[0].blocks.insert(group[0].blocks.begin(),
                           fixture::Bubbles(fixture::kPageNumber, 20, 50, 1, 2, 1, "01"));
    Subject s(gen, group, 1, CutRoot(), 2);
    auto* tmpl = static_cast<CTemplate*>(s.course->item(0));
    ASSERT_EQ(tmpl->size(), 4);
    EXPECT_EQ(tmpl->m_pageNumbers, (std::vector<int>{1, 2}));
    // The course holds a single template, yet the dataset counts each page group as one, which is
    // why templateIndex below is a group index.
    ASSERT_EQ(s.dataset->templateCount, 2);
    struct {
        const char* marks;
        // The first bubble is the high bit. "B" marks the second, 01 = 1, group 0; "A" marks the
        // first, 10 = 2, group 1. "AB" gives 11 = 3 and no mark gives 0: neither is in
        // m_pageNumbers, so group 0 is used while the code still reports what was read.
        int expectGroup, expectCode;
    } cases[] = {{"B", 0, 1}, {"A", 1, 2}, {"AB", 0, 3}, {"", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("page number ") + c.marks);
        const auto files =
            WriteSheet(s, std::string("group") + c.marks, "", "", ".png", false, nullptr, c.marks);
        ASSERT_TRUE(LoadSheetPages(s.dataset.get(), Join(files)));
        // A value that no reading yields, so that the expected code 0 for an unmarked number can
        // only come from the call having written it.
        int code = -7;
        EXPECT_EQ(IdentifySheetTemplate(code, s.dataset.get(), s.course.get()), 0);
        EXPECT_EQ(code, c.expectCode);

        EXPECT_EQ(s.dataset->loadedSheets->templateIndex, c.expectGroup);
        dataset_releasing_sheets(s.dataset.get());
    }
    int code = 0;
    EXPECT_EQ(IdentifySheetTemplate(code, s.dataset.get(), nullptr), -1);
}

TEST_F(Sheets, CodeAdmissionNumbersReadBackExactlyAndHostileOnesEmpty) {
    ASSERT_NE(fixture::LoadZebrin(), nullptr) << dlerror();
    const struct {
        sheetgen::BlockKind kind;
        const char* name;
    } kinds[] = {{sheetgen::kBarcode, "code128"}, {sheetgen::kQrCode, "qr"}};
    const std::string hostile80(80, '7');
    const struct {
        std::string text;
        // The admission number becomes a folder name for the cuts and a field of the
        // comma-separated result row. "../x" would step out of its folder and "12,3" would split
        // into two fields, so such texts must come back empty, as must one of 80 characters.
        // Letters and a hyphen are accepted.
        const char* expect;
    } texts[] = {{"20261214", "20261214"}, {"K-2026x", "K-2026x"}, {"../x", ""}, {"12,3", ""}, {"a?b", ""},
                 {hostile80, ""}};
    for (const auto& k : kinds) {
        Subject s(gen, fixture::TwoPageLayout(k.kind), 1, CutRoot());
        for (const auto& t : texts) {
            SCOPED_TRACE(std::string(k.name) + " " + t.text);
            const auto files = WriteSheet(s, k.name, t.text, "A", ".png");
            ASSERT_TRUE(LoadSheetPages(s.dataset.get(), Join(files)));
            // The identification step is skipped in this test, so the template index it would have
            // set is written by hand before the pages are processed.
            s.dataset->loadedSheets->templateIndex = 0;
            ASSERT_EQ(sheet_processing(s.dataset.get(), 0, L""), 0);
            auto* tmpl = static_cast<CTemplate*>(s.course->item(0));
            int single = 0;
            EXPECT_EQ(ReadAdmissionNumber(single, s.dataset->loadedSheets->sheetResult, tmpl,
                                          fixture::LoadZebrin()),
                      t.expect);
            if (k.kind == sheetgen::kQrCode) {
                // The code itself reads back whole: what refuses a hostile text is the check.
                auto* region = static_cast<CLump*>(tmpl->item(0)->item(1));
                ASSERT_EQ(region->GetType(), kLumpExamIdQrCode);
                // The reader gets only width, height and a data pointer, with no row step, so the
                // rows must lie back to back in memory. The clone guarantees that even where the
                // item image is a view into a larger one.
                const cv::Mat image =
                    s.dataset->loadedSheets->sheetResult->itemImages[region->GetFirstItemNo()].clone();
                EXPECT_EQ(ReadSymbolsWithZbar(image.cols, image.rows, image.data), t.text);
            }
            std::vector<CString> admissions;
            std::vector<int> codes;
            // This second route must agree with ReadAdmissionNumber: one accepted number is
            // listed, and a refused one leaves the list empty. For refused texts the return value
            // is not checked.
            const int read = ReadPageCodesAndAdmissions(s.dataset->loadedSheets->sheetResult, tmpl,
                                                        fixture::LoadZebrin(), admissions, codes);
            if (*t.expect) {
                EXPECT_EQ(read, 0);
                EXPECT_EQ(admissions, std::vector<CString>{t.expect});
            } else {
                EXPECT_TRUE(admissions.empty());
            }
            dataset_releasing_sheets(s.dataset.get());
        }
    }
}

TEST_F(Sheets, QrCodesFallBackToZbarJoiningEverySymbol) {
    cv::Mat qr = sheetgen::RenderCode("qr", "AB12", 4);
    cv::Mat bar = sheetgen::RenderCode("code128", "CD34", 3);
    ASSERT_FALSE(qr.empty());
    ASSERT_FALSE(bar.empty());
    // Both codes need white around them to be found. The extra 60 columns split into 20 at the
    // left edge, 20 between the codes and 20 at the right; the extra 40 rows leave 20 above and at
    // least 20 below.
    cv::Mat image(std::max(qr.rows, bar.rows) + 40, qr.cols + bar.cols + 60, CV_8U, cv::Scalar(255));
    qr.copyTo(image(cv::Rect(20, 20, qr.cols, qr.rows)));
    bar.copyTo(image(cv::Rect(qr.cols + 40, 20, bar.cols, bar.rows)));
    const CString both = ReadSymbolsWithZbar(image.cols, image.rows, image.data);
    // The order in which the symbols are found is not fixed, so either joining passes. What
    // matters is that the Code 128 text is joined to the QR text here, while readQRCode below
    // returns the QR text alone.
    EXPECT_TRUE(both == "AB12CD34" || both == "CD34AB12") << both;
    char text[256] = {};
    // The far corner is inclusive, hence cols - 1 and rows - 1 for the whole image.
    const int area[4] = {0, 0, image.cols - 1, image.rows - 1};
    EXPECT_TRUE(readQRCode(image.cols, image.rows, image.data, area, text));
    EXPECT_STREQ(text, "AB12");
    const cv::Mat blank(60, 60, CV_8U, cv::Scalar(255));
    // text still holds "AB12" from the call above, so the empty string afterwards shows that a
    // failed reading clears the buffer. A null area is accepted too.
    EXPECT_FALSE(readQRCode(blank.cols, blank.rows, blank.data, nullptr, text));
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ReadSymbolsWithZbar(blank.cols, blank.rows, blank.data), "");
}

TEST_F(Sheets, ACodeHoldingANulIsRefusedNotCutShort) {
    // "2024001\0../../x": cut at the NUL it would pass for 2024001.
    const std::string file =
        (std::filesystem::temp_directory_path() / ("karvelo-nul-" + std::to_string(::getpid()) + ".png")).string();
    // With --esc zint turns the two characters \0 into a real NUL byte, which could not be passed
    // in a command-line argument directly. The test therefore needs zint on the path, and a
    // non-zero exit status stops it here.
    ASSERT_EQ(std::system(("zint -b 58 --esc --filetype=png --notext -o '" + file +
                           "' -d '2024001\\0../../x' >/dev/null 2>&1")
                              .c_str()),
              0);
    cv::Mat code = cv::imread(file, cv::IMREAD_GRAYSCALE);
    // Removed before the check on the image, so that a failed check leaves no file behind.
    std::filesystem::remove(file);
    ASSERT_FALSE(code.empty());
    cv::Mat image;
    // Nearest-neighbour scaling keeps every module purely black or white; a smoothing filter would
    // grey the edges. The white border added next gives the code its quiet zone.
    cv::resize(code, image, cv::Size(), 4, 4, cv::INTER_NEAREST);
    cv::copyMakeBorder(image, image, 20, 20, 20, 20, cv::BORDER_CONSTANT, cv::Scalar(255));
    char text[256] = {};
    const int area[4] = {0, 0, image.cols - 1, image.rows - 1};
    // Both readers must return nothing at all. A C string ends at the NUL, so a plain copy would
    // hand on "2024001" as if it were the whole code.
    EXPECT_FALSE(readQRCode(image.cols, image.rows, image.data, area, text));
    EXPECT_STREQ(text, "");
    EXPECT_EQ(ReadSymbolsWithZbar(image.cols, image.rows, image.data), "");
}

// Every cut file under the cut root, by name.
std::vector<std::string> CutFiles(const std::string& root) {
    std::vector<std::string> names;
    // A root that does not exist counts as no cuts, which the tests rely on after remove_all.
    if (fs::exists(root))
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file())
                names.push_back(fs::relative(e.path(), root).string());
    // Directory iteration has no defined order, so the names are sorted to be comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(Sheets, RecognizeSheetFilesGivesTheResultRow) {
    CIdenParms& parms = *CLogicGlobalPtr().GetGlobalPtr();
    // The parameters belong to the whole process and outlive this test, so they are copied here
    // and put back on the last line.
    const CIdenParms saved = parms;
    parms.image_save_as_format = "bmp";
    parms.image_compression_ratio = 7;
    Subject s(gen, fixture::TwoPageLayout(sheetgen::kAdmission), 1, CutRoot());
    s.course->SetIsVirtualCut(0);
    CMessageBoxResponder boxes;
    struct {
        const char* ext;
        // The cut's format follows the page's extension for two of the cases, .TIF to png and
        // .jpeg to jpg, while .png pages take the configured format, here bmp. That is why the
        // record is set to a format neither of the others uses.
        const char* cut;
    } cases[] = {
        {".TIF", "001/20261214/1.png"}, {".jpeg", "001/20261214/1.jpg"}, {".png", "001/20261214/1.bmp"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        // Cuts of the previous case would otherwise still be listed and break the comparison with
        // exactly one file.
        fs::remove_all(CutRoot());
        sheetgen::SheetTruth truth;
        const auto files = WriteSheet(s, "whole", "20261214", "B", c.ext, false, &truth);
        const CString pages = Join(files);
        CString text, options = "?";
        // The two numbers before the module are switches. The first is 1 to read the admission
        // number from the sheet and 0 to take it from text; the second is 0 for the full row and 1
        // for the admission number alone.
        ASSERT_EQ(RecognizeSheetFiles(text, options, s.dataset.get(), s.course.get(), pages, 1, 0, nullptr),
                  1);
        // The expected answers from what was drawn: one mark per question.
        CString answers;
        for (const auto& item : truth.AllItems()) {
            // Only items with four options are questions here; admission columns and other blocks
            // have a different number and are not part of the answers.
            if (item.marked.size() != 4)
                continue;
            for (int o = 0; o < 4; ++o)
                if (item.marked[o])
                    answers += CString(answers.IsEmpty() ? "" : "_") + CString(static_cast<char>('A' + o));
        }
        // The page list keeps its ";" separators and so stays one field. The letter is B although
        // the course has a single template: it reports the mark on the sheet, not the template
        // used.
        EXPECT_EQ(text, "20261214," + answers + "," + pages + ",B,0,0,0,0,0,0");
        EXPECT_EQ(options, ".");
        EXPECT_EQ(CutFiles(CutRoot()), std::vector<std::string>{c.cut});
        ASSERT_NE(s.dataset->loadedSheets, nullptr);
        EXPECT_NE(s.dataset->loadedSheets->sheetResult, nullptr);  // stays loaded for the caller
        dataset_releasing_sheets(s.dataset.get());
    }
    // Virtual cutting: the same row, no file.
    s.course->SetIsVirtualCut(1);
    fs::remove_all(CutRoot());
    {
        const auto files = WriteSheet(s, "virtual", "20261214", "B", ".jpg");
        CString text, options;
        ASSERT_EQ(
            RecognizeSheetFiles(text, options, s.dataset.get(), s.course.get(), Join(files), 1, 0, nullptr),
            1);
        // Nine characters are the eight digits and the comma, enough to tell a full row from a
        // bare admission number.
        EXPECT_EQ(text.Left(9), "20261214,");
        EXPECT_TRUE(CutFiles(CutRoot()).empty());
        dataset_releasing_sheets(s.dataset.get());
    }
    // The process-wide record is not changed by a sheet.
    EXPECT_EQ(parms.image_save_as_format, "bmp");
    EXPECT_EQ(parms.image_compression_ratio, 7);

    fs::remove_all(CutRoot());
    const auto files = WriteSheet(s, "only", "20261214", "A", ".jpg");
    CString text = "ignored", options;
    ASSERT_EQ(RecognizeSheetFiles(text, options, s.dataset.get(), s.course.get(), Join(files), 1, 1, nullptr),
              1);
    EXPECT_EQ(text, "20261214");
    EXPECT_TRUE(CutFiles(CutRoot()).empty());
    // The admission number given by the caller.
    text = "30001";
    // The bubbles on these pages say 20261214, so 30001 in the result shows that the caller's
    // number is kept and not read over.
    ASSERT_EQ(RecognizeSheetFiles(text, options, s.dataset.get(), s.course.get(), Join(files), 0, 1, nullptr),
              1);
    EXPECT_EQ(text, "30001");
    EXPECT_TRUE(boxes.Texts().empty());
    // A text that cannot name a folder (the answer key passes "."): values, no cuts.
    s.course->SetIsVirtualCut(0);
    // Virtual cutting is switched off first, so that the missing files are due to the text alone.
    // As a folder name "." would put the cuts into the parent folder instead of one of their own.
    text = ".";
    ASSERT_EQ(RecognizeSheetFiles(text, options, s.dataset.get(), s.course.get(), Join(files), 0, 0, nullptr),
              1);
    EXPECT_EQ(text.Left(2), ".,");
    EXPECT_TRUE(CutFiles(CutRoot()).empty());

    // Too few pages: refused with 61304 before loading.
    text = "";
    EXPECT_EQ(
        RecognizeSheetFiles(text, options, s.dataset.get(), s.course.get(), CString(files[0]), 1, 0, nullptr),
        0);
    // Too few pages give one message; the null dataset and the empty page list below fail without
    // one, so the count is still 1 after them.
    ASSERT_EQ(boxes.Records().size(), 1u);
    EXPECT_EQ(boxes.LastText(), LoadStringById(kMsgLoadSheetFailed));
    EXPECT_EQ(RecognizeSheetFiles(text, options, nullptr, s.course.get(), Join(files), 1, 0, nullptr), 0);
    EXPECT_EQ(RecognizeSheetFiles(text, options, s.dataset.get(), s.course.get(), "", 1, 0, nullptr), 0);
    EXPECT_EQ(boxes.Records().size(), 1u);
    dataset_releasing_sheets(s.dataset.get());
    parms = saved;
}

TEST_F(Sheets, AnUnreadableAdmissionFailsSilentlyOrWithItsMessage) {
    ASSERT_NE(fixture::LoadZebrin(), nullptr);
    // RecognizeSheetFiles takes no barcode module as an argument in this form, so the one for
    // reading sheets is registered process-wide. It is taken back at the end so that other tests
    // start without it.
    SetSheetBarcodeModule(fixture::LoadZebrin());
    Subject s(gen, fixture::TwoPageLayout(sheetgen::kBarcode), 1, CutRoot());
    const auto files = WriteSheet(s, "unreadable", "12,3", "A", ".jpg");
    CMessageBoxResponder boxes;
    CString text, options;
    // The comma makes the number unacceptable. This entry point only returns 0, while
    // LoadAndIdentifySheet below reports the same sheet in a message box.
    EXPECT_EQ(RecognizeSheetFiles(text, options, s.dataset.get(), s.course.get(), Join(files), 1, 0, nullptr),
              0);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_TRUE(CutFiles(CutRoot()).empty());

    CElement* regions = CElement::New();
    CString admission, letter;
    EXPECT_FALSE(
        LoadAndIdentifySheet(regions, admission, letter, s.dataset.get(), s.course.get(), Join(files)));
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{LoadStringById(kMsgAdmissionEmpty)});

    // A readable one fills the review's region list.
    const auto good = WriteSheet(s, "readable", "K2026", "A", ".jpg");
    EXPECT_TRUE(
        LoadAndIdentifySheet(regions, admission, letter, s.dataset.get(), s.course.get(), Join(good)));
    EXPECT_EQ(admission, "K2026");
    EXPECT_EQ(letter, "A");
    EXPECT_EQ(regions->size(), 8);  // the question blocks
    admission = "K2026";
    EXPECT_TRUE(RecognizeSheetOnTemplate(regions, admission, 0, s.dataset.get(), s.course.get(), Join(good)));
    // Swapped pages fail without a message: the count after this call is still the one from the
    // unreadable sheet.
    EXPECT_FALSE(RecognizeSheetOnTemplate(regions, admission, 0, s.dataset.get(), s.course.get(),
                                          Join({good[1], good[0]})));
    EXPECT_EQ(boxes.Texts().size(), 1u);
    regions->clear(0);
    CElement::Delete(regions);
    dataset_releasing_sheets(s.dataset.get());
    SetSheetBarcodeModule(nullptr);
}

TEST_F(Sheets, LandmarkCheckPointsAtAnInkedOverAnchor) {
    Subject s(gen, fixture::TwoPageLayout(sheetgen::kAdmission), 1, CutRoot());
    auto files = WriteSheet(s, "anchors", "20261214", "A", ".png");
    // Three entries are put in beforehand, so an empty list afterwards proves that the check
    // clears old tips and does not append to them.
    std::vector<LandmarkTip> tips(3);
    EXPECT_TRUE(TestSheetLandmarks(tips, s.dataset.get(), s.course.get(), 0, Join(files)));
    EXPECT_TRUE(tips.empty());
    // Ink over the top right anchor of the first page.
    cv::Mat page = cv::imread(files[0], cv::IMREAD_GRAYSCALE);
    const int x = cvRound(gen.px(190)), y = cvRound(gen.px(5));
    // A filled dark square hides the anchor's own shape. The page is written back under the same
    // name, so the same path list now leads to the altered image.
    cv::rectangle(page, cv::Rect(x, y, cvRound(gen.px(15)), cvRound(gen.px(15))), cv::Scalar(20), cv::FILLED);
    ASSERT_TRUE(sheetgen::WriteImage(files[0], page));
    TestSheetLandmarks(tips, s.dataset.get(), s.course.get(), 0, Join(files));
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0].pageIndex, 0);
    // Landmarks count from 0, and the top right one is number 1.
    EXPECT_EQ(tips[0].landmarkIndex, 1);
    dataset_releasing_sheets(s.dataset.get());

    CMessageBoxResponder boxes;
    EXPECT_FALSE(TestSheetLandmarks(tips, s.dataset.get(), s.course.get(), 0, CString(files[0])));
    EXPECT_EQ(boxes.Texts(), std::vector<CString>{LoadStringById(kMsgLoadSheetFailed)});
}

TEST_F(Sheets, AWorkerAndTheUiThreadReadTwoDatasetsAtOnce) {
    SetSheetBarcodeModule(fixture::LoadZebrin());
    // Each subject has its own dataset, course and cut folder, so the two runs share only what is
    // process-wide. Their pages also lead to different cut formats, png and jpg, at the same time.
    Subject bubbles(gen, fixture::TwoPageLayout(sheetgen::kAdmission), 2, (dir.path / "cuts-a").string());
    Subject codes(gen, fixture::TwoPageLayout(sheetgen::kBarcode), 1, (dir.path / "cuts-b").string());
    bubbles.course->SetIsVirtualCut(0);
    codes.course->SetIsVirtualCut(0);
    const CString pagesA = Join(WriteSheet(bubbles, "a", "20261214", "B", ".TIF"));
    const CString pagesB = Join(WriteSheet(codes, "b", "K2026", "A", ".jpeg"));
    // Return value, row and options are packed into one string, so that a single comparison covers
    // a whole run. The sheets are released inside, which lets the same subject be run again.
    auto recognise = [](Subject& s, const CString& pages) {
        CString text, options;
        const int done =
            RecognizeSheetFiles(text, options, s.dataset.get(), s.course.get(), pages, 1, 0, nullptr);
        dataset_releasing_sheets(s.dataset.get());
        return std::to_string(done) + "|" + text.str() + "|" + options.str();
    };
    // Each subject is first run alone; these results are the yardstick for the concurrent rounds.
    const std::string aloneA = recognise(bubbles, pagesA), aloneB = recognise(codes, pagesB);
    ASSERT_EQ(aloneA.substr(0, 11), "1|20261214,");
    ASSERT_EQ(aloneB.substr(0, 8), "1|K2026,");
    for (int round = 0; round < 3; ++round) {
        std::string worker;
        // The thread writes worker through a reference, so it may be read only after join.
        // Repeating the round gives the two runs more chances to overlap differently.
        std::thread run([&] { worker = recognise(codes, pagesB); });
        const std::string ui = recognise(bubbles, pagesA);
        run.join();
        EXPECT_EQ(ui, aloneA);
        EXPECT_EQ(worker, aloneB);
    }
    EXPECT_TRUE(fs::exists(dir.path / "cuts-a/001/20261214/1.png"));
    EXPECT_TRUE(fs::exists(dir.path / "cuts-b/001/K2026/1.jpg"));
    SetSheetBarcodeModule(nullptr);
}

}  // namespace
