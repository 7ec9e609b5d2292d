// Screenshots of the student page, the student screen with its dialogs and
// the admission-number layout in the three languages, written to
// <build>/screenshots.
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QPainter>

#include "ScreenFixture.h"
#include "ui/project/students/CreateExamStudentInfoDlg.h"
#include "ui/project/students/StuInfoModifyStuInfoDlg.h"
#include "ui/project/students/StuInfoSelectDlg.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/MainFrame.h"

using namespace students_test;

namespace {

// Shows the widget, lets it lay out and paint, and writes what it grabbed to a file named after
// the screen and the language, such as dialog-360-names-<lang>.png. A failed ASSERT leaves only
// this function, so the calling test goes on to its next picture.
void Save(QWidget& w, const QString& name, int lang) {
    w.show();
    // Without a turn of the event loop, pending layout and paint events would not have run before
    // the grab.
    SpinEvents(50);
    QImage image = w.grab().toImage();
    ASSERT_FALSE(image.isNull());
    if (w.isWindow() && !w.windowTitle().isEmpty()) {
        // Offscreen windows have no frame: draw the caption above.
        const int bar = QFontMetrics(w.font()).height() + 10;
        QImage framed(image.width(), image.height() + bar, QImage::Format_ARGB32);
        framed.fill(QColor(0x3a, 0x5f, 0x9f));
        QPainter p(&framed);
        p.setPen(Qt::white);
        p.drawText(QRect(8, 0, image.width() - 8, bar), Qt::AlignVCenter | Qt::AlignLeft, w.windowTitle());
        p.drawImage(0, bar, image);
        // Painting ends before image takes over the pixels of framed.
        p.end();
        image = framed;
    }
    // Creates missing parent folders too, and does nothing when the folder is already there;
    // QImage::save does not create folders itself.
    QDir().mkpath(KARVELO_SCREENSHOT_DIR);
    ASSERT_TRUE(image.save(QString("%1/%2-%3.png").arg(KARVELO_SCREENSHOT_DIR, name).arg(lang)));
}

class StudentScreenshots : public StudentScreenTest {};

TEST_F(StudentScreenshots, EveryScreenAndDialogInThreeLanguages) {
    ASSERT_TRUE(
        karvelo_test::RunSql("INSERT INTO stu_info (stu_name, stu_admission, stu_grade, stu_class, "
                             "stu_school, stu_center, stu_room_no) VALUES "
                             "('王小明','01020304','高一','一班','第一中學','第一中學','02'),"
                             "('李華','01020305','高一','二班','第一中學','第一中學','02')",
                             m_exam.str()));
    // The error table gets a row as well, so that the student screen has both kinds to show.
    ASSERT_TRUE(
        karvelo_test::RunSql("INSERT INTO stu_error_info (stu_name, stu_admission, stu_grade, stu_class) "
                             "VALUES ('張三','01030101','高一','NULL')",
                             m_exam.str()));
    const std::string path = m_dir.path().toStdString() + "/students.xlsx";
    ASSERT_TRUE(WriteWorkbook(
        path, {{"考生",
                {{"序號", "姓名", "准考證號", "年級", "班級", "學校", "備註", "文理", "性別", "考點", "考場"},
                 {"1", "王小明", "01020304", "高一", "一班", "第一中學", "", "理", "男", "北區", "02"}}}}));
    MakeExams({"期末考試"});
    Frame().resize(1280, 800);
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        // Set before the dialogs and child views of this pass are created, so that they load their
        // texts in the new language.
        SetUiLanguage(lang);
        {
            // The block destroys the page before the child views are opened in the frame.
            CCreateExamStudentInfoDlg page(&Frame(), Frame().m_currentExam, &Frame());
            page.show();
            page.LoadWorkbook(path.c_str());
            Save(page, "dialog-315-student-page", lang);
        }
        ASSERT_TRUE(Doc().OpenChildView(702, LoadStringById(61319)));
        Save(Frame(), "screen-702-students", lang);
        // Closed before the next view opens, so that each picture shows one screen and the next
        // language starts without child frames from this pass.
        Doc().GetLastOpenedFrame()->close();
        ASSERT_TRUE(Doc().OpenChildView(707, LoadStringById(61320)));
        Save(Frame(), "screen-707-admission", lang);
        Doc().GetLastOpenedFrame()->close();
        SpinEvents(20);
        {
            CStuInfoModifyStuInfoDlg modify(&Frame());
            modify.m_caption = LoadStringById(61419);
            // Eight values in the order name, admission number, grade, class, school, remark, arts
            // or science, sex. The remark is left empty and the class holds the text "NULL".
            modify.m_values = {"張三", "01030101", "高一", "NULL", "第一中學", "", "理", "男"};
            modify.InitDialogOnce();
            Save(modify, "dialog-377-student", lang);
        }
        {
            // A default connection is enough here: the picker that lists values from stu_info is
            // not opened, and the criteria are typed in below.
            CStuInfoSelectDlg search(CMySQLOperation(), m_exam, &Frame());
            search.InitDialogOnce();
            search.m_conditions = LoadStringById(61413) + ":王小明,李華;" + LoadStringById(61451) + ":高一";
            // The dialog is already initialised, so setting m_conditions alone is followed by
            // writing the text into its control.
            search.SetDlgItemText(1249, search.m_conditions);
            Save(search, "dialog-359-search", lang);
            CStudentInfoSelectNameDlg names(&Frame());
            Save(names, "dialog-360-names", lang);
            CStudentInfoSelectAdmissionDlg range(&Frame());
            Save(range, "dialog-361-range", lang);
        }
    }
    // The language outlives the test, so it is put back for those that run later.
    SetUiLanguage(kLangTraditional);
}

// The student page after a school's workbook was imported: the place lists
// beside the progress bar, and the closing message with the refused rows.
TEST_F(StudentScreenshots, StudentPageAfterAnImportInThreeLanguages) {
    const std::string path = m_dir.path().toStdString() + "/school.xls";
    // The columns stand in another order than in the workbook above. The second student has no
    // class, and the third has "../.." as exam place, which cannot name a folder.
    ASSERT_TRUE(WriteWorkbook(path, {{"考生",
                                      {{"准考證號", "姓名", "考點", "考場", "學校", "班級"},
                                       {"20240001", "王小明", "01", "003", "一中", "1班"},
                                       {"20240002", "李華", "01", "004", "一中", ""},
                                       {"20240003", "趙六", "../..", "004", "一中", "2班"}}}}));
    MakeExams();
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(lang);
        // Each pass imports the same three students, so the rows of the previous language must go
        // first.
        karvelo_test::RunSql("DELETE FROM stu_info; DELETE FROM stu_error_info;", m_exam.str());
        m_responder->Clear();
        CCreateExamStudentInfoDlg page(&Frame(), nullptr, &Frame());
        page.m_wizardMode = 0;
        page.show();
        SpinEvents(20);
        page.LoadWorkbook(path.c_str());
        page.GetDlgItem<QPushButton>(1039)->click();
        // Both conditions are needed: the page may still be idle just after the click, and a
        // result text alone does not show that the work has ended.
        ASSERT_TRUE(SpinUntil([&] { return page.IsIdle() == 1 && !page.GetResultText().IsEmpty(); }, 20000));
        Save(page, "dialog-315-student-page-imported", lang);
        // The closing message as a box shows it.
        QMessageBox box(QMessageBox::Information, page.windowTitle(), ToQString(page.GetResultText()));
        // The box is only shown, not executed, so it waits for no answer.
        Save(box, "message-student-import-result", lang);
    }
    SetUiLanguage(kLangTraditional);
}

}  // namespace
