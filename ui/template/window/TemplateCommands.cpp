/*
 * Connects the template editor's command ids to handlers and carries each command from the main
 * frame to the panes that do the work. InstallTemplateWindow registers the pane classes and a
 * document plug, and the plug installs the handlers on the frame's document. Handlers look the
 * panes up when they run instead of keeping pane pointers, because the active window can change
 * between commands. Edits go through the editor state of the tree pane and the canvas model, and
 * the panels and canvas are refreshed afterwards. The recognition dataset is shared through the
 * frame's m_dataset pointer, which RebuildFrameDataset sets again after every build.
 */
#include "ui/template/window/TemplateCommands.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QProcess>
#include <opencv2/imgproc.hpp>

#include "afx/profile.h"
#include "afx/stringtable.h"
#include "element/Course.h"
#include "element/Examination.h"
#include "element/Lump.h"
#include "element/Page.h"
#include "logic/KarveloLogic.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/KarveloUIApp.h"
#include "ui/shell/KarveloUIDoc.h"
#include "ui/shell/MainFrame.h"
#include "ui/shell/SplitterWnd.h"
#include "ui/shell/ViewFactory.h"
#include "ui/template/TemplateMessages.h"
#include "ui/template/TemplateXml.h"
#include "ui/template/window/BarFormView.h"
#include "ui/template/window/ImageControlView.h"
#include "ui/template/window/ImageView.h"
#include "ui/template/window/TemplateDialogs.h"
#include "ui/template/window/TemplateEditing.h"
#include "ui/template/window/TemplateSaveCommands.h"

