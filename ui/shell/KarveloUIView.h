// CKarveloUIView: the start page, the first window after start-up. It shows
// the picture of the company the installation is branded for
// (config.ini [software_version] company), or nothing.
#pragma once

#include "afx/cstring.h"
#include "ui/shell/View.h"

class CKarveloUIView : public CView {
    Q_OBJECT
public:
    CKarveloUIView(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CKarveloUIView"; }

    CString GetCompany() const { return m_company; }
    // Resource id of the picture the start page shows: 374, 467 or 0.
    int GetBitmapId() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CString m_company;
};
