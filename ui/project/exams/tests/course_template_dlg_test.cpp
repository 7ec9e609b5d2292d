// The subject template management (command 32819) and its delete dialog,
// driven as a user would.
#include "ExamScreenFixture.h"
#include "element/Course.h"
#include "ui/project/exams/CourseTemplates.h"
#include "ui/project/exams/ManageCourseTempDeleteDlg.h"
#include "ui/project/exams/ManageCourseTemplateDlg.h"

using namespace exam_test;
using namespace project_test;

namespace {

// Gives the frame a current exam with two subjects, 數學 in row 0 with a real folder of three
// templates and 語文 in row 1 with none, so both cases can be driven through the dialog. The
// handlers set for 32908 and 32909 only count, which shows whether an edit or an add was handed
// on.
class TemplateManagement : public ExamScreenTest {
protected:
    void SetUp() override {
        ExamScreenTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be tested again
        // before the exam is made.
        if (IsSkipped())
            return;
        CExamination* exam = AddExam("期中");
        exam->SetIsCurrent(1);
        Frame().m_currentExam = exam;
        m_folder = fs::path(m_dir.path().toStdString()) / exam->GetOtherName().str() / "數學_理科";
        MakeTemplateFolder(m_folder, {"甲卷", "乙卷", "丙卷"});
        auto* math = CCourse::New("數學", "sx", "理科", "lk");
        math->SetTemplatePath(CString((m_folder / "info.xml").string()));
        exam->push_back(math);
        exam->push_back(CCourse::New("語文", "yw", "文科", "wk"));
        Doc().SetCommandHandler(32908, [this] { ++m_edits; });
        Doc().SetCommandHandler(32909, [this] { ++m_adds; });
    }
    CCourse* Math() { return dynamic_cast<CCourse*>(Frame().m_currentExam->item(0)); }
    std::vector<CString> Names() {
        std::vector<CString> names;
        // The names are read through the subject's template path, so they show what a finished
        // command left in the folder.
        EXPECT_TRUE(ReadTemplateNames(Math(), names));
        return names;
    }
    static CManageCourseTemplateDlg& Dlg(CDialog& d) { return dynamic_cast<CManageCourseTemplateDlg&>(d); }
    // The order is 1146, 1180, 1181. The first needs just a selected subject; the other two also
    // need that subject to have a template.
    static std::vector<bool> Enabled(CDialog& d) {
        return {d.GetDlgItem(1146)->isEnabled(), d.GetDlgItem(1180)->isEnabled(),
                d.GetDlgItem(1181)->isEnabled()};
    }
    // Deletes template rows (all when empty) of the first subject.
    ModalScript::Step DeleteRows(std::vector<int> rows, std::vector<CString> left) {
        // The lists are captured by value because the step runs later, when the dialog opens, and
        // the parameters are gone by then.
        return [rows, left](CDialog& d) {
            auto& del = dynamic_cast<CManageCourseTempDeleteDlg&>(d);
            EXPECT_EQ(del.GetTemplateId(), 367);
            if (rows.empty()) {
                Click(d, 1326);
            } else {
                bool first = true;
                for (int r : rows) {
                    // Grid row 0 is the header, so template row 1 is grid row 2.
                    const QRect cell = del.Grid()->GetCellRect(r + 1, 0);
                    // The first click is plain and starts a new selection; Ctrl on the later ones
                    // adds rows to it.
                    QTest::mouseClick(del.Grid()->viewport(), Qt::LeftButton,
                                      first ? Qt::NoModifier : Qt::ControlModifier, cell.center());
                    first = false;
                }
                Click(d, 1325);
            }
            // The grid must already show the remaining rows before OK is clicked.
            EXPECT_EQ(Column(del.Grid(), 1), left);
            Click(d, 1);
        };
    }

