/*
 * Runs the scanner mode of the wizard's image page against the test devices of SANE, through the
 * real command, dialogs and threads. A test first writes SANE's options and the stored source
 * name, then scripts the dialogs and sends the command; the step starts a run and spins the event
 * loop until it is over. The tests cover a full run, a stop, closing the page in mid-run, a
 * failing device, wrong source names and the settings dialogs. The last test takes pictures of the
 * wizard's pages and dialogs and checks no behaviour.
 */
#include <QListWidget>
#include <QRegularExpression>
#include <QTreeWidget>
#include <filesystem>

#include "SaneTestConfig.h"
#include "WizardScreenFixture.h"
#include "afx/profile.h"
#include "element/Page.h"
#include "element/ScanConfig.h"
#include "scanner/Twain1.h"
#include "ui/template/wizard/CreateTemplateInfoDlg.h"
#include "ui/template/wizard/CreateTemplateLoadImageDlg.h"
#include "ui/template/wizard/CreateTemplateWayDlg.h"
#include "ui/template/wizard/IdenSetScanDlg.h"
#include "ui/template/wizard/LoadImageWayDlg.h"
#include "ui/template/wizard/LoadImageWaySelectDlg.h"
#include "ui/template/wizard/Selectscanner.h"

namespace {

using namespace wizard_test;

class ScanTest : public WizardScreenTest {
protected:
    void SetUp() override {
        WizardScreenTest::SetUp();
        // Changes a copy of the settings and stores it back, so the other settings of the subject
        // stay as they were. Scans then land in a temporary folder of this test.
        CScanConfig settings = Subject(0)->GetScanConfig();
        settings.m_saveFolder = m_saves.path;
        Subject(0)->SetScanConfig(settings);
        // One template with three blank pages, which the counts in the tests below rely on.
        AddTemplates(Subject(0), 1, 3);
    }
    // Stores the source name that a run looks up. It has to be written before the scan is started.
    void Product(const char* name) {
        WritePrivateProfileString("scanner", "ProductName", name, Frame().GetConfigIniPath().GetString());
    }
    // A directory is listed in no fixed order, so the names are sorted. They begin with a time of
    // fixed width and end in a counter, so sorting gives the scan order here. The temp folder must
    // exist, or the iterator throws.
    std::vector<std::string> ScannedFiles() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_saves.path.str() + "/temp"))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // An unchecked cast: pass only the image page of the wizard, never the dialogs that open on
    // top of it.
    static auto& Page(CDialog& dlg) { return static_cast<CCreateTemplateLoadImageDlg&>(dlg); }
    // Starts a run from the scanner mode.
    static void StartScan(CDialog& dlg) {
        // 1081 selects the scanner mode, 1084 starts and 1094 stops. The two buttons must swap
        // their state at once, so that a second run cannot be started during the first.
        ClickRadio(dlg, 1081);
        Click(dlg, 1084);
        EXPECT_TRUE(dlg.GetDlgItem(1094)->isEnabled());
        EXPECT_FALSE(dlg.GetDlgItem(1084)->isEnabled());
    }
    // A run is over when the page's thread has ended, the device no longer delivers and the start
    // button is back. A missing control counts as not delivering, since a run may fail before one
    // exists. Poll it through SpinUntil, because the button changes in the event loop.
    static bool RunOver(CDialog& dlg) {
        CTwain1* twain = Page(dlg).TwainControl();
        return !Page(dlg).IsScanThreadRunning() && (!twain || !twain->IsAcquiring()) &&
               dlg.GetDlgItem(1084)->isEnabled();
    }
    TempDir m_saves;
};

TEST_F(ScanTest, ThreePagesScannedAreSavedByThePatternAndAssignedInOrder) {
    SaneTestConfig sane;
    Product("test:1");
    ModalScript script;
    script
        .Then([&](CDialog& dlg) {
            StartScan(dlg);
            // The load-way dialog opens during this wait, and the next step plays on it. Waiting
            // for the journal as well as the end of the run makes sure that the images are
            // assigned before OK is clicked.
            EXPECT_TRUE(SpinUntil([&] { return RunOver(dlg) && !Page(dlg).m_journal.IsEmpty(); }));
            EXPECT_EQ(Page(dlg).m_loadedImages.size(), 3u);
            Click(dlg, 1);
        })
        .Then([&](CDialog& loadWay) {
            // Three images for three blank pages.
            EXPECT_TRUE(loadWay.GetDlgItem<QAbstractButton>(1162)->isChecked());
            Click(loadWay, 1);
        });
    Run(kCmdTemplateImages, script);

    const std::vector<std::string> files = ScannedFiles();
    ASSERT_EQ(files.size(), 3u);
    // The 17 digits are the time down to the millisecond and the last digit is the page counter,
    // which must run 1, 2, 3 in sorted order.
    const QRegularExpression pattern("^T\\d{17}_(\\d)\\.tif$");
    for (size_t i = 0; i < files.size(); ++i) {
        const auto match = pattern.match(QString::fromStdString(files[i]));
        ASSERT_TRUE(match.hasMatch()) << files[i];
        EXPECT_EQ(match.captured(1).toInt(), static_cast<int>(i) + 1);
    }
    for (int p = 0; p < 3; ++p) {
        auto* page = static_cast<CPage*>(Subject(0)->item(0)->item(p));
        ASSERT_NE(page->GetImage(), nullptr) << p;
        // Page 1 must hold the file ending in _1.tif, page 2 that in _2.tif and so on, which ties
        // the order on disk to the order of the pages.
        EXPECT_TRUE(page->GetImagePath().str().ends_with("_" + std::to_string(p + 1) + ".tif"));
    }
}

