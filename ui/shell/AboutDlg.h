// CAboutDlg: the product icon, title and version, and OK.
#pragma once

#include "qtafx/dialog.h"

class CAboutDlg : public CDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};
