/*
 * Lets the user assign image files to the template pages of a subject, reorder them and check them
 * by eye. m_slots supplies one row per page, and FillGrid copies these rows into the grid below a
 * header row, so slot i sits at grid row i + 1. Choosing a row sets the shared selection (row and
 * path) that the preview, the move buttons and the large view work from. Moves swap paths in the
 * grid alone, and OnOK builds m_result from the grid's text. m_course must be set before
 * OnInitDialog runs, since the rows come from it.
 */
#include "ui/results/keys/TemplateAnswerIdenDlg.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <opencv2/imgproc.hpp>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "grid/GridCtrl.h"
#include "logic/KarveloLogic.h"
#include "qtafx/messagebox.h"
#include "ui/results/keys/KeyScreens.h"

namespace {

constexpr int kFrameWidth = 260;
constexpr int kFrameHeight = 340;

// Converts an OpenCV image into a QImage that owns its pixels. An empty mat gives a null QImage,
// which OnLargeView takes as a failed load. Any channel count other than 1 or 4 is treated as BGR.
QImage ImageOfMat(const cv::Mat& mat) {
    if (mat.empty())
        return QImage();
    // The QImage constructor only wraps the mat's buffer, so copy() is needed for the pixels to
    // outlive the mat. Passing step as the line length keeps rows aligned when the mat has
    // padding.
    if (mat.channels() == 1)
        return QImage(mat.data, mat.cols, mat.rows, static_cast<int>(mat.step), QImage::Format_Grayscale8)
            .copy();
    cv::Mat rgb;
    cv::cvtColor(mat, rgb, mat.channels() == 4 ? cv::COLOR_BGRA2RGB : cv::COLOR_BGR2RGB);
    return QImage(rgb.data, rgb.cols, rgb.rows, static_cast<int>(rgb.step), QImage::Format_RGB888).copy();
}

}  // namespace

CKeyImageWindow::CKeyImageWindow(const QImage& image, QWidget* parent)
    : QWidget(parent, Qt::Window), m_image(image) {
    setWindowTitle("show");
    // Closing the window destroys it, so the dialog must hold it through a QPointer, which then
    // turns null by itself.
    setAttribute(Qt::WA_DeleteOnClose);
    const QSize size = m_image.size().scaled(900, 700, Qt::KeepAspectRatio);
    resize(size.isValid() ? size : QSize(400, 300));
}

void CKeyImageWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::darkGray);
    if (m_image.isNull())
        return;
    // Scales to the current window size on each paint and centres the result over the grey fill.
    // For example, a 1000x2000 image in a 900x700 window is drawn 350x700 at x = 275.
    const QSize size = m_image.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(),
                       size.height());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_image);
}

CTemplateAnswerIdenDlg::CTemplateAnswerIdenDlg(QWidget* parent)
    : CDialog(370, parent),
      m_grid(new CGridCtrl(this)),
      m_pathEdit(new QLineEdit(this)),
      m_frameArea(new QWidget(this)),
      m_preview(new QLabel(m_frameArea)) {
    setWindowTitle(KeyText(38222));
    SetControlId(m_grid, 1470);
    SetControlId(m_pathEdit, 1131);
    SetControlId(m_preview, 1352);
    m_pathEdit->setReadOnly(true);
    m_frameArea->setFixedSize(kFrameWidth, kFrameHeight);
    // The label is placed by hand and kept out of any layout, so ShowPreview can resize it while
    // the fixed-size parent keeps the dialog's arrangement steady.
    m_preview->setGeometry(0, 0, kFrameWidth, kFrameHeight);
    m_preview->setFrameShape(QFrame::Box);
    m_preview->setScaledContents(true);
    m_grid->setMinimumSize(200, kFrameHeight);
    m_grid->verticalHeader()->setVisible(false);
    m_grid->horizontalHeader()->setVisible(false);

    QPushButton* browse = MakeButton(1350, LoadStringById(38223));
    m_large = MakeButton(1353, LoadStringById(38224));
    m_up = MakeButton(1354, LoadStringById(38225));
    m_down = MakeButton(1355, LoadStringById(38226));
    // These act on a selected row, so they stay disabled until SelectRow decides which of them
    // apply.
    for (QPushButton* b : {m_large, m_up, m_down})
        b->setEnabled(false);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(m_pathEdit);
    pathRow->addWidget(browse);
    auto* middle = new QHBoxLayout;
    middle->addWidget(m_grid);
    middle->addWidget(m_frameArea);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_large);
    buttons->addWidget(m_up);
    buttons->addWidget(m_down);
    buttons->addStretch();
    buttons->addWidget(MakeButton(1, LoadStringById(38227), true));
    buttons->addWidget(MakeButton(2, LoadStringById(38214)));
    auto* root = new QVBoxLayout(this);
    root->addLayout(pathRow);
    root->addLayout(middle);
    root->addLayout(buttons);

    connect(browse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_up, &QPushButton::clicked, this, [this] { OnMoveUp(); });
    connect(m_down, &QPushButton::clicked, this, [this] { OnMoveDown(); });
    connect(m_large, &QPushButton::clicked, this, [this] { OnLargeView(); });
    // The clicked cell's row and column are dropped here; OnGridClick finds the row from the
    // grid's selection instead.
    connect(m_grid, &QTableWidget::cellClicked, this, [this] { OnGridClick(); });
}