namespace {

// The dataset the main frame points at, owned here and freed with the frame.
class CDatasetOwner : public QObject {
public:
    // The class has no Q_OBJECT of its own, so the object name is what tells it from the frame's
    // other children. It must stay the same string that Owner searches for.
    explicit CDatasetOwner(QObject* parent) : QObject(parent) { setObjectName("templateDatasetOwner"); }
    CDatasetSlot slot;
};

// Makes the owner on first use; later calls find the same object, so every rebuild works on one
// slot.
CDatasetOwner& Owner(CMainFrame& frame) {
    auto* owner = frame.findChild<CDatasetOwner*>("templateDatasetOwner", Qt::FindDirectChildrenOnly);
    if (!owner)
        owner = new CDatasetOwner(&frame);
    return *owner;
}

// Null covers no exam, no current course, and a current course that is not a CCourse.
CCourse* CurrentCourse(CMainFrame& frame) {
    return frame.m_currentExam ? dynamic_cast<CCourse*>(frame.m_currentExam->GetCurrentCourse()) : nullptr;
}

void ShowStatusString(CMainFrame& frame, int id) {
    frame.Status().SetStateText(LoadStringById(id));
    frame.RefreshStatus();
}

// Zoom in and out stay usable with every tool (a page zoomed to fit the
// screen is drawn on as it is); each is disabled only at its limit.
void SyncZoomButtons(const CTemplateWindowPanes& w) {
    if (!w.toolbar || !w.canvas)
        return;
    const double zoom = w.canvas->Zoom();
    // The margin of 1e-9 keeps a zoom that rounding left a hair off its limit from counting as
    // still short of it.
    w.toolbar->EnableButton(1410, zoom < kMaxZoom - 1e-9);
    w.toolbar->EnableButton(1411, zoom > kMinZoom + 1e-9);
}

// Makes one row of the tool table the current tool: canvas kind first, then the panel, the pending
// settings and the buttons. The panels are refreshed last because ApplyRegionToolSettings has by
// then rewritten the state behind them.
void OnRegionTool(CMainFrame& frame, const CRegionTool& tool) {
    CTemplateWindowPanes w = ActiveTemplateWindow(frame);
    if (!w.canvas || !w.tree)
        return;
    if (w.toolbar) {
        w.toolbar->EnableButton(1198, true);
        w.toolbar->MarkTool(tool.command);
    }
    w.canvas->ResetDrawState();
    w.canvas->Model().currentKind = tool.kind;
    // Subjective regions are drawn over the whole page: it is fitted to the window.
    if (tool.command == 32888)
        w.canvas->FitToWindow();
    w.canvas->Repaint();
    // A negative slot means the panel is chosen from the kind. For example, 32939 has slot -1 and
    // goes this way, while 32885 has slot 4 and shows that panel directly.
    if (tool.slot < 0) {
        w.tree->ShowPropertyPanel(tool.kind);
    } else {
        w.tree->ShowPanelSlot(tool.slot);
        if (w.toolbar)
            for (int id : {1129, 1135, 1197, 1198})
                w.toolbar->EnableButton(id, true);
    }
    CTemplateEditorState& state = w.tree->State();
    ApplyRegionToolSettings(tool, state);
    SyncZoomButtons(w);
    // Has to follow the loop above: 32888 has slot 6, so 1197 and 1198 have just been enabled and
    // are switched off again here.
    if (tool.command == 32888 && w.toolbar) {
        w.toolbar->EnableButton(1197, false);
        w.toolbar->EnableButton(1198, false);
    }
    ShowStatusString(frame, tool.statusString);
    w.tree->RefreshPanels();
}

// Only positive codes are message ids. Success (0) and the -1 that SaveRegion returns when there
// is nothing to save pass without a box.
void ShowResult(int rc) {
    if (rc > 0)
        AfxMessageBox(rc);
}

void OnSaveRegion(CMainFrame& frame) {
    CTemplateWindowPanes w = ActiveTemplateWindow(frame);
    if (!w.canvas)
        return;
    if (!w.tree) {
        AfxMessageBox(61295);
        return;
    }
    CBarFormView* tree = w.tree;
    // The insertion goes through the tree pane, so the visible tree and the stored page get the
    // region in one step.
    const int rc = SaveRegion(frame.m_currentExam, tree->State(), w.canvas->Model(),
                              [tree](CLump* lump) { return tree->InsertLump(lump); });
    if (rc == 61352)
        return;  // the tree panel showed it
    if (rc == 0) {
        // Set to 0 only after the region has gone in; a refused save leaves the flag as it was.
        frame.m_templateSaved.store(0);
        tree->RefreshPanels();
    }
    w.canvas->Repaint();
    ShowResult(rc);
}

void OnDeleteRegion(CMainFrame& frame) {
    CTemplateWindowPanes w = ActiveTemplateWindow(frame);
    if (!w.canvas || !w.tree)
        return;
    CBarFormView* tree = w.tree;
    // DeleteRegion works on the state and model alone; the two callbacks let it drop the tree item
    // and rebuild the frame's dataset at the right points of its own sequence.
    const int rc = DeleteRegion(
        tree->State(), w.canvas->Model(), [tree](CLump* lump) { tree->RemoveLumpItem(lump); },
        [&frame] { return RebuildFrameDataset(frame); });
    if (rc != 0) {
        w.canvas->Repaint();
        AfxMessageBox(rc);
        return;
    }
    frame.m_templateSaved.store(0);
    if (w.toolbar)
        for (int id : {1129, 1135, 1197, 1198})
            w.toolbar->EnableButton(id, true);
    tree->ShowPanelSlot(-1);
    tree->RefreshPanels();
    w.canvas->Repaint();
}

// Reads the current page's picture from its file again, first into the dataset record used for
// recognition and then into the canvas. Without a matching record only the canvas is reloaded.
void OnReloadImage(CMainFrame& frame) {
    CTemplateWindowPanes w = ActiveTemplateWindow(frame);
    if (!w.canvas || !w.tree || !w.canvas->Model().currentPage)
        return;
    CPage* page = w.canvas->Model().currentPage;
    CTemplateEditorState& s = w.tree->State();
    CTempletDataset* ds = frame.m_dataset;
    if (ds && s.currentTemplateIndex >= 0 && s.currentTemplateIndex < ds->templateCount) {
        CDatasetTemplate& t = ds->templates[s.currentTemplateIndex];
        if (s.currentPageIndex >= 0 && s.currentPageIndex < t.pageCount) {
            CDatasetPage& record = t.pages[s.currentPageIndex];
            // Both images are dropped before reading, so a failed read cannot leave the old
            // black-and-white image beside a missing picture.
            record.image.release();
            record.binaryImage.release();
            if (load_image_file(record.image, page->GetImagePath(), page->GetImage(), 1) == 0 &&
                !record.image.empty()) {
                // This is a second header on the same pixels. For a colour picture cvtColor gives
                // grey a buffer of its own, so record.image keeps its colours.
                cv::Mat grey = record.image;
                if (grey.channels() != 1)
                    cv::cvtColor(record.image, grey, cv::COLOR_BGR2GRAY);
                // With THRESH_OTSU the 0 is ignored and the threshold is computed from the
                // picture; pixels above it become 255, the others 0.
                cv::threshold(grey, record.binaryImage, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU);
            }
        }
    }
    w.canvas->ReloadPageImage();
    w.canvas->Repaint();
}

void OnEditImage(CMainFrame& frame) {
    CTemplateWindowPanes w = ActiveTemplateWindow(frame);
    if (!w.canvas || !w.canvas->Model().currentPage)
        return;
    const CImageEditorCommand cmd =
        ImageEditorCommand(frame.GetConfigIniPath(), w.canvas->Model().currentPage->GetImagePath());
    // The path is passed as a list entry, so spaces in it do not split it. Nothing here waits for
    // the editor; command 32877 reads the changed file again.
    QProcess::startDetached(ToQString(cmd.program), {ToQString(cmd.argument)});
}

void InstallCommands(CKarveloUIDoc& doc) {
    CMainFrame* main = doc.GetMainFrame();
    if (!main)
        return;
    // The handlers below capture the frame by reference, so it has to outlive any command the
    // document can still run.
    CMainFrame& frame = *main;
    doc.SetBeforeTemplateEditor([&frame] {
        // Without a subject the tree panel says so; no second message here.
        if (!CurrentCourse(frame))
            return;
        const int rc = RebuildFrameDataset(frame);
        if (rc != 0)
            AfxMessageBox(rc);
    });
    doc.SetCommandHandler(32908, [&doc, &frame] {
        if (!doc.CheckCurrentExam())
            return;
        // A subject read back from the database (after a restart) has its
        // template folder but none of its templates: they are read from the
        // folder first, or the editor would open empty.
        CCourse* course = CurrentCourse(frame);
        if (course && course->GetIsHaveTemplate() && course->empty()) {
            CTemplateMessages reasons;
            if (ImportTemplateXml(course, course->GetTemplatePath(), &reasons) != 1) {
                // Drops whatever a failed import has left, so that the empty() test above holds
                // again and the next try imports afresh instead of opening a half-read subject.
                course->clear_mem();
                CString text = LoadStringById(61376);
                for (const CTemplateMessage& m : reasons)
                    text += "\n" + TemplateMessageText(m);
                AfxMessageBox(text.GetString(), MB_OK | MB_ICONWARNING);
                return;
            }
        }
        doc.OpenChildView(kViewTemplateEditor, LoadStringById(61324));
    });
    // The result of FindRegionTool is dereferenced unchecked, so each id in this list needs a row
    // in the tool table. An id added here must be added there too.
    for (unsigned id : {32938u, 32939u, 32880u, 32883u, 32941u, 32885u, 32888u, 32943u, 32899u})
        doc.SetCommandHandler(id, [&frame, id] { OnRegionTool(frame, *FindRegionTool(id)); });
    doc.SetCommandHandler(32936, [&frame] {
        CTemplateWindowPanes w = ActiveTemplateWindow(frame);
        if (!w.canvas)
            return;
        // Bubble mode 1 makes LayOutBubbles ask for a picked bubble. The earlier pick is reset so
        // that a new one has to be drawn for this block.
        w.canvas->Model().bubbleMode = 1;
        w.canvas->Model().isDrawing = 1;
        w.canvas->Model().pickedBubble.reset();
        w.canvas->Repaint();
    });
    doc.SetCommandHandler(32958, [&frame] {
        CTemplateWindowPanes w = ActiveTemplateWindow(frame);
        if (!w.canvas)
            return;
        ClearCanvasWork(w.canvas->Model());
        w.canvas->Repaint();
    });
    doc.SetCommandHandler(32900, [&frame] {
        const CTemplateWindowPanes w = ActiveTemplateWindow(frame);
        if (!w.canvas)
            return;
        w.canvas->SetZoom(CCanvasTransform::ZoomIn(w.canvas->Zoom()));
        // Reads the zoom back from the canvas, so it must come after SetZoom.
        SyncZoomButtons(w);
    });
    doc.SetCommandHandler(32901, [&frame] {
        const CTemplateWindowPanes w = ActiveTemplateWindow(frame);
        if (!w.canvas)
            return;
        w.canvas->SetZoom(CCanvasTransform::ZoomOut(w.canvas->Zoom()));
        SyncZoomButtons(w);
    });
    doc.SetCommandHandler(32887, [&frame] { OnEditImage(frame); });
    doc.SetCommandHandler(32877, [&frame] { OnReloadImage(frame); });
    doc.SetCommandHandler(32935, [&frame] {
        CTemplateWindowPanes w = ActiveTemplateWindow(frame);
        if (!w.canvas || !w.tree)
            return;
        const int rc = LayOutBubbles(w.tree->State(), w.canvas->Model(), frame.m_dataset);
        w.canvas->Repaint();
        ShowResult(rc);
    });
    doc.SetCommandHandler(32893, [&frame] { OnSaveRegion(frame); });
    doc.SetCommandHandler(32906, [&frame] { OnDeleteRegion(frame); });
    doc.SetCommandHandler(32896, [&frame] {
        CTemplateWindowPanes w = ActiveTemplateWindow(frame);
        // With no template window active the tree is null and the dialog gets index 0.
        CCheckTemplateDlg dlg(CurrentCourse(frame), w.tree ? w.tree->State().currentTemplateIndex : 0,
                              &frame);
        dlg.DoModal();
    });
    doc.SetCommandHandler(32903, [&frame] { OnSaveTemplates(frame); });
    doc.SetCommandHandler(32904, [&frame] { OnExportTemplates(frame); });
    doc.SetCommandHandler(32902, [&frame] {
        CDefineRelationDlg dlg(CurrentCourse(frame), &frame);
        dlg.DoModal();
    });
}

}  // namespace

