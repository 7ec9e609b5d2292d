/*
 * Checks dictionary entries and records accepted edits in a pending journal, leaving the saved
 * lists alone. Each edit returns 0 after recording, or a message id before the journal is touched,
 * so a refused edit leaves no trace. The field checks build on each other, from a name to an alias
 * to a whole entry, and stop at the first failure. Edits that depend on existing entries look them
 * up in a CWorkingView, so earlier pending edits count as well.
 */
#include "ui/project/Dictionaries.h"

#include "element/Course.h"
#include "element/Dictionary.h"
#include "ui/shell/services/Identifier.h"

// The caller passes the id for an empty text because each dictionary words that message
// differently. Nothing is trimmed, so a text of blanks is not empty.
int CheckEntryName(const CString& text, int emptyId) {
    if (text.IsEmpty())
        return emptyId;
    if (text.Find('_') >= 0)
        return kMsgSeparatorInField;
    return 0;
}

int CheckEntryAlias(const CString& text, int emptyId) {
    // The name rules run first, so an empty alias gets the dictionary's own message and not a
    // reason from ValidateIdentifier.
    if (const int id = CheckEntryName(text, emptyId))
        return id;
    int reason = 0;
    if (!ValidateIdentifier(text, &reason))
        return reason;
    return 0;
}

int CheckSubjectFields(const CSubjectFields& f) {
    // Both names are checked before both aliases, which decides the message when several fields
    // are wrong. With a "_" in the name and an empty alias, the separator message is returned.
    for (const CString* text : {&f.name, &f.typeName}) {
        if (const int id = CheckEntryName(*text, kMsgSubjectFieldEmpty))
            return id;
    }
    for (const CString* text : {&f.alias, &f.typeAlias}) {
        if (const int id = CheckEntryAlias(*text, kMsgSubjectFieldEmpty))
            return id;
    }
    return 0;
}

int CheckTypeFields(const CString& name, const CString& alias) {
    if (const int id = CheckEntryName(name, kMsgTypeFieldEmpty))
        return id;
    return CheckEntryAlias(alias, kMsgTypeFieldEmpty);
}

int CheckGradeFields(const CString& name, const CString& alias) {
    if (const int id = CheckEntryName(name, 188))
        return id;
    return CheckEntryAlias(alias, 189);
}

int AddGrade(CPendingJournal& grades, const CString& name, const CString& alias) {
    if (const int id = CheckGradeFields(name, alias))
        return id;
    grades.Append(CGrade::New(name, alias));
    return 0;
}

int ModifyGrade(CPendingJournal& grades, const std::vector<int>& selection, const CString& name,
                const CString& alias) {
    if (selection.empty())
        return 159;
    if (const int id = CheckGradeFields(name, alias))
        return id;
    // With several rows selected, the last one in the list is replaced. The new grade carries just
    // the name and alias; EditType and ModifySubject copy the old entry instead.
    grades.Replace(selection.back(), CGrade::New(name, alias));
    return 0;
}

int DeleteSelectedRows(CPendingJournal& journal, const std::vector<int>& selection) {
    if (selection.empty())
        return 159;
    journal.DeleteRows(selection);
    return 0;
}

namespace {

// Position of the type carrying the contain-all flag, or -1.
int ContainAllRow(CWorkingView& view) {
    for (int i = 0; i < view.Size(); ++i) {
        auto* type = view.ItemAs<CType>(i);
        if (type && type->GetIsContainAll() == 1)
            return i;
    }
    return -1;
}

}  // namespace

int AddType(CElement* savedTypes, CPendingJournal& types, const CString& name, const CString& alias,
            int containAll) {
    CWorkingView view(savedTypes, types);
    // Tested before the fields, so 292 is returned even when the name is empty as well.
    if (containAll && ContainAllRow(view) >= 0)
        return 292;
    if (const int id = CheckTypeFields(name, alias))
        return id;
    CType* type = CType::New(name, alias);
    // Any nonzero input is stored as 1, the value ContainAllRow compares with.
    type->SetIsContainAll(containAll ? 1 : 0);
    types.Append(type);
    return 0;
}

int EditType(CElement* savedTypes, CPendingJournal& types, const std::vector<int>& selection,
             const CString& name, const CString& alias, int containAll) {
    if (selection.empty())
        return 159;
    CWorkingView view(savedTypes, types);
    const int row = selection.back();
    auto* type = view.ItemAs<CType>(row);
    if (!type)
        return 159;
    const int flagged = ContainAllRow(view);
    // The flag may stay on the type that already has it. If row 0 is flagged, editing row 0 with
    // containAll set passes, while doing so on row 2 gives 292.
    if (containAll && type->GetIsContainAll() != 1 && flagged >= 0 && flagged != row)
        return 292;
    if (const int id = CheckTypeFields(name, alias))
        return id;
    // A copy keeps whatever else the type holds; only the name, alias and flag are set anew.
    auto* replacement = new CType(*type);
    replacement->SetName(name);
    replacement->SetOtherName(alias);
    replacement->SetIsContainAll(containAll ? 1 : 0);
    types.Replace(row, replacement);
    return 0;
}

int AddSubject(CPendingJournal& subjects, const CSubjectFields& f) {
    if (const int id = CheckSubjectFields(f))
        return id;
    subjects.Append(CCourse::New(f.name, f.alias, f.typeName, f.typeAlias));
    return 0;
}

int ModifySubject(CElement* savedSubjects, CPendingJournal& subjects, int row, const CSubjectFields& f) {
    CWorkingView view(savedSubjects, subjects);
    auto* entry = view.ItemAs<CCourse>(row);
    // A row that does not yield a CCourse is answered like a missing selection.
    if (!entry)
        return 159;
    if (const int id = CheckSubjectFields(f))
        return id;
    auto* replacement = new CCourse(*entry);
    replacement->SetName(f.name);
    replacement->SetOtherName(f.alias);
    replacement->SetTypeName(f.typeName);
    replacement->SetTypeOtherName(f.typeAlias);
    subjects.Replace(row, replacement);
    return 0;
}