CTemplateAnswerIdenDlg::~CTemplateAnswerIdenDlg() {
    // Null if the user has already closed the window, in which case the delete does nothing.
    delete m_largeView.data();
}

bool CTemplateAnswerIdenDlg::OnInitDialog() {
    m_slots.SetSubject(m_course);
    SetUpGrid();
    FillGrid();
    return true;
}

// Sets the grid back to its header row alone. FillGrid must follow to bring the page rows back.
void CTemplateAnswerIdenDlg::SetUpGrid() {
    m_grid->SetListMode(true);
    m_grid->SetSingleRowSelection(true);
    m_grid->SetEditable(false);
    SetKeyGridColour(*m_grid);
    m_grid->SetColumnCount(3);
    m_grid->SetRowCount(1);
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(0);
    m_grid->SetRowHeight(0, 25);
    const int widths[] = {40, 75, 75};
    const int headers[] = {kMsgKeySheetType, kMsgKeySheetPages, kMsgKeySheetImage};
    for (int c = 0; c < 3; ++c) {
        m_grid->SetColumnWidth(c, widths[c]);
        m_grid->SetItemText(0, c, LoadStringById(headers[c]));
        m_grid->SetItemFormat(0, c, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

void CTemplateAnswerIdenDlg::FillGrid() {
    if (!m_course)
        return;
    m_slots.Fill();
    const auto& rows = m_slots.Rows();
    m_grid->SetRowCount(static_cast<int>(rows.size()) + 1);
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const int r = i + 1;
        m_grid->SetRowHeight(r, 25);
        m_grid->SetItemText(r, 0, rows[i].paperType);
        m_grid->SetItemText(r, 1, rows[i].pageLabel);
        m_grid->SetItemText(r, 2, m_slots.Cells()[i]);
        for (int c = 0; c < 3; ++c)
            m_grid->SetItemFormat(r, c, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    m_grid->Refresh();
}

// Takes the first selected data row, starting at 1 to pass over the header. Without one, the
// earlier selection stays in force.
void CTemplateAnswerIdenDlg::OnGridClick() {
    int row = 0;
    for (int r = 1; r < m_grid->GetRowCount(); ++r) {
        if (m_grid->IsCellSelected(r, 1)) {
            row = r;
            break;
        }
    }
    if (row == 0)
        return;
    SelectRow(row);
}

void CTemplateAnswerIdenDlg::SelectRow(int row) {
    m_selectedRow = row;
    m_selectedPath = m_grid->GetItemText(row, 2);
    m_path = m_selectedPath;
    m_pathEdit->setText(ToQString(m_path));
    // Row 1 has no page above it, and the last row, GetRowCount() - 1, has none below. The large
    // view is offered only if the preview could load the image.
    m_up->setEnabled(row != 1);
    m_down->setEnabled(row != m_grid->GetRowCount() - 1);
    m_large->setEnabled(ShowPreview());
}

bool CTemplateAnswerIdenDlg::ShowPreview() {
    if (m_selectedPath.IsEmpty())
        return false;
    m_previewImage = QImage();
    m_preview->clear();
    QImage image(ToQString(m_selectedPath));
    if (image.isNull()) {
        AfxMessageBox(kMsgKeySheetOpenFailed, MB_OK | MB_ICONWARNING);
        return false;
    }
    m_previewImage = image;
    // Fit the frame to the image's shape within its current size, top left kept.
    QRect frame = m_preview->geometry();
    // The null check above ensures a height of at least 1, so the division is defined. In a
    // 260x340 frame (ratio about 0.76), an 800x400 image has ratio 2 and the height becomes 130.
    // The lower bound of 1 keeps very long or thin images from giving an empty frame.
    const double aspect = static_cast<double>(image.width()) / image.height();
    if (aspect > static_cast<double>(frame.width()) / frame.height())
        frame.setHeight(std::max(1, static_cast<int>(frame.width() / aspect)));
    else
        frame.setWidth(std::max(1, static_cast<int>(frame.height() * aspect)));
    m_preview->setGeometry(frame);
    m_preview->setPixmap(
        QPixmap::fromImage(image.scaled(frame.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return true;
}

void CTemplateAnswerIdenDlg::OnBrowse() {
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats())
        patterns << "*." + QString::fromLatin1(format);
    if (patterns.isEmpty()) {
        AfxMessageBox(kMsgKeySheetNoFilter, MB_OK | MB_ICONERROR);
        return;
    }
    const QString filter = KeyText(kMsgKeySheetImage) + " (" + patterns.join(' ') + ")";
    const std::vector<CString> files = ChooseKeyFiles(this, KeyFileMode::OpenMany, QString(), filter);
    if (files.empty())
        return;
    // Converts the grid row to a slot index, so row 3 becomes 2; -1 stands for no selection.
    m_slots.AssignFiles(m_selectedRow > 0 ? m_selectedRow - 1 : -1, files);
    SetUpGrid();
    FillGrid();
    // SetUpGrid has cut the grid down to its header, so the row is highlighted again after the
    // refill.
    if (m_selectedRow > 0 && m_selectedRow < m_grid->GetRowCount())
        m_grid->selectRow(m_selectedRow);
}

// Swaps only the image paths; paper type and page label stay with their rows. A path can therefore
// pass to a page of another template when the two rows adjoin.
void CTemplateAnswerIdenDlg::OnMoveUp() {
    if (m_selectedRow <= 1)
        return;
    const CString here = m_grid->GetItemText(m_selectedRow, 2);
    m_grid->SetItemText(m_selectedRow, 2, m_grid->GetItemText(m_selectedRow - 1, 2));
    m_grid->SetItemText(m_selectedRow - 1, 2, here);
    m_grid->selectRow(m_selectedRow - 1);
    // selectRow does not emit cellClicked, so the path, preview and buttons are brought up to date
    // by this direct call. The selection follows the moved image, which lets repeated clicks carry
    // it further.
    SelectRow(m_selectedRow - 1);
}

void CTemplateAnswerIdenDlg::OnMoveDown() {
    // The row count includes the header, so the last data row is GetRowCount() - 1 and cannot move
    // down.
    if (m_selectedRow <= 0 || m_selectedRow >= m_grid->GetRowCount() - 1)
        return;
    const CString here = m_grid->GetItemText(m_selectedRow, 2);
    m_grid->SetItemText(m_selectedRow, 2, m_grid->GetItemText(m_selectedRow + 1, 2));
    m_grid->SetItemText(m_selectedRow + 1, 2, here);
    m_grid->selectRow(m_selectedRow + 1);
    SelectRow(m_selectedRow + 1);
}

void CTemplateAnswerIdenDlg::OnLargeView() {
    if (m_selectedPath.IsEmpty())
        return;
    // Reads the file again through load_image_file rather than enlarging the preview's image.
    const QImage image = ImageOfMat(load_image_file(m_selectedPath, nullptr, 0));
    if (image.isNull()) {
        AfxMessageBox(kMsgKeySheetOpenFailed, MB_OK | MB_ICONWARNING);
        return;
    }
    // At most one large view exists at a time: the old one goes only after the new image has
    // loaded, so a failure leaves it open.
    delete m_largeView.data();
    m_largeView = new CKeyImageWindow(image, this);
    m_largeView->show();
}

void CTemplateAnswerIdenDlg::OnOK() {
    m_result.clear();
    if (m_course) {
        // Moves live in the grid only: read the images from it.
        const auto& rows = m_slots.Rows();
        int templates = m_course->size();
        for (int t = 0; t < templates; ++t) {
            CString entry;
            for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
                if (rows[i].templateIndex != t)
                    continue;
                const CString cell = m_grid->GetItemText(i + 1, 2);
                // The first page without an image ends the template's list, even if later pages
                // have one: a.png, b.png, empty, d.png gives "a.png;b.png".
                if (cell.IsEmpty())
                    break;
                entry += entry.IsEmpty() ? cell : ";" + cell;
            }
            // Added even when empty, so that the index in m_result matches the template index.
            m_result.push_back(entry);
        }
    }
    EndDialog(IDOK);
}
