// What the student screen tests share: the shell's test frame with a
// config.ini that points at the test server, a current exam whose database
// is the test's own, the student views registered, and a scripted answerer
// for the duplicate prompt.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "StudentFixture.h"
#include "afx/testing/ServiceCheck.h"
#include "ui/project/students/StudentScreens.h"
#include "ui/shell/LoadingInTipsDlg.h"
#include "ui/shell/services/ConfigIni.h"
#include "ui/shell/tests/ShellFixture.h"

namespace students_test {

class StudentScreenTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        if (!karvelo_test::HaveTestDatabase())
            KARVELO_SERVICE_MISSING("needs the test database; run through ./test.sh");
        ASSERT_TRUE(WriteDatabaseSettings(m_folder + "/config.ini", TestServerSettings()));
        m_exam = karvelo_test::UniqueDatabaseName("stuui");
        m_databases.push_back(m_exam);
        ASSERT_TRUE(karvelo_test::RunSql("CREATE DATABASE `" + m_exam.str() + "`"));
        CMySQLOperation op;
        op.m_stu_info = "stu_info";
        ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableStudent).str(), m_exam.str()));
        op.m_stu_info = "stu_error_info";
        ASSERT_TRUE(karvelo_test::RunSql(op.create_table(kTableStudent).str(), m_exam.str()));
        RegisterStudentViews();
    }
    void TearDown() override {
        m_answerer.reset();
        ShellTest::TearDown();
        for (const CString& db : m_databases)
            karvelo_test::RunSql("DROP DATABASE IF EXISTS `" + db.str() + "`");
    }

    // A current exam on the test's database, and optionally others before
    // and after it in the list.
    CExamination* MakeExams(const std::vector<std::string>& others = {}, size_t currentAt = 0) {
        CExamination* current = nullptr;
        for (size_t i = 0; i <= others.size(); ++i) {
            if (i == currentAt) {
                current = CExamination::New("期中考試", m_exam, "高中一年級");
                current->SetIsCurrent(1);
                Frame().m_examList.push_back(current);
            }
            if (i < others.size())
                Frame().m_examList.push_back(CExamination::New(others[i].c_str(), others[i].c_str(), "高二"));
        }
        Frame().m_currentExam = current;
        return current;
    }
    CString NewExamDatabase(const char* hint) {
        const CString db = karvelo_test::UniqueDatabaseName(hint);
        m_databases.push_back(db);
        EXPECT_TRUE(karvelo_test::RunSql("CREATE DATABASE `" + db.str() + "`"));
        CMySQLOperation op;
        EXPECT_TRUE(karvelo_test::RunSql(op.create_table(kTableStudent).str(), db.str()));
        return db;
    }
    Table Stored(const char* table, const CString& db = CString()) const {
        return karvelo_test::QueryRows(
            std::string("SELECT ") + kStoredColumns + " FROM " + table + " ORDER BY id",
            (db.IsEmpty() ? m_exam : db).str());
    }
    void Seed(const char* table, int count, const std::string& prefix) {
        std::string sql =
            std::string("INSERT INTO ") + table + " (stu_name, stu_admission, stu_grade) VALUES ";
        for (int i = 1; i <= count; ++i)
            sql += (i > 1 ? "," : "") + std::string("('") + prefix + std::to_string(i) + "','" + prefix +
                   std::to_string(i) + "','高一')";
        ASSERT_TRUE(karvelo_test::RunSql(sql, m_exam.str()));
    }

    // Answers each duplicate prompt that opens with the next scripted
    // button id (0: the close box), recording the admission numbers asked;
    // `whileOpen` runs once per prompt before it is answered.
    void AnswerPrompts(std::vector<int> buttons, std::function<void()> whileOpen = {}) {
        m_asked.clear();
        m_answerer = std::make_unique<QTimer>();
        m_answerer->setInterval(10);
        QObject::connect(m_answerer.get(), &QTimer::timeout, [this, buttons, whileOpen] {
            auto* tips = qobject_cast<CLoadingInTipsDlg*>(QApplication::activeModalWidget());
            if (!tips || !tips->isVisible() || m_answering)
                return;
            m_answering = true;
            m_asked.push_back(tips->m_studentName.str());
            if (whileOpen)
                whileOpen();
            const size_t i = m_asked.size() - 1;
            const int button = i < buttons.size() ? buttons[i] : 0;
            if (button == 0)
                tips->close();
            else
                tips->GetDlgItem<QPushButton>(button)->click();
            m_answering = false;
        });
        m_answerer->start();
    }

    CString m_exam;
    std::vector<CString> m_databases;
    std::unique_ptr<QTimer> m_answerer;
    std::vector<std::string> m_asked;
    bool m_answering = false;
};

}  // namespace students_test
