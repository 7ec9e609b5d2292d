// CChildFrame: the window of one work screen. Its view kind (701-709) picks
// the layout of splitters and views; any other kind shows the start page.
// It always opens maximised and refuses to close while the work it started
// is unfinished.
#pragma once

#include <QMdiSubWindow>

class CKarveloUIDoc;
class CMainFrame;
class CSplitterWnd;
class CView;

enum : int {
    kViewTemplateEditor = 701,
    kViewStudentInfo = 702,
    kViewRecognition = 703,
    kViewHeadCount = 704,
    kViewCharQuery = 705,
    kViewScores = 706,
    kViewAdmissionDefinition = 707,
    kViewImageQuery = 708,
    kViewScannerRecognition = 709,
};

class CChildFrame : public QMdiSubWindow {
    Q_OBJECT
public:
    CChildFrame(CMainFrame* mainFrame, QWidget* parent = nullptr);

    void SetViewKind(int kind) { m_viewKind = kind; }
    int GetViewKind() const { return m_viewKind; }
    // Builds the layout of the view kind; false (and nothing built) when a
    // view cannot be created.
    bool OnCreateClient(CKarveloUIDoc* document);
    // Shows the frame maximised and runs every view's initial update once.
    void ActivateFrame();
    void InitialUpdateFrame();

    CSplitterWnd* GetOuterSplitter() const { return m_outer; }
    CSplitterWnd* GetInnerSplitter() const { return m_inner; }
    // The view that has the focus, else the first view of the frame.
    CView* GetActiveView() const;
    std::vector<CView*> GetViews() const;

    // The closing rules; true when the frame may close.
    bool CanClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    CMainFrame* m_mainFrame;
    CSplitterWnd* m_outer = nullptr;
    CSplitterWnd* m_inner = nullptr;
    int m_viewKind = 0;
    bool m_initialUpdateDone = false;
};
