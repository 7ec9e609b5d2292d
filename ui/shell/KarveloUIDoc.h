// CKarveloUIDoc: the program's one document. It holds no data; its command
// map is the program's command table: the guards every command tests, the
// work screens it opens and the commands of the shell itself. Commands
// built by other subsystems are plugged in with SetCommandHandler and run
// after the table's guards.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <map>

#include "afx/cstring.h"
#include "qtafx/cmdtarget.h"

class CMainFrame;
class CChildFrame;

// Opens the batch-scanning screen (view kind 709).
constexpr unsigned kCmdBatchScanning = 32925;

class CKarveloUIDoc : public QObject, public CCmdTarget {
    Q_OBJECT
public:
    explicit CKarveloUIDoc(CMainFrame* mainFrame);

    CString GetTitle() const { return m_title; }
    CMainFrame* GetMainFrame() const { return m_mainFrame; }

    // Opens a work screen of `viewKind` titled "<exam> : <title>"; false
    // (and no window) without a current exam or when its layout fails.
    bool OpenChildView(int viewKind, const CString& title);
    // The active work screen's caption: the current exam's name, or
    // string 61340 without one.
    void UpdateActiveFrameTitle();
    // The last frame OpenChildView created (null when it failed).
    CChildFrame* GetLastOpenedFrame() const;

    // Guards: a current exam (174), a current subject (175), no running
    // recognition (297). Each shows its message when it fails.
    bool CheckCurrentExam();
    bool CheckCurrentCourse();
    bool CheckRecognitionIdle();

    // The handler other subsystems give a command of the table (it runs
    // after the command's guards); and what runs before a template editor
    // opens (rebuilding the recognition dataset).
    void SetCommandHandler(unsigned id, std::function<void()> handler);
    // True when a screen of this build handles the command.
    bool HasCommandHandler(unsigned id) const;
    void SetBeforeTemplateEditor(std::function<void()> hook) { m_beforeTemplateEditor = std::move(hook); }
    // Runs that hook now (the page images changed).
    void RunBeforeTemplateEditor() {
        if (m_beforeTemplateEditor)
            m_beforeTemplateEditor();
    }

private:
    void MapGuarded(unsigned id, bool exam, bool idle, std::function<void()> then);
    void RunPlugged(unsigned id);
    // Runs the handler after the work screens closed; nothing when one stays.
    void RunPluggedWithoutScreens(unsigned id);
    void OnThreshold();
    void OnExit();
    void OnRecognitionWindow();
    // Brings the open work screen of `viewKind` forward; false when none is open.
    bool ActivateOpenView(int viewKind);
    void OnHeadCount();

    CMainFrame* m_mainFrame;
    CString m_title;
    QPointer<CChildFrame> m_lastOpened;
    std::map<unsigned, std::function<void()>> m_plugged;
    std::function<void()> m_beforeTemplateEditor;
};
