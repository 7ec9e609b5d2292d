// The frame's own commands: the window list, the edit context menu, new,
// open and the recent files, print setup, and the start page's printing.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "ShellFixture.h"
#include "qtafx/testing/Screenshot.h"
#include "ui/shell/AboutDlg.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/ContextMenus.h"
#include "ui/shell/KarveloUIView.h"
#include "ui/shell/WindowsDlg.h"

namespace {

// Runs `trigger`; the first modal dialog of type T it opens is handed to
// `handle`, which must end it. False when no such dialog appeared. A dialog
// the handler leaves open fails the test and is rejected after a while, so
// that the test ends instead of waiting in the dialog for ever.
template <class T>
bool WithModal(const std::function<void()>& trigger, const std::function<void(T*)>& handle) {
    // A modal dialog keeps trigger() from returning, but its event loop still runs timers. The 20
    // ms tick therefore finds the dialog and calls the handler from inside trigger().
    bool seen = false;
    // Becomes null if the dialog is deleted, so the timeout check cannot touch a dead one.
    QPointer<T> handled;
    QElapsedTimer since;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // The clock is read only once a dialog has been handled, which is also when it was
        // started. The limit is 30 seconds.
        if (handled && handled->isVisible() && since.elapsed() > 30000) {
            ADD_FAILURE() << "dialog left open by its handler";
            handled->reject();
            // Forgets the dialog, so that later ticks do not report the same failure again.
            handled = nullptr;
            return;
        }
        // The cast gives null when no modal widget is up or it is of another type; the tick then
        // does nothing and the next one looks again.
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!dialog || seen)
            return;
        // Set before the handler runs: the handler may process events, and a tick arriving then
        // must not hand it the same dialog a second time.
        seen = true;
        handled = dialog;
        since.start();
        handle(dialog);
    });
    timer.start();
    trigger();
    return seen;
}

// Titles of the subwindows that are not hidden, in Qt's default order of creation, so back() is
// the newest window.
QStringList Titles(CMainFrame& f) {
    QStringList titles;
    for (QMdiSubWindow* w : f.GetMdiArea()->subWindowList())
        if (!w->isHidden())
            titles << w->windowTitle();
    return titles;
}

