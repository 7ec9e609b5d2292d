// Dictionary edits, pending journals and working views, without windows.
#include <gtest/gtest.h>

#include "element/Course.h"
#include "element/Dictionary.h"
#include "ui/project/Dictionaries.h"
#include "ui/project/NewExam.h"
#include "ui/project/PendingJournal.h"

namespace {

// A list root that frees its entries.
struct List {
    CElement root;
    // Each entry is unlinked before it is freed, so the root does not point at a deleted element
    // while the loop goes on.
    ~List() {
        while (!root.empty()) {
            CElement* e = root.begin();
            root.pop_front();
            e->clear_mem();
            CElement::Delete(e);
        }
    }
    CElement* operator->() { return &root; }
    CElement* get() { return &root; }
};

// Reads by index, so the result also pins the order of the list.
std::vector<CString> Names(CElement* list) {
    std::vector<CString> names;
    for (int i = 0; i < list->size(); ++i)
        names.push_back(list->item(i)->GetName());
    return names;
}

std::vector<CString> Names(CWorkingView& view) {
    return Names(&view.List());
}

// Aliases count from 1 in the order of the names: g1, g2 and so on. The new grades belong to the
// list, which frees them.
void AddGrades(List& grades, std::initializer_list<const char*> names) {
    int n = 0;
    for (const char* name : names) {
        CString alias;
        alias.Format("g%d", ++n);
        grades->push_back(CGrade::New(name, alias));
    }
}

TEST(PendingJournal, CopiesShareTheirElementsAndOnlyTheReplayedOnesStay) {
    List grades;
    AddGrades(grades, {"一", "二"});
    CPendingJournal page;
    page.Append(CGrade::New("三", "g3"));
    {
        // A dialog starts from a copy, adds to it and is cancelled.
        CPendingJournal dialog = page;
        dialog.Append(CGrade::New("四", "g4"));
        // The view lays the journal over the list: two stored grades, then 三 from the copied page
        // and 四 from the dialog.
        CWorkingView view(grades.get(), dialog);
        EXPECT_EQ(Names(view), (std::vector<CString>{"一", "二", "三", "四"}));
    }
    // The page's own element survived the dialog; the list and the journal
    // are untouched by the view.
    CWorkingView view(grades.get(), page);
    EXPECT_EQ(Names(view), (std::vector<CString>{"一", "二", "三"}));
    EXPECT_EQ(grades->size(), 2);
    // This second holder of the same elements lives until the end of the test, past the point
    // where the list has taken 三 over.
    CPendingJournal kept = page;
    // Adopt empties the page's journal and passes its edits to the replay, after which the list
    // owns the added element.
    EXPECT_TRUE(ApplyEditJournal(page.Adopt(), grades.get()));
    EXPECT_TRUE(page.IsEmpty());
    EXPECT_EQ(Names(grades.get()), (std::vector<CString>{"一", "二", "三"}));
    // The copy no longer owns what the list holds (no double free at exit).
}

TEST(GradeDictionary, DeletingRowsTwoAndFourRemovesExactlyThoseTwo) {
    List grades;
    AddGrades(grades, {"一", "二", "三", "四", "五"});
    CPendingJournal journal;
    // An empty selection gives message 159 and must record nothing, or the views below would show
    // a different result.
    EXPECT_EQ(DeleteSelectedRows(journal, {}), 159);
    // Rows count from 0, so 1 and 3 are the second and fourth. Deleting them one after the other
    // by plain index would go wrong: once 二 is gone, index 3 is 五 and no longer 四.
    EXPECT_EQ(DeleteSelectedRows(journal, {1, 3}), 0);
    {
        CWorkingView view(grades.get(), journal);
        EXPECT_EQ(Names(view), (std::vector<CString>{"一", "三", "五"}));
    }
    ApplyEditJournal(journal.Adopt(), grades.get());
    // Replaying must give the same rows as the view showed before, since the view is what a user
    // decides by.
    EXPECT_EQ(Names(grades.get()), (std::vector<CString>{"一", "三", "五"}));
}

// The separator "_" is refused in either text with 39601. An alias must also look like an
// identifier: "1gy" fails on its first character with 61312, and "g y" on a later one with 61313.
TEST(GradeDictionary, AddAndModifyRefuseWhatWouldGarbleTheStoredTexts) {
    const struct {
        const char* name;
        const char* alias;
        int id;
    } cases[] = {
        {"", "gy", 188},        {"高一", "", 189},      {"高_一", "gy", 39601}, {"高一", "g_y", 39601},
        {"高一", "1gy", 61312}, {"高一", "g y", 61313}, {"高一", "gy", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string("/") + c.alias);
        CPendingJournal journal;
        EXPECT_EQ(AddGrade(journal, c.name, c.alias), c.id);
        // An accepted entry makes one journal record and a refused one leaves the journal empty.
        EXPECT_EQ(journal.Size(), c.id == 0 ? 1 : 0);
        // Modify follows the same rules (and needs a selected row).
        CPendingJournal modified;
        EXPECT_EQ(ModifyGrade(modified, {0}, c.name, c.alias), c.id);
        // The missing selection is reported even for texts that are bad themselves, so it is
        // checked before them.
        EXPECT_EQ(ModifyGrade(modified, {}, c.name, c.alias), 159);
    }
}

TEST(SubjectDictionary, ModifyingASubjectKeepsEverythingButItsFourNames) {
    List subjects;
    subjects->push_back(CCourse::New("語文", "yuwen", "綜合", "zh"));
    auto* math = CCourse::New("數學", "shuxue", "綜合", "zh");
    // These four settings are not among the fields of the edit, so a changed course built from the
    // four new texts alone would lose them.
    math->SetTemplatePath("/data/templates/shuxue");
    math->SetIsMatchStuInfo(0);
    math->SetCheckType(2);
    math->SetbUploadType(1);
    subjects->push_back(math);
    CPendingJournal journal;
    EXPECT_EQ(ModifySubject(subjects.get(), journal, 1, {"數學甲", "shuxuejia", "理科", "lk"}), 0);
    ApplyEditJournal(journal.Adopt(), subjects.get());
    auto* changed = dynamic_cast<CCourse*>(subjects->item(1));
    ASSERT_NE(changed, nullptr);
    // The stored text joins the four fields with "_". A field holding that character would add a
    // fifth part and shift the ones after it.
    EXPECT_EQ(changed->GetString(), "數學甲_shuxuejia_理科_lk");
    EXPECT_EQ(changed->GetTemplatePath(), "/data/templates/shuxue");
    EXPECT_EQ(changed->GetIsMatchStuInfo(), 0);
    EXPECT_EQ(changed->GetCheckType(), 2);
    EXPECT_EQ(changed->GetbUploadType(), 1);
    // The neighbouring row shows that index 1 was changed and nothing else moved.
    EXPECT_EQ(subjects->item(0)->GetName(), "語文");
}

// An empty field gives 39600 whichever of the four it is. Both aliases follow the identifier rule:
// "../x" fails on its first character with 61312, while "x;drop" and the type alias "l k" fail on
// a later one with 61313.
TEST(SubjectDictionary, EntriesNeedEveryFieldWithoutSeparatorAndIdentifierAliases) {
    const struct {
        CSubjectFields fields;
        int id;
    } cases[] = {
        {{"物理", "wuli", "理科", "lk"}, 0},       {{"", "wuli", "理科", "lk"}, 39600},
        {{"物理", "", "理科", "lk"}, 39600},       {{"物理", "wuli", "", "lk"}, 39600},
        {{"物理", "wuli", "理科", ""}, 39600},     {{"物_理", "wuli", "理科", "lk"}, 39601},
        {{"物理", "wu_li", "理科", "lk"}, 39601},  {{"物理", "wuli", "理_科", "lk"}, 39601},
        {{"物理", "x;drop", "理科", "lk"}, 61313}, {{"物理", "../x", "理科", "lk"}, 61312},
        {{"物理", "wuli", "理科", "l k"}, 61313},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields.alias.str());
        CPendingJournal journal;
        EXPECT_EQ(AddSubject(journal, c.fields), c.id);
        EXPECT_EQ(journal.Size(), c.id == 0 ? 1 : 0);
    }
}