    fs::path m_folder;
    int m_edits = 0, m_adds = 0;
};

TEST_F(TemplateManagement, DeletingOneKeepsTheOthersAndDeletingAllClearsTheTemplate) {
    ModalScript script;
    script
        .Then([this](CDialog& d) {
            EXPECT_EQ(d.GetTemplateId(), 339);
            EXPECT_EQ(Enabled(d), (std::vector<bool>{false, false, false}));
            EXPECT_EQ(Column(Dlg(d).Grid(), 3), (std::vector<CString>{Text(153), Text(154)}));
            // The subject without a template allows only 1146.
            SelectRows(Dlg(d).Grid(), {1});
            EXPECT_EQ(Enabled(d), (std::vector<bool>{true, false, false}));
            // Two subjects: 159 and nothing posted.
            SelectRows(Dlg(d).Grid(), {0, 1});
            Click(d, 1146);
            EXPECT_EQ(Texts(), std::vector<CString>{Text(159)});
            SelectRows(Dlg(d).Grid(), {0});
            EXPECT_EQ(Enabled(d), (std::vector<bool>{true, true, true}));
            // This click runs the delete dialog, and with it the next script step, before it
            // returns. The status checked on the following line is therefore the one after the
            // deletion: still 153, as two of three templates remain.
            Click(d, 1181);
            EXPECT_EQ(Column(Dlg(d).Grid(), 3)[0], Text(153));
            Click(d, 1);
        })
        .Then(DeleteRows({1}, {"甲卷", "丙卷"}));
    Run(32819, script);
    EXPECT_EQ(m_adds, 0);
    EXPECT_TRUE(Math()->GetIsHaveTemplate());
    // Only 乙卷, row 1, was deleted; the others keep their order.
    EXPECT_EQ(Names(), (std::vector<CString>{"甲卷", "丙卷"}));

    ModalScript all;
    all.Then([this](CDialog& d) {
           SelectRows(Dlg(d).Grid(), {0});
           Click(d, 1181);
           // With its last template gone the subject changes from 153 to 154, the status 語文 has
           // had from the start.
           EXPECT_EQ(Column(Dlg(d).Grid(), 3)[0], Text(154));
           Click(d, 1);
       })
        .Then(DeleteRows({}, {}));
    Run(32819, all);
    EXPECT_FALSE(Math()->GetIsHaveTemplate());
}

TEST_F(TemplateManagement, EditAndAddHandTheSubjectToTheEditor) {
    ModalScript script;
    script.Then([](CDialog& d) {
        SelectRows(Dlg(d).Grid(), {0});
        // No click on OK follows: a successful edit closes the dialog itself.
        Click(d, 1180);
    });
    Run(32819, script);
    // The editor command is posted, so pending events are processed before the counter is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_edits, 1);
    // The chosen subject reaches the editor as the exam's current course number, here row 0; the
    // add below sets it to 1.
    EXPECT_EQ(Frame().m_currentExam->GetCurrentCourseNum(), 0);

    // A double click on a subject without a template adds one.
    ModalScript add;
    add.Then([](CDialog& d) {
        // As a mouse sends it: the first click, then the second as a double click.
        const QPoint at = Dlg(d).Grid()->GetCellRect(2, 1).center();
        QWidget* viewport = Dlg(d).Grid()->viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, at);
    });
    Run(32819, add);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_adds, 1);
    EXPECT_EQ(Frame().m_currentExam->GetCurrentCourseNum(), 1);

    // A folder that does not read keeps the dialog open.
    fs::remove(m_folder / "info.xml");
    // Earlier messages are dropped so that the first text checked below comes from this run.
    m_responder->Clear();
    ModalScript broken;
    broken.Then([this](CDialog& d) {
        SelectRows(Dlg(d).Grid(), {0});
        Click(d, 1180);
        // End code 0 means the dialog has not been closed.
        EXPECT_EQ(d.GetEndCode(), 0);
        ASSERT_FALSE(Texts().empty());
        // Position 0 means the message starts with text 61376; whatever follows it is left open.
        EXPECT_EQ(Texts()[0].Find(Text(61376)), 0);
        // The failed edit left the dialog running, so the script has to close it or Run would not
        // return.
        Click(d, 2);
    });
    Run(32819, broken);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_edits, 1);
}

}  // namespace
