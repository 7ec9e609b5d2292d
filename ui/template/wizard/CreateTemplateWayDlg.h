// CCreateTemplateWayDlg (dialog 321): how the subject's templates start:
// new ones ("新增新樣板", way 0) or a saved template folder's info.xml
// ("轉入已儲存樣板", way 1). Next and Finish both close with OK; the caller
// looks at the way.
#pragma once

#include "afx/cstring.h"
#include "ui/project/GuideDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class CCreateTemplateWayDlg : public CGuideDialog {
    Q_OBJECT
public:
    explicit CCreateTemplateWayDlg(QWidget* parent = nullptr);

    int m_way = 0;
    CString m_file;

    void OnBrowse();

protected:
    void OnOpenPage() override;
    void OnOK() override;

private:
    void ReadControls();
    void ShowMembers();
    void EnableForWay(int way);

    QRadioButton* m_new;
    QRadioButton* m_load;
    QLabel* m_fileLabel;
    QLineEdit* m_fileEdit;
    QPushButton* m_browse;
    QPushButton* m_next;
    QPushButton* m_finish;
};