void InstallTemplateCommands(CMainFrame& frame) {
    if (CKarveloUIDoc* doc = frame.GetDocument())
        InstallCommands(*doc);
}

CTemplateWindowPanes ActiveTemplateWindow(CMainFrame& frame) {
    CTemplateWindowPanes panes;
    CChildFrame* child = frame.GetActiveChild();
    // QMdiArea keeps a current subwindow even while another window has the focus, so commands can
    // still find the editor then.
    if (!child && frame.GetMdiArea())
        child = qobject_cast<CChildFrame*>(frame.GetMdiArea()->currentSubWindow());
    if (!child || child->GetViewKind() != kViewTemplateEditor)
        return panes;
    CSplitterWnd* outer = child->GetOuterSplitter();
    CSplitterWnd* inner = child->GetInnerSplitter();
    if (!outer || !inner)
        return panes;
    // The outer splitter holds the tree; the inner one holds the toolbar above the canvas. A pane
    // of another class casts to null, which is why callers test each pane they use.
    panes.tree = qobject_cast<CBarFormView*>(outer->GetPane(0, 0));
    panes.toolbar = qobject_cast<CImageControlView*>(inner->GetPane(0, 0));
    panes.canvas = qobject_cast<CImageView*>(inner->GetPane(1, 0));
    return panes;
}

