/*
 * Builds a result grid whose answer columns come from the course's question titles and appends one
 * row per sheet. ResetGrid creates the grid on its first call and later just empties and
 * re-columns it, so a new subject shows after SetSubject followed by ResetGrid. AddResultRow
 * splits the answer string and fills the answer cells when the parts match the answer columns in
 * number. A double-click leads through the selected row's name to the student's stored pages,
 * which go to the opener one by one.
 */
#include "ui/scan/views/ResultListView.h"

#include <QProcess>
#include <QResizeEvent>
#include <QSettings>

#include "afx/stringtable.h"
#include "element/Course.h"
#include "grid/GridCtrl.h"
#include "qtafx/messagebox.h"
#include "ui/scan/views/ListFormat.h"

namespace {
constexpr int kMsgAnswerCountMismatch = 61412;
constexpr int kTextNormalState = 61309;
}  // namespace

void OpenPageInImageEditor(const CString& path) {
    const QString editor = QSettings().value("image_editor", "xdg-open").toString();
    QProcess::startDetached(editor, {QString::fromUtf8(path.GetString())});
}

CResultListView::CResultListView(QWidget* parent) : QWidget(parent), m_opener(OpenPageInImageEditor) {
    ResetGrid();
}

void CResultListView::SetSubject(CExamination* exam, CCourse* course) {
    m_exam = exam;
    m_course = course;
}

void CResultListView::ResetGrid() {
    if (!m_grid) {
        m_grid = new CGridCtrl(this);
        m_grid->setObjectName("resultGrid");
        SetUpListGrid(*m_grid);
        m_grid->setGeometry(rect());
        connect(m_grid, &QTableWidget::cellDoubleClicked, this, [this](int, int) {
            // The flag is read at the moment of the click; with any value other than 1 the
            // double-click does nothing.
            if (m_flags->stopRequest == 1)
                OpenSelectedSheet();
        });
    }
    std::vector<CString> titles;
    if (m_course)
        titles = m_course->m_questionTitles;
    if (titles.empty())
        titles.push_back("0");
    m_grid->DeleteAllItems();
    m_grid->SetRowCount(1);
    // Five general columns come first, so answer j sits in column 5 + j; three titles give 8
    // columns. AddResultRow counts on the same offset.
    m_grid->SetColumnCount(5 + static_cast<int>(titles.size()));
    m_grid->SetFixedRowCount(1);
    m_grid->SetFixedColumnCount(1);
    const int headers[] = {162, 145, 61413, 61220, 61414};
    const int widths[] = {40, 100, 100, 40, 40};
    for (int c = 0; c < 5; ++c)
        SetHeaderCell(*m_grid, c, LoadStringById(headers[c]), widths[c]);
    for (size_t j = 0; j < titles.size(); ++j) {
        m_grid->SetItemText(0, 5 + static_cast<int>(j), titles[j]);
        m_grid->SetColumnWidth(5 + static_cast<int>(j), 25);
    }
    for (int c = 0; c < m_grid->GetColumnCount(); ++c)
        m_grid->SetItemFormat(0, c, kListCellFormat);
    m_grid->SetRowHeight(0, 25);
    m_mismatchShown = false;
}

void CResultListView::AddResultRow(const CString& admission, const CString& name, const CString& paperType,
                                   const CString& statusText, const CString& stuResult) {
    if (!m_grid)
        return;
    // Row 0 is the header, so the index of the inserted row is also the sheet's running number,
    // starting at 1.
    const int row = m_grid->InsertRow("");
    CString number;
    number.Format("%d", row);
    const CString cells[] = {number, admission, name, paperType, statusText};
    for (int c = 0; c < 5; ++c) {
        m_grid->SetItemText(row, c, cells[c]);
        m_grid->SetItemFormat(row, c, kListCellFormat);
    }
    // A status is a short word, but longer in some languages than its column.
    WidenToText(*m_grid, 4, statusText);
    // The state is compared as text in the current UI language, so a caller has to pass the loaded
    // string itself for the cell to count as normal.
    if (statusText != LoadStringById(kTextNormalState))
        m_grid->SetItemBkColour(row, 4, kAbnormalStateColour);
    std::vector<CString> parts;
    for (const QString& part : QString::fromUtf8(stuResult.GetString()).split('_', Qt::SkipEmptyParts))
        parts.push_back(part.toUtf8().constData());
    // With three answer columns, "A_B__C" splits into A, B and C and fits, since empty parts are
    // dropped; "A_B" gives two parts, and the row keeps just its first five cells.
    if (static_cast<int>(parts.size()) != m_grid->GetColumnCount() - 5) {
        // Shown once until the next reset, not once per sheet.
        if (!m_mismatchShown) {
            m_mismatchShown = true;
            AfxMessageBox(kMsgAnswerCountMismatch);
        }
        return;
    }
    for (size_t j = 0; j < parts.size(); ++j) {
        m_grid->SetItemText(row, 5 + static_cast<int>(j), parts[j]);
        m_grid->SetItemFormat(row, 5 + static_cast<int>(j), kListCellFormat);
    }
    m_grid->SetRowHeight(row, 25);
    m_grid->EnsureVisible(row, 1);
    m_grid->Refresh();
}

void CResultListView::OpenSelectedSheet() {
    for (int row = 1; row < m_grid->GetRowCount(); ++row) {
        if (!m_grid->IsCellSelected(row, 1))
            continue;
        // The lookup goes by the name in column 2, not by the admission number in column 1.
        const auto found = m_students.find(m_grid->GetItemText(row, 2));
        if (found == m_students.end())
            return;
        // A student may have several pages, as in "a.jpg;b.jpg"; backslashes become slashes before
        // a page is opened.
        for (QString page :
             QString::fromUtf8(found->second.m_sheetPath.GetString()).split(';', Qt::SkipEmptyParts))
            m_opener(page.replace('\\', '/').toUtf8().constData());
        return;
    }
}

void CResultListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_grid)
        m_grid->setGeometry(rect());
}
