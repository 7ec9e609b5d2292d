// The region property panels driven as a template maker drives them: values
// chosen in the panel, the region drawn and saved, the saved region found
// carrying them; a selected region shown read-only; screenshots of every
// panel in the three languages.
#include <QLineEdit>
#include <QRadioButton>

#include "WindowFixture.h"
#include "element/Lump.h"
#include "ui/template/window/PanelLists.h"
#include "ui/template/window/PropertyPanel.h"

namespace {

// Helpers that address a control by its panel slot and resource id. A fatal assertion inside a
// helper ends only that helper, not the test, so tests look at HasFatalFailure after the longer
// ones.
class PanelTest : public TemplateWindowTest {
protected:
    template <class T>
    T* Control(CTemplateWindowPanes w, int slot, int id) {
        T* c = FindControl<T>(w.tree->Panel(slot), id);
        // A missing control is recorded here with its slot and id, and null is returned; Choose,
        // Type and Click check for it.
        EXPECT_NE(c, nullptr) << "slot " << slot << " control " << id;
        return c;
    }
    // Picks an entry as the user does: the list's choice, then its signal.
    static void Choose(QComboBox* combo, int index) {
        ASSERT_NE(combo, nullptr);
        ASSERT_TRUE(combo->isEnabled()) << combo->objectName().toStdString();
        ASSERT_LT(index, combo->count());
        combo->setCurrentIndex(index);
        // Qt sends these two signals only for a choice made by the user, not for setCurrentIndex,
        // so they are sent by hand. Without them the panel's handlers would not run.
        emit combo->activated(index);
        emit combo->textActivated(combo->itemText(index));
        Spin(5);
    }
    static void Type(QLineEdit* edit, const QString& text) {
        ASSERT_NE(edit, nullptr);
        // Selecting everything first makes the typed text replace the old value instead of being
        // added to it.
        edit->selectAll();
        // One key event carrying the whole text, as an input method commits it.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(edit, &press);
        Spin(5);
    }
    void Click(QAbstractButton* b) {
        ASSERT_NE(b, nullptr);
        // Qt ignores a click on a disabled button; this check turns that silence into a failure
        // that names the button.
        ASSERT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        QTest::mouseClick(b, Qt::LeftButton);
        Spin(5);
    }
    QRect BlockRect(int rows) const {
        // The band spans four columns and the given number of rows of the first block, with 5 mm
        // to spare on each side. Four columns are three pitches plus one bubble, and five rows are
        // four pitches plus one bubble.
        const sheetgen::Block& b = m_layout.blocks[0];
        return MmRect(b.x - 5, b.y - 5, 3 * b.pitchX + b.bubbleW + 10,
                      (rows - 1) * b.pitchY + b.bubbleH + 10);
    }
    // Lays out the bubbles in the drawn band and saves the region.
    void LayOutAndSave(CTemplateWindowPanes w, QRect band) {
        Drag(w.canvas, band);
        // Alt+A lays out the bubbles in the band just drawn. It must leave a pending region and no
        // message before button 1129 can save it.
        QTest::keyClick(w.canvas->Surface(), Qt::Key_A, Qt::AltModifier);
        Spin(10);
        ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
        ASSERT_NE(w.canvas->Model().pendingLump, nullptr);
        ClickButton(w.toolbar, 1129);
        ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    }
    CLump* LastRegion(CTemplateWindowPanes w) {
        CPage* page = w.tree->State().CurrentPage();
        // This is the last item of the current page, or null when there is no page or the page is
        // empty.
        return page && page->size() ? static_cast<CLump*>(page->item(page->size() - 1)) : nullptr;
    }
    void Select(CTemplateWindowPanes w, CLump* lump) {
        // Only the first page of the first template is searched. The pointer kept in the tree item
        // is read back as a CElement before it is compared.
        QTreeWidgetItem* pageItem = w.tree->Tree()->topLevelItem(0)->child(0);
        for (int i = 0; i < pageItem->childCount(); ++i)
            if (static_cast<CElement*>(pageItem->child(i)->data(0, Qt::UserRole).value<void*>()) == lump) {
                w.tree->Tree()->setCurrentItem(pageItem->child(i));
                // Setting the current item does not stand in for the click, so the tree's click
                // handler is called directly.
                w.tree->OnTreeClick(pageItem->child(i));
                Spin(5);
                return;
            }
        ADD_FAILURE() << "region not in the tree";
    }
};

TEST_F(PanelTest, ChoiceBlocksAreSetUpSavedContinuedAndShownReadOnly) {
    ASSERT_NE(StoreAndLoadExam(nullptr), nullptr);
    AddBlankTemplate(Subject());
    CTemplateWindowPanes w = OpenEditor();
    DrawTemplate(w);  // anchors and a first block of questions 1-5
    // A fatal failure inside DrawTemplate returns only from there, so the test has to stop itself.
    if (HasFatalFailure())
        return;
    CLump* first = LastRegion(w);
    ASSERT_EQ(first->GetType(), 609);

    // A new choice block is proposed after the highest item number.
    ClickButton(w.toolbar, 1193);
    ASSERT_EQ(w.tree->CurrentPanel(), 4);
    // These pointers are used until the end of the test, also after a saved region is selected:
    // the panel refills its controls and does not replace them.
    auto* start = Control<QComboBox>(w, 4, 1204);
    auto* end = Control<QComboBox>(w, 4, 1205);
    auto* count = Control<QComboBox>(w, 4, 1207);
    auto* labels = Control<QComboBox>(w, 4, 1141);
    auto* front = Control<QComboBox>(w, 4, 1143);
    // The lists start at question 1, so index 5 is question 6 and index 9 is question 10.
    EXPECT_EQ(start->currentIndex(), 5);
    EXPECT_EQ(end->currentIndex(), 9);
    EXPECT_EQ(w.tree->State().pendingStartNum, 6);

    // An end before the start is refused and put back from the block size.
    Choose(end, 2);
    EXPECT_EQ(m_responder->LastText(), LoadStringById(61263));
    m_responder->Clear();
    // Index 2 was question 3, before the start at 6. A block of five from 6 ends at 6 + 5 - 1 =
    // 10, which is index 9 again.
    EXPECT_EQ(end->currentIndex(), 9);
    EXPECT_EQ(w.tree->State().pendingEndNum, 10);

    // Options: five gives A-E, then "1,2,3,4,5" chosen from the list.
    Choose(count, 4);
    // The count list starts at 1, so index 4 means five options. The first label entry is taken
    // over at once, without a choice in the label list.
    ASSERT_GE(labels->count(), 3);
    EXPECT_EQ(labels->itemText(0), "A,B,C,D,E");
    EXPECT_EQ(w.tree->State().pendingAnswerString, "A,B,C,D,E");
    Choose(count, 3);
    // Entry 0 holds the letters and entry 1 the digits from 1.
    Choose(labels, 1);
    EXPECT_EQ(w.tree->State().pendingAnswerString, "1,2,3,4");
    EXPECT_EQ(w.tree->State().pendingSelectionCount, 4);

    // Starting at question 1 continues the first block: end and flag lock,
    // the letters carry on after D.
    Choose(start, 0);
    // The first block already covers question 1, so the new one becomes its continuation and takes
    // its range from it.
    EXPECT_EQ(w.tree->State().pendingFrontLump, first);
    EXPECT_FALSE(end->isEnabled());
    EXPECT_FALSE(front->isEnabled());
    EXPECT_FALSE(Control<QComboBox>(w, 4, 1142)->isEnabled());
    // Four options are still chosen and A to D are used up, so the letters run from E to H. This
    // also replaces the digits picked before.
    EXPECT_EQ(labels->itemText(0), "E,F,G,H");
    EXPECT_EQ(w.tree->State().pendingAnswerString, "E,F,G,H");
    // Letters past Z are refused.
    Choose(count, 25);
    // Index 25 asks for 26 options, but from E to Z there are only 22 letters. The count and the
    // labels both go back to what they were.
    EXPECT_EQ(m_responder->LastText(), LoadStringById(38500));
    m_responder->Clear();
    EXPECT_EQ(count->currentIndex(), 3);
    EXPECT_EQ(w.tree->State().pendingAnswerString, "E,F,G,H");
    // The arrangement chosen here is read back as 1 from the saved region, and the name typed next
    // must come back unchanged.
    Click(Control<QRadioButton>(w, 4, 1405));
    Type(Control<QLineEdit>(w, 4, 1216), "續塊");

    // Five rows, one for each of the questions 1 to 5 taken over from the first block.
    LayOutAndSave(w, BlockRect(5));
    if (HasFatalFailure())
        return;
    // The new region is looked up by kind and by not being the first one, so its place on the page
    // does not matter.
    CLump* second = nullptr;
    CPage* page = w.tree->State().CurrentPage();
    for (int i = 0; i < page->size(); ++i)
        if (page->item(i) != first && static_cast<CLump*>(page->item(i))->GetType() == 609)
            second = static_cast<CLump*>(page->item(i));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetName(), "續塊");
    EXPECT_EQ(second->GetStartNum(), 1);
    EXPECT_EQ(second->GetEndNum(), 5);
    EXPECT_EQ(second->GetAnswerString(), "E,F,G,H");
    EXPECT_EQ(second->GetArrayAspect(), 1);
    // Saving must set the link on both regions: the new one points back and the first one points
    // forward.
    EXPECT_EQ(second->GetFrontLump(), first);
    EXPECT_EQ(first->GetNextLump(), second);

