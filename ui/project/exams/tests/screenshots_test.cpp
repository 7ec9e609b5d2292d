// Pictures of the exam management dialogs in the three languages, written to
// <build>/screenshots for a person to look at.
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QPainter>

#include "ExamScreenFixture.h"
#include "element/Course.h"
#include "qtafx/testing/Screenshot.h"
#include "ui/project/exams/ManageCourseTempDeleteDlg.h"
#include "ui/project/exams/ManageCourseTemplateDlg.h"

using namespace exam_test;
using namespace project_test;

namespace {

// The two-argument arg() fills the folder and the name in one pass and leaves %3 for the language
// number, giving exams-manage-<lang>.png for the name "manage". Hiding the window keeps it out of
// the way of the next one.
void Save(QWidget& w, const QString& name, int lang) {
    karvelo_test::SaveCaptioned(w, QString("%1/exams-%2-%3.png").arg(KARVELO_SCREENSHOT_DIR, name).arg(lang));
    w.hide();
}

using Screenshots = ExamScreenTest;

// Checks 72 texts in each Chinese language: 8 single ids, then 40 and 24 from the two ranges,
// whose ends are included.
TEST_F(Screenshots, ChineseTextsOfTheExamScreensHaveGlyphs) {
    QFontMetrics metrics(QApplication::font());
    std::vector<int> ids = {190, 191, 61217, 61240, 61241, 61242, 61243, 61376};
    for (int id = 39800; id <= 39839; ++id)
        ids.push_back(id);
    for (int id = 39850; id <= 39873; ++id)
        ids.push_back(id);
    for (int lang : {kLangTraditional, kLangSimplified}) {
        for (int id : ids) {
            const QString text = ToQString(LoadStringById(id, lang));
            EXPECT_FALSE(text.isEmpty()) << id;
            // ASCII and white space are passed over, so a failure names a character that would
            // show as an empty box in the pictures.
            for (QChar c : text)
                if (c.unicode() >= 0x80 && !c.isSpace()) {
                    EXPECT_TRUE(metrics.inFont(c)) << id << " " << QString(c).toStdString();
                }
        }
    }
}

TEST_F(Screenshots, ExamManagementAndTemplateDialogsInThreeLanguages) {
    CMainFrame& f = Frame();
    CExamination* exam = nullptr;
    for (const char* name : {"2024年高三一模", "2024年高三二模", "期末考試"}) {
        // After the loop exam still points at the last one, 期末考試, which becomes the current exam
        // and receives the courses.
        exam = CExamination::New(name, NewAlias(), "高三");
        exam->SetCreateTime("2024/06/01 08:00:00");
        f.m_examList.push_back(exam);
    }
    exam->SetIsCurrent(1);
    f.m_currentExam = exam;
    const fs::path folder = fs::path(m_dir.path().toStdString()) / "shots" / "數學_理科";
    MakeTemplateFolder(folder, {"數學A卷", "數學B卷"});
    auto* math = CCourse::New("數學", "sx", "理科", "lk");
    math->SetTemplatePath(CString((folder / "info.xml").string()));
    exam->push_back(math);
    // This course gets no template path, so the pictures show a course with a template beside one
    // without.
    exam->push_back(CCourse::New("語文", "yw", "文科", "wk"));
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        {
            CManageExamDlg dlg(f, m_database);
            // Fills the dialog without entering a modal loop, so the picture can be taken straight
            // away.
            dlg.InitDialogOnce();
            Save(dlg, "manage", lang);
        }
        {
            // The template dialogs work on a copy, so each language starts from the same exam.
            CExamination copy(*exam);
            CManageCourseTemplateDlg dlg(f, &copy);
            dlg.InitDialogOnce();
            Save(dlg, "templates", lang);
            CManageCourseTempDeleteDlg del(&copy, 0, CPendingJournal());
            del.InitDialogOnce();
            Save(del, "template-delete", lang);
            copy.clear(0);
        }
    }
    SetUiLanguage(kLangTraditional);
}

}  // namespace
