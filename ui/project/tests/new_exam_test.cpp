// The new-exam wizard's database steps, finish and cancel, against the test
// server.
#include <gtest/gtest.h>

#include "afx/stringtable.h"
#include "database/testing/TestDatabase.h"
#include "element/Course.h"
#include "element/Dictionary.h"
#include "element/Examination.h"
#include "element/Template.h"
#include "ui/project/NewExam.h"

using karvelo_test::QueryRows;
using karvelo_test::RunSql;

namespace {

// Calls the steps behind the new-exam wizard directly and checks their effect on the test server.
// StepBasicData makes or moves the exam's database and keeps its alias in a string that the caller
// passes along from step to step. DropWizardDatabase takes that database away again on cancel,
// while FinishNewExam replays the pending journals into the shared lists and saves them.
// ApplySubjectManagement does the like for an exam that exists already. The fixture owns the lists
// the steps change and gives each test unused aliases.
class NewExam : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped())
            return;
        // The messages are compared with strings loaded by id, so the language is set before a
        // test loads one.
        SetUiLanguage(kLangTraditional);
        m_database = [this] { return Operation(); };
    }
    void TearDown() override {
        // The lists may hold what a test or a finished step put there. Each element is unlinked
        // before it is freed, and after a skipped set-up the lists are empty and the loops do
        // nothing.
        for (CElement* list : {&m_exams, &m_subjects, &m_grades, &m_types}) {
            while (!list->empty()) {
                CElement* e = list->begin();
                list->pop_front();
                e->clear_mem();
                CElement::Delete(e);
            }
        }
        DatabaseTest::TearDown();
    }
    // An alias no other test uses (no "_": exam aliases may not hold one).
    CString NewAlias() {
        CString name = NewDatabase("ne");
        name.Replace("_", "");
        // Taking out "_" makes a name other than the one NewDatabase returned, so the changed name
        // is added to m_databases as well.
        m_databases.push_back(name);
        return name;
    }
    // Asks the server's own schema table, so a missing database gives no rows instead of an error.
    bool Exists(const CString& db) {
        return !QueryRows("SELECT 1 FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + db.str() + "'")
                    .empty();
    }
    // Passes addresses, so what a step does to the lists can be read from the members. The current
    // exam goes by address too because finishing replaces the pointer.
    CSharedLists Lists() { return {&m_exams, &m_subjects, &m_grades, &m_types, &m_current}; }

    CDatabaseFactory m_database;
    CElement m_exams, m_subjects, m_grades, m_types;
    CExamination* m_current = nullptr;
};

TEST_F(NewExam, RefusedInputCreatesNoDatabase) {
    // This alias is taken only in the exam list and the next one only on the server. They meet
    // different checks, 39603 and 39605.
    const CString taken = NewAlias();
    const CString existing = NewAlias();
    RunSql("CREATE DATABASE " + existing.str());
    m_exams.push_back(CExamination::New("期中", taken, "高一"));
    const CString fresh = NewAlias();
    const struct {
        // The cases also pin which check answers. "exam_libs" is refused for its "_" with 39601,
        // while "MySQL" and "sys" are refused as reserved names with 39604, the first one in spite
        // of its capitals.
        CBasicData input;
        int id;
    } cases[] = {
        {{"期末", "", "高一"}, 61311},       {{"期末", "9abc", "高一"}, 61312},
        {{"期末", "a;drop", "高一"}, 61313}, {{"", fresh, "高一"}, 170},
        {{"期末", fresh, ""}, 172},          {{"期_末", fresh, "高一"}, 39601},
        {{"期末", fresh, "高_一"}, 39601},   {{"期末", "a_b", "高一"}, 39601},
        {{"期末", taken, "高一"}, 39603},    {{"期末", "exam_libs", "高一"}, 39601},
        {{"期末", "MySQL", "高一"}, 39604},  {{"期末", "sys", "高一"}, 39604},
        {{"期末", existing, "高一"}, 39605},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.name.str() + "/" + c.input.alias.str() + "/" + c.input.grade.str());
        CExamination exam;
        CString previous;
        const CProjectMessage message = StepBasicData(exam, c.input, previous, &m_exams, m_database);
        EXPECT_EQ(message.id, c.id);
        EXPECT_EQ(message.text, LoadStringById(c.id));
        // A refusal leaves both the remembered alias and the exam blank, so nothing later can take
        // a database as made.
        EXPECT_TRUE(previous.IsEmpty());
        EXPECT_TRUE(exam.GetOtherName().IsEmpty());
    }
    // Several refused cases carry this valid alias, so it would exist if a database were made
    // before the other fields had been checked.
    EXPECT_FALSE(Exists(fresh));
    EXPECT_FALSE(Exists(taken));
}

