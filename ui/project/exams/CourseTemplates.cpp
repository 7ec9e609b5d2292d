/*
 * Works out which templates a subject loses and rewrites its template folder to match.
 * RecordTemplateDeletes puts the deletions into the subject journal, and PendingTemplateNames
 * shows their effect before anything is carried out. ApplyTemplateManagement first follows the
 * journal to find the subject each deletion ends up on, then lets ApplySubjectManagement replay
 * it, and only then rewrites the folders. Templates are read into a scratch subject that is
 * released on every way out, so the exam's own subjects are not filled with them.
 */
#include "ui/project/exams/CourseTemplates.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "ui/project/exams/ExamSync.h"
#include "ui/template/TemplateXml.h"

namespace fs = std::filesystem;

namespace {

// The images are released first, while the templates are still listed, then the templates, then
// the subject itself.
struct ScratchDeleter {
    void operator()(CCourse* course) const {
        ReleaseTemplateImages(course);
        course->clear_mem();
        CElement::Delete(course);
    }
};
using Scratch = std::unique_ptr<CCourse, ScratchDeleter>;

// A subject of its own holding the templates read from `subject`'s folder.
Scratch LoadTemplates(CCourse* subject, std::vector<CString>* messages) {
    Scratch scratch(CCourse::New(subject->GetName(), subject->GetOtherName(), subject->GetTypeName(),
                                 subject->GetTypeOtherName()));
    CTemplateMessages reasons;
    // ImportTemplateXml reports success with 1. On failure the scratch subject is released with
    // whatever was read so far, and the reasons are passed on only if the caller wants them.
    if (!scratch || ImportTemplateXml(scratch.get(), subject->GetTemplatePath(), &reasons) != 1) {
        if (messages)
            for (const CTemplateMessage& m : reasons)
                messages->push_back(TemplateMessageText(m));
        return nullptr;
    }
    return scratch;
}

// Replaces the text instead of formatting with it, so a percent sign in the argument stays as it
// is.
CString Filled(int id, const CString& argument) {
    CString text = LoadStringById(id);
    text.Replace("%s", argument);
    return text;
}

// Writes the subject's folder again without the deleted templates (given in
// the order they were recorded). The new folder is made beside the old one
// and swapped in; the old one goes to the trash.
bool RewriteTemplateFolder(CCourse* subject, const std::vector<int>& deleted,
                           std::vector<CString>& messages) {
    Scratch scratch = LoadTemplates(subject, &messages);
    if (!scratch)
        return false;
    // Each row counts in the list left by the deletions before it, so the order must not change.
    // Deleting 1 and 3 of four templates is recorded as 3, 1: after 3 is gone, 1 is still the
    // second template.
    for (int row : deleted)
        if (row >= 0 && row < scratch->size()) {
            ReleaseTemplateImages(scratch->item(row));
            scratch->erase_mem(row);
        }
    // With no template left the subject only loses its path; the folder stays on disk.
    if (scratch->empty()) {
        subject->SetTemplatePath("");
        return true;
    }
    const fs::path info(subject->GetTemplatePath().str());
    const fs::path folder = info.parent_path();
    // The new folder is made in the same parent as the old one, so that it can be renamed into
    // place instead of copied. mkdtemp fills in the X characters of the string itself.
    std::string fresh = (folder.parent_path() / (folder.filename().string() + ".new-XXXXXX")).string();
    if (!mkdtemp(fresh.data()))
        return false;
    std::error_code ec;
    if (ExportTemplateXml(scratch.get(), CString(fresh), 0) != 1) {
        fs::remove_all(fresh, ec);
        return false;
    }
    ReleaseTemplateImages(scratch.get());
    std::string aside = (folder.parent_path() / (folder.filename().string() + ".old-XXXXXX")).string();
    // Only the unused name is wanted here; the empty folder is removed again so that the old one
    // can take that name.
    if (!mkdtemp(aside.data())) {
        fs::remove_all(fresh, ec);
        return false;
    }
    fs::remove(aside, ec);
    fs::rename(folder, aside, ec);
    // Up to this point the old folder is untouched, so dropping the new one is enough to undo the
    // work.
    if (ec) {
        fs::remove_all(fresh, ec);
        return false;
    }
    fs::rename(fresh, folder, ec);
    // The old folder has already moved, so it goes back under its own name before the new one is
    // dropped.
    if (ec) {
        fs::rename(aside, folder, ec);
        fs::remove_all(fresh, ec);
        return false;
    }
    subject->SetTemplatePath(CString((folder / "info.xml").string()));
    // The swap is complete by now; an old folder that cannot go to the trash is only reported and
    // does not make the rewrite fail.
    if (!SendToRecycleBin(aside.c_str()))
        messages.push_back(SyncText(kMsgOldTemplateKept, CString(aside)));
    return true;
}

}  // namespace

