/*
 * Drives the main window, its document and its child windows through the ShellTest fixture and
 * checks what a user would see. Several tests take the same path: put state into Frame(), open a
 * child with Doc().OpenChildView, pick it up with GetLastOpenedFrame, then look at its widgets and
 * at the messages that m_responder recorded. Frame() builds the window on demand, so
 * m_frame.reset() makes the next call build a new one. Language and registered view classes
 * outlive a window, so the tests that change them put them back at their end.
 */
#include <dlfcn.h>

#include <QFile>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPointer>
#include <QProgressBar>
#include <QToolBar>
#include <QToolButton>
#include <thread>

#include "ShellFixture.h"
#include "afx/module.h"
#include "afx/profile.h"
#include "afx/testing/ServiceCheck.h"
#include "element/Dictionary.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/SplitterWnd.h"
#include "ui/shell/View.h"
#include "ui/shell/ViewFactory.h"

namespace {

// One expected pane. Row and column count within the splitter that `inner` selects. Width and
// height are the initial size the view reports, which can differ from its size on screen.
struct Pane {
    bool inner;  // in the inner splitter
    int row, col;
    const char* className;
    int width, height;
};

// Rows and columns describe the outer splitter only. The order of `panes` matters: the first must
// be the outer pane (0, 0), and with an inner splitter the second must be its top pane, because
// the test reads both by position.
struct KindLayout {
    int kind;
    int rows, cols;
    std::vector<Pane> panes;
};

// Kinds with inner panes list no outer pane (0, 1), since that cell holds the inner splitter. For
// 701 this gives CBarFormView on the left, and on the right CImageControlView above CImageView.
const std::vector<KindLayout> kKinds = {
    {701,
     1,
     2,
     {{false, 0, 0, "CBarFormView", 215, 100},
      {true, 0, 0, "CImageControlView", 350, 100},
      {true, 1, 0, "CImageView", 350, 240}}},
    {702,
     2,
     1,
     {{false, 0, 0, "CStuInfoControlView", 100, 60}, {false, 1, 0, "CStudentInfoListView", 100, 700}}},
    {703,
     1,
     2,
     {{false, 0, 0, "CIdentificationFormView", 185, 100},
      {true, 0, 0, "CResultListView", 350, 400},
      {true, 1, 0, "CErrorListView", 350, 240}}},
    {704,
     1,
     2,
     {{false, 0, 0, "CVerificationNumFormView", 205, 35},
      {true, 0, 0, "CVerificationNumListView", 350, 300},
      {true, 1, 0, "CVerificationNumStuListView", 350, 240}}},
    {705, 1, 2, {{false, 0, 0, "CFindCharFormView", 240, 100}, {false, 0, 1, "CFindCharListView", 100, 100}}},
    {706,
     1,
     2,
     {{false, 0, 0, "CObjectiveResultFormView", 200, 100},
      {false, 0, 1, "CObjectiveListFormView", 100, 100}}},
    {707,
     1,
     2,
     {{false, 0, 0, "CDefineAdmissionFormView", 240, 100},
      {false, 0, 1, "CDefineAdmissionListView", 100, 100}}},
    {708,
     1,
     2,
     {{false, 0, 0, "CFindImageFormView", 240, 100}, {false, 0, 1, "CFindImageListView", 100, 100}}},
    {709, 1, 1, {{false, 0, 0, "CIdentificationScannerFormView", 600, 800}}},
};

TEST_F(ShellTest, EveryViewKindBuildsItsPanesInPlaceWithTheirInitialSizes) {
    AddCurrentExam();
    for (const KindLayout& k : kKinds) {
        SCOPED_TRACE(k.kind);
        ASSERT_TRUE(Doc().OpenChildView(k.kind, "screen"));
        CChildFrame* frame = Doc().GetLastOpenedFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_TRUE(frame->isMaximized());
        // The second part of the caption is the string passed to OpenChildView.
        EXPECT_EQ(frame->windowTitle(), QString::fromUtf8("期中考試 : screen"));
        // Sizes are read from the real widgets further down, so pending layout events have to run
        // first.
        SpinEvents(30);
        CSplitterWnd* outer = frame->GetOuterSplitter();
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->GetRowCount(), k.rows);
        EXPECT_EQ(outer->GetColumnCount(), k.cols);
        // Must name the same kinds as the entries in kKinds with inner panes. A new kind of that
        // sort has to be added here too, or the assertion below stops the test.
        const bool hasInner = k.kind == 701 || k.kind == 703 || k.kind == 704;
        ASSERT_EQ(frame->GetInnerSplitter() != nullptr, hasInner);
        if (hasInner) {
            EXPECT_EQ(outer->GetPane(0, 1), frame->GetInnerSplitter());
        }
        for (const Pane& p : k.panes) {
            SCOPED_TRACE(p.className);
            CSplitterWnd* splitter = p.inner ? frame->GetInnerSplitter() : outer;
            // The cast gives null for an empty cell or a widget of another class, and the
            // assertion then stops the test before the view is used.
            auto* view = qobject_cast<CView*>(splitter->GetPane(p.row, p.col));
            ASSERT_NE(view, nullptr);
            EXPECT_STREQ(view->GetRuntimeClassName(), p.className);
            EXPECT_EQ(view->GetInitialSize(), QSize(p.width, p.height));
            EXPECT_EQ(view->GetDocument(), &Doc());
        }
        // The first column (or row) has its initial size; the last takes the rest.
        const Pane& first = k.panes.front();
        QWidget* firstPane = outer->GetPane(0, 0);
        // For 701 the left pane must be 215 wide, and for 702 the top pane 60 high. Kind 709 has
        // one row and one column, so neither check applies and its 600 by 800 is compared only as
        // the reported initial size.
        if (k.cols == 2) {
            EXPECT_EQ(firstPane->width(), first.width);
        }
        if (k.rows == 2) {
            EXPECT_EQ(firstPane->height(), first.height);
        }
        if (hasInner) {
            // panes[1] is the top inner pane: 100 high for 701, 400 for 703 and 300 for 704.
            EXPECT_EQ(frame->GetInnerSplitter()->GetPane(0, 0)->height(), k.panes[1].height);
            // The panes in this column ask for a width of 350, so more than 500 shows that the
            // column was stretched over the remaining space.
            EXPECT_GT(outer->GetPane(0, 1)->width(), 500);
        }
        frame->close();
        SpinEvents(10);
    }
    // Covers closing as well as opening: 701 and 703 can object to being closed, but must stay
    // silent when nothing is unsaved or running.
    EXPECT_TRUE(m_responder->Records().empty());
}

