// Pictures of every project dialog in the three languages, written to
// <build>/screenshots for a person to look at.
#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QPainter>

#include "ScreenFixture.h"
#include "element/Course.h"
#include "element/Dictionary.h"
#include "qtafx/testing/Screenshot.h"
#include "ui/project/CourseLibDlg.h"
#include "ui/project/CourseModifyDlg.h"
#include "ui/project/CouserLibLeadingInDlg.h"
#include "ui/project/CreateExamCutPathDlg.h"
#include "ui/project/CreateExamInfoDlg.h"
#include "ui/project/CreateExamSelectCourseDlg.h"
#include "ui/project/GradeLibDlg.h"

using namespace project_test;

namespace {

// Writes one picture per dialog and language. The language number goes into the file name, so
// "316-grades" gives project-316-grades-<lang>.png and the three languages do not overwrite each
// other. The widget is hidden afterwards so that it is not left on screen while the next one is
// drawn.
void Save(QWidget& w, const QString& name, int lang) {
    karvelo_test::SaveCaptioned(w,
                                QString("%1/project-%2-%3.png").arg(KARVELO_SCREENSHOT_DIR, name).arg(lang));
    w.hide();
}

class Screenshots : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        // A skip in the base SetUp returns only from that function, so it has to be asked for
        // here. TearDown still runs after a skip and then finds empty lists.
        if (IsSkipped())
            return;
        m_subjects.push_back(CCourse::New("語文", "yuwen", "綜合", "zh"));
        m_subjects.push_back(CCourse::New("數學", "shuxue", "綜合", "zh"));
        m_subjects.push_back(CCourse::New("物理", "wuli", "理科", "lk"));
        m_types.push_back(CType::New("綜合", "zh"));
        m_types.push_back(CType::New("理科", "lk"));
        m_grades.push_back(CGrade::New("高一", "gaoyi"));
        m_grades.push_back(CGrade::New("高二", "gaoer"));
    }
    void TearDown() override {
        for (CElement* list : {&m_subjects, &m_types, &m_grades})
            list->clear_mem();
        ScreenTest::TearDown();
    }
    // The dialogs take the addresses of these lists, so the lists have to outlive every dialog
    // made in a test body.
    CElement m_subjects, m_types, m_grades, m_exams;
};

TEST_F(Screenshots, ChineseTextsOfTheProjectScreensHaveGlyphs) {
    QFontMetrics metrics(QApplication::font());
    // Ids picked one by one; the loop below adds 39600 to 39657, both ends included, which is 58
    // more. An id used by a new screen has to be added here to be checked.
    std::vector<int> ids = {153, 159, 160, 161, 162, 163, 164, 165, 166, 167, 168, 169, 170, 171, 172, 173,
                            176, 178, 179, 181, 183, 184, 185, 188, 189, 278, 291, 292, 293, 294, 295, 61426};
    for (int id = 39600; id <= 39657; ++id)
        ids.push_back(id);
    for (int lang : {kLangTraditional, kLangSimplified}) {
        for (int id : ids) {
            const QString text = ToQString(LoadStringById(id, lang));
            for (QChar c : text) {
                // ASCII is left out, and so are spaces such as the ideographic one, which have
                // nothing to draw.
                if (c.unicode() >= 0x80 && !c.isSpace()) {
                    EXPECT_TRUE(metrics.inFont(c)) << id << " " << QString(c).toStdString();
                }
            }
        }
    }
}

TEST_F(Screenshots, EveryDialogInEveryLanguage) {
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SCOPED_TRACE(lang);
        // The language is set before any dialog of the pass is built, because texts such as the
        // caption from LoadStringById(160) are looked up without naming a language.
        SetUiLanguage(lang);
        {
            CGradeLibDlg dlg(&m_grades);
            Save(dlg, "316-grades", lang);
        }
        {
            CCourseLibDlg dlg(&m_subjects, &m_types);
            Save(dlg, "310-subjects", lang);
        }
        {
            CCourseModifyDlg dlg(&m_types, CPendingJournal());
            dlg.m_caption = LoadStringById(160);
            dlg.m_fields = {"化學", "huaxue", "理科", "lk"};
            // The dialog is not run modally, so its opening step is called by hand, after the
            // caption and fields are set and before the type panel is toggled for the picture.
            dlg.InitDialogOnce();
            dlg.OnToggleTypePanel();
            Save(dlg, "311-subject", lang);
        }
        {
            CCouserLibLeadingInDlg dlg(&m_subjects, &m_types, CPendingJournal(), CPendingJournal());
            dlg.LoadWorkbook(CString(std::string(KARVELO_TEST_DIR) + "/tests/data/subjects.xls"));
            Save(dlg, "469-import", lang);
        }
        // One exam on the stack serves the three wizard pages below through m_exam. Its subject
        // comes from New, so the list is cleared at the end of each pass, after the last page is
        // gone.
        CExamination exam("期末考試", "qimo", "高二");
        exam.push_back(CCourse::New("語文", "yuwen", "綜合", "zh"));
        {
            CCreateExamInfoDlg page(&m_grades, &m_exams, m_database);
            page.m_exam = &exam;
            Save(page, "313-basic", lang);
        }
        {
            CCreateExamSelectCourseDlg page(&m_subjects, &m_types);
            page.m_exam = &exam;
            Save(page, "314-subjects", lang);
        }
        {
            CCreateExamCutPathDlg page;
            // Fixed places keep the picture the same on every machine, whatever drives it has.
            page.SetPlaceSource([] {
                CCutPathPlaces places;
                places.roots = {"/home/jo/", "/media/jo/USB STICK/", "/mnt/share/"};
                return places;
            });
            page.m_exam = &exam;
            Save(page, "319-cut-path", lang);
        }
        exam.clear_mem();
    }
    SetUiLanguage(kLangTraditional);
}

}  // namespace
