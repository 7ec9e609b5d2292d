// A grid cell drawn as a push button: pressed while the mouse button is held
// on it, raised again on release. The owner hears the click through the
// grid's usual cellClicked.
#pragma once

#include "afx/geometry.h"
#include "grid/GridCtrl.h"

class CGridCellButton : public CGridCellBase {
public:
    const char* GetRuntimeClassName() const override { return "CGridCellButton"; }
    bool Draw(QPainter& painter, CGridCtrl& grid, int row, int col, const QRect& rect) override;
    QSize GetCellExtent(CGridCtrl& grid, int row, int col) const override;
    QRect GetTextRect(const QRect& cellRect) const override;
    void OnClickDown(CGridCtrl& grid, QPoint point) override;
    void OnClick(CGridCtrl& grid, QPoint point) override;

    bool IsPushed() const { return m_pushed != 0; }
    // Where the cell was last drawn (grid viewport coordinates).
    CRect GetCellRect() const { return m_rect; }

private:
    bool HitsButton(QPoint point) const;

    CRect m_rect;
    int m_pushed = 0;
};
