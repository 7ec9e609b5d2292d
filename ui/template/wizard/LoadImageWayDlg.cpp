/*
 * Shows the pages of the working list in a grid and lets the operator pick an image path for each.
 * The text of column 2 is what counts: a combo box change is written there, the preview looks it
 * up there, and OnOK collects it from there. Rows follow the order of list.Pages(), so the
 * collected paths match the pages by position. The result is left in the dialog's own m_journal,
 * which the caller must take over after OK.
 */
#include "ui/template/wizard/LoadImageWayDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "afx/stringtable.h"
#include "element/IdenParms.h"
#include "element/Page.h"
#include "element/Template.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "ui/shell/MainFrame.h"
#include "ui/template/wizard/ImagePreview.h"
#include "ui/template/wizard/WizardScreens.h"

// Journal and loaded list are copied, so a cancel leaves the caller's untouched. The copied
// entries still point to the same images, which must outlive the dialog.
CLoadImageWayDlg::CLoadImageWayDlg(CCourse* course, const CPendingJournal& journal,
                                   const std::vector<LoadedImage>& loaded, QWidget* parent)
    : CDialog(342, parent),
      m_journal(journal),
      m_course(course),
      m_loaded(loaded),
      m_grid(new CGridCtrl(this)),
      m_preview(new QLabel(this)),
      m_previewBox(200, 260) {
    setWindowTitle(WizardText(39923));
    SetControlId(m_grid, 1470);
    SetControlId(m_preview, 1160);
    m_preview->setFrameShape(QFrame::Box);
    m_preview->setFixedSize(m_previewBox);
    auto* body = new QHBoxLayout;
    body->addWidget(m_grid, 1);
    body->addWidget(m_preview, 0, Qt::AlignTop);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(39632), true));
    buttons->addWidget(MakeButton(2, LoadStringById(39633)));
    auto* root = new QVBoxLayout(this);
    root->addLayout(body, 1);
    root->addLayout(buttons);
    resize(560, 360);
    connect(m_grid, &QTableWidget::cellClicked, this, [this](int row, int col) { OnGridClick(row, col); });
}

// Gives null for a row without a combo box, such as the heading row 0.
QComboBox* CLoadImageWayDlg::RowBox(int row) const {
    return qobject_cast<QComboBox*>(m_grid->cellWidget(row, 2));
}

bool CLoadImageWayDlg::OnInitDialog() {
    // Without loaded parameters the grid falls back to a pale green, 238, 250, 238.
    const int r = g_pIdenParms ? g_pIdenParms->RGB_RED : 238;
    const int g = g_pIdenParms ? g_pIdenParms->RGB_GREEN : 250;
    const int b = g_pIdenParms ? g_pIdenParms->RGB_BLUE : 238;
    m_grid->SetBkColor(RGB(r, g, b));
    CTemplateWorkingList list(m_course, m_journal);
    m_pageImages.clear();
    for (const CPageRef& ref : list.Pages()) {
        if (ref.page->GetImage()) {
            m_pageImages.push_back({ref.page->GetImagePath(), ref.page->GetImageName(),
                                    static_cast<CxImage*>(ref.page->GetImage())});
        }
    }
    // Filled before the early return below, so Choices() is also valid for a subject without
    // templates.
    m_choices = CustomChoices(list, m_loaded);
    if (list.TemplateCount() == 0)
        return true;
    m_grid->SetEditable(false);
    m_grid->SetColumnCount(3);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(1);
    m_grid->SetColumnWidth(0, 20);
    m_grid->SetColumnWidth(1, 135);
    m_grid->SetColumnWidth(2, 135);
    m_grid->SetRowHeight(0, 25);
    m_grid->SetItemText(0, 1, LoadStringById(61442));
    m_grid->SetItemText(0, 2, LoadStringById(61433));
    // Row 0 holds the headings, so the page at position n of list.Pages() sits in row n + 1. OnOK
    // relies on this offset.
    int row = 1;
    for (const CPageRef& ref : list.Pages()) {
        m_grid->SetRowCount(row + 1);
        m_grid->SetRowHeight(row, 25);
        CString number, caption;
        number.Format("%d", row);
        caption.Format("%s: %s", list.Template(ref.templateIndex)->GetName().GetString(),
                       ref.page->GetName().GetString());
        m_grid->SetItemText(row, 0, number);
        m_grid->SetItemText(row, 1, caption);
        auto* box = new QComboBox(m_grid);
        // The empty first entry stands for no image path. A page whose own path is empty finds
        // this entry in the lookup below and starts on it.
        box->addItem(QString());
        for (const LoadedImage& choice : m_choices)
            box->addItem(ToQString(choice.path));
        const QString path = ToQString(ref.page->GetImagePath());
        // A path missing from the choices is added, so that the row starts on the page's present
        // path and not on a blank cell.
        if (box->findText(path) < 0)
            box->addItem(path);
        // Done before the signal is connected, so filling the grid does not run the preview for
        // each row. The cell text is therefore set by hand on the next line.
        box->setCurrentIndex(box->findText(path));
        m_grid->SetItemText(row, 2, ref.page->GetImagePath());
        m_grid->setCellWidget(row, 2, box);
        // The row is captured by value because the loop goes on counting. The cell is updated
        // first, since OnGridClick reads the path from the cell and not from the box.
        connect(box, &QComboBox::currentTextChanged, this, [this, row](const QString& text) {
            m_grid->SetItemText(row, 2, FromQString(text));
            OnGridClick(row, 2);
        });
        ++row;
    }
    return true;
}

// Serves both mouse clicks and combo box changes. The first choice with the same path is drawn; a
// path without a match, such as the empty one, leaves the former preview standing.
void CLoadImageWayDlg::OnGridClick(int row, int col) {
    if (row < 1 || col != 2)
        return;
    const CString text = m_grid->GetItemText(row, 2);
    for (const LoadedImage& choice : m_choices) {
        if (choice.path == text) {
            m_previewBox = DrawPreview(m_preview, choice.image, m_previewBox);
            return;
        }
    }
}

void CLoadImageWayDlg::OnOK() {
    std::vector<CString> paths;
    // Starts below the headings, so paths[0] belongs to the first page. Unchanged rows are
    // included to keep the positions aligned.
    for (int row = 1; row < m_grid->GetRowCount(); ++row)
        paths.push_back(m_grid->GetItemText(row, 2));
    ApplyCustomAssignment(m_course, m_journal, m_choices, paths);
    EndDialog(IDOK);
}