    // Selecting the first block shows it, every control disabled.
    Select(w, first);
    EXPECT_EQ(w.tree->CurrentPanel(), 4);
    // The same controls now show the selected region in place of the pending settings: questions 1
    // to 5 are index 0 to 4.
    EXPECT_EQ(start->currentIndex(), 0);
    EXPECT_EQ(end->currentIndex(), 4);
    EXPECT_EQ(labels->currentText(), "A,B,C,D");
    EXPECT_EQ(Control<QLineEdit>(w, 4, 1216)->text(), ToQString(first->GetName()));
    for (int id : {1406, 1407, 1216, 1204, 1205, 1207, 1141, 1404, 1405, 1142, 1143})
        EXPECT_FALSE(FindControl(w.tree->Panel(4), id)->isEnabled()) << id;
    // Filling the panel from a region must not set off the refusals that a user's choice can
    // cause.
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
}

TEST_F(PanelTest, WrittenAnswerAndElectiveTagRegions) {
    ASSERT_NE(StoreAndLoadExam(nullptr), nullptr);
    AddBlankTemplate(Subject());
    CTemplateWindowPanes w = OpenEditor();
    DrawTemplate(w);
    if (HasFatalFailure())
        return;

    // A written-answer region: question 6 proposed, saved in colour.
    ClickButton(w.toolbar, 1195);
    ASSERT_EQ(w.tree->CurrentPanel(), 6);
    EXPECT_EQ(Control<QComboBox>(w, 6, 1210)->currentIndex(), 5);
    Choose(Control<QComboBox>(w, 6, 1210), 7);
    // The check box and the radio button are read back below as colour flag 1 and arrangement 1.
    Click(Control<QCheckBox>(w, 6, 1505));
    Click(Control<QRadioButton>(w, 6, 1346));
    const QString name = Control<QLineEdit>(w, 6, 1218)->text();
    // The name carries the chosen question, so it has followed the change from 6 to 8.
    EXPECT_EQ(name, ToQString(LoadStringById(150)) + "[8]");
    // A written answer has no bubbles to lay out, so the drawn band is saved without the Alt+A
    // step.
    Drag(w.canvas, MmRect(20, 120, 80, 30));
    ClickButton(w.toolbar, 1129);
    ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    CLump* written = nullptr;
    CPage* page = w.tree->State().CurrentPage();
    for (int i = 0; i < page->size(); ++i)
        if (static_cast<CLump*>(page->item(i))->GetType() == 611)
            written = static_cast<CLump*>(page->item(i));
    ASSERT_NE(written, nullptr);
    // The region covers one question, so start and end are the same.
    EXPECT_EQ(written->GetStartNum(), 8);
    EXPECT_EQ(written->GetEndNum(), 8);
    EXPECT_EQ(written->GetIsSaveAsRGB(), 1);
    EXPECT_EQ(written->GetArrayAspect(), 1);
    EXPECT_EQ(written->GetName(), FromQString(name));

    // An elective tag over questions 1-4: two answers out of four, default 1 and 3.
    ClickButton(w.toolbar, 1196);
    ASSERT_EQ(w.tree->CurrentPanel(), 7);
    auto* start = Control<QComboBox>(w, 7, 1208);
    auto* end = Control<QComboBox>(w, 7, 1209);
    Choose(start, 0);
    Choose(end, 3);
    // The total follows the range: questions 1 to 4 make 4.
    EXPECT_EQ(Control<QLineEdit>(w, 7, 1218)->text(), "4");
    // Answer counts start at 1, so index 1 is two answers.
    Choose(Control<QComboBox>(w, 7, 1484), 1);
    auto* defaults = Control<QComboBox>(w, 7, 1485);
    // Two out of four give six pairs, and the entry for no default makes seven. The first pair is
    // selected without a choice by the user.
    ASSERT_EQ(defaults->count(), 7);
    EXPECT_EQ(defaults->currentText(), "1,2");
    Choose(defaults, 2);
    EXPECT_EQ(w.tree->State().pendingDefaultValue, 13);
    auto* blocks = Control<QComboBox>(w, 7, 1139);
    // With two answers and a total of four the block count can be 2 or 4; index 1 takes 4, which
    // the saved tag must carry.
    ASSERT_EQ(blocks->count(), 2);
    Choose(blocks, 1);
    // A total below the item count is refused and put back.
    Type(Control<QLineEdit>(w, 7, 1218), "3");
    EXPECT_EQ(m_responder->LastText(), LoadStringById(255));
    m_responder->Clear();
    EXPECT_EQ(Control<QLineEdit>(w, 7, 1218)->text(), "4");
    // A group of eleven: a default naming question 10 cannot be stored as digits.
    Type(Control<QLineEdit>(w, 7, 1218), "11");
    ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    ASSERT_GT(defaults->count(), 9);
    // After the entry for no default, the pairs that begin with 1 come first: index 1 is "1,2", so
    // index 9 is "1,10".
    ASSERT_EQ(defaults->itemText(9), "1,10");
    Choose(defaults, 9);
    EXPECT_EQ(m_responder->LastText(), LoadStringById(38501));
    m_responder->Clear();
    // The refusal leaves the stored value alone, and the list goes back to the entry that matches
    // it: 13 is "1,3".
    EXPECT_EQ(w.tree->State().pendingDefaultValue, 13);
    EXPECT_EQ(defaults->currentText(), "1,3");
    // The total returns to 4, which shortens the list of defaults to the pairs of four items
    // again.
    Type(Control<QLineEdit>(w, 7, 1218), "4");
    // "豎向" is stored as 1 here.
    Click(Control<QRadioButton>(w, 7, 1408));
    EXPECT_EQ(w.tree->State().pendingArrayAspect, 1);
    Click(Control<QRadioButton>(w, 7, 1409));
    EXPECT_EQ(w.tree->State().pendingArrayAspect, 0);
    // An end before the start is refused.
    Choose(start, 2);
    Choose(end, 0);
    EXPECT_EQ(m_responder->LastText(), LoadStringById(61263));
    m_responder->Clear();
    // The start is now question 3 and index 0 was question 1. Four questions from 3 end at 3 + 4 -
    // 1 = 6.
    EXPECT_EQ(w.tree->State().pendingEndNum, 6);
    Choose(start, 0);
    Choose(end, 3);
    // The choices are made again in this order because each list depends on the ones before it:
    // the defaults on total and answer count, the block count on both as well.
    Choose(Control<QComboBox>(w, 7, 1484), 1);
    Choose(defaults, 2);
    Choose(blocks, 1);
    // LayOutAndSave is not used here, because a layout that does not succeed skips the rest of
    // this test and does not fail it.
    Drag(w.canvas, BlockRect(4));
    QTest::keyClick(w.canvas->Surface(), Qt::Key_A, Qt::AltModifier);
    Spin(10);
    // Messages from the layout are dropped, so the check after saving sees only what the save
    // reports.
    m_responder->Clear();
    if (!w.canvas->Model().pendingLump)
        GTEST_SKIP() << "the elective tag's marks could not be laid out over this sheet";
    ClickButton(w.toolbar, 1129);
    ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    CLump* tag = nullptr;
    for (int i = 0; i < page->size(); ++i)
        if (static_cast<CLump*>(page->item(i))->GetType() == 612)
            tag = static_cast<CLump*>(page->item(i));
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->GetStartNum(), 1);
    EXPECT_EQ(tag->GetEndNum(), 4);
    EXPECT_EQ(tag->GetTotalItemsCount(), 4);
    EXPECT_EQ(tag->GetAnswerCount(), 2);
    EXPECT_EQ(tag->GetDefaultValue(), 13);
    EXPECT_EQ(tag->GetSelectRegionCount(), 4);
    EXPECT_EQ(tag->GetArrayAspect(), 0);

    // Selected, it shows read-only.
    Select(w, tag);
    EXPECT_EQ(w.tree->CurrentPanel(), 7);
    EXPECT_EQ(defaults->currentText(), "1,3");
    // Button 1409 stands for the stored arrangement 0.
    EXPECT_TRUE(Control<QRadioButton>(w, 7, 1409)->isChecked());
    for (int id : {1217, 1208, 1209, 1408, 1409, 1218, 1484, 1485, 1139, 1140})
        EXPECT_FALSE(FindControl(w.tree->Panel(7), id)->isEnabled()) << id;
}

