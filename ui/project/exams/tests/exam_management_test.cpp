// The exam management's records and the project-management command's
// replay of them on the test server.
#include "SyncFixture.h"
#include "element/Examination.h"
#include "ui/project/exams/ExamManagement.h"

using namespace exam_test;
using karvelo_test::QueryRows;
using karvelo_test::RunSql;

namespace {

// Five exams with a database of their own each are set up, and a test then records deletes,
// renames or a current mark in a CExamManagement. Recording changes just the working list;
// ApplyExamManagement replays the records on the test server through m_database. Lists() hands it
// the addresses of m_exams and m_current, so the replay changes the very objects the test reads
// afterwards. The checks compare those lists with the databases that exist on the server.
class ExamManagement : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // A skip raised in the base SetUp returns from that function alone, so without this check
        // the databases below would be created for a test that will not run.
        if (IsSkipped())
            return;
        for (int i = 0; i < 5; ++i) {
            CString alias = NewDatabase("mg");
            // The underscores go before the name is used, so m_databases, the CREATE statement,
            // the exam and m_aliases hold the same text.
            alias.Replace("_", "");
            m_databases.push_back(alias);
            RunSql("CREATE DATABASE " + alias.str());
            CString name;
            name.Format("考試%d", i + 1);
            m_exams.push_back(CExamination::New(name, alias, "高一"));
            m_aliases.push_back(alias);
        }
        m_database = [libs = m_libs] {
            CMySQLOperation op;
            karvelo_test::UseTestServer(op);
            op.m_database = libs;
            return op;
        };
    }
    void TearDown() override {
        m_exams.clear_mem();
        DatabaseTest::TearDown();
    }
    CSharedLists Lists() {
        CSharedLists lists;
        lists.examList = &m_exams;
        lists.currentExam = &m_current;
        return lists;
    }
    std::vector<CString> Aliases(const std::vector<CExamination*>& list) {
        std::vector<CString> out;
        for (CExamination* e : list)
            out.push_back(e->GetOtherName());
        return out;
    }
    bool Exists(const CString& db) {
        return !QueryRows("SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + db.str() + "'")
                    .empty();
    }

    CElement m_exams;
    // Entry i is the database of row i as SetUp left it; inserts and deletes in m_exams shift its
    // rows but not these entries.
    std::vector<CString> m_aliases;
    CExamination* m_current = nullptr;
    CDatabaseFactory m_database;
};

TEST_F(ExamManagement, DeletesAreRecordedFromTheHighestRowAndDropOnlyTheirDatabases) {
    auto* current = dynamic_cast<CExamination*>(m_exams.item(3));
    current->SetIsCurrent(1);
    m_current = current;
    CExamManagement m(&m_exams);
    bool hasCurrent = false;
    // Asking records nothing: the journal checked below holds just the three entries of
    // RecordDeletes.
    const CString question = m.DeleteQuestion({1, 3, 4}, &hasCurrent);
    EXPECT_TRUE(hasCurrent);
    for (int row : {1, 3, 4})
        EXPECT_GE(question.Find(m_aliases[static_cast<size_t>(row)]), 0) << question.str();
    m.RecordDeletes({1, 3, 4});
    std::vector<int> items;
    for (const CElementEditRecord& r : m.m_examJournal.Records())
        items.push_back(r.m_itemIndex);
    // Highest row first keeps the lower indices true: were row 1 deleted first, the exam at row 3
    // would have moved to row 2.
    EXPECT_EQ(items, (std::vector<int>{4, 3, 1}));
    EXPECT_EQ(m.m_currentDeleted, 1);
    EXPECT_EQ(Aliases(m.Working()), (std::vector<CString>{m_aliases[0], m_aliases[2]}));

    const CProjectMessage saved = ApplyExamManagement(m, Lists(), m_database);
    EXPECT_TRUE(saved.IsEmpty()) << saved.text.str();
    EXPECT_EQ(m_current, nullptr);
    EXPECT_EQ(m_exams.size(), 2);
    for (size_t i = 0; i < m_aliases.size(); ++i)
        EXPECT_EQ(Exists(m_aliases[i]), i == 0 || i == 2) << i;
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM exam_info", m_libs.str())[0][0], "2");
}