int RebuildFrameDataset(CMainFrame& frame) {
    CDatasetOwner& owner = Owner(frame);
    CTemplateMessages messages;
    const int rc = RebuildTempletDataset(owner.slot, CurrentCourse(frame),
                                         ImageStoreFolder(frame.m_currentExam), &messages);
    // A successful build has freed the previous dataset, so the frame's pointer must be renewed at
    // once. After a failure the slot is unchanged and this sets the same pointer again.
    frame.m_dataset = owner.slot.dataset.get();
    // What the build could not take (a page image, a region) is said in one box.
    if (rc == 0 && !messages.empty()) {
        CString text;
        for (const CTemplateMessage& m : messages) {
            if (!text.IsEmpty())
                text += "\n";
            text += TemplateMessageText(m);
        }
        AfxMessageBox(text.GetString(), MB_OK | MB_ICONWARNING);
    }
    return rc;
}

CImageEditorCommand ImageEditorCommand(const CString& configIni, const CString& imagePath) {
    CString program =
        GetPrivateProfileString("template", "image_editor", "xdg-open", 1024, configIni.GetString());
    // The default above serves a missing key; trimming also catches a value made only of blanks,
    // which would otherwise be started as a program.
    program.Trim();
    if (program.IsEmpty())
        program = "xdg-open";
    return {program, imagePath};
}

void InstallTemplateWindow() {
    static bool installed = false;
    if (installed)
        return;
    // A second call would add the document plug again and install the handlers twice.
    installed = true;
    RegisterViewClass("CBarFormView",
                      [](CKarveloUIDoc* d, QWidget* p) -> CView* { return new CBarFormView(d, p); });
    RegisterViewClass("CImageControlView",
                      [](CKarveloUIDoc* d, QWidget* p) -> CView* { return new CImageControlView(d, p); });
    RegisterViewClass("CImageView",
                      [](CKarveloUIDoc* d, QWidget* p) -> CView* { return new CImageView(d, p); });
    CKarveloUIApp::AddDocumentPlug([](CMainFrame& frame) { InstallTemplateCommands(frame); });
}
