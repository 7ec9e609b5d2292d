/*
 * Checks the wizard's logic without opening a window. Changes to a subject's templates are
 * collected in a pending journal, and a working list shows the subject as it would look with that
 * journal applied; the subject itself changes when the journal is applied. The tests follow this
 * path from reshaping templates and assigning images to finishing or cancelling, and check who
 * owns the decoded images at each end. The rest covers plain rules with tables of cases: page
 * names, tree item numbers, load ways, scan file names and scanner matching, and last the import
 * of a saved template file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "WizardFixtures.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/Page.h"
#include "element/Template.h"
#include "logic/CxImage.h"
#include "ui/template/TemplateXml.h"
#include "ui/template/wizard/TemplateWizardModel.h"

namespace {

using wizard_test::CoursePtr;
using wizard_test::ExamPtr;
using wizard_test::MakeSubject;
using wizard_test::TempDir;

// Gives one line for each template, its name, a colon and its page names, such as "s0: s0p0 s0p1",
// so that a whole list compares in one step.
std::vector<std::string> Names(const CTemplateWorkingList& list) {
    std::vector<std::string> out;
    for (int t = 0; t < list.TemplateCount(); ++t) {
        std::string line = list.Template(t)->GetName().str() + ":";
        for (int p = 0; p < list.PageCount(t); ++p)
            line += " " + list.Page(t, p)->GetName().str();
        out.push_back(line);
    }
    return out;
}

class WizardModel : public ::testing::Test {
protected:
    // Expected names such as 第1頁 depend on the language, which is global. Setting it before each
    // test also undoes what a test such as PageNamesFollowTheLanguage left behind.
    void SetUp() override { SetUiLanguage(kLangTraditional); }
    ExamPtr exam = wizard_test::MakeExam();
};

TEST_F(WizardModel, BuildTemplateJournalReshapesTheTemplates) {
    struct Case {
        const char* what;
        int templates, pages;  // the subject's saved templates
        int pageCount, typeCount;
        std::vector<std::string> expected;
    };
    // In "one to three types" the saved template stays first with its page s0p0, gains a second
    // page and is renamed with _A, while B and C are new. In "pages 4 to 2" the type count stays
    // at two, so the names s0 and s1 stay and just the last two pages of each go.
    const std::vector<Case> cases = {
        {"nothing to 1x3", 0, 0, 3, 1, {"高一_理科_物理: 第1頁 第2頁 第3頁"}},
        {"one to three types",
         1,
         1,
         2,
         3,
         {"高一_理科_物理_A: s0p0 第2頁", "高一_理科_物理_B: 第1頁 第2頁", "高一_理科_物理_C: 第1頁 第2頁"}},
        {"three to one", 3, 1, 1, 1, {"高一_理科_物理: s0p0"}},
        {"pages 4 to 2", 2, 4, 2, 2, {"s0: s0p0 s0p1", "s1: s1p0 s1p1"}},
        {"pages 2 to 3", 1, 2, 3, 1, {"高一_理科_物理: s0p0 s0p1 第3頁"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CoursePtr course = MakeSubject(c.templates, c.pages);
        // Each case has its own journal, since records left from the case before would refer to
        // another subject.
        CPendingJournal journal;
        BuildTemplateJournal(exam.get(), course.get(), journal, c.pageCount, c.typeCount);
        CTemplateWorkingList list(course.get(), journal);
        EXPECT_EQ(Names(list), c.expected);
        // The saved templates did not change.
        EXPECT_EQ(course->size(), c.templates);
        // Pages kept are the same pages (their images stay with them).
        if (c.templates > 0 && c.pages > 0) {
            // Compares addresses, not names: a copied page with the same name would fail here.
            EXPECT_EQ(list.Page(0, 0), course->item(0)->item(0));
        }
        // Built again on its own result, the journal is already there.
        const int records = journal.Size();
        BuildTemplateJournal(exam.get(), course.get(), journal, c.pageCount, c.typeCount);
        // A fresh list is built after the journal has changed, so that the names reflect the
        // second build.
        CTemplateWorkingList again(course.get(), journal);
        EXPECT_EQ(Names(again), c.expected);
        EXPECT_LE(journal.Size(), records + 1);  // at most the plain-name replace
    }
}

TEST_F(WizardModel, PageNamesFollowTheLanguage) {
    // The number goes into the middle in Chinese but comes first in English, after a space. A test
    // on page names has to set its language itself.
    SetUiLanguage(kLangEnglish);
    EXPECT_EQ(NewPageName(2), CString(" 2Page"));
    SetUiLanguage(kLangSimplified);
    EXPECT_EQ(NewPageName(1), CString("第1页"));
}

// Item numbers count pages from 1, template after template. With 3 pages each, item 4 is template
// (4-1)/3 = 1 and page (4-1)%3 = 0. Item 0, item 7 of 6 pages and any item without templates give
// -1 for both indices.
TEST_F(WizardModel, TreeItemNumbersNameTemplateAndPage) {
    struct Case {
        int item, templates, pages;
        int t, p;
    };
    for (const Case& c : std::vector<Case>{{1, 2, 3, 0, 0},
                                           {3, 2, 3, 0, 2},
                                           {4, 2, 3, 1, 0},
                                           {6, 2, 3, 1, 2},
                                           {0, 2, 3, -1, -1},
                                           {7, 2, 3, -1, -1},
                                           {1, 0, 0, -1, -1}}) {
        SCOPED_TRACE(c.item);
        const CTreeSelection s = SelectionOfItem(c.item, c.templates, c.pages);
        EXPECT_EQ(s.templateIndex, c.t);
        EXPECT_EQ(s.pageIndex, c.p);
    }
}

// The columns are all pages, blank pages and images. Five images for 4 pages need the custom way,
// and 3 images for 4 blank pages go into the blanks. With 2 blanks for 3 images, overwriting is
// chosen because the images still fit the 4 pages.
TEST_F(WizardModel, LoadWayPreselection) {
    struct Case {
        int total, blank, images, way;
    };
    for (const Case& c : std::vector<Case>{{4, 4, 5, kLoadCustom},
                                           {4, 4, 3, kLoadBlankPages},
                                           {4, 2, 3, kLoadOverwrite},
                                           {4, 0, 4, kLoadOverwrite},
                                           {0, 0, 1, kLoadCustom}}) {
        EXPECT_EQ(PreselectLoadWay(c.total, c.blank, c.images), c.way) << c.total << c.blank << c.images;
    }
}

class Assignment : public WizardModel {
protected:
    // A(1,2) B(1,2) of the images given; `held` pages hold an image already.
    void SetUp() override {
        // The base sets the language, so it runs before the subject is made.
        WizardModel::SetUp();
        course = MakeSubject(2, 2);
        for (int i = 0; i < 5; ++i) {
            CString path;
            path.Format("/scans/%d.png", i + 1);
            // "/scans/" has 7 characters, so Mid(7) leaves "1.png" as the display name. The image
            // pointer is null because tests using these entries compare paths and never touch
            // pixels.
            images.push_back({path, path.Mid(7), nullptr});
        }
    }
    // Reads the paths through a new working list in the order A1, A2, B1, B2, so it shows pending
    // assignments too. An empty string marks a page without an image.
    std::vector<std::string> Holders() {
        CTemplateWorkingList list(course.get(), journal);
        std::vector<std::string> out;
        for (const CPageRef& ref : list.Pages())
            out.push_back(ref.page->GetImagePath().str());
        return out;
    }
    CoursePtr course;
    CPendingJournal journal;
    std::vector<LoadedImage> images;
};

TEST_F(Assignment, InOrderFromTheSelectionWrapsAround) {
    images.resize(3);
    // Template 1, page 1 is B2, the last of four pages at position 3, so the three images land at
    // positions 3, 0 and 1.
    EXPECT_EQ(LoadImagesInOrder(course.get(), journal, images, true, 1, 1, false), 3);
    // B2, A1, A2 receive images 1, 2, 3; B1 receives none.
    EXPECT_EQ(Holders(), (std::vector<std::string>{"/scans/2.png", "/scans/3.png", "", "/scans/1.png"}));
    // Starting at a selection that names no page assigns nothing.
    CPendingJournal other;
    // The start is asked to follow the selection, but -1 names no page, so the count is 0 and no
    // record is written.
    EXPECT_EQ(LoadImagesInOrder(course.get(), other, images, true, -1, -1, false), 0);
    EXPECT_TRUE(other.IsEmpty());
}

TEST_F(Assignment, OverwriteVisitsEveryPageAndBlankWayOnlyTheEmptyOnes) {
    images.resize(2);
    ASSERT_TRUE(PlaceSingleImage(course.get(), journal, images[0], 0, 1));  // A2 holds image 1
    std::vector<LoadedImage> more = {{"/scans/x.png", "x.png", nullptr}, {"/scans/y.png", "y.png", nullptr}};
    // A copy of the journal lets both ways start from the same state, with A2 alone holding an
    // image.
    CPendingJournal blank = journal;
    // The blank way passes over A2, so x goes to A1 and y to B1. The -1 selection does no harm
    // here because the start does not follow the selection.
    EXPECT_EQ(LoadImagesInOrder(course.get(), blank, more, false, -1, -1, true), 2);
    {
        CTemplateWorkingList list(course.get(), blank);
        EXPECT_EQ(list.Page(0, 0)->GetImagePath(), CString("/scans/x.png"));
        EXPECT_EQ(list.Page(0, 1)->GetImagePath(), CString("/scans/1.png"));  // kept
        EXPECT_EQ(list.Page(1, 0)->GetImagePath(), CString("/scans/y.png"));
    }
    // The overwriting way takes A1 and A2 in turn, so y replaces image 1 on A2 and B1 stays empty.
    EXPECT_EQ(LoadImagesInOrder(course.get(), journal, more, false, -1, -1, false), 2);
    EXPECT_EQ(Holders(), (std::vector<std::string>{"/scans/x.png", "/scans/y.png", "", ""}));
}

TEST_F(Assignment, SingleImageGoesToTheFirstBlankPage) {
    // No selection: pages A1 and A2 hold images, so B1 receives it.
    ASSERT_TRUE(PlaceSingleImage(course.get(), journal, images[0], -1, -1));
    ASSERT_TRUE(PlaceSingleImage(course.get(), journal, images[1], -1, -1));
    ASSERT_TRUE(PlaceSingleImage(course.get(), journal, images[2], -1, -1));
    // Index 2 is B1. The two images placed before it are still pending in the journal, so blank
    // pages must be looked for in the working list and not in the saved subject.
    EXPECT_EQ(Holders()[2], "/scans/3.png");
    ASSERT_TRUE(PlaceSingleImage(course.get(), journal, images[3], -1, -1));
    // Every page holds an image: no place.
    const int records = journal.Size();
    // With B2 filled by the fourth image there is no blank page left. The refusal must also leave
    // the journal as long as it was.
    EXPECT_FALSE(PlaceSingleImage(course.get(), journal, images[4], -1, -1));
    EXPECT_EQ(journal.Size(), records);
    // A selected page takes it all the same.
    EXPECT_TRUE(PlaceSingleImage(course.get(), journal, images[4], 1, 0));
    EXPECT_EQ(Holders()[2], "/scans/5.png");
}

TEST_F(Assignment, CustomAssignmentSharesClearsAndSkips) {
    wizard_test::ImageFiles files(2);
    CWizardImages owner;
    std::vector<LoadedImage> loaded;
    for (const CString& path : files.paths)
        loaded.push_back({path, path, owner.Decode(path)});
    // The checks below compare image pointers, and two failed decodes would both be null and look
    // equal.
    ASSERT_TRUE(loaded[0].image && loaded[1].image);
    ASSERT_TRUE(PlaceSingleImage(course.get(), journal, loaded[1], 1, 1));
    std::vector<LoadedImage> choices;
    {
        CTemplateWorkingList list(course.get(), journal);
        // Only the first image is offered as loaded; the second is known to the journal alone,
        // through page B2.
        choices = CustomChoices(list, {loaded[0]});
    }
    // The page image not among the loaded ones joins the choices.
    ASSERT_EQ(choices.size(), 2u);
    // The added choice carries the very image object that B2 holds, so choosing it again needs no
    // second decode.
    EXPECT_EQ(choices[1].image, loaded[1].image);
    const int records = journal.Size();
    // A1 and A2 the same file, B1 unchanged (no record), B2 cleared.
    ApplyCustomAssignment(course.get(), journal, choices, {files.paths[0], files.paths[0], "", ""});
    // One record each for A1, A2 and B2. The paths are given one for each page in page order, and
    // B1 was empty and stays empty.
    EXPECT_EQ(journal.Size(), records + 3);
    CTemplateWorkingList list(course.get(), journal);
    EXPECT_EQ(list.Page(0, 0)->GetImage(), loaded[0].image);
    EXPECT_EQ(list.Page(0, 1)->GetImage(), loaded[0].image);
    // Clearing a page takes away both the image and its path; a path left behind would still name
    // a file for a page without an image.
    EXPECT_EQ(list.Page(1, 1)->GetImage(), nullptr);
    EXPECT_TRUE(list.Page(1, 1)->GetImagePath().IsEmpty());
}

TEST_F(Assignment, FinishFreesWhatNoPageHoldsAndTheSubjectKeepsTheRest) {
    // Two pages share one image, one image is replaced before the finish and
    // one is never placed; under the sanitizer a double or missed free fails.
    wizard_test::ImageFiles files(3);
    CWizardImages owner;
    std::vector<LoadedImage> loaded;
    for (const CString& path : files.paths)
        loaded.push_back({path, path, owner.Decode(path)});
    // The page count of 3 and type count of 1 leave A1, A2 and A3, so the custom assignment below
    // needs three paths.
    BuildTemplateJournal(exam.get(), course.get(), journal, 3, 1);  // drops B, adds A3
    ASSERT_TRUE(PlaceSingleImage(course.get(), journal, loaded[0], 0, 0));
    ASSERT_TRUE(PlaceSingleImage(course.get(), journal, loaded[1], 0, 0));  // replaces image 1
    std::vector<LoadedImage> choices;
    {
        CTemplateWorkingList list(course.get(), journal);
        choices = CustomChoices(list, loaded);
    }
    // A1 and A2 now share the second image and A3 stays empty. The first image was replaced and
    // the third never placed, so no page holds either of them.
    ApplyCustomAssignment(course.get(), journal, choices, {files.paths[1], files.paths[1], ""});
    ASSERT_TRUE(ApplyTemplateJournal(course.get(), journal, &owner));
    // After the finish the owner holds nothing: the shared image belongs to the subject and the
    // other two are gone. From here on only loaded[1] may be used.
    EXPECT_EQ(owner.Count(), 0);
    ASSERT_EQ(course->size(), 1);
    ASSERT_EQ(course->item(0)->size(), 3);
    auto* p0 = static_cast<CPage*>(course->item(0)->item(0));
    auto* p1 = static_cast<CPage*>(course->item(0)->item(1));
    // Both pages must hold the same object as was decoded, not a copy, which is what makes the
    // single release below matter.
    EXPECT_EQ(p0->GetImage(), loaded[1].image);
    EXPECT_EQ(p1->GetImage(), loaded[1].image);
    EXPECT_EQ(p0->GetImagePath(), files.paths[1]);
    // The subject's deleter releases the shared image once.
}

TEST_F(WizardModel, CancelledWizardFreesItsImagesAndElements) {
    CoursePtr course = MakeSubject(1, 1);
    wizard_test::ImageFiles files(1);
    {
        // Locals are destroyed in reverse order, so the journal with its pending pages goes before
        // the owner of the images those pages point to. Keep the owner declared first.
        CWizardImages owner;
        CPendingJournal journal;
        BuildTemplateJournal(exam.get(), course.get(), journal, 2, 2);
        LoadedImage image{files.paths[0], "1.png", owner.Decode(files.paths[0])};
        ASSERT_TRUE(PlaceSingleImage(course.get(), journal, image, 0, 0));
    }
    // Nothing reached the subject; the sanitizer reports what leaked.
    ASSERT_EQ(course->size(), 1);
    // The image was assigned in the journal alone, and the journal was never applied, so the saved
    // page has none.
    EXPECT_EQ(static_cast<CPage*>(course->item(0)->item(0))->GetImage(), nullptr);
}

TEST_F(WizardModel, UndecodableFileGivesNoImage) {
    TempDir dir;
    const CString bad = dir.File("broken.png", "not an image");
    CWizardImages owner;
    // A file that is no image and a file that does not exist both give null, and neither adds an
    // entry to the owner.
    EXPECT_EQ(owner.Decode(bad), nullptr);
    EXPECT_EQ(owner.Decode(dir.path + "/missing.png"), nullptr);
    EXPECT_EQ(owner.Count(), 0);
}

TEST_F(WizardModel, ScanFileNamesFollowThePattern) {
    // The fields are year, month, day, hour, minute, second and millisecond. Padded to 4, five
    // times 2 and 3 digits they make the 17 digits 20260304050607008, so names sort by time.
    const CScanTime t{2026, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ScanFileName("/home/u", t, 1, false), CString("/home/u/temp/T20260304050607008_1.tif"));
    // A folder that already ends in a slash gets no second one, and the last argument switches the
    // extension from .tif to .jpg.
    EXPECT_EQ(ScanFileName("/home/u/", t, 12, true), CString("/home/u/temp/T20260304050607008_12.jpg"));
    // The same millisecond still gives distinct names through the counter.
    EXPECT_NE(ScanFileName("/s", t, 1, false), ScanFileName("/s", t, 2, false));
}

// A name must match in full: "de" does not find "dev". Of two equal names the last wins, so "dev"
// gives 2 and not 0. A stored name with the prefix WIA- is refused even when the list contains it,
// and an empty one finds nothing.
TEST_F(WizardModel, ScannerSourceMatching) {
    struct Case {
        std::vector<CString> names;
        CString stored;
        int found;
    };
    for (const Case& c : std::vector<Case>{{{"test:0", "test:1"}, "test:1", 1},
                                           {{"dev", "other", "dev"}, "dev", 2},
                                           {{"WIA-dev", "dev"}, "WIA-dev", -1},
                                           {{"dev"}, "de", -1},
                                           {{"dev"}, "", -1},
                                           {{}, "dev", -1}}) {
        EXPECT_EQ(FindScannerSource(c.names, c.stored), c.found) << c.stored.str();
    }
}

TEST_F(WizardModel, ImportReplacesTheTemplatesOnlyWhenTheFileReads) {
    TempDir dir;
    wizard_test::ImageFiles files(2);
    CoursePtr saved = MakeSubject(1, 2);
    // The pages get a path but no image object; the import below has to load the image from the
    // exported folder by itself.
    for (int p = 0; p < 2; ++p)
        static_cast<CPage*>(saved->item(0)->item(p))->SetImagePath(files.paths[static_cast<size_t>(p)]);
    const CString folder = dir.path + "/sx_lk";
    ASSERT_EQ(ExportTemplateXml(saved.get(), folder, 0), 1);

    CoursePtr course = MakeSubject(2, 1);
    // Kept for a comparison of addresses only; after the import it must not be read through.
    CElement* old = course->item(0);
    ASSERT_EQ(ImportTemplateFile(course.get(), folder + "/info.xml"), 1);
    // The import replaces and does not append: two templates of one page become one template of
    // two pages.
    ASSERT_EQ(course->size(), 1);
    EXPECT_NE(course->item(0), old);
    EXPECT_EQ(course->item(0)->size(), 2);
    EXPECT_NE(static_cast<CPage*>(course->item(0)->item(1))->GetImage(), nullptr);

    // A broken file, or none: the templates stay as they were.
    CElement* kept = course->item(0);
    // The root element is never closed, so the file is not well-formed XML.
    const CString broken = dir.File("broken.xml", "<?xml version=\"1.0\"?><root a=\"2\"><T/>");
    CTemplateMessages messages;
    // Called once with a message collector and once without, as the argument is optional. Both
    // failures return 0.
    EXPECT_EQ(ImportTemplateFile(course.get(), broken, &messages), 0);
    EXPECT_EQ(ImportTemplateFile(course.get(), dir.path + "/none.xml"), 0);
    ASSERT_EQ(course->size(), 1);
    // The same address shows that the old template was never removed, not that it was taken out
    // and rebuilt.
    EXPECT_EQ(course->item(0), kept);
    EXPECT_NE(static_cast<CPage*>(kept->item(1))->GetImage(), nullptr);
}

}  // namespace
