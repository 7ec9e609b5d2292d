/*
 * Saves lists of grades, types, courses, exams and subjects through CMySQLOperation, inspects the
 * tables with raw SQL and loads the rows back into a second list. Dictionaries, the exam list and
 * the type table are in the database named by m_libs, while subjects and students go into a
 * database per exam. Calls report 1 for success and 0 for failure, and much of the checking is
 * about what a failure leaves behind: neither the stored rows nor the list in memory may be lost.
 */
#include <gtest/gtest.h>

#include "database/MySQLOperation.h"
#include "database/testing/TestDatabase.h"
#include "element/Course.h"
#include "element/Dictionary.h"
#include "element/Examination.h"
#include "element/Student.h"

using karvelo_test::QueryRows;
using karvelo_test::RunSql;
using Rows = std::vector<std::vector<std::string>>;

namespace {

// A list root that frees its subtree at the end of the test.
struct List {
    // The root owns what is pushed under it, so tests never delete a node they have added.
    CElement* root = CElement::New();
    ~List() {
        // clear_mem empties the root but leaves it usable, as the tests show by filling a cleared
        // root again, so the root needs its own Delete.
        root->clear_mem();
        CElement::Delete(root);
    }
};

class ElementsTest : public karvelo_test::DatabaseTest {};

}  // namespace

// One loaded list serves all three selects. Each must replace its contents, since a select that
// appended would give four and then six items instead of two.
TEST_F(ElementsTest, DictionariesRoundTrip) {
    CMySQLOperation op = Operation();
    List grades, types, courses, loaded;
    EXPECT_EQ(op.select_lib(kElementGrade, nullptr), 0);
    // No grade table yet: failure, and the target list stays as it was.
    loaded.root->push_back(CGrade::New("old", "o"));
    EXPECT_EQ(op.select_lib(kElementGrade, loaded.root), 0);
    EXPECT_EQ(loaded.root->size(), 1);
    loaded.root->clear_mem();

    grades.root->push_back(CGrade::New("高一", "g1"));
    // The quote, backtick and backslash in these names would break or alter an SQL statement if
    // the save did not escape them.
    grades.root->push_back(CGrade::New("O'Hara", "g`2"));
    CType* all = CType::New("全部", "all");
    all->SetIsContainAll(1);
    types.root->push_back(CType::New("理科", "sc"));
    types.root->push_back(all);
    courses.root->push_back(CCourse::New("數學", "math", "理科", "sc"));
    courses.root->push_back(CCourse::New("Back\\slash", "bs", "all", "all"));
    EXPECT_EQ(op.save_lib(kElementGrade, *grades.root), 1);
    EXPECT_EQ(op.save_lib(kElementType, *types.root), 1);
    EXPECT_EQ(op.save_lib(kElementCourse, *courses.root), 1);
    // A kind code that save_lib does not handle gives 0, even with a list that was stored under
    // kElementCourse just before.
    EXPECT_EQ(op.save_lib(0xF007, *courses.root), 0);
    EXPECT_EQ(QueryRows("SELECT * FROM type_lib_info ORDER BY id", m_libs.str()),
              (Rows{{"1", "理科", "sc", "0"}, {"2", "全部", "all", "1"}}));

    ASSERT_EQ(op.select_lib(kElementGrade, loaded.root), 1);
    ASSERT_EQ(loaded.root->size(), 2);
    // Items are counted from 0 in the order they were saved, so item 1 is the second grade.
    EXPECT_EQ(loaded.root->item(1)->GetName(), "O'Hara");
    EXPECT_EQ(loaded.root->item(1)->GetOtherName(), "g`2");
    EXPECT_EQ(loaded.root->item(1)->GetElementType(), kElementGrade);

    ASSERT_EQ(op.select_lib(kElementType, loaded.root), 1);
    ASSERT_EQ(loaded.root->size(), 2);
    // The casts hold because select_lib builds CType nodes for this kind, which is also how the
    // flag in the fourth column gets back.
    EXPECT_EQ(dynamic_cast<CType*>(loaded.root->item(0))->GetIsContainAll(), 0);
    EXPECT_EQ(dynamic_cast<CType*>(loaded.root->item(1))->GetIsContainAll(), 1);

    ASSERT_EQ(op.select_lib(kElementCourse, loaded.root), 1);
    ASSERT_EQ(loaded.root->size(), 2);
    auto* math = dynamic_cast<CCourse*>(loaded.root->item(0));
    ASSERT_NE(math, nullptr);
    EXPECT_EQ(math->GetName(), "數學");
    EXPECT_EQ(math->GetTypeName(), "理科");
    EXPECT_EQ(math->GetTypeOtherName(), "sc");
    EXPECT_EQ(loaded.root->item(1)->GetName(), "Back\\slash");

    // Saving again rewrites the table with fresh ids.
    grades.root->erase_mem(0);
    // O'Hara had id 2 in the first save. With the first node erased it is stored under id 1, so
    // the old rows and the old id counter are both gone.
    EXPECT_EQ(op.save_lib(kElementGrade, *grades.root), 1);
    EXPECT_EQ(QueryRows("SELECT * FROM grade_lib_info", m_libs.str()), (Rows{{"1", "O'Hara", "g`2"}}));
    // A null handle shows that these calls open their own connection and close it again, so the
    // caller has nothing to release.
    EXPECT_EQ(op.m_mysql, nullptr);
}

