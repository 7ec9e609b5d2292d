#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "database/testing/TestDatabase.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/Template.h"
#include "ui/shell/journal/EditJournal.h"

namespace {

// A node that knows whether it is still alive, so tests can see what a
// replay deleted.
std::map<const CElement*, std::string>& Alive() {
    static std::map<const CElement*, std::string> alive;
    return alive;
}

class Probe : public CElement {
public:
    explicit Probe(const char* name) : CElement(name, name) { Alive()[this] = name; }
    ~Probe() override { Alive().erase(this); }
};

bool IsAlive(const char* name) {
    for (const auto& [node, alive] : Alive()) {
        if (alive == name)
            return true;
    }
    return false;
}

std::string Names(CElement* list) {
    std::string out;
    for (int i = 0; i < list->size(); ++i)
        out += list->item(i)->GetName().str();
    return out;
}

// Frees whatever a list still holds at the end of a test.
struct Root {
    CElement* node = CElement::New();
    ~Root() {
        node->clear_mem();
        CElement::Delete(node);
    }
};

}  // namespace

TEST(EditJournal, ReplayOnAList) {
    struct Case {
        const char* initial;
        std::vector<std::tuple<int, int, int, const char*>> entries;  // parent, index, operation, new element
        bool result;
        const char* after;
        const char* deleted;
    };
    const std::vector<Case> cases = {
        {"", {{-1, 0, kEditAppend, "A"}, {-1, 0, kEditReplace, "B"}}, true, "B", "A"},
        {"ABC", {{-1, 1, kEditDelete, nullptr}, {-1, 0, kEditDelete, nullptr}}, true, "C", "AB"},
        {"AB", {{-1, 5, kEditDelete, nullptr}}, true, "AB", ""},
        {"AB", {{-1, 3, kEditReplace, "X"}}, false, "AB", ""},
        {"AB", {{-1, 1, kEditDelete, nullptr}, {-1, 3, kEditReplace, "X"}}, false, "A", ""},
        {"AB", {}, true, "AB", ""},
        {"AB",
         {{-1, 0, kEditDelete, nullptr}, {-1, 0, kEditDelete, nullptr}, {-1, 0, kEditAppend, "C"}},
         true,
         "C",
         "AB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.initial) + " -> " + c.after);
        Root list;
        std::vector<CElement*> initial;
        for (const char* p = c.initial; *p; ++p) {
            initial.push_back(new Probe(std::string(1, *p).c_str()));
            list.node->push_back(initial.back());
        }
        CElementEditJournal journal;
        std::vector<CElement*> unused;
        for (const auto& [parent, index, operation, name] : c.entries) {
            CElement* element = name ? new Probe(name) : nullptr;
            journal.emplace_back(parent, index, operation, element);
            if (element && !c.result)
                unused.push_back(element);  // a stopped replay may leave it unlinked
        }
        const auto before = Alive();
        EXPECT_EQ(ApplyEditJournal(journal, list.node), c.result);
        EXPECT_EQ(Names(list.node), c.after);
        std::string deleted;
        for (const auto& [node, name] : before) {
            if (!Alive().count(node))
                deleted += name;
        }
        std::sort(deleted.begin(), deleted.end());
        EXPECT_EQ(deleted, c.deleted);
        // A stopped replay deletes nothing: what it unlinked is the caller's.
        for (CElement* element : unused) {
            list.node->remove(element);
            CElement::Delete(element);
        }
        for (size_t i = 0; !c.result && i < initial.size(); ++i) {
            bool linked = false;
            for (int j = 0; j < list.node->size(); ++j)
                linked = linked || list.node->item(j) == initial[i];
            if (!linked)
                CElement::Delete(initial[i]);
        }
    }
    EXPECT_FALSE(ApplyEditJournal({}, nullptr));
    EXPECT_TRUE(Alive().empty());
}

TEST(EditJournal, ChildListsAndReplacingAnItemByItself) {
    Root list;
    CElement* parent = new Probe("P");
    parent->push_back(new Probe("a"));
    parent->push_back(new Probe("b"));
    list.node->push_back(parent);
    CElement* x = new Probe("x");
    EXPECT_TRUE(
        ApplyEditJournal({{0, 1, kEditDelete, nullptr}, {0, 0, kEditAppend, new Probe("c")}}, list.node));
    EXPECT_EQ(Names(parent), "ac");
    EXPECT_FALSE(IsAlive("b"));
    // A replaced child is unlinked, not deleted: the caller still has it.
    CElement* a = parent->item(0);
    EXPECT_TRUE(ApplyEditJournal({{0, 0, kEditReplace, x}}, list.node));
    EXPECT_EQ(Names(parent), "xc");
    EXPECT_TRUE(IsAlive("a"));
    CElement::Delete(a);
    EXPECT_FALSE(ApplyEditJournal({{4, 0, kEditAppend, nullptr}}, list.node));
    // A dialog that edited the item in place records a replace by itself.
    EXPECT_TRUE(ApplyEditJournal({{-1, 0, kEditReplace, parent}}, list.node));
    EXPECT_EQ(Names(list.node), "P");
    EXPECT_TRUE(IsAlive("P"));
}

TEST(EditJournal, CopyOnWriteLeavesTheSourceAlone) {
    Root source, target;
    CTemplate* t0 = CTemplate::New();
    t0->SetName("A");
    t0->push_back(CElement::New("page1", "p1"));
    source.node->push_back(t0);
    source.node->push_back(CTemplate::New("B", 1));
    CElement* page2 = CElement::New("page2", "p2");
    std::vector<CElement*> copies;

    for (int round = 0; round < 2; ++round) {  // dialogs replay on the same target again and again
        ASSERT_TRUE(ApplyTemplateEditJournal({{0, 0, kEditAppend, page2}}, target.node, source.node));
        ASSERT_EQ(target.node->size(), 2);
        CElement* copy = target.node->item(0);
        EXPECT_NE(copy, t0);
        EXPECT_NE(dynamic_cast<CTemplate*>(copy), nullptr);
        EXPECT_EQ(copy->GetName(), "A");
        EXPECT_EQ(Names(copy), "page1page2");
        EXPECT_EQ(target.node->item(1), source.node->item(1));  // untouched templates are shared
        EXPECT_EQ(Names(t0), "page1");
        copies.push_back(copy);
    }
    EXPECT_FALSE(ApplyTemplateEditJournal({{0, 5, kEditReplace, page2}}, target.node, source.node));
    copies.push_back(target.node->item(0));
    EXPECT_FALSE(ApplyTemplateEditJournal({}, nullptr, source.node));
    EXPECT_TRUE(ApplyTemplateEditJournal({{-1, 0, kEditDelete, nullptr}}, target.node, source.node));
    EXPECT_EQ(Names(target.node), "B");
    EXPECT_EQ(source.node->size(), 2);

    // Subjects: the copy keeps every field of the class.
    Root subjects, edited;
    CCourse* math = CCourse::New("math", "m", "sci", "s");
    math->SetCheckType(2);
    math->SetTemplatePath("/tpl/math");
    subjects.node->push_back(math);
    CTemplate* added = CTemplate::New("T", 1);
    ASSERT_TRUE(ApplyCourseEditJournal(
        {{0, 0, kEditAppend, added}, {0, 0, kEditDelete, nullptr}, {0, 0, kEditAppend, added}}, edited.node,
        subjects.node));
    auto* copy = dynamic_cast<CCourse*>(edited.node->item(0));
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, math);
    EXPECT_EQ(copy->GetCheckType(), 2);
    EXPECT_EQ(copy->GetTypeOtherName(), "s");
    EXPECT_EQ(copy->GetTemplatePath(), math->GetTemplatePath());
    EXPECT_EQ(Names(copy), "T");
    EXPECT_EQ(math->size(), 0);

    // The copies belong to the caller; free them without their shared children.
    for (CElement* c : copies) {
        c->clear(0);
        CElement::Delete(c);
    }
    CElement::Delete(page2);
    target.node->clear(0);
    edited.node->clear(0);
    copy->clear_mem();
    CElement::Delete(copy);
}