TEST_F(ShellTest, RegisteredViewClassReplacesItsPlaceholder) {
    // Reports the same class name as the placeholder, so the name cannot tell the two apart and
    // the test has to ask IsPlaceholderView.
    struct CFindCharFormViewReal : CView {
        using CView::CView;
        const char* GetRuntimeClassName() const override { return "CFindCharFormView"; }
    };
    AddCurrentExam();
    ASSERT_TRUE(Doc().OpenChildView(705, "q"));
    auto* placeholder = qobject_cast<CView*>(Doc().GetLastOpenedFrame()->GetOuterSplitter()->GetPane(0, 0));
    EXPECT_TRUE(IsPlaceholderView(placeholder));
    // The new class is expected in a window opened after this call, which is why kind 705 is
    // opened a second time.
    RegisterViewClass("CFindCharFormView",
                      [](CKarveloUIDoc* d, QWidget* p) -> CView* { return new CFindCharFormViewReal(d, p); });
    ASSERT_TRUE(Doc().OpenChildView(705, "q"));
    auto* real = qobject_cast<CView*>(Doc().GetLastOpenedFrame()->GetOuterSplitter()->GetPane(0, 0));
    EXPECT_FALSE(IsPlaceholderView(real));
    // Ends the override, so that later tests in the same process do not get this local class.
    RegisterViewClass("CFindCharFormView", nullptr);
}

