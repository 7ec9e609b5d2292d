// Cut files of recognised sheets and the blank answer areas of templates,
// written into temporary folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <opencv2/imgcodecs.hpp>

#include "ScriptedSheet.h"
#include "afx/module.h"
#include "element/IdenParms.h"
#include "logic/LogicGlobalPtr.h"
#include "ui/scan/SheetCutting.h"
#include "ui/scan/TemplateSubjectImages.h"

namespace fs = std::filesystem;

namespace {

// The format string doubles as the extension of the cut files, so the expected names below end in
// .png and change with it.
const ImageOutputSettings kPng{"png", -1};

// Relative paths of every file under the folder.
std::set<std::string> FilesIn(const fs::path& folder) {
    // With the error_code form, a folder that does not exist gives an empty set instead of an
    // exception, so a test may ask about a root that was not made. Empty folders do not show up
    // either, which is why some tests check a folder with fs::exists or fs::is_directory as well.
    std::set<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(folder, ec))
        if (e.is_regular_file())
            files.insert(fs::relative(e.path(), folder).generic_string());
    return files;
}

// Gives width by height, the reverse of the rows-first order in which cv::Mat is built. A missing
// or undecodable file gives 0x0, so the caller's comparison fails with a readable message.
cv::Size SizeOf(const fs::path& file) {
    const cv::Mat m = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
    return m.empty() ? cv::Size() : m.size();
}

// Sets recover_flag, selective_flag and absent_flag for one test.
struct Flags {
    // This copy is taken before the constructor body runs, so it holds the parameters as they were
    // before the test. The object must stay in scope for as long as the changed flags are needed.
    CIdenParms saved = *CLogicGlobalPtr().GetGlobalPtr();
    Flags(bool recover, bool selective, bool absent) {
        CIdenParms& p = *CLogicGlobalPtr().GetGlobalPtr();
        p.recover_flag = recover;
        p.selective_flag = selective;
        p.absent_flag = absent;
    }
    // The whole record is put back, not just the three flags, and this also happens when an ASSERT
    // leaves the test early. Without it the flags of one test would carry over into the next, as
    // the parameters are shared by the process.
    ~Flags() { *CLogicGlobalPtr().GetGlobalPtr() = saved; }
};

// A sheet of one template whose subjective regions hold item images of
// distinct sizes (item k is 10+k wide and 20+k high).
struct CutSheet {
    CoursePtr course = MakeCourse();
    // Initialised from course, so course has to stay declared above it.
    CTemplate* tmpl = AddTemplate(course.get(), "T");
    std::vector<CPage*> pages;
    // Null until Finish has run; Save passes it on as it is, so Finish must come first.
    std::unique_ptr<CSheetResult> result;

    explicit CutSheet(int pageCount) {
        for (int p = 0; p < pageCount; ++p)
            pages.push_back(AddPage(tmpl, ""));
    }
    // Adds a region with one item and no options. The image number becomes the file name of the
    // cut, so 3 gives 3.png. The rectangle matters when the cut is taken from a page file;
    // otherwise the size comes from the item image set in Finish.
    CLump* Subjective(int page, int imageNumber, CRect rect = CRect(0, 0, 10, 10)) {
        CLump* l = AddLump(pages[page], kLumpSubjective, rect, 1, 1, 0);
        l->SetImageNumber(imageNumber);
        return l;
    }
    // Numbers the items and gives every item an image.
    void Finish(std::vector<std::string> items = {}) {
        // Numbering and counting walk the regions present now, so every region has to be added
        // before this call. A later one would have neither a proper first item number nor an entry
        // in the result.
        NumberItems(course.get());
        int count = 0;
        for (CPage* p : pages)
            for (int r = 0; r < p->size(); ++r)
                count += static_cast<CLump*>(p->item(r))->GetItemsCount();
        // By default each item gets an empty entry, which means read but without options; "-"
        // would mark it as unread instead.
        if (items.empty())
            items.assign(count, "");
        result = Scripted(items);
        for (int k = 0; k < static_cast<int>(result->itemImages.size()); ++k)
            result->itemImages[k] = cv::Mat(20 + k, 10 + k, CV_8U, cv::Scalar(100));
    }
    // The electives are taken by value, so each call works on its own list and nothing the call
    // writes there reaches the caller. The return code is that of SaveCutImages: 1 for success, 0
    // for a failed sheet. The result text and the status are handed out only when a pointer is
    // given for them.
    int Save(const fs::path& root, std::vector<ElectiveChoice> electives = {}, int virtualCut = 0,
             const CString& admission = "1001", const CString& centre = "001", const CString& pageList = "",
             CString* stuResult = nullptr, int* statusOut = nullptr) {
        CString values;
        int status = 0;
        const int rc = SaveCutImages(&values, &status, result.get(), tmpl, admission, root.string(),
                                     electives, pageList, virtualCut, kPng, centre);
        if (stuResult)
            *stuResult = values;
        if (statusOut)
            *statusOut = status;
        return rc;
    }
};