// Covers a save that fails halfway. In MySQL, DROP TABLE and CREATE TABLE commit by themselves, so
// a rollback cannot bring a dropped table back. The old table may go only once the new rows are
// stored.
TEST_F(ElementsTest, AFailedDictionarySaveKeepsTheStoredList) {
    CMySQLOperation op = Operation();
    List grades;
    grades.root->push_back(CGrade::New("G1", "g1"));
    ASSERT_EQ(op.save_lib(kElementGrade, *grades.root), 1);
    // An old table of another layout is replaced by a save.
    RunSql(
        "DROP TABLE grade_lib_info; CREATE TABLE grade_lib_info (id INT, name VARCHAR(5)); INSERT INTO "
        "grade_lib_info VALUES (1, 'G0')",
        m_libs.str());
    // The valid G1 comes first in the list, so the save fails at its second node, after work has
    // already been done.
    grades.root->push_back(CGrade::New(CString('n', 101), "long"));  // too long for the column
    EXPECT_EQ(op.save_lib(kElementGrade, *grades.root), 0);
    // Two columns and the row G0 mean that the failed save changed neither the layout nor the
    // contents.
    EXPECT_EQ(QueryRows("SELECT * FROM grade_lib_info", m_libs.str()), (Rows{{"1", "G0"}}));
    grades.root->erase_mem(1);
    EXPECT_EQ(op.save_lib(kElementGrade, *grades.root), 1);
    EXPECT_EQ(QueryRows("SELECT * FROM grade_lib_info", m_libs.str()), (Rows{{"1", "G1", "g1"}}));
    // No helper table may stay behind, whether the save failed or succeeded.
    EXPECT_EQ(QueryRows("SHOW TABLES", m_libs.str()), (Rows{{"grade_lib_info"}}));
}

