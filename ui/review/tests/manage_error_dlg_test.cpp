// The exception review dialog driven as an operator would, over the test
// server and sheets read by the real recognition: settling as normal,
// absent and violating, a smudged number typed and settled with Alt+S,
// landmark tips, the row list and paging, and screenshots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "ReviewFixture.h"
#include "element/IdenParms.h"
#include "element/Template.h"
#include "logic/LogicGlobalPtr.h"
#include "qtafx/testapp.h"
#include "ui/review/ManageErrorDlg.h"
#include "ui/review/ManageErrorView.h"

namespace {

using review_fixture::Click;
using review_fixture::ReviewScreenTest;
namespace fs = std::filesystem;

void SaveShot(QWidget& w, const QString& name) {
#ifdef KARVELO_SCREENSHOT_DIR
    QDir().mkpath(KARVELO_SCREENSHOT_DIR);
    w.grab().save(QString(KARVELO_SCREENSHOT_DIR) + "/" + name + ".png");
#endif
}

class ReviewDialogTest : public ReviewScreenTest {
protected:
    std::unique_ptr<CManageErrorDlg> Open(int typeIndex) {
        auto dlg = std::make_unique<CManageErrorDlg>();
        dlg->SetDatabase(Operation());
        dlg->m_exam = exam.get();
        dlg->m_course = subject.course.get();
        dlg->m_dataset = subject.dataset.get();
        dlg->show();
        dlg->setWindowState(Qt::WindowNoState);
        dlg->resize(1280, 860);
        QApplication::setActiveWindow(dlg.get());
        QApplication::processEvents();
        if (typeIndex >= 0)
            Choose(*dlg, typeIndex);
        return dlg;
    }
    static void Choose(CManageErrorDlg& dlg, int index) {
        auto* combo = dlg.GetDlgItem<QComboBox>(1483);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    static CString Text(const CManageErrorDlg& dlg, int id) { return dlg.GetDlgItemText(id); }
    void AddUploadRow(const char* admission) {
        CMySQLOperation op = Tables();
        ASSERT_EQ(op.operate_info(db, std::vector<CString>{admission, "a", "b"}, kTableUpload, kOpInsert), 1);
    }
    CString Status(int page, int pages, int row, int rows) {
        CString s;
        s.Format(LoadStringById(270).GetString(), page, pages, row, rows);
        return s;
    }
};

TEST_F(ReviewDialogTest, SettlesAScannedSheetAsNormalAbsentOrViolating) {
    struct Case {
        int button;
        const char* absent;
        const char* discipline;
        bool dots;
    };
    const Case cases[] = {{1263, "0", "0", false}, {1264, "1", "0", true}, {1265, "0", "1", false}};
    // Recovery copies on; an absent sheet's image-store folder goes.
    CIdenParms& parms = *CLogicGlobalPtr().GetGlobalPtr();
    const CIdenParms saved = parms;
    parms.recover_flag = true;
    parms.absent_flag = false;
    const std::string store = Path("cut/exam/exam_pic/" + db.str() + "/sx_lk/007/20261214");
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        ASSERT_TRUE(karvelo_test::RunSql(
            "DELETE FROM sx_lk_result_info; DELETE FROM sx_lk_error_operation_info", db.str()));
        fs::remove_all(Path("save"));
        const auto files = WriteSheet("scan" + std::to_string(round++) + "/", "20261214");
        AddErrorRow(1, Join(files), "1");
        AddUploadRow("20261214");
        auto dlg = Open(0);
        // The number is read from the sheet as soon as the row shows.
        EXPECT_EQ(Text(*dlg, 1261), "20261214");
        EXPECT_EQ(Text(*dlg, 1302), Status(1, 2, 1, 1));
        Click(*dlg, c.button);
        EXPECT_TRUE(boxes.Texts().empty()) << (boxes.Texts().empty() ? "" : boxes.LastText().str());

        const std::string a = NamedPage("20261214", 'A'), b = NamedPage("20261214", 'B');
        EXPECT_TRUE(fs::exists(a) && fs::exists(b));
        EXPECT_FALSE(fs::exists(files[0]) || fs::exists(files[1]));
        const auto result = Rows(
            "SELECT stu_admission, stu_name, image_path, status_absent, status_discipline, way_flag, "
            "stu_result "
            "FROM sx_lk_result_info");
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(std::vector<std::string>(result[0].begin(), result[0].end() - 1),
                  (std::vector<std::string>{"20261214", "王小明", a + ";" + b, c.absent, c.discipline, "1"}));
        const std::string answers = result[0].back();
        EXPECT_EQ(answers.find_first_not_of("._") == std::string::npos, c.dots) << answers;
        EXPECT_EQ(std::count(answers.begin(), answers.end(), '_'), 39);  // forty answers kept their places
        EXPECT_TRUE(Rows("SELECT * FROM sx_lk_error_info").empty());
        EXPECT_TRUE(Rows("SELECT * FROM sx_lk_upload_info").empty());
        const auto log = Rows("SELECT error_type, image_path, way_flag FROM sx_lk_error_operation_info");
        EXPECT_EQ(log, (std::vector<std::vector<std::string>>{{"1", a + ";" + b, "0"}}));
        EXPECT_EQ(dlg->Rows().Count(), 0);
        EXPECT_EQ(Text(*dlg, 1302), Status(0, 0, 0, 0));
        // The recovery copies lie in the student's centre folder, unless the
        // absent sheet took the folder with it; the named pages stay.
        EXPECT_EQ(fs::exists(store + "/pic_1.jpg") && fs::exists(store + "/pic_2.jpg"), c.button != 1264);
        EXPECT_EQ(fs::exists(store), c.button != 1264);
    }
    parms = saved;
}

TEST_F(ReviewDialogTest, ASmudgedNumberIsTypedAndSettledWithAltS) {
    auto files = WriteSheet("scan/", "20261214");
    // Ink smeared over the fourth digit's column of bubbles.
    Paint(files[0], 20 + 3 * 6 - 0.5, 48, 5.5, 46, 150);
    AddErrorRow(1, Join(files), "1");
    auto dlg = Open(0);
    ASSERT_EQ(dlg->Rows().Count(), 1);
    // Read from the sheet as soon as it shows, but not as printed.
    EXPECT_FALSE(Text(*dlg, 1261).IsEmpty());
    EXPECT_NE(Text(*dlg, 1261), "20261214");
    boxes.Clear();
    auto* edit = dlg->GetDlgItem<QLineEdit>(1261);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, "20261214");
    ASSERT_TRUE(dlg->GetDlgItem(1263)->isEnabled());
    QTest::keyClick(edit, Qt::Key_S, Qt::AltModifier);
    // The button's mnemonic presses it the way a click does, a moment later.
    for (int waited = 0; dlg->Rows().Count() > 0 && waited < 5000; waited += 50)
        QTest::qWait(50);
    EXPECT_TRUE(boxes.Texts().empty()) << (boxes.Texts().empty() ? "" : boxes.LastText().str());
    EXPECT_EQ(Rows("SELECT stu_admission, image_path FROM sx_lk_result_info"),
              (std::vector<std::vector<std::string>>{
                  {"20261214", NamedPage("20261214", 'A') + ";" + NamedPage("20261214", 'B')}}));
    EXPECT_TRUE(Rows("SELECT * FROM sx_lk_error_info").empty());
}