class FrameCommands : public ShellTest {
protected:
    // Writes into the test's temporary folder and replaces a file of the same name. The contents
    // are complete on return, because the QFile closes as it goes out of scope. It uses EXPECT
    // because ASSERT cannot be used in a function that returns a value.
    CString TempFile(const char* name, const char* text = "x") {
        const CString path = m_folder + "/" + name;
        QFile file(ToQString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return path;
    }
};

TEST_F(FrameCommands, WindowListActivatesAndClosesWindows) {
    CMainFrame& f = Frame();
    QAction* item = f.Router().Action(131);
    EXPECT_EQ(item->text(), ToQString(Text(132)));
    EXPECT_TRUE(f.menuBar()->findChild<QMenu*>("menuWindow")->actions().contains(item));
    // The order matters: B is opened last and is therefore the active window the list must
    // preselect.
    ASSERT_TRUE(f.OpenStartPage("A"));
    ASSERT_TRUE(f.OpenStartPage("B"));
    SpinEvents(20);

    EXPECT_TRUE(WithModal<CWindowsDlg>([&] { f.Router().SendCommand(131); },
                                       [&](CWindowsDlg* dlg) {
                                           auto* list = dlg->GetDlgItem<QListWidget>(CWindowsDlg::kList);
                                           // A failed ASSERT leaves only this lambda, not the
                                           // test. The dialog would then stay open until the time
                                           // limit of WithModal() rejects it.
                                           ASSERT_EQ(list->count(), 2);
                                           EXPECT_EQ(list->currentItem()->text(), "B");  // the active one
                                           // Row 0 is A. Activating it also ends the dialog, so
                                           // this handler needs no further click.
                                           list->setCurrentRow(0);
                                           dlg->GetDlgItem<QPushButton>(CWindowsDlg::kActivate)->click();
                                       }));
    EXPECT_EQ(f.GetMdiArea()->activeSubWindow()->windowTitle(), "A");

    EXPECT_TRUE(WithModal<CWindowsDlg>([&] { f.Router().SendCommand(131); },
                                       [&](CWindowsDlg* dlg) {
                                           auto* list = dlg->GetDlgItem<QListWidget>(CWindowsDlg::kList);
                                           // Row 1 is B. Closing a window leaves the dialog open
                                           // with a shorter list, so the handler ends it with
                                           // button 1.
                                           list->setCurrentRow(1);
                                           dlg->GetDlgItem<QPushButton>(CWindowsDlg::kCloseWindow)->click();
                                           EXPECT_EQ(list->count(), 1);
                                           dlg->GetDlgItem<QPushButton>(1)->click();
                                       }));
    // Lets the closed window's pending deletion run before the titles are read.
    SpinEvents(20);
    EXPECT_EQ(Titles(f), QStringList{"A"});
}

TEST_F(FrameCommands, EditContextMenuIsRegisteredUnderItsNameAndActsOnTheFocus) {
    CMainFrame& f = Frame();
    CContextMenuManager& menus = GetContextMenuManager();
    // 120 is not a menu the manager knows, so nothing is registered; 119, the value of kEditMenu,
    // is.
    EXPECT_FALSE(menus.AddMenu("x", 120, &f));
    ASSERT_TRUE(menus.AddMenu(Text(306), CContextMenuManager::kEditMenu, &f));
    EXPECT_EQ(menus.GetMenuName(119), "編輯");
    QMenu* menu = menus.GetMenuById(119);
    ASSERT_NE(menu, nullptr);
    QStringList ids;
    // Each action carries its command id as its object name, which lets the order cut, copy, paste
    // be checked without depending on texts.
    for (QAction* a : menu->actions())
        ids << a->objectName();
    EXPECT_EQ(ids, (QStringList{"57635", "57634", "57637"}));

    QLineEdit edit("admission 2024", &f);
    edit.show();
    edit.setFocus();
    // The menu acts on the focused widget, and focusWidget() reports the edit only while its
    // window is active.
    QApplication::setActiveWindow(&f);
    SpinEvents(20);
    ASSERT_EQ(QApplication::focusWidget(), &edit);
    // "admission " has 10 characters, so 4 characters from position 10 select "2024", and the
    // trailing space survives the cut.
    edit.setSelection(10, 4);
    menu->actions()[0]->trigger();  // cut
    EXPECT_EQ(edit.text(), "admission ");

    EXPECT_TRUE(menus.ShowPopupMenu(119, f.mapToGlobal(QPoint(50, 50)), &f));
    // ShowPopupMenu() returns while the menu is still up, so the test has to close it itself.
    EXPECT_TRUE(menu->isVisible());
    menu->close();
    EXPECT_FALSE(menus.ShowPopupMenu(120, QPoint(), &f));
}

TEST_F(FrameCommands, NewOpenAndTheFourRecentFiles) {
    CMainFrame& f = Frame();
    const int before = static_cast<int>(Titles(f).size());
    EXPECT_TRUE(f.Router().SendCommand(57600));
    EXPECT_EQ(Titles(f).size(), before + 1);
    EXPECT_EQ(Titles(f).back(), ToQString(Doc().GetTitle()));

    // Five files opened: the list keeps the last four, newest first.
    std::vector<CString> files;
    for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
        files.push_back(TempFile(name));
        ASSERT_TRUE(f.OpenDocumentFile(files.back()));
        EXPECT_EQ(Titles(f).back(), name);
    }
    // files[0], a.txt, was the oldest of five and has dropped out of the four slots.
    EXPECT_EQ(f.GetRecentFiles(), (QStringList{ToQString(files[4]), ToQString(files[3]), ToQString(files[2]),
                                               ToQString(files[1])}));
    // Slots run from 57616, the newest, to 57619, the fourth. The text is the slot's number as
    // mnemonic and the file name without its folder.
    EXPECT_EQ(f.Router().Action(57616)->text(), "&1 e.txt");
    EXPECT_TRUE(f.Router().Action(57619)->isVisible());

    // Choosing an entry opens it and moves it first.
    EXPECT_TRUE(f.Router().SendCommand(57618));  // c.txt
    EXPECT_EQ(Titles(f).back(), "c.txt");
    // 57618 is the third slot, c.txt in the order e, d, c, b; opening it makes the order c, e, d,
    // b.
    EXPECT_EQ(f.GetRecentFiles().front(), ToQString(files[2]));

    // A file that is gone is reported and leaves the list.
    QFile::remove(ToQString(files[1]));
    m_responder->Clear();
    // Taken after the earlier openings, so that the missing file is shown to open no window.
    const int windows = static_cast<int>(Titles(f).size());
    EXPECT_TRUE(f.Router().SendCommand(57619));  // b.txt, the last (c, e, d, b)
    EXPECT_EQ(m_responder->Records().size(), 1u);
    // Find() gives -1 when the text is absent, so the message has to name the missing file.
    EXPECT_NE(m_responder->LastText().Find("b.txt"), -1);
    EXPECT_EQ(Titles(f).size(), windows);
    EXPECT_EQ(f.GetRecentFiles().size(), 3);
    // With three entries left the fourth slot has nothing to show and is hidden.
    EXPECT_FALSE(f.Router().Action(57619)->isVisible());