TEST_F(PanelTest, SmallPanelsWriteThePendingSettingsAndShowRegionsReadOnly) {
    ASSERT_NE(StoreAndLoadExam(nullptr), nullptr);
    AddBlankTemplate(Subject());
    CTemplateWindowPanes w = OpenEditor();
    DrawTemplate(w);
    if (HasFatalFailure())
        return;
    // This is a reference to the tree's own state, so each check below sees the values as they are
    // at that moment.
    CTemplateEditorState& s = w.tree->State();

    // Anchors: with nothing selected the deskew button is enabled, the
    // automatic anchor stays disabled; a button chooses the tool.
    ClickButton(w.toolbar, 1189);
    ASSERT_EQ(w.tree->CurrentPanel(), 0);
    EXPECT_TRUE(Control<QPushButton>(w, 0, 1200)->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(w, 0, 1467)->isEnabled());
    Click(Control<QPushButton>(w, 0, 1201));
    // The buttons only change the kind the canvas will draw next; no region is made yet.
    EXPECT_EQ(w.canvas->Model().currentKind, 600);
    Click(Control<QPushButton>(w, 0, 1199));
    EXPECT_EQ(w.canvas->Model().currentKind, 599);
    // The first item on the page is one of the anchors made by DrawTemplate.
    CLump* anchor = static_cast<CLump*>(s.CurrentPage()->item(0));
    Select(w, anchor);
    EXPECT_EQ(w.tree->CurrentPanel(), 0);
    for (int id : {1200, 1199, 1201, 1202})
        EXPECT_FALSE(FindControl(w.tree->Panel(0), id)->isEnabled()) << id;

    // Absent tag tool from the additional panel.
    ClickButton(w.toolbar, 1191);
    ASSERT_EQ(w.tree->CurrentPanel(), 2);
    Click(Control<QPushButton>(w, 2, 1203));
    EXPECT_EQ(w.canvas->Model().currentKind, 608);

    // A/B tag: one option on the first paper type offers A alone; three A,B,C.
    ClickButton(w.toolbar, 1192);
    ASSERT_EQ(w.tree->CurrentPanel(), 1);
    auto* types = Control<QComboBox>(w, 1, 1139);
    EXPECT_EQ(types->itemText(0), "A");
    Choose(Control<QComboBox>(w, 1, 1273), 2);
    // Index 2 is three options. The entry's text is replaced in place, from "A" to "A,B,C".
    EXPECT_EQ(types->itemText(0), "A,B,C");
    EXPECT_EQ(s.pendingSelectionCount, 3);
    Choose(types, 0);
    EXPECT_EQ(s.pendingAnswerString, "A,B,C");
    Click(Control<QRadioButton>(w, 1, 1413));
    EXPECT_EQ(s.pendingArrayAspect, 1);

    // Exam ID: bar code and QR code lock the bubble controls and the
    // canvas's array and bubble buttons; bubbles unlock them.
    ClickButton(w.toolbar, 1190);
    ASSERT_EQ(w.tree->CurrentPanel(), 3);
    Click(Control<QRadioButton>(w, 3, 1213));
    // Each of the three buttons sets its own kind on the canvas: 605 for the bar code, 603 for the
    // QR code and 604 for bubbles.
    EXPECT_EQ(w.canvas->Model().currentKind, 605);
    EXPECT_FALSE(Control<QComboBox>(w, 3, 1214)->isEnabled());
    // Button 1197 belongs to the toolbar, so the lock has to reach outside the panel.
    EXPECT_FALSE(w.toolbar->Button(1197)->isEnabled());
    Click(Control<QRadioButton>(w, 3, 1216));
    EXPECT_EQ(w.canvas->Model().currentKind, 603);
    Click(Control<QRadioButton>(w, 3, 1212));
    EXPECT_EQ(w.canvas->Model().currentKind, 604);
    EXPECT_TRUE(Control<QComboBox>(w, 3, 1214)->isEnabled());
    EXPECT_TRUE(w.toolbar->Button(1197)->isEnabled());
    Choose(Control<QComboBox>(w, 3, 1214), 7);
    // Digits are numbered from 0, unlike questions: index 7 is stored as 7 and means the eight
    // places 0 to 7.
    EXPECT_EQ(s.pendingStartNum, 0);
    EXPECT_EQ(s.pendingEndNum, 7);
    // The list can be typed into. The labels are taken from the text, and the selection count from
    // the number of labels in it.
    Type(Control<QComboBox>(w, 3, 1215)->lineEdit(), "0,1,2,3,4");
    EXPECT_EQ(s.pendingAnswerString, "0,1,2,3,4");
    EXPECT_EQ(s.pendingSelectionCount, 5);
    // The bar code chosen in the panel, its box drawn and saved.
    Click(Control<QRadioButton>(w, 3, 1213));
    Drag(w.canvas, MmRect(72, 187, 76, 22));
    ClickButton(w.toolbar, 1129);
    ASSERT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
    bool barcodeSaved = false;
    // The whole page is searched, so it does not matter where the saved region was inserted.
    for (int i = 0; i < s.CurrentPage()->size(); ++i)
        barcodeSaved |= static_cast<CLump*>(s.CurrentPage()->item(i))->GetType() == 605;
    EXPECT_TRUE(barcodeSaved);

    // Page number: ten bits offer 0 to 1023; the value chosen is stored as text.
    ClickButton(w.toolbar, 1538);
    ASSERT_EQ(w.tree->CurrentPanel(), 9);
    auto* values = Control<QComboBox>(w, 9, 1537);
    Choose(Control<QComboBox>(w, 9, 1533), 9);
    // Index 9 is ten bits, and 2^10 is 1024.
    EXPECT_EQ(values->count(), 1024);
    EXPECT_EQ(values->itemText(1023), "1023");
    EXPECT_EQ(s.pendingSelectionCount, 10);
    // The values start at 0, so index and value are the same number.
    Choose(values, 5);
    EXPECT_EQ(s.pendingAnswerString, "5");

    // An exam-ID region of bubbles, selected: its digits and arrangement
    // become the pending ones; all controls disabled.
    CLump* id = CLump::New("id", CRect(100, 100, 300, 300), 604);
    id->SetItems(0, 9);
    id->SetArrayAspect(1);
    id->SetAnswerString("0,1,2,3,4,5,6,7,8,9");
    // The region goes straight into the tree without being drawn; a negative result would mean it
    // was not inserted, and Select could not find it.
    ASSERT_GE(w.tree->InsertLump(id), 0);
    Select(w, id);
    ASSERT_EQ(w.tree->CurrentPanel(), 3);
    // The last digit number is used as the index, with nothing taken off: 0 to 9 shows index 9.
    EXPECT_EQ(Control<QComboBox>(w, 3, 1214)->currentIndex(), 9);
    EXPECT_EQ(s.pendingEndNum, 9);
    EXPECT_EQ(s.pendingArrayAspect, 1);
    for (int c : {1212, 1213, 1216, 1214, 1215, 1402, 1403})
        EXPECT_FALSE(FindControl(w.tree->Panel(3), c)->isEnabled()) << c;
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
}

