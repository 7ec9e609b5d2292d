// CLoadImageWaySelectDlg (dialog 343, "載入方式選擇"): how several loaded
// images go to the pages: in order overwriting (0), in order into the blank
// pages (1) or assigned by hand (2); optionally from the selected page on.
#pragma once

#include "qtafx/dialog.h"

class QCheckBox;
class QLabel;
class QRadioButton;

class CLoadImageWaySelectDlg : public CDialog {
    Q_OBJECT
public:
    explicit CLoadImageWaySelectDlg(QWidget* parent = nullptr);

    int m_way = 0;
    int m_startAtSelection = 0;
    int m_totalPages = 0;
    int m_blankPages = 0;
    int m_images = 0;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    QRadioButton* m_ways[3];
    QCheckBox* m_start;
    QLabel* m_counts;
};
