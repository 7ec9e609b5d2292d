/*
 * Shows a student table as ticked or grey sheet icons and flips one icon at a time as recognitions
 * come in. SetStudents adds the items in the map's key order, so a student's distance from the
 * start of the map is also the index of its item; MarkStudentRecognised relies on that instead of
 * searching the list. The mark is kept on the item, not in the table, and goes when the items are
 * cleared.
 */
#include "ui/scan/views/ResultIconView.h"

#include <QPainter>

#include "element/IdenParms.h"
#include "logic/LogicGlobalPtr.h"

namespace {

// Holds the mark as item data, because a QIcon cannot be asked which picture it shows.
constexpr int kMarkedRole = Qt::UserRole + 1;

QIcon SheetIcon(const QColor& colour, bool tick) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::darkGray, 1));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(4.5, 2.5, 23, 27), 3, 3);
    if (tick) {
        p.setPen(QPen(Qt::white, 3));
        p.drawPolyline(QPolygonF({QPointF(9, 16), QPointF(14, 22), QPointF(23, 9)}));
    }
    return QIcon(pixmap);
}

}  // namespace

CResultIconView::CResultIconView(QWidget* parent)
    : QListWidget(parent),
      m_recognised(SheetIcon(QColor(60, 160, 80), true)),
      m_waiting(SheetIcon(QColor(200, 200, 200), false)) {
    setViewMode(QListView::IconMode);
    setIconSize(QSize(32, 32));
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    const CIdenParms* parms = CLogicGlobalPtr().GetGlobalPtr();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, QColor(parms->RGB_RED, parms->RGB_GREEN, parms->RGB_BLUE));
    setPalette(palette);
}

void CResultIconView::SetStudents(std::map<CString, CStudent> students) {
    m_students = std::move(students);
    clear();
    for (const auto& [admission, student] : m_students) {
        CString text;
        text.Format("%s %s", student.m_name.GetString(), admission.GetString());
        auto* item = new QListWidgetItem(QString::fromUtf8(text.GetString()), this);
        const bool marked = student.m_hasSheet == 1;
        item->setIcon(marked ? m_recognised : m_waiting);
        item->setData(kMarkedRole, marked);
    }
}

void CResultIconView::MarkStudentRecognised(const CString& admission) {
    const auto found = m_students.find(admission);
    if (found == m_students.end())
        return;
    // With the keys 1001, 1002 and 1003, 1003 is at distance 2 and so is item 2. Sorting or
    // removing single items would break this match.
    const int index = static_cast<int>(std::distance(m_students.begin(), found));
    QListWidgetItem* it = item(index);
    // After ClearItems the table still finds the student, but there is no item to mark.
    if (!it)
        return;
    it->setIcon(m_recognised);
    it->setData(kMarkedRole, true);
    scrollToItem(it);
}

void CResultIconView::ClearItems() {
    clear();
}

bool CResultIconView::IsMarked(int i) const {
    const QListWidgetItem* it = item(i);
    return it && it->data(kMarkedRole).toBool();
}