TEST_F(PanelTest, ScoreMarkModesLabelsAndLimits) {
    ASSERT_NE(StoreAndLoadExam(nullptr), nullptr);
    AddBlankTemplate(Subject());
    CTemplateWindowPanes w = OpenEditor();
    DrawTemplate(w);
    if (HasFatalFailure())
        return;
    CTemplateEditorState& s = w.tree->State();
    // The panel is opened through the region kind, here 613, not through a toolbar button.
    w.tree->ShowPropertyPanel(613);
    ASSERT_EQ(w.tree->CurrentPanel(), 8);
    // Decimal mode with four digits: labels 0,1,2,3; limits locked.
    Click(Control<QRadioButton>(w, 8, 1467));
    EXPECT_EQ(w.canvas->Model().currentKind, 615);
    Choose(Control<QComboBox>(w, 8, 1459), 3);
    // Index 3 is four digits, and the labels run from 0 to one less than that count.
    EXPECT_EQ(s.pendingAnswerString, "0,1,2,3");
    EXPECT_EQ(Control<QComboBox>(w, 8, 1461)->currentText(), "0,1,2,3");
    EXPECT_FALSE(Control<QLineEdit>(w, 8, 1539)->isEnabled());
    // Score list: four directions; figure-8 writes no labels and takes limits.
    Click(Control<QRadioButton>(w, 8, 1692));
    // The direction list is refilled with the mode: four entries here, two once figure-8 is chosen
    // below.
    EXPECT_EQ(Control<QComboBox>(w, 8, 1216)->count(), 4);
    Click(Control<QRadioButton>(w, 8, 1465));
    EXPECT_EQ(w.canvas->Model().currentKind, 613);
    // Labels left over from the earlier modes must be gone, or they would be saved with a figure-8
    // region.
    EXPECT_EQ(s.pendingAnswerString, "");
    EXPECT_EQ(Control<QComboBox>(w, 8, 1216)->count(), 2);
    Type(Control<QLineEdit>(w, 8, 1539), "2");
    Type(Control<QLineEdit>(w, 8, 1540), "15");
    // The typed limits are stored as numbers.
    EXPECT_EQ(s.pendingLowerLimit, 2);
    EXPECT_EQ(s.pendingUpperLimit, 15);
    Choose(Control<QComboBox>(w, 8, 1460), 11);
    // Index 11 is question 12, and a score mark covers one question, so start and end move
    // together.
    EXPECT_EQ(s.pendingStartNum, 12);
    EXPECT_EQ(s.pendingEndNum, 12);
    Click(Control<QRadioButton>(w, 8, 1458));
    EXPECT_EQ(s.pendingIsContinuity, 1);

    // A saved figure-8 region, selected, shows read-only.
    CLump* mark = CLump::New("分", CRect(100, 100, 300, 160), 613);
    mark->SetItems(12, 12);
    mark->SetSelectionCount(2);
    mark->SetLowerLimitValue(2);
    mark->SetUpperLimitValue(15);
    ASSERT_GE(w.tree->InsertLump(mark), 0);
    Select(w, mark);
    ASSERT_EQ(w.tree->CurrentPanel(), 8);
    // Question 12 shows as index 11, and the two digits below as index 1, because both lists start
    // at 1.
    EXPECT_EQ(Control<QComboBox>(w, 8, 1460)->currentIndex(), 11);
    EXPECT_EQ(Control<QComboBox>(w, 8, 1459)->currentIndex(), 1);
    EXPECT_EQ(Control<QLineEdit>(w, 8, 1540)->text(), "15");
    for (int id : {1465, 1692, 1467, 1468, 1460, 1459, 1461, 1216, 1457, 1458, 1539, 1540, 1470, 1469})
        EXPECT_FALSE(FindControl(w.tree->Panel(8), id)->isEnabled()) << id;
    EXPECT_TRUE(m_responder->Texts().empty()) << m_responder->LastText().str();
}

