// The list of sheets a recognition run did not record: number, description
// and page paths. Rows reach it on the UI thread (ListRunObserver queues
// them); a double-click tells the owner, which opens the sheet for review.
#pragma once

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include "afx/cstring.h"

class CGridCtrl;

// Posted to the owner on a double-click (the owner reads the selected line).
constexpr QEvent::Type kErrorListDoubleClickEvent = static_cast<QEvent::Type>(QEvent::User + 100);

class CErrorListView : public QWidget {
    Q_OBJECT
public:
    explicit CErrorListView(QWidget* parent = nullptr);

    // Creates the grid on first use, then leaves only the header row.
    void ResetGrid();
    // Appends a line numbered one past the last line's number (1 when the
    // last number is not a number or there is no line).
    void AddErrorRow(const CString& description, const CString& imagePaths);
    CString GetCellText(int row, int col) const;
    // The first line from row 1 whose description cell is selected; 0 for none.
    int GetSelectedRow() const;
    void SetOwner(QObject* owner) { m_owner = owner; }
    CGridCtrl* Grid() const { return m_grid; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitLastColumn();
    CGridCtrl* m_grid = nullptr;  // a child widget: Qt's parent owns it
    QPointer<QObject> m_owner;
};