TEST(TypeDictionary, OnlyOneTypeStandsForAllAndEditsShowTheirNewValues) {
    List types;
    types->push_back(CType::New("理科", "lk"));
    auto* all = CType::New("綜合", "zh");
    all->SetIsContainAll(1);
    types->push_back(all);
    CPendingJournal journal;
    // A second contain-all type is refused, by add and by edit.
    EXPECT_EQ(AddType(types.get(), journal, "藝術", "ys", 1), 292);
    EXPECT_EQ(EditType(types.get(), journal, {0}, "理科", "lk", 1), 292);
    // Neither refusal may leave a record behind, since a later replay would carry it out.
    EXPECT_TRUE(journal.IsEmpty());
    // The flagged type itself may keep (or be edited with) the flag.
    EXPECT_EQ(EditType(types.get(), journal, {1}, "綜合類", "zhl", 1), 0);
    EXPECT_EQ(AddType(types.get(), journal, "藝術", "ys", 0), 0);
    EXPECT_EQ(EditType(types.get(), journal, {}, "x", "x", 0), 159);
    EXPECT_EQ(AddType(types.get(), journal, "", "ys", 0), 39602);
    EXPECT_EQ(AddType(types.get(), journal, "體_育", "ty", 0), 39601);
    CWorkingView view(types.get(), journal);
    // Two stored types and one added. The refused calls in between have left no row.
    ASSERT_EQ(view.Size(), 3);
    auto* edited = view.ItemAs<CType>(1);
    EXPECT_EQ(edited->GetName(), "綜合類");
    EXPECT_EQ(edited->GetOtherName(), "zhl");
    EXPECT_EQ(edited->GetIsContainAll(), 1);
    // The added type comes after the stored ones, at index 2.
    EXPECT_EQ(view.ItemAs<CType>(2)->GetIsContainAll(), 0);
    // With the flag moved off, another type may take it.
    EXPECT_EQ(EditType(types.get(), journal, {1}, "綜合類", "zhl", 0), 0);
    // Nothing has been replayed, so the stored 綜合 still carries the flag. The check has to look at
    // the rows with the journal applied, or this edit would be refused.
    EXPECT_EQ(EditType(types.get(), journal, {0}, "理科", "lk", 1), 0);
}