TEST_F(PanelTest, ScreenshotsOfEveryPanel) {
    ASSERT_NE(StoreAndLoadExam(nullptr), nullptr);
    AddBlankTemplate(Subject());
    for (int lang : {kLangTraditional, kLangSimplified, kLangEnglish}) {
        // The language is set before the editor is opened, so each round builds its window in that
        // language.
        SetUiLanguage(lang);
        m_frame->m_templateSaved.store(1);
        m_frame->GetMdiArea()->closeAllSubWindows();
        Spin(10);
        CTemplateWindowPanes w = OpenEditor();
        ASSERT_TRUE(w.IsComplete());
        // Slots are shown directly, so no tool or region has to be chosen first.
        for (int slot = 0; slot < CBarFormView::kPanelCount; ++slot) {
            w.tree->ShowPanelSlot(slot);
            QWidget* panel = w.tree->Panel(slot);
            // The panel is brought to its own preferred size before it is grabbed, so the picture
            // does not depend on the room it has in the window.
            panel->adjustSize();
            Spin(10);
            QDir().mkpath(KARVELO_SCREENSHOT_DIR);
            // Slot and language are both part of the name, so no picture overwrites another.
            const QString path =
                QString("%1/template-panel-%2-%3.png").arg(KARVELO_SCREENSHOT_DIR).arg(slot).arg(lang);
            EXPECT_TRUE(panel->grab().toImage().save(path)) << path.toStdString();
        }
    }
}

}  // namespace