TEST_F(ShellTest, TemplateWindowAsksBeforeClosingUnsavedAndRecognitionWindowWaitsForItsWork) {
    AddCurrentExam();
    CMainFrame& f = Frame();
    // Returns a QPointer because it turns null when the window is destroyed; a plain pointer would
    // dangle after a successful close.
    auto open = [&](int kind) {
        EXPECT_TRUE(Doc().OpenChildView(kind, "w"));
        return QPointer<CChildFrame>(Doc().GetLastOpenedFrame());
    };
    // 701: saved closes without a question; unsaved asks string 287.
    auto t = open(701);
    EXPECT_TRUE(t->close());
    EXPECT_TRUE(m_responder->Records().empty());
    // Zero stands for an unsaved template, and 1 puts it back to saved.
    f.m_templateSaved = 0;
    t = open(701);
    // The answer has to be queued first, because the question is asked and answered inside
    // close().
    m_responder->QueueAnswer(IDNO);
    EXPECT_FALSE(t->close());
    EXPECT_EQ(m_responder->LastText(), Text(287));
    // MB_DEFBUTTON2 makes No the default button. The next close has no queued answer, takes that
    // default and so keeps the window.
    EXPECT_EQ(m_responder->Records().back().type, MB_YESNO | MB_DEFBUTTON2);
    EXPECT_FALSE(t->close());  // Enter keeps the window
    m_responder->QueueAnswer(IDYES);
    EXPECT_TRUE(t->close());
    // Qt defers the deletion of a closed window to the event loop, so the pointer is checked only
    // after events have run.
    SpinEvents(10);
    EXPECT_TRUE(t.isNull());
    f.m_templateSaved = 1;

    // 703: a running recognition (288), then a running upload (289).
    auto r = open(703);
    // Starts the count that ends at three: one message for the recognition, one for the upload and
    // one for the refused close of the main window. The last close of the child adds none.
    m_responder->Clear();
    f.m_recognitionIdle = 0;
    EXPECT_FALSE(r->close());
    EXPECT_EQ(m_responder->LastText(), Text(288));
    // Recognition is made idle again before the upload is marked as running, so that only the
    // upload can hold the window.
    f.m_recognitionIdle = 1;
    f.m_uploadDone = 0;
    EXPECT_FALSE(r->close());
    EXPECT_EQ(m_responder->LastText(), Text(289));
    // The main window does not close over it either.
    EXPECT_FALSE(f.close());
    f.m_uploadDone = 1;
    EXPECT_TRUE(r->close());
    EXPECT_EQ(m_responder->Records().size(), 3u);
}

TEST_F(ShellTest, BarcodeLibraryLoadsFromTheProgramFolderOnlyAndIsOptional) {
    EXPECT_EQ(Frame().GetBarcodeModule(), nullptr);  // none beside the program
    EXPECT_TRUE(m_responder->Records().empty());
    // Drops the window that has already looked and found nothing; the next Frame() call builds one
    // that looks again after the copy.
    m_frame.reset();
    // The build puts the library beside the test binary, while the window searches m_folder. The
    // null result above must therefore hold even when the library has been built.
    const QString built = ToQString(JoinPath(GetModuleDirectory(), "libZebrin.so"));
    if (!QFile::exists(built))
        KARVELO_SERVICE_MISSING("libZebrin.so is not built");
    ASSERT_TRUE(QFile::copy(built, ToQString(JoinPath(m_folder, "libZebrin.so"))));
    void* module = Frame().GetBarcodeModule();
    ASSERT_NE(module, nullptr);
    // Looking up a symbol shows that the handle is a loaded library that exports the entry point,
    // which a non-null pointer alone would not.
    EXPECT_NE(dlsym(module, "BarcodeRead"), nullptr);
}