// Runs the deletions on its own copy of the names, in journal order. From A, B, C, D the records 3
// and 1 leave A, C.
std::vector<CString> PendingTemplateNames(std::vector<CString> names, const CPendingJournal& journal,
                                          int subjectIndex) {
    for (const CElementEditRecord& r : journal.Records()) {
        if (r.m_parentIndex == subjectIndex && r.m_operation == kEditDelete && r.m_itemIndex >= 0 &&
            r.m_itemIndex < static_cast<int>(names.size()))
            names.erase(names.begin() + r.m_itemIndex);
    }
    return names;
}

bool ReadTemplateNames(CCourse* subject, std::vector<CString>& names, std::vector<CString>* messages) {
    names.clear();
    // A subject without templates is no failure: it returns true with no names.
    if (!subject || !subject->GetIsHaveTemplate())
        return true;
    Scratch scratch = LoadTemplates(subject, messages);
    if (!scratch)
        return false;
    for (int i = 0; i < scratch->size(); ++i)
        names.push_back(scratch->item(i)->GetName());
    return true;
}

void RecordTemplateDeletes(CPendingJournal& journal, CCourse* subject, int subjectIndex,
                           const std::vector<int>& rows, int count) {
    if (!subject || rows.empty())
        return;
    // A repeated row would later delete a neighbour too, and would inflate the count compared with
    // `count` below. Rows 3, 1, 3 of 4 become 1, 3: two go, so the copy keeps its path.
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    auto* copy = static_cast<CCourse*>(CopyNode(subject));
    // The subject keeps its folder while any of its templates remain.
    if (static_cast<int>(sorted.size()) >= count)
        copy->SetTemplatePath("");
    // The replace comes before the deletions, so that they apply to the copy with the adjusted
    // path.
    journal.Replace(subjectIndex, copy);
    for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
        journal.DeleteChild(subjectIndex, *it);
}

std::vector<CString> ApplyTemplateManagement(CExamination* exam, const CSharedLists& lists,
                                             CPendingJournal& subjects, CPendingJournal& subjectDictionary,
                                             CPendingJournal& types, const CDatabaseFactory& database) {
    std::vector<CString> messages;
    if (!exam)
        return messages;
    // Which subject (as the replay will leave it) loses which templates.
    std::vector<CElement*> simulated;
    for (int i = 0; i < exam->size(); ++i)
        simulated.push_back(exam->item(i));
    // Filled before the replay, while the journal still has its records and their indexes can be
    // followed on `simulated`.
    std::map<CCourse*, std::vector<int>> deletions;
    for (const CElementEditRecord& r : subjects.Records()) {
        const bool inRange = r.m_itemIndex >= 0 && r.m_itemIndex < static_cast<int>(simulated.size());
        // A record with a parent concerns a template and does not shift the subjects, so
        // `simulated` stays as it is.
        if (r.m_parentIndex >= 0) {
            if (r.m_operation == kEditDelete && r.m_parentIndex < static_cast<int>(simulated.size()))
                if (auto* s = dynamic_cast<CCourse*>(simulated[static_cast<size_t>(r.m_parentIndex)]))
                    deletions[s].push_back(r.m_itemIndex);
            continue;
        }
        if (r.m_operation == kEditAppend)
            simulated.push_back(r.m_element);
        else if (r.m_operation == kEditReplace && inRange) {
            // Deletions recorded on the subject this one replaces carry over.
            auto* before = dynamic_cast<CCourse*>(simulated[static_cast<size_t>(r.m_itemIndex)]);
            auto* after = dynamic_cast<CCourse*>(r.m_element);
            if (before && after && deletions.count(before)) {
                deletions[after] = std::move(deletions[before]);
                deletions.erase(before);
            }
            simulated[static_cast<size_t>(r.m_itemIndex)] = r.m_element;
        } else if (r.m_operation == kEditDelete && inRange)
            simulated.erase(simulated.begin() + r.m_itemIndex);
    }
    const CProjectMessage saved =
        ApplySubjectManagement(exam, lists, subjects, subjectDictionary, types, database);
    bool rewritten = false;
    for (auto& [subject, rows] : deletions) {
        // The replay may have freed subjects noted above, so the pointer is only compared with the
        // exam's items until it is found there.
        bool present = false;
        for (int i = 0; i < exam->size(); ++i)
            present = present || exam->item(i) == subject;
        if (!present || !subject->GetIsHaveTemplate())
            continue;
        if (!RewriteTemplateFolder(subject, rows, messages))
            messages.push_back(Filled(kMsgTemplateFolderNotRewritten, subject->GetName()));
        rewritten = true;
    }
    if (!saved.IsEmpty())
        messages.push_back(saved.text);
    // The rewrite can change template paths after ApplySubjectManagement has made its saves, so
    // the exam's subjects are saved once more.
    if (rewritten) {
        CMySQLOperation op = database ? database() : CMySQLOperation();
        op.save_course(exam->GetOtherName(), CElement(*exam));
    }
    return messages;
}