// Both directions are linked, and the aspect is set on the continuation, not on the first region.
// A value of 1 puts the continuation's image below the first one, 0 puts it to the right.
void Chain(CLump* first, CLump* next, int below) {
    first->SetNextLump(next);
    next->SetFrontLump(first);
    next->SetArrayAspect(below);
}

// Joined below, the cut is as wide as the wider image and as high as both together: max(10, 11) by
// 20 + 21, or 11x41. Joined sideways it is 10 + 11 by max(20, 21), or 21x21. The distinct item
// sizes are what make the two results tell apart.
TEST(CutImages, VirtualCutWritesNothingAndChainsAreJoined) {
    TempFolder dir("cuts-chain");
    Flags flags(false, true, true);
    for (int below : {1, 0}) {
        SCOPED_TRACE(below);
        CutSheet sheet(2);
        CLump* first = sheet.Subjective(0, 3);
        Chain(first, sheet.Subjective(1, 9), below);
        sheet.Finish();
        const fs::path root = dir.path / std::to_string(below);
        // Item 0 is 10x20, item 1 11x21.
        EXPECT_EQ(sheet.Save(root, {}, 1), 1);
        // A virtual cut reports success but leaves no file. It runs before the real cut into the
        // same root, because afterwards the set could not be empty.
        EXPECT_TRUE(FilesIn(root).empty());
        EXPECT_EQ(sheet.Save(root), 1);
        // The chain gives one file under the number of its first region; the continuation's own
        // number 9 yields no file.
        EXPECT_EQ(FilesIn(root), std::set<std::string>{"001/1001/3.png"});
        EXPECT_EQ(SizeOf(root / "001/1001/3.png"), below ? cv::Size(11, 41) : cv::Size(21, 21));
        EXPECT_EQ(first->GetCurImageName(), JoinPath(root.string(), "001/1001/3.png"));
    }
}

// The page files differ in colour and the item images have one channel, so size and channel count
// together show where the cut came from. The expected size is the first region's rectangle alone:
// 40 - 10 by 30 - 20, or 30x10, with nothing added for the 50x50 continuation.
TEST(CutImages, ColourRegionCutsOnlyItsOwnRectangleFromThePageFile) {
    TempFolder dir("cuts-colour");
    Flags flags(false, true, true);
    const CString page0 = dir / "p0.png", page1 = dir / "p1.png";
    cv::imwrite(page0.GetString(), cv::Mat(100, 100, CV_8UC3, cv::Scalar(10, 200, 30)));
    cv::imwrite(page1.GetString(), cv::Mat(100, 100, CV_8UC3, cv::Scalar(0, 0, 0)));
    CutSheet sheet(2);
    CLump* colour = sheet.Subjective(0, 4, CRect(10, 20, 40, 30));
    colour->SetIsSaveAsRGB(1);
    Chain(colour, sheet.Subjective(1, 8, CRect(0, 0, 50, 50)), 1);
    sheet.Finish();
    const fs::path root = dir.path / "cuts";
    // The page list is joined by semicolons in page order, so the region on page 0 is cut from the
    // first path.
    EXPECT_EQ(sheet.Save(root, {}, 0, "1001", "001", page0 + ";" + page1), 1);
    EXPECT_EQ(FilesIn(root), std::set<std::string>{"001/1001/4.png"});
    const cv::Mat cut = cv::imread((root / "001/1001/4.png").string(), cv::IMREAD_UNCHANGED);
    // An unreadable cut stops the test here, before its channels are looked at.
    ASSERT_EQ(cut.size(), cv::Size(30, 10));
    EXPECT_EQ(cut.channels(), 3);
    // A page list without the region's page gives no cut, and the sheet fails.
    EXPECT_EQ(sheet.Save(root, {}, 0, "1002", "001", ""), 0);
}

