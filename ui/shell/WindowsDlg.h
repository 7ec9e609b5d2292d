// CWindowsDlg: the window list of the main frame (command 131): every open
// work window by its caption, to bring one to the front or close it.
#pragma once

#include "qtafx/dialog.h"

class QListWidget;
class QMdiArea;

class CWindowsDlg : public CDialog {
    Q_OBJECT
public:
    // Control ids of the list and of the two buttons besides OK.
    enum : int { kList = 1000, kActivate = 1001, kCloseWindow = 1002 };

    explicit CWindowsDlg(QMdiArea* area, QWidget* parent = nullptr);

    // Brings the selected window to the front and ends the dialog.
    void OnActivate();
    // Closes the selected windows (each may refuse, as on its own close box)
    // and lists what is left.
    void OnCloseWindow();

protected:
    bool OnInitDialog() override;

private:
    void FillList();

    QMdiArea* m_area;
    QListWidget* m_list = nullptr;
};