TEST_F(ScanTest, StoppingARunEndsItWithItsMessage) {
    // The delay and the small reads slow the transfer down, so that the stop is clicked while the
    // run is still going.
    SaneTestConfig sane(
        {"read-delay true", "read-delay-duration 10000", "read-limit true", "read-limit-size 2048"});
    Product("test:0");
    ModalScript script;
    script.Then([&](CDialog& dlg) {
        StartScan(dlg);
        // Stops only after one page has arrived; an earlier click would test a run without any
        // result.
        ASSERT_TRUE(SpinUntil([&] { return !Page(dlg).m_loadedImages.empty(); }));
        Click(dlg, 1094);
        // The stop reaches the scanner with the next page; the page then in
        // hand has left the feeder and is read to its end, and no other.
        EXPECT_TRUE(SpinUntil([&] {
            const auto texts = Texts();
            // The text must equal the message exactly. A device failure begins with the same text
            // but has its reason added, so this tells the two endings apart.
            return RunOver(dlg) && !texts.empty() && texts.back() == Text(39936);
        }));
        // One page was there before the click, one came in as the stop was passed on, and one was
        // already in hand: three in all.
        EXPECT_EQ(Page(dlg).m_loadedImages.size(), 3u);
        Click(dlg, 1);
    });
    Run(kCmdTemplateImages, script);
    // The page scanned before the stop went to the first page.
    EXPECT_NE(static_cast<CPage*>(Subject(0)->item(0)->item(0))->GetImage(), nullptr);
}

TEST_F(ScanTest, ClosingThePageDuringARunLeavesNoThread) {
    // A much longer delay and smaller reads than in the stop test, so that the first page is still
    // on its way when the dialog is closed.
    SaneTestConfig sane(
        {"read-delay true", "read-delay-duration 200000", "read-limit true", "read-limit-size 1024"});
    Product("test:0");
    ModalScript script;
    script.Then([&](CDialog& dlg) {
        StartScan(dlg);
        // Waits until the device really delivers; closing earlier would not show whether a
        // transfer in progress is ended.
        ASSERT_TRUE(
            SpinUntil([&] { return Page(dlg).TwainControl() && Page(dlg).TwainControl()->IsAcquiring(); }));
        Click(dlg, 2);
    });
    // The command returns: the page stopped its thread and the scanner's.
    Run(kCmdTemplateImages, script);
    // Delivers what is still queued now that the page is gone, so that a late event shows up
    // inside this test.
    QCoreApplication::processEvents();
    EXPECT_EQ(static_cast<CPage*>(Subject(0)->item(0)->item(0))->GetImage(), nullptr);
}

TEST_F(ScanTest, FailingDeviceEndsTheRunWithItsReason) {
    // The status code is one of the backend's test options and needs enable-test-options first.
    // With it, reading fails though the device opens.
    SaneTestConfig sane({"enable-test-options true", "read-status-code \"SANE_STATUS_IO_ERROR\""});
    Product("test:0");
    ModalScript script;
    script.Then([&](CDialog& dlg) {
        StartScan(dlg);
        EXPECT_TRUE(SpinUntil([&] { return RunOver(dlg) && !Texts().empty(); }));
        ASSERT_FALSE(Texts().empty());
        // Find returning 0 means that the message starts with the usual end text, and the greater
        // length shows that a reason follows it.
        EXPECT_EQ(Texts().back().Find(Text(39936).GetString()), 0);
        EXPECT_GT(Texts().back().GetLength(), Text(39936).GetLength());
        EXPECT_TRUE(Page(dlg).m_loadedImages.empty());
        Click(dlg, 2);
    });
    Run(kCmdTemplateImages, script);
    EXPECT_EQ(static_cast<CPage*>(Subject(0)->item(0)->item(0))->GetImage(), nullptr);
}

TEST_F(ScanTest, SourceProblemsAreSaidAndTheRunGivesUp) {
    SaneTestConfig sane;
    struct Case {
        const char* product;
        int message;
    };
    // An empty name and an unknown name have their own messages. The device test:0 does exist, but
    // with the prefix WIA- its name is still treated as not found.
    for (const Case& c : {Case{"", 39934}, Case{"test:9", 39935}, Case{"WIA-test:0", 39935}}) {
        SCOPED_TRACE(c.product);
        Product(c.product);
        // Without this the message of the case before would end the wait at once and spoil the
        // count below.
        m_responder->Clear();
        ModalScript script;
        script.Then([&](CDialog& dlg) {
            StartScan(dlg);
            EXPECT_TRUE(SpinUntil([&] { return RunOver(dlg) && !Texts().empty(); }));
            const auto records = m_responder->Records();
            // Exactly one message box: the problem is told once, with no second message for the
            // end of the run.
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].text, Text(c.message));
            EXPECT_EQ(records[0].caption, Text(39932));
            Click(dlg, 2);
        });
        Run(kCmdTemplateImages, script);
    }
}