TEST_F(ShellTest, KindZeroFrameShowsTheStartPage) {
    // Built directly instead of through OpenChildView, so no kind is chosen. OnCreateClient must
    // then set a single view as the widget and create no splitter.
    CChildFrame frame(&Frame());
    ASSERT_TRUE(frame.OnCreateClient(&Doc()));
    auto* view = qobject_cast<CView*>(frame.widget());
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->GetRuntimeClassName(), "CKarveloUIView");
    EXPECT_EQ(frame.GetOuterSplitter(), nullptr);
}

TEST_F(ShellTest, TypeCompatibilityFollowsTheContainAllFlags) {
    CMainFrame& f = Frame();
    // With no types loaded the answer is no, although both names are unknown. Once the dictionary
    // has entries, an unknown name is accepted instead.
    EXPECT_FALSE(f.IsTypeCompatible("理科", "文科"));  // empty dictionary
    auto addType = [&](const char* name, const char* alias, int all) {
        CType* t = CType::New(name, alias);
        t->SetIsContainAll(all);
        f.m_typeDictionary.push_back(t);
    };
    addType("理科", "lk", 0);
    addType("文科", "wk", 0);
    EXPECT_FALSE(f.IsTypeCompatible("理科", "文科"));
    EXPECT_TRUE(f.IsTypeCompatible("理科", "理科"));
    EXPECT_TRUE(f.IsTypeCompatible("藝術", "文科"));  // unknown name: compatible with every type
    // An empty name does not count as an unknown one and is refused.
    EXPECT_FALSE(f.IsTypeCompatible("", "文科"));
    EXPECT_EQ(f.GetContainAllTypeName(), "");
    addType("綜合", "zh", 1);
    // The flag on one of the two types is enough; 文科 itself still has it at 0.
    EXPECT_TRUE(f.IsTypeCompatible("綜合", "文科"));
    EXPECT_EQ(f.IsContainAllType("綜合"), 1);
    EXPECT_EQ(f.IsContainAllType("理科"), 0);
    // An unknown name passes as compatible, yet it is not reported as a type that contains all.
    EXPECT_EQ(f.IsContainAllType("無"), 0);
    EXPECT_EQ(f.GetContainAllTypeName(), "綜合");
}

TEST_F(ShellTest, AReloadNeverLeavesTheCurrentExamPointingAtAFreedNode) {
    // No server answers on port 1: the failed reload keeps the lists, and the
    // current exam stays on its own (still listed) node.
    const CString ini = m_folder + "/config.ini";
    WritePrivateProfileString("data_base", "server_name", "127.0.0.1", ini);
    WritePrivateProfileString("data_base", "port", "1", ini);
    CMainFrame& f = Frame();
    CExamination* exam = AddCurrentExam();
    EXPECT_FALSE(f.LoadExamsAndDictionaries());
    EXPECT_TRUE(f.m_listsReadFailed);  // so no command saves over the stored lists
    ASSERT_EQ(f.m_examList.size(), 1);
    // Compares addresses, not contents: the list must still hold the very node that m_currentExam
    // points to, not an equal copy.
    EXPECT_EQ(f.m_examList.item(0), exam);
    EXPECT_EQ(f.m_currentExam, exam);
    // Without a current exam the commands that need one refuse instead of
    // reading freed memory.
    f.m_examList.clear_mem();
    f.m_currentExam = nullptr;
    f.Router().SendCommand(32917);
    EXPECT_EQ(m_responder->LastText(), Text(174));
}

