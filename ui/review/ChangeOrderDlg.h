// CChangeOrderDlg (dialog 406): puts the page images of one sheet into the
// order recognition reads them. The pages are listed numbered in grid 1470;
// "up" (1490) and "down" (1491) move the selected page, and OK hands the
// order back as one ";"-joined text. Cancel leaves the opener's text alone.
#pragma once

#include "afx/cstring.h"
#include "qtafx/dialog.h"
#include "ui/review/PageOrder.h"

class CGridCtrl;
class QPushButton;

class CChangeOrderDlg : public CDialog {
    Q_OBJECT
public:
    explicit CChangeOrderDlg(QWidget* parent = nullptr);

    // Page paths joined by ";": set before DoModal, read after IDOK.
    void SetPageText(const CString& text) { m_pageText = text; }
    CString GetPageText() const { return m_pageText; }

    void OnGridClick(int row);
    void OnUp();
    void OnDown();
    const CPageOrder& Order() const { return m_order; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    void Fill();
    void UpdateButtons();

    CGridCtrl* m_grid;
    QPushButton* m_up;
    QPushButton* m_down;
    CString m_pageText;
    CPageOrder m_order;
};
