/*
 * Asks the operator how to go on once a batch is over and leaves the answer in m_result, which the
 * caller reads after DoModal returns. Each handler stores its choice before it ends the dialog.
 */
#include "ui/scan/batchscan/IdenScannerTipsDlg.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "afx/stringtable.h"
#include "qtafx/messagebox.h"
#include "ui/scan/batchscan/BatchScan.h"
#include "ui/scan/batchscan/BatchStrings.h"

CIdenScannerTipsDlg::CIdenScannerTipsDlg(QWidget* parent) : CDialog(470, parent) {
    setWindowTitle(ToQString(LoadStringById(kStrTipsCaption)));
    auto* row = new QHBoxLayout(this);
    QPushButton* same = MakeButton(4, LoadStringById(kStrContinueRoom));
    connect(same, &QPushButton::clicked, this, [this] { OnContinueRoom(); });
    row->addWidget(same);
    row->addWidget(MakeButton(1, LoadStringById(kStrNextRoom), true));
    row->addWidget(MakeButton(2, LoadStringById(kStrStopScanning)));
}

bool CIdenScannerTipsDlg::OnInitDialog() {
    return true;
}

void CIdenScannerTipsDlg::OnNextRoom() {
    bool missing = false;
    for (const auto& [admission, student] : m_students)
        if (student.m_hasSheet == 0) {
            missing = true;
            break;
        }
    // The program's boxes answer Yes as IDOK.
    if (missing) {
        // Any answer but Yes returns without EndDialog, so the dialog stays open and another
        // choice can still be made.
        const int answer = AfxMessageBox(290, MB_YESNO | MB_ICONQUESTION);
        if (answer != IDYES && answer != IDOK)
            return;
    }
    m_result = kChoiceNextRoom;
    EndDialog(IDOK);
}

void CIdenScannerTipsDlg::OnContinueRoom() {
    m_result = kChoiceSameRoom;
    EndDialog(IDOK);
}

// Cancelling the dialog counts as the stop choice, so the batch loop gets a definite answer here
// too.
void CIdenScannerTipsDlg::OnCancel() {
    m_result = kChoiceStop;
    EndDialog(IDCANCEL);
}