TEST_F(ShellTest, WorkerProgressReachesTheStatusPanesThroughTheUiThread) {
    CMainFrame& f = Frame();
    // The panes are found by object name, which is their number written as text.
    auto* state = f.findChild<QLabel*>("103");
    auto* count = f.findChild<QLabel*>("102");
    auto* progress = f.findChild<QProgressBar*>("101");
    ASSERT_TRUE(state && count && progress);
    // Nothing to say yet: the panes are empty, not placeholder words.
    EXPECT_TRUE(count->text().isEmpty());
    EXPECT_TRUE(state->text().isEmpty());
    EXPECT_EQ(progress->maximum(), 999);
    // The worker touches only Status() and RefreshStatus(), because Qt widgets may be used from
    // the UI thread alone.
    std::thread worker([&] {
        f.Status().SetProgressRange(50);
        for (int i = 0; i <= 50; ++i) {
            f.Status().SetProgressPos(i);
            f.Status().SetCountText(CString(std::to_string(i)) + "/50");
            f.RefreshStatus();
        }
        // Set last on purpose: once this text shows in the label, the final count and position
        // have already been stored.
        f.Status().SetStateText("識別中");
        f.RefreshStatus();
    });
    // The UI thread is blocked here while the worker calls RefreshStatus 52 times, so that call
    // must not wait for the UI thread or both would hang. The labels change only when events run
    // afterwards.
    worker.join();
    ASSERT_TRUE(SpinUntil([&] { return state->text() == QString::fromUtf8("識別中"); }, 3000));
    EXPECT_EQ(count->text(), "50/50");
    EXPECT_EQ(progress->maximum(), 50);
    EXPECT_EQ(progress->value(), 50);
}

TEST_F(ShellTest, ToolbarAndMenusCarryTheShellTextsInEachLanguage) {
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SCOPED_TRACE(lang);
        SetUiLanguage(lang);
        // The language is switched first, so that the new window takes its texts in that language.
        m_frame.reset();
        CMainFrame& f = Frame();
        QToolBar* bar = f.GetMainToolBar();
        EXPECT_EQ(bar->windowTitle().toStdString(), LoadStringById(124, lang).str());
        QStringList texts;
        for (QAction* a : bar->actions())
            texts << a->iconText();
        QStringList want;
        for (int id : {61316, 273, 275, 276})
            want << QString::fromUtf8(LoadStringById(id, lang).GetString());
        // Comparing whole lists checks the order too, and fails on an extra action.
        EXPECT_EQ(texts, want);
        // The string begins with a line break, and Mid(1) cuts it off before the comparison.
        EXPECT_EQ(f.Router().Action(32911)->toolTip().toStdString(),
                  LoadStringById(32911, lang).Mid(1).str());  // "\n<tooltip>"
        EXPECT_EQ(Doc().GetTitle(), LoadStringById(61340, lang));
        EXPECT_EQ(f.windowTitle().toStdString(), LoadStringById(128, lang).str());
    }
    SetUiLanguage(kLangTraditional);
}

TEST_F(ShellTest, CaptionStaysTheProductTitleWhileAChildIsMaximised) {
    AddCurrentExam();
    CMainFrame& f = Frame();
    const QString title = QString::fromUtf8(Text(128).GetString());
    ASSERT_TRUE(Doc().OpenChildView(702, "screen"));
    CChildFrame* child = Doc().GetLastOpenedFrame();
    ASSERT_TRUE(child->isMaximized());
    SpinEvents(30);
    // Qt by default adds the title of a maximised child to the main window's caption, which must
    // not happen here.
    EXPECT_EQ(f.windowTitle(), title);
    // Renaming a maximised child, and restoring and maximising it again, are further moments at
    // which Qt would rebuild the caption.
    child->setWindowTitle("renamed");
    SpinEvents(30);
    EXPECT_EQ(f.windowTitle(), title);
    child->showNormal();
    child->showMaximized();
    SpinEvents(30);
    EXPECT_EQ(f.windowTitle(), title);
}

