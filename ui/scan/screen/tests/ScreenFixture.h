// The recognition screen's test fixture: a throwaway exam database with a
// subject whose template (one page, or two on request) is drawn and labelled
// over generated blank pages, filled sheets for it, and the screen opened as the main
// frame opens it.
#pragma once

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <random>

#include "../../tests/SheetFixture.h"
#include "afx/testing/ServiceCheck.h"
#include "database/testing/TestDatabase.h"
#include "element/Course.h"
#include "element/Template.h"
#include "grid/GridCtrl.h"
#include "qtafx/testing/ModalScript.h"
#include "qtafx/testing/Screenshot.h"
#include "ui/review/ManageErrorDlg.h"
#include "ui/scan/batch/BatchProcessingInstall.h"
#include "ui/scan/batch/ManageBatchProcessingDlg.h"
#include "ui/scan/screen/ConfirmScanInfoDlg.h"
#include "ui/scan/screen/IdenScannerOptionsDlg.h"
#include "ui/scan/screen/IdentificationFormView.h"
#include "ui/scan/screen/RecognitionScreenInstall.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/ColorStatic.h"
#include "ui/shell/services/ConfigIni.h"
#include "ui/shell/tests/ShellFixture.h"
#include "ui/template/LumpLabeling.h"

namespace {

namespace fs = std::filesystem;
using karvelo_test::QueryRows;
using karvelo_test::RunSql;

// Drawing and labelling both turn layout units into pixels through the generator's px(), so a
// template folder fits the sheets only when the same generator made both.
constexpr int kDpi = 150;
// Enough sheets that a Stop clicked after the first two lands while some are
// still to come, even when a loaded machine serves the UI thread late.
constexpr int kSheets = 80;

// One page: the corner anchors, an eight-digit admission block and twenty
// single-choice questions.
sheetgen::PageLayout SheetLayout() {
    sheetgen::PageLayout layout;
    layout.allAnchorKinds = true;
    // Eight items of ten options with arrangement 0: the digits of the number run along x and the
    // options 0 to 9 run down, which WriteTemplateFolder labels as 8 columns by 10 rows.
    layout.blocks.push_back(fixture::Bubbles(sheetgen::kAdmission, 20, 50, 8, 10, 0, "0123456789"));
    // Four blocks of five questions each, at x = 24, 69, 114 and 159.
    for (int col = 0; col < 4; ++col)
        layout.blocks.push_back(fixture::Bubbles(sheetgen::kSingle, 24 + col * 45, 130, 5, 4, 1, "ABCD"));
    return layout;
}

// The second page of a two-page sheet: the anchors and twenty more
// questions, drawn apart from the first page.
sheetgen::PageLayout SecondPageLayout() {
    sheetgen::PageLayout layout;
    layout.allAnchorKinds = true;
    layout.variant = 1;
    for (int col = 0; col < 4; ++col)
        layout.blocks.push_back(fixture::Bubbles(sheetgen::kSingle, 24 + col * 45, 60, 5, 4, 1, "ABCD"));
    return layout;
}

// Draws and labels the template over the blank pages as the editor does,
// and saves it as the subject's template folder; the info.xml path.
CString WriteTemplateFolder(const sheetgen::Generator& gen, const std::vector<sheetgen::PageLayout>& layouts,
                            const fs::path& folder) {
    fs::create_directories(folder);
    // This course exists just to be labelled and exported. The caller gets back only a path, which
    // the fixture sets on its own course.
    CoursePtr course = MakeCourse();
    CTemplate* tmpl = AddTemplate(course.get(), "A");
    std::vector<CPage*> pages;
    for (size_t p = 0; p < layouts.size(); ++p) {
        // Page one is stored as blank.png and page two as blank2.png, so the pages do not
        // overwrite each other.
        const CString blank =
            (folder / (p == 0 ? "blank.png" : "blank" + std::to_string(p + 1) + ".png")).string();
        if (!sheetgen::WriteImage(blank.str(), gen.RenderBlank(layouts[p])))
            return CString();
        pages.push_back(AddPage(tmpl, blank));
    }
    {
        // The dataset is built from the course, so the pages have to be added first. It goes out
        // of scope before the lumps are prepared and exported.
        TempletDatasetPtr labelling(new CTempletDataset);
        if (BuildTempletDataset(course.get(), labelling.get(), "") != 0)
            return CString();
        // Question numbers run on across blocks and pages: page one starts its blocks at 1, 6, 11
        // and 16, page two at 21, 26, 31 and 36.
        int question = 1;
        for (size_t p = 0; p < layouts.size(); ++p) {
            CPage* page = pages[p];
            const int pageIndex = static_cast<int>(p);
            // Top left corners of the four anchor boxes, in layout units. Each box is a 14 unit
            // square that has to lie over an anchor the generator has drawn.
            const double corners[4][2] = {{6, 6}, {190, 6}, {6, 278}, {190, 278}};
            for (const auto& c : corners) {
                CLump* anchor = AddLump(page, kLumpRectAnchor, CRect());
                const int x = cvRound(gen.px(c[0])), y = cvRound(gen.px(c[1])), w = cvRound(gen.px(14));
                if (LabelLumpLandmark(labelling.get(), anchor, 0, pageIndex, kLandmarkRect, x, y, w, w) != 0)
                    return CString();
            }
            for (const sheetgen::Block& b : layouts[p].blocks) {
                CLump* lump = AddLump(page, b.kind, CRect(), 0, b.items, b.options);
                // The admission block takes no question number and must not advance the counter,
                // or page one would no longer start at question 1.
                if (b.kind == sheetgen::kSingle) {
                    lump->SetStartNum(question);
                    question += b.items;
                }
                // The lump takes its option labels separated by commas: "ABCD" becomes "A,B,C,D".
                // The test for an empty string keeps a comma from leading the list.
                CString labels;
                for (char c : b.labels)
                    labels += labels.IsEmpty() ? CString(c) : CString(",") + c;
                lump->SetAnswerString(labels);
                // With arrangement 1 the options lie along x, so five questions of four options
                // give 4 columns and 5 rows; otherwise the items do.
                const bool across = b.arrangement == 1;
                const int cols = across ? b.options : b.items, rows = across ? b.items : b.options;
                // Blank margin on each side of the block. The width is then the pitches between
                // the first and last column, one bubble and two margins, so the outer bubbles lie
                // wholly inside the box.
                const double m = 5.0;
                const int x = cvRound(gen.px(b.x - m)), y = cvRound(gen.px(b.y - m));
                const int w = cvRound(gen.px((cols - 1) * b.pitchX + b.bubbleW + 2 * m));
                const int h = cvRound(gen.px((rows - 1) * b.pitchY + b.bubbleH + 2 * m));
                if (LabelLumpItems(labelling.get(), lump, 0, pageIndex, 0, b.arrangement, b.items, b.options,
                                   x, y, w, h) != 0)
                    return CString();
            }
        }
    }
    PrepareTemplateLumps(course.get());
    // Success is 1 here, while the dataset and labelling calls above report it as 0. The path
    // returned below is read from the course after this export.
    if (ExportTemplateXml(course.get(), (folder / "tpl").string(), 1) != 1)
        return CString();
    return course->GetTemplatePath();
}

inline QString LangName(int lang) {
    return QString::number(lang);
}

// Records what the plugged-in openers were given.
struct SeamLog {
    // One line per call in the order of the calls, so a test can check the sequence as well as the
    // content.
    std::vector<std::string> calls;
    SingleSheetReview lastSheet;
    // Borrowed pointers, kept for comparing with what the screen passed; the log does not own
    // them.
    CTempletDataset* reviewDataset = nullptr;
    QWidget* reviewParent = nullptr;
    CString paperId;
};

// Takes the place of the upload dialog: it opens no window and writes each call to the log. The
// log is held by reference and must outlive this object.
class FakeUpload : public UploadDialogHandle {
public:
    explicit FakeUpload(SeamLog& log) : m_log(log) {}
    bool IsUploading() const override { return uploading; }
    void Show() override { m_log.calls.push_back("upload show"); }
    void Open(CExamination* exam, CCourse* course, const CString& paperId) override {
        m_log.calls.push_back("upload open " + exam->GetOtherName().str() + " " + course->GetName().str());
        m_log.paperId = paperId;
    }
    // Set by a test to choose what IsUploading answers.
    bool uploading = false;

private:
    SeamLog& m_log;
};

// Builds a shell whose current exam has two subjects, only the first with a template, and offers
// helpers that drive the screen through real clicks. m_pagesPerSheet and m_sharedDb are read
// during SetUp, so a derived fixture has to set them before that runs.
class RecognitionScreenTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        if (!karvelo_test::HaveTestDatabase())
            KARVELO_SERVICE_MISSING("needs the test database; run through ./test.sh");
        ASSERT_TRUE(WriteDatabaseSettings(m_folder + "/config.ini", TestServerSettings()));
        // A shared database is taken as it stands: its tables and course row must already be
        // there, and TearDown does not drop it.
        m_db = m_sharedDb.empty() ? karvelo_test::UniqueDatabaseName("recscreen") : m_sharedDb;
        if (m_sharedDb.empty()) {
            ASSERT_TRUE(RunSql("CREATE DATABASE `" + m_db.str() + "`"));
            CMySQLOperation op;
            // Only the student table and course_info are made here. The subject's result and error
            // tables do not exist yet, which is the state of a subject without a run.
            ASSERT_TRUE(RunSql(op.create_table(kTableStudent).str(), m_db.str()));
            ASSERT_TRUE(
                RunSql("CREATE TABLE course_info (course_info VARCHAR(100), scan_config VARCHAR(1000), "
                       "course_path VARCHAR(1000), ftpaddress VARCHAR(100), ftpuser VARCHAR(100), "
                       "ftppassword VARCHAR(100))",
                       m_db.str()));
        }
        RegisterRecognitionViews();
        // The seams and the batch hook outlast a single test, so openers left by an earlier one
        // are cleared before the screen can call them.
        RecognitionSeams() = RecognitionScreenSeams();
        SetBatchProcessingHook(nullptr);
        m_pages = {SheetLayout()};
        if (m_pagesPerSheet == 2)
            m_pages.push_back(SecondPageLayout());
        m_layout = m_pages[0];
        const CString tpl = WriteTemplateFolder(m_gen, m_pages, fs::path(m_folder.str()) / "template");
        ASSERT_FALSE(tpl.IsEmpty());
        CExamination* exam = CExamination::New("期中考試", m_db, "高中一年級");
        Frame().m_examList.push_back(exam);
        // The current exam is marked twice, by its own flag and by the frame's pointer; the two
        // have to name the same exam.
        exam->SetIsCurrent(1);
        Frame().m_currentExam = exam;
        ASSERT_TRUE(exam->SetCutPath(m_folder + "/cut", 0));
        fs::create_directories(m_folder.str() + "/cut");
        // The aliases sx and lk give the table names sx_lk_result_info and sx_lk_error_info that
        // ResultRows and ErrorRows query.
        m_course = CCourse::New("數學", "sx", "理科", "lk");
        m_course->SetTemplatePath(tpl);
        exam->push_back(m_course);
        CCourse* other = CCourse::New("英語", "yy", "理科", "lk");
        exam->push_back(other);  // no template: not listed
        if (m_sharedDb.empty()) {
            // The key is the course's own GetString, the value the option updates search for. P77
            // lands in ftpaddress, from which the upload lookup takes the paper id.
            ASSERT_TRUE(RunSql("INSERT INTO course_info VALUES ('" + m_course->GetString().str() +
                                   "', '', '', 'P77', 'user', 'secret')",
                               m_db.str()));
        }
    }
    void TearDown() override {
        // Put back before the windows close, so that closing them cannot call an opener whose log
        // belonged to the finished test body.
        RecognitionSeams() = RecognitionScreenSeams();
        if (m_frame) {
            for (QMdiSubWindow* w : m_frame->GetMdiArea()->subWindowList()) {
                // Marks recognition as idle again before each window is asked to close, whatever
                // state the test left behind.
                m_frame->m_recognitionIdle = 1;
                w->close();
            }
            // Lets the events posted by the closes be handled while the frame still exists.
            SpinEvents(50);
        }
        ShellTest::TearDown();
        // The name is still empty when SetUp stopped before choosing one, and then there is
        // nothing to drop.
        if (!m_db.IsEmpty() && m_sharedDb.empty())
            RunSql("DROP DATABASE IF EXISTS `" + m_db.str() + "`");
    }

    // The folder of filled sheets, named 1.jpg .. N.jpg.
    std::string WriteSheets(int count) {
        const fs::path folder = fs::path(m_folder.str()) / "sheets";
        fs::create_directories(folder);
        // A fixed seed gives the same sheets on each run.
        std::mt19937 rng(77);
        for (int i = 0; i < count; ++i) {
            // Eight digits, to fill the admission block. File numbers start at 1 and admissions at
            // 20260100, so 1.jpg carries 20260100 and 80.jpg carries 20260179.
            const std::string admission = std::to_string(20260100 + i);
            // Each sheet gets a student of the course's own type, so its admission number can be
            // matched.
            EXPECT_TRUE(
                RunSql("INSERT INTO stu_info (stu_name,stu_admission,stu_type,stu_center_no) VALUES ('生" +
                           std::to_string(i) + "','" + admission + "','理科','07')",
                       m_db.str()));
            sheetgen::PageTruth truth;
            const cv::Mat page =
                m_gen.RenderFilled(m_layout, rng, sheetgen::Degradation(), truth, admission, 0.0);
            EXPECT_TRUE(sheetgen::WriteImage((folder / (std::to_string(i + 1) + ".jpg")).string(), page, 92));
        }
        return folder.string();
    }

    // Sends the menu command and then searches the newest child frame for the form view. The
    // result is null when no frame opened or it holds no such view, so callers check it first.
    CIdentificationFormView* OpenScreen() {
        Frame().Router().SendCommand(32911);
        SpinEvents(20);
        CChildFrame* child = Doc().GetLastOpenedFrame();
        if (!child)
            return nullptr;
        for (CView* v : child->GetViews())
            if (auto* f = dynamic_cast<CIdentificationFormView*>(v))
                return f;
        return nullptr;
    }
    // The search starts at the widget itself, so a child frame is its own answer.
    CChildFrame* FrameOf(QWidget* w) {
        for (; w; w = w->parentWidget())
            if (auto* c = qobject_cast<CChildFrame*>(w))
                return c;
        return nullptr;
    }
    // The index counts the listed subjects under the first exam; English has no template and is
    // not listed, so 0 is m_course. Item rectangles are in viewport coordinates, hence the click
    // on the viewport.
    void ChooseSubject(CIdentificationFormView* view, int index = 0) {
        auto* tree = FindControl<QTreeWidget>(view, 1219);
        QTreeWidgetItem* item = tree->topLevelItem(0)->child(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
        SpinEvents(20);
    }
    // A failed ASSERT here leaves only this helper, and the calling test runs on, so a later
    // failure may stem from a click that did not happen.
    void Click(QWidget* root, int id) {
        auto* b = FindControl<QAbstractButton>(root, id);
        ASSERT_NE(b, nullptr) << id;
        ASSERT_TRUE(b->isEnabled()) << id;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    bool Enabled(QWidget* root, int id) { return FindControl(root, id)->isEnabled(); }
    // No answer counts as 0 rows, because the table may not exist before the first run stores
    // something.
    int ResultRows() {
        const auto rows = QueryRows("SELECT COUNT(*) FROM sx_lk_result_info", m_db.str());
        return rows.empty() ? 0 : std::stoi(rows[0][0]);
    }
    int ErrorRows() {
        const auto rows = QueryRows("SELECT COUNT(*) FROM sx_lk_error_info", m_db.str());
        return rows.empty() ? 0 : std::stoi(rows[0][0]);
    }
    // Compares whole texts in the current language, so a message with values filled in does not
    // match its bare string.
    bool Told(int id) {
        for (const CString& t : m_responder->Texts())
            if (t == Text(id))
                return true;
        return false;
    }

    CString m_db;
    CCourse* m_course = nullptr;
    sheetgen::Generator m_gen{kDpi};
    sheetgen::PageLayout m_layout;  // the first page
    std::vector<sheetgen::PageLayout> m_pages;
    int m_pagesPerSheet = 1;  // a fixture option: 2 gives a two-page template
    std::string m_sharedDb;   // a fixture option: another program's exam database, left as it is
};

}  // namespace