TEST_F(ReviewDialogTest, LandmarkTipsAreMarkedAndNextTipWrapsAndCentres) {
    auto files = WriteSheet("scan/", "20261214");
    // Two corner squares of page 1 and one of page 2 rubbed out.
    Paint(files[0], 193, 8, 9, 9, 255);
    Paint(files[0], 193, 280, 9, 9, 255);
    Paint(files[1], 8, 280, 9, 9, 255);
    AddErrorRow(3, Join(files), "0");
    auto dlg = Open(1);
    ASSERT_EQ(dlg->Rows().Count(), 1);
    const auto& tips = dlg->Tips();
    ASSERT_EQ(tips.size(), 3u);
    EXPECT_EQ(dlg->CurrentPage(), 0);
    EXPECT_TRUE(dlg->GetDlgItem(1138)->isEnabled());
    CManageErrorView* canvas = dlg->LeftCanvas();
    EXPECT_EQ(canvas->MarkStates().size(), 2u);  // the tips of the page shown
    // The current tip's top-left corner at the middle of the canvas, as far
    // as the scroll range goes.
    auto expectCentred = [&](int tip) {
        const CRect r = dlg->TipRect(tips[static_cast<size_t>(tip)]);
        ASSERT_FALSE(r.IsRectEmpty());
        const QSize view = canvas->viewport()->size();
        const double zoom = canvas->Zoom();
        const int x = std::clamp(static_cast<int>(r.left * zoom) - view.width() / 2, 0,
                                 canvas->horizontalScrollBar()->maximum());
        const int y = std::clamp(static_cast<int>(r.top * zoom) - view.height() / 2, 0,
                                 canvas->verticalScrollBar()->maximum());
        EXPECT_EQ(canvas->ScrollPosition(), QPoint(x, y)) << tip;
    };
    EXPECT_EQ(dlg->CurrentTip(), 0);
    expectCentred(0);
    Click(*dlg, 1138);
    EXPECT_EQ(dlg->CurrentTip(), 1);
    expectCentred(1);
    Click(*dlg, 1138);  // the tip on page 2: page 1 still has tips, so it stays
    EXPECT_EQ(dlg->CurrentTip(), 2);
    EXPECT_EQ(canvas->ScrollPosition(), QPoint(0, 0));
    Click(*dlg, 1138);
    EXPECT_EQ(dlg->CurrentTip(), 0);  // wrapped
    expectCentred(0);
    // On page 2 only its own tip is marked.
    Click(*dlg, 1271);
    EXPECT_EQ(dlg->CurrentPage(), 1);
    EXPECT_EQ(canvas->MarkStates().size(), 1u);
    QApplication::processEvents();
    SaveShot(*dlg, "review_exception_tips_1028");
}

