/*
 * Runs the project menu commands on the main frame: each shows its dialog and, on IDOK, passes the
 * dialog's journals or the edited list to the functions that replay and save, then reports a
 * failure. Commands that save shared lists first ask ListsMayBeSaved. The database factory is
 * passed in, so the same handlers work with any connection; InstallProjectCommands binds them to a
 * document.
 */
#include "ui/project/ProjectCommands.h"

#include <memory>

#include "element/Examination.h"
#include "qtafx/messagebox.h"
#include "ui/project/CourseLibDlg.h"
#include "ui/project/CreateExamCutPathDlg.h"
#include "ui/project/CreateExamInfoDlg.h"
#include "ui/project/CreateExamSelectCourseDlg.h"
#include "ui/project/GradeLibDlg.h"
#include "ui/project/students/CreateExamStudentInfoDlg.h"
#include "ui/project/students/StudentScreens.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"

// Holds pointers into the frame, not copies, so it must not outlive the frame. currentExam points
// at the frame's own pointer, which lets the finish switch the current exam.
CSharedLists ListsOf(CMainFrame& frame) {
    CSharedLists lists;
    lists.examList = &frame.m_examList;
    lists.subjects = &frame.m_subjectDictionary;
    lists.grades = &frame.m_gradeDictionary;
    lists.types = &frame.m_typeDictionary;
    lists.currentExam = &frame.m_currentExam;
    return lists;
}

// Commands that save the exam list or the dictionaries: never over the
// stored ones after a failed read, which may have left them incomplete.
bool ListsMayBeSaved(const CMainFrame& frame) {
    if (!frame.m_listsReadFailed)
        return true;
    AfxMessageBox(kMsgListsNotRead, MB_OK | MB_ICONWARNING);
    return false;
}

namespace {

void Report(const CProjectMessage& message) {
    if (!message.IsEmpty())
        AfxMessageBox(message.text.GetString(), MB_OK | MB_ICONERROR);
}

// Frees an exam from CExamination::New through CElement::Delete instead of a plain delete.
struct ExamDeleter {
    void operator()(CExamination* exam) const { CElement::Delete(exam); }
};

}  // namespace

// The path is captured by value, so the factory does not need the frame later. The settings are
// read anew at each call, and m_database is set after them so that they cannot replace it.
CDatabaseFactory ProgramDatabase(const CMainFrame& frame) {
    const CString ini = frame.GetConfigIniPath();
    return [ini] {
        CMySQLOperation op;
        op.read_settings(ini);
        op.m_database = "exam_libs";
        return op;
    };
}

// The dialog gets the lists to show but leaves its edits in two journals; on anything but IDOK
// these are dropped with it and nothing is saved.
void OnSubjectDictionary(CMainFrame& frame, const CDatabaseFactory& database) {
    if (!ListsMayBeSaved(frame))
        return;
    CCourseLibDlg dlg(&frame.m_subjectDictionary, &frame.m_typeDictionary, &frame);
    if (dlg.DoModal() != IDOK)
        return;
    Report(ApplyDictionaries(ListsOf(frame), &dlg.SubjectJournal(), &dlg.TypeJournal(), nullptr, database));
}

// Passes null for the subject and type journals, so just the grade dictionary is written.
void OnGradeDictionary(CMainFrame& frame, const CDatabaseFactory& database) {
    if (!ListsMayBeSaved(frame))
        return;
    CGradeLibDlg dlg(&frame.m_gradeDictionary, &frame);
    if (dlg.DoModal() != IDOK)
        return;
    Report(ApplyDictionaries(ListsOf(frame), nullptr, nullptr, &dlg.Journal(), database));
}