namespace {

class ExamJournalTest : public karvelo_test::DatabaseTest {
protected:
    CExamination* Exam(const CString& name, const CString& alias) {
        return CExamination::New(name, alias, "G1");
    }
    bool Exists(const CString& db) { return Operation().check_database(db) == 1; }
    // A database name without "_", which the stored exam row could not
    // hold; dropped at the end.
    CString PlainDatabase(const char* hint) {
        CString name = NewDatabase(hint);
        name.Remove('_');
        m_databases.push_back(name);
        return name;
    }
};

}  // namespace

TEST_F(ExamJournalTest, RenamesAndDropsExamDatabases) {
    CMySQLOperation op = Operation();
    const CString first = PlainDatabase("first"), renamed = PlainDatabase("renamed"),
                  second = PlainDatabase("second");
    ASSERT_EQ(op.create_database(first), 1);
    ASSERT_EQ(op.operate_info(first, "n,A1,g,c,s,r,t,m", kTableStudent, kOpInsert), 1);
    ASSERT_EQ(op.create_database(second), 1);

    Root exams;
    CExamination* a = Exam("First", first);
    CCourse* subject = CCourse::New("math", "m", "sci", "s");
    subject->push_back(CTemplate::New("A", 1));
    a->push_back(subject);
    exams.node->push_back(a);
    exams.node->push_back(Exam("Second", second));
    exams.node->push_back(Exam("NoAlias", ""));

    // Same alias: the database stays; a new alias renames it. The new exam
    // holds the old exam's subjects, which keep their templates.
    CExamination* sameAlias = Exam("First (edited)", first);
    ASSERT_TRUE(ApplyExamEditJournal({{-1, 0, kEditReplace, sameAlias}}, exams.node, op));
    EXPECT_TRUE(Exists(first));
    CExamination* renamedExam = Exam("First", renamed);
    renamedExam->push_back(subject);
    ASSERT_TRUE(ApplyExamEditJournal({{-1, 0, kEditReplace, renamedExam}}, exams.node, op));
    EXPECT_FALSE(Exists(first));
    EXPECT_TRUE(Exists(renamed));
    EXPECT_EQ(karvelo_test::QueryRows("SELECT stu_admission FROM stu_info", renamed.str()),
              (std::vector<std::vector<std::string>>{{"A1"}}));
    EXPECT_EQ(subject->size(), 1);
    EXPECT_EQ(Names(exams.node), "FirstSecondNoAlias");

    // Deleting an exam without alias drops nothing; with an alias its database.
    ASSERT_TRUE(ApplyExamEditJournal(
        {{-1, 2, kEditDelete, nullptr}, {-1, 7, kEditDelete, nullptr}, {-1, 1, kEditDelete, nullptr}},
        exams.node, op));
    EXPECT_FALSE(Exists(second));
    EXPECT_TRUE(Exists(renamed));
    EXPECT_EQ(Names(exams.node), "First");

    CExamination* stray = Exam("X", "x");
    EXPECT_FALSE(ApplyExamEditJournal({{-1, 3, kEditReplace, stray}}, exams.node, op));
    CElement::Delete(stray);
    EXPECT_FALSE(ApplyExamEditJournal({}, nullptr, op));
    EXPECT_TRUE(ApplyExamEditJournal({}, exams.node, op));
    // Appended exams join the list; a replace by the same exam changes nothing.
    CExamination* appended = Exam("Third", "");
    ASSERT_TRUE(ApplyExamEditJournal({{-1, 0, kEditAppend, appended}, {-1, 1, kEditReplace, appended}},
                                     exams.node, op));
    EXPECT_EQ(Names(exams.node), "FirstThird");
    // An exam without a code gets one: there is no database to move.
    ASSERT_TRUE(ApplyExamEditJournal({{-1, 1, kEditReplace, Exam("Third", "thirdcode")}}, exams.node, op));
    EXPECT_EQ(exams.node->item(1)->GetOtherName(), "thirdcode");
    EXPECT_FALSE(Exists("thirdcode"));
}

