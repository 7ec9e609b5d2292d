// Deleting subject templates: the records the delete dialog makes and what
// the template-management command does with them.
#include "SyncFixture.h"
#include "element/Examination.h"
#include "ui/project/exams/CourseTemplates.h"

using namespace exam_test;

namespace {

// Works on the records and the command function directly, without a dialog: an exam made on the
// test server, with 數學 holding three templates and 語文 none. Tests record deletes in a journal,
// pass it to Apply and then compare the subject in memory, the folder and the database.
class CourseTemplates : public karvelo_test::DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_dir.isValid());
        fs::create_directories(m_dir.path().toStdString() + "/data");
        // Moves the trash into the test's temporary folder, where the first test looks for it.
        qputenv("XDG_DATA_HOME", (m_dir.path() + "/data").toUtf8());
        m_alias = NewDatabase("tp");
        m_alias.Replace("_", "");
        // Removing the underscores makes a different name from the one NewDatabase returned, so
        // the name really used is listed here.
        m_databases.push_back(m_alias);
        ASSERT_TRUE(MakeExam(m_libs, m_alias, Operation()));
        m_exam = CExamination::New("期中", m_alias, "高三");
        m_folder = fs::path(m_dir.path().toStdString()) / "exam" / "數學_理科";
        MakeTemplateFolder(m_folder, {"甲卷", "乙卷", "丙卷"});
        auto* math = CCourse::New("數學", "sx", "理科", "lk");
        math->SetTemplatePath(CString((m_folder / "info.xml").string()));
        m_exam->push_back(math);
        m_exam->push_back(CCourse::New("語文", "yw", "文科", "wk"));
        // The list database name is copied into the factory, so each call builds its own operation
        // without needing the fixture.
        m_database = [libs = m_libs] {
            CMySQLOperation op;
            karvelo_test::UseTestServer(op);
            op.m_database = libs;
            return op;
        };
    }
    void TearDown() override {
        // The exam is still null when SetUp was skipped or stopped before creating it.
        if (m_exam) {
            m_exam->clear_mem();
            CElement::Delete(m_exam);
        }
        DatabaseTest::TearDown();
    }
    CCourse* Math() { return dynamic_cast<CCourse*>(m_exam->item(0)); }
    std::vector<CString> Names(CCourse* subject) {
        std::vector<CString> names;
        EXPECT_TRUE(ReadTemplateNames(subject, names));
        return names;
    }
    std::vector<CString> Apply(CPendingJournal& journal) {
        // The dictionary and type journals and the shared lists stay empty, so any effect comes
        // from the template journal alone.
        CPendingJournal dictionary, types;
        CSharedLists lists;
        return ApplyTemplateManagement(m_exam, lists, journal, dictionary, types, m_database);
    }

    QTemporaryDir m_dir;
    CString m_alias;
    CExamination* m_exam = nullptr;
    fs::path m_folder;
    CDatabaseFactory m_database;
};

TEST_F(CourseTemplates, DeletingSomeRewritesTheFolderWithTheOthers) {
    EXPECT_EQ(Names(Math()), (std::vector<CString>{"甲卷", "乙卷", "丙卷"}));
    CPendingJournal journal;
    RecordTemplateDeletes(journal, Math(), 0, {0, 2}, 3);
    // A replace of the subject, then the deletes from the last row.
    ASSERT_EQ(journal.Size(), 3);
    EXPECT_EQ(journal.Records()[0].m_operation, kEditReplace);
    EXPECT_EQ(journal.Records()[1].m_parentIndex, 0);
    // Deleting from the end keeps the remaining indexes valid: removing row 2 and then row 0
    // leaves 乙卷. In the opposite order 丙卷 would have moved to row 1 and index 2 would point past
    // the end.
    EXPECT_EQ(journal.Records()[1].m_itemIndex, 2);
    EXPECT_EQ(journal.Records()[2].m_itemIndex, 0);

    const auto messages = Apply(journal);
    // messages[0] is evaluated only if the expectation fails, and then there is at least one
    // message.
    EXPECT_TRUE(messages.empty()) << messages[0].str();
    ASSERT_TRUE(Math()->GetIsHaveTemplate());
    // The rewritten folder takes the place of the old one, so the path stays the same.
    EXPECT_EQ(Math()->GetTemplatePath(), CString((m_folder / "info.xml").string()));
    EXPECT_EQ(Names(Math()), (std::vector<CString>{"乙卷"}));
    // The folder holds only what the kept template needs; the old one is in the trash.
    for (const auto& e : fs::directory_iterator(m_folder.parent_path()))
        EXPECT_EQ(e.path().filename().string().find(".old"), std::string::npos) << e.path();
    EXPECT_TRUE(fs::exists(fs::path(m_dir.path().toStdString()) / "data/Trash/files"));
    // The path must also be stored in the exam's own database, in exactly one row for the subject.
    const auto stored = karvelo_test::QueryRows(
        "SELECT course_path FROM course_info WHERE course_info LIKE '數學%'", m_alias.str());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0][0], (m_folder / "info.xml").string());
}

TEST_F(CourseTemplates, DeletingAllClearsTheTemplatePath) {
    CPendingJournal journal;
    RecordTemplateDeletes(journal, Math(), 0, {0, 1, 2}, 3);
    // One replace of the subject plus three deletes.
    ASSERT_EQ(journal.Size(), 4);
    const auto messages = Apply(journal);
    EXPECT_TRUE(messages.empty()) << messages[0].str();
    EXPECT_FALSE(Math()->GetIsHaveTemplate());
    // The files stay on disk; the subject just has no template any more.
    EXPECT_TRUE(fs::exists(m_folder / "info.xml"));
    std::vector<CString> names;
    // A subject without a template is no error: reading succeeds and gives no names.
    EXPECT_TRUE(ReadTemplateNames(Math(), names));
    EXPECT_TRUE(names.empty());
}

TEST_F(CourseTemplates, AnUnreadableFolderIsReported) {
    // Here a path is set but its file does not exist, so reading must fail and give a reason,
    // unlike the cleared path above.
    Math()->SetTemplatePath(CString((m_folder / "missing.xml").string()));
    std::vector<CString> names, messages;
    EXPECT_FALSE(ReadTemplateNames(Math(), names, &messages));
    EXPECT_FALSE(messages.empty());
}

}  // namespace
