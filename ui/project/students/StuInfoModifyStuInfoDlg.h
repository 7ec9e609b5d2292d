// CStuInfoModifyStuInfoDlg: the add and modify dialog of the student screen
// (dialog 377): the eight main fields of one student, under a caption the
// caller sets.
#pragma once

#include <functional>
#include <vector>

#include "qtafx/dialog.h"

class CStuInfoModifyStuInfoDlg : public CDialog {
    Q_OBJECT
public:
    explicit CStuInfoModifyStuInfoDlg(QWidget* parent = nullptr);

    CString m_caption;
    // Name, admission number, grade, class, school, remark, type, sex.
    std::vector<CString> m_values = std::vector<CString>(8);

    // Asked on "確定" with the values typed (trimmed): false keeps the
    // dialog open with them. Unset: every entry is taken.
    std::function<bool(const std::vector<CString>&)> m_accept;

    // Control ids of the eight fields, in value order.
    static const int kFieldIds[8];

protected:
    bool OnInitDialog() override;
    void OnOK() override;
};