TEST_F(ReviewDialogTest, RowsWrapPagesStepAndZoomStaysInRange) {
    // The subject's template has one admission page: three types.
    {
        auto empty = Open(0);
        EXPECT_EQ(empty->GetDlgItem<QComboBox>(1483)->count(), 3);
        EXPECT_EQ(Text(*empty, 1302), Status(0, 0, 0, 0));
        EXPECT_FALSE(empty->GetDlgItem(1135)->isEnabled());
    }
    const auto first = WriteSheet("one/", "20261214"), second = WriteSheet("two/", "20260001");
    AddErrorRow(1, Join(first), "0");
    AddErrorRow(1, Join(second), "0");
    auto dlg = Open(0);
    ASSERT_EQ(dlg->Rows().Count(), 2);
    EXPECT_EQ(Text(*dlg, 1260), Join(first));
    EXPECT_EQ(Text(*dlg, 1261), "20261214");
    EXPECT_FALSE(dlg->GetDlgItem(1270)->isEnabled());
    EXPECT_TRUE(dlg->GetDlgItem(1271)->isEnabled());
    Click(*dlg, 1271);
    EXPECT_EQ(Text(*dlg, 1302), Status(2, 2, 1, 2));
    EXPECT_EQ(dlg->LeftCanvas()->ImagePath(), CString(first[1]));
    EXPECT_TRUE(dlg->GetDlgItem(1270)->isEnabled());
    EXPECT_FALSE(dlg->GetDlgItem(1271)->isEnabled());
    Click(*dlg, 1135);  // the page shown stays while the next sheet has it
    EXPECT_EQ(Text(*dlg, 1261), "20260001");
    EXPECT_EQ(Text(*dlg, 1302), Status(2, 2, 2, 2));
    Click(*dlg, 1135);  // past the last row: the first again
    EXPECT_EQ(Text(*dlg, 1260), Join(first));
    EXPECT_EQ(Text(*dlg, 1261), "20261214");
    for (int i = 0; i < 30; ++i)
        Click(*dlg, 1136);
    EXPECT_DOUBLE_EQ(dlg->LeftCanvas()->Zoom(), 2.0);
    for (int i = 0; i < 30; ++i)
        Click(*dlg, 1137);
    EXPECT_DOUBLE_EQ(dlg->LeftCanvas()->Zoom(), 0.1);
    // F5 reloads the page shown.
    dlg->LeftCanvas()->SetImagePath(CString(), 0);
    QTest::keyClick(dlg.get(), Qt::Key_F5);
    EXPECT_EQ(dlg->LeftCanvas()->ImagePath(), CString(first[1]));
    // Settled without auto next: the sheet stays shown, "next" brings the
    // row that followed it.
    dlg->GetDlgItem<QCheckBox>(1256)->setChecked(false);
    Click(*dlg, 1263);
    EXPECT_EQ(dlg->Rows().Count(), 1);
    EXPECT_EQ(Text(*dlg, 1260), Join(first));
    EXPECT_FALSE(dlg->GetDlgItem(1263)->isEnabled());
    Click(*dlg, 1135);
    EXPECT_EQ(Text(*dlg, 1260), Join(second));
    EXPECT_EQ(Text(*dlg, 1261), "20260001");
    EXPECT_TRUE(dlg->GetDlgItem(1263)->isEnabled());
    // A folder-fed sheet keeps its pages where they are.
    EXPECT_EQ(Rows("SELECT stu_admission, image_path, way_flag FROM sx_lk_result_info"),
              (std::vector<std::vector<std::string>>{{"20261214", Join(first).str(), "0"}}));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ReviewDialogTest, RepeatedSheetsShowTwoCanvasesSideBySide) {
    const auto saved = WriteSheet("saved/", "20261214"), repeated = WriteSheet("again/", "20261214");
    ASSERT_EQ(AddResultRow("20261214", "王小明", Join(saved), "0"), 1);
    AddErrorRow(2, Join(saved) + "?" + Join(repeated), "0");
    auto dlg = Open(2);
    ASSERT_EQ(dlg->Rows().Count(), 1);
    EXPECT_TRUE(dlg->RightCanvas()->isVisible());
    EXPECT_EQ(dlg->RightCanvas()->ImagePath(), CString(repeated[0]));
    EXPECT_EQ(Text(*dlg, 1279), Join(repeated));
    EXPECT_EQ(Text(*dlg, 1261), "20261214");
    EXPECT_EQ(Text(*dlg, 1273), "20261214");
    EXPECT_LT(dlg->LeftCanvas()->geometry().right(), dlg->RightCanvas()->geometry().left());
    Choose(*dlg, 0);
    EXPECT_FALSE(dlg->RightCanvas()->isVisible());
    EXPECT_FALSE(dlg->GetDlgItem(1273)->isVisible());
}