TEST_F(ExamJournalTest, AFailedOrRefusedDatabaseStepStopsTheReplayWithTheListAsItIs) {
    // An exam list whose name an exam row can hold, so the damaged row
    // below (naming it) is stored as it is.
    const CString libs = PlainDatabase("libs");
    ASSERT_EQ(Operation().create_database(libs), 1);
    CMySQLOperation op = Operation();
    op.m_database = libs;
    const CString mine = PlainDatabase("mine"), theirs = PlainDatabase("theirs"),
                  fresh = PlainDatabase("fresh");
    for (const CString& db : {mine, theirs}) {
        ASSERT_EQ(op.create_database(db), 1);
        ASSERT_EQ(op.operate_info(db, "n," + db + ",g,c,s,r,t,m", kTableStudent, kOpInsert), 1);
    }
    Root exams;
    exams.node->push_back(Exam("Mine", mine));
    exams.node->push_back(Exam("Theirs", theirs));
    exams.node->push_back(Exam("List", libs));  // a damaged row naming the exam list
    ASSERT_EQ(op.save_exam(*exams.node), 1);
    auto storedAliases = [&]() {
        CElement loaded;
        EXPECT_EQ(op.select_exam(&loaded), 1);
        std::string aliases;
        for (int i = 0; i < loaded.size(); ++i)
            aliases += loaded.item(i)->GetOtherName().str() + ";";
        loaded.clear_mem();
        return aliases;
    };
    auto students = [](const CString& db) {
        return karvelo_test::QueryRows("SELECT stu_admission FROM stu_info", db.str());
    };

    struct Case {
        const char* what;
        CElementEditRecord entry;
    };
    CExamination* ontoTheirs = Exam("Mine", theirs);
    CExamination* ontoList = Exam("Mine", libs);
    const Case refused[] = {
        {"rename onto another exam's database", {-1, 0, kEditReplace, ontoTheirs}},
        {"rename onto the exam list", {-1, 0, kEditReplace, ontoList}},
        {"delete of an exam naming the exam list", {-1, 2, kEditDelete, nullptr}},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // The entry after the refused one is never applied.
        CExamination* later = Exam("Later", "");
        EXPECT_FALSE(ApplyExamEditJournal({c.entry, {-1, 0, kEditAppend, later}}, exams.node, op));
        EXPECT_EQ(Names(exams.node), "MineTheirsList");
        EXPECT_EQ(students(mine), (std::vector<std::vector<std::string>>{{mine.str()}}));
        EXPECT_EQ(students(theirs), (std::vector<std::vector<std::string>>{{theirs.str()}}));
        EXPECT_TRUE(Exists(libs));
        CElement::Delete(later);
    }
    CElement::Delete(ontoTheirs);
    CElement::Delete(ontoList);

    // A rename that works moves the stored list along with the database; a
    // delete takes the exam out of the stored list as well.
    ASSERT_TRUE(ApplyExamEditJournal(
        {{-1, 0, kEditReplace, Exam("Mine", fresh)}, {-1, 1, kEditDelete, nullptr}}, exams.node, op));
    EXPECT_EQ(storedAliases().substr(0, fresh.GetLength() + 1), fresh.str() + ";");
    EXPECT_FALSE(Exists(mine));
    EXPECT_FALSE(Exists(theirs));
    EXPECT_EQ(students(fresh), (std::vector<std::vector<std::string>>{{mine.str()}}));

    // A server that cannot be reached: nothing changes anywhere.
    CMySQLOperation unreachable = op;
    unreachable.m_port = 1;
    CExamination* renamedAgain = Exam("Mine", mine);
    EXPECT_FALSE(ApplyExamEditJournal({{-1, 0, kEditReplace, renamedAgain}}, exams.node, unreachable));
    EXPECT_FALSE(ApplyExamEditJournal({{-1, 0, kEditDelete, nullptr}}, exams.node, unreachable));
    CElement::Delete(renamedAgain);
    EXPECT_EQ(exams.node->item(0)->GetOtherName(), fresh);
    EXPECT_TRUE(Exists(fresh));

    // The list cannot be stored (another exam's name holds the row's
    // separator): the finished copy is removed again and the exam stays.
    exams.node->push_back(Exam("Bad_name", ""));
    const CString again = PlainDatabase("again");
    CExamination* renamedThird = Exam("Mine", again);
    EXPECT_FALSE(ApplyExamEditJournal({{-1, 0, kEditReplace, renamedThird}}, exams.node, op));
    CElement::Delete(renamedThird);
    EXPECT_FALSE(Exists(again));
    EXPECT_EQ(students(fresh), (std::vector<std::vector<std::string>>{{mine.str()}}));
    EXPECT_EQ(exams.node->item(0)->GetOtherName(), fresh);
}
