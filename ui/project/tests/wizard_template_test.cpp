// An exam made by the new-exam wizard takes a template as an exam made from a
// platform plan does: the wizard's steps on the test server, then the
// template save the template window runs, against the loopback platform.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>

#include "TemplateTree.h"
#include "afx/stringtable.h"
#include "database/testing/TestDatabase.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "ui/project/NewExam.h"
#include "ui/template/upload/TemplateUpload.h"

namespace {

namespace fs = std::filesystem;

class WizardTemplate : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        SetUiLanguage(kLangTraditional);
        const char* url = std::getenv("KARVELO_TEST_PLATFORM_URL");
        ASSERT_TRUE(url && *url) << "the loopback platform is not running";
        m_url = url;
        ASSERT_TRUE(m_dir.isValid());
        m_database = [this] { return Operation(); };
    }
    void TearDown() override {
        while (!m_exams.empty()) {
            CElement* e = m_exams.begin();
            m_exams.pop_front();
            for (int i = 0; i < e->size(); ++i)
                if (auto* course = dynamic_cast<CCourse*>(e->item(i)))
                    ReleaseTemplateImages(course);
            e->clear_mem();
            CElement::Delete(e);
        }
        for (CElement* list : {&m_subjects, &m_grades, &m_types})
            list->clear_mem();
        DatabaseTest::TearDown();
    }

    std::string m_url;
    QTemporaryDir m_dir;
    CDatabaseFactory m_database;
    CElement m_exams, m_subjects, m_grades, m_types;
    CExamination* m_current = nullptr;
};

TEST_F(WizardTemplate, AWizardExamSavesATemplateAndItsSubjectReadsAsDefined) {
    CString alias = NewDatabase("wz");
    alias.Replace("_", "");
    m_databases.push_back(alias);
    const fs::path root(m_dir.path().toStdString());

    // The wizard: basic data (makes the database), a subject, a cut path, finish.
    auto* exam = CExamination::New("", "", "");
    CString previous;
    const CProjectMessage stepped =
        StepBasicData(*exam, {"期中考試", alias, "高三"}, previous, &m_exams, m_database);
    if (!stepped.IsEmpty())
        CElement::Delete(exam);
    ASSERT_TRUE(stepped.IsEmpty()) << stepped.text.str();
    ASSERT_TRUE(exam->SetCutPath(CString((root / "cut").string()), 0));
    CPendingJournal subjects, grades, dictionary, types;
    subjects.Append(CCourse::New("數學", "sx", "理科", "lk"));
    const CProjectMessage finished = FinishNewExam(exam, {&m_exams, &m_subjects, &m_grades, &m_types, &m_current},
                                                   subjects, grades, dictionary, types, m_database);
    ASSERT_TRUE(finished.IsEmpty()) << finished.text.str();
    ASSERT_EQ(exam->size(), 1);
    auto* course = dynamic_cast<CCourse*>(exam->item(0));
    ASSERT_NE(course, nullptr);
    EXPECT_EQ(course->GetIsHaveTemplate(), 0);

    // One template of one page, drawn as the template window draws it.
    const fs::path image = root / "blank.jpg";
    ASSERT_TRUE(cv::imwrite(image.string(), cv::Mat(300, 200, CV_8UC1, cv::Scalar(230))));
    CPage* page = AddPage(AddTemplate(course, "A卷"), CString(image.string()));
    AddLump(page, kLumpSubjective, CRect(10, 10, 190, 100), 1, 1, 1);

    CTemplateUploadSettings settings;
    settings.apiBase = CString(m_url + "/exam");
    settings.operatorName = "demo";
    settings.programFolder = CString((root / "program").string());
    settings.database = [] {
        CMySQLOperation op;
        karvelo_test::UseTestServer(op);
        return op;
    };
    std::vector<CString> messages;
    CTemplateUploadCallbacks callbacks;
    callbacks.notify = [&messages](const CString& text) { messages.push_back(text); };
    CTemplateUpload upload(settings, callbacks);
    EXPECT_EQ(upload.Save(exam, course), CTemplateSaveResult::kDone);
    EXPECT_EQ(messages, std::vector<CString>{LoadStringById(183)});

    // The subject as the program reads it back when the exam becomes current.
    CElement loaded;
    CMySQLOperation op = Operation();
    ASSERT_EQ(op.select_course(alias, &loaded), 1);
    ASSERT_EQ(loaded.size(), 1);
    auto* back = dynamic_cast<CCourse*>(loaded.item(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetIsHaveTemplate(), 1);
    EXPECT_TRUE(fs::exists(fs::path(back->GetTemplatePath().str())) ||
                fs::exists(fs::path(back->GetTemplatePath().str()) / "info.xml"))
        << back->GetTemplatePath().str();
    loaded.clear_mem();

    // Saving the exam's subjects again (subject management) keeps the path.
    ASSERT_EQ(op.save_course(alias, CElement(*exam)), 1);
    ASSERT_EQ(op.select_course(alias, &loaded), 1);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(dynamic_cast<CCourse*>(loaded.item(0))->GetIsHaveTemplate(), 1);
    loaded.clear_mem();
}

// An exam database whose subject table was made before it had the paper
// columns takes them at the next subject save, and the template save then
// finds its subject.
TEST_F(WizardTemplate, AnOlderSubjectTableGainsThePaperColumns) {
    const CString db = CreatedDatabase("wzold");
    karvelo_test::RunSql(
        "CREATE TABLE course_info (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, course_info VARCHAR(100), "
        "scan_config VARCHAR(1000), course_path VARCHAR(1000))",
        db.str());
    CElement exam;
    exam.push_back(CCourse::New("語文", "yw", "文科", "wk"));
    CMySQLOperation op = Operation();
    ASSERT_EQ(op.save_course(db, exam), 1);
    EXPECT_EQ(karvelo_test::QueryRows("SELECT course_info, ftpaddress FROM course_info", db.str()),
              (std::vector<std::vector<std::string>>{{"語文_yw_文科_wk", "<NULL>"}}));
    exam.clear_mem();
}

}  // namespace