TEST_F(NewExam, ARenamedAliasMovesTheDatabaseWithWhatItHolds) {
    const CString first = NewAlias();
    const CString second = NewAlias();
    CExamination exam;
    CString previous;
    ASSERT_TRUE(StepBasicData(exam, {"期中考試", first, "高一"}, previous, &m_exams, m_database).IsEmpty());
    // The step records the alias of the database it made, and the next call compares against it.
    EXPECT_EQ(previous, first);
    EXPECT_TRUE(Exists(first));
    EXPECT_EQ(exam.GetName(), "期中考試");
    EXPECT_EQ(exam.GetOtherName(), first);
    EXPECT_EQ(exam.GetGrade(), "高一");
    // Stepping forward again with the same alias makes nothing new.
    ASSERT_TRUE(StepBasicData(exam, {"期中考試", first, "高一"}, previous, &m_exams, m_database).IsEmpty());
    // The row marks this very database. If the move made an empty one in its place, the last check
    // would find no table t.
    RunSql("CREATE TABLE t (v VARCHAR(10)); INSERT INTO t VALUES ('kept')", first.str());

    // Alias and grade change in one step, and both must reach the exam.
    ASSERT_TRUE(StepBasicData(exam, {"期中考試", second, "高二"}, previous, &m_exams, m_database).IsEmpty());
    EXPECT_EQ(previous, second);
    EXPECT_EQ(exam.GetOtherName(), second);
    EXPECT_EQ(exam.GetGrade(), "高二");
    // The old name must be gone, or each change of mind would leave a database behind.
    EXPECT_FALSE(Exists(first));
    EXPECT_EQ(QueryRows("SELECT v FROM t", second.str()), (std::vector<std::vector<std::string>>{{"kept"}}));
}

TEST_F(NewExam, AFailedMoveKeepsThePreviousAliasAndSaysSo) {
    const CString first = NewAlias();
    const CString second = NewAlias();
    CExamination exam;
    CString previous;
    ASSERT_TRUE(StepBasicData(exam, {"期中", first, "高一"}, previous, &m_exams, m_database).IsEmpty());
    // The database went away behind the wizard's back: nothing to copy.
    RunSql("DROP DATABASE " + first.str());
    const CProjectMessage message =
        StepBasicData(exam, {"期中", second, "高一"}, previous, &m_exams, m_database);
    EXPECT_EQ(message.id, 39607);
    // The message names the alias the database is still expected under.
    EXPECT_GE(message.text.Find(first), 0);
    // The remembered alias and the exam change only after a successful move, so both still say
    // first, and no database is left under the second name.
    EXPECT_EQ(previous, first);
    EXPECT_EQ(exam.GetOtherName(), first);
    EXPECT_FALSE(Exists(second));
}

TEST_F(NewExam, CancelDropsOnlyTheDatabaseThisRunMade) {
    const CString made = NewAlias();
    RunSql("CREATE DATABASE " + made.str());
    const CString listed = NewAlias();
    RunSql("CREATE DATABASE " + listed.str());
    m_exams.push_back(CExamination::New("期中", listed, "高一"));
    // An empty alias means no database has been made. There is nothing to drop, and that counts as
    // success.
    EXPECT_TRUE(DropWizardDatabase("", &m_exams, m_database));
    // An alias in the exam list belongs to a real exam. The call succeeds but leaves the database
    // alone.
    EXPECT_TRUE(DropWizardDatabase(listed, &m_exams, m_database));
    EXPECT_TRUE(Exists(listed));
    // The library database is refused outright with false, unlike the two cases above.
    EXPECT_FALSE(DropWizardDatabase(m_libs, &m_exams, m_database));
    EXPECT_TRUE(Exists(m_libs));
    // This one is on the server and not in the list, so it is the kind a cancelled wizard leaves
    // and is dropped.
    EXPECT_TRUE(DropWizardDatabase(made, &m_exams, m_database));
    EXPECT_FALSE(Exists(made));
}

