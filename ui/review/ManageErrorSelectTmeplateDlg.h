// CManageErrorSelectTmeplateDlg (dialog 388): which template of the subject
// a flagged sheet is recognised against again. The index is the template's
// position among the subject's children, -1 when none is chosen.
#pragma once

#include "qtafx/dialog.h"

class CCourse;
class QComboBox;

class CManageErrorSelectTmeplateDlg : public CDialog {
    Q_OBJECT
public:
    explicit CManageErrorSelectTmeplateDlg(QWidget* parent = nullptr);

    // The subject whose templates are offered; must outlive the dialog.
    void SetCourse(CCourse* course) { m_course = course; }
    // After IDOK: the chosen template's position, -1 for none.
    int GetTemplateIndex() const { return m_index; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    QComboBox* m_templates;
    CCourse* m_course = nullptr;
    int m_index = -1;
};
