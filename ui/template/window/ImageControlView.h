// CImageControlView: the template window's editing toolbar. The region
// tools form one exclusive button group whose ids are the control ids; every
// button sends its command to the main window, and the buttons that only
// make sense at certain steps are enabled and disabled as the region is made.
#pragma once

#include "ui/shell/View.h"

class QButtonGroup;
class QPushButton;

class CImageControlView : public CView {
    Q_OBJECT
public:
    CImageControlView(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CImageControlView"; }

    QButtonGroup* Tools() const { return m_tools; }
    QPushButton* Button(int id) const;
    void EnableButton(int id, bool enable);
    // Checks the tool button of a command without sending it.
    void MarkTool(unsigned command);

private:
    void OnButton(int id);
    QButtonGroup* m_tools;
};
