// CKarveloUIView: the start page, the first window after start-up. It shows
// the picture of the company the installation is branded for
// (config.ini [software_version] company), or nothing.
#pragma once

#include "afx/cstring.h"
#include "ui/shell/View.h"

class QPainter;
class QPrinter;

class CKarveloUIView : public CView {
    Q_OBJECT
public:
    CKarveloUIView(CKarveloUIDoc* document, QWidget* parent);
    const char* GetRuntimeClassName() const override { return "CKarveloUIView"; }

    CString GetCompany() const { return m_company; }
    // Resource id of the picture the start page shows: 374, 467 or 0.
    int GetBitmapId() const;

    // Draws the start page into `area` of any painter (screen or printer).
    void Draw(QPainter& painter, const QRect& area) const;
    // Prints the start page on one page of `printer`; false when the printer
    // cannot be started.
    bool PrintTo(QPrinter& printer) const;
    // Print commands: 57607 with the print dialog, 57608 straight to the
    // printer, 57609 in a print preview.
    void OnFilePrint();
    void OnFilePrintDirect();
    void OnFilePrintPreview();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CString m_company;
};
