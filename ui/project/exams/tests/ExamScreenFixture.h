// The exam screens' tests: the project screen fixture (offscreen frame on the
// test server, message responder, modal scripts) with the exam commands, the
// loopback platform's addresses and data, and an exam list database of the
// test's own that refreshes read back.
#pragma once

#include "../../tests/ScreenFixture.h"
#include "SyncFixture.h"
#include "afx/testing/ServiceCheck.h"
#include "ui/project/exams/ExamCommands.h"
#include "ui/project/exams/ManageExamDlg.h"

namespace exam_test {

class ExamScreenTest : public project_test::ScreenTest, public PlatformFiles {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        if (IsSkipped())
            return;
        if (!HavePlatform())
            KARVELO_SERVICE_MISSING("no loopback platform");
        m_scratch = m_dir.path().toStdString();
        fs::create_directories(m_dir.path().toStdString() + "/data");
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/data").toUtf8());
        karvelo_test::RunSql(
            "CREATE TABLE exam_info (id INT UNSIGNED AUTO_INCREMENT PRIMARY KEY, "
            "exam_info VARCHAR(500))",
            m_libs.str());
        CManageExamDlg::SetDefaultListReloader([this](CMainFrame& f) { ReloadExams(f); });
        CMainFrame& f = Frame();
        InstallExamCommands(f, m_database);
        f.m_serverBaseUrl = CString(m_url);
        f.m_apiBase = CString(m_url + "/exam");
        // An operator of this test alone: its plans are its own.
        f.m_operatorName = NewAlias();
    }
    void TearDown() override {
        CManageExamDlg::SetDefaultListReloader(nullptr);
        if (m_frame)
            m_frame->FreeListsAndDictionaries();
        ScreenTest::TearDown();
    }

    // The exam list as the test's exam list database holds it.
    void ReloadExams(CMainFrame& f) {
        const CString current = f.m_currentExam ? f.m_currentExam->GetOtherName() : CString();
        f.m_currentExam = nullptr;
        f.m_examList.clear_mem();
        CMySQLOperation op = m_database();
        op.select_exam(&f.m_examList);
        for (int i = 0; i < f.m_examList.size(); ++i)
            if (f.m_examList.item(i)->GetOtherName() == current)
                f.m_currentExam = dynamic_cast<CExamination*>(f.m_examList.item(i));
    }
    // A new exam as a plan makes it, in the frame's list.
    CExamination* AddExam(const CString& name) {
        const CString alias = NewAlias();
        EXPECT_TRUE(MakeExam(m_libs, alias, m_database(), name));
        auto* exam = CExamination::New(name, alias, "高三");
        Frame().m_examList.push_back(exam);
        return exam;
    }
    int Count(const CString& alias, const std::string& table) {
        return std::atoi(karvelo_test::QueryRows("SELECT COUNT(*) FROM " + table, alias.str())[0][0].c_str());
    }
};

}  // namespace exam_test