TEST_F(ShellTest, LookNamesLeaveTheStringsOfOtherScreensAlone) {
    // Strings 214-218 belong to the recognition errors, the elective
    // captions and the number words; the look commands share their ids only.
    const struct {
        int id;
        const char* text;
    } kShared[] = {{214, "准考證號重複！"}, {215, "選"}, {216, "答題區域"}, {217, "零"}, {218, "一"}};
    for (const auto& s : kShared)
        EXPECT_EQ(Text(s.id), s.text) << s.id;
    CMainFrame& f = Frame();
    QStringList names;
    for (unsigned id = 210; id <= 218; ++id) {
        // The name is taken from the action and not from Text(id), because for 214 to 218 that
        // string belongs to another screen.
        const QString name = f.Router().Action(id)->text();
        EXPECT_FALSE(name.isEmpty()) << id;
        // `names` holds the names of the lower ids, so each new one is compared with all before
        // it.
        EXPECT_FALSE(names.contains(name)) << id;
        for (const auto& s : kShared)
            EXPECT_NE(name, QString::fromUtf8(s.text)) << id;
        names << name;
    }
}

}  // namespace

namespace {

// After a restart the exam stored as current is current again.
TEST_F(ShellTest, TheExamStoredAsCurrentIsTheCurrentOneAtStart) {
    CElement exams;
    EXPECT_EQ(CMainFrame::MarkedCurrentExam(exams), nullptr);
    CExamination* marks[3];
    for (int i = 0; i < 3; ++i) {
        marks[i] = CExamination::New(CString("exam" + std::to_string(i)), CString("e" + std::to_string(i)), "g");
        exams.push_back(marks[i]);
    }
    EXPECT_EQ(CMainFrame::MarkedCurrentExam(exams), nullptr);
    marks[0]->SetIsCurrent(1);
    EXPECT_EQ(CMainFrame::MarkedCurrentExam(exams), marks[0]);
    marks[2]->SetIsCurrent(1);  // two marked: the last, as project management takes it
    EXPECT_EQ(CMainFrame::MarkedCurrentExam(exams), marks[2]);

    // The exam chosen last is kept in config.ini and found again by its alias.
    const CString ini = Frame().GetConfigIniPath();
    EXPECT_EQ(CMainFrame::RememberedCurrentExam(exams, ini), nullptr);
    Frame().m_currentExam = marks[1];
    // Stores the alias of m_currentExam, here "e1", which the next check finds again in the list.
    ASSERT_TRUE(Frame().RememberCurrentExam());
    EXPECT_EQ(CMainFrame::RememberedCurrentExam(exams, ini), marks[1]);
    // At a fresh start nothing is marked: the remembered exam is current and
    // marked so, or the project management would show none current and drop
    // it when closed with OK.
    for (CExamination* e : marks)
        e->SetIsCurrent(0);
    // This call also changes the list: it marks the exam it takes from config.ini, as the next two
    // checks show.
    EXPECT_EQ(CMainFrame::CurrentExamAtStart(exams, ini), marks[1]);
    EXPECT_EQ(marks[1]->GetIsCurrent(), 1);
    EXPECT_EQ(CMainFrame::MarkedCurrentExam(exams), marks[1]);
    marks[2]->SetIsCurrent(1);  // a marked exam wins over the remembered one
    EXPECT_EQ(CMainFrame::CurrentExamAtStart(exams, ini), marks[2]);
    // Remembering no exam clears the stored choice. It also keeps the window from pointing at a
    // node that the loop below deletes.
    Frame().m_currentExam = nullptr;
    ASSERT_TRUE(Frame().RememberCurrentExam());
    EXPECT_EQ(CMainFrame::RememberedCurrentExam(exams, ini), nullptr);
    while (!exams.empty()) {
        CElement* e = exams.begin();
        // The node is taken out of the list before it is deleted, so the list never holds a freed
        // one.
        exams.pop_front();
        CElement::Delete(e);
    }
}

}  // namespace
