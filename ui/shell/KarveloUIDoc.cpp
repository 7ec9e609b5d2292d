/*
 * Binds the program's command ids to actions and opens the work screens. A command reaches the
 * closure that the constructor mapped to it; MapGuarded puts the exam and idle checks in front of
 * the action. The action then opens a screen through OpenChildView, runs a handler that another
 * subsystem stored in m_plugged, or does the work here. Checks, captions and screens depend on the
 * main frame's state: its current exam, its recognition flags and its MDI area.
 */
#include "ui/shell/KarveloUIDoc.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QtGlobal>

#include "afx/stringtable.h"
#include "element/Examination.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "ui/shell/AboutDlg.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/ThresholdDlg.h"

CKarveloUIDoc::CKarveloUIDoc(CMainFrame* mainFrame) : QObject(mainFrame), m_mainFrame(mainFrame) {
    m_title = LoadStringById(61340);

    MapCommand(32797, [] { AfxMessageBox(61316); });
    MapCommand(32800, [this] { OnThreshold(); });
    // These free or replace exam and subject nodes that open screens point to.
    MapGuarded(32979, false, true, [this] { RunPluggedWithoutScreens(32979); });
    MapCommand(32802, [this] { OnExit(); });
    MapGuarded(32817, false, true, [this] { RunPluggedWithoutScreens(32817); });
    MapGuarded(32811, false, true, [this] { OpenChildView(kViewStudentInfo, LoadStringById(61319)); });
    MapGuarded(32819, true, true, [this] { RunPluggedWithoutScreens(32819); });
    MapCommand(32911, [this] { OnRecognitionWindow(); });
    MapCommand(32916, [this] { OnHeadCount(); });
    MapGuarded(32917, true, true, [this] { OpenChildView(kViewImageQuery, LoadStringById(61337)); });
    MapGuarded(32919, true, true, [this] { OpenChildView(kViewCharQuery, LoadStringById(61338)); });
    MapGuarded(32920, true, true, [this] { OpenChildView(kViewScores, LoadStringById(61339)); });
    MapGuarded(32813, true, true, [this] { OpenChildView(kViewAdmissionDefinition, LoadStringById(61320)); });
    MapGuarded(kCmdBatchScanning, true, true, [this] {
        CString title = LoadStringById(static_cast<int>(kCmdBatchScanning));
        // Only the part before the first line break becomes the title: "Scan\nStart scanning"
        // gives end = 4 and the title "Scan". Without a line break Find returns a negative value
        // and the whole string is used.
        const int end = title.Find('\n');
        OpenChildView(kViewScannerRecognition, end >= 0 ? title.Left(end) : title);
    });
    MapGuarded(32803, false, true, [this] { RunPlugged(32803); });
    MapCommand(32796, [this] { RunPlugged(32796); });
    MapCommand(32798, [this] { RunPlugged(32798); });
    MapGuarded(32808, true, true, [this] { RunPluggedWithoutScreens(32808); });
    for (unsigned id : {32810u, 32872u, 32876u})
        MapGuarded(id, true, true, [this, id] { RunPlugged(id); });
    MapCommand(32914, [this] {
        if (CheckCurrentExam())
            CheckCurrentCourse();
    });
    // The template commands test their own guards.
    for (unsigned id : {32814u, 32874u, 32909u, 32908u, 32877u, 32887u, 32938u, 32939u, 32880u,
                        32883u, 32941u, 32885u, 32888u, 32943u, 32899u, 32935u, 32936u, 32958u,
                        32893u, 32906u, 32900u, 32901u, 32902u, 32896u, 32903u, 32904u})
        MapCommand(id, [this, id] { RunPlugged(id); });
    // 1338: the result query form's hidden backup button.
    for (unsigned id : {32816u, 32894u, 32895u, 32897u, 32898u, 32905u, 32915u, 32922u, 1338u})
        MapCommand(id, [] {});
    MapCommand(57664, [] {
        CAboutDlg dlg(AfxGetMainFrame());
        dlg.DoModal();
    });
}

// Wraps an action in the checks chosen by the two flags. The exam is tested first and a failed
// check ends the command, so the user sees one message at most. The checks run at each command,
// not when it is mapped.
void CKarveloUIDoc::MapGuarded(unsigned id, bool exam, bool idle, std::function<void()> then) {
    MapCommand(id, [this, exam, idle, then = std::move(then)] {
        if (exam && !CheckCurrentExam())
            return;
        if (idle && !CheckRecognitionIdle())
            return;
        then();
    });
}

// A second handler for the same id replaces the first. RunPlugged looks the handler up at each
// command, so the change counts from the next one.
void CKarveloUIDoc::SetCommandHandler(unsigned id, std::function<void()> handler) {
    m_plugged[id] = std::move(handler);
}

// Tells only about plugged handlers. A command done by the document itself, such as 32802, gives
// false unless a handler was stored for it too.
bool CKarveloUIDoc::HasCommandHandler(unsigned id) const {
    return m_plugged.count(id) != 0;
}

CChildFrame* CKarveloUIDoc::GetLastOpenedFrame() const {
    return m_lastOpened;
}

void CKarveloUIDoc::RunPluggedWithoutScreens(unsigned id) {
    // The screens close before the handler starts, because it may free nodes they still point to.
    // If CloseWorkScreens returns false, the command is dropped.
    if (m_mainFrame->CloseWorkScreens())
        RunPlugged(id);
}

