/*
 * Checks message boxes, command routing, dialogs and the status bridge against real Qt objects. A
 * box or dialog blocks the test body in its own event loop, so a test either installs a responder
 * that answers in place of the box, or sets a timer beforehand that finds the open window and acts
 * on it. Where a worker needs the UI thread, SpinUntil keeps its loop running. The message box
 * hook and the command router are global and are put back to null when a test is over.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <thread>

#include "afx/stringtable.h"
#include "qtafx/cmdtarget.h"
#include "qtafx/dialog.h"
#include "qtafx/messagebox.h"
#include "qtafx/statusbridge.h"
#include "qtafx/testapp.h"
#include "qtafx/uithread.h"

namespace {

void SpinUntil(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class QtAfx : public ::testing::Test {
protected:
    // The language is fixed because later tests compare button texts with 是 and 否.
    void SetUp() override {
        EnsureTestApplication();
        SetUiLanguage(kLangTraditional);
    }
    void TearDown() override { SetDoMessageBoxHook(nullptr); }
};

TEST_F(QtAfx, ResponderRecordsAndAnswersEveryBoxWithQueuedOrDefaultAnswers) {
    CMessageBoxResponder responder;
    // One answer for three boxes: the first takes IDNO, and the others fall back to their default
    // button.
    responder.QueueAnswer(IDNO);
    SetMessageBoxCaption("Karvelo");
    EXPECT_EQ(AfxMessageBox("first?", MB_YESNO), IDNO);
    EXPECT_EQ(AfxMessageBox("second?", MB_YESNO | MB_ICONQUESTION), IDYES);  // first button
    EXPECT_EQ(AfxMessageBox("third", MB_OK), IDOK);
    auto records = responder.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].text, "first?");
    EXPECT_EQ(records[0].caption, "Karvelo");
    EXPECT_EQ(records[1].type, MB_YESNO | MB_ICONQUESTION);
    // A box asked on a worker thread reaches the responder too.
    int answer = 0;
    std::thread worker([&] { answer = AfxMessageBox("from worker", MB_OKCANCEL); });
    // No event loop runs during join, so the responder must answer without the UI thread or the
    // test would hang here.
    worker.join();
    EXPECT_EQ(answer, IDOK);
    EXPECT_EQ(responder.LastText(), "from worker");
}

TEST_F(QtAfx, HookDecidesTypeAndAnswerAndStringIdsGiveTheirText) {
    CMessageBoxResponder responder;
    // The hook turns a type of its own into a yes/no box and its answer into OK: 0x01000000 is
    // asked as MB_YESNO, the responder gives IDYES by default, and the caller gets IDOK.
    SetDoMessageBoxHook([](const CString& text, unsigned type, unsigned) {
        int r = ShowMessageBox(text, "cap", type == 0x01000000 ? MB_YESNO : type);
        return r == IDYES ? IDOK : r;
    });
    EXPECT_EQ(AfxMessageBox("q", 0x01000000), IDOK);
    EXPECT_EQ(responder.Records().back().type, MB_YESNO);
    AfxMessageBox(39003);
    EXPECT_EQ(responder.LastText(), LoadStringById(39003));
}

TEST_F(QtAfx, RealBoxFromWorkerIsShownByTheUiThreadWithLocalisedButtons) {
    // No responder: the box really opens; a timer on the UI thread answers.
    QString seenText;
    QStringList buttons;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seenText = box->text();
        for (auto* b : box->buttons())
            buttons << b->text();
        // The text of 39004 is the No button's, so the answer is IDNO.
        for (auto* b : box->buttons())
            if (b->text() == QString::fromUtf8(LoadStringById(39004).GetString()))
                b->click();
    });
    timer.start();
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = ShowMessageBox("問題", "cap", MB_YESNO); });
    // Joining at once would deadlock, since the worker waits for this thread to show the box. Zero
    // means no answer yet.
    SpinUntil([&] { return answer.load() != 0; });
    worker.join();
    EXPECT_EQ(answer.load(), IDNO);
    EXPECT_EQ(seenText, QString::fromUtf8("問題"));
    EXPECT_EQ(buttons, (QStringList{QString::fromUtf8("是"), QString::fromUtf8("否")}));
}

TEST_F(QtAfx, EnterTakesTheDefaultButtonSoASecondDefaultAnswersNo) {
    // Each row is checked twice, by DefaultAnswerFor and by Enter on the real box, so the two
    // cannot drift apart. MB_DEFBUTTON2 on OK/Cancel makes Cancel the default, hence IDCANCEL.
    const struct {
        unsigned type;
        int enter;
    } cases[] = {
        {MB_YESNO, IDYES},
        {MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING, IDNO},
        {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultAnswerFor(c.type), c.enter) << c.type;
        // The real box: Enter on it.
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                QTest::keyClick(box, Qt::Key_Return);
        });
        timer.start();
        EXPECT_EQ(ShowMessageBox("刪除？", "cap", c.type), c.enter) << c.type;
    }
}

// A box whose window is hidden, closed or deleted before or while it waits
// stays shown over a live window and still answers.
TEST_F(QtAfx, BoxStaysShownOverALiveWindowWhenItsOwnGoes) {
    enum class Fate { HiddenBefore, HiddenWhileWaiting, ClosedWhileWaiting, DeletedWhileWaiting };
    for (Fate fate : {Fate::HiddenBefore, Fate::HiddenWhileWaiting, Fate::ClosedWhileWaiting,
                      Fate::DeletedWhileWaiting}) {
        SCOPED_TRACE(static_cast<int>(fate));
        QMainWindow main;
        main.resize(400, 300);
        main.show();
        QPointer<QDialog> review = new QDialog(&main);
        // Closing must only hide the dialog, so that deletion is tested by its own case alone.
        review->setAttribute(Qt::WA_DeleteOnClose, false);
        review->show();
        if (fate == Fate::HiddenBefore)
            review->hide();
        bool acted = false;
        bool shownAfter = false;
        QWindow* over = nullptr;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // The first tick that sees the box changes the dialog and leaves, which lets a
            // deleteLater take effect in the loop; a later tick inspects the box. HiddenBefore has
            // nothing left to change and goes straight to the inspection.
            if (!acted && fate != Fate::HiddenBefore) {
                acted = true;
                if (fate == Fate::HiddenWhileWaiting)
                    review->hide();
                else if (fate == Fate::ClosedWhileWaiting)
                    review->close();
                else
                    review->deleteLater();
                return;
            }
            shownAfter = true;
            // Read while the box is still open, because the click below ends it.
            over = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
            for (auto* b : box->buttons())
                if (b->text() == QString::fromUtf8(LoadStringById(39004).GetString()))
                    b->click();
        });
        timer.start();
        const int answer = ShowMessageBox("已處理", "cap", MB_YESNO, review);
        EXPECT_EQ(answer, IDNO);
        EXPECT_TRUE(shownAfter);
        EXPECT_EQ(over, main.windowHandle());
        // Null after DeletedWhileWaiting, because the QPointer follows the object, and deleting
        // null does nothing.
        delete review;
    }
}

// A short text under a long caption: the box is wide enough for the caption.
TEST_F(QtAfx, BoxIsWideEnoughForItsCaption) {
    const QString caption = QString::fromUtf8("Karvelo 答題卡系統 Karvelo 答題卡系統");
    int width = 0;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        width = box->width();
        box->buttons().front()->click();
    });
    timer.start();
    ShowMessageBox("OK", CString(caption.toStdString()), MB_OK);
    // Bold text is wider as a rule, which leaves a margin over the plain application font.
    QFont bold = QApplication::font();
    bold.setBold(true);
    EXPECT_GT(width, QFontMetrics(bold).horizontalAdvance(caption));
}

// Writes its name and the command id to a log shared by the targets, so one list shows who handled
// what and in which order.
struct Target : CCmdTarget {
    std::vector<CString>& log;
    CString name;
    Target(std::vector<CString>& l, CString n, std::vector<unsigned> ids) : log(l), name(n) {
        for (unsigned id : ids)
            MapCommand(id, [this, id] { log.push_back(name + CString(std::to_string(id))); });
    }
};

TEST_F(QtAfx, CommandsGoToTheFirstTargetOfTheRouteThatKnowsThem) {
    std::vector<CString> log;
    Target view(log, "view", {100, 200});
    Target doc(log, "doc", {200, 300});
    CCommandRouter router;
    // Both know 200 and the view comes first, so it logs view200; 300 falls through to the
    // document, and 400 finds nobody.
    router.SetRoute([&] { return std::vector<CCmdTarget*>{&view, &doc}; });
    EXPECT_TRUE(router.SendCommand(200));
    EXPECT_TRUE(router.SendCommand(300));
    EXPECT_FALSE(router.SendCommand(400));
    router.Action(100)->trigger();
    EXPECT_EQ(log, (std::vector<CString>{"view200", "doc300", "view100"}));

    // Posted commands run later, in order, also when posted by a worker.
    log.clear();
    AfxSetCommandRouter(&router);
    AfxPostCommand(300);
    std::thread worker([] { AfxPostCommand(100); });
    worker.join();
    // Nothing has run yet, not even the command posted on this very thread: posting waits for the
    // event loop.
    EXPECT_TRUE(log.empty());
    SpinUntil([&] { return log.size() == 2; });
    EXPECT_EQ(log, (std::vector<CString>{"doc300", "view100"}));
    // The router is a local, so the global pointer must go before it does.
    AfxSetCommandRouter(nullptr);
}

TEST_F(QtAfx, ActionTakesPromptAndTooltipFromTheStringOfItsId) {
    CCommandRouter router;
    QAction* a = router.Action(39005);  // any id with a text
    EXPECT_EQ(a->objectName(), "39005");
    EXPECT_EQ(a->statusTip(), QString::fromUtf8(LoadStringById(39005).GetString()));
    EXPECT_EQ(router.Action(39005), a);
}

class SampleDlg : public CDialog {
public:
    int inits = 0;
    SampleDlg() : CDialog(500) {
        MakeButton(1, "OK", true);
        MakeButton(2, "Cancel");
    }
    bool OnInitDialog() override {
        ++inits;
        return true;
    }
};

TEST_F(QtAfx, DialogEndsWithTheCodeOfItsButtonsAndEscapeCancels) {
    {
        SampleDlg dlg;
        // Queued before DoModal blocks; it fires once the dialog's own loop runs.
        QTimer::singleShot(0, [&] { dlg.GetDlgItem<QPushButton>(1)->click(); });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(dlg.inits, 1);
    }
    {
        SampleDlg dlg;
        QTimer::singleShot(0, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
        EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    }
    SampleDlg dlg;
    // Showing a dialog that was initialised by hand must not run OnInitDialog a second time.
    dlg.InitDialogOnce();
    dlg.show();
    EXPECT_EQ(dlg.inits, 1);
    EXPECT_EQ(dlg.objectName(), "500");
}

TEST_F(QtAfx, StatusBridgeCoalescesWorkerRefreshesAndShowsTheLastValues) {
    CStatusBridge bridge;
    int refreshes = 0;
    CStatusBridge::Snapshot seen;
    QObject::connect(&bridge, &CStatusBridge::refreshRequested, [&] {
        ++refreshes;
        seen = bridge.Get();
    });
    EXPECT_TRUE(bridge.Get().countText.IsEmpty());
    std::thread worker([&] {
        for (int i = 1; i <= 2000; ++i) {
            bridge.SetProgressPos(i);
            bridge.SetCountText(CString(std::to_string(i)));
            bridge.Refresh();
        }
    });
    // The loop stands still until the worker ends, so the first Refresh queues one call and the
    // other 1999 return early. The single signal then reads 2000.
    worker.join();
    SpinUntil([&] { return seen.progressPos == 2000; });
    EXPECT_EQ(seen.progressPos, 2000);
    EXPECT_EQ(seen.countText, "2000");
    EXPECT_LT(refreshes, 2000);
}

}  // namespace
