// CSelectscanner (dialog 482): the scanner choice. The caller gives the
// source indices, their names (list box 1649) and the preselected position
// (-1: none); after OK m_result holds the chosen entry's source index, or
// the preselected value when nothing was chosen.
#pragma once

#include <vector>

#include "afx/cstring.h"
#include "qtafx/dialog.h"

class QListWidget;

class CSelectscanner : public CDialog {
    Q_OBJECT
public:
    explicit CSelectscanner(QWidget* parent = nullptr);

    std::vector<int> m_sourceIndices;
    std::vector<CString> m_names;
    int m_preselected = -1;
    int m_result = -1;
    // True when OK was pressed with an entry chosen.
    bool m_chosen = false;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    QListWidget* m_list;
};