TEST_F(NewExam, FinishReplaysEveryJournalSavesAllAndMakesTheExamCurrent) {
    auto* old = CExamination::New("舊考試", "oldexam", "高一");
    // Another exam is current beforehand, so finishing has to clear its flag as well as set the
    // new one.
    old->SetIsCurrent(1);
    m_exams.push_back(old);
    m_current = old;
    m_subjects.push_back(CCourse::New("語文", "yuwen", "綜合", "zh"));
    m_grades.push_back(CGrade::New("高一", "gaoyi"));
    m_types.push_back(CType::New("綜合", "zh"));

    const CString alias = NewAlias();
    // Allocated on the heap, unlike the exams of the step tests, because m_current still points at
    // it after the finish.
    auto* exam = CExamination::New();
    CString previous;
    ASSERT_TRUE(StepBasicData(*exam, {"期末考試", alias, "高二"}, previous, &m_exams, m_database).IsEmpty());
    CPendingJournal chosen, grades, dictionary, types;
    chosen.Append(CCourse::New("語文", "yuwen", "綜合", "zh"));
    chosen.Append(CCourse::New("物理", "wuli", "理科", "lk"));
    grades.Append(CGrade::New("高二", "gaoer"));
    // 語文 is in the subject dictionary already, so only 物理 is pending there. With one new entry
    // each, the grade, subject and type lists grow from one to two.
    dictionary.Append(CCourse::New("物理", "wuli", "理科", "lk"));
    types.Append(CType::New("理科", "lk"));

    const CProjectMessage message =
        FinishNewExam(exam, Lists(), chosen, grades, dictionary, types, m_database);
    // An empty message is the sign of success, and its text is printed if there is one.
    EXPECT_TRUE(message.IsEmpty()) << message.text.str();
    EXPECT_EQ(m_current, exam);
    EXPECT_EQ(old->GetIsCurrent(), 0);
    EXPECT_EQ(exam->GetIsCurrent(), 1);
    EXPECT_EQ(exam->size(), 2);
    EXPECT_EQ(m_grades.size(), 2);
    EXPECT_EQ(m_subjects.size(), 2);
    EXPECT_EQ(m_types.size(), 2);

    // The exam's subjects go into its own database, in the order in which they were chosen.
    EXPECT_EQ(QueryRows("SELECT course_info FROM course_info ORDER BY id", alias.str()),
              (std::vector<std::vector<std::string>>{{"語文_yuwen_綜合_zh"}, {"物理_wuli_理科_lk"}}));
    const auto rows = QueryRows("SELECT exam_info FROM exam_info ORDER BY id", m_libs.str());
    ASSERT_EQ(rows.size(), 2u);
    // A search from position 0 that returns 0 means the record begins with this text. What follows
    // the grade is left unchecked.
    EXPECT_EQ(rows[1][0].rfind("期末考試_" + alias.str() + "_高二_", 0), 0u) << rows[1][0];
    CElement loaded;
    CMySQLOperation op = Operation();
    // Reads the grades back from the server, which shows that the dictionary was saved and not
    // only changed in memory.
    ASSERT_EQ(op.select_lib(kElementGrade, &loaded), 1);
    EXPECT_EQ(loaded.size(), 2);
    loaded.clear_mem();
}

TEST_F(NewExam, AFailedSaveAtTheFinishIsReported) {
    // The exam database holds a subject table the subjects cannot go into.
    const CString alias = NewAlias();
    RunSql("CREATE DATABASE " + alias.str());
    // The table has the expected name but only an id column, so storing a subject text in it must
    // fail.
    RunSql("CREATE TABLE course_info (id INT)", alias.str());
    auto* exam = CExamination::New("期末", alias, "高一");
    CPendingJournal chosen, grades, dictionary, types;
    chosen.Append(CCourse::New("語文", "yuwen", "綜合", "zh"));
    const CProjectMessage message =
        FinishNewExam(exam, Lists(), chosen, grades, dictionary, types, m_database);
    EXPECT_EQ(message.id, 39608);
    // The message contains the text of 39609 but not that of 39610, so it tells which part of the
    // saving failed.
    EXPECT_GE(message.text.Find(LoadStringById(39609)), 0) << message.text.str();
    EXPECT_EQ(message.text.Find(LoadStringById(39610)), -1) << message.text.str();
}

TEST_F(NewExam, SubjectManagementSavesTheSubjectsAndFreesARemovedSubjectsTemplates) {
    const CString alias = NewAlias();
    RunSql("CREATE DATABASE " + alias.str());  // made by the wizard; saving never creates it
    auto* exam = CExamination::New("期中", alias, "高一");
    m_exams.push_back(exam);
    auto* math = CCourse::New("數學", "shuxue", "綜合", "zh");
    math->SetTemplatePath("/t/shuxue");
    // A template below the subject gives the removal something more to free than the subject
    // itself.
    math->push_back(CTemplate::New());
    exam->push_back(math);
    exam->push_back(CCourse::New("語文", "yuwen", "綜合", "zh"));
    CPendingJournal chosen, dictionary, types;
    // Row 0 is 數學. It has a template path, so the callback is asked and says yes.
    RemoveSubjects(exam, chosen, {0}, [](CCourse&) { return true; });
    chosen.Append(CCourse::New("物理", "wuli", "理科", "lk"));
    types.Append(CType::New("理科", "lk"));
    const CProjectMessage message =
        ApplySubjectManagement(exam, Lists(), chosen, dictionary, types, m_database);
    EXPECT_TRUE(message.IsEmpty()) << message.text.str();
    // 語文 stays and the appended 物理 follows it, while no row for 數學 remains.
    EXPECT_EQ(QueryRows("SELECT course_info FROM course_info ORDER BY id", alias.str()),
              (std::vector<std::vector<std::string>>{{"語文_yuwen_綜合_zh"}, {"物理_wuli_理科_lk"}}));
    // The type list was empty before, so the one entry is the pending 理科.
    EXPECT_EQ(m_types.size(), 1);
    // The removed subject's template is freed with it (the leak checker
    // would see it otherwise).
}

}  // namespace
