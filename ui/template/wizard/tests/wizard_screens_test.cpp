/*
 * Plays the wizard from end to end through the frame's commands, with scripted dialogs and file
 * choosers that return prepared files. A command opens its dialogs one after another or on top of
 * each other, and the script gives each the next step in the order of opening. After the command
 * the tests look at the subject, the messages and the opened window. They cover new templates,
 * loading from a selected page, cancelling and changing the subject, the refusals of the commands,
 * loading a saved template file and custom assignment.
 */
#include <QLabel>
#include <QListWidget>
#include <QTreeWidget>

#include "WizardScreenFixture.h"
#include "element/Page.h"
#include "element/Template.h"
#include "grid/GridCtrl.h"
#include "ui/template/wizard/CreateTemplateLoadImageDlg.h"
#include "ui/template/wizard/LoadImageWayDlg.h"

namespace {

using namespace wizard_test;

// Gives one line for each saved template, with a "+" after a page that holds an image: "s0: s0p0+
// s0p1" has an image on the first page only.
std::vector<std::string> Describe(CCourse* course) {
    std::vector<std::string> out;
    for (int t = 0; t < course->size(); ++t) {
        std::string line = course->item(t)->GetName().str() + ":";
        for (int p = 0; p < course->item(t)->size(); ++p) {
            auto* page = static_cast<CPage*>(course->item(t)->item(p));
            line += " " + page->GetName().str() + (page->GetImage() ? "+" : "");
        }
        out.push_back(line);
    }
    return out;
}

// Templates are the top items of the tree and pages their children. The template index must exist,
// since the top item is used unchecked.
QTreeWidgetItem* PageItem(CDialog& page, int t, int p) {
    auto* tree = page.GetDlgItem<QTreeWidget>(1091);
    return tree ? tree->topLevelItem(t)->child(p) : nullptr;
}

TEST_F(WizardScreenTest, NewTemplatesFromDiskImagesOpenTheTemplateWindow) {
    ImageFiles files(4);
    TempDir dir;
    const CString broken = dir.File("broken.png", "not a picture");
    int browse = 0;
    SetImageFilesChooser([&](QWidget*) {
        // First a selection whose second file is undecodable, then four
        // good sheets.
        return ++browse == 1 ? std::vector<CString>{files.paths[0], broken, files.paths[1]} : files.paths;
    });
    ModalScript script;
    script
        .Then([&](CDialog& way) {
            // A new template: Next shown, the file row and Finish off.
            EXPECT_FALSE(way.GetDlgItem(1095)->isEnabled());
            EXPECT_FALSE(way.GetDlgItem(1)->isEnabled());
            Screenshot(way, "321_way");
            Click(way, 1097);
        })
        .Then([&](CDialog& info) {
            EXPECT_EQ(info.GetDlgItemText(1102), CString("高一_理科_物理"));
            auto* subjects = info.GetDlgItem<QComboBox>(1085);
            // The text in brackets is added to the subject's name because it has no templates yet.
            EXPECT_EQ(subjects->itemText(0), QString("物理(樣板未定義)"));
            EXPECT_EQ(info.GetDlgItem<QComboBox>(1087)->itemText(2), QString("3(A,B,C)"));
            // Combo indices start at 0, so index 1 means two pages here and two types below, which
            // gives four blank pages.
            Choose(info, 1086, 1);  // two pages
            Choose(info, 1087, 1);  // A and B
            Screenshot(info, "322_info");
            Click(info, 1098);
        })
        .Then([&](CDialog& images) {
            auto* tree = images.GetDlgItem<QTreeWidget>(1091);
            ASSERT_EQ(tree->topLevelItemCount(), 2);
            EXPECT_EQ(tree->topLevelItem(1)->text(0), QString("高一_理科_物理_B"));
            Click(images, 1083);  // stops at the broken file: nothing placed
            // The good file before the broken one must not stay behind either: with one page
            // taken, four images would no longer fit the blank pages and the load-way dialog would
            // start differently.
            EXPECT_EQ(Texts().back(), broken + Text(186));
            Click(images, 1083);  // four images on four blank pages: the load-way dialog
            // The load-way dialog has been played and closed inside the click above, so the pages
            // are filled and the selected one has a picture to show.
            tree->setCurrentItem(PageItem(images, 0, 1));
            Screenshot(images, "323_images");
            Click(images, 1);
        })
        .Then([&](CDialog& loadWay) {
            // Four images, four blank pages: in order into the blank pages.
            EXPECT_TRUE(loadWay.GetDlgItem<QAbstractButton>(1162)->isChecked());
            // The box for starting at the selected page is off because no page was selected when
            // loading began.
            EXPECT_FALSE(loadWay.GetDlgItem(1166)->isEnabled());
            EXPECT_NE(loadWay.GetDlgItemText(1167).Find("4"), -1);
            Screenshot(loadWay, "343_load_way");
            Click(loadWay, 1);
        });
    Run(kCmdAddTemplate, script);

    CCourse* course = Subject(0);
    EXPECT_EQ(Describe(course), (std::vector<std::string>{"高一_理科_物理_A: 第1頁+ 第2頁+",
                                                          "高一_理科_物理_B: 第1頁+ 第2頁+"}));
    // The last page holds the fourth file, so the order ran through A and on into B.
    EXPECT_EQ(static_cast<CPage*>(course->item(1)->item(1))->GetImagePath(), files.paths[3]);
    EXPECT_EQ(Exam()->GetCurrentCourseNum(), 0);
    EXPECT_EQ(Frame().m_templateSaved.load(), 0);
    // Finishing opens a window on the new templates; the cancelled run further down must leave
    // this null.
    ASSERT_NE(Opened(), nullptr);
    EXPECT_EQ(Opened()->GetViewKind(), kViewTemplateEditor);
    EXPECT_TRUE(Opened()->windowTitle().endsWith(ToQString(Text(61321))));
}

TEST_F(WizardScreenTest, LoadingFromTheSelectedPageWrapsAround) {
    ImageFiles files(3);
    AddTemplates(Subject(0), 2, 2);
    SetImageFilesChooser([&](QWidget*) { return files.paths; });
    ModalScript script;
    script
        .Then([&](CDialog& images) {
            // Selected before loading, because the load-way dialog takes the selection into
            // account when it opens.
            images.GetDlgItem<QTreeWidget>(1091)->setCurrentItem(PageItem(images, 1, 1));
            // The path field is empty as B2 holds no image yet.
            EXPECT_EQ(images.GetDlgItemText(1082), CString());
            Click(images, 1083);
            Click(images, 1);
        })
        .Then([&](CDialog& loadWay) {
            EXPECT_TRUE(loadWay.GetDlgItem(1166)->isEnabled());
            // Three images for four blank pages would go into the blanks by default, so the other
            // way is picked here to make the selection count.
            ClickRadio(loadWay, 1161);
            // A page is selected: the box starts ticked.
            EXPECT_TRUE(loadWay.GetDlgItem<QAbstractButton>(1166)->isChecked());
            Click(loadWay, 1);
        });
    Run(kCmdTemplateImages, script);
    auto path = [&](int t, int p) {
        return static_cast<CPage*>(Subject(0)->item(t)->item(p))->GetImagePath();
    };
    // B2, A1, A2 receive images 1, 2, 3; B1 none.
    EXPECT_EQ(path(1, 1), files.paths[0]);
    EXPECT_EQ(path(0, 0), files.paths[1]);
    EXPECT_EQ(path(0, 1), files.paths[2]);
    EXPECT_EQ(path(1, 0), CString());
}

TEST_F(WizardScreenTest, CancelLeavesTheSubjectAndAnotherSubjectDropsTheJournal) {
    ImageFiles files(1);
    SetImageFilesChooser([&](QWidget*) { return files.paths; });
    {
        ModalScript script;
        script
            .Then([](CDialog& info) {
                Choose(info, 1087, 2);
                Click(info, 1098);
            })
            .Then([](CDialog& images) {
                Click(images, 1083);  // one image: the first blank page
                // The image was already placed on a page at this point, so cancelling has pending
                // changes to throw away, both templates and an image.
                Click(images, 2);
            });
        Run(kCmdCreateTemplate, script);
        EXPECT_EQ(Subject(0)->size(), 0);
        EXPECT_EQ(Opened(), nullptr);
    }
    {
        // Three types for 物理, back, then 數學 with one: only 數學 changes.
        ModalScript script;
        // The second step clicks 1085, the way back from the image page, and the info page then
        // opens again for the third step.
        script
            .Then([](CDialog& info) {
                Choose(info, 1087, 2);
                Click(info, 1098);
            })
            .Then([](CDialog& images) { Click(images, 1085); })
            .Then([](CDialog& info) {
                // Index 1 is the second subject. The three types planned for the first one must
                // not carry over to it.
                Choose(info, 1085, 1);
                EXPECT_EQ(info.GetDlgItemText(1102), CString("高一_理科_數學"));
                Click(info, 1);
            });
        Run(kCmdCreateTemplate, script);
        EXPECT_EQ(Subject(0)->size(), 0);
        // One template without a type letter and with one blank page: the page and type counts
        // were back at their first entries after the change of subject.
        EXPECT_EQ(Describe(Subject(1)), std::vector<std::string>{"高一_理科_數學: 第1頁"});
        // Finishing makes the chosen subject the current one of the exam.
        EXPECT_EQ(Exam()->GetCurrentCourseNum(), 1);
    }
}

TEST_F(WizardScreenTest, GuardsOfTheTemplateCommands) {
    Frame().m_recognitionIdle = 0;
    // A script without steps is done from the start, so Run passes as long as nothing needs to be
    // played. It can be shared by the four commands.
    ModalScript none;
    Run(kCmdCreateTemplate, none);
    Run(kCmdTemplateImages, none);
    Frame().m_recognitionIdle = 1;
    Exam()->SetCurrentCourseNum(-1);
    Run(kCmdAddTemplate, none);
    // The exam stays in m_examList, so TearDown still finds its subjects, but Exam() is null and
    // Subject() must not be called from here on.
    Frame().m_currentExam = nullptr;
    Run(kCmdCreateTemplate, none);
    // The messages come in the order of the commands: two refusals while m_recognitionIdle is 0,
    // one without a current subject and one without an exam.
    EXPECT_EQ(Texts(), (std::vector<CString>{Text(297), Text(297), Text(175), Text(174)}));
    EXPECT_TRUE(none.Shown().empty());
}

TEST_F(WizardScreenTest, SavedTemplateFolderReplacesTheTemplatesOnlyWhenItReads) {
    // A saved folder of one template with two pages.
    ImageFiles files(2);
    TempDir dir;
    CoursePtr saved = MakeSubject(1, 2);
    for (int p = 0; p < 2; ++p)
        static_cast<CPage*>(saved->item(0)->item(p))->SetImagePath(files.paths[static_cast<size_t>(p)]);
    // The return value is the number of templates written. The export creates the info.xml that is
    // loaded further down.
    ASSERT_EQ(ExportTemplateXml(saved.get(), dir.path + "/wl_lk", 0), 1);
    // Unlike a cut-off file this one is well-formed XML, but it describes no templates, so it must
    // be refused for its content.
    const CString broken = dir.File("broken.xml", "<?xml version=\"1.0\"?><a b=\"1\"><c/></a>");
    AddTemplates(Subject(0), 3, 1);

    // Loads one file through the first page of the wizard. It runs twice, so the subject keeps its
    // state from the refused file to the good one.
    auto loadFile = [&](const CString& file) {
        ModalScript script;
        script.Then([&](CDialog& way) {
            // Set before 1096 is clicked, since that button asks the chooser for the file.
            SetFileChooser([&](QWidget*, bool, const QString&) { return file; });
            ClickRadio(way, 1094);
            // A saved file needs no further pages, so Next disappears and the wizard finishes from
            // here.
            EXPECT_FALSE(way.GetDlgItem(1097)->isVisible());
            Click(way, 1096);
            EXPECT_EQ(way.GetDlgItemText(1095), file);
            Screenshot(way, "321_way_load");
            Click(way, 1);
        });
        Run(kCmdAddTemplate, script);
    };
    loadFile(broken);
    EXPECT_EQ(Texts().back(), Text(61322));
    // The three templates must still be there, which shows that the file is read before the old
    // ones are removed.
    EXPECT_EQ(Subject(0)->size(), 3);
    EXPECT_EQ(Opened(), nullptr);

    loadFile(dir.path + "/wl_lk/info.xml");
    EXPECT_EQ(Texts().back(), Text(61323));
    // The names and page count come from the file: three templates of one page have become one
    // template of two, with both images loaded.
    EXPECT_EQ(Describe(Subject(0)), std::vector<std::string>{"s0: s0p0+ s0p1+"});
    ASSERT_NE(Opened(), nullptr);
    EXPECT_EQ(Opened()->GetViewKind(), kViewTemplateEditor);
}

TEST_F(WizardScreenTest, CustomAssignmentAndTheSingleImageQuestion) {
    ImageFiles files(2);
    AddTemplates(Subject(0), 1, 2);
    int browse = 0;
    // Returns a single file at each call, first, second, then the first again, so the third click
    // meets two filled pages.
    SetImageFilesChooser(
        [&](QWidget*) { return std::vector<CString>{files.paths[static_cast<size_t>(browse++ % 2)]}; });
    // Queued before the command runs, because the question comes up inside the third click below.
    m_responder->QueueAnswer(IDOK);  // Yes to 187
    ModalScript script;
    script
        .Then([&](CDialog& images) {
            Click(images, 1083);  // page 1
            Click(images, 1083);  // page 2
            Click(images, 1083);  // no blank page: 187, Yes, the custom dialog
            EXPECT_EQ(Texts().back(), Text(187));
            Click(images, 1);
        })
        .Then([&](CDialog& custom) {
            auto& dlg = static_cast<CLoadImageWayDlg&>(custom);
            // Row 0 is the heading and one row follows for each page, so two pages make three
            // rows, and RowBox(1) belongs to the first page.
            ASSERT_EQ(dlg.Grid()->GetRowCount(), 3);
            EXPECT_EQ(dlg.Grid()->GetItemText(0, 1), Text(61442));
            EXPECT_EQ(dlg.Grid()->GetItemText(2, 1), CString("s0: s0p1"));
            // Both pages the second sheet: one image object for both.
            dlg.RowBox(1)->setCurrentText(ToQString(files.paths[1]));
            dlg.RowBox(2)->setCurrentText(ToQString(files.paths[1]));
            // The preview label must show a picture after a choice was made.
            EXPECT_NE(dlg.findChild<QLabel*>("1160")->pixmap().isNull(), true);
            Screenshot(dlg, "342_custom");
            Click(dlg, 1);
        });
    Run(kCmdTemplateImages, script);
    auto* p0 = static_cast<CPage*>(Subject(0)->item(0)->item(0));
    auto* p1 = static_cast<CPage*>(Subject(0)->item(0)->item(1));
    ASSERT_NE(p0->GetImage(), nullptr);
    // Equal pointers mean that the first page gave up its own sheet and now shares the object of
    // the second, with no second decode of the same file.
    EXPECT_EQ(p0->GetImage(), p1->GetImage());
    EXPECT_EQ(p0->GetImagePath(), files.paths[1]);
}

}  // namespace
