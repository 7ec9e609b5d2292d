// CStuInfoModifyStuInfoDlg: the add and modify dialog of the student screen
// (dialog 377): the eight main fields of one student, under a caption the
// caller sets.
#pragma once

#include <vector>

#include "qtafx/dialog.h"

class CStuInfoModifyStuInfoDlg : public CDialog {
    Q_OBJECT
public:
    explicit CStuInfoModifyStuInfoDlg(QWidget* parent = nullptr);

    CString m_caption;
    // Name, admission number, grade, class, school, remark, type, sex.
    std::vector<CString> m_values = std::vector<CString>(8);

    // Control ids of the eight fields, in value order.
    static const int kFieldIds[8];

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