TEST_F(ElementsTest, ExamListRoundTrip) {
    CMySQLOperation op = Operation();
    List exams, loaded;
    CExamination* a = CExamination::New("期中", "mt16", "G1");
    a->SetCreateTime("2016/03/07 08:05:09");
    // The second argument is the path type. It ends the stored string and comes back through
    // GetCutPathType, 0 for this exam and 1 for the next.
    a->SetCutPath("D:\\exams\\2024", 0);
    CExamination* b = CExamination::New("It's", "final", "G2");
    b->SetCreateTime("2016/06/01 10:00:00");
    b->SetCutPath("/home/k/exams/", 1);
    exams.root->push_back(a);
    exams.root->push_back(b);
    EXPECT_EQ(op.select_exam(nullptr), 0);
    ASSERT_EQ(op.save_exam(*exams.root), 1);
    // An exam is stored as one string of six parts joined by underscores: name, other name, third
    // New argument, creation time, cut path and path type.
    EXPECT_EQ(QueryRows("SELECT exam_info FROM exam_info ORDER BY id", m_libs.str()),
              (Rows{{"期中_mt16_G1_2016/03/07 08:05:09_D:\\exams\\2024_0"},
                    {"It's_final_G2_2016/06/01 10:00:00_/home/k/exams/_1"}}));

    ASSERT_EQ(op.select_exam(loaded.root), 1);
    ASSERT_EQ(loaded.root->size(), 2);
    auto* back = dynamic_cast<CExamination*>(loaded.root->item(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetOtherName(), "mt16");
    EXPECT_EQ(back->GetCutPath(), "D:\\exams\\2024");
    EXPECT_EQ(back->GetCreateTime(), "2016/03/07 08:05:09");
    EXPECT_EQ(dynamic_cast<CExamination*>(loaded.root->item(1))->GetCutPathType(), 1);

    // A failed read (server unreachable, table missing) keeps the caller's
    // list, so a save after it cannot store an empty one.
    CMySQLOperation unreachable = Operation();
    // Nothing is expected to answer on port 1, so this object fails at connecting.
    unreachable.m_port = 1;
    CMySQLOperation noTable = Operation();
    // Here the connection works and the query fails, which is the other way a read can go wrong.
    noTable.m_exam_info_table = "no_such_exam_table";
    for (CMySQLOperation* failing : {&unreachable, &noTable}) {
        EXPECT_EQ(failing->select_exam(loaded.root), 0);
        ASSERT_EQ(loaded.root->size(), 2);
        EXPECT_EQ(loaded.root->item(1)->GetOtherName(), "final");
    }
    List dictionary;
    dictionary.root->push_back(CGrade::New("kept", "k"));
    EXPECT_EQ(unreachable.select_lib(kElementGrade, dictionary.root), 0);
    EXPECT_EQ(dictionary.root->size(), 1);
    // The list that outlived the failed reads is saved again. The count stays 2 and not 4 because
    // a save replaces the stored exams.
    ASSERT_EQ(op.save_exam(*loaded.root), 1);
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM exam_info", m_libs.str()), (Rows{{"2"}}));

    // A failing insert rolls the whole save back.
    CExamination* huge = CExamination::New(CString('x', 600), "huge", "G");
    // The oversized exam is third, behind two that can be stored. The old rows must still be there
    // after the rollback, not just the new ones missing.
    exams.root->push_back(huge);
    EXPECT_EQ(op.save_exam(*exams.root), 0);
    EXPECT_EQ(QueryRows("SELECT COUNT(*) FROM exam_info", m_libs.str()), (Rows{{"2"}}));
    // Index 2 goes before index 0, because erasing 0 first would move the oversized exam to index
    // 1. What remains is "It's".
    exams.root->erase_mem(2);
    exams.root->erase_mem(0);
    ASSERT_EQ(op.save_exam(*exams.root), 1);
    ASSERT_EQ(op.select_exam(loaded.root), 1);
    ASSERT_EQ(loaded.root->size(), 1);
    EXPECT_EQ(loaded.root->item(0)->GetName(), "It's");
}

TEST_F(ElementsTest, SubjectsOfAnExamRoundTrip) {
    CMySQLOperation op = Operation();
    // NewDatabase only hands out a name. The database does not exist until the CREATE DATABASE
    // further down, so the first selects run without it.
    const CString db = NewDatabase();
    List exam, loaded;
    // An empty database name and a null list are both refused with 0, unlike a missing table,
    // which counts as success.
    EXPECT_EQ(op.select_course("", loaded.root), 0);
    EXPECT_EQ(op.select_course(db, nullptr), 0);
    // No subject table: success, and the current subjects stay.
    loaded.root->push_back(CCourse::New("keep", "k", "t", "t"));
    EXPECT_EQ(op.select_course(db, loaded.root), 1);
    EXPECT_EQ(loaded.root->size(), 1);
    // A server that cannot be reached is a failed load, not an exam without subjects.
    CMySQLOperation unreachable = Operation();
    unreachable.m_port = 1;
    EXPECT_EQ(unreachable.select_course(db, loaded.root), 0);
    EXPECT_EQ(loaded.root->size(), 1);
    RunSql("CREATE DATABASE `" + db.str() + "`");

    CCourse* math = CCourse::New("數學", "math", "理科", "sc");
    // In memory this path has doubled backslashes. The course_path column gets D:/tpl/math, so
    // each pair turns into one slash.
    math->SetTemplatePath("D:\\\\tpl\\\\math");
    math->SetCheckType(2);
    // This subject gets no template path, which is stored as NULL and not as an empty string.
    CCourse* art = CCourse::New("Art's", "art", "文科", "ar");
    exam.root->push_back(math);
    exam.root->push_back(art);
    ASSERT_EQ(op.save_course(db, *exam.root), 1);
    // The expected texts come from the nodes themselves, so this checks where the strings are
    // stored and not how they are composed.
    EXPECT_EQ(
        QueryRows("SELECT course_info, scan_config, course_path FROM course_info ORDER BY id", db.str()),
        (Rows{{math->GetString().str(), math->GetScanConfigString().str(), "D:/tpl/math"},
              {art->GetString().str(), art->GetScanConfigString().str(), "<NULL>"}}));

    ASSERT_EQ(op.select_course(db, loaded.root), 1);
    ASSERT_EQ(loaded.root->size(), 2);
    auto* back = dynamic_cast<CCourse*>(loaded.root->item(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetName(), "數學");
    EXPECT_EQ(back->GetTypeOtherName(), "sc");
    EXPECT_EQ(back->GetCheckType(), 2);
    EXPECT_EQ(back->GetScanConfigString(), math->GetScanConfigString());
    // The test never sets this flag. After loading it is 1 where course_path holds a path and 0
    // where it is NULL.
    EXPECT_EQ(back->GetIsHaveTemplate(), 1);
    EXPECT_EQ(dynamic_cast<CCourse*>(loaded.root->item(1))->GetIsHaveTemplate(), 0);

    // Saving no subjects empties the table.
    List none;
    ASSERT_EQ(op.save_course(db, *none.root), 1);
    // A table that exists but is empty clears the list, whereas the missing table above left it
    // alone.
    ASSERT_EQ(op.select_course(db, loaded.root), 1);
    EXPECT_EQ(loaded.root->size(), 0);

    // A plan-made course_info: a subject that stays keeps its paper id and file-server account (the
    // template upload reads them); a subject that goes takes them along.
    const CString plan = NewDatabase("plan");
    ASSERT_EQ(op.create_database(plan), 1);
    // The row x_x_x_x matches no subject in the list. The other row carries exactly the string of
    // math, which is how a save can recognise a subject that stays.
    RunSql(
        "CREATE TABLE course_info (id INT AUTO_INCREMENT PRIMARY KEY, course_info VARCHAR(100), scan_config "
        "VARCHAR(1000), course_path VARCHAR(1000), ftpaddress VARCHAR(100), ftpuser VARCHAR(100), "
        "ftppassword VARCHAR(100));"
        "INSERT INTO course_info (course_info, ftpaddress, ftpuser) VALUES ('x_x_x_x', 'paper-9', 'u9');"
        "INSERT INTO course_info (course_info, ftpaddress, ftpuser, ftppassword) VALUES ('" +
            math->GetString().str() + "', 'paper-7', 'u7', 'p7')",
        plan.str());
    ASSERT_EQ(op.save_course(plan, *exam.root), 1);
    // The unmatched row is gone, math has gained its path and kept its account, and art is new and
    // so has no account.
    EXPECT_EQ(QueryRows("SELECT course_path, ftpaddress, ftpuser, ftppassword FROM course_info ORDER BY id",
                        plan.str()),
              (Rows{{"D:/tpl/math", "paper-7", "u7", "p7"}, {"<NULL>", "<NULL>", "<NULL>", "<NULL>"}}));
    // Saving again changes nothing of it.
    ASSERT_EQ(op.save_course(plan, *exam.root), 1);
    EXPECT_EQ(QueryRows("SELECT ftpaddress FROM course_info ORDER BY id", plan.str()),
              (Rows{{"paper-7"}, {"<NULL>"}}));
}

TEST_F(ElementsTest, TypeTableRoundTrip) {
    CMySQLOperation op = Operation();
    List lib, loaded;
    EXPECT_EQ(op.select_type(loaded.root), 1);  // no table: nothing to load
    // The save_course form without a database name writes the type table. Only the name and other
    // name of this node are checked after loading.
    lib.root->push_back(CCourse::New("Science", "sc", "x", "y"));
    ASSERT_EQ(op.save_course(*lib.root), 1);
    ASSERT_EQ(op.select_type(loaded.root), 1);
    ASSERT_EQ(loaded.root->size(), 1);
    EXPECT_EQ(loaded.root->item(0)->GetName(), "Science");
    EXPECT_EQ(loaded.root->item(0)->GetOtherName(), "sc");

    CMySQLOperation unreachable = Operation();
    unreachable.m_port = 1;
    EXPECT_EQ(unreachable.select_type(loaded.root), 0);
    EXPECT_EQ(loaded.root->size(), 1);
}

TEST_F(ElementsTest, StudentsIntoRecords) {
    CMySQLOperation op = Operation();
    const CString db = CreatedDatabase();
    // The row string lists name, number, grade, class, school, remark, type and sex. The optional
    // ninth value is the center and the tenth the room.
    ASSERT_EQ(op.operate_info(db, "Ann,A1,G1,C1,North,r,science,F,N1,R1", kTableStudent, kOpInsert), 1);
    ASSERT_EQ(op.operate_info(db, "Twin,A1,G1,C1,North,r,arts,M", kTableStudent, kOpInsert), 1);
    ASSERT_EQ(op.operate_info(db, "Bob,B2,G1,C1,North,r,arts,M", kTableStudent, kOpInsert), 1);
    // select_stu_info_null works on the caller's connection, so connect and select_db come first
    // and the test closes it at the end.
    ASSERT_EQ(op.connect(), 1);
    ASSERT_EQ(op.select_db(db), 1);
    std::map<CString, CStudent> students;
    EXPECT_EQ(op.select_stu_info_null(students, "SELECT * FROM stu_info ORDER BY id"), 1);
    // Three rows give two students, because the map is keyed by number and Twin shares A1 with
    // Ann. ORDER BY id makes Ann the first of the two.
    ASSERT_EQ(students.size(), 2u);
    const CStudent& ann = students.at("A1");  // the first row of a number stays
    EXPECT_EQ(ann.m_name, "Ann");
    EXPECT_EQ(ann.m_type, "science");
    EXPECT_EQ(ann.m_sex, "F");
    EXPECT_EQ(ann.m_center, "N1");
    // The insert writes its ninth value to both center columns, hence N1 twice. The seat was never
    // given, and its NULL reads as an empty string.
    EXPECT_EQ(ann.m_centerNo, "N1");
    EXPECT_EQ(ann.m_roomNo, "R1");
    EXPECT_EQ(ann.m_seatNo, "");
    EXPECT_EQ(students.at("B2").m_center, "");

    // The query runs but returns three columns instead of a whole student row. That is a success
    // without students, and the two old entries are cleared.
    EXPECT_EQ(op.select_stu_info_null(students, "SELECT id, stu_name, stu_admission FROM stu_info"), 1);
    EXPECT_TRUE(students.empty());
    EXPECT_EQ(op.select_stu_info_null(students, ""), 0);
    EXPECT_EQ(op.select_stu_info_null(students, "SELECT broken"), 0);
    op.close();
}

TEST_F(ElementsTest, SavesRefuseNodesTheirStringFormsCannotGiveBack) {
    CMySQLOperation op = Operation();
    const CString db = CreatedDatabase();
    List exams, subjects, types;
    exams.root->push_back(CExamination::New("Mid", "mt", "G1"));
    ASSERT_EQ(op.save_exam(*exams.root), 1);
    subjects.root->push_back(CCourse::New("Math", "ma", "Sci", "sc"));
    ASSERT_EQ(op.save_course(db, *subjects.root), 1);

    // An exam named "100%_x" would come back as name "100%" with code "x".
    exams.root->push_back(CExamination::New("100%_x", "fx", "G1"));
    EXPECT_EQ(op.save_exam(*exams.root), 0);
    // The underscore separates the parts of a subject string too, so the code a_rt would be cut in
    // two on loading.
    subjects.root->push_back(CCourse::New("Art", "a_rt", "Arts", "ar"));
    EXPECT_EQ(op.save_course(db, *subjects.root), 0);
    // The explicit length 3 keeps the zero byte and the c after it. Without it the literal would
    // end at S.
    types.root->push_back(CType::New(CString("S\0c", 3), "sc"));
    EXPECT_EQ(op.save_course(*types.root), 0);
    // Nothing of the refused saves reached the tables.
    EXPECT_EQ(QueryRows("SELECT exam_info FROM exam_info", m_libs.str()).size(), 1u);
    // The refused list also held the valid Math, so one bad node stops the whole save and the
    // earlier row stays.
    EXPECT_EQ(QueryRows("SELECT course_info FROM course_info", db.str()),
              (Rows{{CCourse("Math", "ma", "Sci", "sc").GetString().str()}}));
    // The type table was never created, so the refusal comes before anything is done to the
    // tables.
    EXPECT_EQ(op.check_tables(m_libs, "type_info"), 0);
}