TEST_F(ReviewDialogTest, APageOfAMultiPageSheetJoinsTheStoredPartSuccessRow) {
    // A subject whose sheets carry the number on two pages offers six types.
    auto* tmpl = dynamic_cast<CTemplate*>(subject.course->item(0));
    ASSERT_NE(tmpl, nullptr);
    const std::vector<int> examIdPages = tmpl->m_examIdPages;
    tmpl->m_examIdPages = {0, 1};
    CMySQLOperation op = Tables();
    ASSERT_EQ(op.operate_info(db, std::vector<CString>{"20261214", "1", "/s/p1.jpg", "0"}, kTablePartSuccess,
                              kOpInsert),
              1);
    const auto files = WriteSheet("part/", "20261214");
    AddErrorRow(4, Join(files), "0");
    auto dlg = Open(3);
    EXPECT_EQ(dlg->GetDlgItem<QComboBox>(1483)->count(), 6);
    ASSERT_EQ(dlg->PartSuccess().size(), 1u);
    // The number and the page number side by side.
    EXPECT_EQ(Text(*dlg, 1300), LoadStringById(61219) + ":");
    EXPECT_EQ(Text(*dlg, 1301), LoadStringById(199) + ":");
    EXPECT_TRUE(dlg->GetDlgItem(1273)->isVisible());
    EXPECT_FALSE(dlg->GetDlgItem(1274)->isVisible());
    EXPECT_FALSE(dlg->RightCanvas()->isVisible());
    EXPECT_EQ(Text(*dlg, 1261), "20261214");
    SaveShot(*dlg, "review_exception_type4_1028");
    QTest::keyClicks(dlg->GetDlgItem<QLineEdit>(1273), "2");
    Click(*dlg, 1263);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(Rows("SELECT page_no, image_path FROM sx_lk_part_success_info"),
              (std::vector<std::vector<std::string>>{{"1_2", "/s/p1.jpg_" + Join(files).str()}}));
    EXPECT_TRUE(Rows("SELECT * FROM sx_lk_error_info").empty());
    tmpl->m_examIdPages = examIdPages;
}

TEST_F(ReviewDialogTest, ScreenshotsOfTypes1And2InThreeLanguages) {
    const auto sheet = WriteSheet("shot/", "20261214"), other = WriteSheet("shot2/", "20260001");
    AddErrorRow(1, Join(sheet), "0");
    AddErrorRow(2, Join(sheet) + "?" + Join(other), "0");
    for (const auto& [lang, code] :
         {std::pair{kLangTraditional, "1028"}, {kLangSimplified, "2052"}, {kLangEnglish, "1033"}}) {
        SetUiLanguage(lang);
        for (int type : {0, 2}) {
            auto dlg = Open(type);
            QApplication::processEvents();
            SaveShot(*dlg, QString("review_exception_type%1_%2").arg(type == 0 ? 1 : 2).arg(code));
        }
    }
    SetUiLanguage(kLangTraditional);
}

TEST(ExceptionReviewOpener, RefusesWithoutAnExamOrASubject) {
    EnsureTestApplication();
    SetUiLanguage(kLangTraditional);
    CMessageBoxResponder boxes;
    ExceptionReviewContext context;
    EXPECT_EQ(RunExceptionReview(context), 0);
    CExamination* exam = CExamination::New("期中", "e1", "G1");
    context.exam = exam;
    EXPECT_EQ(RunExceptionReview(context), 0);
    EXPECT_EQ(boxes.Texts(), (std::vector<CString>{LoadStringById(174), LoadStringById(175)}));
    // With both, the dialog runs modally over a dataset of its own until the
    // operator closes it.
    CoursePtr course = MakeCourse();
    context.course = course.get();
    bool shown = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            shown = modal->windowTitle() == ToQString(LoadStringById(37303));
            modal->close();
        }
    });
    EXPECT_EQ(RunExceptionReview(context), IDCANCEL);
    EXPECT_TRUE(shown);
    CElement::Delete(exam);
}

}  // namespace
