/*
 * Carries out the three template commands: adding templates, creating them through the wizard, and
 * giving pages their images. Each first asks the document whether the command may run, then shows
 * its pages. The wizard pages edit copies of a pending journal, and the subject's templates change
 * when ApplyTemplateJournal replays it after OK. InstallTemplateWizardCommands ties the commands
 * to a frame's document.
 */
#include "ui/template/wizard/TemplateCommands.h"

#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "qtafx/messagebox.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/template/wizard/CreateTemplateInfoDlg.h"
#include "ui/template/wizard/CreateTemplateLoadImageDlg.h"
#include "ui/template/wizard/CreateTemplateWayDlg.h"
#include "ui/template/wizard/TemplateWizardModel.h"

namespace {

// Gives null when no examination is open or its current entry is not a CCourse.
CCourse* CurrentCourse(CMainFrame& frame) {
    return frame.m_currentExam ? dynamic_cast<CCourse*>(frame.m_currentExam->GetCurrentCourse()) : nullptr;
}

void OpenTemplateWindow(CMainFrame& frame) {
    if (CKarveloUIDoc* doc = frame.GetDocument())
        doc->OpenChildView(kViewTemplateEditor, LoadStringById(61321));
}

}  // namespace

void OnAddTemplate(CMainFrame& frame) {
    CKarveloUIDoc* doc = frame.GetDocument();
    if (!doc || !doc->CheckCurrentExam() || !doc->CheckCurrentCourse())
        return;
    CCreateTemplateWayDlg way(&frame);
    way.m_exam = frame.m_currentExam;
    way.m_course = CurrentCourse(frame);
    way.m_step = 0;
    if (way.ShowPage() != IDOK)
        return;
    // Way 0 hands over to the wizard, which makes its own checks and starts with a fresh journal.
    if (way.m_way == 0) {
        OnCreateTemplate(frame);
        return;
    }
    // Read beside the subject: its templates change only when the file
    // reads whole.
    if (ImportTemplateFile(CurrentCourse(frame), way.m_file) == 1) {
        OpenTemplateWindow(frame);
        AfxMessageBox(61323);
    } else {
        AfxMessageBox(61322);
    }
}

void OnCreateTemplate(CMainFrame& frame) {
    CKarveloUIDoc* doc = frame.GetDocument();
    if (!doc || !doc->CheckCurrentExam())
        return;
    CExamination* exam = frame.m_currentExam;
    if (exam->size() == 0) {
        AfxMessageBox(175);
        return;
    }
    if (!doc->CheckRecognitionIdle())
        return;

    CCreateTemplateWayDlg way(&frame);
    CCreateTemplateInfoDlg info(&frame);
    // The three pages are built once, outside the loop, so their members survive steps back and
    // forth. The image page also owns the decoded images and has to live until the journal is
    // replayed.
    CCreateTemplateLoadImageDlg images(&frame);
    images.m_configIni = frame.GetConfigIniPath();
    CGuideDialog* pages[] = {&way, &info, &images};
    constexpr int kLast = 2;

    CPendingJournal journal;
    CCourse* subject = CurrentCourse(frame);
    // Starts on the info page; the way page at position 0 is in the array but is never shown.
    int index = 1;
    int result = IDCANCEL;
    for (;;) {
        CGuideDialog* page = pages[index];
        // Each page works on its own copy. Edits return to the shared journal on a page change or,
        // for the last page shown, after OK; a cancel drops them with the copy.
        page->m_journal = journal;
        page->m_step = 0;
        page->m_course = subject;
        page->m_exam = exam;
        result = page->ShowPage();
        if (result != kPageChange)
            break;
        // The subject is carried along with the journal, so a page that switches subjects passes
        // its choice to the next one. A step of -1 from page 2 leads to 1, and from page 1 it
        // stays at 1.
        journal = page->m_journal;
        subject = page->m_course;
        // The way page is not part of this flow: steps stay on the pages
        // after it.
        index = std::clamp(index + (page->m_step < 0 ? -1 : 1), 1, kLast);
    }
    if (result == IDOK) {
        // OK leaves the loop before the copy back above, so the closing page's journal must be
        // fetched here.
        journal = pages[index]->m_journal;
        // The examination's current subject is switched only now, and before the lookup below, so
        // that the journal is replayed on the subject picked on the info page.
        exam->SetCurrentCourseNum(info.m_subjectIndex);
        auto* course = dynamic_cast<CCourse*>(exam->GetCurrentCourse());
        // The images no page holds go with the replay; the rest now
        // belong to the subject.
        ApplyTemplateJournal(course, journal, &images.Images());
        OpenTemplateWindow(frame);
    }
    frame.m_templateSaved = 0;
}

void OnTemplateImages(CMainFrame& frame) {
    CKarveloUIDoc* doc = frame.GetDocument();
    if (!doc || !doc->CheckCurrentExam() || !doc->CheckCurrentCourse() || !doc->CheckRecognitionIdle())
        return;
    CCreateTemplateLoadImageDlg page(&frame);
    // Shown alone, the page has no earlier step, so one ShowPage call is enough and no page loop
    // is needed.
    page.m_wizardMode = false;
    page.m_configIni = frame.GetConfigIniPath();
    page.m_exam = frame.m_currentExam;
    page.m_course = CurrentCourse(frame);
    page.m_step = 0;
    if (page.ShowPage() != IDOK)
        return;
    // The journal and the images are both held by the page, so the replay must happen before it
    // goes out of scope.
    ApplyTemplateJournal(page.m_course, page.m_journal, &page.Images());
    doc->RunBeforeTemplateEditor();
}

void InstallTemplateWizardCommands(CMainFrame& frame) {
    CKarveloUIDoc* doc = frame.GetDocument();
    if (!doc)
        return;
    // The handlers keep this pointer, so the frame must live as long as they can be called.
    CMainFrame* f = &frame;
    doc->SetCommandHandler(kCmdAddTemplate, [f] { OnAddTemplate(*f); });
    doc->SetCommandHandler(kCmdCreateTemplate, [f] { OnCreateTemplate(*f); });
    doc->SetCommandHandler(kCmdTemplateImages, [f] { OnTemplateImages(*f); });
}

// Registers the installer with the application, which passes in the frame; no frame needs to exist
// when this is called.
void InstallTemplateWizardCommands() {
    CKarveloUIApp::AddDocumentPlug([](CMainFrame& frame) { InstallTemplateWizardCommands(frame); });
}