    // Open through the file dialog.
    const CString chosen = TempFile("chosen.txt");
    EXPECT_TRUE(WithModal<QFileDialog>([&] { f.Router().SendCommand(57601); },
                                       [&](QFileDialog* dlg) {
                                           // Typed as a user would: selectFile leaves the
                                           // name box alone once it has the focus, which
                                           // the window may already have given it.
                                           dlg->selectFile(ToQString(chosen));
                                           // The name of the edit inside Qt's own file dialog; a
                                           // native dialog would have no such child.
                                           auto* name = dlg->findChild<QLineEdit*>("fileNameEdit");
                                           ASSERT_NE(name, nullptr);
                                           name->setText(ToQString(chosen));
                                           // accept() is protected in QFileDialog, so it is called
                                           // by name through the meta-object.
                                           QMetaObject::invokeMethod(dlg, "accept");
                                       }));
    EXPECT_EQ(Titles(f).back(), "chosen.txt");
    EXPECT_EQ(f.GetRecentFiles().front(), ToQString(chosen));
}

TEST_F(FrameCommands, PrintSetupPrintAndPreviewOfTheStartPage) {
    CMainFrame& f = Frame();
    CChildFrame* page = f.OpenStartPage("start");
    ASSERT_NE(page, nullptr);
    SpinEvents(20);
    // The start page has to be the active view, because the print commands below are meant for it.
    auto* view = qobject_cast<CKarveloUIView*>(f.GetActiveView());
    ASSERT_NE(view, nullptr);

    // The dialogs are rejected, so setup, print and preview are checked only for appearing and
    // nothing is printed by them.
    EXPECT_TRUE(WithModal<QPageSetupDialog>([&] { f.Router().SendCommand(57606); },
                                            [](QPageSetupDialog* dlg) { dlg->reject(); }));
    EXPECT_TRUE(WithModal<QPrintDialog>([&] { f.Router().SendCommand(57607); },
                                        [](QPrintDialog* dlg) { dlg->reject(); }));
    bool previewed = false;
    EXPECT_TRUE(WithModal<QPrintPreviewDialog>([&] { f.Router().SendCommand(57609); },
                                               [&](QPrintPreviewDialog* dlg) {
                                                   previewed = true;
                                                   dlg->reject();
                                               }));
    EXPECT_TRUE(previewed);

    // Printed straight to the shared printer, here a PDF file.
    const CString pdf = m_folder + "/start.pdf";
    // The output must be set before 57608, which prints without a dialog that could choose it.
    f.Printer().setOutputFormat(QPrinter::PdfFormat);
    f.Printer().setOutputFileName(ToQString(pdf));
    m_responder->Clear();
    EXPECT_TRUE(f.Router().SendCommand(57608));
    EXPECT_TRUE(m_responder->Records().empty()) << m_responder->LastText();
    QFile file(ToQString(pdf));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A PDF file begins with these four characters, so the page was really written and the file is
    // not just an empty one.
    EXPECT_TRUE(file.read(4) == "%PDF");
}

TEST_F(FrameCommands, ProductIconShowsInTheAboutBox) {
    EXPECT_FALSE(ProductIcon().isNull());
    EXPECT_FALSE(ProductIcon().pixmap(48, 48).isNull());
    CAboutDlg about;
    about.InitDialogOnce();
    auto* icon = about.findChild<QLabel*>("productIcon");
    ASSERT_NE(icon, nullptr);
    // QPixmap has no comparison of its own, so both are turned into images and compared pixel by
    // pixel.
    EXPECT_EQ(icon->pixmap().toImage(), ProductIcon().pixmap(48, 48).toImage());
}

}  // namespace

namespace {

// Qt's own dialogs take Qt's translations of the interface language.
TEST_F(FrameCommands, FileDialogsSpeakTheInterfaceLanguage) {
    Frame();
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SCOPED_TRACE(lang);
        SetUiLanguage(lang);
        // English is the language of Qt's source texts, so no translation is loaded for it and
        // false is the right result.
        const bool loaded = InstallQtTranslations(lang);
        // translate() returns the source text when it finds no translation, so an unchanged "Look
        // in:" shows that none is in force.
        const QString lookIn = QCoreApplication::translate("QFileDialog", "Look in:");
        if (lang == kLangEnglish) {
            EXPECT_FALSE(loaded);
            EXPECT_EQ(lookIn, "Look in:");
        } else {
            EXPECT_TRUE(loaded) << "Qt's translations are missing (qt6-translations-l10n)";
            EXPECT_NE(lookIn, "Look in:");
        }
        // Built after the translations are installed, so that its labels take them from the start.
        QFileDialog dialog(&Frame());
        // A native dialog would be drawn by the platform, not with the translations under test.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setDirectory(ToQString(m_folder));
        dialog.resize(700, 450);
        // mkpath() also succeeds when the folder is already there.
        QDir().mkpath(KARVELO_SCREENSHOT_DIR);
        // The language number is part of the file name, so the three pictures do not overwrite
        // each other.
        karvelo_test::SaveCaptioned(dialog, QString("%1/file-dialog-%2.png").arg(KARVELO_SCREENSHOT_DIR).arg(lang));
    }
    // Translations belong to the application and outlast this test, so the English state is put
    // back for the tests that follow.
    InstallQtTranslations(kLangEnglish);
    SetUiLanguage(kLangTraditional);
}

}  // namespace
