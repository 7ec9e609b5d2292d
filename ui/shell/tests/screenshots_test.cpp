// Pictures of the main frame and of each dialog, for a person to look at:
// written to <build>/screenshots in every language.
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMenuBar>
#include <QPainter>

#include "ShellFixture.h"
#include "afx/install.h"
#include "afx/profile.h"
#include "ui/shell/AboutDlg.h"
#include "ui/shell/ChildFrame.h"
#include "ui/shell/LoadingInTipsDlg.h"
#include "ui/shell/SavemodelTishiDlg.h"
#include "ui/shell/ThresholdDlg.h"
#include "ui/shell/WindowsDlg.h"

namespace {

// Creates the folder on demand; mkpath also succeeds when it already exists, so no setup is
// needed. The language number ends the name, so pictures of one window in several languages don't
// overwrite each other.
QString ShotPath(const QString& name, int lang) {
    QDir().mkpath(KARVELO_SCREENSHOT_DIR);
    return QString("%1/%2-%3.png").arg(KARVELO_SCREENSHOT_DIR, name).arg(lang);
}

// Shows the widget and lets events run for 50 ms, so layout and painting are done before the grab.
// A failed ASSERT leaves this helper but not the test that called it, so the remaining pictures
// are still tried.
void Save(QWidget& w, const QString& name, int lang) {
    w.show();
    SpinEvents(50);
    const QImage content = w.grab().toImage();
    ASSERT_FALSE(content.isNull());
    // Offscreen windows have no frame: draw the caption above the content.
    QImage image = content;
    if (w.isWindow() && !w.windowTitle().isEmpty()) {
        // The caption bar is added to the height: with a font height of 16 the bar is 26 pixels,
        // and content of 800x600 gives a picture of 800x626.
        const int bar = QFontMetrics(w.font()).height() + 10;
        image = QImage(content.width(), content.height() + bar, QImage::Format_ARGB32);
        image.fill(QColor(0x3a, 0x5f, 0x9f));
        // The painter ends with this block, so painting is finished before the image is saved.
        QPainter p(&image);
        p.setPen(Qt::white);
        p.setFont(w.font());
        p.drawText(QRect(8, 0, content.width() - 8, bar), Qt::AlignVCenter | Qt::AlignLeft, w.windowTitle());
        p.drawImage(0, bar, content);
    }
    ASSERT_TRUE(image.save(ShotPath(name, lang))) << name.toStdString();
}

TEST_F(ShellTest, ChineseTextsHaveGlyphsInTheUiFont) {
    // Every character of the shell's Chinese texts must have a glyph: no
    // empty boxes on screen.
    QFont font = QApplication::font();
    // Measures with the application's default font.
    QFontMetrics metrics(font);
    for (int lang : {kLangTraditional, kLangSimplified}) {
        for (int id : {128, 174, 175, 297, 287, 288, 289, 300, 61316, 61334, 39200, 39201, 39207, 39221}) {
            const QString text = ToQString(LoadStringById(id, lang));
            for (QChar c : text) {
                // ASCII and white space are skipped, so the check falls on the Chinese characters
                // and their punctuation.
                if (c.unicode() < 0x80 || c.isSpace())
                    continue;
                EXPECT_TRUE(metrics.inFont(c)) << id << " " << QString(c).toStdString();
            }
        }
    }
}

TEST_F(ShellTest, ScreenshotsOfTheMainFrameAndEachDialog) {
    WritePrivateProfileString("software_version", "company", GetInstallSetting("start_page_company_1"),
                              m_folder + "/config.ini");
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        // The language is set before the old frame is dropped and Frame() is called, so no window
        // built for the previous language is carried over.
        SetUiLanguage(lang);
        m_frame.reset();
        CMainFrame& f = Frame();
        // Qt's parent tree owns the child frame, so nothing here deletes it.
        auto* start = new CChildFrame(&f);
        start->OnCreateClient(&Doc());
        start->setWindowTitle(ToQString(Doc().GetTitle()));
        f.GetMdiArea()->addSubWindow(start);
        start->InitialUpdateFrame();
        f.Status().SetStateText(LoadStringById(39140));
        f.RefreshStatus();
        SpinEvents(50);
        Save(f, "mainframe", lang);
        // The system menu open, so its texts show too.
        QMenu* system = f.menuBar()->findChild<QMenu*>("menuSystem");
        ASSERT_NE(system, nullptr);
        Save(*system, "menu-system", lang);

        // The dialogs live on the stack and are destroyed at the end of this pass, before the next
        // one resets the frame that is their parent.
        CThresholdDlg threshold(&f);
        threshold.InitDialogOnce();
        Save(threshold, "dialog-326-threshold", lang);
        CLoadingInTipsDlg tips(&f);
        // Sample values go in before InitDialogOnce, so they are in place when the dialog is set
        // up.
        tips.m_studentName = "王小明";
        tips.m_admission = "20240001";
        tips.InitDialogOnce();
        Save(tips, "dialog-441-student-exists", lang);
        CSavemodelTishiDlg confirm("x", &f);
        Save(confirm, "dialog-481-template-change", lang);
        CAboutDlg about(&f);
        Save(about, "dialog-100-about", lang);
        CWindowsDlg windows(f.GetMdiArea(), &f);
        windows.InitDialogOnce();
        Save(windows, "dialog-131-windows", lang);
    }
    // The language is shared by the whole process, so it is put back for the tests that follow.
    SetUiLanguage(kLangTraditional);
}

}  // namespace
