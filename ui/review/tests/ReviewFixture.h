// An exam on the test server with one subject read by the real recognition:
// two-page sheets drawn by the sheet generator, the subject's exception
// and result tables, two students, and temp folders for the scanned pages,
// the scan-image tree and the image store.
#pragma once

#include <filesystem>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QPushButton>
#include <QTest>

#include "afx/stringtable.h"
#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"
#include "element/Examination.h"
#include "element/ScanConfig.h"
#include "qtafx/messagebox.h"
#include "qtafx/testapp.h"
#include "ui/scan/tests/SheetFixture.h"

namespace review_fixture {

namespace fs = std::filesystem;
using karvelo_test::QueryRows;

struct ExamDeleter {
    void operator()(CExamination* exam) const { CElement::Delete(exam); }
};

class ReviewTest : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped())
            return;
        SetUiLanguage(kLangTraditional);
        db = CreatedDatabase("review");
        exam.reset(CExamination::New("期中", db, "G1"));
        exam->SetCutPath(CString(Path("cut")), 0);
        CScanConfig config;
        config.m_saveFolder = Path("save");
        ASSERT_TRUE(subject.course->SetScanConfig(config));
        CMySQLOperation op = Operation();
        ASSERT_EQ(op.create_table(db, op.m_stu_info), 1);
        ASSERT_TRUE(karvelo_test::RunSql(
            "INSERT INTO stu_info (stu_name, stu_admission, stu_school, stu_type, stu_center_no) VALUES "
            "('王小明', '20261214', '一中', '理科', '007'), ('李四', '20260001', '二中', '理科', ''), "
            "('Ann,B', '20260002', 'S1', '理科', '')",
            db.str()));
        // The subject's tables, as the recognition run leaves them.
        CMySQLOperation tables = Tables();
        for (int kind : {kTableResult, kTableError, kTableUpload, kTablePartSuccess, kTableErrorOperation}) {
            std::vector<CString> none;
            ASSERT_EQ(tables.select_info(db, none, kind, kOpSelectAll), 1) << kind;
        }
    }

    // The server settings with the subject's tables named.
    CMySQLOperation Tables() const {
        CMySQLOperation op = Operation();
        op.m_result_info = "sx_lk_result_info";
        op.m_error_info = "sx_lk_error_info";
        op.m_upload_info = "sx_lk_upload_info";
        op.m_error_operation_info = "sx_lk_error_operation_info";
        op.m_part_success_info = "sx_lk_part_success_info";
        return op;
    }

    std::string Path(const std::string& name) const { return (folder.path / name).string(); }

    // A filled two-page sheet written as `prefix`0001.jpg and 0002.jpg.
    std::vector<std::string> WriteSheet(const std::string& prefix, const std::string& admission) {
        std::vector<std::string> files;
        for (size_t p = 0; p < subject.layout.size(); ++p) {
            sheetgen::PageTruth truth;
            cv::Mat page =
                gen.RenderFilled(subject.layout[p], rng, sheetgen::Degradation(), truth, admission, 0.0);
            const std::string file = Path(prefix + "000" + std::to_string(p + 1) + ".jpg");
            fs::create_directories(fs::path(file).parent_path());
            EXPECT_TRUE(sheetgen::WriteImage(file, page, 92));
            files.push_back(file);
        }
        return files;
    }
    // Paints over a rectangle (mm) of a page file.
    void Paint(const std::string& file, double x, double y, double w, double h, int grey) {
        cv::Mat page = cv::imread(file, cv::IMREAD_GRAYSCALE);
        cv::rectangle(
            page, cv::Rect(cvRound(gen.px(x)), cvRound(gen.px(y)), cvRound(gen.px(w)), cvRound(gen.px(h))),
            cv::Scalar(grey), cv::FILLED);
        ASSERT_TRUE(sheetgen::WriteImage(file, page, 92));
    }
    static CString Join(const std::vector<std::string>& files) {
        CString list;
        for (const std::string& f : files)
            list += (list.IsEmpty() ? "" : ";") + CString(f);
        return list;
    }
    // Adds an exception row; returns its id.
    std::string AddErrorRow(int type, const CString& pages, const char* wayFlag) {
        CMySQLOperation op = Tables();
        CString t;
        t.Format("%d", type);
        EXPECT_EQ(op.operate_info(db, std::vector<CString>{t, pages, wayFlag}, kTableError, kOpInsert), 1);
        return QueryRows("SELECT MAX(id) FROM sx_lk_error_info", db.str()).at(0).at(0);
    }
    // A result row as the run writes it; 1 when stored.
    int AddResultRow(const char* admission, const char* name, const CString& pages, const char* wayFlag) {
        CMySQLOperation op = Tables();
        return op.operate_info(db,
                               std::vector<CString>{admission, name, "A", pages, "A", "0", "0", "0", "0", "0",
                                                    "0", wayFlag, ".", "s"},
                               kTableResult, kOpInsert);
    }
    std::vector<std::vector<std::string>> Rows(const std::string& sql) const {
        return QueryRows(sql, db.str());
    }
    static std::string Read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Where a settled page of 20261214 is filed.
    std::string NamedPage(const char* admission, char letter, const char* school = "一中") const {
        return Path("save/" + LoadStringById(61231).str() + "/期中/數學_理科/" + school + "/" + admission +
                    "_" + letter + ".jpg");
    }

    TempFolder folder{"review"};
    sheetgen::Generator gen{150};
    std::mt19937 rng{3303};
    fixture::Subject subject{gen, fixture::TwoPageLayout(sheetgen::kAdmission), 1,
                             (folder.path / "cuts").string()};
    std::unique_ptr<CExamination, ExamDeleter> exam;
    CString db;
    CMessageBoxResponder boxes;
};

// For the tests that show the review dialogs.
class ReviewScreenTest : public ReviewTest {
protected:
    void SetUp() override {
        ReviewTest::SetUp();
        if (IsSkipped())
            return;
        EnsureTestApplication();
    }
};

// Clicks the dialog's button, which must be there and enabled.
template <class Dialog>
void Click(Dialog& dlg, int id) {
    auto* b = dlg.template GetDlgItem<QPushButton>(id);
    ASSERT_NE(b, nullptr) << id;
    ASSERT_TRUE(b->isEnabled()) << id;
    QTest::mouseClick(b, Qt::LeftButton);
}

}  // namespace review_fixture