TEST_F(ScanTest, ScannerChoiceAndSettingsReachTheSubjectAndConfig) {
    SaneTestConfig sane;
    ModalScript script;
    script
        .Then([&](CDialog& dlg) {
            ClickRadio(dlg, 1081);
            // 1093 opens the scanner choice and 1092 the scan settings. Each click returns after
            // its dialog has been played by a later step, so the steps follow the order of these
            // clicks.
            Click(dlg, 1093);
            Click(dlg, 1092);
            // The page itself is cancelled, yet the choices below must survive: they are stored by
            // the OK of their own dialogs and not by the wizard's.
            Click(dlg, 2);
        })
        .Then([&](CDialog& choice) {
            auto* list = choice.GetDlgItem<QListWidget>(1649);
            ASSERT_EQ(list->count(), 2);
            EXPECT_EQ(list->currentRow(), 0);  // the default source
            list->setCurrentRow(1);
            Screenshot(choice, "482_scanner");
            Click(choice, 1);
        })
        .Then([&](CDialog& settings) {
            Choose(settings, 1496, 2);
            Choose(settings, 1497, 0);
            Screenshot(settings, "394_settings");
            Click(settings, 1);
        });
    Run(kCmdTemplateImages, script);
    EXPECT_EQ(
        GetPrivateProfileString("scanner", "ProductName", "", 51, Frame().GetConfigIniPath().GetString()),
        CString("test:1"));
    const CScanConfig settings = Subject(0)->GetScanConfig();
    // The chosen name goes to two places, the config file and the settings of the subject.
    EXPECT_EQ(settings.m_scannerName, CString("test:1"));
    EXPECT_EQ(settings.m_resolution, 2);
    EXPECT_EQ(settings.m_duplex, 0);
    // The folder set in SetUp must come through, as the settings dialog was not asked to change
    // it.
    EXPECT_EQ(settings.m_saveFolder, m_saves.path);
}

// Every page and dialog of the flow, in the three languages.
TEST_F(WizardScreenTest, ScreenshotsInThreeLanguages) {
    ImageFiles files(1);
    AddTemplates(Subject(0), 2, 2);
    // The dialogs are constructed inside the loop, after the language is set, so that each takes
    // its texts in that language.
    for (int language : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        SetUiLanguage(language);
        // Shows the dialog without a modal loop, so no script is needed, and lets pending layout
        // and paint events run before the picture is taken.
        auto shoot = [](CDialog& dlg, const std::string& name) {
            dlg.show();
            QCoreApplication::processEvents();
            Screenshot(dlg, name);
            dlg.hide();
        };
        CCreateTemplateWayDlg way(&Frame());
        shoot(way, "321_way");
        CCreateTemplateInfoDlg info(&Frame());
        info.m_exam = Exam();
        info.m_course = Subject(0);
        shoot(info, "322_info");
        CCreateTemplateLoadImageDlg images(&Frame());
        images.m_exam = Exam();
        images.m_course = Subject(0);
        CWizardImages owner;
        LoadedImage sheet{files.paths[0], "sheet1.png", owner.Decode(files.paths[0])};
        PlaceSingleImage(Subject(0), images.m_journal, sheet, 0, 0);
        shoot(images, "323_images");
        // Selects the page that holds the sheet, for a second picture with its preview. The dialog
        // is hidden again by now, but grab() renders a hidden widget as well.
        images.Tree()->setCurrentItem(images.Tree()->topLevelItem(0)->child(0));
        Screenshot(images, "323_images_preview");
        CLoadImageWaySelectDlg loadWay(&Frame());
        // The fields are filled by hand before the dialog is shown, in place of the page that
        // would normally open it.
        loadWay.m_totalPages = 4;
        loadWay.m_blankPages = 3;
        loadWay.m_images = 3;
        loadWay.m_way = 1;
        shoot(loadWay, "343_load_way");
        CLoadImageWayDlg custom(Subject(0), images.m_journal, {sheet}, &Frame());
        shoot(custom, "342_custom");
        CSelectscanner choice(&Frame());
        choice.m_names = {"test:0", "test:1"};
        choice.m_sourceIndices = {0, 1};
        choice.m_preselected = 1;
        shoot(choice, "482_scanner");
        CIdenSetScanDlg settings(&Frame());
        settings.m_saveFolder = "/home/scan";
        shoot(settings, "394_settings");
    }
    // The language is global, and other tests compare against traditional Chinese names.
    SetUiLanguage(kLangTraditional);
}

}  // namespace