void CKarveloUIDoc::RunPlugged(unsigned id) {
    auto it = m_plugged.find(id);
    if (it == m_plugged.end()) {
        // The screen of this command is not part of this build: say so
        // rather than leave the click without an answer.
        AfxMessageBox(39144, MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The handler runs from a copy, so that one which calls SetCommandHandler for its own id does
    // not destroy the function it is running in.
    auto handler = it->second;
    handler();
}

bool CKarveloUIDoc::CheckCurrentExam() {
    if (m_mainFrame->m_currentExam)
        return true;
    AfxMessageBox(174);
    return false;
}

bool CKarveloUIDoc::CheckCurrentCourse() {
    // The exam is tested before it is dereferenced. Without an exam the message is 175, not 174,
    // so a caller that wants the exam message calls CheckCurrentExam first.
    if (m_mainFrame->m_currentExam && m_mainFrame->m_currentExam->GetCurrentCourse())
        return true;
    AfxMessageBox(175);
    return false;
}

bool CKarveloUIDoc::CheckRecognitionIdle() {
    // Nonzero means idle; 0 means that a recognition is running.
    if (m_mainFrame->m_recognitionIdle.load() != 0)
        return true;
    AfxMessageBox(297);
    return false;
}

bool CKarveloUIDoc::OpenChildView(int viewKind, const CString& title) {
    // Cleared first, so that every early return below leaves it null. As a QPointer it also
    // becomes null when the frame is destroyed later.
    m_lastOpened = nullptr;
    if (!m_mainFrame->m_currentExam) {
        AfxMessageBox(174);
        return false;
    }
    if (viewKind == kViewTemplateEditor && m_beforeTemplateEditor)
        m_beforeTemplateEditor();
    auto* frame = new CChildFrame(m_mainFrame);
    frame->SetViewKind(viewKind);
    // The frame is not in the MDI area yet, so deleting it is all the clean-up a failed layout
    // needs.
    if (!frame->OnCreateClient(this)) {
        delete frame;
        return false;
    }
    CString caption;
    // For an exam named "Maths" and the title "Scores" the caption is "Maths : Scores".
    caption.Format("%s : %s", m_mainFrame->m_currentExam->GetName().GetString(), title.GetString());
    frame->setWindowTitle(ToQString(caption));
    m_mainFrame->GetMdiArea()->addSubWindow(frame);
    frame->InitialUpdateFrame();
    m_lastOpened = frame;
    return true;
}

void CKarveloUIDoc::UpdateActiveFrameTitle() {
    CChildFrame* child = m_mainFrame->GetActiveChild();
    if (!child)
        return;
    child->setWindowTitle(ToQString(m_mainFrame->m_currentExam ? m_mainFrame->m_currentExam->GetName()
                                                               : LoadStringById(61340)));
}

void CKarveloUIDoc::OnThreshold() {
    CThresholdDlg dlg(m_mainFrame);
    if (!CheckRecognitionIdle())
        return;
    if (dlg.DoModal() == IDOK)
        dlg.SaveParameters();
}

void CKarveloUIDoc::OnExit() {
    if (!CheckRecognitionIdle())
        return;
    // Under the shell's message-box convention this type asks Yes/No and Yes comes back as IDOK,
    // so comparing with IDYES would never match.
    if (AfxMessageBox(61318, 0x01000000) != IDOK)
        return;
    m_mainFrame->close();
}

void CKarveloUIDoc::OnRecognitionWindow() {
    if (!CheckCurrentExam() || !CheckRecognitionIdle())
        return;
    if (m_mainFrame->m_recognitionWindowOpen.load() == 1) {
        // The one recognition screen comes forward instead of a second one.
        if (ActivateOpenView(kViewRecognition))
            return;
        // Reached when the flag says the window is open but no visible frame of that kind was
        // found. The user gets a message and no second window.
        ShowMessageBox(LoadStringById(39429), GetMessageBoxCaption(), MB_OK | MB_ICONWARNING, m_mainFrame);
        return;
    }
    OpenChildView(kViewRecognition, LoadStringById(61333));
}

bool CKarveloUIDoc::ActivateOpenView(int viewKind) {
    for (QMdiSubWindow* w : m_mainFrame->GetMdiArea()->subWindowList()) {
        auto* frame = qobject_cast<CChildFrame*>(w);
        // Subwindows of another class make the cast null and are skipped, as are hidden frames.
        // The first match is activated.
        if (!frame || frame->GetViewKind() != viewKind || frame->isHidden())
            continue;
        m_mainFrame->GetMdiArea()->setActiveSubWindow(frame);
        frame->ActivateFrame();
        return true;
    }
    return false;
}

void CKarveloUIDoc::OnHeadCount() {
    if (!CheckCurrentExam() || !CheckRecognitionIdle())
        return;
    int withoutCentre = 0;
    const int error =
        shell_links::CountStudentsWithoutCentre(m_mainFrame->m_currentExam->GetOtherName(), withoutCentre);
    if (error != 0) {
        // A nonzero result is itself the string id of the message to show.
        AfxMessageBox(error);
        return;
    }
    // With withoutCentre at 3 the user is asked; Yes posts 32813, which tests its own guards and
    // opens the admission definition screen. The head count stays closed whatever the answer, and
    // opens only when the count is 0.
    if (withoutCentre > 0) {
        if (AfxMessageBox(61334, 0x01000000) == IDOK)
            AfxPostCommand(32813);
        return;
    }
    OpenChildView(kViewHeadCount, LoadStringById(61336));
}
