/*
 * Drives the shell's dialogs and small controls by control id and checks what they show, store and
 * answer. Most dialogs are filled with InitDialogOnce() or shown without a modal loop; the student
 * question runs DoModal() with a zero timer that presses a button from inside it. The threshold
 * tests follow one set of values through config.ini, the record behind g_pIdenParms and the list
 * positions, and OK writes them back. They call Frame() before using that record. The last tests
 * cover the coloured label, the closable tab and the start page's picture.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ShellFixture.h"
#include "afx/install.h"
#include "afx/profile.h"
#include "afx/testing/CommaDecimalLocale.h"
#include "element/IdenParms.h"
#include "ui/shell/ColorStatic.h"
#include "ui/shell/KarveloUIView.h"
#include "ui/shell/LoadingInTipsDlg.h"
#include "ui/shell/MyMFCTabCtrl.h"
#include "ui/shell/SavemodelTishiDlg.h"
#include "ui/shell/ThresholdDlg.h"

namespace {

class Threshold : public ShellTest {
protected:
    // The dialog reads config.ini when it opens (when the config.ini
    // services are linked); the record holds the same values either way.
    void Store(float entry, const char* format) {
        // The frame comes first: g_pIdenParms is dereferenced next, and building the frame reads
        // config.ini, which would overwrite values set before it.
        Frame();
        CIdenParms& p = *g_pIdenParms;
        // Starts from a default record, so that fields not set here keep nothing from an earlier
        // case of the same test.
        p = CIdenParms();
        p.objective_entry_value = entry;
        p.image_save_as_format = format;
        // The two gaps stay fixed; on a scale of twentieths they stand at positions 4 (0.2) and 10
        // (0.5).
        p.objective_single_gap_value = 0.2f;
        p.objective_mult_gap_value = 0.5f;
        const CString ini = m_folder + "/config.ini";
        WritePrivateProfileString("objective_threshold", "objective_single_gap_value", "0.200000", ini);
        WritePrivateProfileString("objective_threshold", "objective_mult_gap_value", "0.500000", ini);
        CString v;
        // "%f" gives six decimals, so 0.35 is stored as 0.350000, the same form as the fixed
        // values above.
        v.Format("%f", entry);
        WritePrivateProfileString("objective_threshold", "objective_entry_value", v, ini);
        WritePrivateProfileString("objective_threshold", "image_save_as_format", format, ini);
    }
    // The ids used with it: 1113 is the entry value, 1114 the single gap, 1116 the multiple gap,
    // 1117 the compression and 1118 the image format.
    QComboBox* List(CThresholdDlg& d, int id) { return d.GetDlgItem<QComboBox>(id); }
};

// A position is the value times 20: 0.35 stands at 7, and 0.95 at 19, the last of the 20 entries.
TEST_F(Threshold, ValuesOpenAtTheirListPositions) {
    const struct {
        float value;
        int index;
    } kCases[] = {{0.4f, 8}, {0.35f, 7}, {0.95f, 19}, {0.0f, 0}, {0.05f, 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.value);
        // 0.35f is stored slightly below 0.35, so its exact product with 20 lies just under 7. The
        // conversion has to absorb that error and not drop to 6.
        EXPECT_EQ(CThresholdDlg::ThresholdToIndex(c.value), c.index);
        Store(c.value, "jpg");
        CThresholdDlg dlg;
        dlg.InitDialogOnce();
        EXPECT_EQ(dlg.m_entryIndex, c.index);
        EXPECT_EQ(List(dlg, 1113)->currentIndex(), c.index);
        EXPECT_EQ(List(dlg, 1113)->count(), 20);
        EXPECT_EQ(List(dlg, 1114)->currentIndex(), 4);   // 0.2
        EXPECT_EQ(List(dlg, 1116)->currentIndex(), 10);  // 0.5
        EXPECT_EQ(List(dlg, 1118)->currentText(), "jpg");
        // The format governs the compression list: jpg enables it with ten entries, while png and
        // an unknown format leave it disabled.
        EXPECT_TRUE(List(dlg, 1117)->isEnabled());
        EXPECT_EQ(List(dlg, 1117)->count(), 10);
        EXPECT_EQ(List(dlg, 1117)->currentText(), "30");  // compression position 2
    }
}

TEST_F(Threshold, UnknownFormatLeavesFormatUnselectedAndCompressionOff) {
    Store(0.4f, "bmp");
    CThresholdDlg dlg;
    dlg.InitDialogOnce();
    // -1 is Qt's "nothing selected": the unknown format is not quietly replaced by the first
    // entry.
    EXPECT_EQ(List(dlg, 1118)->currentIndex(), -1);
    EXPECT_FALSE(List(dlg, 1117)->isEnabled());
    EXPECT_EQ(List(dlg, 1117)->count(), 0);
}

TEST_F(Threshold, DefaultsAndOkStoreTwentiethsIntoTheRecord) {
    Store(0.4f, "jpg");
    CThresholdDlg dlg;
    dlg.InitDialogOnce();
    // Position 3 is 3/20, the 0.15 expected in the record after OK.
    List(dlg, 1113)->setCurrentIndex(3);
    dlg.GetDlgItem<QPushButton>(1421)->click();  // png, no compression
    EXPECT_EQ(List(dlg, 1118)->currentText(), "png");
    EXPECT_FALSE(List(dlg, 1117)->isEnabled());
    // Buttons 1 and 2 are OK and Cancel; they end the dialog with IDOK and IDCANCEL.
    dlg.GetDlgItem<QPushButton>(1)->click();
    EXPECT_EQ(dlg.GetEndCode(), IDOK);
    EXPECT_FLOAT_EQ(g_pIdenParms->objective_entry_value, 0.15f);
    EXPECT_EQ(g_pIdenParms->image_save_as_format, "png");

    CThresholdDlg again;
    again.InitDialogOnce();
    // Moves the single gap away from its default of 4, so that the default button has something to
    // put back.
    List(again, 1114)->setCurrentIndex(0);
    again.GetDlgItem<QPushButton>(1420)->click();
    // The defaults a fresh installation reads: 0.4, 0.2 and 0.5.
    EXPECT_EQ(List(again, 1113)->currentIndex(), 8);
    EXPECT_EQ(List(again, 1114)->currentIndex(), 4);
    EXPECT_EQ(List(again, 1116)->currentIndex(), 10);
    // Calls the change handler directly with position 0. The list it refills stands at 40, unlike
    // a dialog opened from the stored record, which shows 30.
    again.OnFormatChanged(0);  // back to jpg: compression list again, at 40
    EXPECT_EQ(List(again, 1117)->currentText(), "40");
    again.GetDlgItem<QPushButton>(2)->click();
    EXPECT_EQ(again.GetEndCode(), IDCANCEL);
}

TEST_F(Threshold, AFreshInstallUnderACommaDecimalLocaleShowsAndWritesTheDefaults) {
    ASSERT_TRUE(karvelo_test::UseCommaDecimalLocale()) << "no comma-decimal locale could be had";
    // The locale belongs to the whole process. The destructor restores it even when an ASSERT
    // leaves the test early, so later tests do not format numbers with a comma.
    struct Restore {
        ~Restore() { karvelo_test::UseCLocale(); }
    } restore;
    Frame();  // reads the missing config.ini: every default
    EXPECT_FLOAT_EQ(g_pIdenParms->objective_entry_value, 0.4f);
    EXPECT_FLOAT_EQ(g_pIdenParms->objective_threshold, 0.5f);
    CThresholdDlg dlg;
    dlg.InitDialogOnce();
    // Remembers the positions before the lists are moved, to compare the default button with them.
    const int fresh[] = {List(dlg, 1113)->currentIndex(), List(dlg, 1114)->currentIndex(),
                         List(dlg, 1116)->currentIndex()};
    EXPECT_EQ(fresh[0], 8);
    EXPECT_EQ(fresh[1], 4);
    EXPECT_EQ(fresh[2], 10);
    // The default button agrees with what a fresh dialog shows.
    List(dlg, 1113)->setCurrentIndex(1);
    List(dlg, 1114)->setCurrentIndex(1);
    List(dlg, 1116)->setCurrentIndex(1);
    // None of the three defaults is position 1, so the comparisons below fail unless the button
    // really moved each list.
    dlg.GetDlgItem<QPushButton>(1420)->click();
    EXPECT_EQ(List(dlg, 1113)->currentIndex(), fresh[0]);
    EXPECT_EQ(List(dlg, 1114)->currentIndex(), fresh[1]);
    EXPECT_EQ(List(dlg, 1116)->currentIndex(), fresh[2]);
    dlg.GetDlgItem<QPushButton>(1)->click();
    ASSERT_EQ(dlg.GetEndCode(), IDOK);
    const CString ini = m_folder + "/config.ini";
    // The number must keep its point: plain "%f" formatting in this locale would give 0,400000.
    // The empty default makes a missing key fail here too.
    EXPECT_EQ(GetPrivateProfileString("objective_threshold", "objective_entry_value", "", 20, ini),
              "0.400000");
    EXPECT_EQ(GetPrivateProfileString("objective_threshold", "objective_single_gap_value", "", 20, ini),
              "0.200000");
    EXPECT_EQ(GetPrivateProfileString("objective_threshold", "objective_mult_gap_value", "", 20, ini),
              "0.500000");
    // Values outside the three lists must be written with a point as well.
    EXPECT_EQ(GetPrivateProfileString("iden_threshold", "skewing_high_threshold", "", 20, ini), "0.087266");
    EXPECT_EQ(GetPrivateProfileString("iden_threshold", "min_bar_percentage", "", 20, ini), "0.050000");
}

TEST_F(ShellTest, StudentQuestionShowsItsTextAndMapsEveryButtonAndEscapeToNo) {
    {
        CLoadingInTipsDlg dlg;
        dlg.m_admission = "20240001";
        // The message is built from m_admission here, so the number has to be set first. m_message
        // keeps "\r\n" while the label gets a plain "\n".
        dlg.InitDialogOnce();
        EXPECT_EQ(dlg.m_message, Text(299) + " ,20240001 \r\n" + Text(300));
        EXPECT_EQ(dlg.GetDlgItem<QLabel>(1698)->text(), ToQString(Text(299) + " ,20240001 \n" + Text(300)));
        EXPECT_FALSE(dlg.GetDlgItem<QLabel>(1697)->pixmap().isNull());
    }
    // The end code groups the answers in pairs, 0 and 1 under IDOK, 2 and 3 under IDCANCEL, so
    // only m_answer tells all four apart.
    const struct {
        int button;
        int answer;
        int endCode;
    } kButtons[] = {{1688, 0, IDOK}, {1689, 1, IDOK}, {1690, 2, IDCANCEL}, {1691, 3, IDCANCEL}};
    for (const auto& b : kButtons) {
        CLoadingInTipsDlg dlg;
        // DoModal() blocks, so the click is scheduled beforehand; the zero timer fires once the
        // dialog's own event loop runs.
        QTimer::singleShot(0, [&] { dlg.GetDlgItem<QPushButton>(b.button)->click(); });
        EXPECT_EQ(dlg.DoModal(), b.endCode);
        EXPECT_EQ(dlg.m_answer, b.answer);
    }
    CLoadingInTipsDlg dlg;
    QTimer::singleShot(0, [&] { QTest::keyClick(&dlg, Qt::Key_Escape); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.m_answer, CLoadingInTipsDlg::kNo);  // never "overwrite"
}

TEST_F(ShellTest, TemplateChangeNeedsTheOperatorsOwnPassword) {
    // Shown without a modal loop, so the test can look at the dialog between an empty, a wrong and
    // the right password.
    CSavemodelTishiDlg dlg("s3cret");
    dlg.show();
    auto* edit = dlg.GetDlgItem<QLineEdit>(1687);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    dlg.GetDlgItem<QPushButton>(1)->click();
    EXPECT_EQ(m_responder->LastText(), "請輸入密碼");
    EXPECT_TRUE(dlg.isVisible());
    // Differs from the right password by one added character, so a comparison of the beginning
    // alone would be caught.
    edit->setText("s3cret!");
    dlg.GetDlgItem<QPushButton>(1)->click();
    EXPECT_EQ(m_responder->LastText(), "輸入的密碼不正確");
    EXPECT_EQ(m_responder->Records().back().caption, "提示");
    EXPECT_TRUE(dlg.isVisible());
    edit->setText("s3cret");
    dlg.GetDlgItem<QPushButton>(1)->click();
    EXPECT_EQ(dlg.GetEndCode(), IDOK);
    EXPECT_FALSE(dlg.isVisible());

    // Built without a password, it checks the one the login left in the
    // main frame.
    Frame().m_operatorPassword = "op-pass";
    CSavemodelTishiDlg own(&Frame());
    own.show();
    // The first dialog's password must fail here: this dialog goes by the one in the main frame.
    own.GetDlgItem<QLineEdit>(1687)->setText("s3cret");
    own.GetDlgItem<QPushButton>(1)->click();
    EXPECT_EQ(m_responder->LastText(), "輸入的密碼不正確");
    EXPECT_TRUE(own.isVisible());
    own.GetDlgItem<QLineEdit>(1687)->setText("op-pass");
    own.GetDlgItem<QPushButton>(1)->click();
    EXPECT_EQ(own.GetEndCode(), IDOK);
}

TEST_F(ShellTest, ColouredLabelAnswersGreyWhileDisabledAndTabCloseDestroysThePage) {
    CColorStatic label;
    label.SetBkColor(RGB(255, 255, 0));
    EXPECT_EQ(label.OnCtlColor(), QColor(255, 255, 0));
    // Disabling overrides the colour set above: the yellow gives way to grey (200, 200, 200).
    label.setEnabled(false);
    EXPECT_EQ(label.OnCtlColor(), QColor(0xC8, 0xC8, 0xC8));
    label.SetText("一行很長很長的文字會換行");
    EXPECT_EQ(label.GetText(), "一行很長很長的文字會換行");

    CMyMFCTabCtrl tabs;
    // The QPointer becomes null when the page is deleted, which is how the test sees that closing
    // destroys it, with no event loop in between.
    QPointer<QWidget> page = new QWidget;
    tabs.addTab(page, "page");
    tabs.show();
    auto* close = tabs.findChild<QAbstractButton*>("closeButton");
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_EQ(tabs.count(), 0);
    EXPECT_TRUE(page.isNull());
    // With no tab left there is nothing to close, and the call reports false.
    EXPECT_FALSE(tabs.CloseActiveTab());
}

TEST_F(ShellTest, StartPageShowsThePictureOfAKnownCompanyInUpperOrLowerCase) {
    const CString first = GetInstallSetting("start_page_company_1");
    const CString second = GetInstallSetting("start_page_company_2");
    // SetAt(0) below needs at least one character.
    ASSERT_FALSE(first.IsEmpty());
    CString upper(first), mixed(first);
    upper.MakeUpper();
    // Only the first letter is raised. A name stored as abc is tried as abc, ABC and Abc, and the
    // last must find no picture.
    mixed.SetAt(0, static_cast<char>(toupper(mixed.GetAt(0))));
    const struct {
        CString company;
        int bitmap;
    } kCases[] = {{"", 0}, {first, 374}, {upper, 374}, {mixed, 0}, {second, 467}, {"other", 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.company.GetString());
        // Written before the view is built, and each case builds a new view, so that it meets the
        // company of its own row.
        WritePrivateProfileString("software_version", "company", c.company, m_folder + "/config.ini");
        CKarveloUIView view(&Doc(), nullptr);
        EXPECT_EQ(view.GetBitmapId(), c.bitmap);
    }
}

}  // namespace