TEST_F(ExamManagement, ARefreshPointsPendingRecordsAtTheirOwnExams) {
    CExamManagement m(&m_exams);
    m.RecordDeletes({1});
    // Row 1 is counted after the recorded delete, so it is the exam that began as row 2, with
    // database m_aliases[2].
    m.RecordModify(1, "改名", m_aliases[2], "高二");
    // The refresh reloads the list: a new exam comes first, the others move.
    CString fresh = NewDatabase("mg");
    fresh.Replace("_", "");
    m_databases.push_back(fresh);
    RunSql("CREATE DATABASE " + fresh.str());
    m_exams.insert(0, CExamination::New("新計劃", fresh, "高一"));
    m.Reload(&m_exams);
    std::vector<int> items;
    for (const CElementEditRecord& r : m.m_examJournal.Records())
        items.push_back(r.m_itemIndex);
    // With the new exam in front, the delete moves from row 1 to 2; once that row is gone, the
    // renamed exam is at row 2 as well.
    EXPECT_EQ(items, (std::vector<int>{2, 2}));
    const auto working = m.Working();
    ASSERT_EQ(working.size(), 5u);
    EXPECT_EQ(working[2]->GetName(), "改名");
    EXPECT_EQ(working[0]->GetOtherName(), fresh);

    // An exam that left the platform's list takes its records with it.
    CExamManagement gone(&m_exams);
    gone.RecordDeletes({m_exams.size() - 1});
    CElement* last = m_exams.item(m_exams.size() - 1);
    m_exams.erase(m_exams.size() - 1);
    gone.Reload(&m_exams);
    EXPECT_TRUE(gone.m_examJournal.IsEmpty());
    // The pointer was taken before the erase so that the exam can go back; the replay of m below
    // expects the full list again.
    m_exams.push_back(last);

    ApplyExamManagement(m, Lists(), m_database);
    EXPECT_TRUE(Exists(fresh));
    EXPECT_FALSE(Exists(m_aliases[1]));
    for (size_t i : {0u, 2u, 3u, 4u})
        EXPECT_TRUE(Exists(m_aliases[i])) << i;
    EXPECT_EQ(m_exams.item(2)->GetName(), "改名");
}

TEST_F(ExamManagement, AReplayThatStopsIsReportedAndKeepsTheExamInPlace) {
    CExamManagement m(&m_exams);
    // A rename onto a server database is refused; the change after it never runs.
    m.RecordModify(0, "x", "mysql", "高一");
    // This change keeps its own database name and would pass alone, so the old name 考試2 below
    // shows that the replay ended at the first record.
    m.RecordModify(1, "y", m_aliases[1], "高一");
    const CProjectMessage message = ApplyExamManagement(m, Lists(), m_database);
    EXPECT_EQ(message.id, kMsgExamEditsStopped);
    EXPECT_EQ(m_exams.item(0)->GetOtherName(), m_aliases[0]);
    EXPECT_EQ(m_exams.item(1)->GetName(), "考試2");
    EXPECT_TRUE(Exists(m_aliases[0]));
}

TEST_F(ExamManagement, TheLastMarkedExamBecomesCurrentWithItsSubjects) {
    CMySQLOperation op = m_database();
    CElement subjects;
    auto* holder = CExamination::New("x", m_aliases[2], "高一");
    holder->push_back(CCourse::New("數學", "sx", "理科", "lk"));
    ASSERT_EQ(op.save_course(m_aliases[2], CElement(*holder)), 1);
    // The subject is in the database by now, so the one found under m_current later was loaded
    // from there and not from this object.
    holder->clear_mem();
    CElement::Delete(holder);

    // Another exam starts out marked, so a sum of 1 at the end shows that its mark was taken away.
    dynamic_cast<CExamination*>(m_exams.item(0))->SetIsCurrent(1);
    CExamManagement m(&m_exams);
    m.MarkCurrent(2);
    ApplyExamManagement(m, Lists(), m_database);
    ASSERT_EQ(m_current, m_exams.item(2));
    EXPECT_EQ(m_current->size(), 1);
    int marked = 0;
    for (int i = 0; i < m_exams.size(); ++i)
        marked += dynamic_cast<CExamination*>(m_exams.item(i))->GetIsCurrent();
    EXPECT_EQ(marked, 1);
}

}  // namespace