TEST(SubjectChoice, DuplicatesAreNamedAndAddingAllTwiceAddsEachOnce) {
    List dictionary;
    dictionary->push_back(CCourse::New("語文", "yuwen", "綜合", "zh"));
    dictionary->push_back(CCourse::New("數學", "wenshu", "文科", "wk"));
    dictionary->push_back(CCourse::New("數學", "lishu", "理科", "lk"));
    List exam;
    exam->push_back(CCourse::New("數學", "wenshu", "文科", "wk"));
    // The first journal stands for pending edits to the dictionary, of which there are none here.
    // The second collects what is added to the exam.
    CPendingJournal none, chosen;
    // Same name and type name: named, not added; same name, other type: added.
    EXPECT_EQ(AddSubjects(dictionary.get(), none, exam.get(), chosen, {1, 2}), std::vector<CString>{"數學"});
    // Row 1 repeats the exam's 數學 of type 文科 and is only named. Row 2 is 數學 of type 理科 and is the
    // one record made.
    EXPECT_EQ(chosen.Size(), 1);
    const std::vector<int> all = {0, 1, 2};
    AddSubjects(dictionary.get(), none, exam.get(), chosen, all);
    // The second call must find the first call's additions in the journal, because the exam list
    // itself has not changed.
    AddSubjects(dictionary.get(), none, exam.get(), chosen, all);
    CWorkingView view(exam.get(), chosen);
    // The exam's own 數學 comes first, then the 理科 one from the first call, then 語文 from the second.
    EXPECT_EQ(Names(view), (std::vector<CString>{"數學", "數學", "語文"}));
}

TEST(SubjectChoice, RemovingRowsTwoAndFiveRemovesThoseAndATemplateNeedsAYes) {
    List exam;
    for (const char* name : {"一", "二", "三", "四", "五", "六"}) {
        auto* c = CCourse::New(name, "a", "t", "ta");
        exam->push_back(c);
    }
    // Of the six subjects only the fifth has a template, so it is the only one the callback may be
    // asked about.
    dynamic_cast<CCourse*>(exam->item(4))->SetTemplatePath("/t/5");
    CPendingJournal journal;
    int asked = 0;
    RemoveSubjects(exam.get(), journal, {1, 4}, [&](CCourse& c) {
        ++asked;
        EXPECT_EQ(c.GetName(), "五");
        return false;  // No: keep it
    });
    // 二 has no template and goes without a question.
    EXPECT_EQ(asked, 1);
    {
        CWorkingView view(exam.get(), journal);
        // The refusal keeps 五 but does not stop the rest of the removal.
        EXPECT_EQ(Names(view), (std::vector<CString>{"一", "三", "四", "五", "六"}));
    }
    // Without this the second call would start from a view that already lacks 二, and rows 1 and 4
    // would then be 三 and 六.
    journal.Clear();
    RemoveSubjects(exam.get(), journal, {1, 4}, [](CCourse&) { return true; });
    CWorkingView view(exam.get(), journal);
    EXPECT_EQ(Names(view), (std::vector<CString>{"一", "三", "四", "六"}));
}

}  // namespace