// The exam stays with the unique_ptr until the wizard finishes, so a cancel frees it. The pages
// are declared after it and are therefore destroyed first, while the pointer they hold is still
// valid.
void OnCreateProject(CMainFrame& frame, const CDatabaseFactory& database) {
    if (!ListsMayBeSaved(frame))
        return;
    std::unique_ptr<CExamination, ExamDeleter> exam(CExamination::New());
    if (!exam)
        return;
    CCreateExamInfoDlg info(&frame.m_gradeDictionary, &frame.m_examList, database, &frame);
    CCreateExamSelectCourseDlg subjects(&frame.m_subjectDictionary, &frame.m_typeDictionary, &frame);
    CCreateExamStudentInfoDlg students(&frame, exam.get(), &frame);
    CCreateExamCutPathDlg cutPath(&frame);
    CGuideDialog* pages[] = {&info, &subjects, &students, &cutPath};
    constexpr int kPages = 4;
    info.m_name.Empty();
    info.m_alias.Empty();
    // An empty previous alias means that no database has been made yet: the first step then
    // creates one, and a cancel before that drops nothing.
    info.m_previousAlias.Empty();

    int index = 0;
    int result = IDCANCEL;
    for (;;) {
        CGuideDialog* page = pages[index];
        page->m_step = 0;
        page->m_exam = exam.get();
        result = page->ShowPage();
        // Any result but kPageChange ends the loop, so closing a page in some other way counts as
        // a cancel below.
        if (result == IDOK || result != kPageChange)
            break;
        // A negative step goes back and any other goes forward. From page 1, step -1 gives page 0;
        // from page 0 it gives -1, and from page 3 a forward step gives 4. Both are out of range,
        // so the same page is shown again.
        const int next = index + (page->m_step < 0 ? -1 : 1);
        if (next >= 0 && next < kPages)
            index = next;
    }
    if (result != IDOK) {
        DropWizardDatabase(info.m_previousAlias, &frame.m_examList, database);
        return;
    }
    // release comes with the call because the exam list owns the exam from then on.
    const CProjectMessage saved =
        FinishNewExam(exam.release(), ListsOf(frame), subjects.m_subjectJournal, info.m_gradeJournal,
                      subjects.m_dictionaryJournal, subjects.m_typeJournal, database);
    frame.RememberCurrentExam();
    if (CKarveloUIDoc* doc = frame.GetDocument())
        doc->UpdateActiveFrameTitle();
    // Comes last because the exam is in the list even when a save failed, so the remembered exam
    // and the title are brought up to date before the message box waits for the user.
    Report(saved);
}

// The page borrows the current exam, and its edits reach it through the journals after IDOK.
// Without a current exam the command does nothing.
void OnSubjectManagement(CMainFrame& frame, const CDatabaseFactory& database) {
    if (!ListsMayBeSaved(frame))
        return;
    CExamination* exam = frame.m_currentExam;
    if (!exam)
        return;
    CCreateExamSelectCourseDlg page(&frame.m_subjectDictionary, &frame.m_typeDictionary, &frame);
    page.m_wizardMode = 0;
    page.m_exam = exam;
    if (page.ShowPage() != IDOK)
        return;
    Report(ApplySubjectManagement(exam, ListsOf(frame), page.m_subjectJournal, page.m_dictionaryJournal,
                                  page.m_typeJournal, database));
}

// There is no journal to replay here: after IDOK the exam list is saved as it stands in memory.
void OnPathManagement(CMainFrame& frame, const CDatabaseFactory& database) {
    if (!ListsMayBeSaved(frame))
        return;
    CExamination* exam = frame.m_currentExam;
    if (!exam)
        return;
    CCreateExamCutPathDlg page(&frame);
    page.m_wizardMode = 0;
    page.m_exam = exam;
    if (page.ShowPage() != IDOK)
        return;
    Report(SaveExamList(&frame.m_examList, database));
}

// The handlers keep a raw pointer to the frame and their own copy of the factory, so the frame
// must live as long as they can be called. Without a document nothing is installed.
void InstallProjectCommands(CMainFrame& frame, CDatabaseFactory database) {
    CKarveloUIDoc* doc = frame.GetDocument();
    if (!doc)
        return;
    CMainFrame* f = &frame;
    doc->SetCommandHandler(kCmdSubjectDictionary, [f, database] { OnSubjectDictionary(*f, database); });
    doc->SetCommandHandler(kCmdGradeDictionary, [f, database] { OnGradeDictionary(*f, database); });
    doc->SetCommandHandler(kCmdCreateProject, [f, database] { OnCreateProject(*f, database); });
    doc->SetCommandHandler(kCmdSubjectManagement, [f, database] { OnSubjectManagement(*f, database); });
    doc->SetCommandHandler(kCmdPathManagement, [f, database] { OnPathManagement(*f, database); });
    doc->SetCommandHandler(kCmdStudentImport, [f] { OnStudentImport(*f); });
}

// The factory is built inside the callback, from the configuration path of the frame it is given.
void InstallProjectCommands() {
    CKarveloUIApp::AddDocumentPlug(
        [](CMainFrame& frame) { InstallProjectCommands(frame, ProgramDatabase(frame)); });
}