// The chosen value is 1-based: 2 picks the second of the numbers 21, 22 and 23, which is 22. With
// separate areas the cut comes from the area that carries 22 and keeps its number, giving 6_s. One
// area for all three starts at its own number 4 and adds the choice's offset of 1, giving 5_s.
// After a failed reading the selective flag decides between the endings _t and _s.
TEST(CutImages, ElectiveAreasAreNamedAfterTheChosenQuestion) {
    TempFolder dir("cuts-elective");
    struct {
        const char* name;
        bool oneArea;  // one area carrying all three numbers, else one area per question
        int valid;
        bool selective;
        std::set<std::string> files;
    } cases[] = {
        {"separate areas, second chosen", false, 1, true, {"001/1001/6_s.png"}},
        {"one area, second chosen", true, 1, true, {"001/1001/5_s.png"}},
        {"failed reading without selective flag", false, 0, false, {"001/1001/6_t.png"}},
        {"failed reading with selective flag", false, 0, true, {"001/1001/6_s.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Flags flags(false, c.selective, true);
        CutSheet sheet(1);
        if (c.oneArea) {
            sheet.Subjective(0, 4)->SetSelectItemNos({21, 22, 23});
        } else {
            // Only one of these two areas may leave a file: the one for question 21 is dropped
            // because 22 was chosen.
            sheet.Subjective(0, 5)->SetSelectItemNos({21});
            sheet.Subjective(0, 6)->SetSelectItemNos({22});
        }
        sheet.Finish();
        ElectiveChoice choice;
        choice.value = 2;
        choice.count = 1;
        choice.valid = c.valid;
        choice.digits = {2};
        choice.itemNumbers = {21, 22, 23};
        // The case's index names its root, so files of one case cannot appear in the set of
        // another.
        const fs::path root = dir.path / std::to_string(&c - cases);
        EXPECT_EQ(sheet.Save(root, {choice}), 1);
        EXPECT_EQ(FilesIn(root), c.files);
    }
}

// A cut tied to a score region takes the score as its name: digit 7 turns 3.png into 7_s.png. An
// unread digit, given as -1, removes the cut and sets the mult bit, yet the sheet still counts as
// saved.
TEST(CutImages, RelatedScoreRenamesOrDeletesTheCut) {
    TempFolder dir("cuts-related");
    Flags flags(false, true, true);
    struct {
        std::vector<int> digits;
        const char* result;
        std::set<std::string> files;
    } cases[] = {
        {{7}, "7", {"001/1001/7_s.png"}},
        {{-1}, "-1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        CutSheet sheet(1);
        // Added before the cut, so it is region 0 of page 0, which the relation (0, 0) below
        // refers to, and its item is item 0.
        AddLump(sheet.pages[0], kLumpScoreDigits, CRect(), 1, 1, 1);
        CLump* cut = sheet.Subjective(0, 3);
        cut->SetRelation(0, 0);
        sheet.Finish({"", ""});
        // Set after Finish, which builds the result and would otherwise replace these digits.
        sheet.result->digitValues[0] = c.digits;
        const fs::path root = dir.path / c.result;
        CString values;
        int status = 0;
        EXPECT_EQ(sheet.Save(root, {}, 0, "1001", "001", "", &values, &status), 1);
        EXPECT_EQ(values, c.result);
        EXPECT_EQ(FilesIn(root), c.files);
        EXPECT_EQ(status, c.digits[0] < 0 ? kStatusMult : 0);
        if (c.digits[0] == 7) {
            EXPECT_EQ(cut->GetCurImageName(), JoinPath(root.string(), "001/1001/7_s.png"));
        }
    }
}

// The planted page copy shows the difference: a normal run clears what the sheet's folder held
// before writing 3.png, while a recovering run adds the cut beside it.
TEST(CutImages, FolderIsEmptiedUnlessRecovering) {
    TempFolder dir("cuts-recover");
    for (bool recover : {false, true}) {
        SCOPED_TRACE(recover);
        Flags flags(recover, true, true);
        const fs::path root = dir.path / (recover ? "r" : "n");
        fs::create_directories(root / "001/1001");
        std::ofstream(root / "001/1001/pic_1.jpg") << "page";
        CutSheet sheet(1);
        sheet.Subjective(0, 3);
        sheet.Finish();
        EXPECT_EQ(sheet.Save(root), 1);
        std::set<std::string> expected{"001/1001/3.png"};
        if (recover)
            expected.insert("001/1001/pic_1.jpg");
        EXPECT_EQ(FilesIn(root), expected);
        // A new folder is made in both modes.
        EXPECT_EQ(sheet.Save(root, {}, 0, "1002"), 1);
        EXPECT_TRUE(fs::exists(root / "001/1002/3.png"));
    }
}

// The same sheet is used for the failures and for the success at the end, so the last call also
// shows that a failed save leaves the sheet fit for another try.
TEST(CutImages, UnwritableCutsFailTheSheet) {
    TempFolder dir("cuts-fail");
    Flags flags(false, true, true);
    CutSheet sheet(1);
    sheet.Subjective(0, 3);
    sheet.Finish();
    // The root's parent is a file.
    std::ofstream(dir.path / "file") << "x";
    EXPECT_EQ(sheet.Save(dir.path / "file" / "cuts"), 0);
    {
        // A full disk: the file cannot grow.
        FileSizeLimit limit(0);
        // The limit ends with this block; the closing save needs it lifted to succeed. Both ways
        // of cutting are run under it, and both must return 0 when a file cannot be written.
        EXPECT_EQ(sheet.Save(dir.path / "full"), 0);
        std::vector<ElectiveChoice> none;
        EXPECT_EQ(SaveCutImagesToFolder(sheet.result.get(), sheet.tmpl, "1001", (dir / "full"), none, "",
                                        kPng, "001"),
                  0);
    }
    EXPECT_EQ(sheet.Save(dir.path / "ok"), 1);
}

// Cuts go to root/centre/admission, so a piece that is empty or holds a separator or dots would
// name another folder. An empty admission gives root/001 itself, ".." gives the root, and "../.."
// gives the folder above it. The planted files sit at exactly these three levels, so emptying or
// removing a wrong folder shows as a change.
TEST(CutImages, HostilePiecesTouchNothingOutsideTheSubjectFolder) {
    TempFolder dir("cuts-hostile");
    Flags flags(false, true, false);  // absent sheets lose their cuts
    const fs::path root = dir.path / "subject";
    fs::create_directories(root / "001");
    std::ofstream(dir.path / "outside.txt") << "keep";
    std::ofstream(root / "001/keep.png") << "keep";
    std::ofstream(root / "keep.png") << "keep";
    const std::set<std::string> before = FilesIn(dir.path);
    CutSheet sheet(1);
    sheet.Subjective(0, 3);
    sheet.Finish();
    const struct {
        const char* admission;
        const char* centre;
    } cases[] = {{"", "001"},    {"..", "001"},   {".", "001"},     {"a/b", "001"},  {"1001", ""},
                 {"1001", ".."}, {"1001", "a/b"}, {"../..", "001"}, {"..\\x", "001"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.admission) + " | " + c.centre);
        EXPECT_EQ(sheet.Save(root, {}, 0, c.admission, c.centre), 0);
        std::vector<ElectiveChoice> none;
        EXPECT_EQ(SaveCutImagesToFolder(sheet.result.get(), sheet.tmpl, c.admission, root.string(), none, "",
                                        kPng, c.centre),
                  0);
        CString n, m, a, d, o, ab;
        // The columns are still filled and 1 is returned; only the removal of the cut folder has
        // to be skipped for such a name.
        EXPECT_EQ(
            StatusColumns(n, m, a, d, o, ab, kStatusAbsent, root.string(), c.centre, c.admission, nullptr),
            1);
        EXPECT_EQ(a, "1");
        EXPECT_EQ(FilesIn(dir.path), before);
    }
    // An empty root would name a folder relative to wherever the run is.
    EXPECT_EQ(sheet.Save("", {}, 0, "1001", "001"), 0);
}

// The files are made once and shared by the cases, so the two that must remove nothing come first.
// The last needs both the absent status and absent_flag off: it takes the cut and the extra
// subfolder but leaves pic_1.jpg and the neighbouring sheet 1002.
TEST(CutImages, AbsentSheetLosesItsCutsButKeepsItsPageCopies) {
    TempFolder dir("cuts-absent");
    const fs::path root = dir.path / "subject";
    fs::create_directories(root / "001/1001/extra");
    fs::create_directories(root / "001/1002");
    for (const char* f : {"001/1001/3.png", "001/1001/pic_1.jpg", "001/1001/extra/x.png", "001/1002/3.png"})
        std::ofstream(root / f) << "x";
    struct {
        bool absentFlag;
        int status;
        std::set<std::string> left;
    } cases[] = {
        {true,
         kStatusAbsent,
         {"001/1001/3.png", "001/1001/pic_1.jpg", "001/1001/extra/x.png", "001/1002/3.png"}},
        {false,
         kStatusMult,
         {"001/1001/3.png", "001/1001/pic_1.jpg", "001/1001/extra/x.png", "001/1002/3.png"}},
        {false, kStatusAbsent, {"001/1001/pic_1.jpg", "001/1002/3.png"}},
    };
    for (const auto& c : cases) {
        Flags flags(false, true, c.absentFlag);
        CString n, m, a, d, o, ab;
        // The blanks around the admission number are trimmed, as the folder affected is 001/1001.
        StatusColumns(n, m, a, d, o, ab, c.status, root.string(), "001", " 1001 ", nullptr);
        EXPECT_EQ(FilesIn(root), c.left);
    }
    // Without page copies the whole folder goes.
    Flags flags(false, true, false);
    CString n, m, a, d, o, ab;
    StatusColumns(n, m, a, d, o, ab, kStatusAbsent, root.string(), "001", "1002", nullptr);
    EXPECT_FALSE(fs::exists(root / "001/1002"));
    EXPECT_TRUE(fs::exists(root / "001"));
}

TEST(CutImages, CuttingAgainEmptiesTheFolderAndReadsElectivesItself) {
    TempFolder dir("cuts-again");
    Flags flags(false, true, true);
    CutSheet sheet(1);
    sheet.Subjective(0, 3);
    CLump* related = sheet.Subjective(0, 5);
    // The score is stored as the region's answer here, not as digits of the result, and the
    // related cut is named after it: 5.png becomes 12_s.png.
    AddLump(sheet.pages[0], kLumpScoreDigits, CRect(), 1, 1, 1)->SetAnswer(0, "12");
    // Region 2 is the score region, the third one added to page 0; adding regions in another order
    // would break the link.
    related->SetRelation(0, 2);
    sheet.Finish({"", "", ""});
    fs::create_directories(dir.path / "001/1001");
    std::ofstream(dir.path / "001/1001/old.png") << "x";
    std::vector<ElectiveChoice> none;
    EXPECT_EQ(SaveCutImagesToFolder(sheet.result.get(), sheet.tmpl, " 1001 ", dir.path.string(), none, "",
                                    kPng, "001"),
              1);
    EXPECT_EQ(FilesIn(dir.path), (std::set<std::string>{"001/1001/3.png", "001/1001/12_s.png"}));
    // A sheet whose cut folder is gone (or was never made) gets it again.
    fs::remove_all(dir.path / "001");
    EXPECT_EQ(SaveCutImagesToFolder(sheet.result.get(), sheet.tmpl, "1001", dir.path.string(), none, "", kPng,
                                    "001"),
              1);
    EXPECT_EQ(FilesIn(dir.path), (std::set<std::string>{"001/1001/3.png", "001/1001/12_s.png"}));
}

// Template pages written as files, with regions on them.
struct TemplateImages {
    TempFolder dir;
    CoursePtr course = MakeCourse();
    explicit TemplateImages(const std::string& name) : dir(name) {
        // The output folders are made in the folder part of this path. The backslash is
        // deliberate, as the path is split at either kind of separator.
        course->SetTemplatePath((dir / "templates") + "\\sx_lk.xml");
    }
    // The page file is written outside the templates folder, so Files does not count it among the
    // results.
    CPage* Page(CTemplate* tmpl, const std::string& file, int width, int height) {
        cv::imwrite((dir.path / file).string(), cv::Mat(height, width, CV_8U, cv::Scalar(255)));
        return AddPage(tmpl, dir / file);
    }
    std::set<std::string> Files() const { return FilesIn(dir.path / "templates"); }
};

// The chain on two pages gives one image of max(30, 40) by 20 + 10, or 40x30. An area for three
// questions gives three files numbered up from its own number, 4 to 6. A second area for the same
// questions has answer number 1 and gets _2 before the ending, which keeps it from overwriting the
// first. Number 1 may occur in both templates because each has its own folder.
TEST(TemplateSubjectImages, FoldersPerTemplateAndNamesPerRegion) {
    TemplateImages t("subject-images");
    CTemplate* a = AddTemplate(t.course.get(), "A");
    CPage* a0 = t.Page(a, "a0.png", 200, 100);
    CPage* a1 = t.Page(a, "a1.png", 200, 100);
    CLump* plain = AddLump(a0, kLumpSubjective, CRect(0, 0, 30, 20));
    plain->SetImageNumber(1);
    CLump* continued = AddLump(a1, kLumpSubjective, CRect(0, 0, 40, 10));
    Chain(plain, continued, 1);
    CLump* three = AddLump(a1, kLumpSubjective, CRect(50, 0, 60, 10));
    three->SetImageNumber(4);
    three->SetSelectItemNos({21, 22, 23});
    CLump* threeAgain = AddLump(a1, kLumpSubjective, CRect(70, 0, 80, 10));
    threeAgain->SetImageNumber(4);
    threeAgain->SetSelectItemNos({21, 22, 23});
    threeAgain->SetAnswerNo(1);
    CLump* one = AddLump(a1, kLumpSubjective, CRect(90, 0, 95, 5));
    one->SetImageNumber(9);
    one->SetSelectItemNos({30});
    AddLump(a0, kLumpSingleChoice, CRect(0, 50, 10, 60));
    CTemplate* b = AddTemplate(t.course.get(), "B");
    AddLump(t.Page(b, "b0.png", 100, 100), kLumpSubjective, CRect(0, 0, 10, 10))->SetImageNumber(1);
    // Stale files go.
    fs::create_directories(t.dir.path / "templates/subjectA");
    std::ofstream(t.dir.path / "templates/subjectA/old.png") << "x";

    EXPECT_EQ(SaveTemplateSubjectImages(t.course.get(), kPng), 1);
    EXPECT_EQ(t.Files(),
              (std::set<std::string>{"subjectA/1.png", "subjectA/4_s.png", "subjectA/5_s.png",
                                     "subjectA/6_s.png", "subjectA/4_2_s.png", "subjectA/5_2_s.png",
                                     "subjectA/6_2_s.png", "subjectA/9_s.png", "subjectB/1.png"}));
    EXPECT_EQ(SizeOf(t.dir.path / "templates/subjectA/1.png"), cv::Size(40, 30));
    EXPECT_EQ(SizeOf(t.dir.path / "templates/subjectA/6_2_s.png"), cv::Size(10, 10));
}

// Each block has its own folder and course, so one failure cannot cause the next.
TEST(TemplateSubjectImages, FailuresGiveZero) {
    EXPECT_EQ(SaveTemplateSubjectImages(nullptr, kPng), 0);
    {
        TemplateImages t("subject-missing");
        CTemplate* a = AddTemplate(t.course.get(), "A");
        AddLump(AddPage(a, t.dir / "absent.png"), kLumpSubjective, CRect(0, 0, 10, 10));
        EXPECT_EQ(SaveTemplateSubjectImages(t.course.get(), kPng), 0);
    }
    {
        TemplateImages t("subject-outside");
        CTemplate* a = AddTemplate(t.course.get(), "A");
        // The rectangle starts inside the 50x50 page but runs to 80, and a region that does not
        // fit fails the call.
        AddLump(t.Page(a, "a0.png", 50, 50), kLumpSubjective, CRect(40, 40, 80, 80));
        EXPECT_EQ(SaveTemplateSubjectImages(t.course.get(), kPng), 0);
    }
    {
        TemplateImages t("subject-full");
        CTemplate* a = AddTemplate(t.course.get(), "A");
        AddLump(t.Page(a, "a0.png", 50, 50), kLumpSubjective, CRect(0, 0, 10, 10));
        // Set after the page file is written; earlier, the page itself would be missing and the
        // test would fail for the wrong reason.
        FileSizeLimit limit(0);
        EXPECT_EQ(SaveTemplateSubjectImages(t.course.get(), kPng), 0);
    }
    {
        // Without subjective regions the folders are made and left empty.
        TemplateImages t("subject-none");
        CTemplate* a = AddTemplate(t.course.get(), "A");
        AddLump(t.Page(a, "a0.png", 50, 50), kLumpSingleChoice, CRect(0, 0, 10, 10));
        EXPECT_EQ(SaveTemplateSubjectImages(t.course.get(), kPng), 1);
        EXPECT_TRUE(fs::is_directory(t.dir.path / "templates/subjectA"));
        EXPECT_TRUE(t.Files().empty());
    }
}

}  // namespace
